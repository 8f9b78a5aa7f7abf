#pragma once
// What an animation shows, and a picture laid over some of its frames (a caption): the frames
// named show it over what they showed, every other frame shows what it showed before.
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace app {

// Plays a copy of document once as gif::ComposeAnimation does, calling shown with each frame's
// index and the screen: the document is left as it is, and whatever follows its playback (a
// window) hears nothing of the copy's. shown returns false to stop.
void ComposeCopy(const gif::TGIFImage& document,
                 const std::function<bool(int frame, const platform::TBitmap& screen)>& shown);

// A picture of the logical screen's size, 0xAARRGGBB a pixel with straight alpha (0 leaves the
// frame's pixel alone, 255 covers it).
struct TOverlay {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;
};

// Lays overlay over what frames first to last (inclusive) show. Pixels the overlay covers take
// the colour of the overlay blended over the frame's, in the frame's colour table: its own
// entry, an added one while the table has room, else the nearest. A frame whose disposal
// would carry the overlay on, or clear more than before, is followed by frames that put back
// what the animation showed there; those show what they showed before, in the colours the
// screen had. Returns how many pixels could not be shown as asked (a pixel left undrawn that
// cannot be undrawn again): 0 when exact.
std::int64_t OverlayFrames(gif::TGIFImage& document, int first, int last, const TOverlay& overlay);

} // namespace app
