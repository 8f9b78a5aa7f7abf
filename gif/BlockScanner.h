#pragma once
// The walk over the blocks after the screen header, as the reader takes them: what starts the
// next frame, what comes next inside one, and how long the blocks are that the reader only looks
// into. The loader and the scan that decodes frames ahead (DecodeAhead.h) both walk a file with
// these, so that they agree on where each frame's image data begins and how it is filled.
//
// Grammar, tolerant as files need: zeros between frames are skipped; a frame is its extensions
// (introducer 0x21) followed by its image (separator 0x2C); a frame without an image ends at the
// trailer, at the end of the data, or at a zero standing where an introducer belongs.
#include "gif/BlockCodes.h"

#include <cstdint>

namespace platform {
class TStream;
}

namespace gif {

// What starts the next frame. The stream is left at that byte, zeros before it skipped.
enum class TFrameStart {
    Frame,   // an extension or an image
    Trailer, // no more frames
    Unknown, // a byte that starts no block: no more frames
    End,     // the data ended
};
TFrameStart NextFrameStart(platform::TStream& stream);

// What comes next inside a frame. The stream is left at that byte.
enum class TFramePart {
    Extension,
    Image,
    NoImage,      // the trailer, or the data ended: the frame ends without an image
    StrayImage,   // a byte that is no introducer, taken as the first of the image descriptor
    StrayNoImage, // a zero where an introducer belongs: the frame ends without an image
};
TFramePart NextFramePart(platform::TStream& stream);

inline bool IsStray(TFramePart part)
{
    return part == TFramePart::StrayImage || part == TFramePart::StrayNoImage;
}

inline bool HasImage(TFramePart part)
{
    return part == TFramePart::Image || part == TFramePart::StrayImage;
}

// Skips data sub-blocks up to and past the zero-length one. False when the data ends first; the
// stream then stands at the end.
bool SkipSubBlocks(platform::TStream& stream);

// The graphic control block after its label, in file order.
struct TGraphicControlBlock {
    std::uint8_t BlockSize = GraphicControlBlockSize; // as read; written as 4 whatever it is
    // bits 2-4 disposal; bit 1 user input; bit 0 transparent; bits 5-7 reserved
    std::uint8_t Packed = 0;
    std::uint16_t Delay = 0; // hundredths of a second
    std::uint8_t TransparentIndex = 0;
    std::uint8_t Terminator = 0; // as read; written as 0 whatever it is
};

struct TGraphicControlRead {
    bool OtherSize = false;   // the size byte was not 4, and the block was read as it says
    bool Short = false;       // the data ended inside the block
    bool Transparent = false; // read whole, with the transparent flag set
};

// Reads a graphic control block from its size byte on. A block of the usual size takes six
// bytes, terminator included, which is not examined; where those do not all arrive, the fields
// of the bytes that did not keep their values. A block of any other size is read as its size
// byte says: the fields from its first bytes (0 where it has fewer), then the sub-blocks up to
// the terminator are skipped.
TGraphicControlRead ReadGraphicControl(platform::TStream& stream, TGraphicControlBlock& block);

} // namespace gif
