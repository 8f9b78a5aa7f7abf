#pragma once
// Shrinking the compressed data of a document after the optimization steps, without changing
// which pictures playback shows or for how long.
namespace gif {

class TGIFImage;

struct TMinimizeOptions {
    // Lets each pixel that repeats what is on screen be either transparent or its own colour,
    // whichever the LZW coder writes shorter, and trims frames to what they change. A frame
    // without transparency gets an index its pixels do not use as its transparent one.
    bool ChooseTransparency = true;
    // Drops a frame that changes nothing on screen and adds its time to the frame before.
    bool JoinRepeats = true;
};

// Runs on the document as it stands: nothing is assumed about the steps before it. Works only
// where what every pass of playback shows under a frame is known from the frames before it, so
// the first frame and the frame later passes start at keep their pixels. Stops the document's
// painters and holds its painter list while it works.
void MinimizeDocument(TGIFImage& document, const TMinimizeOptions& options = {});

} // namespace gif
