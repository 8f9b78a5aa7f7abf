/*
 * Runs either raster encoder through one entry point and reads its output back independently.
 * SplitChain unpacks the sub-block chain, DecodeCodes replays the LZW code stream into pixels
 * while recording clears and table state, and Deinterlace restores display order. RoundTrip chains
 * these in that order and compares the result with the input frame. Problems are reported as gtest
 * failures, not exceptions, so these helpers must run inside a test. The frame builders make
 * seeded, reproducible pixel data.
 */
#include "EncoderChecks.h"

#include "gif/Encoders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace encoderchecks {

const char* KindName(Kind kind)
{
    return kind == Kind::LZW ? "LZW" : "RLE";
}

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
    // An empty frame is handed over as a null pointer, so the encoders take the path for a missing
    // pixel buffer.
    EncodeTo(kind, stream, bits, colorLimit, pixels.empty() ? nullptr : pixels.data(), interlaced, height, width);
    return stream.Bytes();
}

Chain SplitChain(const Bytes& bytes)
{
    Chain chain;
    if (bytes.empty()) {
        ADD_FAILURE() << "no minimum code size byte";
        return chain;
    }
    // The first byte is the minimum code size. Sub-blocks follow, each prefixed with its length,
    // and a zero length ends the chain.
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
        // The bounds check comes before the copy, so a truncated block fails without reading past
        // the vector.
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
    // Every block but the last must be full: sizes 255, 255, 10 pass, while 100, 255 fails at
    // index 0.
    for (std::size_t i = 0; i + 1 < chain.blockSizes.size(); ++i)
        EXPECT_EQ(chain.blockSizes[i], 255) << "sub-block " << i << " is short but not the last";
    return chain;
}

Trace DecodeCodes(const Chain& chain, std::size_t pixelCount)
{
    Trace trace;
    const int m = chain.minCodeSize;
    if (m < 2 || m > 8) {
        ADD_FAILURE() << "minimum code size " << m;
        return trace;
    }
    // With m = 8, clear is 256, end is 257, the first free entry is 258 and codes start at 9 bits.
    const int clear = 1 << m;
    const int end = clear + 1;
    // 4096 entries is the 12-bit code limit. A prefix of -1 marks a root entry.
    std::vector<int> prefix(4096, -1);
    std::vector<std::uint8_t> suffix(4096, 0);
    std::vector<std::uint8_t> first(4096, 0);
    for (int i = 0; i < clear; ++i) {
        suffix[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        first[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }

    std::size_t bitPos = 0;
    const std::size_t totalBits = chain.data.size() * 8;
    // Codes are packed least significant bit first: bit i of a code is bit bitPos % 8 of byte
    // bitPos / 8. The reader returns -1 when fewer than width bits remain, for example 5 bits left
    // at width 9.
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
            // Table state is recorded only for a clear that follows data codes after the leading
            // clear, so back-to-back clears add nothing.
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
        // The first code after a clear must be a root. It is output directly and defines no entry.
        if (previous < 0) {
            if (code >= clear) {
                ADD_FAILURE() << "first code after a clear is " << code;
                return trace;
            }
            trace.pixels.push_back(static_cast<std::uint8_t>(code));
            previous = code;
            continue;
        }
        // A code equal to next is the string not yet defined (previous string plus its own first
        // pixel). It is accepted only while the table still has room.
        if (code > next || (code == next && next >= 4096)) {
            ADD_FAILURE() << "code " << code << " beyond the table (next free " << next << ")";
            return trace;
        }
        // The string is either an entry, or the previous string plus its own first pixel.
        stack.clear();
        int walk = code == next ? previous : code;
        if (code == next)
            stack.push_back(first[static_cast<std::size_t>(previous)]);
        // Following prefixes pushes suffixes from last to first, so the stack holds the string
        // reversed. Reaching a root ends the walk, and the string is appended in reverse at the
        // insert below.
        while (walk >= clear) {
            stack.push_back(suffix[static_cast<std::size_t>(walk)]);
            walk = prefix[static_cast<std::size_t>(walk)];
        }
        stack.push_back(static_cast<std::uint8_t>(walk));
        // head is the first pixel of the current string; the new entry is the previous string plus
        // head.
        const std::uint8_t head = stack.back();
        if (next < 4096) {
            prefix[static_cast<std::size_t>(next)] = previous;
            suffix[static_cast<std::size_t>(next)] = head;
            first[static_cast<std::size_t>(next)] = first[static_cast<std::size_t>(previous)];
            ++next;
            // Width grows as soon as next reaches 1 << width. At m = 2, width 3 becomes 4 when
            // next hits 8. Width never exceeds 12.
            if (next == (1 << width) && width < 12)
                ++width;
        }
        trace.pixels.insert(trace.pixels.end(), stack.rbegin(), stack.rend());
        // Output is capped at the frame size, so a stream that describes too many pixels stops
        // early.
        if (trace.pixels.size() > pixelCount) {
            ADD_FAILURE() << "more pixels than the frame holds";
            return trace;
        }
        previous = code;
    }
    // Nothing but padding may follow the end code.
    EXPECT_LT(totalBits - bitPos, 8u) << "whole bytes after the end code";
    // After the end code only the rest of its last byte may remain, and every bit of it must be
    // zero.
    for (std::size_t bit = bitPos; bit < totalBits; ++bit)
        EXPECT_EQ((chain.data[bit / 8] >> (bit % 8)) & 1, 0) << "padding bit " << bit << " set";
    return trace;
}

std::vector<int> InterlacedRowOrder(int height)
{
    std::vector<int> rows;
    // Four passes: every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
    // Height 5 gives 0, 4, 2, 1, 3.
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
    // The i-th stored row goes to display row rows[i]. This assumes stored holds width × height
    // pixels, which RoundTrip checks before calling.
    for (std::size_t i = 0; i < rows.size(); ++i)
        std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(i) * width, width,
                    display.begin() + static_cast<std::ptrdiff_t>(rows[i]) * width);
    return display;
}

