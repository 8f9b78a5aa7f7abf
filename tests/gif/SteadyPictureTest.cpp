// New frames made from pictures in full colour: which pixels take what is on screen, how the
// colours are chosen, and how several pictures share one table.
#include "gif/PerceptualColor.h"
#include "gif/SteadyPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace {

using gif::TColorPicture;
using gif::TIndexedPicture;
using gif::TScreenColors;

std::uint32_t Key(const platform::TPaletteEntry& e)
{
    return static_cast<std::uint32_t>(e.Red) << 16 | static_cast<std::uint32_t>(e.Green) << 8 | e.Blue;
}

std::uint32_t Grey(int level)
{
    return static_cast<std::uint32_t>(level) * 0x010101u;
}

// The colour each pixel of the picture shows.
std::vector<std::uint32_t> Shown(const TIndexedPicture& picture)
{
    std::vector<std::uint32_t> colours;
    for (const std::uint8_t p : picture.Pixels)
        colours.push_back(Key(picture.Table.at(p)));
    return colours;
}

TColorPicture Row(const std::vector<std::uint32_t>& colors)
{
    return {static_cast<int>(colors.size()), 1, colors};
}

// width x height: a smooth blend of colours, with noise of up to +-noise on each channel from a
// fixed sequence.
TColorPicture Blend(int width, int height, int noise)
{
    TColorPicture picture{width, height, {}};
    std::uint32_t state = 12345;
    const auto next = [&state](int range) {
        state = state * 1664525u + 1013904223u;
        return range == 0 ? 0 : static_cast<int>((state >> 8) % static_cast<std::uint32_t>(2 * range + 1)) - range;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int r = 30 + 190 * x / width + next(noise), g = 40 + 170 * y / height + next(noise),
                      b = 200 - 150 * (x + y) / (width + height) + next(noise);
            picture.Colors.push_back(static_cast<std::uint32_t>(std::clamp(r, 0, 255)) << 16 |
                                     static_cast<std::uint32_t>(std::clamp(g, 0, 255)) << 8 |
                                     static_cast<std::uint32_t>(std::clamp(b, 0, 255)));
        }
    return picture;
}

TEST(PerceptualSpace, BrightnessCountsInFullAndColourDifferenceLess)
{
    const gif::TPerceptualSpace space(0.35);
    EXPECT_EQ(space.Distance(Grey(100), Grey(110)), 100);
    EXPECT_EQ(space.Distance(Grey(100), Grey(100)), 0);
    // Red up and green down so that luma stays: a pure change of colour, weighed at 0.35.
    const std::uint32_t a = 0x646464, b = (100 + 30) << 16 | (100 - 15) << 8 | (100 + 0);
    const int chroma = space.Distance(a, b);
    const gif::TPerceptualSpace full(1.0);
    EXPECT_NEAR(chroma, 0.35 * full.Distance(a, b), 2);
    EXPECT_LT(chroma, space.Distance(Grey(100), Grey(110)) * 3);
    EXPECT_THROW(gif::TPerceptualSpace(0.0), std::invalid_argument);
    EXPECT_THROW(gif::TPerceptualSpace(1.5), std::invalid_argument);
}

TEST(SteadyPicture, PixelsWithinToleranceTakeTheScreenInRunsAndExactRepeatsAlways)
{
    // One row of 16: grey 100 everywhere on screen; the picture is grey 102 (within tolerance)
    // over pixels 0-9, 160 (far) at 10, 102 at 11-12 (too short a run), 160 at 13, 100 at 14 (an
    // exact repeat, kept in a run of any length) and 102 at 15.
    const TColorPicture picture = Row({Grey(102), Grey(102), Grey(102), Grey(102), Grey(102), Grey(102), Grey(102),
                                       Grey(102), Grey(102), Grey(102), Grey(160), Grey(102), Grey(102), Grey(160),
                                       Grey(100), Grey(102)});
    const TScreenColors screen{16, 1, std::vector<std::uint32_t>(16, Grey(100))};
    gif::TSteadyOptions options;
    options.Tolerance = 3 * 3;
    options.MinKeptRun = 4;
    const std::uint32_t kept = Grey(100), own = Grey(102), far = Grey(160);
    EXPECT_EQ(Shown(gif::SteadyPicture(picture, &screen, options)),
              (std::vector<std::uint32_t>{kept, kept, kept, kept, kept, kept, kept, kept, kept, kept, far, own, own, far,
                                          kept, own}));

    // Nothing known on screen, or a tolerance of 0: the picture's own colours, exactly.
    EXPECT_EQ(Shown(gif::SteadyPicture(picture, nullptr, options)), picture.Colors);
    options.Tolerance = 0;
    options.MinKeptRun = 1;
    EXPECT_EQ(Shown(gif::SteadyPicture(picture, &screen, options)), picture.Colors);

    // Near black the same step shows more: grey 4 on screen does not stand for grey 6, though
    // 100 stands for 102 and 36 for 38.
    options.Tolerance = 3 * 3;
    const TColorPicture dark = Row(std::vector<std::uint32_t>(8, Grey(6)));
    const TScreenColors darkScreen{8, 1, std::vector<std::uint32_t>(8, Grey(4))};
    EXPECT_EQ(Shown(gif::SteadyPicture(dark, &darkScreen, options)), dark.Colors);
    const TColorPicture mid = Row(std::vector<std::uint32_t>(8, Grey(38)));
    const TScreenColors midScreen{8, 1, std::vector<std::uint32_t>(8, Grey(36))};
    EXPECT_EQ(Shown(gif::SteadyPicture(mid, &midScreen, options)), midScreen.Colors);
}

