#pragma once
// A new animation made from a list of image files without a window: what the new animation
// wizard's answers make of them in the editor, then saved as the editor saves.
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "gif/SteadyPicture.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app {

// The palette policy for the new frames (PaletteType): the stored setting, or one chosen for
// this build alone (the stored setting is neither read nor changed then), applied as
// AddBitmapFrame applies it: Local gives each picture of 8 bits per pixel or more a table of its
// own, Global one table fitted to all of them, Web the web cube, dithered. Pictures of 1 or 4
// bits keep their tables, merged into one under Global.
enum class TBuildPalette { Stored, Local, Global, Web };

// How a picture larger than the animation is to fit: trim it to the animation (true), or cut
// the frames to it and take its size (false); none to leave the picture out. Asked only when
// the picture is more than one pixel wider or higher than the animation.
using TAskFitPicture = std::function<std::optional<bool>()>;

struct TBuildOptions {
    std::uint16_t DelayCentis = 100; // every frame's delay, in hundredths of a second
    int PlayCount = 0;               // plays: 0 forever, 1 once (no loop record), n stored as n - 1
    TBuildPalette Palette = TBuildPalette::Stored;
    // "Use Image Transparency": a frame made from a picture with an alpha channel shows through
    // where the picture is mostly see-through (and clears to the background); a picture without
    // one stays opaque, and frames of GIF files keep their own transparency. Off: pictures are
    // laid on white.
    bool ImageTransparency = false;
    // How closely frames made from pictures follow them, 1 to 100 (AddBitmapFrame): the editor's
    // wizard builds at the default.
    int Quality = gif::DefaultQuality;
};

// Adds the files to document in the order given. A GIF file with two or more non-empty frames
// gives all its frames: it becomes the document itself (frames, extensions, loop record) when
// the document has no frames yet, otherwise each of its frames' pictures is appended. Any
// other file gives one frame. A file that cannot be loaded is reported through the message
// box hook by the loading routine and skipped.
//
// A picture larger than the animation fits as fit answers (the editor asks its user). Without
// fit, the animation grows to take in every picture whole: its width and height become the
// largest met so far, and no frame is ever cut (ResolveFrameSize without trim would cut the
// height of earlier frames for an image that is only wider).
//
// Then the play count is applied with SetPlayCount, every frame gets the delay, and image
// transparency is set as options say. sources, when given, receives for each frame the name of
// the file it came from. Returns the number of frames of the document.
int BuildDocument(gif::TGIFImage& document, const std::vector<std::string>& images, const TBuildOptions& options,
                  const TAskFitPicture& fit = nullptr, std::vector<std::string>* sources = nullptr);

// BuildDocument on a new document, prepared for writing (NormalizeDocument without filling the
// background) and written to out through a temporary file beside it, which replaces out only
// when complete. Returns the number of frames written; 0, with nothing written, when no file
// gave a frame. An output that cannot be written raises the error and leaves out as it was.
int BuildAnimation(const std::vector<std::string>& images, const std::string& out, const TBuildOptions& options);

// Pictures made into the frames of a new animation one at a time, in order, as the frames of a
// video arrive: the one place where such a picture becomes a GIF frame, so that how its colours
// are chosen can change here alone. Each picture is added as `build` adds a picture with the
// local palette policy at the quality given: a table of its own, and pixels that do not visibly
// change from the frame before keeping that frame's colours.
class TPictureFrames {
public:
    // quality: 1 to 100 (held to that range), as `build --quality` takes it.
    TPictureFrames(gif::TGIFImage& document, int quality);

    // Appends picture, of any pixel format (it may be switched to 24 bits), as the next frame,
    // shown for delayCentis hundredths of a second.
    void Add(platform::TBitmap& picture, std::uint16_t delayCentis);
    // Once every frame is added: the animation loops forever.
    void Finish();

private:
    gif::TGIFImage& FDocument;
    int FQuality;
};

} // namespace app
