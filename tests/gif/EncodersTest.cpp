// The raster encoders, checked against a small LZW decoder written here independently of the
// library, and against giflib.
#include "gif/Encoders.h"
#include "gif/GIFErrors.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "support/GiflibReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using gif::THashTable;
using gif::TRLEEncoder;
using Bytes = std::vector<std::uint8_t>;

enum class Kind { LZW, RLE };

const char* KindName(Kind kind)
{
    return kind == Kind::LZW ? "LZW" : "RLE";
}

constexpr Kind AllKinds[] = {Kind::LZW, Kind::RLE};

void EncodeTo(Kind kind, platform::TStream& target, int bits, int colorLimit, const std::uint8_t* pixels,
               bool interlaced, int height, int width)
{
    if (kind == Kind::LZW) {
        gif::TLZWEncoder encoder;
        encoder.EncodeRaster(target, bits, colorLimit, pixels, interlaced, height, width);
    } else {
        gif::TRLEEncoder encoder;
        encoder.EncodeRaster(target, bits, colorLimit, pixels, interlaced, height, width);
    }
}

Bytes Encode(Kind kind, int bits, int colorLimit, const Bytes& pixels, bool interlaced, int height, int width)
{
    platform::TMemoryStream stream;
    EncodeTo(kind, stream, bits, colorLimit, pixels.empty() ? nullptr : pixels.data(), interlaced, height, width);
    return stream.Bytes();
}

// ---------------------------------------------------------------------------------------------
// An independent reader for the image data: the sub-block chain, then the LZW codes.

struct Chain {
    int minCodeSize = -1;
    std::vector<int> blockSizes;
    Bytes data; // the sub-blocks' contents, concatenated
};

// Splits the image data into its parts. Anything but exactly one chain ending in its
// terminator at the end of the bytes is a failure.
Chain SplitChain(const Bytes& bytes)
{
    Chain chain;
    if (bytes.empty()) {
        ADD_FAILURE() << "no minimum code size byte";
        return chain;
    }
    chain.minCodeSize = bytes[0];
    std::size_t at = 1;
    for (;;) {
        if (at >= bytes.size()) {
            ADD_FAILURE() << "chain has no terminator";
            return chain;
        }
        const int size = bytes[at++];
        if (size == 0)
            break;
        if (at + static_cast<std::size_t>(size) > bytes.size()) {
            ADD_FAILURE() << "sub-block runs past the data";
            return chain;
        }
        chain.blockSizes.push_back(size);
        chain.data.insert(chain.data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at) + size);
        at += static_cast<std::size_t>(size);
    }
    EXPECT_EQ(at, bytes.size()) << "bytes after the terminator";
    for (std::size_t i = 0; i + 1 < chain.blockSizes.size(); ++i)
        EXPECT_EQ(chain.blockSizes[i], 255) << "sub-block " << i << " is short but not the last";
    return chain;
}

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
Trace DecodeCodes(const Chain& chain, std::size_t pixelCount)
{
    Trace trace;
    const int m = chain.minCodeSize;
    if (m < 2 || m > 8) {
        ADD_FAILURE() << "minimum code size " << m;
        return trace;
    }
    const int clear = 1 << m;
    const int end = clear + 1;
    std::vector<int> prefix(4096, -1);
    std::vector<std::uint8_t> suffix(4096, 0);
    std::vector<std::uint8_t> first(4096, 0);
    for (int i = 0; i < clear; ++i) {
        suffix[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        first[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }

    std::size_t bitPos = 0;
    const std::size_t totalBits = chain.data.size() * 8;
    auto readCode = [&](int width) -> int {
        if (bitPos + static_cast<std::size_t>(width) > totalBits)
            return -1;
        int value = 0;
        for (int i = 0; i < width; ++i, ++bitPos)
            value |= ((chain.data[bitPos / 8] >> (bitPos % 8)) & 1) << i;
        return value;
    };

    int width = m + 1;
    int next = clear + 2;
    int previous = -1;
    bool started = false;
    std::vector<std::uint8_t> stack;
    for (;;) {
        const int code = readCode(width);
        if (code < 0) {
            ADD_FAILURE() << "code stream ends without an end code";
            return trace;
        }
        if (!started && code != clear && code != end) {
            ADD_FAILURE() << "code stream does not start with a clear code";
            return trace;
        }
        started = true;
        if (code == clear) {
            if (trace.clears > 0 && previous >= 0) {
                trace.freeAtClear.push_back(next);
                trace.widthAtClear.push_back(width);
            }
            ++trace.clears;
            width = m + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) {
            trace.ended = true;
            break;
        }
        trace.maxDataCode = std::max(trace.maxDataCode, code);
        if (previous < 0) {
            if (code >= clear) {
                ADD_FAILURE() << "first code after a clear is " << code;
                return trace;
            }
            trace.pixels.push_back(static_cast<std::uint8_t>(code));
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= 4096)) {
            ADD_FAILURE() << "code " << code << " beyond the table (next free " << next << ")";
            return trace;
        }
        // The string is either an entry, or the previous string plus its own first pixel.
        stack.clear();
        int walk = code == next ? previous : code;
        if (code == next)
            stack.push_back(first[static_cast<std::size_t>(previous)]);
        while (walk >= clear) {
            stack.push_back(suffix[static_cast<std::size_t>(walk)]);
            walk = prefix[static_cast<std::size_t>(walk)];
        }
        stack.push_back(static_cast<std::uint8_t>(walk));
        const std::uint8_t head = stack.back();
        if (next < 4096) {
            prefix[static_cast<std::size_t>(next)] = previous;
            suffix[static_cast<std::size_t>(next)] = head;
            first[static_cast<std::size_t>(next)] = first[static_cast<std::size_t>(previous)];
            ++next;
            if (next == (1 << width) && width < 12)
                ++width;
        }
        trace.pixels.insert(trace.pixels.end(), stack.rbegin(), stack.rend());
        if (trace.pixels.size() > pixelCount) {
            ADD_FAILURE() << "more pixels than the frame holds";
            return trace;
        }
        previous = code;
    }
    // Nothing but padding may follow the end code.
    EXPECT_LT(totalBits - bitPos, 8u) << "whole bytes after the end code";
    for (std::size_t bit = bitPos; bit < totalBits; ++bit)
        EXPECT_EQ((chain.data[bit / 8] >> (bit % 8)) & 1, 0) << "padding bit " << bit << " set";
    return trace;
}

// Rows of an interlaced frame in the order they are stored.
std::vector<int> InterlacedRowOrder(int height)
{
    std::vector<int> rows;
    const int start[4] = {0, 4, 2, 1};
    const int step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int row = start[pass]; row < height; row += step[pass])
            rows.push_back(row);
    return rows;
}

