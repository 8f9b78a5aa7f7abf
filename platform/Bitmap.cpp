#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace platform {

int BitsPerPixel(TPixelFormat format)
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

TPixelFormat FormatOfBits(int bits)
{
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

bool IsIndexed(TPixelFormat format)
{
    return format == TPixelFormat::pf1bit || format == TPixelFormat::pf4bit || format == TPixelFormat::pf8bit;
}

std::vector<TPaletteEntry> Entries(std::initializer_list<std::array<int, 3>> colors)
{
    std::vector<TPaletteEntry> entries;
    for (const auto& c : colors)
        entries.push_back({static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                           static_cast<std::uint8_t>(c[2]), 0});
    return entries;
}

TColor ColorOfEntry(const TPaletteEntry& e)
{
    return RGBColor(e.Red, e.Green, e.Blue);
}

const std::vector<TPaletteEntry>& BlackWhite()
{
    static const auto table = Entries({{0, 0, 0}, {255, 255, 255}});
    return table;
}

const std::vector<TPaletteEntry>& DefaultTable(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return BlackWhite();
    case TPixelFormat::pf4bit: return VGAColors16();
    default: return HalftoneColors256();
    }
}

std::uint8_t Expand5(unsigned v)
{
    return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}

std::uint8_t Expand6(unsigned v)
{
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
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
        std::vector<TPaletteEntry> entries(system.begin(), system.begin() + 10);
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    entries.push_back({static_cast<std::uint8_t>(51 * r), static_cast<std::uint8_t>(51 * g),
                                       static_cast<std::uint8_t>(51 * b), 0});
        for (int i = 1; i <= 20; ++i) {
            const auto level = static_cast<std::uint8_t>(i * 255 / 21);
            entries.push_back({level, level, level, 0});
        }
        entries.insert(entries.end(), system.begin() + 10, system.end());
        return entries;
    }();
    return table;
}

// --- TBitmap

TBitmap::TBitmap() : FCanvas(*this) {}

TBitmap::TBitmap(int width, int height, TPixelFormat format) : FCanvas(*this)
{
    FFormat = format;
    if (IsIndexed(format))
        FColorTable = DefaultTable(format);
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
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == FWidth && height == FHeight)
        return;
    if (static_cast<std::int64_t>(width) * height > MaxBitmapPixels)
        throw EOutOfResources("A bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels is too large");
    const int bits = BitsPerPixel(FFormat);
    const int oldStride = Stride();
    const int newStride = RowStride(width, bits);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(newStride) * static_cast<std::size_t>(height), 0);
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
    if (y < 0 || y >= FHeight)
        throw EInvalidGraphicOperation("Scan line index out of range");
    return FPixels.data() + static_cast<std::size_t>(y) * Stride();
}

const std::uint8_t* TBitmap::ScanLine(int y) const
{
    return const_cast<TBitmap*>(this)->ScanLine(y);
}

void TBitmap::SetColorTable(std::vector<TPaletteEntry> entries)
{
    if (entries.size() > 256)
        entries.resize(256);
    ReleasePalette();
    FColorTable = std::move(entries);
    Changed(this);
}

HPALETTE TBitmap::Palette()
{
    if (FPalette == nullptr && !FColorTable.empty())
        FPalette = CreatePalette(FColorTable);
    return FPalette;
}

void TBitmap::SetPalette(HPALETTE palette)
{
    if (palette == FPalette)
        return;
    std::vector<TPaletteEntry> entries = PaletteEntries(palette);
    SetColorTable(std::move(entries));
    FPalette = palette;
    SetPaletteModified(true);
}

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
    case TPixelFormat::pf1bit: return entry((row[x >> 3] >> (7 - (x & 7))) & 1);
    case TPixelFormat::pf4bit: return entry((x & 1) != 0 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
    case TPixelFormat::pf8bit: return entry(row[x]);
    case TPixelFormat::pf15bit: {
        const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
        return RGBColor(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
    }
    case TPixelFormat::pf16bit: {
        const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
        return RGBColor(Expand5((v >> 11) & 31), Expand6((v >> 5) & 63), Expand5(v & 31));
    }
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
        const unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        row[2 * x] = static_cast<std::uint8_t>(v & 0xFF);
        row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
        break;
    }
    case TPixelFormat::pf16bit: {
        const unsigned v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        row[2 * x] = static_cast<std::uint8_t>(v & 0xFF);
        row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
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
    std::vector<TColor> colors(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight));
    for (int y = 0; y < FHeight; ++y)
        for (int x = 0; x < FWidth; ++x)
            colors[static_cast<std::size_t>(y) * FWidth + x] = PixelColor(x, y);
    ReleasePalette();
    if (IsIndexed(format)) {
        const std::size_t capacity = std::size_t{1} << BitsPerPixel(format);
        if (FColorTable.empty() || FColorTable.size() > capacity)
            FColorTable = DefaultTable(format);
    } else {
        FColorTable.clear();
    }
    FFormat = format;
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
    const TRect source{0, 0, FWidth, FHeight};
    if (Transparent()) {
        const auto mask = CreateMask();
        canvas.CopyMasked(rect, *this, *mask, source);
    } else {
        canvas.CopyRect(rect, *this, source);
    }
}

