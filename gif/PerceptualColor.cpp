/*
 * Builds fixed-point lookup tables that turn each 8-bit red, green and blue level into its share
 * of luma and of the two colour differences, so that Key and Distance need only sums of table
 * entries. The colour-difference tables are scaled by the square root of the weight, so their
 * squared steps count weight times as much as luma's.
 */
#include "gif/PerceptualColor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace gif {

TPerceptualSpace::TPerceptualSpace(double chromaWeight)
{
    // Written as a negation so that NaN is rejected too.
    if (!(chromaWeight > 0 && chromaWeight <= 1))
        throw std::invalid_argument("TPerceptualSpace: the weight of colour must lie above 0 and at most 1");
    const double s = std::sqrt(chromaWeight);
    static constexpr double Luma[3] = {0.299, 0.587, 0.114};
    static constexpr double BlueDifference[3] = {-0.168736, -0.331264, 0.5};
    static constexpr double RedDifference[3] = {0.5, -0.418688, -0.081312};
    const double one = 1 << Shift;
    for (int c = 0; c < 3; ++c)
        for (int level = 0; level < 256; ++level) {
            FLuma[c][level] = static_cast<int>(std::lround(Luma[c] * level * one));
            FBlue[c][level] = static_cast<int>(std::lround(s * BlueDifference[c] * level * one));
            FRed[c][level] = static_cast<int>(std::lround(s * RedDifference[c] * level * one));
        }
}

int TPerceptualSpace::Level(int fixed)
{
    // Adds half a level (2048) before shifting. For example, 312300, red 255's share of luma,
    // rounds to level 76.
    return std::clamp((fixed + (1 << (Shift - 1))) >> Shift, 0, 255);
}

int TPerceptualSpace::Distance(std::uint32_t rgb1, std::uint32_t rgb2) const
{
    const auto component = [](const std::array<std::array<int, 256>, 3>& table, std::uint32_t rgb) {
        return table[0][rgb >> 16] + table[1][(rgb >> 8) & 0xFF] + table[2][rgb & 0xFF];
    };
    const double dy = component(FLuma, rgb1) - component(FLuma, rgb2);
    const double du = component(FBlue, rgb1) - component(FBlue, rgb2);
    const double dv = component(FRed, rgb1) - component(FRed, rgb2);
    const double one = 1 << Shift;
    // Black against white: each colour-difference table set sums to zero across red, green and
    // blue, leaving 255 levels of luma, so the distance is about 65025.
    return static_cast<int>(std::lround((dy * dy + du * du + dv * dv) / (one * one)));
}

} // namespace gif