// Stream-order pixels back in display order.
Bytes Deinterlace(const Bytes& stored, int width, int height)
{
    Bytes display(stored.size());
    const std::vector<int> rows = InterlacedRowOrder(height);
    for (std::size_t i = 0; i < rows.size(); ++i)
        std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(i) * width, width,
                    display.begin() + static_cast<std::ptrdiff_t>(rows[i]) * width);
    return display;
}

// Encodes and decodes a frame; the decoded pixels must be the frame's.
Trace RoundTrip(Kind kind, int bits, int colorLimit, const Bytes& pixels, bool interlaced, int height, int width)
{
    const Bytes encoded = Encode(kind, bits, colorLimit, pixels, interlaced, height, width);
    const Chain chain = SplitChain(encoded);
    EXPECT_EQ(chain.minCodeSize, std::max(bits, 2));
    Trace trace = DecodeCodes(chain, pixels.size());
    EXPECT_TRUE(trace.ended);
    const Bytes decoded = interlaced && trace.pixels.size() == pixels.size()
                              ? Deinterlace(trace.pixels, width, height)
                              : trace.pixels;
    EXPECT_EQ(decoded.size(), pixels.size());
    EXPECT_TRUE(decoded == pixels) << "decoded pixels differ";
    return trace;
}

// ---------------------------------------------------------------------------------------------
// Frames to encode

Bytes RandomFrame(std::size_t count, int colors, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, colors - 1);
    Bytes pixels(count);
    for (auto& p : pixels)
        p = static_cast<std::uint8_t>(pick(random));
    return pixels;
}

// Runs of random values with lengths from 1 to several thousand, so that the run-length
// encoder meets single pixels, short repeats, runs it can name from its table and runs that
// start from a clear.
Bytes RunsFrame(std::size_t count, int colors, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, colors - 1);
    std::geometric_distribution<int> shortRun(0.3);
    std::uniform_int_distribution<int> longRun(1, 6000);
    std::uniform_int_distribution<int> which(0, 9);
    // One value keeps coming back, so that a run often finds the table built for its value.
    const int favourite = pick(random);
    Bytes pixels;
    pixels.reserve(count);
    while (pixels.size() < count) {
        const int roll = which(random);
        const int value = roll < 4 ? favourite : pick(random);
        const int length = roll < 7 ? 1 + shortRun(random) : longRun(random);
        pixels.insert(pixels.end(), std::min<std::size_t>(static_cast<std::size_t>(length), count - pixels.size()),
                      static_cast<std::uint8_t>(value));
    }
    return pixels;
}

Bytes FlatFrame(std::size_t count, std::uint8_t value)
{
    return Bytes(count, value);
}

// Overlapping rectangles of a few colours, as in drawings: long strings that keep repeating
// their last way on, in tables that still fill up and clear.
Bytes ShapesFrame(int width, int height, int colors, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int shape = 0; shape < 400; ++shape) {
        const int x0 = static_cast<int>(random() % static_cast<std::uint32_t>(width));
        const int y0 = static_cast<int>(random() % static_cast<std::uint32_t>(height));
        const int x1 = std::min(width, x0 + 1 + static_cast<int>(random() % 120));
        const int y1 = std::min(height, y0 + 1 + static_cast<int>(random() % 80));
        const auto value = static_cast<std::uint8_t>(random() % static_cast<std::uint32_t>(colors));
        for (int y = y0; y < y1; ++y)
            std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width + x0, x1 - x0, value);
    }
    return pixels;
}

