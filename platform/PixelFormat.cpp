/*
 * Maps bit depths to pixel formats and supplies default colour tables: two entries for 1-bit,
 * sixteen for 4-bit, and a 256-entry halftone table for every other format. Each table is built
 * once on first use as a function-local static and shared by reference afterwards.
 */
#include "platform/PixelFormat.h"

#include <array>
#include <initializer_list>

namespace platform {

TPixelFormat FormatOfBits(int bits)
{
    // Only the listed depths have a format; anything else, such as 2 or 0, falls to pfDevice.
    switch (bits) {
    case 1: return TPixelFormat::pf1bit;
    case 4: return TPixelFormat::pf4bit;
    case 8: return TPixelFormat::pf8bit;
    case 15: return TPixelFormat::pf15bit;
    case 16: return TPixelFormat::pf16bit;
    case 24: return TPixelFormat::pf24bit;
    case 32: return TPixelFormat::pf32bit;
    default: return TPixelFormat::pfDevice;
    }
}

namespace {

std::vector<TPaletteEntry> Entries(std::initializer_list<std::array<int, 3>> colors)
{
    // Values are narrowed to bytes and Flags is left 0, so no entry carries PC_NOCOLLAPSE.
    std::vector<TPaletteEntry> entries;
    for (const auto& c : colors)
        entries.push_back({static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                           static_cast<std::uint8_t>(c[2]), 0});
    return entries;
}

const std::vector<TPaletteEntry>& BlackWhite()
{
    static const auto table = Entries({{0, 0, 0}, {255, 255, 255}});
    return table;
}

} // namespace

const std::vector<TPaletteEntry>& SystemColors20()
{
    static const auto table = Entries({{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                       {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                       {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                       {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                       {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}});
    return table;
}

const std::vector<TPaletteEntry>& VGAColors16()
{
    static const auto table = Entries({{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                       {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                       {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                       {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}});
    return table;
}

const std::vector<TPaletteEntry>& HalftoneColors256()
{
    // The first and last ten system colours frame a 6 x 6 x 6 colour cube and a grey ramp that
    // fills the levels the cube lacks.
    static const std::vector<TPaletteEntry> table = [] {
        const auto& system = SystemColors20();
        // Ten system colours, then 216 cube entries, 20 greys and the last ten system colours: 10
        // + 216 + 20 + 10 = 256, the palette maximum.
        std::vector<TPaletteEntry> entries(system.begin(), system.begin() + 10);
        // Each channel steps by 51 across six levels: 0, 51, ..., 255.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    entries.push_back({static_cast<std::uint8_t>(51 * r), static_cast<std::uint8_t>(51 * g),
                                       static_cast<std::uint8_t>(51 * b), 0});
        for (int i = 1; i <= 20; ++i) {
            // Integer division spaces the greys: i = 1 gives 12 and i = 20 gives 242, so neither 0
            // nor 255 appears in the ramp.
            const auto level = static_cast<std::uint8_t>(i * 255 / 21);
            entries.push_back({level, level, level, 0});
        }
        entries.insert(entries.end(), system.begin() + 10, system.end());
        return entries;
    }();
    return table;
}

const std::vector<TPaletteEntry>& DefaultColorTable(TPixelFormat format)
{
    // Only pf1bit and pf4bit have their own tables; every other format, pfDevice included, gets
    // the halftone table.
    switch (format) {
    case TPixelFormat::pf1bit: return BlackWhite();
    case TPixelFormat::pf4bit: return VGAColors16();
    default: return HalftoneColors256();
    }
}

} // namespace platform
