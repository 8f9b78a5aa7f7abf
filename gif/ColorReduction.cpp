/*
 * Converts a true-colour bitmap into an 8-bit one and builds the palettes that conversion needs:
 * fixed palettes, a cached nearest-colour lookup, and an octree quantizer that derives an adaptive
 * palette from the picture's own pixels. ReduceBitmap ties them together. It picks a palette by
 * method, wraps it in a lookup, then feeds each 24-bit source row through a dither engine into an
 * 8-bit writer. The palette handle must outlive the lookup and the writer, and the engine, which
 * works through the lookup, is destroyed before it. The quantizer keeps all its nodes in chunks,
 * reuses freed ones through a free list, and tracks per-level lists of the nodes it can still
 * merge.
 */
#include "gif/ColorReduction.h"

#include "gif/DIB.h"
#include "gif/Dither.h"
#include "gif/GIFErrors.h"
#include "platform/Bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace gif {

using platform::HPALETTE;
using platform::TPaletteEntry;

namespace {

// Builds a palette entry with flags 0; each component is truncated to 8 bits by the cast.
TPaletteEntry Rgb(int red, int green, int blue)
{
    return {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(blue), 0};
}

// Deletes a palette handle when the reduction ends, however it ends.
struct PaletteDeleter {
    // Lets a unique_ptr own a palette handle, so the handle is deleted on normal return and on a
    // thrown exception alike.
    void operator()(const platform::TPaletteObject* palette) const { platform::DeletePalette(palette); }
};
using TPaletteHolder = std::unique_ptr<const platform::TPaletteObject, PaletteDeleter>;

} // namespace

// ---------------------------------------------------------------------------------------------
// Fixed palettes

HPALETTE WebCubePalette()
{
    // With r outermost and b innermost, entry 36r + 6g + b is pushed in order; for example r=1,
    // g=2, b=3 lands at index 51 with colour (51, 102, 153).
    std::vector<TPaletteEntry> entries;
    entries.reserve(216);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                entries.push_back(Rgb(r * 51, g * 51, b * 51));
    return platform::CreatePalette(std::move(entries));
}

HPALETTE GrayRampPalette()
{
    std::vector<TPaletteEntry> entries;
    entries.reserve(256);
    for (int i = 0; i < 256; ++i)
        entries.push_back(Rgb(i, i, i));
    return platform::CreatePalette(std::move(entries));
}

HPALETTE BlackWhitePalette()
{
    // Black at 0 and white at 1 match the indices TMonochromeLookup returns.
    return platform::CreatePalette({Rgb(0, 0, 0), Rgb(255, 255, 255)});
}

HPALETTE SystemGrayPalette()
{
    return platform::CreatePalette({Rgb(0, 0, 0), Rgb(128, 128, 128), Rgb(192, 192, 192), Rgb(255, 255, 255)});
}

HPALETTE SystemPalette()
{
    return platform::CreatePalette(platform::SystemColors20());
}

HPALETTE HalftonePalette()
{
    return platform::CreatePalette(platform::HalftoneColors256());
}

// ---------------------------------------------------------------------------------------------
// Nearest-colour lookup

TFastColorLookup::TFastColorLookup(HPALETTE palette)
    : TColorLookup(static_cast<int>(std::min<std::size_t>(platform::PaletteEntries(palette).size(), 256))),
      FCache(new std::int16_t[CacheSize])
{
    // PaletteSize was capped at 256 by the base initialiser, so only that many entries are copied;
    // a palette with no entries gets one black entry, and Search then loops zero times and answers
    // 0.
    const auto& entries = platform::PaletteEntries(palette);
    FEntries.reserve(std::max(PaletteSize(), 1));
    for (int i = 0; i < PaletteSize(); ++i)
        FEntries.push_back({entries[i].Red, entries[i].Green, entries[i].Blue});
    if (FEntries.empty())
        FEntries.push_back({0, 0, 0});
    // -1 marks a group whose answer is not known yet.
    std::fill_n(FCache.get(), CacheSize, std::int16_t{-1});
    // A palette colour asked for itself finds the first entry of its key.
    for (int i = 0; i < PaletteSize(); ++i) {
        // When two palette colours share a key, such as (0,0,0) and (7,7,7) which both give key 0,
        // the lower index wins, and every colour of that group later gets it without a search.
        std::int16_t& slot = FCache[CacheKey(FEntries[i].Red, FEntries[i].Green, FEntries[i].Blue)];
        if (slot < 0)
            slot = static_cast<std::int16_t>(i);
    }
}