Bytes Hex(std::initializer_list<int> values)
{
    Bytes bytes;
    for (int v : values)
        bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Exact output

struct ExactCase {
    const char* name;
    int bits;
    int colorLimit;
    Bytes pixels; // empty: no pixel buffer
    int height;
    int width;
    Bytes expected;
};

TEST(EncodersTest, WriteTheExpectedBytesForSmallFrames)
{
    const ExactCase cases[] = {
        // clear 4, pixel 0, end 5, three bits each
        {"1x1 pixel 0, two colours", 1, 2, {0}, 1, 1, Hex({0x02, 0x02, 0x44, 0x01, 0x00})},
        // clear, 1, the pair 6, 1; the decoder widens to 4 bits before the end code
        {"2x2 of colour 1", 1, 2, {1, 1, 1, 1}, 2, 2, Hex({0x02, 0x02, 0x8C, 0x53, 0x00})},
        // clear, 0, 6, 7 (the widening code), 8, end: runs of 1, 2, 3 and 4
        {"10 pixels of colour 0", 1, 2, Bytes(10, 0), 1, 10, Hex({0x02, 0x03, 0x84, 0x8F, 0x05, 0x00})},
        // only the end code
        {"no pixel buffer, 1 bit", 1, 2, {}, 4, 4, Hex({0x02, 0x01, 0x05, 0x00})},
        {"no pixel buffer, 8 bits", 8, 256, {}, 4, 4, Hex({0x08, 0x02, 0x01, 0x01, 0x00})},
        {"width 0", 1, 2, {0}, 1, 0, Hex({0x02, 0x01, 0x05, 0x00})},
        {"height 0", 1, 2, {0}, 0, 1, Hex({0x02, 0x01, 0x05, 0x00})},
        {"no tables at all", 0, 1, {0}, 1, 1, Hex({0x02, 0x02, 0x44, 0x01, 0x00})},
    };
    for (const ExactCase& c : cases)
        for (Kind kind : AllKinds)
            EXPECT_EQ(Encode(kind, c.bits, c.colorLimit, c.pixels, false, c.height, c.width), c.expected)
                << c.name << ", " << KindName(kind);
}

// 224 distinct pixels at code size 8 are 226 nine-bit codes (clear, pixels, end): 2034 bits,
// exactly 255 bytes. One pixel more needs a 256th byte.
TEST(EncodersTest, CodeDataOfExactlyOneBlockIsOneFullSubBlock)
{
    Bytes pixels(225);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i);
    const Bytes fits(pixels.begin(), pixels.begin() + 224);

    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        const Bytes one = Encode(kind, 8, 256, fits, false, 1, 224);
        ASSERT_EQ(one.size(), 1u + 1u + 255u + 1u);
        EXPECT_EQ(one[0], 8);
        EXPECT_EQ(one[1], 255);
        EXPECT_EQ(one.back(), 0);
        RoundTrip(kind, 8, 256, fits, false, 1, 224);

        const Bytes two = Encode(kind, 8, 256, pixels, false, 1, 225);
        ASSERT_EQ(two.size(), 1u + 256u + 2u + 1u);
        EXPECT_EQ(two[1], 255);
        EXPECT_EQ(two[257], 1);
        EXPECT_EQ(two.back(), 0);
        RoundTrip(kind, 8, 256, pixels, false, 1, 225);
    }
}

// ---------------------------------------------------------------------------------------------
// Pixel checks

TEST(EncodersTest, RejectPixelsOutsideTheColourLimit)
{
    struct Case {
        const char* name;
        int bits;
        int colorLimit;
        Bytes pixels;
    };
    Bytes late(5000, 1);
    late[4321] = 5;
    const Case cases[] = {
        // a 5-entry table: code size 3, but only indices 0-4 are colours
        {"first pixel", 3, 5, {5, 0, 1}},
        {"later pixel", 3, 5, {0, 1, 2, 3, 4, 5}},
        {"deep in a long run", 3, 5, late},
        {"two colours", 1, 2, {0, 1, 2}},
        // whatever the caller allows, 4 is the clear code at code size 2
        {"limit above the code size", 2, 256, {0, 4}},
    };
    for (const Case& c : cases)
        for (Kind kind : AllKinds) {
            SCOPED_TRACE(std::string(c.name) + ", " + KindName(kind));
            platform::TMemoryStream stream;
            try {
                EncodeTo(kind, stream, c.bits, c.colorLimit, c.pixels.data(), false, 1,
                         static_cast<int>(c.pixels.size()));
                ADD_FAILURE() << "no error";
            } catch (const gif::GIFException& e) {
                EXPECT_STREQ(e.what(), gif::msg::ColorNotInColorTable);
            }
            // What was written stays: the code size byte and the sub-blocks before the error.
            ASSERT_FALSE(stream.Bytes().empty());
            EXPECT_EQ(stream.Bytes()[0], std::max(c.bits, 2));
        }

    // Every value below the limit is a colour, even with the table padded to 8 entries.
    for (Kind kind : AllKinds)
        RoundTrip(kind, 3, 5, {0, 1, 2, 3, 4, 4, 3}, false, 1, 7);
}

