/*
 * Gives the library's conversions row pointers into bitmaps. TDIBReader switches a bitmap to the
 * wanted format and hands out its scan lines directly. TDIBWriter builds a BMP image in memory
 * instead: the first RowAt allocates the header, colour table and pixels, and Release wraps them
 * in a file header and loads the target from that image.
 */
#include "gif/DIB.h"
#include "gif/GIFErrors.h"
#include "platform/ByteOrder.h"
#include "platform/Streams.h"

#include <cstring>
#include <new>

namespace gif {

using platform::PutDWord;
using platform::PutWord;
using platform::TPixelFormat;

TDIBReader::TDIBReader(platform::TBitmap& bitmap, TPixelFormat format) : TDIB(bitmap, format)
{
    // Switching first means every later RowAt returns rows laid out at the requested depth.
    bitmap.SetPixelFormat(format);
}

std::uint8_t* TDIBReader::RowAt(int row)
{
    return Bitmap().ScanLine(row);
}

TDIBWriter::TDIBWriter(platform::TBitmap& target, platform::HPALETTE palette, int height, int width,
                       TPixelFormat format)
    : TDIB(target, format), FPalette(palette), FHeight(height), FWidth(width)
{
    if (format != TPixelFormat::pf8bit && format != TPixelFormat::pf24bit)
        throw GIFException(msg::UnsupportedPixelFormat);
    if (width == 0 || height == 0)
        throw GIFException(msg::InvalidImageDimensions);
}

TDIBWriter::~TDIBWriter()
{
    try {
        Release();
    } catch (...) {
        // A destructor cannot report; Release is called explicitly where errors matter.
    }
}

void TDIBWriter::CreateDIB()
{
    const bool indexed = Format() == TPixelFormat::pf8bit;
    const int bits = indexed ? 8 : 24;
    const int stride = platform::RowStride(FWidth, bits);
    try {
        // A 40-byte info header, plus 256 four-byte colour entries when indexed: 1064 bytes at 8
        // bits, 40 at 24.
        FInfoSize = 40 + (indexed ? 256 * 4 : 0);
        FInfo.assign(static_cast<std::size_t>(FInfoSize), 0);
        FPixelSize = stride * FHeight;
        FPixels.assign(static_cast<std::size_t>(FPixelSize), 0);
    } catch (const std::bad_alloc&) {
        // Both buffers are emptied, so the next RowAt starts allocation over rather than using
        // half a DIB.
        FInfo.clear();
        FPixels.clear();
        throw platform::EOutOfMemory(msg::DIBAllocFailed);
    }
    // Size, width, height, planes and bit count of the BMP info header; compression and the other
    // fields stay zero from assign.
    std::uint8_t* h = FInfo.data();
    PutDWord(h, 40);
    PutDWord(h + 4, static_cast<std::uint32_t>(FWidth));
    PutDWord(h + 8, static_cast<std::uint32_t>(FHeight)); // positive: rows are stored bottom-up
    PutWord(h + 12, 1);
    PutWord(h + 14, static_cast<std::uint16_t>(bits));
    if (indexed) {
        const auto& entries = platform::PaletteEntries(FPalette);
        PutDWord(h + 32, 256);
        PutDWord(h + 36, static_cast<std::uint32_t>(entries.size()));
        // Palette entries past 256 are ignored, table slots past the palette's size stay zero, and
        // each quad's fourth byte stays zero.
        for (std::size_t i = 0; i < entries.size() && i < 256; ++i) {
            std::uint8_t* quad = h + 40 + 4 * i;
            quad[0] = entries[i].Blue;
            quad[1] = entries[i].Green;
            quad[2] = entries[i].Red;
        }
    }
}

std::uint8_t* TDIBWriter::RowAt(int row)
{
    if (FPixels.empty())
        CreateDIB();
    if (FPixels.empty())
        throw GIFException(msg::NoDIB);
    if (row < 0 || row >= FHeight)
        throw platform::EInvalidGraphicOperation("Scan line index out of range");
    const int stride = FPixelSize / FHeight;
    // Row 0 is the top of the picture but the last stored row: with a height of 4, row 0 starts 3
    // strides in and row 3 at 0.
    return FPixels.data() + static_cast<std::size_t>(FHeight - 1 - row) * static_cast<std::size_t>(stride);
}

std::vector<std::uint8_t> TDIBWriter::FileImage() const
{
    std::vector<std::uint8_t> file(14);
    file[0] = 'B';
    file[1] = 'M';
    // File size, then the pixels' offset: for an 8-bit image the offset is 14 + 1064 = 1078.
    PutDWord(file.data() + 2, static_cast<std::uint32_t>(14 + FInfoSize + FPixelSize));
    PutDWord(file.data() + 10, static_cast<std::uint32_t>(14 + FInfoSize));
    file.insert(file.end(), FInfo.begin(), FInfo.end());
    file.insert(file.end(), FPixels.begin(), FPixels.end());
    return file;
}

void TDIBWriter::Release()
{
    if (FPixels.empty())
        return;
    // The buffers are cleared before loading, so a throw from LoadFromStream leaves nothing for
    // the destructor to load again.
    platform::TMemoryStream stream(FileImage());
    FInfo.clear();
    FPixels.clear();
    Bitmap().LoadFromStream(stream);
}

} // namespace gif
