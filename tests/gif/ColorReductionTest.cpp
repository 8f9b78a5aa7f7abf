// Colour reduction: the fixed palettes, the four lookups, the octree quantizer and its palettes,
// and the reduction of bitmaps.
#include "gif/ColorReduction.h"
#include "gif/Dither.h"
#include "gif/GIFErrors.h"
#include "platform/Bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace gif;
using platform::HPALETTE;
using platform::TBitmap;
using platform::TPaletteEntry;
using platform::TPixelFormat;

namespace {

// Lets Palette, a unique_ptr, free a palette object through platform::DeletePalette when it goes
// out of scope, so each test can hold fixed and built palettes without freeing them by hand.
struct PaletteDeleter {
    void operator()(const platform::TPaletteObject* p) const { platform::DeletePalette(p); }
};
using Palette = std::unique_ptr<const platform::TPaletteObject, PaletteDeleter>;

// Narrows each channel to a byte and leaves the fourth field 0; values outside 0–255 wrap.
TPaletteEntry Rgb(int r, int g, int b)
{
    return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 0};
}

// Copies out a palette's entries in order, so whole tables can be compared with one EXPECT_EQ.
std::vector<TPaletteEntry> EntriesOf(HPALETTE palette)
{
    return platform::PaletteEntries(palette);
}

// One lookup's result: the chosen index and the colour reported back for it, compared as a whole
// so one expectation checks both.
struct Found {
    int index, r, g, b;
    bool operator==(const Found&) const = default;
};

// Calls FindIndex with the colour narrowed to bytes and collects the returned index together with
// the red, green and blue written to the out parameters.
Found Find(TColorLookup& lookup, int r, int g, int b)
{
    std::uint8_t cr, cg, cb;
    const int index = lookup.FindIndex(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), cr, cg, cb);
    return {index, cr, cg, cb};
}

std::ostream& operator<<(std::ostream& out, const Found& f)
{
    return out << "index " << f.index << " (" << f.r << ", " << f.g << ", " << f.b << ")";
}

// Rows of 24-bit pixels for the quantizer, without a bitmap.
struct Pixels {
    // Width and height are set by hand and are not derived from bgr, so bgr must hold at least
    // width × height × 3 bytes for Rows to stay inside it.
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgr;
    // Appends one pixel stored blue, green, red, the byte order of a 24-bit row.
    void Add(int r, int g, int b) { bgr.insert(bgr.end(), {std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)}); }
    // The lambda captures this, so the Pixels object must outlive the rows it hands out; row y
    // starts y × width × 3 bytes into bgr, e.g. row 2 of a width-4 picture starts at byte 24.
    TPixelRows Rows() const
    {
        return {width, height, [this](int y) { return bgr.data() + static_cast<std::size_t>(y) * width * 3; }};
    }
};

// Draws each channel as one of levels evenly spaced values over 0–255; with levels 4, a draw of 2
// gives 2 × 255 / 3 = 170. max(levels − 1, 1) keeps levels 1 from dividing by zero, and then every
// pixel is black.
Pixels RandomPixels(int width, int height, unsigned seed, int levels = 256)
{
    std::mt19937 random(seed);
    Pixels p{width, height, {}};
    for (int i = 0; i < width * height; ++i)
        p.Add(int(random() % levels) * 255 / std::max(levels - 1, 1), int(random() % levels) * 255 / std::max(levels - 1, 1),
              int(random() % levels) * 255 / std::max(levels - 1, 1));
    return p;
}

// Feeds the whole picture to a quantizer with the given leaf limit and tree depth, and returns the
// leaf colours in EmitLeaves order.
std::vector<TPaletteEntry> Quantize(const Pixels& pixels, int limit, int depth = 8)
{
    TColorQuantizer quantizer(limit, depth);
    quantizer.FeedPicture(pixels.Rows());
    return quantizer.EmitLeaves();
}

// A 24-bit bitmap from rows of (r, g, b).
std::unique_ptr<TBitmap> Bitmap24(int width, int height, const std::vector<TPaletteEntry>& colors)
{
    auto bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            // colors is row-major: pixel (x, y) is entry y × width + x, and it is written blue
            // first, as a 24-bit scan line stores it.
            const TPaletteEntry& c = colors[static_cast<std::size_t>(y) * width + x];
            row[3 * x] = c.Blue;
            row[3 * x + 1] = c.Green;
            row[3 * x + 2] = c.Red;
        }
    }
    return bitmap;
}

std::unique_ptr<TBitmap> RandomBitmap(int width, int height, unsigned seed)
{
    // The same seed gives the same picture, so a test can rebuild a source identical to one it has
    // already reduced.
    std::mt19937 random(seed);
    std::vector<TPaletteEntry> colors;
    for (int i = 0; i < width * height; ++i)
        colors.push_back(Rgb(int(random() % 256), int(random() % 256), int(random() % 256)));
    return Bitmap24(width, height, colors);
}