TEST(EncodersTest, RejectCodeSizesAboveEightBits)
{
    const Bytes pixels{0};
    for (Kind kind : AllKinds) {
        platform::TMemoryStream stream;
        EXPECT_THROW(EncodeTo(kind, stream, 9, 512, pixels.data(), false, 1, 1), gif::GIFException);
        EXPECT_TRUE(stream.Bytes().empty());
    }
}

TEST(EncodersTest, WriteInterlacedRowsInPassOrder)
{
    struct Case {
        int height;
        std::vector<int> rows;
    };
    const Case known[] = {
        {1, {0}},
        {2, {0, 1}},
        {3, {0, 2, 1}},
        {5, {0, 4, 2, 1, 3}},
        {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
    };
    for (const Case& c : known)
        EXPECT_EQ(InterlacedRowOrder(c.height), c.rows) << "reference order, height " << c.height;

    // Every row holds its own number, so the stream order shows which row went when. Three
    // pixels a row check that rows are whole.
    const int width = 3;
    for (Kind kind : AllKinds)
        for (int height = 1; height <= 40; ++height) {
            SCOPED_TRACE(std::string(KindName(kind)) + ", height " + std::to_string(height));
            Bytes pixels;
            for (int row = 0; row < height; ++row)
                pixels.insert(pixels.end(), width, static_cast<std::uint8_t>(row));
            const Chain chain = SplitChain(Encode(kind, 8, 256, pixels, true, height, width));
            const Trace trace = DecodeCodes(chain, pixels.size());
            Bytes expected;
            for (int row : InterlacedRowOrder(height))
                expected.insert(expected.end(), width, static_cast<std::uint8_t>(row));
            EXPECT_EQ(trace.pixels, expected);
        }
}

// ---------------------------------------------------------------------------------------------
// Round trips

TEST(EncodersTest, DecodeBackToTheSamePixels)
{
    struct Shape {
        int width;
        int height;
    };
    const Shape shapes[] = {{1, 1}, {1, 7}, {7, 1}, {13, 11}, {64, 64}, {257, 199}};
    const int depths[] = {0, 1, 2, 3, 4, 5, 7, 8};
    std::uint32_t seed = 1;
    for (Kind kind : AllKinds)
        for (const Shape& shape : shapes)
            for (int bits : depths)
                for (bool interlaced : {false, true}) {
                    const auto count = static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.height);
                    const int colors = 1 << bits;
                    SCOPED_TRACE(std::string(KindName(kind)) + " " + std::to_string(shape.width) + "x" +
                                 std::to_string(shape.height) + ", bits " + std::to_string(bits) +
                                 (interlaced ? ", interlaced" : ""));
                    RoundTrip(kind, bits, colors, RandomFrame(count, colors, ++seed), interlaced, shape.height,
                              shape.width);
                    RoundTrip(kind, bits, colors, RunsFrame(count, colors, ++seed), interlaced, shape.height,
                              shape.width);
                    RoundTrip(kind, bits, colors, FlatFrame(count, static_cast<std::uint8_t>(colors - 1)),
                              interlaced, shape.height, shape.width);
                }
}

TEST(EncodersTest, DecodeLongRunsBackToTheSamePixels)
{
    // One colour over 300 x 300 pixels.
    for (Kind kind : AllKinds)
        RoundTrip(kind, 8, 256, FlatFrame(300 * 300, 7), false, 300, 300);

    // A run longer than one table can describe (3837 codes cover 7 363 203 pixels at code
    // size 8, 4089 codes 8 362 005 at code size 2) makes the run-length encoder clear within
    // the run.
    for (int bits : {2, 8}) {
        SCOPED_TRACE("bits " + std::to_string(bits));
        Bytes pixels = FlatFrame(3000 * 3000, 1);
        pixels[12345] = 0;
        const Trace trace = RoundTrip(Kind::RLE, bits, 1 << bits, pixels, false, 3000, 3000);
        EXPECT_GE(trace.clears, 3);
    }

    for (std::uint32_t seed = 100; seed < 110; ++seed)
        for (int bits : {1, 3, 4, 8})
            for (Kind kind : AllKinds) {
                SCOPED_TRACE(std::string(KindName(kind)) + ", bits " + std::to_string(bits) + ", seed " +
                             std::to_string(seed));
                RoundTrip(kind, bits, 1 << bits, RunsFrame(200000, 1 << bits, seed), false, 400, 500);
            }
}

TEST(EncodersTest, LzwClearsWhereCode4095WouldBeAssigned)
{
    for (int bits : {2, 5, 8}) {
        SCOPED_TRACE("bits " + std::to_string(bits));
        const int colors = 1 << bits;
        const Bytes pixels = RandomFrame(250000, colors, 7u + static_cast<std::uint32_t>(bits));
        const Trace trace = RoundTrip(Kind::LZW, bits, colors, pixels, false, 500, 500);
        // The leading clear and several after full tables.
        ASSERT_GE(trace.clears, 3);
        // The encoder assigns codes up to 4094 and clears at the next new string, the one
        // for which it would assign 4095. The decoder runs one code behind: it has just
        // assigned 4094 when the clear arrives, at 12 bits.
        EXPECT_LE(trace.maxDataCode, 4094);
        EXPECT_EQ(trace.freeAtClear.size(), static_cast<std::size_t>(trace.clears - 1));
        for (int next : trace.freeAtClear)
            EXPECT_EQ(next, 4095);
        for (int width : trace.widthAtClear)
            EXPECT_EQ(width, 12);
    }
}

