#pragma once
// Pixel formats of bitmaps, their row layout and the fixed colour tables of indexed formats.
#include "platform/Palette.h"

#include <cstdint>
#include <vector>

namespace platform {

enum class TPixelFormat : std::uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

// Bits per pixel of a format; the device format is a 32-bit true-colour surface here.
constexpr int BitsPerPixel(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf15bit: return 16;
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit:
    case TPixelFormat::pfDevice: return 32;
    }
    return 32;
}

TPixelFormat FormatOfBits(int bits); // 1, 4, 8, 15, 16, 24, 32; anything else is pfDevice

// 1, 4 and 8-bit pixels are indices into a colour table.
constexpr bool IsIndexed(TPixelFormat format)
{
    return format == TPixelFormat::pf1bit || format == TPixelFormat::pf4bit || format == TPixelFormat::pf8bit;
}

// Bytes per row in the device-independent layout: rows padded to 4 bytes. Computed wide, so
// that a row of up to MaxBitmapPixels pixels of up to 32 bits, as a file may declare, does not
// wrap to a short stride.
constexpr int RowStride(int width, int bits)
{
    return static_cast<int>((static_cast<std::int64_t>(width) * bits + 31) / 32 * 4);
}

// Most pixels one bitmap may hold. Bitmap files are untrusted input like GIF files.
constexpr std::int64_t MaxBitmapPixels = std::int64_t{1} << 28;

// Default colour tables for indexed bitmaps and the platform's fixed palettes.
const std::vector<TPaletteEntry>& SystemColors20();   // the 20 static system colours
const std::vector<TPaletteEntry>& HalftoneColors256(); // contains the 20 system colours
const std::vector<TPaletteEntry>& VGAColors16();
// The table a new indexed bitmap of the format starts with: black and white, the 16 VGA
// colours, or the halftone palette.
const std::vector<TPaletteEntry>& DefaultColorTable(TPixelFormat format);

} // namespace platform
