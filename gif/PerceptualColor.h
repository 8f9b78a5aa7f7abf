#pragma once
// Colours placed so that their distance follows what the eye sees of a difference: brightness
// (luma, 0.299 R + 0.587 G + 0.114 B) at full weight, and the two colour differences (blue and
// red against luma) at a lower one, since fine detail and small steps are seen far more in
// brightness than in hue. A palette chosen in this space spends its entries on the steps of
// brightness that show, and a pixel mapped in it takes the entry that looks nearest.
//
// The space is linear in red, green and blue, so means of colours taken here are the colours'
// means. Its three axes are held as 8-bit levels, so that the quantizer's cuts, its refinement
// and the exact nearest-colour lookup (gif/WuQuantizer.h) work in it unchanged.
#include "platform/Palette.h"

#include <array>
#include <cstdint>

namespace gif {

class TPerceptualSpace {
public:
    // chromaWeight: how much a squared step of colour difference counts against one of luma,
    // above 0 and at most 1.
    explicit TPerceptualSpace(double chromaWeight);

    // (luma << 16 | blue difference << 8 | red difference), each rounded to 0..255.
    std::uint32_t Key(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const
    {
        const int y = FLuma[0][red] + FLuma[1][green] + FLuma[2][blue];
        const int u = FBlue[0][red] + FBlue[1][green] + FBlue[2][blue];
        const int v = FRed[0][red] + FRed[1][green] + FRed[2][blue];
        return static_cast<std::uint32_t>(Level(y)) << 16 | static_cast<std::uint32_t>(Level(u + Middle)) << 8 |
               static_cast<std::uint32_t>(Level(v + Middle));
    }
    std::uint32_t Key(const platform::TPaletteEntry& e) const { return Key(e.Red, e.Green, e.Blue); }
    // The squared distance between two colours (red << 16 | green << 8 | blue) in this space,
    // in squared levels of luma.
    int Distance(std::uint32_t rgb1, std::uint32_t rgb2) const;

private:
    static constexpr int Shift = 12; // fixed point of the tables
    static constexpr int Middle = 128 << Shift;
    static int Level(int fixed);

    std::array<std::array<int, 256>, 3> FLuma{}, FBlue{}, FRed{};
};

} // namespace gif
