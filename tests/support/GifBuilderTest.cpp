// The fixtures are only worth something if they are real GIF files: every
// image the builder writes must come back from giflib pixel for pixel.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/GifBuilder.h"
#include "support/GiflibReference.h"

namespace testsupport {
namespace {

using Frames = std::vector<std::vector<uint8_t>>;

// Unique per test case and process, because ctest runs cases in parallel.
std::string TempGifPath() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return (std::filesystem::path(::testing::TempDir()) /
          (name + "_" + std::to_string(getpid()) + ".gif"))
      .string();
}

std::optional<Frames> DecodeWithGiflib(const ByteVector& bytes, std::string* error) {
  const std::string path = TempGifPath();
  WriteFile(path, bytes);
  auto frames = GiflibDecode(path, error);
  std::filesystem::remove(path);
  return frames;
}

ByteVector RandomPixels(size_t count, unsigned colours, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<unsigned> pick(0, colours - 1);
  ByteVector pixels(count);
  for (auto& p : pixels) p = static_cast<uint8_t>(pick(rng));
  return pixels;
}

// Diagonal bands: long repeats that grow long table strings, unlike noise.
ByteVector BandPixels(uint16_t width, uint16_t height, unsigned colours) {
  ByteVector pixels;
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) pixels.push_back(static_cast<uint8_t>((x + y) / 3 % colours));
  return pixels;
}

struct ImageCase {
  const char* name;
  uint16_t width;
  uint16_t height;
  unsigned colours;  // size of the global table and range of the pixels
  std::function<ByteVector(uint16_t, uint16_t, unsigned)> pixels;
  ImageOptions options;
  // The data is big and noisy enough that the encoder's table fills up.
  bool fillsTable = false;
};

auto Random(unsigned seed) {
  return [seed](uint16_t w, uint16_t h, unsigned colours) {
    return RandomPixels(size_t{w} * h, colours, seed);
  };
}

ByteVector Bands(uint16_t w, uint16_t h, unsigned colours) { return BandPixels(w, h, colours); }

ByteVector Constant(uint16_t w, uint16_t h, unsigned) { return ByteVector(size_t{w} * h, 1); }

