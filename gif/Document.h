#pragma once
// The document: a whole GIF file as a graphic the picture container can load, save and copy.
#include "gif/GIFErrors.h"
#include "gif/GIFTypes.h"
#include "gif/Header.h"
#include "gif/Items.h"
#include "gif/SavedDocument.h"
#include "platform/Bitmap.h"
#include "platform/Clipboard.h"
#include "platform/Graphics.h"
#include "platform/Threads.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gif {

using TGIFWarning = std::function<void(platform::TObject* sender, std::uint8_t severity, const std::string& message)>;

class TGIFPainter;

class TGIFImage : public platform::TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    void EmptyDocument();
    void LoadFromStream(platform::TStream& stream) override;
    void SaveToStream(platform::TStream& stream) override;

    // The bytes SaveToStream writes, in pieces; a frame that find knows by its digest is not
    // encoded again. Reports no progress: meant for snapshots, not for files.
    TSavedDocument SaveInPieces(const TSavedFrameFinder& find);

    // Copies a document, a frame or any picture into this document.
    void Assign(const platform::TPersistent* source) override;
    // Adds a frame made from a graphic, or a frame of this document; returns its index.
    int AddFrame(platform::TPersistent* source);
    void Draw(platform::TCanvas& canvas, const platform::TRect& rect) override;
    // The whole document as one bitmap at the logical screen size; none when empty.
    platform::TBitmap* DocumentBitmap();
    // A bitmap at the screen size with the document's palette, nothing drawn, change routed.
    platform::TBitmap* NewDocumentBitmap();
    // Stops the own painter (without waiting for it) and frees the document bitmap.
    void FreeDocumentBitmap();
    // Whether bitmap is the document bitmap or a frame's bitmap or mask.
    bool OwnsBitmap(const platform::TBitmap* bitmap) const;

    // Playback.
    // Creates a painter for canvas and rect; a threaded one is returned suspended for the
    // caller to start, an unthreaded one plays at once and none is returned.
    TGIFPainter* StartPainter(TGIFPainter** ownerSlot, platform::TCanvas* canvas, TPaintFlags flags,
                              const platform::TRect& rect);
    void StopOwnPainter();
    void StopAllPainters();
    platform::TThreadList<TGIFPainter>& PainterList() { return FPainterList; }
    TGIFPainter* OwnPainter() const { return FOwnPainter; }
    // The clipboard holds the document bitmap and, beside it, the GIF file.
    void SaveToClipboardFormat(unsigned& format, std::vector<std::uint8_t>& data, platform::HPALETTE& palette) override;
    void LoadFromClipboardFormat(unsigned format, const std::vector<std::uint8_t>& data,
                                 platform::HPALETTE palette) override;
    // Writing the document as component property data.
    void WriteData(platform::TStream& stream);

    bool Empty() const override { return FFrames->ItemCount() == 0; }
    int Width() const override { return FScreenHeader->ScreenDescriptor().Width; }
    int Height() const override { return FScreenHeader->ScreenDescriptor().Height; }
    void SetWidth(int value);
    void SetHeight(int value);
    bool HasTransparentFrame() const;

    TFormatVersion RequiredVersion() const;
    // Largest EntryBits / ResolutionField among the global and all local tables.
    int DocumentBits() const;
    int DocumentResolution() const;

    // What writing the frames needs from the whole document. A frame without a local table
    // is encoded at DocumentBits; where its pixels reach past that (a damaged file, or one
    // whose own code size covered them), the file gets the global table padded with black
    // entries up to the largest index such frames use, so that whatever loads can be written
    // again. The document's own tables stay as they are.
    struct TWriteLayout {
        int GlobalCount = 0;         // entries the global table is written with
        int DocumentBits = 0;        // code size of the frames without a local table
        int DocumentResolution = -1; // of the tables as written
    };
    // Looks at every frame, and at the pixels of those without a local table.
    TWriteLayout WriteLayout() const;
    // The layout worked out once for the save in progress, so that writing stays linear in
    // the number of frames; none outside SaveToStream.
    const TWriteLayout* SavingLayout() const { return FSavingLayout ? &*FSavingLayout : nullptr; }
    TColor BackgroundColor() const { return FScreenHeader->BackgroundRGB(); }
    TGIFGlobalColorMap* GlobalColorMap() const { return FScreenHeader->GlobalMap(); }

    platform::HPALETTE Palette() override;
    void SetPalette(platform::HPALETTE palette) override;

    TGIFImageList* Frames() const { return FFrames; }
    TGIFHeader* ScreenHeader() const { return FScreenHeader; }
    TGIFSubImage* Frame(int index) const;

    TPaintFlags PaintFlags() const { return FPaintFlags; }
    // Stops the own painter, drops the rendering caches and signals a change. A lone frame's
    // local table then becomes the global one when LocalTableBecomesGlobal.
    void SetPaintFlags(TPaintFlags flags);
    // The document has one frame and no global table: playing it on new paint flags makes the
    // frame's local table the global one, which then also gives the background.
    bool LocalTableBecomesGlobal() const;
    TReductionMethod ReductionMethod = redWebCube216;
    int ReductionDepth() const { return FReductionDepth; }
    void SetReductionDepth(int value);
    TDitherKind DitherKind = ditherNone;
    TEncoderKind EncoderKind = encLZW;
    // Set by MinimizeDocument, whose choices count on it: LZW image data starts at the code size
    // the frame's largest pixel value needs, and a frame that fills the string table is coded
    // both clearing it and going on with it, the shorter kept. Clear, every frame is coded the
    // classic way, at its table's depth, clearing a full table at once. Copies take it along.
    bool MinimalCoding = false;
    TGIFWarning OnWarning;
    TThreadPriority PainterPriority = 3;
    int PlaybackSpeed = 100;
    TColor ClearColor = NoColor;
    platform::TNotifyEvent OnPlayStart, OnFrameShow, OnFrameShown, OnLoopRestart, OnPlayEnd;

    // True when the document dithers its rendering to the web cube.
    bool DoDither() const;

    void Warning(platform::TObject* sender, std::uint8_t severity, const std::string& message);
    void Progress(platform::TObject* sender, platform::TProgressStage stage, std::uint8_t percentDone,
                  bool redrawNow, const platform::TRect& r, const std::string& msg) override;
    // Tells the change handler that sender changed the document.
    void Changed(platform::TObject* sender) override { TGraphic::Changed(sender); }

    // Keeps count of the pixels held by the document's frames; refuses a growth beyond
    // MaxDocumentPixels with a GIFException before anything is allocated.
    void AccountPixels(std::int64_t delta);
    std::int64_t PixelTotal() const { return FPixelTotal; }
    // While the frame list loads, counts the extensions read and refuses one beyond
    // MaxExtensions with a GIFException before it is made. Copies between documents are not
    // counted: they hold no more than their source, and a document copied into again and
    // again would otherwise run out of count.
    void CountLoadedExtension()
    {
        if (FCountingExtensions && ++FLoadedExtensions > MaxExtensions)
            throw GIFException("The file holds more than " + std::to_string(MaxExtensions) +
                               " extension blocks, more than Loopcraft accepts",
                               platform::TErrorKind::ekRefusedBound);
    }
    void CountExtensions(bool counting)
    {
        FCountingExtensions = counting;
        FLoadedExtensions = 0;
    }

    std::string ClassName() const override { return "TGIFImage"; }

