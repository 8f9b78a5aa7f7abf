// Decoding of LZW image data: code streams, interlacing, short and malformed data.
#include "LoadHelpers.h"
#include "support/GifBuilder.h"

#include <gtest/gtest.h>

#include <random>

using namespace gif;
using testsupport::ByteVector;
using testsupport::GifBuilder;
using testsupport::Greys;

namespace {

using Strings = std::vector<std::string>;

GifBuilder Screen(int w, int h, int colors = 4)
{
    return std::move(GifBuilder().Screen(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h))
                         .GlobalTable(Greys(static_cast<std::size_t>(colors))));
}

ByteVector RandomPixels(std::size_t n, int colors, unsigned seed)
{
    std::mt19937 random(seed);
    ByteVector pixels(n);
    for (auto& p : pixels)
        p = static_cast<std::uint8_t>(random() % static_cast<unsigned>(colors));
    return pixels;
}

} // namespace

TEST(Decoder, DecodesCodesAndStopsAfterTheTerminator)
{
    // clear, 1, 1, 1, 1, end with minimum code size 2
    const ByteVector bytes = Screen(2, 2).ImageDescriptor(0, 0, 2, 2).CodeStream(2, {4, 1, 1, 1, 1, 5}).Bytes();
    TGIFImage document;
    const LoadResult r = LoadBytes(document, bytes);
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(FramePixels(*document.Frame(0)), (ByteVector{1, 1, 1, 1}));
    EXPECT_EQ(r.endPosition, static_cast<std::int64_t>(bytes.size()));
}

TEST(Decoder, RoundTripsEncodedImages)
{
    struct Case {
        const char* name;
        int width, height, colors;
        testsupport::ImageOptions options;
    };
    const Case cases[] = {
        {"1x1", 1, 1, 2, {}},
        {"random 7x3", 7, 3, 4, {}},
        {"random 256 colours", 61, 47, 256, {}},
        {"interlaced 5 rows", 3, 5, 4, testsupport::ImageOptions().Interlaced()},
        {"interlaced 1 row", 9, 1, 4, testsupport::ImageOptions().Interlaced()},
        {"interlaced 37 rows", 13, 37, 16, testsupport::ImageOptions().Interlaced()},
        {"full table, deferred clear", 300, 200, 256, testsupport::ImageOptions().DeferClear()},
        {"full table, clears", 300, 200, 256, {}},
        {"local table", 10, 10, 8, testsupport::ImageOptions().LocalTable(Greys(8))},
    };
    for (const Case& c : cases) {
        const ByteVector pixels =
            RandomPixels(static_cast<std::size_t>(c.width * c.height), c.colors, static_cast<unsigned>(c.width));
        const ByteVector bytes = Screen(c.width, c.height, c.colors)
                                     .Image(0, 0, static_cast<std::uint16_t>(c.width),
                                            static_cast<std::uint16_t>(c.height), pixels, c.options)
                                     .Trailer()
                                     .Bytes();
        TGIFImage document;
        const LoadResult r = LoadBytes(document, bytes);
        ASSERT_EQ(r.error, "") << c.name;
        EXPECT_TRUE(r.warnings.empty()) << c.name;
        ASSERT_EQ(document.Frames()->ItemCount(), 1) << c.name;
        EXPECT_EQ(FramePixels(*document.Frame(0)), pixels) << c.name;
    }
}

TEST(Decoder, InterlacedRowsArriveInPassOrder)
{
    // Each row gets its own value in the order the data delivers rows: 0, 4, 2, 1, 3.
    const ByteVector bytes =
        Screen(1, 5, 8).ImageDescriptor(0, 0, 1, 5, 0x40).CodeStream(3, {8, 0, 1, 2, 3, 4, 9}).Bytes();
    TGIFImage document;
    ASSERT_EQ(LoadBytes(document, bytes).error, "");
    EXPECT_EQ(FramePixels(*document.Frame(0)), (ByteVector{0, 3, 2, 4, 1}));
}

