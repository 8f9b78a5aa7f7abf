#pragma once
// Row access to platform bitmaps for the library's conversions.
#include "platform/Bitmap.h"

#include <cstdint>
#include <vector>

namespace gif {

// A bitmap served row by row in one pixel format.
class TDIB {
public:
    TDIB(platform::TBitmap& bitmap, platform::TPixelFormat format) : FBitmap(bitmap), FFormat(format) {}
    virtual ~TDIB() = default;
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;

    virtual std::uint8_t* RowAt(int row) = 0;
    platform::TPixelFormat Format() const { return FFormat; }
    platform::TBitmap& Bitmap() const { return FBitmap; }

private:
    platform::TBitmap& FBitmap;
    platform::TPixelFormat FFormat;
};

// Reads a bitmap at a given depth. Creating it switches the bitmap itself to that format.
class TDIBReader : public TDIB {
public:
    TDIBReader(platform::TBitmap& bitmap, platform::TPixelFormat format);
    std::uint8_t* RowAt(int row) override;
};

// Builds an 8 or 24-bit device-independent bitmap in memory, allocated on the first row
// request; releasing the writer hands the picture to the target bitmap.
class TDIBWriter : public TDIB {
public:
    // palette: the colours of the 8-bit colour table (not owned); none gives an all-zero table.
    TDIBWriter(platform::TBitmap& target, platform::HPALETTE palette, int height, int width,
               platform::TPixelFormat format);
    ~TDIBWriter() override;

    std::uint8_t* RowAt(int row) override;
    // Hands the picture to the target (when a row was ever requested) and frees the DIB. The
    // destructor does the same, swallowing errors; call Release to see them.
    void Release();
    // The in-memory BMP file image the target is loaded from when the writer is released.
    std::vector<std::uint8_t> FileImage() const;

private:
    void CreateDIB();

    std::vector<std::uint8_t> FInfo;   // header and colour table
    std::vector<std::uint8_t> FPixels; // rows bottom-up, padded to 4 bytes
    int FInfoSize = 0;
    int FPixelSize = 0;
    platform::HPALETTE FPalette;
    int FHeight;
    int FWidth;
};

} // namespace gif