protected:
    void AssignTo(platform::TPersistent* dest) const override;

private:
    // The layout of a save in progress, for the scope of that save.
    class SavingLayoutScope {
    public:
        explicit SavingLayoutScope(TGIFImage& document);
        ~SavingLayoutScope();
        SavingLayoutScope(const SavingLayoutScope&) = delete;
        SavingLayoutScope& operator=(const SavingLayoutScope&) = delete;

    private:
        TGIFImage& FDocument;
        std::optional<TWriteLayout> FPrevious;
    };

    // Lists a new frame of this document, one no list holds: the check AddFrame makes would walk
    // the list, and a copy adding every frame of its source in turn would then be quadratic.
    int AppendFrame(TGIFSubImage* frame);
    std::unique_ptr<platform::TBitmap> MakeDocumentBitmap();
    void DrawDocumentBitmap(platform::TCanvas& canvas, const platform::TRect& rect);

    std::unique_ptr<platform::TBitmap> FDocumentBitmap;
    platform::TThreadList<TGIFPainter> FPainterList;
    TGIFPainter* FOwnPainter = nullptr;
    TPaintFlags FPaintFlags = 0;
    bool FDrawBusy = false;
    bool FPaletteBusy = false;
    TGIFImageList* FFrames;
    TGIFHeader* FScreenHeader;
    platform::HPALETTE FGlobalPaletteHandle = nullptr;
    int FReductionDepth = 8;
    std::int64_t FPixelTotal = 0;
    int FLoadedExtensions = 0;
    bool FCountingExtensions = false;
    std::optional<TWriteLayout> FSavingLayout;
};

// The clipboard format of GIF files, registered under the name "GIF Image".
platform::TClipboardFormat GifClipboardFormat();

// Registers the document with the picture container: the file extension "GIF" ("GIF Image")
// and the clipboard format. Safe to call more than once.
void RegisterGIFImage();
// Withdraws the registrations and frees the extension registries, as the library does when it
// shuts down.
void UnregisterGIFImage();

} // namespace gif
