// The variance-minimizing quantizer, its exact nearest-colour lookup and the reduction built on
// them.
#include "gif/ColorReduction.h"
#include "gif/WuQuantizer.h"
#include "platform/Bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

using namespace gif;
using platform::TBitmap;
using platform::TPaletteEntry;
using platform::TPixelFormat;

namespace {

using ColorAt = std::function<TPaletteEntry(int x, int y)>;

// Builds a 24-bit bitmap by asking color for each pixel. Each pixel takes three bytes stored blue,
// green, red, so pixel x starts at byte 3 * x of its scan line.
std::unique_ptr<TBitmap> MakeBitmap(int width, int height, const ColorAt& color)
{
    auto bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const TPaletteEntry c = color(x, y);
            row[3 * x] = c.Blue;
            row[3 * x + 1] = c.Green;
            row[3 * x + 2] = c.Red;
        }
    }
    return bitmap;
}

TPixelRows RowsOf(TBitmap& bitmap)
{
    // The row reader captures the bitmap by reference, so the bitmap must outlive the returned
    // rows.
    return {bitmap.Width(), bitmap.Height(), [&bitmap](int y) -> const std::uint8_t* { return bitmap.ScanLine(y); }};
}

TPaletteEntry Rgb(int r, int g, int b)
{
    // Each channel is narrowed to a byte and the fourth field is left zero, matching what the
    // tests compare against.
    return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 0};
}

int Distance(const TPaletteEntry& a, const TPaletteEntry& b)
{
    // This is the squared RGB distance, with no square root. It ranges from 0 up to 3 * 255 * 255
    // = 195075, which fits an int.
    const int dr = a.Red - b.Red, dg = a.Green - b.Green, db = a.Blue - b.Blue;
    return dr * dr + dg * dg + db * db;
}

// PSNR in dB of an 8-bit reduction against its 24-bit source.
double Psnr(TBitmap& source, const TBitmap& reduced)
{
    // Accumulates each pixel's squared error. The reduced pixel's index byte selects its palette
    // entry, and the source bytes are read in blue, green, red order.
    double squares = 0;
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x) {
            const std::uint8_t* s = source.ScanLine(y) + 3 * x;
            squares += Distance(reduced.ColorTable()[reduced.ScanLine(y)[x]], Rgb(s[2], s[1], s[0]));
        }
    // The mean is per channel, so the sum is divided by three times the pixel count. A reduction
    // with no error gives an mse of zero and an infinite result.
    const double mse = squares / (3.0 * source.Width() * source.Height());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// A smooth four-corner blend: tens of thousands of colours, each a level or less from its
// neighbours, as a rendered backdrop.
std::unique_ptr<TBitmap> Gradient(int width, int height)
{
    return MakeBitmap(width, height, [=](int x, int y) {
        // Sampling at pixel centres keeps u and v strictly inside 0 to 1; for example, x = 0 of
        // width 256 gives u = 0.5 / 256.
        const double u = (x + 0.5) / width, v = (y + 0.5) / height;
        const auto blend = [&](double a, double b, double c, double d) {
            // Bilinear blend of the corners: a is top-left, b top-right, c bottom-left and d
            // bottom-right. Red therefore runs from about 30 at the top-left towards 235 at the
            // bottom-right.
            return static_cast<int>(std::lround((a * (1 - u) + b * u) * (1 - v) + (c * (1 - u) + d * u) * v));
        };
        return Rgb(blend(30, 250, 120, 235), blend(60, 170, 20, 240), blend(160, 60, 90, 220));
    });
}

