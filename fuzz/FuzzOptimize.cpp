// Optimizing never changes what an animation shows (exercise::OptimizedPlaysTheSame): any
// difference aborts with it. The input's last byte picks the steps and the stages after them, so
// the GIF seeds, which end with their trailer (0x3B: four steps, the colour tables, then the
// minimizing of the compressed data), serve as they are.
//
// Documents of more than 2^18 pixels, or on screens of more than 2^18, are skipped: playing
// each twice under the sanitizers would leave the fuzzer little time for anything else.
#include "fuzz/Exercise.h"

namespace {
constexpr std::int64_t MaxFuzzPixels = std::int64_t{1} << 18;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    exercise::AbortOnProblem("optimize",
                             exercise::OptimizedPlaysTheSame(exercise::Bytes(data, data + size), MaxFuzzPixels));
    return 0;
}
