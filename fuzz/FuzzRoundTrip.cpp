// Load, save, load again, with each encoder: a document that loaded and saved must load back
// with the same frames and colour indices. Saving may refuse pixels past their colour table
// and documents without frames; anything else is a fault and aborts with the reason.
//
// Documents of more than 2^22 pixels are only loaded: a file of a hundred bytes may declare a
// frame of 2^27 pixels, and encoding that under the sanitizers takes seconds the fuzzer
// spends better elsewhere. The hostile-file test saves documents of any size.
#include "fuzz/Exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    gif::TGIFImage document;
    if (!exercise::Load(document, exercise::Bytes(data, data + size)) || document.PixelTotal() > (1 << 22))
        return 0;
    exercise::AbortOnProblem("round trip", exercise::RoundTrip(document).problem);
    // The run-length encoder writes other codes for the same pixels, and the copy must read
    // them back alike.
    document.EncoderKind = gif::encRLE;
    exercise::AbortOnProblem("round trip (run-length codes)", exercise::RoundTrip(document).problem);
    return 0;
}