std::int16_t TFastColorLookup::Search(int key, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    int best = 0;
    // Larger than the greatest possible distance of 3 × 255 = 765, so the first entry always
    // becomes the first best; the strict less-than keeps the lower index on ties.
    int bestDistance = 196608;
    const int count = PaletteSize();
    for (int i = 0; i < count; ++i) {
        const Entry& entry = FEntries[i];
        const int distance = std::abs(entry.Red - red) + std::abs(entry.Green - green) + std::abs(entry.Blue - blue);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    // The answer is stored for the whole group, so another colour with the same top five bits
    // reuses it even if a different entry is nearer to it.
    FCache[key] = static_cast<std::int16_t>(best);
    return static_cast<std::int16_t>(best);
}

// ---------------------------------------------------------------------------------------------
// Octree quantizer

namespace {
constexpr std::size_t NodeChunkSize = 4096;
}

TColorQuantizer::TColorQuantizer(int leafLimit, int treeDepth) : FLeafLimit(leafLimit), FTreeDepth(treeDepth)
{
    // FReducibleByLevel has eight slots and the mask 128 >> level needs level below 8, so the
    // depth is limited to 1..8.
    if (treeDepth < 1 || treeDepth > 8 || leafLimit < 1)
        throw GIFException(msg::InvalidBitsPerPixel);
}

TColorQuantizer::~TColorQuantizer() = default; // the chunks hold every node

TOctreeNode* TColorQuantizer::NewNode(int level)
{
    TOctreeNode* node;
    // A recycled node is reset so stale children, sums and the Terminal flag from its previous use
    // do not leak into the new node.
    if (FFreeNodes != nullptr) {
        node = FFreeNodes;
        FFreeNodes = node->NextReducible;
        *node = TOctreeNode{};
    } else {
        // Each chunk is its own array that never moves, so node pointers stay valid as the vector
        // of chunks grows.
        if (FChunks.empty() || FChunkUsed == NodeChunkSize) {
            FChunks.push_back(std::make_unique<TOctreeNode[]>(NodeChunkSize));
            FChunkUsed = 0;
        }
        node = &FChunks.back()[FChunkUsed++];
    }
    // Only nodes above the leaf level are pushed onto their level's reducible list, at its head,
    // which is why the most recently created node is merged first.
    node->Terminal = level == FTreeDepth;
    if (node->Terminal) {
        ++FLeafTotal;
    } else {
        node->NextReducible = FReducibleByLevel[level];
        FReducibleByLevel[level] = node;
    }
    return node;
}

void TColorQuantizer::FreeNode(TOctreeNode* node)
{
    // The free list reuses the NextReducible link, since a freed node is on no reducible list.
    node->NextReducible = FFreeNodes;
    FFreeNodes = node;
}

void TColorQuantizer::AddToLeaf(TOctreeNode* leaf, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    ++leaf->Hits;
    leaf->SumRed += red;
    leaf->SumGreen += green;
    leaf->SumBlue += blue;
}

TOctreeNode* TColorQuantizer::Insert(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    TOctreeNode** slot = &FRoot;
    for (int level = 0;; ++level) {
        if (*slot == nullptr)
            *slot = NewNode(level);
        TOctreeNode* node = *slot;
        if (node->Terminal) {
            AddToLeaf(node, red, green, blue);
            return node;
        }
        // The child index takes bit (7 - level) of red, green and blue as a 3-bit number; for
        // example, at level 0 with red 200, green 100 and blue 130, the index is 4 | 0 | 1 = 5.
        const int shift = 7 - level;
        const int mask = 128 >> level;
        const int child = (((red & mask) >> shift) << 2) | (((green & mask) >> shift) << 1) | ((blue & mask) >> shift);
        slot = &node->Children[child];
    }
}

void TColorQuantizer::InsertColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    Insert(red, green, blue);
}

bool TColorQuantizer::MergeDeepestNode()
{
    // Leaves sit at FTreeDepth, so the search starts one level above them and climbs towards the
    // root; level 0 is checked last, even when its list is empty.
    int level = FTreeDepth - 1;
    while (level > 0 && FReducibleByLevel[level] == nullptr)
        --level;
    TOctreeNode* node = FReducibleByLevel[level];
    if (node == nullptr)
        return false; // the root itself is already one leaf
    // Unlinks the node so it is never merged twice; once Terminal, later inserts stop at it and
    // add to its sums.
    FReducibleByLevel[level] = node->NextReducible;
    node->NextReducible = nullptr;
    int children = 0;
    for (TOctreeNode*& child : node->Children) {
        if (child == nullptr)
            continue;
        // Deeper levels have nothing left to reduce, so every child is a leaf.
        node->Hits += child->Hits;
        node->SumRed += child->SumRed;
        node->SumGreen += child->SumGreen;
        node->SumBlue += child->SumBlue;
        FreeNode(child);
        child = nullptr;
        ++children;
    }
    node->Terminal = true;
    // Merged children become one leaf: three children lower the total by 2, and a single child
    // leaves it unchanged, so the caller's loop merges again.
    FLeafTotal -= children - 1;
    return true;
}

