#pragma once
// The document: a whole GIF file as a graphic the picture container can load, save and copy.
#include "gif/GIFTypes.h"
#include "gif/Header.h"
#include "gif/Items.h"
#include "platform/Graphics.h"

#include <cstdint>
#include <functional>
#include <string>

namespace gif {

using TGIFWarning = std::function<void(platform::TObject* sender, std::uint8_t severity, const std::string& message)>;

class TGIFImage : public platform::TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    void EmptyDocument();
    void LoadFromStream(platform::TStream& stream) override;
    void SaveToStream(platform::TStream& stream) override;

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
    TColor BackgroundColor() const { return FScreenHeader->BackgroundRGB(); }
    TGIFGlobalColorMap* GlobalColorMap() const { return FScreenHeader->GlobalMap(); }

    platform::HPALETTE Palette() override;
    void SetPalette(platform::HPALETTE palette) override;

    TGIFImageList* Frames() const { return FFrames; }
    TGIFHeader* ScreenHeader() const { return FScreenHeader; }
    TGIFSubImage* Frame(int index) const;

    TPaintFlags PaintFlags = 0;
    TReductionMethod ReductionMethod = redWebCube216;
    int GetReductionDepth() const { return FReductionDepth; }
    void SetReductionDepth(int value);
    TDitherKind DitherKind = ditherNone;
    TEncoderKind EncoderKind = encLZW;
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

    std::string ClassName() const override { return "TGIFImage"; }

private:
    bool FDrawBusy = false;
    bool FPaletteBusy = false;
    TGIFImageList* FFrames;
    TGIFHeader* FScreenHeader;
    platform::HPALETTE FGlobalPaletteHandle = nullptr;
    int FReductionDepth = 8;
    std::int64_t FPixelTotal = 0;
};

} // namespace gif