// --- BMP files

namespace {

std::uint32_t Get32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t Get16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

[[noreturn]] void BadBitmap(const std::string& why)
{
    throw EInvalidGraphic("Invalid bitmap: " + why);
}

// Value of a pixel under a bit-field mask, scaled to 8 bits.
std::uint8_t FieldValue(std::uint32_t pixel, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    int bits = 0;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1) != 0)
        ++bits;
    const std::uint32_t value = (pixel & mask) >> shift;
    if (bits >= 8)
        return static_cast<std::uint8_t>(value >> (bits - 8));
    // Repeat the bits to fill 8, so that full intensity stays full.
    std::uint32_t result = 0;
    int filled = 0;
    while (filled < 8) {
        result = (result << bits) | value;
        filled += bits;
    }
    return static_cast<std::uint8_t>(result >> (filled - 8));
}

} // namespace

void TBitmap::LoadFromStream(TStream& stream)
{
    const std::int64_t start = stream.Position();
    const std::int64_t available = stream.Size() - start;
    std::uint8_t fileHeader[14];
    if (stream.Read(fileHeader, 14) != 14 || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        BadBitmap("not a BMP file");
    const std::uint32_t pixelOffset = Get32(fileHeader + 10);
    std::uint8_t sizeBytes[4];
    if (stream.Read(sizeBytes, 4) != 4)
        BadBitmap("the header is cut short");
    const std::uint32_t headerSize = Get32(sizeBytes);
    if (headerSize != 12 && (headerSize < 40 || headerSize > 124))
        BadBitmap("unknown header size " + std::to_string(headerSize));
    std::vector<std::uint8_t> header(headerSize);
    std::memcpy(header.data(), sizeBytes, 4);
    if (stream.Read(header.data() + 4, headerSize - 4) != static_cast<std::int64_t>(headerSize - 4))
        BadBitmap("the header is cut short");

    std::int64_t width = 0;
    std::int64_t height = 0;
    int bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    const bool core = headerSize == 12;
    if (core) {
        width = Get16(header.data() + 4);
        height = Get16(header.data() + 6);
        bits = Get16(header.data() + 10);
    } else {
        width = static_cast<std::int32_t>(Get32(header.data() + 4));
        height = static_cast<std::int32_t>(Get32(header.data() + 8));
        bits = Get16(header.data() + 14);
        compression = Get32(header.data() + 16);
        colorsUsed = Get32(header.data() + 32);
    }
    const bool topDown = height < 0;
    height = topDown ? -height : height;
    if (width <= 0 || height <= 0)
        BadBitmap("no pixels");
    if (width * height > MaxBitmapPixels)
        BadBitmap("too large");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        BadBitmap(std::to_string(bits) + " bits per pixel");
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)) &&
        !(compression == 6 && (bits == 16 || bits == 32)))
        BadBitmap("compression " + std::to_string(compression) + " is not supported");

    std::uint32_t masks[3] = {0, 0, 0};
    if (compression == 3 || compression == 6) {
        if (headerSize >= 52) {
            masks[0] = Get32(header.data() + 40);
            masks[1] = Get32(header.data() + 44);
            masks[2] = Get32(header.data() + 48);
        } else {
            std::uint8_t bytes[12];
            if (stream.Read(bytes, 12) != 12)
                BadBitmap("the colour masks are cut short");
            masks[0] = Get32(bytes);
            masks[1] = Get32(bytes + 4);
            masks[2] = Get32(bytes + 8);
        }
    } else if (bits == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }

    std::vector<TPaletteEntry> table;
    if (bits <= 8) {
        const std::uint32_t entries = colorsUsed == 0 || colorsUsed > (1u << bits) ? (1u << bits) : colorsUsed;
        const int entrySize = core ? 3 : 4;
        std::vector<std::uint8_t> bytes(entries * static_cast<std::uint32_t>(entrySize));
        if (stream.Read(bytes.data(), static_cast<std::int64_t>(bytes.size())) !=
            static_cast<std::int64_t>(bytes.size()))
            BadBitmap("the colour table is cut short");
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint8_t* e = bytes.data() + i * static_cast<std::uint32_t>(entrySize);
            table.push_back({e[2], e[1], e[0], 0});
        }
    }

    const int sourceStride = RowStride(static_cast<int>(width), bits);
    const std::int64_t dataSize = static_cast<std::int64_t>(sourceStride) * height;
    if (pixelOffset >= 14 && pixelOffset <= available)
        stream.SetPosition(start + pixelOffset);
    if (stream.Size() - stream.Position() < dataSize)
        BadBitmap("the pixel data is cut short");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(dataSize));
    stream.ReadBuffer(data.data(), dataSize);

    TPixelFormat format = FormatOfBits(bits);
    const bool standard16 = bits == 16 && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F;
    const bool standard565 = bits == 16 && masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F;
    const bool standard32 = bits == 32 && (compression == 0 || (masks[0] == 0xFF0000 && masks[1] == 0xFF00 &&
                                                                masks[2] == 0xFF));
    const bool convert = (bits == 16 && !standard16 && !standard565) || (bits == 32 && !standard32);
    if (bits == 16)
        format = standard565 ? TPixelFormat::pf16bit : TPixelFormat::pf15bit;
    if (convert)
        format = bits == 16 ? TPixelFormat::pf24bit : TPixelFormat::pf32bit;

    ReleasePalette();
    FFormat = format;
    FColorTable = std::move(table);
    FWidth = static_cast<int>(width);
    FHeight = static_cast<int>(height);
    FPixels.assign(static_cast<std::size_t>(Stride()) * static_cast<std::size_t>(FHeight), 0);
    for (int y = 0; y < FHeight; ++y) {
        const std::uint8_t* source = data.data() + static_cast<std::size_t>(topDown ? y : FHeight - 1 - y) * sourceStride;
        std::uint8_t* target = ScanLine(y);
        if (!convert) {
            std::memcpy(target, source, static_cast<std::size_t>(std::min(sourceStride, Stride())));
            continue;
        }
        for (int x = 0; x < FWidth; ++x) {
            const std::uint32_t pixel = bits == 16 ? Get16(source + 2 * x) : Get32(source + 4 * x);
            SetPixelColor(x, y, RGBColor(FieldValue(pixel, masks[0]), FieldValue(pixel, masks[1]),
                                         FieldValue(pixel, masks[2])));
        }
    }
    Changed(this);
}

