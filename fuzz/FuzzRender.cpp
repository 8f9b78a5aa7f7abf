// Rendering whatever loaded: every frame's bitmap, plain and dithered, then the animation
// played once onto a canvas by a threaded painter. Frames and screens are capped at 2^20
// pixels here only to keep the fuzzer fast under the sanitizers; the hostile-file test
// renders files of any size within the library's own bounds.
#include "fuzz/Exercise.h"

namespace {
constexpr std::int64_t MaxFuzzPixels = std::int64_t{1} << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    gif::TGIFImage document;
    if (!exercise::Load(document, exercise::Bytes(data, data + size)))
        return 0;
    exercise::RenderFrames(document, MaxFuzzPixels);
    exercise::Compose(document, MaxFuzzPixels);
    return 0;
}