TEST(EncodersTest, RleNeverFillsTheDecoderTable)
{
    for (int bits : {1, 4, 8}) {
        const Bytes pixels = RandomFrame(100000, 1 << bits, 40u + static_cast<std::uint32_t>(bits));
        const Trace trace = RoundTrip(Kind::RLE, bits, 1 << bits, pixels, false, 250, 400);
        for (int next : trace.freeAtClear)
            EXPECT_LT(next, 4096);
    }
}

// ---------------------------------------------------------------------------------------------
// The LZW code stream, byte for byte

// The classic encoder written out plainly, with a map for its string table: the codes it
// sends, at their widths, are the ones the library's encoder must send. badAt is the index
// (in stream order) of a pixel outside the colour limit, where encoding stops; the bytes are
// then those written before the error: whole bytes of the codes so far, no terminator.
Bytes PlainLzw(int bits, const Bytes& stored, std::size_t badAt = std::string::npos)
{
    const int m = std::max(bits, 2);
    const int clear = 1 << m;
    const int end = clear + 1;
    std::map<std::pair<int, int>, int> table;
    int width = m + 1;
    int widthMax = (1 << width) - 1;
    int nextFree = clear + 2;
    std::vector<std::pair<int, int>> codes; // code, width
    auto emit = [&](int code, bool cleared) {
        codes.emplace_back(code, width);
        if (cleared) {
            width = m + 1;
            widthMax = (1 << width) - 1;
        } else if (nextFree > widthMax) {
            ++width;
            widthMax = width == 12 ? 4096 : (1 << width) - 1;
        }
    };
    auto emitClear = [&] {
        emit(clear, true);
        table.clear();
        nextFree = clear + 2;
    };
    bool complete = true;
    if (!stored.empty()) {
        emitClear();
        int current = stored[0];
        complete = badAt != 0;
        for (std::size_t i = 1; complete && i < stored.size(); ++i) {
            if (i == badAt) {
                complete = false;
                break;
            }
            const int c = stored[i];
            const auto found = table.find({current, c});
            if (found != table.end()) {
                current = found->second;
                continue;
            }
            emit(current, false);
            if (nextFree < 4095)
                table[{current, c}] = nextFree++;
            else
                emitClear();
            current = c;
        }
        if (complete)
            emit(current, false);
    }
    if (complete)
        emit(end, false);

    Bytes data;
    std::uint64_t accumulator = 0;
    int count = 0;
    for (const auto& [code, w] : codes) {
        accumulator |= static_cast<std::uint64_t>(code) << count;
        for (count += w; count >= 8; count -= 8, accumulator >>= 8)
            data.push_back(static_cast<std::uint8_t>(accumulator));
    }
    if (complete && count > 0)
        data.push_back(static_cast<std::uint8_t>(accumulator));
    Bytes out{static_cast<std::uint8_t>(m)};
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    if (complete)
        out.push_back(0);
    return out;
}

// A smooth gradient with noise, as in photographs: many short strings.
Bytes NoisyGradient(int width, int height, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y * width + x)] =
                static_cast<std::uint8_t>(std::clamp(static_cast<int>((x + y) * 255 / (width + height)) +
                                                         static_cast<int>(random() % 7) - 3,
                                                     0, 255));
    return pixels;
}

TEST(EncodersTest, LzwSendsThePlainEncodersCodeStream)
{
    struct Case {
        const char* name;
        int bits;
        Bytes pixels;
        int height, width;
    };
    const Case cases[] = {
        {"one pixel", 8, {7}, 1, 1},
        {"two pixels", 1, {1, 0}, 1, 2},
        {"random, 8 bits, many clears", 8, RandomFrame(300 * 300, 256, 71), 300, 300},
        {"random, 4 bits", 4, RandomFrame(200 * 150, 16, 72), 150, 200},
        {"random, 2 bits", 2, RandomFrame(211 * 97, 4, 73), 97, 211},
        {"random, 1 bit", 1, RandomFrame(500 * 40, 2, 74), 40, 500},
        {"runs, 8 bits", 8, RunsFrame(400 * 500, 256, 75), 500, 400},
        {"runs, 3 bits", 3, RunsFrame(400 * 500, 8, 76), 500, 400},
        {"one colour, strings up to the longest", 8, FlatFrame(2000 * 1500, 9), 1500, 2000},
        {"noisy gradient", 8, NoisyGradient(320, 240, 77), 240, 320},
        {"shapes, several clears", 4, ShapesFrame(1201, 801, 16, 79), 801, 1201},
        {"shapes, then noise", 8, [] {
             Bytes pixels = ShapesFrame(500, 400, 256, 80);
             const Bytes noise = RandomFrame(500 * 100, 256, 81);
             std::copy(noise.begin(), noise.end(), pixels.begin() + 500 * 300);
             return pixels;
         }(), 400, 500},
        {"odd rows", 5, RandomFrame(13 * 37, 32, 78), 37, 13},
    };
    for (const Case& c : cases)
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (interlaced ? ", interlaced" : ""));
            Bytes stored;
            if (interlaced)
                for (int row : InterlacedRowOrder(c.height))
                    stored.insert(stored.end(), c.pixels.begin() + static_cast<std::ptrdiff_t>(row) * c.width,
                                  c.pixels.begin() + static_cast<std::ptrdiff_t>(row + 1) * c.width);
            else
                stored = c.pixels;
            const Bytes got = Encode(Kind::LZW, c.bits, 1 << c.bits, c.pixels, interlaced, c.height, c.width);
            const Bytes want = PlainLzw(c.bits, stored);
            ASSERT_EQ(got.size(), want.size());
            EXPECT_TRUE(got == want) << "bytes differ";
        }
}

