// The lossy LZW walk: what it may change and what it must keep.
#include "gif/ColorMap.h"
#include "gif/FitToSize.h"
#include "gif/LossyLZW.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using gif::TGIFColor;

// A ramp of close greys with a transparent index (0) and a far colour (1).
std::vector<TGIFColor> Table()
{
    std::vector<TGIFColor> table{{0, 0, 0}, {255, 0, 0}};
    for (int i = 0; i < 30; ++i)
        table.push_back({static_cast<std::uint8_t>(100 + i), static_cast<std::uint8_t>(100 + i),
                         static_cast<std::uint8_t>(100 + i)});
    return table;
}

// Rows of greys that wander by a step or two, with transparent runs and a red pixel here and there.
std::vector<std::uint8_t> Pixels(int width, int height)
{
    std::vector<std::uint8_t> pixels;
    std::uint32_t noise = 3;
    for (int i = 0; i < width * height; ++i) {
        noise = noise * 1103515245 + 12345;
        const int r = static_cast<int>((noise >> 16) % 40);
        pixels.push_back(static_cast<std::uint8_t>(r < 4 ? 0 : r == 4 ? 1 : 2 + (i % width) / 4 % 28 + r % 2));
    }
    return pixels;
}

TEST(LossyLZW, ChangesOnlyWithinTheLimitAndKeepsTransparencyWhereNothingIsKnownUnderIt)
{
    const std::vector<TGIFColor> table = Table();
    const int width = 64, height = 24;
    const std::vector<std::uint8_t> in = Pixels(width, height);
    EXPECT_EQ(gif::LossyPixels(in.data(), width, height, false, table.data(), 32, 0, 0), in);
    for (const bool interlaced : {false, true}) {
        const std::vector<std::uint8_t> out = gif::LossyPixels(in.data(), width, height, interlaced, table.data(), 32, 0, 80);
        ASSERT_EQ(out.size(), in.size());
        int changed = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            // Transparent pixels stay, nothing else becomes one, and the far colour is never taken
            // for a grey nor a grey for it.
            EXPECT_EQ(in[i] == 0, out[i] == 0) << i;
            EXPECT_EQ(in[i] == 1, out[i] == 1) << i;
            changed += in[i] != out[i];
        }
        EXPECT_GT(changed, 0) << interlaced;
    }

    // With what lies under the frame known, a transparent pixel may take a colour close to it.
    std::vector<std::uint32_t> under(in.size(), 0x707070); // the grey at index 14
    const std::vector<std::uint8_t> out = gif::LossyPixels(in.data(), width, height, false, table.data(), 32, 0, 80, &under);
    int taken = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(in[i] == 1, out[i] == 1) << i;
        taken += in[i] == 0 && out[i] != 0;
    }
    EXPECT_GT(taken, 0);
}

TEST(LossyLZW, ATransparentPixelIsHeldToWhatItWasMeantToShowNotToWhatEarlierChangesLeft)
{
    // Runs of grey 125 and of transparent pixels over grey 129, which the walk of an earlier frame
    // left where grey 100 was meant. Measured against 129, the transparent pixels would take 125
    // and lengthen the runs; measured against 100 they are too far from it.
    const std::vector<TGIFColor> table = Table();
    const int width = 64, height = 8;
    std::vector<std::uint8_t> in;
    for (int i = 0; i < width * height; ++i)
        in.push_back(static_cast<std::uint8_t>(i % 8 < 6 ? 27 : 0));
    const std::vector<std::uint32_t> under(in.size(), 0x818181), meant(in.size(), 0x646464);
    const auto takenFromTransparent = [&](const std::vector<std::uint32_t>* held) {
        const std::vector<std::uint8_t> out =
            gif::LossyPixels(in.data(), width, height, false, table.data(), 32, 0, 80, &under, held);
        int taken = 0;
        for (std::size_t i = 0; i < in.size(); ++i)
            taken += in[i] == 0 && out[i] != 0;
        return taken;
    };
    EXPECT_GT(takenFromTransparent(nullptr), 0);
    EXPECT_EQ(takenFromTransparent(&meant), 0);
}

TEST(ParseByteSize, ReadsBytesAndBinaryUnits)
{
    const struct {
        const char* text;
        std::int64_t bytes; // 0: refused
    } cases[] = {{"300000", 300000}, {"256K", 262144}, {"256k", 262144}, {"8M", 8388608}, {"1.5M", 1572864},
                 {"10MB", 10485760}, {"2G", 2147483648}, {"0", 0}, {"1.5", 0}, {"K", 0}, {"12Q", 0},
                 {"-5", 0}, {"", 0}, {"1..2M", 0}, {"2000G", 0}};
    for (const auto& c : cases) {
        std::int64_t bytes = 0;
        EXPECT_EQ(gif::ParseByteSize(c.text, bytes), c.bytes != 0) << c.text;
        if (c.bytes != 0) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

} // namespace
