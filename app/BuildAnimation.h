#pragma once
// A new animation made from a list of image files without a window: what the new animation
// wizard's answers make of them in the editor, then saved as the editor saves.
#include "gif/GIFImage.h"
#include "gif/SteadyPicture.h"

#include <cstdint>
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

struct TBuildOptions {
    std::uint16_t DelayCentis = 100; // every frame's delay, in hundredths of a second
    std::uint16_t PlayCount = 0;     // 0 forever, 1 once (no loop record), n as SetPlayCount stores it
    TBuildPalette Palette = TBuildPalette::Stored;
    // What the editor does once its wizard has made the animation: "Use Image Transparency"
    // checked, so every frame shows through on the colour its control record's index names (0,
    // the table's most used colour, for a frame made from a picture) and clears to the
    // background. Off by default: a picture's most used colour vanishing is rarely what a
    // script wants.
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
// There is nobody to ask how an image larger than the animation should fit, so the animation
// grows to take in every image whole: its width and height become the largest met so far, and
// no frame is ever cut (ResolveFrameSize without trim would cut the height of earlier frames
// for an image that is only wider).
//
// Then the play count is applied with SetPlayCount, every frame gets the delay, and image
// transparency is set as options say. Returns the number of frames of the document.
int BuildDocument(gif::TGIFImage& document, const std::vector<std::string>& images, const TBuildOptions& options);

// BuildDocument on a new document, prepared for writing (NormalizeDocument without filling the
// background) and written to out through a temporary file beside it, which replaces out only
// when complete. Returns the number of frames written; 0, with nothing written, when no file
// gave a frame. An output that cannot be written raises the error and leaves out as it was.
int BuildAnimation(const std::vector<std::string>& images, const std::string& out, const TBuildOptions& options);

// A delay typed in seconds ("0.29", "2.5", "3", ".75") in hundredths, with every digit past the
// second decimal dropped, the way the delay fields convert what they hold: 0.29 gives 29, 1.999
// gives 199. Decimal text is converted digit by digit, so no binary rounding turns 0.29 into
// 28. None for anything but digits with at most one decimal point, and for more than
// 65535 hundredths (655.35 seconds), the most a frame's delay holds.
std::optional<std::uint16_t> DelayFromSeconds(const std::string& text);

} // namespace app