TEST(EncodersTest, LzwLeavesTheWholeBytesOfItsCodesWhenAPixelIsRejected)
{
    // The pixel outside the limit comes first, mid-string, right after a clear, or deep in
    // the data after several full blocks; in noise, and inside a flat shape.
    for (const Bytes& content : {RandomFrame(120 * 100, 5, 81), ShapesFrame(120, 100, 5, 82)})
        for (const std::size_t badAt : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{77},
                                        std::size_t{4321}, std::size_t{11999}}) {
            SCOPED_TRACE("bad pixel at " + std::to_string(badAt));
            Bytes pixels = content;
            pixels[badAt] = 6;
            platform::TMemoryStream stream;
            EXPECT_THROW(EncodeTo(Kind::LZW, stream, 3, 5, pixels.data(), false, 100, 120), gif::GIFException);
            EXPECT_EQ(stream.Bytes(), PlainLzw(3, pixels, badAt));
        }
}

// What a long-established decoder makes of whole files around the encoders' output.
TEST(EncodersTest, GiflibReadsTheImageData)
{
    const std::string path = (std::filesystem::path(testing::TempDir()) / "encoders-giflib.gif").string();
    std::uint32_t seed = 500;
    for (Kind kind : AllKinds)
        for (int bits : {1, 2, 4, 8})
            for (bool interlaced : {false, true}) {
                const int width = 333;
                const int height = 211;
                const auto count = static_cast<std::size_t>(width * height);
                const int colors = 1 << bits;
                for (const Bytes& pixels : {RandomFrame(count, colors, ++seed), RunsFrame(count, colors, ++seed)}) {
                    SCOPED_TRACE(std::string(KindName(kind)) + ", bits " + std::to_string(bits) +
                                 (interlaced ? ", interlaced" : ""));
                    Bytes file = {'G', 'I', 'F', '8', '9', 'a'};
                    auto word = [&file](int v) {
                        file.push_back(static_cast<std::uint8_t>(v & 0xFF));
                        file.push_back(static_cast<std::uint8_t>(v >> 8));
                    };
                    word(width);
                    word(height);
                    file.push_back(static_cast<std::uint8_t>(0xF0 | (bits - 1)));
                    file.push_back(0);
                    file.push_back(0);
                    for (int i = 0; i < colors; ++i)
                        file.insert(file.end(), 3, static_cast<std::uint8_t>(i * 255 / std::max(colors - 1, 1)));
                    file.push_back(0x2C);
                    word(0);
                    word(0);
                    word(width);
                    word(height);
                    file.push_back(interlaced ? 0x40 : 0x00);
                    const Bytes data = Encode(kind, bits, colors, pixels, interlaced, height, width);
                    file.insert(file.end(), data.begin(), data.end());
                    file.push_back(0x3B);
                    platform::TMemoryStream(file).SaveToFile(path);

                    std::string error;
                    const auto frames = testsupport::GiflibDecode(path, &error);
                    ASSERT_TRUE(frames.has_value()) << error;
                    ASSERT_EQ(frames->size(), 1u);
                    EXPECT_TRUE(frames->front() == pixels);
                }
            }
    std::filesystem::remove(path);
}

// ---------------------------------------------------------------------------------------------
// Sub-blocks

// Accepts a given number of bytes, then fails every write.
class TFailingStream : public platform::TStream {
public:
    explicit TFailingStream(std::int64_t room) : Room(room) {}
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override
    {
        const std::int64_t n = std::min(count, Room);
        Room -= n;
        Inner.Write(buffer, n);
        return n;
    }
    std::int64_t Seek(std::int64_t, platform::TSeekOrigin) override { return 0; }
    std::int64_t Room;
    platform::TMemoryStream Inner;
};

// The chain the writer should produce for n bytes: full blocks, then the rest, no terminator.
Bytes ExpectedBlocks(const Bytes& data)
{
    Bytes out;
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    return out;
}