// Concatenates the first Width bytes of each row, so it reads 8-bit index bitmaps at one byte per
// pixel and leaves out any row padding.
std::vector<std::uint8_t> IndicesOf(const TBitmap& bitmap)
{
    std::vector<std::uint8_t> out;
    for (int y = 0; y < bitmap.Height(); ++y)
        out.insert(out.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.Width());
    return out;
}

// Fails when fn returns normally, and otherwise checks the message of the GIFException it throws;
// exceptions of any other type are not caught here.
void ExpectGIFError(const std::function<void()>& fn, const char* text)
{
    try {
        fn();
        ADD_FAILURE() << "expected \"" << text << "\"";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), text);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

TEST(FixedPalettes, HoldTheirEntries)
{
    const Palette web(WebCubePalette()), gray(GrayRampPalette()), bw(BlackWhitePalette()), gray4(SystemGrayPalette()),
        system(SystemPalette()), halftone(HalftonePalette());
    const auto w = EntriesOf(web.get());
    ASSERT_EQ(w.size(), 216u);
    EXPECT_EQ(w[0], Rgb(0, 0, 0));
    EXPECT_EQ(w[215], Rgb(255, 255, 255));
    // A web cube index is red level × 36 + green level × 6 + blue level, and each level is worth
    // 51: levels (2, 4, 1) give index 97 and the colour (102, 204, 51).
    EXPECT_EQ(w[2 * 36 + 4 * 6 + 1], Rgb(102, 204, 51));
    const auto g = EntriesOf(gray.get());
    ASSERT_EQ(g.size(), 256u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(g[i], Rgb(i, i, i));
    EXPECT_EQ(EntriesOf(bw.get()), (std::vector{Rgb(0, 0, 0), Rgb(255, 255, 255)}));
    EXPECT_EQ(EntriesOf(gray4.get()), (std::vector{Rgb(0, 0, 0), Rgb(128, 128, 128), Rgb(192, 192, 192), Rgb(255, 255, 255)}));
    // The system palette must be exactly the 20 platform system colours in their order, while the
    // halftone palette need only contain each of them somewhere among its 256 entries.
    EXPECT_EQ(EntriesOf(system.get()), platform::SystemColors20());
    ASSERT_EQ(EntriesOf(system.get()).size(), 20u);
    const auto h = EntriesOf(halftone.get());
    ASSERT_EQ(h.size(), 256u);
    for (const TPaletteEntry& c : platform::SystemColors20())
        EXPECT_NE(std::find(h.begin(), h.end(), c), h.end());
}

// ---------------------------------------------------------------------------------------------

TEST(NetscapeLookup, LevelBoundaries)
{
    TNetscapeColorLookup lookup;
    EXPECT_EQ(lookup.PaletteSize(), 216);
    // Each channel value maps to a level 0–5 whose colour is level × 51. The level changes at 48,
    // 99, 150, 201 and 252, each 51 above the one before, so 98 stays at level 1 and 99 becomes
    // level 2. Red weighs the index by 36, green by 6 and blue by 1.
    const struct {
        int from, to, level;
    } ranges[] = {{0, 47, 0}, {48, 98, 1}, {99, 149, 2}, {150, 200, 3}, {201, 251, 4}, {252, 255, 5}};
    for (const auto& range : ranges)
        for (int c = range.from; c <= range.to; ++c) {
            const int l = range.level;
            EXPECT_EQ(Find(lookup, c, 0, 0), (Found{l * 36, l * 51, 0, 0})) << c;
            EXPECT_EQ(Find(lookup, 0, c, 0), (Found{l * 6, 0, l * 51, 0})) << c;
            EXPECT_EQ(Find(lookup, 0, 0, c), (Found{l, 0, 0, l * 51})) << c;
        }
    // Full red is level 5 on red alone, so its index is 5 × 36 = 180; white is 180 + 30 + 5 = 215,
    // the last entry.
    EXPECT_EQ(Find(lookup, 255, 0, 0), (Found{180, 255, 0, 0}));
    EXPECT_EQ(Find(lookup, 255, 255, 255), (Found{215, 255, 255, 255}));
}

TEST(GrayScaleLookup, WeightsSumTo256)
{
    TGrayScaleLookup lookup;
    EXPECT_EQ(lookup.PaletteSize(), 256);
    // A grey input keeps its own value because the weights sum to 256, so (256 × v) >> 8 = v.
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(Find(lookup, v, v, v), (Found{v, v, v, v}));
    EXPECT_EQ(Find(lookup, 255, 0, 0), (Found{76, 76, 76, 76}));    // 77 x 255 shr 8
    EXPECT_EQ(Find(lookup, 0, 255, 0), (Found{149, 149, 149, 149})); // 150 x 255 shr 8
    EXPECT_EQ(Find(lookup, 0, 0, 255), (Found{28, 28, 28, 28}));    // 29 x 255 shr 8
}

TEST(MonochromeLookup, WhiteAboveHalf)
{
    TMonochromeLookup lookup;
    EXPECT_EQ(lookup.PaletteSize(), 2);
    const struct {
        int r, g, b, index;
    } cases[] = {
        {127, 127, 127, 0}, // weighted sum exactly 32 512
        {0, 169, 247, 1},   // 32 513
        {128, 128, 128, 1}, {0, 0, 0, 0}, {255, 255, 255, 1}, {255, 0, 0, 0}, {0, 255, 0, 1},
    };
    // The index is also the grey level written back: index 0 reports black and index 1 reports
    // (255, 255, 255).
    for (const auto& c : cases)
        EXPECT_EQ(Find(lookup, c.r, c.g, c.b), (Found{c.index, c.index * 255, c.index * 255, c.index * 255}))
            << c.r << "," << c.g << "," << c.b;
}

TEST(FastColorLookup, PaletteSize)
{
    // A null palette gives a lookup with no entries rather than an error.
    EXPECT_EQ(TFastColorLookup(nullptr).PaletteSize(), 0);
    // Five default entries; only their count matters here.
    const Palette five(platform::CreatePalette(std::vector<TPaletteEntry>(5)));
    EXPECT_EQ(TFastColorLookup(five.get()).PaletteSize(), 5);
    const Palette web(WebCubePalette());
    EXPECT_EQ(TFastColorLookup(web.get()).PaletteSize(), 216);
}

TEST(FastColorLookup, NearestBySumOfDifferencesFirstWinsTies)
{
    // (100,100,100): A is nearer by the sum of differences (30 against 36), B by distance.
    const Palette palette(platform::CreatePalette({Rgb(10, 0, 0), Rgb(0, 10, 0), Rgb(130, 100, 100), Rgb(112, 112, 112)}));
    TFastColorLookup lookup(palette.get());
    EXPECT_EQ(Find(lookup, 100, 100, 100), (Found{2, 130, 100, 100}));
    EXPECT_EQ(Find(lookup, 5, 5, 0), (Found{0, 10, 0, 0})); // 10 against 10: the first entry
}

TEST(FastColorLookup, OneAnswerPerFifteenBitKey)
{
    // (7,7,7) shares its key with black, which comes first: it maps to black.
    {
        const Palette palette(platform::CreatePalette({Rgb(0, 0, 0), Rgb(7, 7, 7), Rgb(7, 7, 7)}));
        TFastColorLookup lookup(palette.get());
        // Indices 1 and 2 match (7,7,7) exactly, yet the answer is black, because the key's answer
        // was already fixed by index 0.
        EXPECT_EQ(Find(lookup, 7, 7, 7), (Found{0, 0, 0, 0}));
    }
    // The first colour asked of a key decides for the whole key: (0,0,8) is nearest to black and
    // (0,0,15), asked later, gets black too although (0,0,20) is nearer to it.
    const Palette palette(platform::CreatePalette({Rgb(0, 0, 0), Rgb(0, 0, 20)}));
    {
        // Each block builds its own lookup from the same palette, so each starts with an empty
        // cache; the only difference between the blocks is the order of the two questions.
        TFastColorLookup lookup(palette.get());
        EXPECT_EQ(Find(lookup, 0, 0, 8).index, 0);
        EXPECT_EQ(Find(lookup, 0, 0, 15).index, 0);
    }
    {
        TFastColorLookup lookup(palette.get());
        // Asked first, (0,0,15) is 5 away from (0,0,20) and 15 away from black, so index 1 is
        // stored for the key and (0,0,8) then gets it too.
        EXPECT_EQ(Find(lookup, 0, 0, 15).index, 1);
        EXPECT_EQ(Find(lookup, 0, 0, 8).index, 1);
    }
}

// Against a model: entries seed their own keys (first wins), every other key takes the
// exhaustive answer for the first colour asked of it.
TEST(FastColorLookup, MatchesKeyedNearestModel)
{
    // A fixed seed keeps the 256 palette colours and the 20 000 queries the same on every run.
    std::mt19937 random(7);
    std::vector<TPaletteEntry> entries;
    for (int i = 0; i < 256; ++i)
        entries.push_back(Rgb(int(random() % 256), int(random() % 256), int(random() % 256)));
    const Palette palette(platform::CreatePalette(entries));
    TFastColorLookup lookup(palette.get());
    std::map<int, int> model;
    // emplace ignores a key that is already present, so when two palette colours share a key the
    // earlier index keeps it, as the lookup does.
    for (int i = 0; i < 256; ++i)
        model.emplace(TFastColorLookup::CacheKey(entries[i].Red, entries[i].Green, entries[i].Blue), i);
    for (int n = 0; n < 20000; ++n) {
        const int r = int(random() % 256), g = int(random() % 256), b = int(random() % 256);
        const int key = TFastColorLookup::CacheKey(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
        // A key not seen yet is decided now by an exhaustive search on the sum of channel
        // differences. The strict < keeps the lowest index on ties, and the answer then stays with
        // the key for all later colours.
        if (!model.count(key)) {
            int best = 0, bestDistance = 1 << 30;
            for (int i = 0; i < 256; ++i) {
                const int d = std::abs(entries[i].Red - r) + std::abs(entries[i].Green - g) + std::abs(entries[i].Blue - b);
                if (d < bestDistance)
                    bestDistance = d, best = i;
            }
            model[key] = best;
        }
        const Found found = Find(lookup, r, g, b);
        const TPaletteEntry& e = entries[model[key]];
        // ASSERT stops at the first mismatch, so a wrong cache yields one failure rather than
        // thousands.
        ASSERT_EQ(found, (Found{model[key], e.Red, e.Green, e.Blue})) << r << "," << g << "," << b;
    }
}

// ---------------------------------------------------------------------------------------------

TEST(ColorQuantizer, KeepsExactColoursUnderTheLimitDepthFirst)
{
    Pixels p{4, 2, {}};
    for (int i = 0; i < 3; ++i) {
        p.Add(255, 0, 0);
        p.Add(0, 0, 255);
        p.Add(0, 255, 0);
    }
    p.Add(0, 0, 255);
    p.Add(0, 0, 255);
    // Eleven pixels were added. Cutting bgr to 4 × 2 × 3 = 24 bytes keeps the first eight (red,
    // blue, green, red, blue, green, red, blue), which still hold all three colours.
    p.bgr.resize(4 * 2 * 3);
    // Child order at the root is red, green, blue bits: blue (1) before green (2) before red (4).
    EXPECT_EQ(Quantize(p, 8), (std::vector{Rgb(0, 0, 255), Rgb(0, 255, 0), Rgb(255, 0, 0)}));
}

// When a new leaf makes one too many, the deepest level's newest node is folded first: here the
// node holding the last two colours, not the older one holding the first two.
TEST(ColorQuantizer, MergesTheNewestDeepestNode)
{
    Pixels p{4, 1, {}};
    p.Add(0, 0, 0);
    p.Add(0, 0, 1);     // a sibling of the first under one level-7 node
    p.Add(255, 255, 254);
    p.Add(255, 255, 255); // a fourth leaf: the newer level-7 node is merged, averages truncated
    EXPECT_EQ(Quantize(p, 3), (std::vector{Rgb(0, 0, 0), Rgb(0, 0, 1), Rgb(255, 255, 254)}));
    // With a limit of 2 the newest node's single leaf does not reduce the count, so the older
    // node is merged as well.
    Pixels q{3, 1, {}};
    q.Add(0, 0, 0);
    q.Add(0, 0, 1);
    q.Add(255, 255, 255);
    EXPECT_EQ(Quantize(q, 2), (std::vector{Rgb(0, 0, 0), Rgb(255, 255, 255)}));
}

TEST(ColorQuantizer, ShallowTreeAveragesByTopBits)
{
    Pixels p{3, 1, {}};
    p.Add(0, 0, 0);
    p.Add(100, 101, 7);
    p.Add(200, 0, 0);
    // Depth 1 splits only on the top bit of each channel. (0,0,0) and (100,101,7) share a leaf
    // whose sums (100, 101, 7) over 2 pixels truncate to (50, 50, 3). 200 sets the red top bit, so
    // that pixel gets its own leaf, emitted after.
    EXPECT_EQ(Quantize(p, 8, 1), (std::vector{Rgb(50, 50, 3), Rgb(200, 0, 0)}));
}

namespace {
// Walks the tree recursively, adding up the hits of nodes marked Terminal and counting them; a
// terminal node must have no children, and the walk stops there.
void SumLeaves(const TOctreeNode* node, std::uint64_t& hits, int& leaves)
{
    if (node == nullptr)
        return;
    if (node->Terminal) {
        hits += node->Hits;
        ++leaves;
        for (const TOctreeNode* child : node->Children)
            EXPECT_EQ(child, nullptr);
        return;
    }
    for (const TOctreeNode* child : node->Children)
        SumLeaves(child, hits, leaves);
}
} // namespace

TEST(ColorQuantizer, LeafCountNeverExceedsTheLimit)
{
    // Limit 1 covers the extreme where every colour folds into a single leaf; each limit draws its
    // own picture with seed 17 + limit.
    for (int limit : {1, 8, 16, 236}) {
        const Pixels p = RandomPixels(3000, 1, 17 + limit);
        TColorQuantizer quantizer(limit, 8);
        // Feeding one pixel per FeedRow call lets the limit be checked after every insertion, not
        // only at the end.
        for (int x = 0; x < p.width; ++x) {
            quantizer.FeedRow(p.bgr.data() + 3 * x, 1);
            ASSERT_LE(quantizer.LeafTotal(), limit);
        }
        std::uint64_t hits = 0;
        int leaves = 0;
        SumLeaves(quantizer.Root(), hits, leaves);
        // Merging must keep every pixel counted: the leaves' hits still add up to the 3000 pixels
        // fed, and the walk finds exactly LeafTotal leaves.
        EXPECT_EQ(hits, 3000u);
        EXPECT_EQ(leaves, quantizer.LeafTotal());
        EXPECT_EQ(quantizer.EmitLeaves().size(), std::size_t(quantizer.LeafTotal()));
    }
}

// Runs of one colour take a shortcut to their leaf; it must give what inserting each pixel
// on its own gives, including across merges.
TEST(ColorQuantizer, RunsGiveTheSameTreeAsSinglePixels)
{
    std::mt19937 random(3);
    Pixels p{5000, 1, {}};
    // Builds runs of one random colour, each 1 to 6 pixels long (random() % 6 counted down to 0),
    // cut short at the end of the row.
    while (int(p.bgr.size()) < p.width * 3) {
        const int r = int(random() % 256), g = int(random() % 256), b = int(random() % 256);
        for (int n = int(random() % 6); n >= 0 && int(p.bgr.size()) < p.width * 3; --n)
            p.Add(r, g, b);
    }
    for (int limit : {8, 64, 236}) {
        TColorQuantizer whole(limit, 8), single(limit, 8);
        // whole sees the runs inside one row, while single gets each pixel in its own call, so
        // none of single's pixels can form a run.
        whole.FeedRow(p.bgr.data(), p.width);
        for (int x = 0; x < p.width; ++x)
            single.FeedRow(p.bgr.data() + 3 * x, 1);
        EXPECT_EQ(whole.EmitLeaves(), single.EmitLeaves()) << limit;
    }
}

// More than 2^32 / 255 pixels of white in one leaf.
TEST(ColorQuantizer, LargeLeavesKeepTheirAverage)
{
    // One row of 65 536 white pixels fed 258 times gives 16 908 288 pixels. Each channel's sum,
    // 255 × 16 908 288 ≈ 4.31 × 10^9, passes 2^32 ≈ 4.29 × 10^9, so a 32-bit sum would wrap and
    // spoil the average.
    const std::vector<std::uint8_t> row(65536 * 3, 255);
    TColorQuantizer quantizer(8, 8);
    for (int y = 0; y < 258; ++y)
        quantizer.FeedRow(row.data(), 65536);
    EXPECT_EQ(quantizer.EmitLeaves(), (std::vector{Rgb(255, 255, 255)}));
}

TEST(ColorQuantizer, RefusesImpossibleShapes)
{
    // A depth of 0 or 9 and a leaf limit of 0 are all refused with the same message.
    ExpectGIFError([] { TColorQuantizer(8, 0); }, msg::InvalidBitsPerPixel);
    ExpectGIFError([] { TColorQuantizer(8, 9); }, msg::InvalidBitsPerPixel);
    ExpectGIFError([] { TColorQuantizer(0, 8); }, msg::InvalidBitsPerPixel);
}

// ---------------------------------------------------------------------------------------------

TEST(OctreePalette, SizesAndUnusedEntries)
{
    Pixels three{3, 1, {}};
    three.Add(10, 20, 30);
    three.Add(200, 100, 0);
    three.Add(10, 20, 30);
    three.Add(0, 0, 0);
    // Four pixels were added to a 3 × 1 picture. Cutting to 9 bytes drops the black one, leaving
    // two distinct colours for a palette of 8.
    three.bgr.resize(9);
    const Palette small(OctreePalette(three.Rows(), 8, 8, false));
    // The colours found, then repeats of the last one so that no lookup prefers them.
    EXPECT_EQ(EntriesOf(small.get()), (std::vector{Rgb(10, 20, 30), Rgb(200, 100, 0), Rgb(200, 100, 0), Rgb(200, 100, 0),
                                                   Rgb(200, 100, 0), Rgb(200, 100, 0), Rgb(200, 100, 0),
                                                   Rgb(200, 100, 0)}));
    // 4096 random 24-bit pixels give far more than 256 distinct colours, so each limit from 8 to
    // 256 is filled exactly.
    const Pixels many = RandomPixels(64, 64, 5);
    for (int depth = 3; depth <= 8; ++depth) {
        const Palette palette(OctreePalette(many.Rows(), 1 << depth, 8, false));
        EXPECT_EQ(EntriesOf(palette.get()).size(), std::size_t(1) << depth);
    }
    // A 0 × 0 picture feeds nothing, yet the palette still has its 8 entries, all black.
    const Pixels none{0, 0, {}};
    const Palette empty(OctreePalette(none.Rows(), 8, 8, false));
    EXPECT_EQ(EntriesOf(empty.get()), std::vector<TPaletteEntry>(8, Rgb(0, 0, 0)));
}

TEST(OctreePalette, SystemColoursFrameThePicturesColours)
{
    const auto& system = platform::SystemColors20();
    Pixels one{1, 1, {}};
    one.Add(1, 2, 3);
    // Both a one-colour picture and a 10 000-pixel one must get the first ten system colours at
    // 0–9 and the last ten at 246–255, with the picture's colours between them.
    for (const Pixels& picture : {one, RandomPixels(100, 100, 9)}) {
        const Palette palette(OctreePalette(picture.Rows(), 256, 8, true));
        const auto entries = EntriesOf(palette.get());
        ASSERT_EQ(entries.size(), 256u);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(entries[i], system[i]);
            EXPECT_EQ(entries[246 + i], system[10 + i]);
        }
    }
    const Palette palette(OctreePalette(one.Rows(), 256, 8, true));
    // The picture's single colour comes right after the first ten system colours, at index 10.
    EXPECT_EQ(EntriesOf(palette.get())[10], Rgb(1, 2, 3));
}

TEST(OctreePalette, FromA24BitBitmapOnly)
{
    auto bitmap = Bitmap24(2, 1, {Rgb(1, 2, 3), Rgb(4, 5, 6)});
    const Palette palette(OctreePalette(*bitmap, 8, 8, false));
    EXPECT_EQ(EntriesOf(palette.get())[0], Rgb(1, 2, 3));
    EXPECT_EQ(EntriesOf(palette.get())[1], Rgb(4, 5, 6));
    TBitmap indexed(2, 1, TPixelFormat::pf8bit);
    // DeletePalette frees the palette if OctreePalette returns one instead of throwing.
    ExpectGIFError([&] { platform::DeletePalette(OctreePalette(indexed, 8, 8, false)); }, msg::UnsupportedPixelFormat);
}

// ---------------------------------------------------------------------------------------------

TEST(ReduceBitmap, KeepAllGivesA24BitCopy)
{
    TBitmap source(3, 2, TPixelFormat::pf8bit);
    // A 3 × 2 palette bitmap with two table entries; every pixel is 0 except (2, 1), which is set
    // to 1.
    source.SetColorTable({Rgb(10, 20, 30), Rgb(40, 50, 60)});
    source.ScanLine(1)[2] = 1;
    const auto result = ReduceBitmap(source, redKeepAll, ditherFloydSteinberg, nullptr, 8);
    EXPECT_EQ(result->PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(result->Width(), 3);
    EXPECT_EQ(result->Height(), 2);
    // TColor keeps red in its low byte, as the octree check below unpacks it. So 0x3C3228 is (40,
    // 50, 60), entry 1, and 0x1E140A is (10, 20, 30), entry 0.
    EXPECT_EQ(result->PixelColor(2, 1), platform::TColor(0x3C3228));
    EXPECT_EQ(result->PixelColor(0, 0), platform::TColor(0x1E140A));
    EXPECT_EQ(source.PixelFormat(), TPixelFormat::pf8bit); // the copy was converted, not the source
}

// A palette without colours gives an empty bitmap, after switching the source to 24 bits.
TEST(ReduceBitmap, NoColoursGiveAnEmptyResult)
{
    TBitmap source(4, 3, TPixelFormat::pf8bit);
    // The fixed-palette method is given no palette, so it has no colours to map to.
    const auto result = ReduceBitmap(source, redFixedPalette, ditherNone, nullptr, 8);
    EXPECT_TRUE(result->Empty());
    EXPECT_EQ(result->Width(), 0);
    EXPECT_EQ(result->Height(), 0);
    EXPECT_EQ(source.PixelFormat(), TPixelFormat::pf24bit);
    const Palette empty(platform::CreatePalette({}));
    // An empty palette object gives an empty result just as a missing one does, here with a dither
    // engine asked for.
    EXPECT_TRUE(ReduceBitmap(source, redFixedPalette, ditherFloydSteinberg, empty.get(), 8)->Empty());
}

TEST(ReduceBitmap, OctreeDepthOutsideOneToEightIsRefused)
{
    auto source = RandomBitmap(4, 4, 1);
    // Negative, zero and above-8 depths all throw for the octree method.
    for (int depth : {-1, 0, 9, 32})
        ExpectGIFError([&] { ReduceBitmap(*source, redOctree, ditherNone, nullptr, depth); }, msg::InvalidBitsPerPixel);
    // Shallow depths give as few colours.
    for (int depth : {1, 2}) {
        // A fresh bitmap from the same seed is reduced at each depth. A depth d allows at most 2^d
        // entries, so every index must be below 2 or 4.
        const auto result = ReduceBitmap(*RandomBitmap(4, 4, 1), redOctree, ditherNone, nullptr, depth);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_LT(result->ScanLine(y)[x], 1 << depth) << depth;
    }
    // Other methods do not use the depth.
    EXPECT_EQ(ReduceBitmap(*source, redWebCube216, ditherNone, nullptr, 0)->Width(), 4);
    // 10 lies outside the methods listed above and is refused even with a valid depth.
    ExpectGIFError([&] { ReduceBitmap(*source, TReductionMethod(10), ditherNone, nullptr, 8); },
                   msg::InvalidReductionMethod);
}

// Every method and kind: the result holds the method's palette as its colour table and the
// indices the lookup and engine give row by row over the source.
TEST(ReduceBitmap, MapsThroughTheMethodsPaletteAndEngine)
{
    const Palette fixed(platform::CreatePalette({Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 0, 255), Rgb(250, 250, 250)}));
    const TReductionMethod methods[] = {redSystem20,  redHalftone256, redSystemGray4, redBlackWhite,   redGray256,
                                        redWebCube216, redOctree,     redOctreeSystem, redFixedPalette};
    for (TReductionMethod method : methods)
        for (TDitherKind kind : {ditherNone, ditherFloydSteinberg, ditherStucki, ditherStevensonArce}) {
            // Seed 40 + method gives each method its own picture, the same one for all four dither
            // kinds.
            auto source = RandomBitmap(13, 7, 40 + method);
            // copy is taken before reducing, so the palette and expected indices below come from
            // the pixels as they were before ReduceBitmap saw the source.
            TBitmap copy;
            copy.Assign(source.get());
            // Depth 4 matters only to redOctree, whose palette limit becomes 1 << 4 = 16, matching
            // the OctreePalette call below; redOctreeSystem is rebuilt with 256 entries and system
            // colours.
            const auto result = ReduceBitmap(*source, method, kind, fixed.get(), 4);
            ASSERT_EQ(result->PixelFormat(), TPixelFormat::pf8bit);
            ASSERT_EQ(result->Width(), 13);
            ASSERT_EQ(result->Height(), 7);

            Palette palette;
            switch (method) {
            case redSystem20: palette.reset(SystemPalette()); break;
            case redHalftone256: palette.reset(HalftonePalette()); break;
            case redSystemGray4: palette.reset(SystemGrayPalette()); break;
            case redBlackWhite: palette.reset(BlackWhitePalette()); break;
            case redGray256: palette.reset(GrayRampPalette()); break;
            case redWebCube216: palette.reset(WebCubePalette()); break;
            case redOctree: palette.reset(OctreePalette(copy, 16, 8, false)); break;
            case redOctreeSystem: palette.reset(OctreePalette(copy, 256, 8, true)); break;
            // The fixed method is checked against a fresh palette with the same entries, not
            // against the object that was passed in.
            default: palette.reset(platform::CreatePalette(EntriesOf(fixed.get()))); break;
            }
            const auto entries = EntriesOf(palette.get());
            const auto& table = result->ColorTable();
            // Each palette entry must sit at the same index in the result's colour table.
            for (std::size_t i = 0; i < entries.size(); ++i)
                ASSERT_EQ(table.at(i), (Rgb(entries[i].Red, entries[i].Green, entries[i].Blue))) << int(method) << " " << i;

            auto lookup = CreateColorLookup(method, palette.get());
            // One engine over rows 13 pixels wide handles all seven rows in order, top to bottom,
            // so the expected indices come from the same sequence of row calls over the unchanged
            // pixels.
            auto engine = CreateDitherEngine(kind, 13, *lookup);
            std::vector<std::uint8_t> expected(13 * 7);
            for (int y = 0; y < 7; ++y)
                engine->DitherRow(copy.ScanLine(y), expected.data() + 13 * y);
            EXPECT_EQ(IndicesOf(*result), expected) << "method " << int(method) << " kind " << int(kind);
        }
}

TEST(ReduceBitmap, KnownColoursKnownIndices)
{
    auto source = Bitmap24(4, 1, {Rgb(255, 0, 0), Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(102, 204, 51)});
    // Web cube: red at level 5 gives 180, black 0, white 215, and (102, 204, 51) is exactly entry
    // 97.
    EXPECT_EQ(IndicesOf(*ReduceBitmap(*source, redWebCube216, ditherFloydSteinberg, nullptr, 8)),
              (std::vector<std::uint8_t>{180, 0, 215, 2 * 36 + 4 * 6 + 1}));
    // Black and white: red weighs 77 × 255 = 19 635, which is not above 32 512, so it maps to
    // black; (102, 204, 51) weighs 77 × 102 + 150 × 204 + 29 × 51 = 39 933, so it maps to white.
    EXPECT_EQ(IndicesOf(*ReduceBitmap(*source, redBlackWhite, ditherNone, nullptr, 8)),
              (std::vector<std::uint8_t>{0, 0, 1, 1}));
    // Grey ramp: red gives 19 635 >> 8 = 76, and (102, 204, 51) gives 39 933 >> 8 = 155.
    EXPECT_EQ(IndicesOf(*ReduceBitmap(*source, redGray256, ditherNone, nullptr, 8)),
              (std::vector<std::uint8_t>{76, 0, 255, 155}));
    // Four colours under any octree limit come back exactly, in tree order.
    const auto octree = ReduceBitmap(*source, redOctree, ditherFloydSteinberg, nullptr, 3);
    const auto& table = octree->ColorTable();
    const auto indices = IndicesOf(*octree);
    for (int x = 0; x < 4; ++x) {
        const platform::TColor c = source->PixelColor(x, 0);
        // TColor holds red in the low byte, green in the next and blue in the third; each pixel's
        // index must lead back to its own exact colour.
        EXPECT_EQ(table[indices[x]], Rgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
}

TEST(ReduceBitmap, OctreeDepthThreeUsesEightEntries)
{
    auto source = RandomBitmap(40, 30, 8);
    // With 1200 random pixels at depth 3, indices stay below 8 and all eight entries are used.
    const auto result = ReduceBitmap(*source, redOctree, ditherFloydSteinberg, nullptr, 3);
    const auto indices = IndicesOf(*result);
    EXPECT_LT(*std::max_element(indices.begin(), indices.end()), 8);
    EXPECT_EQ(std::set<std::uint8_t>(indices.begin(), indices.end()).size(), 8u);
}

TEST(ReduceBitmap, OctreeSystemKeepsTheSystemColours)
{
    const auto& system = platform::SystemColors20();
    auto source = RandomBitmap(30, 30, 12);
    const auto result = ReduceBitmap(*source, redOctreeSystem, ditherNone, nullptr, 8);
    const auto& table = result->ColorTable();
    ASSERT_EQ(table.size(), 256u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(table[i], system[i]);
        EXPECT_EQ(table[246 + i], system[10 + i]);
    }
}

// Above 500 000 pixels the empty result is switched to 1 bit first; the result is the same.
TEST(ReduceBitmap, LargePicturesReduceAlike)
{
    std::vector<TPaletteEntry> colors;
    // 1001 × 500 = 500 500 pixels, just over 500 000. Red cycles through 0–250, green changes
    // every 7 pixels, and blue changes once per row.
    for (int i = 0; i < 1001 * 500; ++i)
        colors.push_back(Rgb(i % 251, (i / 7) % 256, (i / 1001) % 256));
    auto large = Bitmap24(1001, 500, colors);
    const auto result = ReduceBitmap(*large, redWebCube216, ditherNone, nullptr, 8);
    ASSERT_EQ(result->PixelFormat(), TPixelFormat::pf8bit);
    ASSERT_EQ(result->Width(), 1001);
    ASSERT_EQ(result->Height(), 500);
    TNetscapeColorLookup lookup;
    // Nine sample pixels (corners, edge midpoints and centre) must carry the index the web cube
    // lookup gives for their colour.
    for (int y : {0, 250, 499})
        for (int x : {0, 500, 1000}) {
            const TPaletteEntry& c = colors[std::size_t(y) * 1001 + x];
            EXPECT_EQ(result->ScanLine(y)[x], Find(lookup, c.Red, c.Green, c.Blue).index);
        }
}

// A palette bitmap is switched to 24 bits in place and then reduced.
TEST(ReduceBitmap, IndexedSourceIsConvertedInPlace)
{
    TBitmap source(2, 2, TPixelFormat::pf8bit);
    source.SetColorTable({Rgb(255, 0, 0), Rgb(0, 0, 255)});
    // Red is at (0,0) and (1,1); blue is at (1,0) and (0,1).
    source.ScanLine(0)[1] = 1;
    source.ScanLine(1)[0] = 1;
    const auto result = ReduceBitmap(source, redWebCube216, ditherNone, nullptr, 8);
    EXPECT_EQ(source.PixelFormat(), TPixelFormat::pf24bit);
    // Red gives 180 and blue (0, 0, 255), level 5 on blue alone, gives 5, read row by row.
    EXPECT_EQ(IndicesOf(*result), (std::vector<std::uint8_t>{180, 5, 5, 180}));
}
