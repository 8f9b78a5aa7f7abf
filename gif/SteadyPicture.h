#pragma once
// New frames of an animation that change only where their pictures do. A picture reduced to its
// own colours shows a still background in slightly different colours from one frame to the next:
// the optimizer then finds nothing that repeats the frame before, and the eye sees the background
// shimmer. Here every pixel that does not visibly change takes the very colour the frame before
// shows there, so the optimizer can make it transparent, and the frame's table is spent on what
// does change.
#include "platform/Palette.h"

#include <cstdint>
#include <vector>

namespace gif {

// A picture of table indices, row by row, with its colour table.
struct TIndexedPicture {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Pixels;
    std::vector<platform::TPaletteEntry> Table;
};

// What is on screen under a new picture: one colour (red << 16 | green << 8 | blue) a pixel, or
// NoColor where nothing known shows (outside the frame before, or where it is transparent).
struct TScreenColors {
    static constexpr std::uint32_t NoColor = 0xFFFFFFFF;
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Colors;
};

struct TSteadyOptions {
    // The largest squared distance (over red, green and blue) between a pixel's colour and the one
    // on screen at which the pixel counts as unchanged; 0 keeps only exact repeats.
    int Tolerance = 0;
    // The most colours the result holds (1 to 256). 255 leaves an index free for the optimizer
    // to make pixels transparent with.
    int MaxColors = 255;
    // The fewest pixels in a row that keep the screen's colours together: a shorter run of
    // pixels within tolerance takes its own colours (exact repeats aside).
    int MinKeptRun = 1;
};

// The quality scale of `build --quality`, 1 to 100: 100 keeps every colour change, lower values
// let pixels stay as they were through larger changes and hold fewer colours.
constexpr int DefaultQuality = 90;
TSteadyOptions SteadyOptionsForQuality(int quality);

// The picture with each pixel that is within tolerance of the screen's colour given that colour,
// and the rest their own. The table holds the colours used, most used first; where they would be
// more than MaxColors, the colours whose pixels lose least by it go to the nearest colour kept.
// screen may be null (nothing known), else it has the picture's size.
TIndexedPicture SteadyPicture(const TIndexedPicture& picture, const TScreenColors* screen,
                              const TSteadyOptions& options);

// One table for several pictures: the colours they show counted together, fitted to at most limit
// (1 to 256) as SteadyPicture fits a picture's, most used first.
std::vector<platform::TPaletteEntry> SharedPalette(const std::vector<TIndexedPicture>& pictures, int limit);

} // namespace gif
