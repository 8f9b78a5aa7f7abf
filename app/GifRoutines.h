#pragma once
// The program's own operations on a document, between the GIF library and the windows:
// loading image files as bitmaps, turning bitmaps into frames with the palette policy, the
// per-frame timing and disposal, the loop record of the first frame, comments, moving frames,
// fitting larger images, tidying and saving documents.
//
// Files that cannot be loaded or saved are reported in warning boxes through the platform's
// services; long steps show the busy cursor and put back the previous one on every way out.
#include "app/ImageFileTypes.h"
#include "app/ImageReader.h"
#include "app/ScrollBox.h"
#include "app/Settings.h"
#include "gif/GIFImage.h"
#include "gif/SteadyPicture.h"
#include "platform/Bitmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace app {

// The reader that LoadImageFile uses unless given another: made on first use, kept for the
// life of the process.
TImageReader& SharedImageReader();

// Loads fileName, of the given type (ImageFileType), into bitmap: 0 when loaded, -1 when not.
// A missing file and an unrecognised type are reported in a warning box; a GIF file the
// library cannot read is reported by LoadGifFile; a BMP or side-format file that cannot be
// read fails without a message. A GIF file with two or more non-empty frames leaves bitmap as
// it was and gives 0: callers take such files frame by frame. A side-format file comes with
// its colours as asked (TImageReader); GIF and BMP files as they are.
int LoadImageFile(const std::string& fileName, platform::TBitmap& bitmap, int type,
                  TPictureColors colors = TPictureColors::Reduced);
int LoadImageFile(const std::string& fileName, platform::TBitmap& bitmap, int type, TImageReader& reader,
                  TPictureColors colors = TPictureColors::Reduced);
// The extensions of the files LoadImageFile makes a picture of (GIF, BMP and the types the
// image reader decodes), in ImageFileTypes' order: what a dialog for pictures lists.
std::vector<std::string> PictureFileExtensions();

// Reads fileName into document with the busy cursor shown; false, after a beep when reading
// failed and a warning box, when the file is missing or cannot be read. What a failed read
// leaves in the document is what the reader left.
bool LoadGifFile(gif::TGIFImage& document, const std::string& fileName);
// As LoadGifFile, giving the bytes the document was read from (none when loading failed), for
// what must later see the file exactly as it was read. With failure given, no box is shown: the
// reason goes there, for a caller that says it in a message of its own.
std::shared_ptr<const std::vector<std::uint8_t>> LoadGifFileBytes(gif::TGIFImage& document, const std::string& fileName,
                                                                   std::string* failure = nullptr);

// True when at least two frames of the document are not empty.
bool HasSeveralFrames(const gif::TGIFImage& document);

// Makes a new frame of bitmap at position (appended when position is the last index or
// beyond) with the palette policy of the settings; returns its index. A bitmap of 1 or 4 bits
// per pixel keeps its table, merged into the global one under policy 0. A picture of 8 bits per
// pixel or more sets the document's reduction as ApplyPalettePolicy does for the policy and
// becomes a frame by it:
// - 2 (the default, and any value the settings do not know): a table of the frame's own, the
//   picture's colours (a deeper picture reduced to 256 without dithering), where each pixel that
//   does not visibly change from the frame before the new one (quality, as `build --quality`
//   takes it) keeps the very colour that frame shows, and at most 255 colours, so that the
//   optimizer finds repeated pixels and a free index to make them transparent with;
// - 0: one global table: the colours the frames already there show and the picture's, counted
//   together, fitted to 255 (the colours whose pixels lose least go to their nearest kept
//   neighbour); the frames take the kept colours, the picture is dithered to them;
// - 1: the web cube, dithered, the tables then merged (they hold the same colours).
int AddBitmapFrame(gif::TGIFImage& document, platform::TBitmap& bitmap, int position,
                   int quality = gif::DefaultQuality);

// Sets the document's reduction from the palette settings' vocabulary: policy 0 (a global
// palette) and 2 (a local palette per frame) the octree at the depth for colours (8 to 256),
// 1 the web cube; dither 0 none, 1 Floyd-Steinberg. True when the colour tables should be
// merged afterwards (policies 0 and 1).
bool ApplyPalettePolicy(gif::TGIFImage& document, int policy, int dither, int colours);

// Gives the first frame added to a document without a loop record the loop record, the delay
// (hundredths), a sorted colour table and, when the document has none, a global colour table.
void PrepareNewFrame(gif::TGIFSubImage& frame, int playCount, int delay);

// Sorts every colour table by use, then merges them all into the global table.
void MergeColorMaps(gif::TGIFImage& document);

// The frame's control record: the one the frame uses, else the first in its extension list;
// none when it has none.
gif::TGIFGraphicControlExtension* FindControlRecord(gif::TGIFSubImage& frame);
// Delay in hundredths of a second; a frame without a control record gets one that clears its
// area to the background.
void SetFrameDelay(gif::TGIFSubImage& frame, std::uint16_t delay);
// The user's delay edit: a frame without a control record gets one that plays as none did (no
// disposal, no transparency), so that only the delay changes.
void ChangeFrameDelay(gif::TGIFSubImage& frame, std::uint16_t delay);
void SetFrameDisposal(gif::TGIFSubImage& frame, gif::TDisposalKind disposal);
// "Use Image Transparency": every frame's control record (one with a delay of 1 second made
// where missing) gets the transparency flag on or off, with the index it already holds, and
// clears to the background; the document's transparency follows. A frame that cannot be
// changed is skipped. True when any frame was changed.
bool SetImageTransparency(gif::TGIFImage& document, bool on);
// What the "Use Image Transparency" box shows of a document: whether every frame has a
// transparent colour, the state checking the box gives.
bool AllFramesTransparent(const gif::TGIFImage& document);
// A comment of the text's lines (split at line breaks; an empty text gives an empty comment).
void AddComment(gif::TGIFSubImage& frame, const std::string& text);