const ImageCase kImageCases[] = {
    {"OnePixel", 1, 1, 2, Random(1), {}},
    {"Random7x3", 7, 3, 256, Random(2), {}},
    {"Random7x3FourColours", 7, 3, 4, Random(3), {}},
    {"Random40x40", 40, 40, 256, Random(4), {}},
    {"Bands64x64", 64, 64, 64, Bands, {}},
    {"ConstantLongRuns", 300, 200, 2, Constant, {}},
    {"TableFillsAndClears", 120, 100, 256, Random(5), {}, true},
    {"TableFillsDeferredClear", 120, 100, 256, Random(6), ImageOptions().DeferClear(), true},
    {"TableFillsSmallCodes", 200, 150, 16, Random(7), {}, true},
    {"MinCodeSizeLargerThanNeeded", 9, 9, 2, Random(8), ImageOptions().MinCodeSize(8)},
    {"MinCodeSizeOne", 9, 9, 2, Random(9), ImageOptions().MinCodeSize(1)},
    // Heights chosen so that every interlace pass is empty, short or full.
    {"InterlacedOneRow", 5, 1, 4, Random(11), ImageOptions().Interlaced()},
    {"InterlacedThreeRows", 5, 3, 4, Random(12), ImageOptions().Interlaced()},
    {"InterlacedEightRows", 5, 8, 4, Random(13), ImageOptions().Interlaced()},
    {"InterlacedSeventeenRows", 6, 17, 256, Random(14), ImageOptions().Interlaced()},
    {"InterlacedLarge", 97, 101, 256, Random(15), ImageOptions().Interlaced(), true},
    {"LocalTable", 12, 10, 2, Random(16), ImageOptions().LocalTable(Greys(200))},
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class GifBuilderImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(GifBuilderImage, GiflibDecodesThePixels) {
  const ImageCase& c = GetParam();
  // A local table of 200 entries lets pixels use all of it.
  const unsigned range = c.options.localTable.empty() ? c.colours : 200;
  const ByteVector pixels = c.pixels(c.width, c.height, range);

  const ByteVector gif = GifBuilder()
                             .Screen(c.width, c.height)
                             .GlobalTable(Greys(c.colours))
                             .Image(0, 0, c.width, c.height, pixels, c.options)
                             .Trailer()
                             .Bytes();

  std::string error;
  const auto frames = DecodeWithGiflib(gif, &error);
  ASSERT_TRUE(frames) << error;
  ASSERT_EQ(frames->size(), 1u);
  EXPECT_EQ(frames->front(), pixels);

  if (c.fillsTable) {
    // Make sure the case really reaches 12-bit codes and a full table,
    // otherwise it proves less than its name says.
    const int minCodeSize = std::max(2, TableSizeField(c.colours) + 1);
    const auto codes = LzwEncode(
        c.options.interlaced ? InterlaceRows(pixels, c.width, c.height) : pixels, minCodeSize,
        c.options.deferClear);
    const auto clears = std::count_if(codes.begin(), codes.end(), [&](const Code& code) {
      return code.value == (1u << minCodeSize);
    });
    const auto twelveBit = std::count_if(codes.begin(), codes.end(),
                                         [](const Code& code) { return code.width == 12; });
    EXPECT_GT(twelveBit, 0);
    if (c.options.deferClear) {
      EXPECT_EQ(clears, 1);
    } else {
      EXPECT_GT(clears, 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, GifBuilderImage, ::testing::ValuesIn(kImageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GifBuilder, AnimationWithExtensionsDecodesFrameByFrame) {
  const ByteVector first = RandomPixels(8 * 6, 4, 21);
  const ByteVector second = RandomPixels(3 * 2, 16, 22);
  const ByteVector third = RandomPixels(8 * 6, 4, 23);
  const std::string longComment(700, 'c');  // spans three sub-blocks

  const ByteVector gif = GifBuilder()
                             .Screen(8, 6)
                             .GlobalTable(Greys(4))
                             .Loop(0)
                             .Comment(longComment)
                             .Control(10, 1, -1)
                             .Image(0, 0, 8, 6, first)
                             .Control(20, 2, 3, true)
                             .Image(5, 4, 3, 2, second, {Greys(16), true})
                             .Extension(0x01, ByteVector(20, 0))  // plain text, ignored by decoders
                             .Application("LOOPCRAFT01", {1, 2, 3})
                             .Control(30, 3, 0)
                             .Image(0, 0, 8, 6, third)
                             .Trailer()
                             .Bytes();

  std::string error;
  const auto frames = DecodeWithGiflib(gif, &error);
  ASSERT_TRUE(frames) << error;
  EXPECT_EQ(*frames, (Frames{first, second, third}));
}

// The builder's own bit packing, checked by hand: pixels 1 1 1 1 1 with a
// minimum code size of 2 encode as clear(4) 1 6 6 end(5). The first four
// codes are 3 bits wide; the second 6 defines entry 7, so the next free code
// reaches 8 and the end code is read at 4 bits.
TEST(GifBuilder, CodeStreamPacksAtTheWidthsAReaderUses) {
  const ByteVector expected = {0x02, 0x02, 0x8C, 0x5D, 0x00};
  EXPECT_EQ(GifBuilder().CodeStream(2, {4, 1, 6, 6, 5}).Bytes(), expected);
  EXPECT_EQ(GifBuilder().CodeStreamWithWidths(2, {{4, 3}, {1, 3}, {6, 3}, {6, 3}, {5, 4}}).Bytes(), expected);
  // An empty image is a clear and an end code, both 3 bits wide.
  EXPECT_EQ(GifBuilder().CodeStream(2, {4, 5}).Bytes(), (ByteVector{0x02, 0x01, 0x2C, 0x00}));
  EXPECT_EQ(GifBuilder().Image(0, 0, 0, 0, {}).Bytes(),
            (ByteVector{0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01, 0x2C, 0x00}));
  EXPECT_EQ(GifBuilder().Image(0, 0, 5, 1, {1, 1, 1, 1, 1}).Bytes(),
            (ByteVector{0x2C, 0, 0, 0, 0, 5, 0, 1, 0, 0, 0x02, 0x02, 0x8C, 0x5D, 0x00}));
}

TEST(GifBuilder, CodeStreamMatchesTheEncodersWidths) {
  // Any disagreement between the tracked widths and the encoder's would show
  // here long before a decoder saw it.
  for (int minCodeSize : {1, 2, 5, 8}) {
    const ByteVector pixels = RandomPixels(20000, 1u << minCodeSize, 30 + minCodeSize);
    for (bool defer : {false, true}) {
      const auto codes = LzwEncode(pixels, minCodeSize, defer);
      std::vector<uint16_t> values;
      for (const Code& code : codes) values.push_back(code.value);
      const ByteVector viaEncoder = GifBuilder().CodeStreamWithWidths(static_cast<uint8_t>(minCodeSize), codes).Bytes();
      EXPECT_EQ(GifBuilder().CodeStream(minCodeSize, values).Bytes(), viaEncoder)
          << "minCodeSize " << minCodeSize << (defer ? " deferred clear" : "");
    }
  }
}

TEST(GifBuilder, HandWrittenCodeStreamDecodes) {
  // Literal, a code defined by the previous pair, the not-yet-defined code
  // (the reader must build it from its own prefix), and a clear in the middle.
  const ByteVector gif = GifBuilder()
                             .Screen(8, 1)
                             .GlobalTable(Greys(4))
                             .ImageDescriptor(0, 0, 8, 1)
                             .CodeStream(2, {4, 2, 3, 6, 8, 4, 1, 5})
                             .Trailer()
                             .Bytes();
  std::string error;
  const auto frames = DecodeWithGiflib(gif, &error);
  ASSERT_TRUE(frames) << error;
  EXPECT_EQ(*frames, (Frames{{2, 3, 2, 3, 2, 3, 2, 1}}));
}

TEST(GifBuilder, SubBlocksSplitAt255) {
  struct Case {
    size_t length;
    std::vector<uint8_t> lengthBytes;
  };
  const Case cases[] = {{0, {0}}, {1, {1, 0}}, {255, {255, 0}}, {256, {255, 1, 0}}, {510, {255, 255, 0}}};
  for (const Case& c : cases) {
    const ByteVector data(c.length, 0xAB);
    const ByteVector out = GifBuilder().SubBlocks(data).Bytes();
    std::vector<uint8_t> lengths;
    size_t payload = 0;
    for (size_t at = 0; at < out.size(); at += out[at] + 1u) {
      lengths.push_back(out[at]);
      payload += out[at];
    }
    EXPECT_EQ(lengths, c.lengthBytes) << c.length << " bytes";
    EXPECT_EQ(payload, c.length);
    EXPECT_EQ(out.size(), c.length + c.lengthBytes.size());
  }
}

TEST(GifBuilder, InterlacedRowOrder) {
  // Row y holds the value y, so the output lists the stored row order.
  ByteVector pixels;
  for (uint8_t y = 0; y < 10; ++y) pixels.push_back(y);
  EXPECT_EQ(InterlaceRows(pixels, 1, 10), (ByteVector{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
}

TEST(GifBuilder, ScreenAndTableFields) {
  const ByteVector gif = GifBuilder().Screen(300, 2, 5, 49).GlobalTable(Greys(5), true).Bytes();
  const ByteVector head = {'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0x02, 0x00, 0xFA, 5, 49};
  ASSERT_EQ(gif.size(), head.size() + 8 * 3);  // 5 colours pad to 8 entries
  EXPECT_TRUE(std::equal(head.begin(), head.end(), gif.begin()));
  EXPECT_THROW(GifBuilder().Screen(1, 1).Comment("x").GlobalTable(Greys(2)), std::logic_error);

  const std::pair<size_t, uint8_t> sizes[] = {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {128, 6}, {129, 7}, {256, 7}};
  for (auto [count, field] : sizes) EXPECT_EQ(TableSizeField(count), field) << count << " colours";
  EXPECT_EQ(Lsb(0x1234), (ByteVector{0x34, 0x12}));
}

TEST(GifBuilder, RejectsPixelsOutsideTheCodeSize) {
  EXPECT_THROW(GifBuilder().Image(0, 0, 2, 1, {0, 4}, ImageOptions().MinCodeSize(2)), std::invalid_argument);
  EXPECT_THROW(GifBuilder().Image(0, 0, 2, 2, {0, 1, 2}), std::invalid_argument);
}

TEST(GiflibReference, ReportsTruncatedFiles) {
  ByteVector gif = GifBuilder()
                       .Screen(16, 16)
                       .GlobalTable(Greys(256))
                       .Image(0, 0, 16, 16, RandomPixels(256, 256, 40))
                       .Trailer()
                       .Bytes();
  gif.resize(gif.size() - 100);
  std::string error;
  EXPECT_FALSE(DecodeWithGiflib(gif, &error));
  EXPECT_FALSE(error.empty());

  EXPECT_FALSE(GiflibDecode("/nonexistent/file.gif", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace testsupport