TEST(GIFWriterTest, CutsDataIntoFullSubBlocksWithoutEmptyOnes)
{
    enum class Feed { Whole, ByteByByte, Chunks, Codes };
    for (std::size_t size : {0u, 1u, 254u, 255u, 256u, 510u, 511u, 1000u})
        for (Feed feed : {Feed::Whole, Feed::ByteByByte, Feed::Chunks, Feed::Codes}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", feed " + std::to_string(static_cast<int>(feed)));
            Bytes data(size);
            for (std::size_t i = 0; i < size; ++i)
                data[i] = static_cast<std::uint8_t>(i * 7 + 3);
            platform::TMemoryStream target;
            {
                gif::TGIFWriter writer(target);
                switch (feed) {
                case Feed::Whole:
                    EXPECT_EQ(writer.Write(data.data(), static_cast<std::int64_t>(size)),
                              static_cast<std::int64_t>(size));
                    break;
                case Feed::ByteByByte:
                    for (std::uint8_t b : data)
                        writer.PutByte(b);
                    break;
                case Feed::Chunks:
                    for (std::size_t at = 0; at < size; at += 7)
                        writer.Write(data.data() + at, static_cast<std::int64_t>(std::min<std::size_t>(7, size - at)));
                    break;
                case Feed::Codes:
                    // As an encoder hands over each code's whole bytes: 0 to 7 at a time, with
                    // bits above them that must not reach the block.
                    for (std::size_t at = 0, step = 0; at < size; step = (step + 1) % 8) {
                        const std::size_t count = std::min<std::size_t>(step, size - at);
                        std::uint64_t bits = ~std::uint64_t{0};
                        for (std::size_t i = count; i-- > 0;)
                            bits = bits << 8 | data[at + i];
                        writer.PutBytes(bits, static_cast<int>(count));
                        at += count;
                    }
                    writer.PutBytes(~std::uint64_t{0}, 0);
                    break;
                }
                // Only a partly filled block is pending.
                EXPECT_EQ(writer.IsDirty(), size % 255 != 0);
                writer.Close();
                EXPECT_FALSE(writer.IsDirty());
            }
            EXPECT_EQ(target.Bytes(), ExpectedBlocks(data));
        }
}

TEST(GIFWriterTest, DestroyingTheWriterSendsThePartialBlock)
{
    platform::TMemoryStream target;
    {
        gif::TGIFWriter writer(target);
        writer.PutByte(0xAB);
        writer.PutByte(0xCD);
        EXPECT_TRUE(target.Bytes().empty());
    }
    EXPECT_EQ(target.Bytes(), Hex({0x02, 0xAB, 0xCD}));
}

TEST(GIFWriterTest, ReadSeekAndBaseWriteAreInvalidOperations)
{
    platform::TMemoryStream target;
    gif::TGIFStream base(target);
    gif::TGIFWriter writer(target);
    std::uint8_t buffer[4] = {};
    auto expectInvalid = [](auto&& operation, const char* what) {
        try {
            operation();
            ADD_FAILURE() << what << ": no error";
        } catch (const gif::GIFException&) {
            ADD_FAILURE() << what << ": raised as a GIF error";
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.what(), gif::msg::InvalidStreamOperation) << what;
        }
    };
    expectInvalid([&] { base.Read(buffer, 1); }, "base read");
    expectInvalid([&] { base.Write(buffer, 1); }, "base write");
    expectInvalid([&] { base.Seek(0, platform::TSeekOrigin::soBeginning); }, "base seek");
    expectInvalid([&] { writer.Read(buffer, 1); }, "writer read");
    expectInvalid([&] { writer.Seek(0, platform::TSeekOrigin::soCurrent); }, "writer seek");
    EXPECT_TRUE(target.Bytes().empty());
}

