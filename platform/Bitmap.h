#pragma once
// Raster bitmaps with switchable pixel formats, and the canvas that draws on them.
#include "platform/Canvas.h"
#include "platform/Geometry.h"
#include "platform/Graphics.h"
#include "platform/Palette.h"
#include "platform/PixelFormat.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

enum class TTransparentMode : std::uint8_t {
    tmAuto,  // the colour of the bottom-left pixel is transparent
    tmFixed, // TransparentColor is transparent
};

class TBitmap : public TGraphic {
public:
    TBitmap();
    TBitmap(int width, int height, TPixelFormat format = TPixelFormat::pf24bit);
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void Assign(const TPersistent* source) override;

    // Windows BMP file layout: file header, 40-byte (or longer) info header, colour table,
    // rows bottom-up (or top-down for a negative height) padded to 4 bytes; 1, 4, 8, 16, 24
    // and 32 bits, uncompressed or with bit-field masks.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;
    // CF_BITMAP: the BMP file image; the palette is a copy of the colour table's.
    void SaveToClipboardFormat(unsigned& format, std::vector<std::uint8_t>& data, HPALETTE& palette) override;
    void LoadFromClipboardFormat(unsigned format, const std::vector<std::uint8_t>& data, HPALETTE palette) override;

    bool Empty() const override { return FWidth == 0 || FHeight == 0; }
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void SetWidth(int width) { SetSize(width, FHeight); }
    void SetHeight(int height) { SetSize(FWidth, height); }
    // Keeps the overlapping pixels; new pixels are zero.
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const { return FFormat; }
    // Converts the pixels in place; indexed targets take the nearest colour of their table.
    void SetPixelFormat(TPixelFormat format);
    int Stride() const { return RowStride(FWidth, BitsPerPixel(FFormat)); }
    // Row y, top row first, in the pixel format's layout (24 bits: blue, green, red; 32 bits:
    // blue, green, red and a fourth byte that SetPixelColor clears and unscaled copies between
    // 32-bit bitmaps keep, so a caller may mark there the pixels that nothing has drawn on).
    std::uint8_t* ScanLine(int y);
    const std::uint8_t* ScanLine(int y) const;

    // The colour table of 1, 4 and 8-bit bitmaps (empty for the others).
    const std::vector<TPaletteEntry>& ColorTable() const { return FColorTable; }
    void SetColorTable(std::vector<TPaletteEntry> entries);
    // A palette made from the colour table, owned by the bitmap; none without a table.
    HPALETTE Palette() override;
    // Takes over the handle: its entries become the colour table.
    void SetPalette(HPALETTE palette) override;

    TColor PixelColor(int x, int y) const;
    void SetPixelColor(int x, int y, TColor color);

    TTransparentMode TransparentMode = TTransparentMode::tmAuto;
    TColor TransparentColorValue = 0;
    // The colour that transparent drawing leaves out.
    TColor TransparentColor() const;
    // A 1-bit bitmap of the same size: bit set where the transparent colour occurs.
    std::unique_ptr<TBitmap> CreateMask() const;

    TCanvas& Canvas() { return FCanvas; }
    // Drawing on the canvas changed the pixels: the bitmap's change handler hears of it.
    void CanvasChanged() { Changed(this); }

    std::string ClassName() const override { return "TBitmap"; }

private:
    void ReleasePalette();
    int NearestIndex(TColor color) const;

    int FWidth = 0;
    int FHeight = 0;
    TPixelFormat FFormat = TPixelFormat::pf24bit;
    std::vector<std::uint8_t> FPixels;
    std::vector<TPaletteEntry> FColorTable;
    HPALETTE FPalette = nullptr;
    TCanvas FCanvas;
};

} // namespace platform