void TColorQuantizer::FeedRow(const std::uint8_t* bgr, int width)
{
    // Runs of one colour are common in screenshots: while nothing was merged since, the
    // previous colour's leaf is where the same colour lands again.
    TOctreeNode* lastLeaf = nullptr;
    std::uint32_t lastColor = 0;
    for (int x = 0; x < width; ++x, bgr += 3) {
        // Packs the three bytes into one value, so a repeat of the previous colour costs one
        // comparison.
        const std::uint32_t color = bgr[0] | (bgr[1] << 8) | (bgr[2] << 16);
        if (lastLeaf != nullptr && color == lastColor) {
            AddToLeaf(lastLeaf, bgr[2], bgr[1], bgr[0]);
            continue;
        }
        TOctreeNode* leaf = Insert(bgr[2], bgr[1], bgr[0]);
        bool merged = false;
        // A merge may free the leaf just returned, so the cached leaf is dropped whenever anything
        // was merged.
        while (FLeafTotal > FLeafLimit && MergeDeepestNode())
            merged = true;
        lastLeaf = merged ? nullptr : leaf;
        lastColor = color;
    }
}

void TColorQuantizer::FeedPicture(const TPixelRows& picture)
{
    for (int y = 0; y < picture.Height; ++y)
        FeedRow(picture.Row(y), picture.Width);
}

namespace {

void EmitNode(const TOctreeNode* node, std::vector<TPaletteEntry>& out)
{
    if (node == nullptr)
        return;
    if (node->Terminal) {
        // The zero check guards the division; averages truncate, so a red sum of 301 over 2 hits
        // gives 150.
        if (node->Hits == 0)
            out.push_back(Rgb(0, 0, 0));
        else
            out.push_back(Rgb(static_cast<int>(node->SumRed / node->Hits), static_cast<int>(node->SumGreen / node->Hits),
                              static_cast<int>(node->SumBlue / node->Hits)));
        return;
    }
    for (const TOctreeNode* child : node->Children)
        EmitNode(child, out);
}

} // namespace

std::vector<TPaletteEntry> TColorQuantizer::EmitLeaves() const
{
    std::vector<TPaletteEntry> colors;
    colors.reserve(static_cast<std::size_t>(FLeafTotal));
    EmitNode(FRoot, colors);
    return colors;
}

HPALETTE OctreePalette(const TPixelRows& picture, int colors, int treeDepth, bool withSystemColors)
{
    // With system colours, 10 + 236 + 10 makes exactly 256 entries, with the quantizer's colours
    // starting at entry 10.
    const int quantizerColors = withSystemColors ? 236 : colors;
    const int size = withSystemColors ? 256 : colors;
    const int offset = withSystemColors ? 10 : 0;
    if (quantizerColors < 1 || size > platform::MaxPaletteEntries)
        throw GIFException(msg::InvalidBitsPerPixel);

    std::vector<TPaletteEntry> found;
    {
        TColorQuantizer quantizer(quantizerColors, treeDepth);
        quantizer.FeedPicture(picture);
        found = quantizer.EmitLeaves();
    }
    // Keeps the count within quantizerColors so the loop below never writes past the quantizer's
    // slots.
    if (found.size() > static_cast<std::size_t>(quantizerColors))
        found.resize(static_cast<std::size_t>(quantizerColors));

    std::vector<TPaletteEntry> entries(static_cast<std::size_t>(size));
    if (withSystemColors) {
        const auto& system = platform::SystemColors20();
        // The first ten system colours fill entries 0..9 and the last ten fill 246..255; a shorter
        // system list leaves the remaining slots as zeroed entries.
        for (int i = 0; i < 10 && i < static_cast<int>(system.size()); ++i)
            entries[i] = system[i];
        for (int i = 0; i < 10 && 10 + i < static_cast<int>(system.size()); ++i)
            entries[246 + i] = system[10 + i];
    }
    // Unused entries repeat the last colour found: a nearest-colour lookup takes the first of
    // equal entries, so the repeats are never chosen and add no colour the picture lacks.
    const TPaletteEntry filler = found.empty() ? Rgb(0, 0, 0) : found.back();
    for (int i = 0; i < quantizerColors; ++i)
        entries[offset + i] = i < static_cast<int>(found.size()) ? found[i] : filler;
    // Every entry, system colours included, goes into the palette with its flags cleared.
    for (TPaletteEntry& entry : entries)
        entry.Flags = 0;
    return platform::CreatePalette(std::move(entries));
}

