#pragma once
// The drawing surface of a bitmap.
#include "platform/Geometry.h"
#include "platform/Graphics.h"

namespace platform {

class TBitmap;

// Draws on a bitmap. Colours are TColor; on indexed bitmaps a colour becomes the nearest entry
// of the colour table.
class TCanvas {
public:
    explicit TCanvas(TBitmap& bitmap) : FBitmap(bitmap) {}

    TBitmap& Bitmap() const { return FBitmap; }

    TColor BrushColor = 0xFFFFFF;
    // Called after drawing operations changed the surface.
    TNotifyEvent OnChange;

    // False once the surface has been given up (see Invalidate); painters that check their
    // canvas stop drawing on one that is no longer valid.
    bool Valid() const { return FValid; }
    void Invalidate() { FValid = false; }

    void FillRect(const TRect& rect);
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);
    void Draw(int x, int y, TGraphic& graphic);
    void StretchDraw(const TRect& rect, TGraphic& graphic);
    // Copies source's srcRect into dest, stretched with nearest-neighbour sampling.
    void CopyRect(const TRect& dest, const TBitmap& source, const TRect& srcRect);
    // As CopyRect, but where mask (1 bit per pixel, source size, set = transparent) is set the
    // destination keeps its pixels.
    void CopyMasked(const TRect& dest, const TBitmap& source, const TBitmap& mask, const TRect& srcRect);
    void Changed();

private:
    TBitmap& FBitmap;
    bool FValid = true;
};

} // namespace platform