TEST(Decoder, CodeStreamCornerCases)
{
    struct Case {
        const char* name;
        std::vector<std::uint16_t> codes;
        ByteVector pixels;
    };
    const Case cases[] = {
        // two clears in a row: the code after them is the first pixel
        {"double clear", {4, 4, 2, 3, 5}, {2, 3, 0, 0}},
        // code 6 is the free code: previous string plus its own first pixel
        {"free code", {4, 1, 6, 5}, {1, 1, 1, 0}},
        // a clear code in the middle restarts the table
        {"clear mid-stream", {4, 3, 4, 2, 6, 5}, {3, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        const ByteVector bytes = Screen(4, 1).ImageDescriptor(0, 0, 4, 1).CodeStream(2, c.codes).Trailer().Bytes();
        TGIFImage document;
        const LoadResult r = LoadBytes(document, bytes);
        ASSERT_EQ(r.error, "") << c.name;
        EXPECT_EQ(FramePixels(*document.Frame(0)), c.pixels) << c.name;
    }
}

TEST(Decoder, ShortDataKeepsTheFillValue)
{
    // Two of six pixels, then the chain ends.
    const ByteVector plain = Screen(3, 2).ImageDescriptor(0, 0, 3, 2).CodeStream(2, {4, 1, 2}).Trailer().Bytes();
    TGIFImage document;
    LoadResult r = LoadBytes(document, plain);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(FramePixels(*document.Frame(0)), (ByteVector{1, 2, 0, 0, 0, 0}));
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_EQ(r.warnings.front(), "Decoder bit buffer under-run");

    const ByteVector transparent =
        Screen(3, 2).Control(0, 0, 3).ImageDescriptor(0, 0, 3, 2).CodeStream(2, {4, 1, 2, 5}).Trailer().Bytes();
    r = LoadBytes(document, transparent);
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.warnings.empty()); // an early end code is not an under-run
    EXPECT_EQ(FramePixels(*document.Frame(0)), (ByteVector{1, 2, 3, 3, 3, 3}));

    // An end code straight after the clear: nothing but fill, and no complaint.
    r = LoadBytes(document, Screen(2, 1).Control(0, 0, 2).ImageDescriptor(0, 0, 2, 1).CodeStream(2, {4, 5}).Bytes());
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(FramePixels(*document.Frame(0)), (ByteVector{2, 2}));

    // No minimum code size byte at all.
    r = LoadBytes(document, Screen(2, 1).ImageDescriptor(0, 0, 2, 1).Bytes());
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(FramePixels(*document.Frame(0)), (ByteVector{0, 0}));
}

TEST(Decoder, SubBlockLongerThanTheDataIsCut)
{
    ByteVector bytes = Screen(4, 1).ImageDescriptor(0, 0, 4, 1).CodeStream(2, {4, 1, 2, 3, 1, 5}).Bytes();
    // the first sub-block's size byte says 200 bytes; fewer remain
    const std::size_t sizeAt = bytes.size() - 5;
    ASSERT_EQ(bytes[sizeAt], 3);
    bytes[sizeAt] = 200;
    bytes.pop_back(); // drop the terminator
    TGIFImage document;
    const LoadResult r = LoadBytes(document, bytes);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(FramePixels(*document.Frame(0)), (ByteVector{1, 2, 3, 1}));
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_EQ(r.warnings.front(), "Premature end of data");
}

TEST(Decoder, OneByteSubBlocksDecode)
{
    // Legal but rare: codes spread over sub-blocks of one byte each.
    const ByteVector pixels = RandomPixels(40 * 30, 256, 7);
    const auto codes = testsupport::LzwEncode(pixels, 8);
    const ByteVector packed = testsupport::PackCodes(codes);
    GifBuilder builder = Screen(40, 30, 256);
    builder.ImageDescriptor(0, 0, 40, 30).Raw({8});
    for (std::uint8_t b : packed)
        builder.Raw({1, b});
    builder.Raw({0}).Image(0, 0, 1, 1, {9}).Trailer();
    TGIFImage document;
    const LoadResult r = LoadBytes(document, builder.Bytes());
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.warnings.empty());
    ASSERT_EQ(document.Frames()->ItemCount(), 2);
    EXPECT_EQ(FramePixels(*document.Frame(0)), pixels);
    EXPECT_EQ(document.Frame(1)->PixelAt(0, 0), 9);
}

