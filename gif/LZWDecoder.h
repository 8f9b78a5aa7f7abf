#pragma once
// Decoding of one frame's LZW image data into its pixels.
#include <cstdint>
#include <functional>
#include <string>

namespace platform {
class TStream;
}

namespace gif {

class TGIFSubImage;

// Where a frame's pixels go and how: everything decoding needs of the frame.
struct TFrameRaster {
    std::uint8_t* Pixels = nullptr; // Count bytes
    std::int64_t Count = 0;
    int Width = 0;
    int Height = 0;
    bool Interlaced = false;
    // What the pixels the data does not reach are set to.
    std::uint8_t Fill = 0;
};

// Receives the text of each warning decoding raises.
using TDecodeWarningSink = std::function<void(const std::string& message)>;

// The raster of a frame as it stands, on the buffer it has now.
TFrameRaster FrameRasterOf(TGIFSubImage& frame);

// Reads the minimum code size byte and the data sub-block chain at the stream's position and
// fills the raster. Data that ends early leaves the rest at the fill value. Touches nothing but
// the stream and the raster's pixels, so threads may decode different frames at once.
void DecodeRaster(platform::TStream& stream, const TFrameRaster& raster, const TDecodeWarningSink& warn);

// DecodeRaster on a fresh buffer of the frame, with warnings reported by the frame.
void DecodeFrame(platform::TStream& stream, TGIFSubImage& frame);

} // namespace gif
