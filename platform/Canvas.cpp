/*
 * Drawing operations of a canvas on its bitmap. Each reads and writes through the bitmap's
 * PixelColor and SetPixelColor, clipped to the bitmap, and ends in Changed, which tells OnChange
 * and then the bitmap's own handler. Stretched and masked copies share one nearest-neighbour walk;
 * an unscaled copy between same-format 24 or 32-bit bitmaps moves row bytes instead.
 */
#include "platform/Canvas.h"
#include "platform/Bitmap.h"

#include <algorithm>
#include <cstring>

namespace platform {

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
    // Only dest is clipped to the target; source coordinates are mapped, not clipped.
    const int x0 = std::max(dest.Left, 0);
    const int x1 = std::min(dest.Right, target.Width());
    const int y0 = std::max(dest.Top, 0);
    const int y1 = std::min(dest.Bottom, target.Height());
    for (int y = y0; y < y1; ++y) {
        // Sampling rounds down in 64 bits: a 2-pixel source on a 4-pixel dest maps dest offsets 0
        // to 3 to source 0, 0, 1, 1.
        const int sy = srcRect.Top + static_cast<int>(static_cast<std::int64_t>(y - dest.Top) * srcH / destH);
        for (int x = x0; x < x1; ++x) {
            const int sx = srcRect.Left + static_cast<int>(static_cast<std::int64_t>(x - dest.Left) * srcW / destW);
            fn(x, y, sx, sy);
        }
    }
}

bool MaskBit(const TBitmap& mask, int x, int y)
{
    // Pixels outside the mask count as unset, so they are copied.
    if (x < 0 || y < 0 || x >= mask.Width() || y >= mask.Height())
        return false;
    return mask.PixelColor(x, y) != 0;
}

} // namespace

void TCanvas::Changed()
{
    if (OnChange)
        OnChange(&FBitmap);
    // The canvas's own handler runs first, then the bitmap's change handler.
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
    // Changed is called even when the clipped rectangle is empty.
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
    // Draws at the graphic's own size; StretchDraw passes its rectangle unchanged instead.
    graphic.Draw(*this, TRect{x, y, x + graphic.Width(), y + graphic.Height()});
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic)
{
    graphic.Draw(*this, rect);
}

void TCanvas::CopyRect(const TRect& dest, const TBitmap& source, const TRect& srcRect)
{
    // The row copy needs whole bytes per pixel, equal sizes and two distinct bitmaps, since memcpy
    // must not copy a bitmap onto itself.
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
        // Clipping dest on the left shifts the source start by the same amount, keeping pixels
        // aligned; this copy keeps the fourth byte of 32-bit pixels, which the per-pixel path
        // clears.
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
        // A set mask bit marks a transparent pixel, where the destination keeps its own.
        if (!MaskBit(mask, sx, sy))
            FBitmap.SetPixelColor(x, y, source.PixelColor(sx, sy));
    });
    Changed();
}

} // namespace platform
