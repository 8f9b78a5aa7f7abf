#pragma once
// Decoding of one frame's LZW image data into its pixels.
namespace platform {
class TStream;
}

namespace gif {

class TGIFSubImage;

// Reads the minimum code size byte and the data sub-block chain at the stream's position and
// fills the frame's pixels. Data that ends early leaves the rest of the frame at the fill value
// (the transparent index of a transparent frame, else 0).
void DecodeFrame(platform::TStream& stream, TGIFSubImage& frame);

} // namespace gif