TEST(SteadyPicture, ColoursAreChosenAroundTheKeptOnesWithinTheLimit)
{
    // A picture of a thousand colours below stripes of eight that repeat the screen: the kept
    // colours stand in the table as they are, the table holds no more than asked, and every
    // pixel shows a colour of it.
    TColorPicture picture = Blend(80, 50, 0);
    TScreenColors screen{80, 50, std::vector<std::uint32_t>(80 * 50, TScreenColors::NoColor)};
    for (std::size_t k = 0; k < 80 * 25; ++k)
        picture.Colors[k] = screen.Colors[k] = 0x203040u + static_cast<std::uint32_t>(k % 80 / 10) * 0x1F0B05u;
    for (const int limit : {255, 100, 16}) {
        gif::TSteadyOptions options;
        options.MaxColors = limit;
        const TIndexedPicture result = gif::SteadyPicture(picture, &screen, options);
        EXPECT_LE(result.Table.size(), static_cast<std::size_t>(limit));
        const std::vector<std::uint32_t> shown = Shown(result);
        if (limit == 255) {
            for (std::size_t k = 0; k < 80 * 25; ++k)
                ASSERT_EQ(shown[k], screen.Colors[k]) << k;
        }
        // Most used first.
        std::vector<int> uses(result.Table.size(), 0);
        for (const std::uint8_t p : result.Pixels)
            ++uses[p];
        EXPECT_TRUE(std::is_sorted(uses.rbegin(), uses.rend())) << limit;
        EXPECT_EQ(Shown(gif::SteadyPicture(picture, &screen, options)), shown) << "the same every time";
    }
    // A picture of no more colours than the table holds keeps them all, exactly.
    const TColorPicture few = Row({0x102030, 0xFF0000, 0x102031, 0x00FF00, 0x102030});
    EXPECT_EQ(Shown(gif::SteadyPicture(few, nullptr, gif::TSteadyOptions{})), few.Colors);
    EXPECT_THROW(gif::SteadyPicture(few, nullptr, gif::TSteadyOptions{0, 0}), std::invalid_argument);
    const TScreenColors wrong{4, 1, std::vector<std::uint32_t>(4, 0)};
    EXPECT_THROW(gif::SteadyPicture(few, &wrong, gif::TSteadyOptions{}), std::invalid_argument);
}

TEST(SteadyPicture, GrainyPicturesTakeASmallerTableCleanOnesKeepTheirs)
{
    gif::TSteadyOptions options;
    options.GrainAllowance = gif::SteadyOptionsForQuality(90).GrainAllowance;
    const TColorPicture grainy = Blend(160, 120, 12), clean = Blend(160, 120, 0);
    ASSERT_GT(std::set<std::uint32_t>(clean.Colors.begin(), clean.Colors.end()).size(), 1000u);
    EXPECT_LE(gif::SteadyPicture(grainy, nullptr, options).Table.size(), 127u);
    EXPECT_EQ(gif::SteadyPicture(clean, nullptr, options).Table.size(), 255u);
    options.GrainAllowance = 0;
    EXPECT_EQ(gif::SteadyPicture(grainy, nullptr, options).Table.size(), 255u);
}

TEST(SharedPalette, AFullTableIsFittedByWhatLosesLeast)
{
    // 256 colours: 255 of them in pairs of near neighbours with one pixel each ... and one far
    // colour used by many pixels. Fitted to 255, one of the near pairs joins, never the far one.
    TIndexedPicture picture;
    picture.Width = 256 + 15;
    picture.Height = 1;
    for (int i = 0; i < 255; ++i)
        picture.Table.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i % 2 ? 10 : 200), 0, 0});
    picture.Table.push_back({255, 255, 255, 0});
    for (int i = 0; i < 256; ++i)
        picture.Pixels.push_back(static_cast<std::uint8_t>(i));
    picture.Pixels.insert(picture.Pixels.end(), 15, 255);
    const std::vector<platform::TPaletteEntry> fitted = gif::SharedPalette({picture}, 255);
    ASSERT_EQ(fitted.size(), 255u);
    EXPECT_EQ(Key(fitted[0]), 0xFFFFFFu); // the most used first
    std::set<std::uint32_t> kept;
    for (const auto& e : fitted)
        kept.insert(Key(e));
    int gone = 0;
    for (const auto& e : picture.Table)
        gone += kept.count(Key(e)) == 0 ? 1 : 0;
    EXPECT_EQ(gone, 1);
}

TEST(SteadyPicture, QualityScale)
{
    // 100 keeps every change and colour, lower qualities allow more and fewer colours.
    EXPECT_EQ(gif::SteadyOptionsForQuality(100).Tolerance, 0);
    EXPECT_EQ(gif::SteadyOptionsForQuality(100).GrainAllowance, 0);
    EXPECT_LT(gif::SteadyOptionsForQuality(90).Tolerance, gif::SteadyOptionsForQuality(50).Tolerance);
    EXPECT_LT(gif::SteadyOptionsForQuality(90).GrainAllowance, gif::SteadyOptionsForQuality(50).GrainAllowance);
    EXPECT_EQ(gif::SteadyOptionsForQuality(50).MaxColors, 255);
    EXPECT_LT(gif::SteadyOptionsForQuality(10).MaxColors, 255);
    EXPECT_THROW(gif::SteadyOptionsForQuality(0), std::invalid_argument);
}

} // namespace
