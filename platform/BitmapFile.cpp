/*
 * Reads and writes the Windows BMP file image of a TBitmap and passes it through the clipboard
 * format. LoadFromStream checks the headers, settles masks and a colour table, then rebuilds the
 * pixels top row first, converting only bit-field layouts that no pixel format holds. SaveToStream
 * writes the reverse, bottom-up after a 40-byte info header. The clipboard methods run the same
 * file image through a memory stream.
 */
#include "platform/Bitmap.h"
#include "platform/ByteOrder.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace platform {

namespace {

// Every parse failure goes through here, as EInvalidGraphic with its default damaged-data kind.
[[noreturn]] void BadBitmap(const std::string& why)
{
    throw EInvalidGraphic("Invalid bitmap: " + why);
}

// Value of a pixel under a bit-field mask, scaled to 8 bits.
std::uint8_t FieldValue(std::uint32_t pixel, std::uint32_t mask)
{
    // A zero mask has no set bit, so the shift search below would never end; the channel reads as
    // 0 instead.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    int bits = 0;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1) != 0)
        ++bits;
    const std::uint32_t value = (pixel & mask) >> shift;
    // Wide fields keep their top 8 bits: mask 0xFF0000 gives shift 16 and bits 8, so the value is
    // used unchanged.
    if (bits >= 8)
        return static_cast<std::uint8_t>(value >> (bits - 8));
    // Repeat the bits to fill 8, so that full intensity stays full.
    std::uint32_t result = 0;
    int filled = 0;
    // Example: a 5-bit field of 31 becomes 1023 after 10 bits, and 1023 >> 2 is 255; a value of 16
    // gives 528 >> 2, which is 132.
    while (filled < 8) {
        result = (result << bits) | value;
        filled += bits;
    }
    return static_cast<std::uint8_t>(result >> (filled - 8));
}

} // namespace

void TBitmap::LoadFromStream(TStream& stream)
{
    // Offsets in the file count from the stream's current position, so a BMP image inside a larger
    // stream loads as well.
    const std::int64_t start = stream.Position();
    const std::int64_t available = stream.Size() - start;
    std::uint8_t fileHeader[14];
    if (stream.Read(fileHeader, 14) != 14 || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        BadBitmap("not a BMP file");
    const std::uint32_t pixelOffset = GetDWord(fileHeader + 10);
    std::uint8_t sizeBytes[4];
    if (stream.Read(sizeBytes, 4) != 4)
        BadBitmap("the header is cut short");
    const std::uint32_t headerSize = GetDWord(sizeBytes);
    // 12 is the core header; 40 up to 124 covers the info header and its longer versions, of whose
    // extra fields only the masks are read.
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
    // The core header holds unsigned 16-bit sizes and no compression or colour count, so those
    // stay 0.
    if (core) {
        width = GetWord(header.data() + 4);
        height = GetWord(header.data() + 6);
        bits = GetWord(header.data() + 10);
    } else {
        width = static_cast<std::int32_t>(GetDWord(header.data() + 4));
        // Height is signed in the info header: a negative value marks rows stored top-down.
        height = static_cast<std::int32_t>(GetDWord(header.data() + 8));
        bits = GetWord(header.data() + 14);
        compression = GetDWord(header.data() + 16);
        colorsUsed = GetDWord(header.data() + 32);
    }
    const bool topDown = height < 0;
    height = topDown ? -height : height;
    if (width <= 0 || height <= 0)
        BadBitmap("no pixels");
    // Both factors are 64-bit, so the product cannot wrap before the size check.
    if (width * height > MaxBitmapPixels)
        BadBitmap("too large");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        BadBitmap(std::to_string(bits) + " bits per pixel");
    // Only uncompressed data, or the bit-field compressions 3 and 6 at 16 or 32 bits, are
    // accepted.
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)) &&
        !(compression == 6 && (bits == 16 || bits == 32)))
        BadBitmap("compression " + std::to_string(compression) + " is not supported");

    std::uint32_t masks[3] = {0, 0, 0};
    if (compression == 3 || compression == 6) {
        // Headers of 52 bytes or more hold the three masks at offset 40; after a plain 40-byte
        // header they follow in the stream, before the colour table.
        if (headerSize >= 52) {
            masks[0] = GetDWord(header.data() + 40);
            masks[1] = GetDWord(header.data() + 44);
            masks[2] = GetDWord(header.data() + 48);
        } else {
            std::uint8_t bytes[12];
            if (stream.Read(bytes, 12) != 12)
                BadBitmap("the colour masks are cut short");
            masks[0] = GetDWord(bytes);
            masks[1] = GetDWord(bytes + 4);
            masks[2] = GetDWord(bytes + 8);
        }
    } else if (bits == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }

    std::vector<TPaletteEntry> table;
    if (bits <= 8) {
        // A count of 0, or one above 2 to the bits, means the full table: 256 entries for 8 bits,
        // 2 for 1 bit.
        const std::uint32_t entries = colorsUsed == 0 || colorsUsed > (1u << bits) ? (1u << bits) : colorsUsed;
        // Core entries are 3 bytes, others 4 with a spare byte; both are stored blue, green, red,
        // so the bytes are reversed into the entry.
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
    // An offset outside the stream is ignored, and the pixels are read from right after the table
    // and masks.
    if (pixelOffset >= 14 && pixelOffset <= available)
        stream.SetPosition(start + pixelOffset);
    // The size check comes before allocation, so a truncated file fails without reserving its
    // claimed size.
    if (stream.Size() - stream.Position() < dataSize)
        BadBitmap("the pixel data is cut short");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(dataSize));
    stream.ReadBuffer(data.data(), dataSize);

    TPixelFormat format = FormatOfBits(bits);
    // Layouts that match a pixel format are copied as they are: 5-5-5 as pf15bit, 5-6-5 as
    // pf16bit, 32-bit with byte-aligned blue, green, red. Others, such as 16-bit with masks
    // 0x0F00, 0x00F0, 0x000F, are converted pixel by pixel to 24 or 32 bits.
    const bool standard16 = bits == 16 && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F;
    const bool standard565 = bits == 16 && masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F;
    const bool standard32 = bits == 32 && (compression == 0 || (masks[0] == 0xFF0000 && masks[1] == 0xFF00 &&
                                                                masks[2] == 0xFF));
    const bool convert = (bits == 16 && !standard16 && !standard565) || (bits == 32 && !standard32);
    if (bits == 16)
        format = standard565 ? TPixelFormat::pf16bit : TPixelFormat::pf15bit;
    if (convert)
        format = bits == 16 ? TPixelFormat::pf24bit : TPixelFormat::pf32bit;

    // All checks and reads lie above, so a refused file throws before any of the bitmap's fields
    // change.
    ReleasePalette();
    FFormat = format;
    FColorTable = std::move(table);
    FWidth = static_cast<int>(width);
    FHeight = static_cast<int>(height);
    FPixels.assign(static_cast<std::size_t>(Stride()) * static_cast<std::size_t>(FHeight), 0);
    for (int y = 0; y < FHeight; ++y) {
        // Without the top-down flag the file stores the bottom row first, so display row y comes
        // from file row FHeight - 1 - y.
        const std::uint8_t* source = data.data() + static_cast<std::size_t>(topDown ? y : FHeight - 1 - y) * sourceStride;
        std::uint8_t* target = ScanLine(y);
        if (!convert) {
            std::memcpy(target, source, static_cast<std::size_t>(std::min(sourceStride, Stride())));
            continue;
        }
        for (int x = 0; x < FWidth; ++x) {
            // Converted pixels go through SetPixelColor, so the fourth byte of their 32-bit pixels
            // is cleared.
            const std::uint32_t pixel = bits == 16 ? GetWord(source + 2 * x) : GetDWord(source + 4 * x);
            SetPixelColor(x, y, RGBColor(FieldValue(pixel, masks[0]), FieldValue(pixel, masks[1]),
                                         FieldValue(pixel, masks[2])));
        }
    }
    Changed(this);
}

