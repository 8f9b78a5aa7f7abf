#pragma once
// Shared by the raster encoder tests: running either encoder on a frame, a small LZW decoder
// written independently of the library that checks the image data it writes, and frames
// to encode.
#include "platform/Streams.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace encoderchecks {

using Bytes = std::vector<std::uint8_t>;

enum class Kind { LZW, RLE };

const char* KindName(Kind kind);

inline constexpr Kind AllKinds[] = {Kind::LZW, Kind::RLE};

void EncodeTo(Kind kind, platform::TStream& target, int bits, int colorLimit, const std::uint8_t* pixels,
              bool interlaced, int height, int width);
Bytes Encode(Kind kind, int bits, int colorLimit, const Bytes& pixels, bool interlaced, int height, int width);

struct Chain {
    int minCodeSize = -1;
    std::vector<int> blockSizes;
    Bytes data; // the sub-blocks' contents, concatenated
};

// Splits the image data into its parts. Anything but exactly one chain ending in its
// terminator at the end of the bytes is a failure.
Chain SplitChain(const Bytes& bytes);

struct Trace {
    Bytes pixels;                 // in the order of the code stream
    int clears = 0;               // clear codes, the leading one included
    std::vector<int> freeAtClear; // the table's next free entry at each clear after data codes
    std::vector<int> widthAtClear;
    int maxDataCode = -1;
    bool ended = false;
};

// Decodes the code stream of a chain, checking that it is well formed: it starts with a
// clear code, every code refers to a defined entry or the one being defined, and the end
// code is followed by nothing but zero padding bits.
Trace DecodeCodes(const Chain& chain, std::size_t pixelCount);

// Rows of an interlaced frame in the order they are stored.
std::vector<int> InterlacedRowOrder(int height);
// Stream-order pixels back in display order.
Bytes Deinterlace(const Bytes& stored, int width, int height);

// Encodes and decodes a frame; the decoded pixels must be the frame's.
Trace RoundTrip(Kind kind, int bits, int colorLimit, const Bytes& pixels, bool interlaced, int height, int width);

Bytes RandomFrame(std::size_t count, int colors, std::uint32_t seed);
// Runs of random values with lengths from 1 to several thousand, so that the run-length
// encoder meets single pixels, short repeats, runs it can name from its table and runs that
// start from a clear.
Bytes RunsFrame(std::size_t count, int colors, std::uint32_t seed);
Bytes FlatFrame(std::size_t count, std::uint8_t value);

Bytes Hex(std::initializer_list<int> values);

} // namespace encoderchecks
