/*
 * Creates, releases and reads palette handles, and does the rounded multiply-divide used for
 * scaling.
 */
#include "platform/Palette.h"
#include "platform/Geometry.h"

#include <cmath>
#include <cstdlib>

namespace platform {

TPaletteObject::TPaletteObject(std::vector<TPaletteEntry> entries) : FEntries(std::move(entries))
{
    if (FEntries.size() > MaxPaletteEntries)
        FEntries.resize(MaxPaletteEntries);
}

HPALETTE CreatePalette(std::vector<TPaletteEntry> entries)
{
    return new TPaletteObject(std::move(entries));
}

void DeletePalette(HPALETTE palette)
{
    delete palette;
}

const std::vector<TPaletteEntry>& PaletteEntries(HPALETTE palette)
{
    // A static empty table lets a null handle still return a reference that stays valid.
    static const std::vector<TPaletteEntry> none;
    return palette != nullptr ? palette->Entries() : none;
}

std::int64_t MulDivWide(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const long long product = static_cast<long long>(a) * b;
    long long quotient = product / c;
    // Division truncates toward zero, so the remainder decides rounding: 7 / 2 gives 3 rem 1, and
    // 2 * 1 >= 2 lifts it to 4; -7 / 2 gives -3 rem -1 with signs differing, so -4.
    const long long remainder = product % c;
    // Halves round away from zero.
    if (2 * std::llabs(remainder) >= std::llabs(static_cast<long long>(c)))
        quotient += ((product < 0) != (c < 0)) ? -1 : 1;
    return quotient;
}

int MulDiv(int a, int b, int c)
{
    return static_cast<int>(MulDivWide(a, b, c));
}

} // namespace platform
