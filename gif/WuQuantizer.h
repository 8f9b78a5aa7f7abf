#pragma once
// A second colour quantizer beside the octree, for pictures the program takes in from image
// files: Wu's variance-minimizing cuts of the colour cube, refined by a few k-means passes
// over the picture's distinct colours, and an exact nearest-colour lookup. The octree keeps its
// fixed rules for the reduction methods that name it; this one is chosen where the result's
// fidelity counts more, above all on smooth gradients, where the octree's merging and the
// cached lookup's 32 x 32 x 32 cells both leave visible bands.
#include "gif/ColorReduction.h"
#include "gif/GIFTypes.h"
#include "platform/Palette.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class TBitmap;
}

namespace gif {

class TDIBReader;

// A picture's distinct colours with their pixel counts, ascending by key (red << 16 | green << 8
// | blue).
struct TColorCounts {
    std::vector<std::uint32_t> Key;
    std::vector<std::uint32_t> Count;
};
TColorCounts CountColors(const TPixelRows& picture);
// Adds more's counts to into: the colours of several pictures counted together.
void AddColorCounts(TColorCounts& into, const TColorCounts& more);

// Up to colors (1..256) entries minimizing the squared error over the picture's pixels. A
// picture with no more distinct colours than that gets exactly its own colours, in ascending
// order of (red, green, blue). refinePasses k-means passes follow the cuts; each may also give
// the clusters with the largest error a second centre while entries are free. The same pixels
// always give the same palette. An empty picture gives no entries.
std::vector<platform::TPaletteEntry> WuPalette(const TPixelRows& picture, int colors, int refinePasses = 3);
// The same over colours already counted, of one picture or of several together.
std::vector<platform::TPaletteEntry> WuPalette(const TColorCounts& colors, int count, int refinePasses = 3);

// The summed squared error over the colours (count times squared distance to the mean of the
// box holding them) after Wu's cuts into 1, 2, ... boxes, up to count or as far as the colours
// can be cut: how much each further entry of a palette would gain.
std::vector<double> WuCutErrors(const TColorCounts& colors, int count);

// A palette of up to count (1..256) entries of which fixed (no more than count) come first, as
// given, and stand for colours like the others; the rest are cut from the colours and refined
// with the fixed ones as WuPalette refines.
std::vector<platform::TPaletteEntry> WuPaletteAround(const TColorCounts& colors,
                                                     const std::vector<platform::TPaletteEntry>& fixed, int count,
                                                     int refinePasses = 3);

// The entry nearest by squared distance (the measure the eye's error and PSNR both follow),
// the lowest index among equals. Colours are grouped into 8 x 8 x 8 cells; each cell, when
// first asked, keeps the few entries that can be nearest to any colour inside it, nearest to
// the cell first, so a search looks at those only, stops at the first entry that cannot beat
// the best so far, and every answer is exact.
class TNearestColorLookup final : public TColorLookup {
public:
    // Up to 256 entries; none gives PaletteSize 0 and every colour maps to black at index 0.
    explicit TNearestColorLookup(std::vector<platform::TPaletteEntry> entries);
    explicit TNearestColorLookup(platform::HPALETTE palette);

    std::uint8_t FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& chosenRed,
                           std::uint8_t& chosenGreen, std::uint8_t& chosenBlue) override;
    // The index only.
    std::uint8_t Nearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

private:
    struct Candidate {
        std::int32_t Reach; // squared distance from the entry to the nearest point of the cell
        std::int32_t Index;
    };
    const Candidate* Candidates(int cell, int& count);

    std::vector<platform::TPaletteEntry> FEntries;
    std::vector<std::int32_t> FCellStart; // 32 768 cells; -1 until first asked
    std::vector<std::uint16_t> FCellCount;
    std::vector<Candidate> FCandidates;   // per cell, nearest reach first
    // The last answers by exact colour: flat areas and repeated colours skip the search.
    std::vector<std::uint32_t> FRecentKey;
    std::vector<std::uint8_t> FRecentIndex;
};

// Reduces source to a new 8-bit bitmap with a WuPalette of at most colors (1..256) entries,
// each pixel mapped to its nearest entry, through the dither engine of ditherKind
// (ditherNone maps each pixel on its own). The source is switched to 24 bits per pixel in
// place. An empty source gives an empty bitmap. The result's colour table has 256 entries, of
// which the palette's come first.
std::unique_ptr<platform::TBitmap> ReduceBitmapWu(platform::TBitmap& source, int colors,
                                                  TDitherKind ditherKind = ditherNone);

// source mapped to the given palette (1 to 256 entries, the colour table's first) as
// ReduceBitmapWu maps it to its own. The source is switched to 24 bits per pixel in place.
std::unique_ptr<platform::TBitmap> MapBitmapToPalette(platform::TBitmap& source,
                                                      std::vector<platform::TPaletteEntry> entries,
                                                      TDitherKind ditherKind);
std::unique_ptr<platform::TBitmap> MapBitmapToPalette(TDIBReader& reader, int width, int height,
                                                      std::vector<platform::TPaletteEntry> entries,
                                                      TDitherKind ditherKind);

} // namespace gif
