#include "app/ImageGeometry.h"

#include "app/GifRoutines.h"
#include "platform/PixelMemory.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace app {

using gif::TGIFImage;
using gif::TGIFSubImage;
using platform::TRect;

void ReplaceFramePixels(TGIFSubImage& frame, const TRect& rect, platform::TPixelMemory pixels)
{
    gif::TImageDescriptor& descriptor = frame.Descriptor();
    const gif::TImageDescriptor previous = descriptor;
    descriptor.Left = static_cast<std::uint16_t>(rect.Left);
    descriptor.Top = static_cast<std::uint16_t>(rect.Top);
    descriptor.Width = static_cast<std::uint16_t>(rect.Width());
    descriptor.Height = static_cast<std::uint16_t>(rect.Height());
    try {
        frame.AdoptPixels(std::move(pixels));
    } catch (...) {
        descriptor = previous;
        throw;
    }
    frame.ReleaseBitmap();
    frame.ReleaseMask();
}

namespace {

platform::TPixelMemory NewPixels(const TRect& rect)
{
    return platform::AllocatePixelMemory(static_cast<std::size_t>(rect.Width()) * static_cast<std::size_t>(rect.Height()),
                                         false);
}

// A frame with nothing left on the screen: one transparent pixel in the corner, so that it
// still takes its time. Its disposal then only concerns that pixel, which it never drew: one
// that would clear or restore is made to leave the screen alone, as the frame's own area now
// lies outside.
void MakeInvisible(TGIFSubImage& frame)
{
    gif::TGIFColorMap& table = *frame.EffectiveColorMap();
    if (table.ColorCount() == 0)
        frame.LocalMap()->AddColor(0);
    if (FindControlRecord(frame) == nullptr)
        ChangeFrameDelay(frame, 0);
    gif::TGIFGraphicControlExtension& record = *FindControlRecord(frame);
    if (!record.HasTransparency()) {
        record.SetTransparentIndex(0);
        record.SetHasTransparency(true);
    }
    if (record.DisposalMode() == gif::dispBackground || record.DisposalMode() == gif::dispPrevious)
        record.SetDisposalMode(gif::dispKeep);
    const TRect corner{0, 0, 1, 1};
    platform::TPixelMemory pixel = NewPixels(corner);
    pixel.get()[0] = static_cast<std::uint8_t>(record.TransparentIndex());
    ReplaceFramePixels(frame, corner, std::move(pixel));
}

TRect Intersection(const TRect& a, const TRect& b)
{
    const TRect both{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                     std::min(a.Bottom, b.Bottom)};
    return both.Width() > 0 && both.Height() > 0 ? both : TRect{};
}

void SetScreen(TGIFImage& document, int width, int height)
{
    // Growing first, so that no frame ever stands outside the size being set.
    document.SetWidth(std::max(width, document.Width()));
    document.SetHeight(std::max(height, document.Height()));
    document.SetWidth(width);
    document.SetHeight(height);
    document.FreeDocumentBitmap();
}

// Where a frame's pixels land and where they come from. Target gives the frame's new rectangle
// from its old one; Source gives, for a pixel of the new rectangle (relative to it), the offset
// of the old pixel in the old frame's buffer.
struct TFrameMapping {
    std::function<TRect(const TRect& old)> Target;
    std::function<std::size_t(int x, int y, const TRect& old, const TRect& rect)> Source;
};

void MapFrames(TGIFImage& document, const TFrameMapping& mapping)
{
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        TGIFSubImage& frame = *document.Frame(i);
        if (frame.IsEmpty())
            continue;
        const TRect old = frame.FrameRect();
        const TRect rect = mapping.Target(old);
        if (rect.Width() <= 0 || rect.Height() <= 0) {
            MakeInvisible(frame);
            continue;
        }
        platform::TPixelMemory pixels = NewPixels(rect);
        const std::uint8_t* from = frame.Pixels();
        std::uint8_t* to = pixels.get();
        for (int y = 0; y < rect.Height(); ++y)
            for (int x = 0; x < rect.Width(); ++x)
                *to++ = from[mapping.Source(x, y, old, rect)];
        ReplaceFramePixels(frame, rect, std::move(pixels));
    }
}

std::size_t Offset(int x, int y, const TRect& old)
{
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(old.Width()) + static_cast<std::size_t>(x);
}

// A viewer shows nothing of a frame outside the logical screen: cut away before the screen
// turns, so that every frame lands inside the new one.
void CutToScreen(TGIFImage& document)
{
    const TRect screen{0, 0, document.Width(), document.Height()};
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        const TGIFSubImage& frame = *document.Frame(i);
        if (!frame.IsEmpty() && Intersection(frame.FrameRect(), screen) != frame.FrameRect()) {
            CropDocument(document, screen);
            return;
        }
    }
}

} // namespace