void TBitmap::SaveToStream(TStream& stream)
{
    const int bits = BitsPerPixel(FFormat);
    const bool bitFields = FFormat == TPixelFormat::pf16bit;
    // A table count of 0 means a full table to every reader, so an indexed bitmap without one
    // is written with a full table of black, as a device-independent bitmap without a palette
    // is made.
    const std::uint32_t tableEntries = !IsIndexed(FFormat)      ? 0
                                       : FColorTable.empty() ? 1u << bits
                                                             : static_cast<std::uint32_t>(FColorTable.size());
    const std::uint32_t infoSize = 40 + (bitFields ? 12 : 0) + tableEntries * 4;
    const std::uint32_t pixelSize = static_cast<std::uint32_t>(Stride()) * static_cast<std::uint32_t>(FHeight);
    std::vector<std::uint8_t> out;
    out.reserve(14 + infoSize + pixelSize);
    out.push_back('B');
    out.push_back('M');
    Put32(out, 14 + infoSize + pixelSize);
    Put32(out, 0);
    Put32(out, 14 + infoSize);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(FWidth));
    Put32(out, static_cast<std::uint32_t>(FHeight));
    Put16(out, 1);
    Put16(out, static_cast<std::uint16_t>(bits));
    Put32(out, bitFields ? 3 : 0);
    Put32(out, pixelSize);
    Put32(out, 2835); // 72 dots per inch
    Put32(out, 2835);
    Put32(out, tableEntries);
    Put32(out, 0);
    if (bitFields) {
        Put32(out, 0xF800);
        Put32(out, 0x07E0);
        Put32(out, 0x001F);
    }
    for (std::uint32_t i = 0; i < tableEntries; ++i) {
        const TPaletteEntry e = i < FColorTable.size() ? FColorTable[i] : TPaletteEntry{};
        out.insert(out.end(), {e.Blue, e.Green, e.Red, 0});
    }
    for (int y = FHeight - 1; y >= 0; --y) {
        const std::uint8_t* row = ScanLine(y);
        out.insert(out.end(), row, row + Stride());
    }
    stream.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
}

void TBitmap::SaveToClipboardFormat(unsigned& format, std::vector<std::uint8_t>& data, HPALETTE& palette)
{
    TMemoryStream stream;
    SaveToStream(stream);
    format = 2; // CF_BITMAP
    data = stream.Bytes();
    palette = FColorTable.empty() ? nullptr : CreatePalette(FColorTable);
}