TEST(WuQuantizer, KeepsTheExactColoursOfAPictureWithNoMoreThanAllowed)
{
    // colors is the count the quantizer is allowed to use; distinct is how many different colours
    // the picture actually holds.
    struct Case {
        int colors;
        int distinct;
    };
    for (const Case c : {Case{1, 1}, Case{16, 16}, Case{256, 200}, Case{256, 256}}) {
        SCOPED_TRACE(::testing::Message() << c.distinct << " colours, " << c.colors << " allowed");
        // A fixed seed makes every run draw the same colours.
        std::mt19937 random(7);
        std::vector<TPaletteEntry> colors;
        std::set<std::uint32_t> seen;
        while (static_cast<int>(colors.size()) < c.distinct) {
            // Draws random 24-bit values and keeps only ones not seen before, so the list ends
            // with exactly c.distinct different colours.
            const std::uint32_t k = random() & 0xFFFFFF;
            if (seen.insert(k).second)
                colors.push_back(Rgb(k >> 16, (k >> 8) & 0xFF, k & 0xFF));
        }
        // Every colour once, then a few of them over the rest of the picture: colours of very
        // different pixel counts, so a quantizer that merged rare ones would show.
        auto source = MakeBitmap(37, 29, [&](int x, int y) {
            const int i = y * 37 + x;
            // With distinct 16, pixel 16 takes colours[16 % 7] = colours[2]. With distinct 1,
            // every pixel takes colours[0].
            return colors[static_cast<std::size_t>(i < c.distinct ? i : i % std::min(c.distinct, 7))];
        });
        std::vector<TPaletteEntry> expected;
        for (int y = 0; y < source->Height(); ++y)
            for (int x = 0; x < source->Width(); ++x) {
                const std::uint8_t* p = source->ScanLine(y) + 3 * x;
                expected.push_back(Rgb(p[2], p[1], p[0]));
            }
        // The expected palette is the source's colours, sorted by red, then green, then blue, with
        // repeats removed. WuPalette must return its entries in this order when they all fit.
        std::sort(expected.begin(), expected.end(), [](const TPaletteEntry& a, const TPaletteEntry& b) {
            return std::tie(a.Red, a.Green, a.Blue) < std::tie(b.Red, b.Green, b.Blue);
        });
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());

        EXPECT_EQ(WuPalette(RowsOf(*source), c.colors), expected);
        // With every colour in the palette the error is zero, so Floyd-Steinberg has nothing to
        // spread and must also map each pixel exactly.
        for (TDitherKind dither : {ditherNone, ditherFloydSteinberg}) {
            TBitmap copy;
            // Each pass reduces its own copy, so source stays as the reference.
            copy.Assign(source.get());
            const auto reduced = ReduceBitmapWu(copy, c.colors, dither);
            // Asserting first stops the loop from reading scan lines as index bytes when the
            // format is wrong.
            ASSERT_EQ(reduced->PixelFormat(), TPixelFormat::pf8bit);
            for (int y = 0; y < source->Height(); ++y)
                for (int x = 0; x < source->Width(); ++x) {
                    const std::uint8_t* p = source->ScanLine(y) + 3 * x;
                    ASSERT_EQ(reduced->ColorTable()[reduced->ScanLine(y)[x]], Rgb(p[2], p[1], p[0]))
                        << "pixel " << x << ", " << y << " dither " << int(dither);
                }
        }
    }
}

TEST(WuQuantizer, GivesNoMoreColoursThanAllowed)
{
    auto source = Gradient(96, 64);
    // The counts include both ends of the allowed range, 1 and 256.
    for (int colors : {1, 2, 3, 7, 64, 255, 256}) {
        SCOPED_TRACE(colors);
        const std::vector<TPaletteEntry> palette = WuPalette(RowsOf(*source), colors);
        EXPECT_EQ(static_cast<int>(palette.size()), colors); // thousands of colours fill every place
        std::set<std::uint32_t> seen;
        for (const TPaletteEntry& e : palette)
            EXPECT_TRUE(seen.insert(e.Red << 16 | e.Green << 8 | e.Blue).second) << "a colour twice";
        TBitmap copy;
        copy.Assign(source.get());
        const auto reduced = ReduceBitmapWu(copy, colors, ditherFloydSteinberg);
        // The highest index written, dithered or not, must stay below the palette size.
        int highest = 0;
        for (int y = 0; y < reduced->Height(); ++y)
            for (int x = 0; x < reduced->Width(); ++x)
                highest = std::max<int>(highest, reduced->ScanLine(y)[x]);
        EXPECT_LT(highest, colors);
    }
    // One colour is the mean of all pixels.
    auto halves = MakeBitmap(10, 4, [](int x, int) { return x < 5 ? Rgb(0, 100, 200) : Rgb(100, 0, 50); });
    // Two equal halves of 20 pixels average to (0+100)/2 = 50, (100+0)/2 = 50 and (200+50)/2 =
    // 125.
    EXPECT_EQ(WuPalette(RowsOf(*halves), 1), std::vector<TPaletteEntry>{Rgb(50, 50, 125)});
}

TEST(WuQuantizer, KeepsASmoothGradientFaithful)
{
    // Measured: 41.7 dB without dithering, 39.4 dB with Floyd-Steinberg; the octree with its
    // cached lookup gives 37.0 and 35.5 dB on the same picture.
    auto source = Gradient(256, 192);
    // Each floor sits 0.7 dB below the measured value.
    for (const auto& [dither, floor] : {std::pair{ditherNone, 41.0}, std::pair{ditherFloydSteinberg, 38.7}}) {
        TBitmap copy;
        copy.Assign(source.get());
        EXPECT_GT(Psnr(*source, *ReduceBitmapWu(copy, 256, dither)), floor) << "dither " << int(dither);
    }
}

