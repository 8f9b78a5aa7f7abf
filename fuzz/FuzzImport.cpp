// Bitmap, icon and metafile files made into frames: each loads and converts, or fails with a
// library error; a frame that was made is saved and read back unchanged.
#include "fuzz/Exercise.h"

namespace {
constexpr std::int64_t MaxFuzzPixels = std::int64_t{1} << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    exercise::AbortOnProblem("import", exercise::Import(exercise::Bytes(data, data + size), MaxFuzzPixels));
    return 0;
}
