// What both raster encoders promise alike, checked with a small LZW decoder written here
// independently of the library, and against giflib.
#include "EncoderChecks.h"

#include "gif/Encoders.h"
#include "gif/GIFErrors.h"
#include "platform/Streams.h"
#include "support/GiflibReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace encoderchecks;

// ---------------------------------------------------------------------------------------------
// Exact output

struct ExactCase {
    // Case label, printed when a comparison fails.
    const char* name;
    int bits;
    int colorLimit;
    Bytes pixels; // empty: no pixel buffer
    int height;
    int width;
    // The whole image-data section: code size byte, length-prefixed sub-blocks and the zero
    // terminator.
    Bytes expected;
};

// Every kind in AllKinds must produce exactly these bytes, so the encoders agree byte for byte on
// small frames.
TEST(EncodersTest, WriteTheExpectedBytesForSmallFrames)
{
    // Codes are packed least significant bit first. In the first case 4 | 0 << 3 | 5 << 6 = 0x144
    // gives the sub-block 0x44 0x01 of length 2. The code size byte is 2 even at 0 or 1 bit, as
    // the first and last cases show.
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
    // Pixel values 0 to 224, all distinct, so no code repeats a string and every code adds one
    // table entry.
    Bytes pixels(225);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i);
    const Bytes fits(pixels.begin(), pixels.begin() + 224);

    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        const Bytes one = Encode(kind, 8, 256, fits, false, 1, 224);
        // Code size byte, a length byte of 255, 255 data bytes and the zero terminator.
        ASSERT_EQ(one.size(), 1u + 1u + 255u + 1u);
        EXPECT_EQ(one[0], 8);
        EXPECT_EQ(one[1], 255);
        EXPECT_EQ(one.back(), 0);
        RoundTrip(kind, 8, 256, fits, false, 1, 224);

        const Bytes two = Encode(kind, 8, 256, pixels, false, 1, 225);
        // 227 nine-bit codes take 2043 bits, which is 256 bytes. That is one full sub-block, a
        // second one of a single byte (its length at index 257), then the terminator.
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
    // Colour 1 throughout, with the bad value far inside the run rather than at its start.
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
            // A memory stream keeps whatever the encoder wrote before it threw.
            platform::TMemoryStream stream;
            try {
                // The pixels form one row, so the width is the pixel count.
                EncodeTo(kind, stream, c.bits, c.colorLimit, c.pixels.data(), false, 1,
                         static_cast<int>(c.pixels.size()));
                // Reached only when the encoder returned without throwing.
                ADD_FAILURE() << "no error";
            } catch (const gif::GIFException& e) {
                EXPECT_STREQ(e.what(), gif::msg::ColorNotInColorTable);
            }
            // What was written stays: the code size byte and the sub-blocks before the error.
            ASSERT_FALSE(stream.Bytes().empty());
            // The code size byte is raised to at least 2, as in the exact-output cases.
            EXPECT_EQ(stream.Bytes()[0], std::max(c.bits, 2));
        }

    // Every value below the limit is a colour, even with the table padded to 8 entries.
    for (Kind kind : AllKinds)
        RoundTrip(kind, 3, 5, {0, 1, 2, 3, 4, 4, 3}, false, 1, 7);
}