TEST(GIFWriterTest, DestinationErrorsPropagate)
{
    const Bytes pixels = RandomFrame(5000, 256, 3);
    for (Kind kind : AllKinds) {
        const auto size = static_cast<std::int64_t>(Encode(kind, 8, 256, pixels, false, 50, 100).size());
        // The destination fails on the code size byte, on a full block, on the last partial
        // block and on the terminator.
        for (std::int64_t room : {std::int64_t{0}, std::int64_t{100}, size - 3, size - 1}) {
            SCOPED_TRACE(std::string(KindName(kind)) + ", room " + std::to_string(room));
            TFailingStream target(room);
            EXPECT_THROW(EncodeTo(kind, target, 8, 256, pixels.data(), false, 50, 100), platform::EWriteError);
            EXPECT_EQ(static_cast<std::int64_t>(target.Inner.Bytes().size()), room);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The string table

// Keys below 2^20 whose hash is h, in increasing order.
std::vector<std::int32_t> KeysHashingTo(int h, std::size_t count)
{
    std::vector<std::int32_t> keys;
    for (std::int32_t key = 0; key < (1 << 20) && keys.size() < count; ++key)
        if (THashTable::HashOf(key) == h)
            keys.push_back(key);
    return keys;
}

TEST(HashTableTest, HashAndProbeSequence)
{
    // (key XOR key / 16) mod 8009
    const std::pair<std::int32_t, int> hashes[] = {
        {0, 0}, {1, 1}, {16, 17}, {8009, 7869}, {1048319, 6214},
    };
    for (const auto& [key, hash] : hashes)
        EXPECT_EQ(THashTable::HashOf(key), hash) << "key " << key;
    // Every key a string table can hold: codes below 4095, pixel values below 256.
    for (std::int32_t key = 0; key < 4095 * 256; ++key)
        ASSERT_EQ(THashTable::HashOf(key), (key ^ (key >> 4)) % 8009) << "key " << key;

    EXPECT_EQ(THashTable::NextProbe(0), 8008);
    EXPECT_EQ(THashTable::NextProbe(1), 2);
    EXPECT_EQ(THashTable::NextProbe(4004), 8008);
    EXPECT_EQ(THashTable::NextProbe(4005), 1);
    EXPECT_EQ(THashTable::NextProbe(8008), 8007);
    for (int h = 1; h < THashTable::SlotCount; ++h)
        ASSERT_EQ(THashTable::NextProbe(h), 2 * h % 8009) << h;
}

TEST(HashTableTest, CollidingKeysTakeTheNextProbes)
{
    for (int h : {0, 1, 3000, 8008}) {
        SCOPED_TRACE("hash " + std::to_string(h));
        const std::vector<std::int32_t> keys = KeysHashingTo(h, 4);
        ASSERT_EQ(keys.size(), 4u);
        THashTable table;
        table.StoreCode(keys[0], 258);
        table.StoreCode(keys[1], 0x1FFF); // only the low 12 bits are kept
        table.StoreCode(keys[2], 4094);

        int slot = h;
        const int codes[] = {258, 0xFFF, 4094};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(table.Slot(slot), (static_cast<std::uint32_t>(keys[static_cast<std::size_t>(i)]) << 12) |
                                            static_cast<std::uint32_t>(codes[i]))
                << "slot " << slot;
            EXPECT_EQ(table.FindCode(keys[static_cast<std::size_t>(i)]), codes[i]);
            slot = THashTable::NextProbe(slot);
        }
        EXPECT_TRUE(THashTable::IsEmptySlot(table.Slot(slot)));
        EXPECT_EQ(table.FindCode(keys[3]), -1);

        table.ResetSlots();
        for (int i = 0; i < THashTable::SlotCount; ++i)
            ASSERT_TRUE(THashTable::IsEmptySlot(table.Slot(i)));
        EXPECT_EQ(table.FindCode(keys[0]), -1);
    }
}

// Doubling modulo 8009 visits only 4004 slots from any start. Keys crafted to land in one
// such cycle must still all be stored and found when there are more of them than it holds.
TEST(HashTableTest, AFullProbeCycleStillStoresAndFinds)
{
    std::set<int> cycle;
    for (int h = 1; cycle.insert(h).second; h = THashTable::NextProbe(h)) {
    }
    ASSERT_EQ(cycle.size(), 4004u);

    std::vector<std::int32_t> keys;
    for (std::int32_t key = 0; keys.size() < 4089; ++key)
        if (cycle.count(THashTable::HashOf(key)) != 0)
            keys.push_back(key);
    THashTable table;
    for (std::size_t i = 0; i < keys.size(); ++i)
        table.StoreCode(keys[i], static_cast<int>(i & 0xFFF));
    for (std::size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(table.FindCode(keys[i]), static_cast<int>(i & 0xFFF)) << "key " << keys[i];
    std::int32_t missing = keys.back() + 1;
    while (cycle.count(THashTable::HashOf(missing)) == 0)
        ++missing;
    EXPECT_EQ(table.FindCode(missing), -1);
}

// ---------------------------------------------------------------------------------------------
// Run-length arithmetic

TEST(RleArithmeticTest, IntSqrtIsTheFloorOfTheRoot)
{
    for (std::int64_t x = 0; x <= 300000; ++x)
        ASSERT_EQ(TRLEEncoder::IntSqrt(x), static_cast<std::int64_t>(std::sqrt(static_cast<double>(x)))) << x;
    for (std::int64_t r : {std::int64_t{4095}, std::int64_t{46340}, std::int64_t{65536}, std::int64_t{3037000}})
        for (std::int64_t x : {r * r - 1, r * r, r * r + 1, r * r + 2 * r}) {
            const std::int64_t root = TRLEEncoder::IntSqrt(x);
            EXPECT_LE(root * root, x);
            EXPECT_GT((root + 1) * (root + 1), x);
        }
}

TEST(RleArithmeticTest, TriangleCostCountsCodesForARun)
{
    struct Case {
        std::int64_t count;
        int n;
        std::int64_t cost;
    };
    const Case cases[] = {
        {0, 4089, 0}, {1, 4089, 1}, {2, 4089, 2}, {3, 4089, 2},  {4, 4089, 3},   {6, 4089, 3},
        {7, 4089, 4}, {10, 4089, 4}, {11, 4089, 5},
        // tables of 3 codes cover 6 pixels each
        {6, 3, 3},    {12, 3, 6},    {13, 3, 7},   {15, 3, 8},   {16, 3, 9},
        // one full table at code size 8, then one more pixel
        {7363203, 3837, 3837}, {7363204, 3837, 3838},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRLEEncoder::TriangleCost(c.count, c.n), c.cost) << c.count << " with " << c.n;
}

} // namespace
