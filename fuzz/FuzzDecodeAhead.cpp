// Loading with frames decoded ahead on a second thread, forced for every stream and frame,
// against loading on one thread: whatever the bytes, the two loads show their caller the same
// events, the same error and the same frames. A difference aborts with both transcripts.
#include "fuzz/Exercise.h"
#include "gif/GIFTypes.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const exercise::Bytes bytes(data, data + size);
    gif::DecodeAheadFromBytes = -1;
    const std::string oneThread = exercise::LoadTranscript(bytes);
    gif::DecodeAheadFromBytes = 0;
    gif::DecodeAheadFrameBytes = 0;
    const std::string ahead = exercise::LoadTranscript(bytes);
    if (ahead != oneThread) {
        std::fprintf(stderr, "one thread:\n%s\ndecoding ahead:\n%s\n", oneThread.c_str(), ahead.c_str());
        std::abort();
    }
    return 0;
}
