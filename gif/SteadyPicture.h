#pragma once
// New frames of an animation made from pictures in full colour: each a table of its own, chosen
// as the eye weighs colours, and changing only where their pictures visibly do. A picture
// reduced to its own colours shows a still background in slightly different colours from one
// frame to the next: the optimizer then finds nothing that repeats the frame before, and the eye
// sees the background shimmer. Here every pixel that does not visibly change takes the very
// colour the frame before shows there, so the optimizer can make it transparent, and the frame's
// table is spent on what does change.
#include "platform/Palette.h"

namespace platform {
class TBitmap;
}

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

// A picture in full colour, red << 16 | green << 8 | blue a pixel, row by row.
struct TColorPicture {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Colors;
};

// The bitmap's colours, read at 24 bits a pixel (the bitmap is switched to that format).
TColorPicture ColorPictureOf(platform::TBitmap& bitmap);

// What is on screen under a new picture: one colour (red << 16 | green << 8 | blue) a pixel, or
// NoColor where nothing known shows (outside the frame before, or where it is transparent).
struct TScreenColors {
    static constexpr std::uint32_t NoColor = 0xFFFFFFFF;
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Colors;
};

struct TSteadyOptions {
    // The largest difference between a pixel's colour and the one on screen at which the pixel
    // counts as unchanged, as a squared distance in levels of luma (gif/PerceptualColor.h); 0
    // keeps only exact repeats. Near black the eye tells smaller steps apart, so the tolerance
    // shrinks there (below DarkLuma).
    int Tolerance = 0;
    // The most colours the result holds (1 to 256). 255 leaves an index free for the optimizer
    // to make pixels transparent with.
    int MaxColors = 255;
    // The fewest pixels in a row that keep the screen's colours together: a shorter run of
    // pixels within tolerance takes its own colours (exact repeats aside).
    int MinKeptRun = 1;
    // How much a squared step of colour difference counts against one of luma where colours are
    // measured and chosen (above 0, at most 1).
    double ChromaWeight = 0.35;
    // How much of the grain a picture carries may go into the error of its colours: a grainy
    // picture dithers itself, so a smaller table (127, 63 or 31 entries, each with a free index
    // and a shorter code) is taken when its error stays within this many times the variance of
    // the grain. 0 always takes MaxColors.
    double GrainAllowance = 0;
    // The luma (0 to 255) below which the tolerance shrinks with the square of the brightness.
    double DarkLuma = 32;
};

// The quality scale of `build --quality`, 1 to 100: 100 keeps every colour change, lower values
// let pixels stay as they were through larger changes and hold fewer colours.
constexpr int DefaultQuality = 90;
TSteadyOptions SteadyOptionsForQuality(int quality);

// The picture reduced to a table of at most MaxColors entries, most used first. Each pixel within
// tolerance of the screen's colour, in a run of such pixels along its row at least MinKeptRun
// long (or repeating it exactly), takes the screen's colour, which stands in the table as it is;
// the colours for the other pixels are chosen around those, each pixel taking the entry that
// looks nearest. A screen colour that only a few pixels keep gives up its entry, and its pixels
// are chosen for like the rest. screen may be null (nothing known), else it has the picture's
// size. The same picture and screen always give the same result.
TIndexedPicture SteadyPicture(const TColorPicture& picture, const TScreenColors* screen, const TSteadyOptions& options);

// One table for several pictures of indices: the colours they show counted together, fitted to
// at most limit (1 to 256) by repeatedly moving the colour whose pixels lose least (pixel count
// times squared distance) to its nearest other colour; most used first.
std::vector<platform::TPaletteEntry> SharedPalette(const std::vector<TIndexedPicture>& pictures, int limit);

} // namespace gif