Trace RoundTrip(Kind kind, int bits, int colorLimit, const Bytes& pixels, bool interlaced, int height, int width)
{
    const Bytes encoded = Encode(kind, bits, colorLimit, pixels, interlaced, height, width);
    const Chain chain = SplitChain(encoded);
    // The code size byte is bits raised to at least 2, so bits 0 and 1 both write 2.
    EXPECT_EQ(chain.minCodeSize, std::max(bits, 2));
    Trace trace = DecodeCodes(chain, pixels.size());
    EXPECT_TRUE(trace.ended);
    // Deinterlacing only runs when the pixel counts match. On a mismatch the raw pixels are
    // compared instead, so the size check reports it rather than copying out of range.
    const Bytes decoded = interlaced && trace.pixels.size() == pixels.size()
                              ? Deinterlace(trace.pixels, width, height)
                              : trace.pixels;
    EXPECT_EQ(decoded.size(), pixels.size());
    EXPECT_TRUE(decoded == pixels) << "decoded pixels differ";
    return trace;
}

Bytes RandomFrame(std::size_t count, int colors, std::uint32_t seed)
{
    std::mt19937 random(seed);
    // colors must be at least 1, or the distribution's range is empty.
    std::uniform_int_distribution<int> pick(0, colors - 1);
    Bytes pixels(count);
    for (auto& p : pixels)
        p = static_cast<std::uint8_t>(pick(random));
    return pixels;
}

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
        // Rolls 0–3 (40%) reuse the favourite value. Rolls 0–6 (70%) take a short geometric run
        // averaging about 3.3 pixels; the rest take 1 to 6000. The last run is cut to fit count.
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

Bytes Hex(std::initializer_list<int> values)
{
    Bytes bytes;
    // Each value is cast to uint8_t, so anything outside 0–255 wraps modulo 256.
    for (int v : values)
        bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

} // namespace encoderchecks
