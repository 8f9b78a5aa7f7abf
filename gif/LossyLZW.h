#pragma once
// Lossy LZW: a frame's pixels changed so that its image data takes fewer, longer codes. The coder
// walks the string table as the LZW encoder builds it and, where the next pixels do not continue
// any string exactly, takes the longest string whose colours stay within a limit of them, the
// error each such pixel makes carried on to the next. The result is an ordinary frame, so any
// decoder reads it, and the LZW encoder writes it in about the codes the walk chose.
#include "gif/ColorMap.h"

#include <cstdint>
#include <vector>

namespace gif {

class TGIFImage;

// The level on gifsicle's --lossy scale: 0 changes nothing; 20 is a light touch, 80 strong,
// 200 very strong.
constexpr int MaxLossyLevel = 10000;

// What a transparent pixel shows where nothing known lies under it.
constexpr std::uint32_t UnknownColor = 0xFFFFFFFF;

// The pixels of a width x height frame (row by row, in display order; interlaced frames are
// walked in the order their image data holds the rows) after the lossy walk. table holds count
// colours; pixels past it stay as they are. under, if given, holds for each pixel the colour
// (red << 16 | green << 8 | blue) that shows through the transparent index there, or
// UnknownColor: a transparent pixel may then take a colour close to it, and a pixel whose colour
// is close to it the transparent index. Elsewhere, and without under, transparent pixels stay
// and no other pixel becomes one. meant, if given with under, holds the colour each transparent
// pixel was meant to show, where that differs from what lies under it now (frames before it
// changed by the walk): a transparent pixel is then held to that colour rather than to under.
std::vector<std::uint8_t> LossyPixels(const std::uint8_t* pixels, int width, int height, bool interlaced,
                                      const TGIFColor* table, int count, int transparent, int level,
                                      const std::vector<std::uint32_t>* under = nullptr,
                                      const std::vector<std::uint32_t>* meant = nullptr);

// LossyPixels on every frame of the document, in playback order, each given what the frames
// before it leave on screen (the picture it is drawn over as changed by the walk, and as it was
// meant before); nothing for level 0. The first frame and the frame later passes start at,
// which are drawn over different pictures in different passes, keep their transparent pixels as
// they are. The walk stops at an empty frame, where playback ends its pass.
void MakeLossy(TGIFImage& document, int level);

} // namespace gif