// How long one pass of the animation lasts in a web browser, in hundredths: each frame's delay,
// with the delays browsers raise (gif::BrowserDelayCentis) as they play them.
std::int64_t BrowserRunningTimeCentis(gif::TGIFImage& document);

// The screen as playback leaves it once frame index is drawn over the frames before it (as
// gif::ComposeAnimation plays them): 32 bits a pixel, the fourth byte gif::UndrawnMark where no
// frame covers the screen. Costs a play of the frames up to index. Raises what the composition
// raises.
std::unique_ptr<platform::TBitmap> ComposedScreen(const gif::TGIFImage& document, int index);
// What ComposedScreen costs: the pixels of the frames it plays.
std::int64_t ComposingCost(const gif::TGIFImage& document, int index);

// Makes every frame whole ("unoptimize"): each becomes the full screen as playback shows it
// once that frame is drawn, exactly, so that frames can be removed or moved without changing the
// others. Pixels no frame covers stay transparent, and a frame before one with such pixels clears
// to the background. Colours come from the global table where it holds them, else from a table of
// the frame's own. Delays, comments and the loop record stay. Returns the index of a frame that
// would need more than 256 colours once composed (nothing is changed then), or -1 when done.
int MakeFramesWhole(gif::TGIFImage& document);
// Whether a frame draws on only part of the screen or lets frames before it show through:
// removing or moving frames of such an animation changes what the others show.
bool DrawsOverEarlierFrames(gif::TGIFImage& document);

// The index of the frame's first loop record among its extensions; -1 without one.
int FindLoopRecord(const gif::TGIFSubImage& frame);

// The loop record lives on the first frame. A play count is how often a browser plays the
// animation: 0 forever, 1 once (no loop record), n the stored LoopCount n - 1 (the repeats
// after the first play), so at most MaxPlayCount.
constexpr int MaxPlayCount = 65536;
bool HasLoopRecord(const gif::TGIFImage& document);
// Play count 1 or one out of range adds nothing; 0 stores 0 (forever); n >= 2 stores n - 1.
// Errors add nothing.
void AddLoopRecord(gif::TGIFImage& document, int frameIndex, int playCount);
// The play count the last loop record of the first frame gives; 1 without one.
int GetPlayCount(const gif::TGIFImage& document);
// Stores the play count in every loop record of the first frame (removing them all for 1), or
// adds one as AddLoopRecord does. A count out of range changes nothing.
void SetPlayCount(gif::TGIFImage& document, int playCount);

// Moves a frame, keeping the loop record with its value on whichever frame is first.
void MoveFrame(int from, int to, gif::TGIFImage* document);

// The animation's transparent colour as the main window shows it: the colour of the first
// frame whose control record sets transparency; NoColor when there is none.
platform::TColor AnimationTransparentColor(const gif::TGIFImage& document);
// The colour a control record's transparent index names in the frame's table; NoColor where the
// frame has no table to take it from.
platform::TColor TransparentColorOf(const gif::TGIFGraphicControlExtension& record);

// Prepares a document for writing (fillBackground false) or playing (true): a global colour
// table where there is none, loop records only on the first frame, one control record per
// frame. transparentColor is the animation's transparent colour as the main window shows it,
// or NoColor to take it from the document.
void NormalizeDocument(gif::TGIFImage& document, bool fillBackground, platform::TColor transparentColor = gif::NoColor);

// Writes the document over an existing file; false, after a warning box, when the file does
// not exist or writing failed. A failed write leaves the file as it was.
bool SaveGifFile(gif::TGIFImage& document, const std::string& fileName);

// Fits an image larger than the animation: trim cuts the bitmap to the animation's size,
// otherwise the frames are cut to the bitmap's size and the animation takes it.
void ResolveFrameSize(gif::TGIFImage& document, platform::TBitmap& bitmap, bool trim);

// Cuts every frame that reaches beyond width x height to that size. A frame keeps its
// colours, transparency, timing and loop record. A frame that lies wholly outside becomes an
// empty frame at the top-left corner, as a frame trimmed down to nothing does; only the loop
// record of a first frame stays with it.
void CropFramesTo(gif::TGIFImage& document, int width, int height);

// Keeps the top-left width x height part of the bitmap.
void CropBitmap(platform::TBitmap& bitmap, int width, int height);

// The size in bytes of the document written as a GIF file.
std::uint32_t EncodedSize(gif::TGIFImage& document);

// Switches a scroll box's redrawing off, or on again with a full repaint; nothing without one.
void SuspendRedraw(IScrollBox* scrollBox, bool suspend);

// Scrolls back to the origin and centres the image in the box, or puts it at the scroll
// margin on an axis where it does not fit.
void CenterInScrollBox(IScrollBox& scrollBox, IPlacedControl& image);

// A colour table that belongs to no document: the transparent colour picker's freely editable
// copy of a frame's table. Its notifications and pixel operations do nothing.
class TCmdColorMap : public gif::TGIFColorMap {
public:
    TCmdColorMap() = default;

    void ReportWarning(std::uint8_t, const std::string&) override {}
    void CountUsage(gif::TUsageHistogram&) override {}
    void RemapPixels(const gif::TColorRemap&) override {}
    bool SortColors() override { return false; }
    void ColorsChanged() override {}

    std::string ClassName() const override { return "TCmdColorMap"; }
};

} // namespace app
