#pragma once
// Palette objects: immutable tables of up to 256 RGB entries, reached through handles.
// "Deleting" a handle releases the object; a null handle means no palette.
#include <cstdint>
#include <vector>

namespace platform {

struct TPaletteEntry {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    std::uint8_t Flags = 0;
    bool operator==(const TPaletteEntry&) const = default;
};

// Keeps identical entries apart instead of letting the display merge them.
constexpr std::uint8_t PC_NOCOLLAPSE = 0x04;
constexpr int MaxPaletteEntries = 256;

class TPaletteObject {
public:
    explicit TPaletteObject(std::vector<TPaletteEntry> entries);
    const std::vector<TPaletteEntry>& Entries() const { return FEntries; }

private:
    std::vector<TPaletteEntry> FEntries;
};

using HPALETTE = const TPaletteObject*;

// Entries beyond 256 are dropped.
HPALETTE CreatePalette(std::vector<TPaletteEntry> entries);
void DeletePalette(HPALETTE palette);
// Entries of a palette; empty for a null handle.
const std::vector<TPaletteEntry>& PaletteEntries(HPALETTE palette);

} // namespace platform
