#pragma once
// Colour reduction: the fixed palettes, the colour lookups, the octree quantizer and the
// routine that turns a true-colour bitmap into an 8-bit one.
#include "gif/GIFTypes.h"
#include "platform/Palette.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
class TBitmap;
}

namespace gif {

// ---------------------------------------------------------------------------------------------
// Fixed palettes. Each returns a new handle owned by the caller.

// The 216-colour web cube: entry 36r + 6g + b holds (51r, 51g, 51b) for r, g, b in 0..5.
platform::HPALETTE WebCubePalette();
// 256 greys, entry i = (i, i, i).
platform::HPALETTE GrayRampPalette();
// Black (entry 0) and white (entry 1).
platform::HPALETTE BlackWhitePalette();
// The four system greys 0, 128, 192 and 255.
platform::HPALETTE SystemGrayPalette();
// The platform's 20 static system colours: its default palette.
platform::HPALETTE SystemPalette();
// The platform's 256-colour halftone palette for the screen.
platform::HPALETTE HalftonePalette();

// ---------------------------------------------------------------------------------------------
// Colour lookups: map a colour to an index of a palette and hand back that entry's colour.

class TColorLookup {
public:
    virtual ~TColorLookup() = default;
    TColorLookup(const TColorLookup&) = delete;
    TColorLookup& operator=(const TColorLookup&) = delete;

    // Number of palette entries FindIndex can return.
    int PaletteSize() const { return FPaletteSize; }

    // Index of the entry chosen for (red, green, blue); its colour is stored in the three
    // out-parameters.
    virtual std::uint8_t FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& chosenRed,
                                   std::uint8_t& chosenGreen, std::uint8_t& chosenBlue) = 0;

protected:
    explicit TColorLookup(int paletteSize) : FPaletteSize(paletteSize) {}

private:
    int FPaletteSize;
};

// Nearest entry of an arbitrary palette by the sum of absolute component differences. Colours
// are grouped by the top five bits of each component; the exhaustive search runs once per group
// and every colour of the group gets that answer afterwards.
class TFastColorLookup final : public TColorLookup {
public:
    // Reads up to 256 entries; a null palette gives PaletteSize 0.
    explicit TFastColorLookup(platform::HPALETTE palette);

    std::uint8_t FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& chosenRed,
                           std::uint8_t& chosenGreen, std::uint8_t& chosenBlue) override
    {
        const int key = CacheKey(red, green, blue);
        std::int16_t index = FCache[key];
        if (index < 0)
            index = Search(key, red, green, blue);
        const Entry& entry = FEntries[index];
        chosenRed = entry.Red;
        chosenGreen = entry.Green;
        chosenBlue = entry.Blue;
        return static_cast<std::uint8_t>(index);
    }

    static constexpr int CacheSize = 32768;
    // (blue shr 3) shl 10 + (green shr 3) shl 5 + (red shr 3)
    static constexpr int CacheKey(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
    {
        return ((blue >> 3) << 10) | ((green >> 3) << 5) | (red >> 3);
    }

private:
    struct Entry {
        std::uint8_t Red, Green, Blue;
    };
    std::int16_t Search(int key, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    // Never empty, so that a lookup over no palette still answers entry 0 (black) safely.
    std::vector<Entry> FEntries;
    std::unique_ptr<std::int16_t[]> FCache;
};

// The web cube by formula: each component c becomes level (c + 3) div 51.
class TNetscapeColorLookup final : public TColorLookup {
public:
    explicit TNetscapeColorLookup(platform::HPALETTE = nullptr) : TColorLookup(216) {}

    std::uint8_t FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& chosenRed,
                           std::uint8_t& chosenGreen, std::uint8_t& chosenBlue) override
    {
        const int r = Level(red), g = Level(green), b = Level(blue);
        chosenRed = static_cast<std::uint8_t>(r * 51);
        chosenGreen = static_cast<std::uint8_t>(g * 51);
        chosenBlue = static_cast<std::uint8_t>(b * 51);
        return static_cast<std::uint8_t>(r * 36 + g * 6 + b);
    }
    static constexpr int Level(std::uint8_t c) { return (c + 3) / 51; }
};

// 256 greys by luminance: y = (29 blue + 150 green + 77 red) shr 8.
class TGrayScaleLookup final : public TColorLookup {
public:
    explicit TGrayScaleLookup(platform::HPALETTE = nullptr) : TColorLookup(256) {}

    std::uint8_t FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& chosenRed,
                           std::uint8_t& chosenGreen, std::uint8_t& chosenBlue) override
    {
        const auto y = static_cast<std::uint8_t>((29 * blue + 150 * green + 77 * red) >> 8);
        chosenRed = chosenGreen = chosenBlue = y;
        return y;
    }
};

