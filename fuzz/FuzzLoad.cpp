// Loading a document from arbitrary bytes: it loads, or fails with a library error.
#include "fuzz/Exercise.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    gif::TGIFImage document;
    std::vector<std::string> warnings;
    exercise::Load(document, exercise::Bytes(data, data + size), &warnings);
    return 0;
}