bool InsideScreen(const TGIFImage& document, const TRect& rect)
{
    return rect.Left >= 0 && rect.Top >= 0 && rect.Width() > 0 && rect.Height() > 0 && rect.Right <= document.Width() &&
           rect.Bottom <= document.Height();
}

void CropDocument(TGIFImage& document, const TRect& rect)
{
    MapFrames(document, {[&rect](const TRect& old) {
                             const TRect kept = Intersection(old, rect);
                             if (kept.Width() == 0)
                                 return kept;
                             return TRect{kept.Left - rect.Left, kept.Top - rect.Top, kept.Right - rect.Left,
                                          kept.Bottom - rect.Top};
                         },
                         [&rect](int x, int y, const TRect& old, const TRect&) {
                             return Offset(x + std::max(rect.Left - old.Left, 0), y + std::max(rect.Top - old.Top, 0),
                                           old);
                         }});
    SetScreen(document, rect.Width(), rect.Height());
}

void RotateDocument(TGIFImage& document, int degrees)
{
    CutToScreen(document);
    const int width = document.Width();
    const int height = document.Height();
    switch (degrees) {
    case 90: // (x, y) goes to (height - 1 - y, x)
        MapFrames(document, {[height](const TRect& old) {
                                 return TRect{height - old.Bottom, old.Left, height - old.Top, old.Right};
                             },
                             [](int x, int y, const TRect& old, const TRect&) { return Offset(y, old.Height() - 1 - x, old); }});
        SetScreen(document, height, width);
        break;
    case 180:
        MapFrames(document, {[width, height](const TRect& old) {
                                 return TRect{width - old.Right, height - old.Bottom, width - old.Left, height - old.Top};
                             },
                             [](int x, int y, const TRect& old, const TRect&) {
                                 return Offset(old.Width() - 1 - x, old.Height() - 1 - y, old);
                             }});
        break;
    case 270: // (x, y) goes to (y, width - 1 - x)
        MapFrames(document, {[width](const TRect& old) {
                                 return TRect{old.Top, width - old.Right, old.Bottom, width - old.Left};
                             },
                             [](int x, int y, const TRect& old, const TRect&) { return Offset(old.Width() - 1 - y, x, old); }});
        SetScreen(document, height, width);
        break;
    default:
        throw platform::EInvalidGraphicOperation("a turn is 90, 180 or 270 degrees, not " + std::to_string(degrees));
    }
}

void FlipDocument(TGIFImage& document, TFlipDirection direction)
{
    CutToScreen(document);
    const int width = document.Width();
    const int height = document.Height();
    if (direction == TFlipDirection::Horizontal)
        MapFrames(document,
                  {[width](const TRect& old) { return TRect{width - old.Right, old.Top, width - old.Left, old.Bottom}; },
                   [](int x, int y, const TRect& old, const TRect&) { return Offset(old.Width() - 1 - x, y, old); }});
    else
        MapFrames(document,
                  {[height](const TRect& old) { return TRect{old.Left, height - old.Bottom, old.Right, height - old.Top}; },
                   [](int x, int y, const TRect& old, const TRect&) { return Offset(x, old.Height() - 1 - y, old); }});
}

int NearestSource(int at, int from, int to)
{
    // The centre of the new pixel, measured in old pixels.
    return static_cast<int>((2 * std::int64_t{at} + 1) * from / (2 * std::int64_t{to}));
}

void ResizeNearest(TGIFImage& document, int width, int height)
{
    CutToScreen(document);
    const int oldWidth = document.Width();
    const int oldHeight = document.Height();
    // For each new column and row, the old one it shows; a frame covers the new pixels whose
    // source it covered.
    std::vector<int> columns(static_cast<std::size_t>(width));
    std::vector<int> rows(static_cast<std::size_t>(height));
    for (int x = 0; x < width; ++x)
        columns[static_cast<std::size_t>(x)] = NearestSource(x, oldWidth, width);
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] = NearestSource(y, oldHeight, height);
    // The first new pixel whose source is at or past an old edge.
    const auto edge = [](const std::vector<int>& sources, int old) {
        return static_cast<int>(std::lower_bound(sources.begin(), sources.end(), old) - sources.begin());
    };
    MapFrames(document, {[&](const TRect& old) {
                             const TRect rect{edge(columns, old.Left), edge(rows, old.Top), edge(columns, old.Right),
                                              edge(rows, old.Bottom)};
                             return rect.Width() > 0 && rect.Height() > 0 ? rect : TRect{};
                         },
                         [&](int x, int y, const TRect& old, const TRect& rect) {
                             return Offset(columns[static_cast<std::size_t>(rect.Left + x)] - old.Left,
                                           rows[static_cast<std::size_t>(rect.Top + y)] - old.Top, old);
                         }});
    SetScreen(document, width, height);
}

} // namespace app