TEST(Decoder, LeftoverDataDoesNotSwallowTheNextFrame)
{
    // Data that goes on after the last pixel, and an end code before the last pixel: in both
    // cases the next frame must still be found.
    auto codes = testsupport::LzwEncode({1, 2}, 2);
    codes.pop_back(); // no end code: zero bytes follow, which read as more codes
    ByteVector extra = testsupport::PackCodes(codes);
    extra.insert(extra.end(), 300, 0x00);
    GifBuilder builder = Screen(2, 1);
    builder.ImageDescriptor(0, 0, 2, 1).Raw({2}).SubBlocks(extra);
    builder.ImageDescriptor(0, 0, 2, 1).CodeStream(2, {4, 3, 5, 0, 0, 0, 0}); // end code early
    builder.Image(0, 0, 2, 1, {2, 3}).Trailer();
    TGIFImage document;
    const LoadResult r = LoadBytes(document, builder.Bytes());
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.warnings, Strings{});
    ASSERT_EQ(document.Frames()->ItemCount(), 3);
    EXPECT_EQ(FramePixels(*document.Frame(0)), (ByteVector{1, 2}));
    EXPECT_EQ(FramePixels(*document.Frame(1)), (ByteVector{3, 0}));
    EXPECT_EQ(FramePixels(*document.Frame(2)), (ByteVector{2, 3}));
}

TEST(Decoder, MalformedTablesFailCleanly)
{
    // Code 6 refers to itself: it is the free code when it arrives right after a clear's first
    // code, and then becomes its own prefix.
    const ByteVector selfReference =
        Screen(8, 8).ImageDescriptor(0, 0, 8, 8).CodeStream(2, {4, 1, 7, 7, 7, 5}).Trailer().Bytes();
    // Codes beyond the free code build a longer cycle of entries.
    std::vector<std::uint16_t> cycle{4, 1};
    for (int i = 0; i < 600; ++i)
        cycle.push_back(static_cast<std::uint16_t>(4095 - (i % 2) * 4090));
    const ByteVector longCycle =
        Screen(200, 200).ImageDescriptor(0, 0, 200, 200).CodeStream(2, cycle).Trailer().Bytes();
    TGIFImage document;
    EXPECT_EQ(LoadBytes(document, selfReference).error, "Circular decoder table entry");
    // Whether the longer cycle is met depends on the codes; it must never overrun anything.
    const LoadResult r = LoadBytes(document, longCycle);
    EXPECT_TRUE(r.error.empty() || r.error == "Circular decoder table entry") << r.error;
}

TEST(Decoder, MinimumCodeSizeAboveElevenIsSkipped)
{
    GifBuilder builder = Screen(2, 1);
    builder.ImageDescriptor(0, 0, 2, 1).Raw({12}).SubBlocks({0xFF, 0xFF, 0xFF});
    builder.Image(0, 0, 2, 1, {3, 1}).Trailer();
    TGIFImage document;
    const LoadResult r = LoadBytes(document, builder.Bytes());
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.warnings, Strings{"Invalid LZW minimum code size"});
    ASSERT_EQ(document.Frames()->ItemCount(), 2);
    EXPECT_EQ(FramePixels(*document.Frame(0)), (ByteVector{0, 0}));
    EXPECT_EQ(FramePixels(*document.Frame(1)), (ByteVector{3, 1}));
}
