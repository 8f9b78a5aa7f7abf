#pragma once
// Changing the picture's geometry: cropping, turning, mirroring and scaling every frame at once.
// The frames keep their colour indices, tables, timing and disposal; each frame's rectangle
// moves with its pixels, so the animation plays as the same operation on what it showed.
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Geometry.h"
#include "platform/PixelMemory.h"

#include <cstdint>

namespace app {

enum class TFlipDirection : std::uint8_t { Horizontal, Vertical };

// The largest side a logical screen has (the descriptor's 16-bit fields).
constexpr int MaxScreenSide = 65535;

// Gives frame the pixels (rect's width x height of them) and places it at rect; the pixels are
// accounted before the frame changes, so a size refused leaves the frame as it was.
void ReplaceFramePixels(gif::TGIFSubImage& frame, const platform::TRect& rect, platform::TPixelMemory pixels);

// Whether rect is a non-empty part of the document's logical screen.
bool InsideScreen(const gif::TGIFImage& document, const platform::TRect& rect);

// Cuts every frame to rect, which becomes the logical screen. A frame with nothing inside it
// becomes one transparent pixel that keeps its time, extensions and loop record and changes
// nothing on the screen. rect must be InsideScreen.
void CropDocument(gif::TGIFImage& document, const platform::TRect& rect);

// Turns the animation clockwise by degrees: 90, 180 or 270.
void RotateDocument(gif::TGIFImage& document, int degrees);

void FlipDocument(gif::TGIFImage& document, TFlipDirection direction);

// Scales the animation to width x height by taking each pixel's nearest source pixel: the
// tables and indices stay as they are, so pixel art keeps its hard edges.
void ResizeNearest(gif::TGIFImage& document, int width, int height);

// Scales the animation to width x height with the Lanczos filter on the pictures it shows,
// which become new frames as `build` makes frames of full-colour pictures (tables of their own),
// then optimized; each keeps the time of the frame it shows. Pixels that are less than half
// drawn after scaling stay undrawn.
void ResizeSmooth(gif::TGIFImage& document, int width, int height);

// One picture as ComposeAnimation leaves it (32 bits, UndrawnMark in the fourth byte of an
// undrawn pixel) scaled with the Lanczos filter into scaled (24 bits), at scaled's size; mask
// (8 bits, the same size) gets 1 where the scaled picture is undrawn. Whether any pixel is.
bool ScaleLanczos(const platform::TBitmap& screen, platform::TBitmap& scaled, platform::TBitmap& mask);

enum class TResizeFilter : std::uint8_t { Lanczos, Nearest };

// The source column (or row) screen pixel at of a side scaled from `from` to `to` shows.
int NearestSource(int at, int from, int to);

} // namespace app