TEST(WuQuantizer, SamePixelsGiveTheSameResult)
{
    auto source = Gradient(120, 80);
    // Grain makes thousands of colours with ties between them.
    std::mt19937 random(3);
    for (int y = 0; y < source->Height(); ++y)
        for (int x = 0; x < 3 * source->Width(); ++x) {
            std::uint8_t& v = source->ScanLine(y)[x];
            v = static_cast<std::uint8_t>(std::clamp<int>(v + static_cast<int>(random() % 21) - 10, 0, 255));
        }
    // Two separate copies are reduced independently; the colour table and every index row must
    // match.
    TBitmap first, second;
    first.Assign(source.get());
    second.Assign(source.get());
    const auto a = ReduceBitmapWu(first, 200, ditherFloydSteinberg);
    const auto b = ReduceBitmapWu(second, 200, ditherFloydSteinberg);
    EXPECT_EQ(a->ColorTable(), b->ColorTable());
    for (int y = 0; y < a->Height(); ++y)
        ASSERT_TRUE(std::equal(a->ScanLine(y), a->ScanLine(y) + a->Width(), b->ScanLine(y))) << "row " << y;
    EXPECT_EQ(WuPalette(RowsOf(*source), 200), WuPalette(RowsOf(*source), 200));
}

TEST(WuQuantizer, EmptyPicturesAndInvalidCounts)
{
    TBitmap empty;
    EXPECT_TRUE(ReduceBitmapWu(empty, 256)->Empty());
    // The width is zero with a height of 5 and no row reader, and it must still give an empty
    // palette.
    EXPECT_TRUE(WuPalette(TPixelRows{0, 5, nullptr}, 256).empty());
    auto source = Gradient(4, 4);
    // The allowed count is 1 to 256; 0 and 257 are the values just outside it.
    EXPECT_THROW(ReduceBitmapWu(*source, 0), std::invalid_argument);
    EXPECT_THROW(ReduceBitmapWu(*source, 257), std::invalid_argument);
}

// The lookup answers from a few candidates per cell; it must agree with a search of the whole
// palette for every colour, also at cell corners and with duplicate entries.
TEST(NearestColorLookup, AgreesWithAFullSearch)
{
    std::mt19937 random(11);
    // Edge palettes: a single entry, and black with white.
    std::vector<std::vector<TPaletteEntry>> palettes = {{Rgb(10, 200, 30)}, {Rgb(0, 0, 0), Rgb(255, 255, 255)}};
    for (int size : {5, 64, 256}) {
        std::vector<TPaletteEntry> palette;
        for (int i = 0; i < size; ++i)
            palette.push_back(Rgb(random() & 0xFF, random() & 0xFF, random() & 0xFF));
        // For size 5, entry 2 copies entry 0, so the lookup must answer 0 for that colour.
        palette[static_cast<std::size_t>(size / 2)] = palette[0]; // the lower index must win
        palettes.push_back(palette);
    }
    // Entries spaced so that many colours lie at equal distances from two of them.
    std::vector<TPaletteEntry> grid;
    // Four levels per channel (0, 64, 128 and 192) give 64 entries. A channel value of 32, for
    // example, is equally far from 0 and 64.
    for (int r = 0; r < 256; r += 64)
        for (int g = 0; g < 256; g += 64)
            for (int b = 0; b < 256; b += 64)
                grid.push_back(Rgb(r, g, b));
    palettes.push_back(grid);
    for (const auto& palette : palettes) {
        SCOPED_TRACE(palette.size());
        TNearestColorLookup lookup(palette);
        ASSERT_EQ(lookup.PaletteSize(), static_cast<int>(palette.size()));
        std::vector<TPaletteEntry> probes;
        for (int i = 0; i < 20000; ++i)
            probes.push_back(Rgb(random() & 0xFF, random() & 0xFF, random() & 0xFF));
        // 37 red values times 7 green times 6 blue add 1554 fixed probes, including values on both
        // sides of 8, 32 and 128.
        for (int r = 0; r < 256; r += 7)
            for (int g : {0, 7, 8, 32, 127, 128, 255})
                for (int b : {0, 31, 32, 96, 160, 255})
                    probes.push_back(Rgb(r, g, b));
        for (const TPaletteEntry& probe : probes) {
            std::size_t best = 0;
            // A strict less-than keeps the lowest index among equally near entries, which is the
            // answer the lookup must give.
            for (std::size_t i = 1; i < palette.size(); ++i)
                if (Distance(palette[i], probe) < Distance(palette[best], probe))
                    best = i;
            std::uint8_t r, g, b;
            // FindIndex returns the index and writes that entry's channels into r, g and b, which
            // are checked against the palette too.
            const int found = lookup.FindIndex(probe.Red, probe.Green, probe.Blue, r, g, b);
            ASSERT_EQ(found, static_cast<int>(best))
                << "colour " << int(probe.Red) << ", " << int(probe.Green) << ", " << int(probe.Blue);
            ASSERT_EQ(Rgb(r, g, b), palette[best]);
        }
    }
}

} // namespace
