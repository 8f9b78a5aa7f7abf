/*
 * Keeps a picture as rows of packed bytes, each row Stride() bytes long, in one of several pixel
 * formats; indexed formats read their colours from a colour table, from which a palette handle is
 * built only when first asked and released whenever the table is replaced. PixelColor and
 * SetPixelColor decode and encode each format, and SetPixelFormat converts by reading every pixel
 * as a colour and writing it back in the new format, matching indexed ones to the nearest table
 * entry. Transparent drawing builds a one-bit mask of the pixels equal to the transparent colour.
 */
#include "platform/Bitmap.h"
#include "platform/ByteOrder.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace platform {

namespace {

TColor ColorOfEntry(const TPaletteEntry& e)
{
    return RGBColor(e.Red, e.Green, e.Blue);
}

// Repeats the top bits in the low bits so the full 5-bit range spans 0..255: 31 gives 248 | 7 =
// 255, 16 gives 128 | 4 = 132.
std::uint8_t Expand5(unsigned v)
{
    return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}

// The 6-bit form of the same spread: 63 gives 252 | 3 = 255, 32 gives 128 | 2 = 130.
std::uint8_t Expand6(unsigned v)
{
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

} // namespace

TBitmap::TBitmap() : FCanvas(*this) {}

TBitmap::TBitmap(int width, int height, TPixelFormat format) : FCanvas(*this)
{
    // The format is set before SetSize, because the row stride SetSize allocates depends on the
    // bits per pixel.
    FFormat = format;
    if (IsIndexed(format))
        FColorTable = DefaultColorTable(format);
    SetSize(width, height);
}

TBitmap::~TBitmap()
{
    ReleasePalette();
}

void TBitmap::ReleasePalette()
{
    if (FPalette != nullptr) {
        DeletePalette(FPalette);
        FPalette = nullptr;
    }
}

// Pixels, table and transparency are copied, but not the palette handle; the old handle is
// released because it was built from the old table, and Palette() builds a new one when asked.
void TBitmap::Assign(const TPersistent* source)
{
    if (const auto* other = dynamic_cast<const TBitmap*>(source)) {
        if (other == this)
            return;
        ReleasePalette();
        FWidth = other->FWidth;
        FHeight = other->FHeight;
        FFormat = other->FFormat;
        FPixels = other->FPixels;
        FColorTable = other->FColorTable;
        TransparentMode = other->TransparentMode;
        TransparentColorValue = other->TransparentColorValue;
        SetTransparent(other->Transparent());
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TBitmap::SetSize(int width, int height)
{
    // Negative sizes become zero, and an unchanged size returns without signalling a change.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == FWidth && height == FHeight)
        return;
    // The product is taken in 64 bits so large sizes cannot overflow int before the check; the
    // throw leaves the bitmap unchanged.
    if (static_cast<std::int64_t>(width) * height > MaxBitmapPixels)
        throw EOutOfResources("A bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels is too large");
    const int bits = BitsPerPixel(FFormat);
    const int oldStride = Stride();
    const int newStride = RowStride(width, bits);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(newStride) * static_cast<std::size_t>(height), 0);
    // Only the top-left overlap of old and new is kept: min rows and min stride bytes per row, so
    // a narrower width drops the right-hand pixels and any new area is zero bytes.
    const int rows = std::min(height, FHeight);
    const int bytes = std::min(oldStride, newStride);
    // A bitmap of zero width keeps rows without storage; copying from its null data is
    // undefined even for zero bytes.
    for (int y = 0; bytes > 0 && y < rows; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * newStride,
                    FPixels.data() + static_cast<std::size_t>(y) * oldStride, static_cast<std::size_t>(bytes));
    FPixels = std::move(pixels);
    FWidth = width;
    FHeight = height;
    Changed(this);
}

std::uint8_t* TBitmap::ScanLine(int y)
{
    // Unlike PixelColor, an out-of-range row throws rather than giving a default.
    if (y < 0 || y >= FHeight)
        throw EInvalidGraphicOperation("Scan line index out of range");
    return FPixels.data() + static_cast<std::size_t>(y) * Stride();
}

const std::uint8_t* TBitmap::ScanLine(int y) const
{
    // Reuses the checked non-const lookup; nothing is written through it.
    return const_cast<TBitmap*>(this)->ScanLine(y);
}

void TBitmap::SetColorTable(std::vector<TPaletteEntry> entries)
{
    // Entries past 256 are dropped, since no indexed format holds more.
    if (entries.size() > 256)
        entries.resize(256);
    // The handle made from the old table no longer matches, so it is released before the table is
    // replaced.
    ReleasePalette();
    FColorTable = std::move(entries);
    Changed(this);
}

HPALETTE TBitmap::Palette()
{
    // An empty table gives a null handle; the handle belongs to this bitmap and is deleted by
    // ReleasePalette.
    if (FPalette == nullptr && !FColorTable.empty())
        FPalette = CreatePalette(FColorTable);
    return FPalette;
}

void TBitmap::SetPalette(HPALETTE palette)
{
    // Without this check, SetColorTable would delete the current handle and the same, now deleted,
    // handle would be stored again.
    if (palette == FPalette)
        return;
    std::vector<TPaletteEntry> entries = PaletteEntries(palette);
    SetColorTable(std::move(entries));
    // The given handle is adopted after SetColorTable has released the old one, so this bitmap
    // deletes it later.
    FPalette = palette;
    SetPaletteModified(true);
}

// A linear scan by squared distance; the strict comparison keeps the lowest index among equals, an
// exact match stops early, and an empty table gives 0. The start value exceeds the largest
// possible distance, 3 x 255 x 255 = 195075.
int TBitmap::NearestIndex(TColor color) const
{
    int best = 0;
    int bestDistance = 1 << 30;
    for (std::size_t i = 0; i < FColorTable.size(); ++i) {
        const TPaletteEntry& e = FColorTable[i];
        const int dr = e.Red - RedOf(color);
        const int dg = e.Green - GreenOf(color);
        const int db = e.Blue - BlueOf(color);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
            if (distance == 0)
                break;
        }
    }
    return best;
}

TColor TBitmap::PixelColor(int x, int y) const
{
    if (x < 0 || x >= FWidth || y < 0 || y >= FHeight)
        return 0;
    const std::uint8_t* row = ScanLine(y);
    auto entry = [this](unsigned index) {
        return index < FColorTable.size() ? ColorOfEntry(FColorTable[index]) : TColor{0};
    };
    switch (FFormat) {
    // The leftmost pixel is the most significant bit: x = 10 reads byte 1, bit 7 - 2 = 5.
    case TPixelFormat::pf1bit: return entry((row[x >> 3] >> (7 - (x & 7))) & 1);
    // Even x is the high nibble, odd x the low one.
    case TPixelFormat::pf4bit: return entry((x & 1) != 0 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
    case TPixelFormat::pf8bit: return entry(row[x]);
    case TPixelFormat::pf15bit: {
        const unsigned v = GetWord(row + 2 * x);
        // Red occupies bits 10..14 in 5-5-5 words; the 16-bit case below packs 5-6-5 with red in
        // bits 11..15.
        return RGBColor(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
    }
    case TPixelFormat::pf16bit: {
        const unsigned v = GetWord(row + 2 * x);
        return RGBColor(Expand5((v >> 11) & 31), Expand6((v >> 5) & 63), Expand5(v & 31));
    }
    // Direct formats store blue first, then green, then red.
    case TPixelFormat::pf24bit: return RGBColor(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    case TPixelFormat::pf32bit:
    case TPixelFormat::pfDevice: return RGBColor(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    }
    return 0;
}

void TBitmap::SetPixelColor(int x, int y, TColor color)
{
    if (x < 0 || x >= FWidth || y < 0 || y >= FHeight)
        return;
    std::uint8_t* row = ScanLine(y);
    const std::uint8_t r = RedOf(color), g = GreenOf(color), b = BlueOf(color);
    switch (FFormat) {
    case TPixelFormat::pf1bit: {
        const auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
        // The bit is set whenever the nearest entry is not index 0.
        if (NearestIndex(color) != 0)
            row[x >> 3] |= mask;
        else
            row[x >> 3] &= static_cast<std::uint8_t>(~mask);
        break;
    }
    case TPixelFormat::pf4bit: {
        const auto index = static_cast<std::uint8_t>(NearestIndex(color) & 0x0F);
        std::uint8_t& byte = row[x >> 1];
        byte = (x & 1) != 0 ? static_cast<std::uint8_t>((byte & 0xF0) | index)
                            : static_cast<std::uint8_t>((byte & 0x0F) | (index << 4));
        break;
    }
    case TPixelFormat::pf8bit: row[x] = static_cast<std::uint8_t>(NearestIndex(color)); break;
    case TPixelFormat::pf15bit: {
        // Only the top bits survive: red 200 becomes 200 >> 3 = 25.
        const unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        PutWord(row + 2 * x, static_cast<std::uint16_t>(v));
        break;
    }
    case TPixelFormat::pf16bit: {
        const unsigned v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        PutWord(row + 2 * x, static_cast<std::uint16_t>(v));
        break;
    }
    case TPixelFormat::pf24bit:
        row[3 * x] = b;
        row[3 * x + 1] = g;
        row[3 * x + 2] = r;
        break;
    case TPixelFormat::pf32bit:
    case TPixelFormat::pfDevice:
        row[4 * x] = b;
        row[4 * x + 1] = g;
        row[4 * x + 2] = r;
        row[4 * x + 3] = 0;
        break;
    }
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == FFormat)
        return;
    // Every colour is read under the old format before the pixel buffer is replaced below.
    std::vector<TColor> colors(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight));
    for (int y = 0; y < FHeight; ++y)
        for (int x = 0; x < FWidth; ++x)
            colors[static_cast<std::size_t>(y) * FWidth + x] = PixelColor(x, y);
    ReleasePalette();
    if (IsIndexed(format)) {
        const std::size_t capacity = std::size_t{1} << BitsPerPixel(format);
        // A table that fits the new capacity (2, 16 or 256 entries) is kept, so every index
        // written below fits its field; otherwise the format's default table is used.
        if (FColorTable.empty() || FColorTable.size() > capacity)
            FColorTable = DefaultColorTable(format);
    } else {
        FColorTable.clear();
    }
    FFormat = format;
    // The buffer must start zeroed, because the indexed writes below only OR bits into it, and
    // one-bit pixels of index 0 are never written.
    FPixels.assign(static_cast<std::size_t>(Stride()) * static_cast<std::size_t>(FHeight), 0);
    // Pictures hold few distinct colours compared to their pixels: remember each match.
    std::unordered_map<TColor, int> nearest;
    for (int y = 0; y < FHeight; ++y) {
        std::uint8_t* row = FPixels.data() + static_cast<std::size_t>(y) * Stride();
        for (int x = 0; x < FWidth; ++x) {
            const TColor color = colors[static_cast<std::size_t>(y) * FWidth + x];
            if (!IsIndexed(format)) {
                SetPixelColor(x, y, color);
                continue;
            }
            auto found = nearest.find(color);
            if (found == nearest.end())
                found = nearest.emplace(color, NearestIndex(color)).first;
            const int index = found->second;
            if (format == TPixelFormat::pf8bit)
                row[x] = static_cast<std::uint8_t>(index);
            else if (format == TPixelFormat::pf4bit)
                row[x >> 1] |= static_cast<std::uint8_t>((x & 1) != 0 ? index : index << 4);
            else if (index != 0)
                row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        }
    }
    Changed(this);
}

TColor TBitmap::TransparentColor() const
{
    // Outside the fixed mode the bottom-left pixel decides; an empty bitmap gives 0.
    if (TransparentMode == TTransparentMode::tmFixed)
        return TransparentColorValue;
    return Empty() ? TColor{0} : PixelColor(0, FHeight - 1);
}

std::unique_ptr<TBitmap> TBitmap::CreateMask() const
{
    auto mask = std::make_unique<TBitmap>(FWidth, FHeight, TPixelFormat::pf1bit);
    const TColor transparent = TransparentColor();
    for (int y = 0; y < FHeight; ++y) {
        std::uint8_t* row = mask->ScanLine(y);
        for (int x = 0; x < FWidth; ++x)
            if (PixelColor(x, y) == transparent)
                row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    }
    return mask;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect)
{
    // The whole bitmap is the source; the canvas copies it into rect, through the mask when
    // transparent.
    const TRect source{0, 0, FWidth, FHeight};
    if (Transparent()) {
        const auto mask = CreateMask();
        canvas.CopyMasked(rect, *this, *mask, source);
    } else {
        canvas.CopyRect(rect, *this, source);
    }
}

} // namespace platform