// Black (0) or white (1) by the same luminance weights, white above 32 512 (of 65 280).
class TMonochromeLookup final : public TColorLookup {
public:
    explicit TMonochromeLookup(platform::HPALETTE = nullptr) : TColorLookup(2) {}

    std::uint8_t FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& chosenRed,
                           std::uint8_t& chosenGreen, std::uint8_t& chosenBlue) override
    {
        const bool white = 29 * blue + 150 * green + 77 * red > 32512;
        chosenRed = chosenGreen = chosenBlue = white ? 255 : 0;
        return white ? 1 : 0;
    }
};

// ---------------------------------------------------------------------------------------------
// Octree quantizer.

struct TOctreeNode {
    bool Terminal = false;
    std::uint32_t Hits = 0;
    // 64-bit so that a leaf holding more than 16.8 million pixels cannot wrap its sums.
    std::uint64_t SumRed = 0;
    std::uint64_t SumGreen = 0;
    std::uint64_t SumBlue = 0;
    TOctreeNode* NextReducible = nullptr;
    TOctreeNode* Children[8] = {};
};

// Rows of 24-bit pixels (blue, green, red in memory), top row first.
struct TPixelRows {
    int Width = 0;
    int Height = 0;
    std::function<const std::uint8_t*(int row)> Row;
};

class TColorQuantizer {
public:
    // leafLimit: most colours kept at any time (at least 1); treeDepth: the level at which
    // nodes are leaves, 1..8 (8 makes an unmerged leaf one exact colour).
    TColorQuantizer(int leafLimit, int treeDepth);
    ~TColorQuantizer();
    TColorQuantizer(const TColorQuantizer&) = delete;
    TColorQuantizer& operator=(const TColorQuantizer&) = delete;

    // Adds one colour without merging.
    void InsertColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // Adds every pixel, row by row and left to right, merging after each one while there are
    // more leaves than the limit allows.
    void FeedRow(const std::uint8_t* bgr, int width);
    void FeedPicture(const TPixelRows& picture);
    // Folds the deepest, most recently created reducible node into one leaf. False when
    // nothing is left to merge.
    bool MergeDeepestNode();
    // The leaves' average colours, depth first with children in index order.
    std::vector<platform::TPaletteEntry> EmitLeaves() const;

    int LeafTotal() const { return FLeafTotal; }
    int LeafLimit() const { return FLeafLimit; }
    int TreeDepth() const { return FTreeDepth; }
    const TOctreeNode* Root() const { return FRoot; }

private:
    TOctreeNode* NewNode(int level);
    void FreeNode(TOctreeNode* node);
    void AddToLeaf(TOctreeNode* leaf, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // Returns the leaf the colour landed in.
    TOctreeNode* Insert(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    TOctreeNode* FRoot = nullptr;
    int FLeafTotal = 0;
    TOctreeNode* FReducibleByLevel[8] = {};
    int FLeafLimit;
    int FTreeDepth;

    // Nodes come from chunks and return to a free list: a photo creates and merges millions.
    std::vector<std::unique_ptr<TOctreeNode[]>> FChunks;
    std::size_t FChunkUsed = 0;
    TOctreeNode* FFreeNodes = nullptr;
};

// A palette computed by the octree quantizer (tree depth 1..8) over a 24-bit picture: colours
// entries, or with system colours 256 entries of which 0..9 and 246..255 are the 20 system
// colours and the quantizer's 236 colours start at entry 10. Entries the picture leaves unused
// repeat the last colour it gave (black when it gave none), so a nearest-colour lookup never
// prefers them.
platform::HPALETTE OctreePalette(const TPixelRows& picture, int colors, int treeDepth, bool withSystemColors);
// The bitmap must be at 24 bits per pixel.
platform::HPALETTE OctreePalette(platform::TBitmap& picture, int colors, int treeDepth, bool withSystemColors);

// ---------------------------------------------------------------------------------------------

// A lookup of the kind the method uses, over palette (read only by the nearest-colour lookup).
std::unique_ptr<TColorLookup> CreateColorLookup(TReductionMethod method, platform::HPALETTE palette);

// Reduces source to a new 8-bit bitmap with the method's palette, mapping the pixels through
// the dither engine of ditherKind. The source is switched to 24 bits per pixel in place.
// fixedPalette is used (copied) by redFixedPalette only; depth, 3..8, by redOctree only (else
// "Invalid Bits Per Pixel value"). redKeepAll gives a 24-bit copy. A palette without colours
// gives an empty bitmap.
std::unique_ptr<platform::TBitmap> ReduceBitmap(platform::TBitmap& source, TReductionMethod method,
                                                TDitherKind ditherKind, platform::HPALETTE fixedPalette, int depth);

} // namespace gif
