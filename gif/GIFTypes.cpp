#include "gif/GIFTypes.h"

namespace gif {

TPaintFlags DefaultPaintFlags = paintThreaded | paintTransparent | paintAnimate | paintLoop | paintDither |
                                paintAutoDither;
TReductionMethod DefaultReductionMethod = redWebCube216;
int DefaultReductionDepth = 8;
TDitherKind DefaultDitherKind = ditherNone;
TEncoderKind DefaultEncoderKind = encLZW;
TThreadPriority DefaultPainterPriority = 3;
int DefaultPlaybackSpeed = 100;
bool DecodeBitmapOnLoad = false;
bool OptimizeOnPropertyStore = false;
// Linux screens are true-colour.
bool PaletteDisplay = false;
// Below this a file decodes in a millisecond or two, about what starting a thread costs.
std::int64_t DecodeAheadFromBytes = 256 * 1024;
// Frames with less image data decode in a few microseconds: handing them over costs more than
// it saves...
std::int64_t DecodeAheadFrameBytes = 1024;
// ...unless they are this large: writing the pixels and the kernel clearing their new memory
// take tens of microseconds, far longer when the host has to back that memory afresh, and two
// threads get through that side by side (a screen recording's flat frames load a fifth faster).
std::int64_t DecodeAheadFramePixels = 64 * 1024;
std::int64_t MaxDocumentPixels = std::int64_t{1} << 32; // 4 294 967 296 pixels

int EntryBitsOf(int count)
{
    if (count <= 0)
        return 0;
    int bits = 1;
    while ((1 << bits) < count)
        ++bits;
    return bits;
}

} // namespace gif
