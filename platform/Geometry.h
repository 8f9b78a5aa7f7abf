#pragma once
// Colour values and rectangles as the platform keeps them.
#include <cstdint>

namespace platform {

// 0x00BBGGRR: red in the low byte, then green, then blue; the top byte is zero.
using TColor = std::uint32_t;

constexpr TColor RGBColor(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
constexpr std::uint8_t RedOf(TColor c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t GreenOf(TColor c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t BlueOf(TColor c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }

// (left, top, right, bottom); right and bottom are exclusive.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

// a * b / c with a 64-bit intermediate, rounded to nearest with halves away from zero;
// -1 when c is 0.
int MulDiv(int a, int b, int c);
// The same, with the whole 64-bit result: for values from files, which must not wrap.
std::int64_t MulDivWide(int a, int b, int c);

} // namespace platform