void TBitmap::LoadFromClipboardFormat(unsigned format, const std::vector<std::uint8_t>& data, HPALETTE palette)
{
    if (format != 2)
        throw EInvalidGraphic("Unsupported clipboard format");
    TMemoryStream stream(data);
    LoadFromStream(stream);
    if (palette != nullptr && IsIndexed(FFormat) && FColorTable.empty())
        SetColorTable(PaletteEntries(palette));
}

// --- TCanvas

namespace {

// The part of dest inside the bitmap, with the matching source coordinates for a
// nearest-neighbour stretch of srcRect onto dest.
template <class PixelFn>
void ForEachStretched(const TBitmap& target, const TRect& dest, const TRect& srcRect, PixelFn&& fn)
{
    const int destW = dest.Width();
    const int destH = dest.Height();
    const int srcW = srcRect.Width();
    const int srcH = srcRect.Height();
    if (destW <= 0 || destH <= 0 || srcW <= 0 || srcH <= 0)
        return;
    const int x0 = std::max(dest.Left, 0);
    const int x1 = std::min(dest.Right, target.Width());
    const int y0 = std::max(dest.Top, 0);
    const int y1 = std::min(dest.Bottom, target.Height());
    for (int y = y0; y < y1; ++y) {
        const int sy = srcRect.Top + static_cast<int>(static_cast<std::int64_t>(y - dest.Top) * srcH / destH);
        for (int x = x0; x < x1; ++x) {
            const int sx = srcRect.Left + static_cast<int>(static_cast<std::int64_t>(x - dest.Left) * srcW / destW);
            fn(x, y, sx, sy);
        }
    }
}

bool MaskBit(const TBitmap& mask, int x, int y)
{
    if (x < 0 || y < 0 || x >= mask.Width() || y >= mask.Height())
        return false;
    return mask.PixelColor(x, y) != 0;
}

} // namespace

void TCanvas::Changed()
{
    if (OnChange)
        OnChange(&FBitmap);
    FBitmap.CanvasChanged();
}

void TCanvas::FillRect(const TRect& rect)
{
    const int x0 = std::max(rect.Left, 0);
    const int x1 = std::min(rect.Right, FBitmap.Width());
    const int y0 = std::max(rect.Top, 0);
    const int y1 = std::min(rect.Bottom, FBitmap.Height());
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            FBitmap.SetPixelColor(x, y, BrushColor);
    Changed();
}

TColor TCanvas::Pixel(int x, int y) const
{
    return FBitmap.PixelColor(x, y);
}

void TCanvas::SetPixel(int x, int y, TColor color)
{
    FBitmap.SetPixelColor(x, y, color);
    Changed();
}

void TCanvas::Draw(int x, int y, TGraphic& graphic)
{
    graphic.Draw(*this, TRect{x, y, x + graphic.Width(), y + graphic.Height()});
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic)
{
    graphic.Draw(*this, rect);
}

void TCanvas::CopyRect(const TRect& dest, const TBitmap& source, const TRect& srcRect)
{
    const bool sameLayout = FBitmap.PixelFormat() == source.PixelFormat() &&
                            BitsPerPixel(source.PixelFormat()) >= 24 && dest.Width() == srcRect.Width() &&
                            dest.Height() == srcRect.Height() && &source != &FBitmap;
    if (sameLayout && srcRect.Left >= 0 && srcRect.Top >= 0 && srcRect.Right <= source.Width() &&
        srcRect.Bottom <= source.Height()) {
        // Same layout, no scaling: whole rows at a time.
        const int bytes = BitsPerPixel(source.PixelFormat()) / 8;
        const int x0 = std::max(dest.Left, 0);
        const int x1 = std::min(dest.Right, FBitmap.Width());
        const int y0 = std::max(dest.Top, 0);
        const int y1 = std::min(dest.Bottom, FBitmap.Height());
        if (x0 < x1)
            for (int y = y0; y < y1; ++y)
                std::memcpy(FBitmap.ScanLine(y) + x0 * bytes,
                            source.ScanLine(srcRect.Top + y - dest.Top) + (srcRect.Left + x0 - dest.Left) * bytes,
                            static_cast<std::size_t>((x1 - x0) * bytes));
    } else {
        ForEachStretched(FBitmap, dest, srcRect, [&](int x, int y, int sx, int sy) {
            FBitmap.SetPixelColor(x, y, source.PixelColor(sx, sy));
        });
    }
    Changed();
}

void TCanvas::CopyMasked(const TRect& dest, const TBitmap& source, const TBitmap& mask, const TRect& srcRect)
{
    ForEachStretched(FBitmap, dest, srcRect, [&](int x, int y, int sx, int sy) {
        if (!MaskBit(mask, sx, sy))
            FBitmap.SetPixelColor(x, y, source.PixelColor(sx, sy));
    });
    Changed();
}

} // namespace platform