HPALETTE OctreePalette(platform::TBitmap& picture, int colors, int treeDepth, bool withSystemColors)
{
    // Only 24-bit scan lines match the blue, green, red triples that FeedRow reads.
    if (picture.PixelFormat() != platform::TPixelFormat::pf24bit)
        throw GIFException(msg::UnsupportedPixelFormat);
    TPixelRows rows;
    rows.Width = picture.Width();
    rows.Height = picture.Height();
    // The lambda captures the bitmap by reference, so rows is only usable while picture is alive.
    rows.Row = [&picture](int y) -> const std::uint8_t* { return picture.ScanLine(y); };
    return OctreePalette(rows, colors, treeDepth, withSystemColors);
}

// ---------------------------------------------------------------------------------------------
// Reduction

std::unique_ptr<TColorLookup> CreateColorLookup(TReductionMethod method, HPALETTE palette)
{
    // The three formula lookups ignore the palette handle; every other method searches the palette
    // it is given.
    switch (method) {
    case redBlackWhite:
        return std::make_unique<TMonochromeLookup>(palette);
    case redGray256:
        return std::make_unique<TGrayScaleLookup>(palette);
    case redWebCube216:
        return std::make_unique<TNetscapeColorLookup>(palette);
    default:
        return std::make_unique<TFastColorLookup>(palette);
    }
}

namespace {

// Each case returns a new handle the caller must delete; redOctree asks for 1 << depth colours, so
// depth 5 gives 32, and redFixedPalette copies the caller's palette so the holder never deletes
// the original.
HPALETTE MethodPalette(TReductionMethod method, platform::TBitmap& source, HPALETTE fixedPalette, int depth)
{
    switch (method) {
    case redSystem20:
        return SystemPalette();
    case redHalftone256:
        return HalftonePalette();
    case redSystemGray4:
        return SystemGrayPalette();
    case redBlackWhite:
        return BlackWhitePalette();
    case redGray256:
        return GrayRampPalette();
    case redWebCube216:
        return WebCubePalette();
    case redOctree:
        return OctreePalette(source, 1 << depth, 8, false);
    case redOctreeSystem:
        return OctreePalette(source, 256, 8, true);
    case redFixedPalette:
        return fixedPalette != nullptr ? platform::CreatePalette(platform::PaletteEntries(fixedPalette)) : nullptr;
    default:
        throw GIFException(msg::InvalidReductionMethod);
    }
}

} // namespace

std::unique_ptr<platform::TBitmap> ReduceBitmap(platform::TBitmap& source, TReductionMethod method,
                                                TDitherKind ditherKind, HPALETTE fixedPalette, int depth)
{
    auto result = std::make_unique<platform::TBitmap>();
    // redKeepAll skips palette and dithering entirely.
    if (method == redKeepAll) {
        result->Assign(&source);
        result->SetPixelFormat(platform::TPixelFormat::pf24bit);
        return result;
    }
    // Relies on the enum order, with redFixedPalette as the last method that has a palette.
    if (method > redFixedPalette)
        throw GIFException(msg::InvalidReductionMethod);
    // 2^depth entries: past 8 they would not fit a frame's table, below 1 there are none.
    if (method == redOctree && (depth < 1 || depth > 8))
        throw GIFException(msg::InvalidBitsPerPixel);

    const int width = source.Width();
    const int height = source.Height();
    // Large pictures: no full-colour surface of that size is held for the result meanwhile.
    if (static_cast<std::int64_t>(width) * height > 500000)
        result->SetPixelFormat(platform::TPixelFormat::pf1bit);

    TDIBReader reader(source, platform::TPixelFormat::pf24bit);
    // Held here, the handle is deleted on every exit, including when the lookup, engine or writer
    // throws.
    TPaletteHolder palette(MethodPalette(method, source, fixedPalette, depth));
    std::unique_ptr<TColorLookup> lookup = CreateColorLookup(method, palette.get());
    // A null fixed palette gives a null handle and size 0, so the result is left without pixels.
    if (lookup->PaletteSize() == 0)
        return result;
    std::unique_ptr<TDitherEngine> engine = CreateDitherEngine(ditherKind, width, *lookup);
    TDIBWriter writer(*result, palette.get(), height, width, platform::TPixelFormat::pf8bit);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* sourceRow = reader.RowAt(y);
        engine->DitherRow(sourceRow, writer.RowAt(y));
    }
    // The engine works through the lookup, so it goes first; the writer is released while the
    // palette handle it was given still exists.
    engine.reset();
    lookup.reset();
    writer.Release(); // the result receives the pixels and the palette's colour table
    return result;
}

} // namespace gif