void TBitmap::SaveToStream(TStream& stream)
{
    const int bits = BitsPerPixel(FFormat);
    // Only pf16bit needs masks, since 5-6-5 differs from the default 16-bit layout; pf15bit is
    // written plain.
    const bool bitFields = FFormat == TPixelFormat::pf16bit;
    // A table count of 0 means a full table to every reader, so an indexed bitmap without one
    // is written with a full table of black, as a device-independent bitmap without a palette
    // is made.
    const std::uint32_t tableEntries = !IsIndexed(FFormat)      ? 0
                                       : FColorTable.empty() ? 1u << bits
                                                             : static_cast<std::uint32_t>(FColorTable.size());
    // Example: an 8-bit bitmap with an empty table writes 256 black entries, an info size of 40 +
    // 1024 = 1064, and pixels starting at offset 1078.
    const std::uint32_t infoSize = 40 + (bitFields ? 12 : 0) + tableEntries * 4;
    const std::uint32_t pixelSize = static_cast<std::uint32_t>(Stride()) * static_cast<std::uint32_t>(FHeight);
    std::vector<std::uint8_t> out;
    out.reserve(14 + infoSize + pixelSize);
    out.push_back('B');
    out.push_back('M');
    AppendDWord(out, 14 + infoSize + pixelSize);
    AppendDWord(out, 0);
    AppendDWord(out, 14 + infoSize);
    AppendDWord(out, 40);
    AppendDWord(out, static_cast<std::uint32_t>(FWidth));
    // A positive height declares bottom-up rows, which is why the loop below writes the last row
    // first.
    AppendDWord(out, static_cast<std::uint32_t>(FHeight));
    AppendWord(out, 1);
    AppendWord(out, static_cast<std::uint16_t>(bits));
    AppendDWord(out, bitFields ? 3 : 0);
    AppendDWord(out, pixelSize);
    AppendDWord(out, 2835); // 72 dots per inch
    AppendDWord(out, 2835);
    AppendDWord(out, tableEntries);
    AppendDWord(out, 0);
    if (bitFields) {
        AppendDWord(out, 0xF800);
        AppendDWord(out, 0x07E0);
        AppendDWord(out, 0x001F);
    }
    for (std::uint32_t i = 0; i < tableEntries; ++i) {
        // Only an empty table reaches the zero-filled entry, so its whole table is black.
        const TPaletteEntry e = i < FColorTable.size() ? FColorTable[i] : TPaletteEntry{};
        out.insert(out.end(), {e.Blue, e.Green, e.Red, 0});
    }
    for (int y = FHeight - 1; y >= 0; --y) {
        const std::uint8_t* row = ScanLine(y);
        // Each row goes out with its full stride, padding included, matching pixelSize.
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
    // Non-indexed bitmaps, and indexed ones without a table, give no palette.
    palette = FColorTable.empty() ? nullptr : CreatePalette(FColorTable);
}

void TBitmap::LoadFromClipboardFormat(unsigned format, const std::vector<std::uint8_t>& data, HPALETTE palette)
{
    if (format != 2)
        throw EInvalidGraphic("Unsupported clipboard format");
    TMemoryStream stream(data);
    LoadFromStream(stream);
    // The passed palette only fills a table the loaded indexed bitmap lacks; a table read from the
    // data wins.
    if (palette != nullptr && IsIndexed(FFormat) && FColorTable.empty())
        SetColorTable(PaletteEntries(palette));
}

} // namespace platform