// A code size of 9 must throw before any byte reaches the stream.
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
    // The interlace passes take every eighth row from 0, every eighth from 4, every fourth from 2,
    // then every second from 1. For height 10 that is 0, 8; 4; 2, 6; 1, 3, 5, 7, 9.
    const Case known[] = {
        {1, {0}},
        {2, {0, 1}},
        {3, {0, 2, 1}},
        {5, {0, 4, 2, 1, 3}},
        {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
    };
    // The helper is checked against these hand-written orders before it serves as the reference
    // below.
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
            // The output is split into sub-blocks and decoded by the checking decoder, not the
            // library. trace.pixels is the order in which the encoder sent the pixels.
            const Chain chain = SplitChain(Encode(kind, 8, 256, pixels, true, height, width));
            const Trace trace = DecodeCodes(chain, pixels.size());
            Bytes expected;
            for (int row : InterlacedRowOrder(height))
                expected.insert(expected.end(), width, static_cast<std::uint8_t>(row));
            // Each row's number must appear width times, with the rows in pass order.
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
    // Single rows and single columns sit next to a frame too large for one code table.
    const Shape shapes[] = {{1, 1}, {1, 7}, {7, 1}, {13, 11}, {64, 64}, {257, 199}};
    // Depth 0 gives 1 << 0 = 1 colour.
    const int depths[] = {0, 1, 2, 3, 4, 5, 7, 8};
    // Each frame takes the next seed, so frames differ from one another yet repeat from run to
    // run.
    std::uint32_t seed = 1;
    for (Kind kind : AllKinds)
        for (const Shape& shape : shapes)
            for (int bits : depths)
                for (bool interlaced : {false, true}) {
                    // The product is taken in size_t.
                    const auto count = static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.height);
                    const int colors = 1 << bits;
                    SCOPED_TRACE(std::string(KindName(kind)) + " " + std::to_string(shape.width) + "x" +
                                 std::to_string(shape.height) + ", bits " + std::to_string(bits) +
                                 (interlaced ? ", interlaced" : ""));
                    // Random pixels exercise short strings; run frames exercise long matches, and
                    // a flat frame in the top colour exercises one long run.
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
        // Nine million pixels of colour 1 with a single 0 at 12345. The run after it is about 8.99
        // million pixels, longer than one table covers at either code size.
        Bytes pixels = FlatFrame(3000 * 3000, 1);
        pixels[12345] = 0;
        const Trace trace = RoundTrip(Kind::RLE, bits, 1 << bits, pixels, false, 3000, 3000);
        // Counts clears in the whole stream, including those forced inside the long run.
        EXPECT_GE(trace.clears, 3);
    }

    // Ten seeds, four depths and every kind, each a 200000-pixel frame of runs, 400 rows of 500.
    for (std::uint32_t seed = 100; seed < 110; ++seed)
        for (int bits : {1, 3, 4, 8})
            for (Kind kind : AllKinds) {
                SCOPED_TRACE(std::string(KindName(kind)) + ", bits " + std::to_string(bits) + ", seed " +
                             std::to_string(seed));
                RoundTrip(kind, bits, 1 << bits, RunsFrame(200000, 1 << bits, seed), false, 400, 500);
            }
}

// What a long-established decoder makes of whole files around the encoders' output.
TEST(EncodersTest, GiflibReadsTheImageData)
{
    // A single scratch file, overwritten for each combination and removed at the end.
    const std::string path = (std::filesystem::path(testing::TempDir()) / "encoders-giflib.gif").string();
    std::uint32_t seed = 500;
    for (Kind kind : AllKinds)
        for (int bits : {1, 2, 4, 8})
            for (bool interlaced : {false, true}) {
                const int width = 333;
                const int height = 211;
                // 333 * 211 = 70263, which fits in int.
                const auto count = static_cast<std::size_t>(width * height);
                const int colors = 1 << bits;
                // Each combination encodes a random frame and a frame of runs.
                for (const Bytes& pixels : {RandomFrame(count, colors, ++seed), RunsFrame(count, colors, ++seed)}) {
                    SCOPED_TRACE(std::string(KindName(kind)) + ", bits " + std::to_string(bits) +
                                 (interlaced ? ", interlaced" : ""));
                    // The GIF file is built by hand. It has the header, the logical screen
                    // descriptor, a global table, one image descriptor, the encoder's data and the
                    // trailer.
                    Bytes file = {'G', 'I', 'F', '8', '9', 'a'};
                    // GIF stores 16-bit fields little endian, low byte first.
                    auto word = [&file](int v) {
                        file.push_back(static_cast<std::uint8_t>(v & 0xFF));
                        file.push_back(static_cast<std::uint8_t>(v >> 8));
                    };
                    word(width);
                    word(height);
                    // 0x80 marks a global table and 0x70 the colour resolution. The low three bits
                    // hold bits - 1, giving a table of 1 << bits entries.
                    file.push_back(static_cast<std::uint8_t>(0xF0 | (bits - 1)));
                    // Background index and pixel aspect ratio, both 0.
                    file.push_back(0);
                    file.push_back(0);
                    for (int i = 0; i < colors; ++i)
                        file.insert(file.end(), 3, static_cast<std::uint8_t>(i * 255 / std::max(colors - 1, 1)));
                    // Image separator, followed by the left and top position 0, 0.
                    file.push_back(0x2C);
                    word(0);
                    word(0);
                    word(width);
                    word(height);
                    // Only the interlace flag (0x40) is set; there is no local table.
                    file.push_back(interlaced ? 0x40 : 0x00);
                    const Bytes data = Encode(kind, bits, colors, pixels, interlaced, height, width);
                    file.insert(file.end(), data.begin(), data.end());
                    // GIF trailer.
                    file.push_back(0x3B);
                    platform::TMemoryStream(file).SaveToFile(path);

                    std::string error;
                    // giflib reads the file back. An empty result comes with its reason in error.
                    const auto frames = testsupport::GiflibDecode(path, &error);
                    ASSERT_TRUE(frames.has_value()) << error;
                    ASSERT_EQ(frames->size(), 1u);
                    // giflib's colour indices must equal the frame that was encoded, so
                    // interlacing and code packing match its reading.
                    EXPECT_TRUE(frames->front() == pixels);
                }
            }
    // Removes the scratch file shared by all combinations.
    std::filesystem::remove(path);
}

} // namespace
