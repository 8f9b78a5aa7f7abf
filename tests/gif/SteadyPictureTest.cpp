// New frames steady against the frame before: which pixels take what is on screen, and how a
// table too full for a free index is fitted.
#include "gif/SteadyPicture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using gif::TIndexedPicture;
using gif::TScreenColors;

std::uint32_t Key(const platform::TPaletteEntry& e)
{
    return static_cast<std::uint32_t>(e.Red) << 16 | static_cast<std::uint32_t>(e.Green) << 8 | e.Blue;
}

// The colour each pixel of the picture shows.
std::vector<std::uint32_t> Shown(const TIndexedPicture& picture)
{
    std::vector<std::uint32_t> colours;
    for (const std::uint8_t p : picture.Pixels)
        colours.push_back(Key(picture.Table.at(p)));
    return colours;
}

TEST(SteadyPicture, PixelsWithinToleranceTakeTheScreenInRunsAndExactRepeatsAlways)
{
    // One row of 16: grey 100 everywhere on screen; the picture is grey 102 (within tolerance)
    // over pixels 0-9, 160 (far) at 10, 102 at 11-12 (too short a run), 160 at 13, 100 at 14 (an
    // exact repeat, kept in a run of any length) and 102 at 15.
    TIndexedPicture picture;
    picture.Width = 16;
    picture.Height = 1;
    picture.Table = {{102, 102, 102, 0}, {160, 160, 160, 0}, {100, 100, 100, 0}};
    picture.Pixels = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 2, 0};
    TScreenColors screen;
    screen.Width = 16;
    screen.Height = 1;
    screen.Colors.assign(16, 0x646464);
    gif::TSteadyOptions options;
    options.Tolerance = 3 * 3 * 3;
    options.MinKeptRun = 4;
    const std::vector<std::uint32_t> got = Shown(gif::SteadyPicture(picture, &screen, options));
    const std::uint32_t kept = 0x646464, own = 0x666666, far = 0xA0A0A0;
    EXPECT_EQ(got, (std::vector<std::uint32_t>{kept, kept, kept, kept, kept, kept, kept, kept, kept, kept, far, own, own,
                                               far, kept, own}));

    // Nothing known on screen: the picture's own colours; with a tolerance of 0 only exact
    // repeats are kept.
    EXPECT_EQ(Shown(gif::SteadyPicture(picture, nullptr, options)), Shown(picture));
    options.Tolerance = 0;
    options.MinKeptRun = 1;
    EXPECT_EQ(Shown(gif::SteadyPicture(picture, &screen, options)), Shown(picture));
}

TEST(SteadyPicture, AFullTableIsFittedByWhatLosesLeast)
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
    const TIndexedPicture fitted = gif::SteadyPicture(picture, nullptr, gif::TSteadyOptions{});
    EXPECT_EQ(fitted.Table.size(), 255u);
    EXPECT_EQ(Key(fitted.Table[0]), 0xFFFFFFu); // the most used first
    const std::vector<std::uint32_t> before = Shown(picture), after = Shown(fitted);
    int moved = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) {
            ++moved;
            // to a neighbour one step of red away, same green
            EXPECT_EQ(after[i] & 0x00FF00, before[i] & 0x00FF00);
        }
    EXPECT_EQ(moved, 1);

    // The quality scale: 100 keeps every change, lower qualities allow more and fewer colours.
    EXPECT_EQ(gif::SteadyOptionsForQuality(100).Tolerance, 0);
    EXPECT_LT(gif::SteadyOptionsForQuality(90).Tolerance, gif::SteadyOptionsForQuality(50).Tolerance);
    EXPECT_EQ(gif::SteadyOptionsForQuality(50).MaxColors, 255);
    EXPECT_LT(gif::SteadyOptionsForQuality(10).MaxColors, 255);
    EXPECT_THROW(gif::SteadyOptionsForQuality(0), std::invalid_argument);
}

} // namespace
