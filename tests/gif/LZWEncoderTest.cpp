// The LZW encoder: where it clears, and its code stream byte for byte against a plain
// encoder written here.
#include "EncoderChecks.h"

#include "gif/Encoders.h"
#include "gif/GIFErrors.h"
#include "platform/Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace encoderchecks;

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

// Going on with a full table: the decoder, which adds no strings once its table is full, must
// still read the frame, and where the frame keeps repeating what filled the table the full
// table's strings must win over clearing.
TEST(EncodersTest, LzwGoingOnWithAFullTableDecodesToTheFrame)
{
    struct Case {
        const char* name;
        int bits;
        Bytes pixels;
        int height, width;
    };
    // One row of noise over and over: the strings grow a little with every row, until the
    // table is full; a new table would have to learn them again.
    const Bytes line = RandomFrame(200, 256, 82);
    Bytes repeated;
    for (int row = 0; row < 2000; ++row)
        repeated.insert(repeated.end(), line.begin(), line.end());
    const Case cases[] = {
        {"a row repeated", 8, repeated, 2000, 200},
        {"noisy gradient", 8, NoisyGradient(400, 300, 83), 300, 400},
        {"random, 8 bits", 8, RandomFrame(250 * 250, 256, 84), 250, 250},
        {"shapes, 4 bits", 4, ShapesFrame(1201, 801, 16, 85), 801, 1201},
        {"one colour", 8, FlatFrame(1000 * 1000, 3), 1000, 1000},
    };
    for (const Case& c : cases)
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (interlaced ? ", interlaced" : ""));
            platform::TMemoryStream cleared, kept;
            gif::TLZWEncoder clearing;
            clearing.EncodeRaster(cleared, c.bits, 1 << c.bits, c.pixels.data(), interlaced, c.height, c.width);
            gif::TLZWEncoder keeping;
            keeping.KeepFullTable = true;
            keeping.EncodeRaster(kept, c.bits, 1 << c.bits, c.pixels.data(), interlaced, c.height, c.width);
            // Both note whether the table filled; without that the two streams are the same.
            EXPECT_EQ(keeping.TableFilled, clearing.TableFilled);
            if (!clearing.TableFilled) {
                EXPECT_TRUE(kept.Bytes() == cleared.Bytes());
            }
            const Trace trace = DecodeCodes(SplitChain(kept.Bytes()), c.pixels.size());
            EXPECT_TRUE(trace.ended);
            const Bytes decoded = interlaced && trace.pixels.size() == c.pixels.size()
                                      ? Deinterlace(trace.pixels, c.width, c.height)
                                      : trace.pixels;
            EXPECT_TRUE(decoded == c.pixels) << "decoded pixels differ";
            if (!interlaced && std::string(c.name) == "a row repeated") {
                EXPECT_LT(kept.Size(), cleared.Size() * 9 / 10);
            }
        }
}

} // namespace
