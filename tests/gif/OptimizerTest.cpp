// Colour-table merging and the document optimization: each step, the cases where a careless
// step would change what the animation shows, progress, and the painters held off meanwhile.
#include "gif/Optimizer.h"
#include "ComposedPlayback.h"
#include "LoadHelpers.h"
#include "support/GifBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace gif;
using testsupport::GifBuilder;
using testsupport::ImageOptions;
using testsupport::Rgb;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr Rgb R{255, 0, 0}, G{0, 255, 0}, B{0, 0, 255}, W{255, 255, 255}, K{0, 0, 0}, Y{255, 255, 0};

TColor ColorOfRgb(const Rgb& c)
{
    return platform::RGBColor(c.r, c.g, c.b);
}

std::vector<TColor> Colors(const TGIFColorMap& map)
{
    std::vector<TColor> colors;
    for (int i = 0; i < map.ColorCount(); ++i)
        colors.push_back(ColorOf(map.Triples()[i]));
    return colors;
}

std::vector<TColor> Colors(std::initializer_list<Rgb> list)
{
    std::vector<TColor> colors;
    for (const Rgb& c : list)
        colors.push_back(ColorOfRgb(c));
    return colors;
}

// What each pixel of a frame shows: its colour, or NoColor where it is transparent.
std::vector<TColor> Shown(const TGIFSubImage& frame)
{
    std::vector<TColor> shown;
    // The value -1 matches no pixel byte, so an opaque frame never yields NoColor. A frame whose
    // transparency flag is off shows the index its control block still names as an ordinary
    // colour.
    const int transparent = frame.IsTransparent() ? frame.ControlExt()->TransparentIndex() : -1;
    // EffectiveColorMap is dereferenced without a check, so every frame passed here must have a
    // local table or fall back to a global one.
    const TGIFColorMap& map = *frame.EffectiveColorMap();
    // Comparing these lists before and after a step checks what a viewer sees rather than the raw
    // indices, which the optimizer is free to renumber.
    for (int i = 0; i < frame.PixelBytes(); ++i)
        shown.push_back(frame.Pixels()[i] == transparent ? NoColor : ColorOf(map.Triples()[frame.Pixels()[i]]));
    return shown;
}

// ASSERT_EQ inside this void helper returns only from the helper when loading fails. The calling
// test carries on, with the failure already recorded.
void Load(TGIFImage& document, const GifBuilder& builder)
{
    const LoadResult result = LoadBytes(document, builder.Bytes());
    ASSERT_EQ(result.error, "");
}

// A result of -1 marks a frame with no control block, which a real delay of 0 could not be told
// apart from.
int Delay(const TGIFSubImage& frame)
{
    return frame.ControlExt() != nullptr ? frame.ControlExt()->DelayCentis() : -1;
}

// Optimizes a copy of the file and plays both, the optimized one written and read back, for two
// passes where they loop.
void ExpectPlaysTheSame(const GifBuilder& builder, TOptimizeSteps steps)
{
    // These are three independent documents: an untouched reference, a copy to optimize, and one
    // read back from the optimized bytes. The comparison therefore covers what gets written, not
    // only the in-memory state.
    TGIFImage original, optimized, reloaded;
    Load(original, builder);
    Load(optimized, builder);
    // The call uses redKeepAll at depth 8 with no dithering, as every call here does outside the
    // reduction cases, so no colour is changed by reduction.
    OptimizeDocument(optimized, steps, redKeepAll, 8, ditherNone);
    platform::TMemoryStream stream;
    // Saving and loading again means a step that leaves the document unwritable fails at the
    // ASSERT below, not silently.
    optimized.SaveToStream(stream);
    ASSERT_EQ(LoadBytes(reloaded, stream.Bytes()).error, "");
    // Both playbacks go through the same MergeRepeats before their pictures are compared one by
    // one.
    const auto expected = MergeRepeats(PlayComposed(original, true, 2));
    const auto actual = MergeRepeats(PlayComposed(reloaded, true, 2));
    // The count is checked with ASSERT rather than EXPECT, so the loop below never indexes past
    // the shorter list.
    ASSERT_EQ(actual.size(), expected.size());
    // Pixels, centiseconds and delayUnits must all agree per picture. A step that hands one
    // frame's time to another must therefore leave the same total time on the same picture.
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(actual[k].pixels, expected[k].pixels) << "picture " << k;
        EXPECT_EQ(actual[k].delayCentis, expected[k].delayCentis) << "picture " << k;
        EXPECT_EQ(actual[k].delayUnits, expected[k].delayUnits) << "picture " << k;
    }
}

// This is the same preparation as the optimized copy in ExpectPlaysTheSame, but without writing
// and reloading, for tests that inspect the optimized document directly.
void LoadOptimized(TGIFImage& document, const GifBuilder& file, TOptimizeSteps steps)
{
    Load(document, file);
    OptimizeDocument(document, steps, redKeepAll, 8, ditherNone);
}

// These are all the steps. Tests remove single bits from it, as in AllSteps & ~stepDropInvisible,
// to leave one step out.
constexpr TOptimizeSteps AllSteps =
    stepTrimFrames | stepDuplicatesToTransparent | stepDropInvisible | stepSortColorMaps | stepReduceColors;

} // namespace

// --- the list sort

TEST(SortLargestFirst, OrdersLargestFirstWithItsOwnTieOrder)
{
    // The sort orders by key. The id records each item's starting position, so the result shows
    // how ties were placed.
    struct Item {
        int key;
        int id;
    };
    // Each order lists starting positions from first to last after sorting. For keys {9, 5, 0, 0},
    // 9 and 5 stay put while the zeros from positions 2 and 3 come out as 3, 2. For {0, 5, 9, 0}
    // the result is 9 (id 2), 5 (id 1), then the zero from position 3 before the one from position
    // 0.
    const struct {
        std::vector<int> keys;
        std::vector<int> order; // ids after sorting
    } cases[] = {
        {{1, 2, 3}, {2, 1, 0}},       {{5, 5, 5}, {2, 1, 0}}, // equal keys come out reversed here
        {{9, 5, 0, 0}, {0, 1, 3, 2}},                         // the two zeros swap places
        {{0, 5, 9, 0}, {2, 1, 3, 0}}, {{7}, {0}},
    };
    for (const auto& c : cases) {
        std::vector<Item> items;
        for (std::size_t k = 0; k < c.keys.size(); ++k)
            items.push_back({c.keys[k], static_cast<int>(k)});
        // The bounds are inclusive, so 0 to size-1 sorts the whole vector; for the one-item case
        // that is 0 to 0. The lambda supplies the key.
        SortLargestFirst(items, 0, static_cast<int>(items.size()) - 1, [](const Item& item) { return item.key; });
        std::vector<int> order;
        for (const Item& item : items)
            order.push_back(item.id);
        // PrintToString adds the failing case's keys to the message, because every case runs
        // inside this one test.
        EXPECT_EQ(order, c.order) << "keys " << testing::PrintToString(c.keys);
    }
}

// --- histograms

TEST(Histogram, CountsPixelsAndRepairsThoseOutsideTheTable)
{
    TGIFImage document;
    // The frame starts on the global table. The two AddColor calls then give its local table two
    // entries, red and green, so the pixel value 3 written below lies outside the table the frame
    // now uses.
    Load(document, GifBuilder().Screen(4, 1).GlobalTable({R, G, B, W}).Image(0, 0, 4, 1, {1, 1, 0, 1}).Trailer());
    TGIFSubImage& frame = *document.Frame(0);
    frame.LocalMap()->AddColor(ColorOfRgb(R));
    frame.LocalMap()->AddColor(ColorOfRgb(G));
    frame.Pixels()[2] = 3; // beyond the 2-entry table
    std::vector<std::string> warnings;
    // Warning texts are collected so the test can check that the out-of-range pixel is reported
    // exactly once.
    document.OnWarning = [&](platform::TObject*, std::uint8_t, const std::string& text) { warnings.push_back(text); };

    THistogram histogram(*frame.LocalMap());
    // CountFrame returns false for this frame, which has no transparency. In the next test it
    // returns true only for the frame that keeps its transparency.
    EXPECT_FALSE(histogram.CountFrame(frame));
    // After the repair the pixels read {1, 1, 0, 1}: index 0 is used once and index 1 three times.
    // So the out-of-range pixel is counted as index 0, not as 3.
    EXPECT_EQ(histogram.Records()[0].Uses, 1);
    EXPECT_EQ(histogram.Records()[1].Uses, 3);
    // The repair is written into the frame's own pixels, not just into the counts.
    EXPECT_EQ(FramePixels(frame), (Bytes{1, 1, 0, 1}));
    EXPECT_EQ(warnings, std::vector<std::string>{"Color not in color table"});
    // Both entries are in use, so Prune reports 2.
    EXPECT_EQ(histogram.Prune(), 2);
    // Index 1 heads the ranking, with 3 uses against index 0's one.
    EXPECT_EQ(histogram.Ranking()[0]->OldIndex, 1);
    EXPECT_EQ(histogram.Records()[0].NewIndex, 256);
}

TEST(Histogram, TransparencyWhoseIndexNobodyUsesIsDropped)
{
    TGIFImage document;
    // Frame 0 names transparent index 3, which its pixels {0, 1} never hold. Frame 1 names index
    // 2, which its first pixel holds.
    Load(document, GifBuilder()
                       .Screen(2, 1)
                       .GlobalTable({R, G, B, W})
                       .Control(0, 0, 3)
                       .Image(0, 0, 2, 1, {0, 1})
                       .Control(0, 0, 2)
                       .Image(0, 0, 2, 1, {2, 1})
                       .Trailer());
    THistogram histogram(*document.GlobalColorMap());
    EXPECT_FALSE(histogram.CountFrame(*document.Frame(0)));
    // Counting turns off frame 0's unused transparency and sets the index it names from 3 back to
    // 0.
    EXPECT_FALSE(document.Frame(0)->IsTransparent());
    EXPECT_EQ(document.Frame(0)->ControlExt()->TransparentIndex(), 0);
    EXPECT_TRUE(histogram.CountFrame(*document.Frame(1)));
    EXPECT_TRUE(document.Frame(1)->IsTransparent());
    // Index 2 is frame 1's transparent index, so its pixel adds nothing to Uses.
    EXPECT_EQ(histogram.Records()[2].Uses, 0); // transparent pixels are not counted
    // Only indices 0 and 1 are used (frame 0's {0, 1} and frame 1's second pixel), so 2 entries
    // survive. Pruned entries such as 2 are marked with Uses of -1.
    EXPECT_EQ(histogram.Prune(), 2);
    EXPECT_EQ(histogram.Records()[2].Uses, -1);
    // Both frames were counted into the one histogram built on the shared global table.
    EXPECT_EQ(histogram.CountedFrames().size(), 2u);
}

// --- merging all colour tables into one

TEST(UnifyColorMaps, MergesSharedColoursWithSummedUses)
{
    TGIFImage document;
    // Frame 0 shows red once and green twice from its {R, G} table. Frame 1 shows green twice and
    // blue once from its {G, B} table. Green's 4 uses put it first.
    Load(document, GifBuilder()
                       .Screen(3, 1)
                       .Image(0, 0, 3, 1, {0, 1, 1}, ImageOptions().LocalTable({R, G}))
                       .Image(0, 0, 3, 1, {0, 0, 1}, ImageOptions().LocalTable({G, B}))
                       .Trailer());
    const auto before0 = Shown(*document.Frame(0));
    const auto before1 = Shown(*document.Frame(1));
    // The optimizer is used directly, instead of through UnifyColorMaps, so its histograms can be
    // inspected after the merge.
    TColorMapOptimizer optimizer(document);
    optimizer.Optimize();

    // green, 2 + 2 uses, comes first; red and blue, one use each, in the sort's order
    EXPECT_EQ(Colors(*document.GlobalColorMap()), Colors({G, R, B}));
    EXPECT_TRUE(document.GlobalColorMap()->Sorted());
    // No frame is transparent, so the merged table needs no transparency entry.
    EXPECT_FALSE(optimizer.KeepTransparency());
    ASSERT_EQ(optimizer.Histograms().size(), 2u);
    // There is one histogram per frame. Green appears in both, and the two records are folded
    // together: the second frame's record sums the uses (2 + 2 = 4), while the first's drops to 0
    // and points to it as Representative.
    const TColorUsage& greenOfFirst = optimizer.Histograms()[0]->Records()[1];
    const TColorUsage& greenOfSecond = optimizer.Histograms()[1]->Records()[0];
    EXPECT_EQ(greenOfSecond.Uses, 4);
    EXPECT_EQ(greenOfFirst.Uses, 0);
    EXPECT_EQ(greenOfFirst.Representative, &greenOfSecond);
    // NewIndex 0 is green's place at the head of the merged table.
    EXPECT_EQ(greenOfFirst.NewIndex, 0);
    // The local tables are emptied, so both frames now draw from the global table.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(document.Frame(i)->LocalMap()->ColorCount(), 0);
    // Under the merged table {G, R, B}, frame 0's {R, G, G} becomes {1, 0, 0} and frame 1's {G, G,
    // B} becomes {0, 0, 2}.
    EXPECT_EQ(FramePixels(*document.Frame(0)), (Bytes{1, 0, 0}));
    EXPECT_EQ(FramePixels(*document.Frame(1)), (Bytes{0, 0, 2}));
    EXPECT_EQ(Shown(*document.Frame(0)), before0);
    EXPECT_EQ(Shown(*document.Frame(1)), before1);
}

TEST(UnifyColorMaps, TransparentPixelsGetABlackEntryLast)
{
    TGIFImage document;
    // Frame 0 shows R, R, G from the global table. Frame 1 shows B, transparent, Y from its local
    // {B, W, Y}, with transparent index 1. Frame 2 shows transparent, G, G from the global table,
    // with transparent index 0. The four colours shown plus one black entry make 5.
    Load(document, GifBuilder()
                       .Screen(3, 1)
                       .GlobalTable({R, G})
                       .Image(0, 0, 3, 1, {0, 0, 1})
                       .Control(0, 1, 1)
                       .Image(0, 0, 3, 1, {0, 1, 2}, ImageOptions().LocalTable({B, W, Y}))
                       .Control(0, 1, 0)
                       .Image(0, 0, 3, 1, {0, 1, 1})
                       .Trailer());
    const auto before1 = Shown(*document.Frame(1));
    const auto before2 = Shown(*document.Frame(2));
    // This is the free-function form of the merge used in the previous test.
    UnifyColorMaps(document);

    const std::vector<TColor> table = Colors(*document.GlobalColorMap());
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table.back(), ColorOfRgb(K));
    // Two different transparent indices, local 1 and global 0, both become the shared last index
    // 4.
    for (int i : {1, 2}) {
        EXPECT_TRUE(document.Frame(i)->IsTransparent());
        EXPECT_EQ(document.Frame(i)->ControlExt()->TransparentIndex(), 4);
    }
    // These are the pixels that were transparent: frame 1's middle one and frame 2's first.
    EXPECT_EQ(FramePixels(*document.Frame(1))[1], 4);
    EXPECT_EQ(FramePixels(*document.Frame(2))[0], 4);
    EXPECT_EQ(Shown(*document.Frame(1)), before1);
    EXPECT_EQ(Shown(*document.Frame(2)), before2);
}

// More colours than one table holds: the most used stay, the others take the kept colour
// whose components add up nearest (so a blue and a cyan of sum 100 become the red of sum 100).
TEST(UnifyColorMaps, ColoursBeyondTheTableTakeTheNearestKeptOne)
{
    // The 32 x 16 frame holds 512 pixels, each of the 256 reds twice. The reds fill a 256-entry
    // table with 2 uses each, while the second frame's two colours have one use each and fall
    // outside it.
    std::vector<Rgb> reds;
    Bytes twice;
    for (int i = 0; i < 256; ++i)
        reds.push_back({static_cast<std::uint8_t>(i), 0, 0});
    for (int i = 0; i < 512; ++i)
        twice.push_back(static_cast<std::uint8_t>(i % 256));
    TGIFImage document;
    Load(document, GifBuilder()
                       .Screen(32, 16)
                       .Image(0, 0, 32, 16, twice, ImageOptions().LocalTable(reds))
                       .Image(0, 0, 2, 1, {0, 1}, ImageOptions().LocalTable({{0, 0, 100}, {0, 50, 50}}))
                       .Trailer());
    UnifyColorMaps(document);

    // The merged table holds 256 entries, the most one table holds here.
    ASSERT_EQ(document.GlobalColorMap()->ColorCount(), 256);
    const TGIFSubImage& second = *document.Frame(1);
    // Both dropped colours add up to 100 (0+0+100 and 0+50+50), and so does the kept red
    // (100,0,0). Both pixels end up showing that red.
    EXPECT_EQ(Shown(second), std::vector<TColor>(2, ColorOfRgb({100, 0, 0})));
    // Pixel 7 of the first frame held red 7, which was kept and still shows.
    EXPECT_EQ(Shown(*document.Frame(0))[7], ColorOfRgb({7, 0, 0}));
}

TEST(UnifyColorMaps, TheBackgroundKeepsItsColour)
{
    // The first frame covers half the screen: the rest shows the background, white without a
    // global table, which the merged table must then hold.
    TGIFImage document;
    // There is no global table. Frame 0 covers x 0–1 with red and green. Frame 1 covers x 2–3 with
    // blue and a transparent pixel (index 1) at x 3, so before any merge x 3 shows the background.
    Load(document, GifBuilder()
                       .Screen(4, 1)
                       .Image(0, 0, 2, 1, {0, 1}, ImageOptions().LocalTable({R, G}))
                       .Control(0, 1, 1)
                       .Image(2, 0, 2, 1, {0, 1}, ImageOptions().LocalTable({B, R}))
                       .Trailer());
    TGIFImage original;
    // Assign copies the document before the merge, so its first composed picture can serve as the
    // reference.
    original.Assign(&document);
    UnifyColorMaps(document);
    // the three colours shown, the background's white, and the transparent black still last
    const std::vector<TColor> table = Colors(*document.GlobalColorMap());
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[3], ColorOfRgb(W));
    EXPECT_EQ(table[4], ColorOfRgb(K));
    EXPECT_EQ(document.Frame(1)->ControlExt()->TransparentIndex(), 4);
    // The document's background still resolves to white after the merge.
    EXPECT_EQ(document.BackgroundColor(), ColorOfRgb(W));
    // Only the first composed picture is compared. It is the one where x 3 shows the background.
    EXPECT_EQ(PlayComposed(document, true)[0].pixels, PlayComposed(original, true)[0].pixels);
}

TEST(UnifyColorMaps, StopsThePainters)
{
    TGIFImage document;
    // Each frame has its own local table, so the merge has real work to do while a painter is
    // running.
    Load(document, GifBuilder()
                       .Screen(1, 1)
                       .Image(0, 0, 1, 1, {0}, ImageOptions().LocalTable({R}))
                       .Image(0, 0, 1, 1, {0}, ImageOptions().LocalTable({G}))
                       .Trailer());
    platform::TBitmap screen(1, 1);
    document.PlaybackSpeed = 0; // shows the first frame, then waits until stopped
    // A threaded, animating painter is started before the merge, so the merge has a live painter
    // to deal with.
    TGIFPainter* painter = document.StartPainter(nullptr, &screen.Canvas(), paintThreaded | paintAnimate, {0, 0, 1, 1});
    ASSERT_NE(painter, nullptr);
    painter->Start();
    UnifyColorMaps(document);
    // TListLock holds the painter list while it is read. An empty list after UnifyColorMaps
    // returns shows that no painter remains registered.
    platform::TListLock<TGIFPainter> lock(document.PainterList());
    EXPECT_TRUE(lock.Items().empty());
}

// --- OptimizeDocument, step by step

TEST(OptimizeSortColorMaps, DropsUnusedEntriesAndKeepsTheColoursShown)
{
    TGIFImage document;
    // With global {R, G, B, W}, frame 0's {1, 1} uses green twice and frame 1's {0, 1} uses red
    // and green. That gives green 3 uses, red 1, and blue and white none.
    Load(document, GifBuilder()
                       .Screen(2, 1)
                       .GlobalTable({R, G, B, W})
                       .Image(0, 0, 2, 1, {1, 1})
                       .Image(0, 0, 2, 1, {0, 1})
                       .Image(0, 0, 1, 1, {0}, ImageOptions().LocalTable({Y}))
                       .Trailer());
    document.Frame(2)->LocalMap()->ClearColors(); // files hold tables of two entries at least
    document.Frame(2)->LocalMap()->AddColor(ColorOfRgb(Y));
    const auto before0 = Shown(*document.Frame(0));
    const auto before1 = Shown(*document.Frame(1));
    // Only the sort step runs.
    OptimizeDocument(document, stepSortColorMaps, redKeepAll, 8, ditherNone);
    // Unused blue and white are dropped, and green leads with 3 uses against red's 1.
    EXPECT_EQ(Colors(*document.GlobalColorMap()), Colors({G, R}));
    EXPECT_TRUE(document.GlobalColorMap()->Sorted());
    EXPECT_EQ(Shown(*document.Frame(0)), before0);
    EXPECT_EQ(Shown(*document.Frame(1)), before1);
    // a table of one entry keeps it and is not marked sorted
    EXPECT_EQ(Colors(*document.Frame(2)->LocalMap()), Colors({Y}));
    // Frame 2's local table has a single entry; the expected colours and the unsorted mark are
    // checked below.
    EXPECT_FALSE(document.Frame(2)->LocalMap()->Sorted());
}

TEST(OptimizeSortColorMaps, TheBackgroundKeepsItsColour)
{
    // Frame 0 covers half the screen, so the blue background shows; no frame uses blue.
    const auto file = GifBuilder()
                          .Screen(4, 1, 2)
                          .GlobalTable({R, G, B, W})
                          .Image(0, 0, 2, 1, {1, 0})
                          .Image(0, 0, 2, 1, {0, 1})
                          .Trailer();
    TGIFImage document;
    Load(document, file);
    OptimizeDocument(document, stepSortColorMaps, redKeepAll, 8, ditherNone);
    EXPECT_EQ(document.BackgroundColor(), ColorOfRgb(B));
    // The 3 entries are green and red, each used twice, plus the blue kept for the background
    // though no pixel uses it.
    EXPECT_EQ(document.GlobalColorMap()->ColorCount(), 3);
    // The play check covers the right half of the screen, where no frame draws and the background
    // shows.
    ExpectPlaysTheSame(file, stepSortColorMaps);
}

// Sorting sends an index outside the table to entry 0; a transparent index there that no pixel
// uses must not end up hiding the colour the sort puts first.
TEST(OptimizeSortColorMaps, ATransparentIndexOutsideTheTableHidesNothing)
{
    // The global table has two entries, while frame 0's transparent index 2 lies past it and no
    // pixel holds it. Frame 1 is opaque.
    const auto file = GifBuilder()
                          .Screen(4, 1)
                          .GlobalTable({R, G})
                          .Control(10, 1, 2)
                          .Image(0, 0, 4, 1, {1, 1, 1, 0})
                          .Control(10, 1)
                          .Image(0, 0, 4, 1, {1, 1, 0, 1})
                          .Trailer();
    // The check runs once with the sort alone and once with every step, since the other steps also
    // rewrite indices and transparency.
    for (const TOptimizeSteps steps : {stepSortColorMaps, AllSteps}) {
        SCOPED_TRACE(testing::Message() << "steps " << int(steps));
        ExpectPlaysTheSame(file, steps);
    }
}

// A frame on the global table with a transparent index past it is written at the depth of
// the deepest table, here another frame's local one: sorting, which shrinks that table to the
// entries used, must leave it, or the optimized file could not be written.
TEST(OptimizeSortColorMaps, KeepsTheDepthFramesWithoutATableNeed)
{
    // Frame 0's 8-entry local table is used only at indices 0 and 1. Frame 1 is on the 4-entry
    // global table, with transparent index 4 just past it, at its first and last pixels.
    const auto file = GifBuilder()
                          .Screen(4, 1)
                          .GlobalTable({R, G, B, W})
                          .Image(0, 0, 4, 1, {0, 1, 0, 1}, ImageOptions().LocalTable({Y, R, G, B, W, Y, R, G}))
                          .Control(10, 1, 4)
                          .Image(0, 0, 4, 1, {4, 1, 2, 4})
                          .Trailer();
    // The same without any global table: the frames that use none are written at that depth.
    const auto noGlobal = GifBuilder()
                              .Screen(4, 1)
                              .Image(0, 0, 4, 1, {0, 1, 0, 1}, ImageOptions().LocalTable({Y, R, G, B, W, Y, R, G}))
                              .Control(10, 1, 4)
                              .Image(0, 0, 4, 1, {4, 4, 4, 4})
                              .Trailer();
    // Each file must save without throwing, both after the sort step alone and with
    // OptimizeColorMaps run on the sorted document.
    for (const GifBuilder* builder : {&file, &noGlobal}) {
        SCOPED_TRACE(builder == &file ? "global table" : "no global table");
        for (const bool tablesToo : {false, true}) {
            SCOPED_TRACE(tablesToo ? "colour tables optimized too" : "sort step");
            TGIFImage document;
            Load(document, *builder);
            OptimizeDocument(document, stepSortColorMaps, redKeepAll, 8, ditherNone);
            if (tablesToo)
                OptimizeColorMaps(document);
            platform::TMemoryStream stream;
            EXPECT_NO_THROW(document.SaveToStream(stream));
        }
        // The play check then confirms the sort step alone did not change what either file shows.
        ExpectPlaysTheSame(*builder, stepSortColorMaps);
    }
}

TEST(OptimizeDropInvisible, DropsTransparencyWhoseIndexNobodyUses)
{
    TGIFImage document;
    // Frame 0 names transparent index 3, which its pixels {0, 1} never hold. Frame 1 names index
    // 0, which its first pixel holds.
    Load(document, GifBuilder()
                       .Screen(2, 1)
                       .GlobalTable({R, G, B, W})
                       .Control(5, 1, 3)
                       .Image(0, 0, 2, 1, {0, 1})
                       .Control(5, 1, 0)
                       .Image(0, 0, 2, 1, {0, 1})
                       .Trailer());
    OptimizeDocument(document, stepDropInvisible, redKeepAll, 8, ditherNone);
    // Only the frame whose transparent index is unused loses its transparency.
    EXPECT_FALSE(document.Frame(0)->IsTransparent());
    EXPECT_TRUE(document.Frame(1)->IsTransparent());
}

TEST(OptimizeDropInvisible, OneFrameKeepsNothingButTransparency)
{
    const struct {
        const char* name;
        int transparent;
        bool controlKept;
    } cases[] = {{"opaque", -1, false}, {"transparent", 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage document;
        Load(document, GifBuilder()
                           .Screen(2, 1)
                           .GlobalTable({R, G})
                           .Loop(0)
                           .Comment("made by hand")
                           .Control(50, 2, c.transparent)
                           .Image(0, 0, 2, 1, {0, 1})
                           .Trailer());
        OptimizeDocument(document, stepDropInvisible, redKeepAll, 8, ditherNone);
        const TGIFExtensionList& extensions = *document.Frame(0)->ExtensionItems();
        // The comment and looping block are gone in both cases; at most the control block is left.
        ASSERT_EQ(extensions.ItemCount(), c.controlKept ? 1 : 0);
        EXPECT_EQ(document.Frame(0)->ControlExt() != nullptr, c.controlKept);
    }
}

TEST(OptimizeDropInvisible, AnimationKeepsWhatPlaybackUses)
{
    TGIFImage document;
    // Frame 0 carries a loop, a comment and a control block with delay 0. The looping block,
    // application block and 0x01 block before frame 1 follow. The comment after the last picture
    // forms a fourth, empty frame.
    Load(document, GifBuilder()
                       .Screen(2, 1)
                       .GlobalTable({R, G})
                       .Loop(0)
                       .Comment("first")
                       .Control(0, 1)
                       .Image(0, 0, 2, 1, {0, 1})
                       .Loop(3) // a second looping block is never obeyed
                       .Application("XMP DataXMP", {1, 2, 3})
                       .Extension(0x01, Bytes(12, 0))
                       .Control(10, 1)
                       .Image(0, 0, 2, 1, {1, 0})
                       .Control(0, 2)
                       .Image(0, 0, 2, 1, {1, 1})
                       .Comment("after the last picture")
                       .Trailer());
    ASSERT_EQ(document.Frames()->ItemCount(), 4);
    OptimizeDocument(document, stepDropInvisible, redKeepAll, 8, ditherNone);
    ASSERT_EQ(document.Frames()->ItemCount(), 3); // the trailing blocks' empty frame went
    const TGIFExtensionList& first = *document.Frame(0)->ExtensionItems();
    ASSERT_EQ(first.ItemCount(), 1);
    // Frame 0 keeps only the looping block; its comment and its delay-0 control block go.
    EXPECT_NE(dynamic_cast<const TGIFAppExtNSLoop*>(first.Extension(0)), nullptr);
    const TGIFExtensionList& second = *document.Frame(1)->ExtensionItems();
    // Frame 1 keeps only its control block with delay 10. The second looping block, the
    // application block and the 0x01 block are dropped.
    ASSERT_EQ(second.ItemCount(), 1);
    EXPECT_EQ(Delay(*document.Frame(1)), 10);
    // delay 0 and restoring to the background: the painter needs the block
    EXPECT_EQ(document.Frame(2)->ControlExt()->DisposalMode(), dispBackground);
}

TEST(OptimizeDropInvisible, KeepsTheLoopingBlockPlaybackObeysWhereverItIs)
{
    TGIFImage document;
    Load(document,
         GifBuilder().Screen(1, 1).GlobalTable({R, G}).Image(0, 0, 1, 1, {0}).Loop(2).Image(0, 0, 1, 1, {1}).Trailer());
    OptimizeDocument(document, stepDropInvisible, redKeepAll, 8, ditherNone);
    // It is frame 1's only block, and it stays there.
    ASSERT_EQ(document.Frame(1)->ExtensionItems()->ItemCount(), 1);
    EXPECT_NE(dynamic_cast<const TGIFAppExtNSLoop*>(document.Frame(1)->ExtensionItems()->Extension(0)), nullptr);
}

TEST(OptimizeDropInvisible, KeepsAnEmptyFrameThatEndsThePass)
{
    // The painter ends a pass at an empty frame; without it the third frame would show.
    TGIFImage document;
    // There are three 1 x 1 frames; frame 1 is then cleared to show nothing.
    Load(document, GifBuilder()
                       .Screen(1, 1)
                       .GlobalTable({R, G})
                       .Image(0, 0, 1, 1, {0})
                       .Image(0, 0, 1, 1, {1})
                       .Image(0, 0, 1, 1, {1})
                       .Trailer());
    document.Frame(1)->ClearFrame();
    OptimizeDocument(document, stepDropInvisible, redKeepAll, 8, ditherNone);
    // All three frames remain, including the empty one.
    EXPECT_EQ(document.Frames()->ItemCount(), 3);
}

// Restoring before the next frame is needless only when that frame paints over the whole area
// restored, and does not itself bring back what was before it.
TEST(OptimizeDropInvisible, SimplifiesDisposalOnlyWhereTheNextFramePaintsOverIt)
{
    // Each case places a first frame on a 4 x 1 screen and an opaque second frame after it. The
    // last, 1 x 1 frame makes the player compose another picture after the second frame's
    // disposal. The expected value is the first frame's disposal after the step: for example, 1–2
    // under 0–3 becomes dispNone, while 0–2 under 1–3 leaves x 0 uncovered and keeps
    // dispBackground.
    const struct {
        const char* name;
        int disposal;
        int left, width;         // the first frame on a 4 x 1 screen
        int nextLeft, nextWidth; // the second, opaque frame
        int nextDisposal;
        int expected;
    } cases[] = {
        {"covered, background", 2, 1, 2, 0, 4, 1, dispNone},
        {"covered, previous", 3, 1, 2, 0, 4, 1, dispNone},
        {"same rectangle", 2, 0, 4, 0, 4, 0, dispNone},
        {"next inside the first", 2, 0, 4, 1, 2, 1, dispBackground},
        {"partly covered", 2, 0, 3, 1, 3, 1, dispBackground},
        {"next restores to before it", 2, 1, 2, 0, 4, 3, dispBackground},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = GifBuilder()
                              .Screen(4, 1)
                              .GlobalTable({R, G, B, W})
                              .Control(5, c.disposal)
                              .Image(c.left, 0, c.width, 1, Bytes(c.width, 1))
                              .Control(5, c.nextDisposal)
                              .Image(c.nextLeft, 0, c.nextWidth, 1, Bytes(c.nextWidth, 2))
                              .Control(5, 1)
                              .Image(0, 0, 1, 1, {0})
                              .Trailer();
        TGIFImage document;
        Load(document, file);
        OptimizeDocument(document, stepDropInvisible, redKeepAll, 8, ditherNone);
        EXPECT_EQ(document.Frame(0)->ControlExt()->DisposalMode(), c.expected);
        // Every case is also played, so a disposal wrongly set to none shows up as a changed
        // picture.
        ExpectPlaysTheSame(file, stepDropInvisible);
    }
}

TEST(OptimizeDuplicates, PixelsRepeatingThePreviousFrameBecomeTransparent)
{
    // Frame 0 shows {R, G, B, W}. Frame 1 is all white and restores to before it. Frame 2 shows
    // {R, G, W, W}.
    const auto file = GifBuilder()
                          .Screen(4, 1)
                          .GlobalTable({R, G, B, W})
                          .Control(5, 1)
                          .Image(0, 0, 4, 1, {0, 1, 2, 3})
                          .Control(5, 3) // restores: the third frame compares with the first
                          .Image(0, 0, 4, 1, {3, 3, 3, 3})
                          .Control(5, 1)
                          .Image(0, 0, 4, 1, {0, 1, 3, 3})
                          .Trailer();
    TGIFImage document;
    Load(document, file);
    // Because frame 1 restores, frame 2 is compared with frame 0's picture, not with frame 1's
    // all-white one.
    OptimizeDocument(document, stepDuplicatesToTransparent, redKeepAll, 8, ditherNone);
    const TGIFSubImage& third = *document.Frame(2);
    ASSERT_TRUE(third.IsTransparent());
    const int t = third.ControlExt()->TransparentIndex();
    // Against frame 0's {0, 1, 2, 3}, frame 2's {0, 1, 3, 3} repeats at positions 0, 1 and 3,
    // which become t. Position 2 differs (3 against 2) and keeps index 3.
    EXPECT_EQ(FramePixels(third), (Bytes{std::uint8_t(t), std::uint8_t(t), 3, std::uint8_t(t)}));
    ExpectPlaysTheSame(file, stepDuplicatesToTransparent);
}

// Later passes start at the frame with the looping block, drawn over the last frame's picture.
TEST(OptimizeDuplicates, TheFrameLaterPassesStartFromIsNotComparedWithTheOneBefore)
{
    // On the first pass frame 1's {R, B} lies over frame 0's {R, R}, so its red pixel repeats. On
    // later passes frame 1 lies over frame 2's {G, G} instead, so making that pixel transparent
    // would let green show.
    const auto file = GifBuilder()
                          .Screen(2, 1)
                          .GlobalTable({R, G, B, W})
                          .Control(5, 1)
                          .Image(0, 0, 2, 1, {0, 0})
                          .Loop(2)
                          .Control(5, 1)
                          .Image(0, 0, 2, 1, {0, 2})
                          .Control(5, 1)
                          .Image(0, 0, 2, 1, {1, 1})
                          .Trailer();
    ExpectPlaysTheSame(file, stepDuplicatesToTransparent);
}

// Merging hands an opaque frame the transparent index of another frame on the global table;
// this frame shows that index as a colour, which must not turn transparent.
TEST(OptimizeDuplicates, ABorrowedTransparentIndexNeverHidesAColour)
{
    // Frame 0 is {R, R}. Frame 1 has transparent index 2 with pixels {2, 1}, composing {R, G}.
    // Frame 2, {B, G}, repeats green at its second pixel, but it shows index 2 as blue, so it
    // cannot reuse frame 1's index.
    const auto file = GifBuilder()
                          .Screen(2, 1)
                          .GlobalTable({R, G, B, W})
                          .Control(5, 1)
                          .Image(0, 0, 2, 1, {0, 0})
                          .Control(5, 1, 2)
                          .Image(0, 0, 2, 1, {2, 1})
                          .Control(5, 1)
                          .Image(0, 0, 2, 1, {2, 1})
                          .Trailer();
    TGIFImage document;
    Load(document, file);
    OptimizeDocument(document, stepDuplicatesToTransparent, redKeepAll, 8, ditherNone);
    const TGIFSubImage& third = *document.Frame(2);
    ASSERT_TRUE(third.IsTransparent());
    // Index 4 is one past the four-entry global table: a new entry added just for this
    // transparency.
    EXPECT_EQ(third.ControlExt()->TransparentIndex(), 4);
    EXPECT_EQ(Shown(third), (std::vector<TColor>{ColorOfRgb(B), NoColor}));
    ExpectPlaysTheSame(file, stepDuplicatesToTransparent);
}

// An opaque frame that gains transparency shares the transparent index of the first other
// frame on the global table that has one, whether that frame comes before it or after it (one
// after it may have gained its transparency in the same pass).
TEST(OptimizeDuplicates, GainedTransparencySharesTheFirstTransparentFramesIndex)
{
    // Three frames on the global table; the second repeats a pixel of the first.
    const auto threeFrames = [](int firstTransparent, int lastTransparent, const Bytes& last) {
        // Passing -1 as firstTransparent or lastTransparent leaves that frame opaque. The middle
        // frame's {0, 1} repeats frame 0's red at its first pixel, so that pixel becomes
        // transparent in every case.
        return GifBuilder()
            .Screen(2, 1)
            .GlobalTable({R, G, B, W})
            .Control(5, 1, firstTransparent)
            .Image(0, 0, 2, 1, {0, 0})
            .Control(5, 1)
            .Image(0, 0, 2, 1, {0, 1})
            .Control(5, 1, lastTransparent)
            .Image(0, 0, 2, 1, last)
            .Trailer();
    };
    // Case "lender before": frame 0 lends index 3, and the last frame {2, 2} repeats nothing. Case
    // "lender after": frame 2 lends index 3 and shows {transparent, B}. Case "made transparent by
    // the pass": frame 2 {2, 1} repeats the middle frame's green and gains transparency in the
    // same pass, and since no one lends an index, one entry is added, giving 5.
    const struct {
        const char* name;
        GifBuilder file;
        int globalEntries; // after the pass
    } cases[] = {
        {"lender before", threeFrames(3, -1, {2, 2}), 4},
        {"lender after", threeFrames(-1, 3, {3, 2}), 4},
        {"lender made transparent by the pass", threeFrames(-1, -1, {2, 1}), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage document;
        LoadOptimized(document, c.file, stepDuplicatesToTransparent);
        const TGIFSubImage& second = *document.Frame(1);
        ASSERT_TRUE(second.IsTransparent());
        // The lender is frame 0 if it is transparent after the pass, otherwise frame 2.
        const TGIFSubImage& lender = document.Frame(0)->IsTransparent() ? *document.Frame(0) : *document.Frame(2);
        ASSERT_TRUE(lender.IsTransparent());
        EXPECT_EQ(second.ControlExt()->TransparentIndex(), lender.ControlExt()->TransparentIndex());
        EXPECT_EQ(document.GlobalColorMap()->ColorCount(), c.globalEntries);
        ExpectPlaysTheSame(c.file, stepDuplicatesToTransparent);
    }
}

// A pixel past the table shows black (the last frame's deeper local table lets the file hold
// it). Making repeats transparent may add an entry for the transparency, and that entry's
// index must not be one such a pixel already holds.
TEST(OptimizeDuplicates, PixelsPastTheTableKeepShowing)
{
    // Frame 1's pixel 4 lies past the 4-entry global table, and its transparent index lies far
    // past it too, with no pixel holding it. The 8-entry local table of the last frame allows such
    // pixels to be written.
    const auto file = GifBuilder()
                          .Screen(4, 1)
                          .GlobalTable({R, G, B, W})
                          .Control(10, 1, 0)
                          .Image(0, 0, 4, 1, {1, 2, 1, 2})
                          .Control(10, 1, 67)
                          .Image(0, 0, 4, 1, {4, 2, 0, 1})
                          .Control(10, 1)
                          .Image(0, 0, 1, 1, {1}, ImageOptions().LocalTable({Y, R, G, B, W, Y, R, G}))
                          .Trailer();
    ExpectPlaysTheSame(file, stepDuplicatesToTransparent);
}

TEST(OptimizeTrim, CropsTransparentBordersButNotAreasRestoredToBackground)
{
    // In every case frame 1's transparent index 0 sits at both ends of {0, 2, 3, 0}. The cases
    // differ only in frame 1's disposal.
    const struct {
        const char* name;
        int disposal;
        platform::TRect expected;
    } cases[] = {
        {"left in place", 1, {1, 0, 3, 1}},
        {"restored to before", 3, {1, 0, 3, 1}},
        {"restored to background", 2, {0, 0, 4, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = GifBuilder()
                              .Screen(4, 1)
                              .GlobalTable({R, G, B, W})
                              .Control(5, 1)
                              .Image(0, 0, 4, 1, {1, 1, 1, 1})
                              .Control(5, c.disposal, 0)
                              .Image(0, 0, 4, 1, {0, 2, 3, 0})
                              .Control(5, 1)
                              .Image(0, 0, 1, 1, {2})
                              .Trailer();
        TGIFImage document;
        Load(document, file);
        OptimizeDocument(document, stepTrimFrames, redKeepAll, 8, ditherNone);
        // The rectangle {1, 0, 3, 1} keeps columns 1–2, the two opaque pixels. A frame that
        // restores to background keeps its full width, because the restored area is its whole
        // rectangle.
        EXPECT_EQ(document.Frame(1)->FrameRect(), c.expected);
        ExpectPlaysTheSame(file, stepTrimFrames);
    }
}

// A frame that shows nothing goes, and the frame before it shows for both delays, whether or
// not that frame is transparent. Where that would change what is shown or for how long, the
// frame stays as a single transparent pixel.
TEST(OptimizeTrim, AFrameShowingNothingGivesItsTimeToTheOneBefore)
{
    // Frame 0 is a 3 x 2 blue picture. Frame 1 sits at x 1–2 with the case's delay, disposal and
    // transparency. Frame 2 is every pixel index 3 with transparent index 3, so it shows nothing.
    // Where the trim drops it, frame 1's delay becomes 5 + 7 = 12. In "beyond 16 bits", 65000 +
    // 600 = 65600 exceeds 65535, so frame 2 stays and frame 1 keeps 65000.
    const struct {
        const char* name;
        int previousDisposal, previousTransparent, previousDelay;
        int disposal, delay;
        int frames;     // after the trim
        int finalDelay; // of the second frame
    } cases[] = {
        {"previous opaque", 1, -1, 5, 1, 7, 3, 12},
        {"previous transparent", 0, 3, 5, 0, 7, 3, 12},
        {"it restores to before", 1, -1, 5, 3, 7, 3, 12},
        {"previous restores to background", 2, -1, 5, 1, 7, 4, 5},
        {"previous restores to before", 3, -1, 5, 1, 7, 4, 5},
        {"it restores to background", 1, -1, 5, 2, 7, 4, 5},
        {"delay the painter raises", 1, -1, 5, 1, 2, 4, 5},
        {"no delay", 1, -1, 0, 1, 7, 4, 0},
        {"beyond 16 bits", 1, -1, 65000, 1, 600, 4, 65000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = GifBuilder()
                              .Screen(3, 2)
                              .GlobalTable({R, G, B, W})
                              .Control(5, 1)
                              .Image(0, 0, 3, 2, Bytes(6, 2))
                              .Control(c.previousDelay, c.previousDisposal, c.previousTransparent)
                              .Image(1, 0, 2, 2, {0, 1, 1, 0})
                              .Control(c.delay, c.disposal, 3)
                              .Image(0, 0, 3, 2, Bytes(6, 3))
                              .Control(5, 1)
                              .Image(0, 0, 1, 1, {0})
                              .Trailer();
        TGIFImage document;
        Load(document, file);
        OptimizeDocument(document, stepTrimFrames, redKeepAll, 8, ditherNone);
        ASSERT_EQ(document.Frames()->ItemCount(), c.frames);
        EXPECT_EQ(Delay(*document.Frame(1)), c.finalDelay);
        // Only where frame 2 stayed and does not restore to background is its rectangle checked
        // for being cut to one pixel.
        if (c.frames == 4 && c.disposal != dispBackground) {
            EXPECT_EQ(document.Frame(2)->FrameRect(), (platform::TRect{0, 0, 1, 1}));
        }
        ExpectPlaysTheSame(file, stepTrimFrames);
    }
}

// A frame that shows nothing goes, but not when its table gives the document the depth the
// frames without a table of their own are written at, wherever those frames are.
TEST(OptimizeTrim, AFrameLendingItsTablesDepthStays)
{
    // The deep local table has 8 entries. Pattern high needs indices up to 3, while low needs only
    // 0.
    const auto deep = ImageOptions().LocalTable({Y, R, G, B, W, Y, R, G});
    const Bytes high{0, 1, 2, 3}, low{0, 0, 0, 0};
    // Two frames showing nothing between frames without a table.
    const auto between = [&deep, &low](const Bytes& first, const Bytes& last) {
        // Frame 0 and the last frame have no table. Between them are two frames that show nothing,
        // each with the deep table and transparent index 0.
        GifBuilder file = GifBuilder().Screen(4, 1).Control(10, 1).Image(0, 0, 4, 1, first);
        for (int k = 0; k < 2; ++k)
            file.Control(10, 1, 0).Image(0, 0, 4, 1, low, deep);
        return file.Control(10, 1).Image(0, 0, 4, 1, last).Trailer();
    };
    // The first case pairs a table-less frame with transparent index 3 and high pixels with one
    // deep, empty frame. In every case the expected count equals the number of frames built, so
    // each empty frame stays because it carries the only table.
    const struct {
        const char* name;
        GifBuilder file;
        int frames;
    } cases[] = {
        {"deep pixels in the frame before",
         GifBuilder()
             .Screen(4, 1)
             .Control(10, 1, 3)
             .Image(0, 0, 4, 1, high)
             .Control(10, 1, 0)
             .Image(0, 0, 4, 1, low, deep)
             .Trailer(),
         2},
        {"deep pixels before", between(high, low), 4},
        {"deep pixels after", between(low, high), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage document;
        LoadOptimized(document, c.file, stepTrimFrames);
        EXPECT_EQ(document.Frames()->ItemCount(), c.frames);
        platform::TMemoryStream stream;
        // Keeping the lending frames is what allows each document to be written.
        EXPECT_NO_THROW(document.SaveToStream(stream));
    }
}

TEST(OptimizeTrim, TheFirstFrameStaysEvenWhenItShowsNothing)
{
    // Frame 0 is entirely transparent index 0 and shows nothing, yet it carries the looping block.
    // Frame 1 is all green.
    const auto file = GifBuilder()
                          .Screen(2, 2)
                          .GlobalTable({R, G})
                          .Loop(0)
                          .Control(5, 1, 0)
                          .Image(0, 0, 2, 2, Bytes(4, 0))
                          .Control(5, 1)
                          .Image(0, 0, 2, 2, Bytes(4, 1))
                          .Trailer();
    TGIFImage document;
    Load(document, file);
    OptimizeDocument(document, AllSteps, redKeepAll, 8, ditherNone);
    ASSERT_EQ(document.Frames()->ItemCount(), 2);
    // The first frame is cut to one pixel at the origin but kept, with the looping block still its
    // first extension.
    EXPECT_EQ(document.Frame(0)->FrameRect(), (platform::TRect{0, 0, 1, 1}));
    EXPECT_NE(dynamic_cast<const TGIFAppExtNSLoop*>(document.Frame(0)->ExtensionItems()->Extension(0)), nullptr);
    ExpectPlaysTheSame(file, AllSteps);
}

// A picture that blinks: shown, cleared for a while, shown again. Every step together must
// still blink, for the same times.
TEST(OptimizeDocument, EveryStepTogetherPlaysTheSame)
{
    // The frames are as follows. Frame 0 shows {G, B} at x 1–2 for 20, then restores to
    // background. Frame 1 is entirely transparent for 30. Frames 2 and 3 repeat frame 0's picture
    // for 20 and 10. Frame 4 covers the screen for 10.
    const auto blink = GifBuilder()
                           .Screen(4, 2)
                           .GlobalTable({R, G, B, W})
                           .Loop(0)
                           .Comment("blink")
                           .Control(20, 2)
                           .Image(1, 0, 2, 2, {1, 2, 2, 1})
                           .Control(30, 1, 0)
                           .Image(0, 0, 4, 2, Bytes(8, 0))
                           .Control(20, 1)
                           .Image(1, 0, 2, 2, {1, 2, 2, 1})
                           .Control(10, 1)
                           .Image(1, 0, 2, 2, {1, 2, 2, 1})
                           .Control(10, 1)
                           .Image(0, 0, 4, 2, {3, 1, 2, 3, 3, 1, 2, 3})
                           .Trailer();
    // The check runs with all steps, with trimming and duplicates together, and with the sort
    // added to those two.
    for (const TOptimizeSteps steps :
         {AllSteps, TOptimizeSteps(stepTrimFrames | stepDuplicatesToTransparent),
          TOptimizeSteps(stepSortColorMaps | stepTrimFrames | stepDuplicatesToTransparent)}) {
        SCOPED_TRACE(testing::Message() << "steps " << int(steps));
        ExpectPlaysTheSame(blink, steps);
    }
    TGIFImage document;
    Load(document, blink);
    OptimizeDocument(document, AllSteps, redKeepAll, 8, ditherNone);
    // the repeated picture went, its time added to the picture before
    ASSERT_EQ(document.Frames()->ItemCount(), 4);
    // This is frame 2's own 20 plus the 10 of the repeat that follows it. Frame 1 stays because
    // frame 0 restores to background.
    EXPECT_EQ(Delay(*document.Frame(2)), 30);
}

// Playing a lone frame without a global table makes the frame's table the global one, whose
// entry then gives the background: sorting that table, or emptying the global table of a file
// that trimming leaves with one frame, must not change the background's colour.
TEST(OptimizeDocument, ALoneFrameKeepsTheBackgroundItsTableGives)
{
    // In the first case, frame 1's pixels {1, 1} are all its transparent index 1, so trimming
    // removes it and leaves one frame. The second case starts with a single frame on a local table
    // and no global table.
    const struct {
        const char* name;
        GifBuilder file;
        TOptimizeSteps steps;
    } cases[] = {
        {"trimmed to one frame", GifBuilder()
                                     .Screen(3, 1, 2)
                                     .GlobalTable({K, G, W, W})
                                     .Control(10, 1, 1)
                                     .Image(0, 0, 2, 1, {0, 2}, ImageOptions().LocalTable({R, B, Y, R}))
                                     .Control(10, 1, 1)
                                     .Image(0, 0, 2, 1, {1, 1}, ImageOptions().LocalTable({R, B, Y, R}))
                                     .Trailer(),
         TOptimizeSteps(stepTrimFrames | stepSortColorMaps)},
        {"one frame, no global table", GifBuilder()
                                           .Screen(3, 1, 2)
                                           .Image(0, 0, 2, 1, {0, 0}, ImageOptions().LocalTable({R, B, Y, G}))
                                           .Trailer(),
         stepSortColorMaps},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The play check runs on its own copies. A fresh document then confirms that one frame is
        // left.
        ExpectPlaysTheSame(c.file, c.steps);
        TGIFImage document;
        Load(document, c.file);
        OptimizeDocument(document, c.steps, redKeepAll, 8, ditherNone);
        EXPECT_EQ(document.Frames()->ItemCount(), 1);
    }
}

// A first frame that restores to the previous picture leaves the empty screen behind it: what
// follows is drawn over the background, not over that frame.
TEST(OptimizeDocument, AFirstFrameRestoringThePreviousPictureShowsTheBackgroundAfterIt)
{
    // The lambda rebuilds the shared start on each call, so each case appends to a builder of its
    // own. The first frame restores to the previous picture after 5.
    const auto start = [] {
        return GifBuilder().Screen(4, 1, 3).GlobalTable({R, W, B, G}).Control(5, 3).Image(0, 0, 4, 1, {0, 1, 0, 1});
    };
    // In the first case, frame 1 covers only x 0–1, so x 2–3 show the background. In the second
    // case, frame 1's first pixel is red like frame 0's, but what lies behind it is the
    // background, not frame 0.
    const struct {
        const char* name;
        GifBuilder file;
        TOptimizeSteps steps;
    } cases[] = {
        {"the background keeps its colour", start().Control(5, 1).Image(0, 0, 2, 1, {2, 2}).Trailer(),
         stepSortColorMaps},
        {"the next frame is not compared with it", start().Control(5, 1).Image(0, 0, 4, 1, {0, 0, 2, 2}).Trailer(),
         stepDuplicatesToTransparent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectPlaysTheSame(c.file, c.steps);
    }
}

TEST(OptimizeDocument, ReduceColorsWithAFixedPaletteNeedsDropInvisible)
{
    // With redFixedPalette and no stepDropInvisible, the call throws "Invalid reduction method".
    // The other three combinations run through.
    const struct {
        TOptimizeSteps steps;
        TReductionMethod method;
        bool fails;
    } cases[] = {
        {stepReduceColors, redFixedPalette, true},
        {stepReduceColors | stepDropInvisible, redFixedPalette, false},
        {stepReduceColors, redOctree, false},
        {stepDropInvisible, redFixedPalette, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "steps " << int(c.steps) << ", method " << int(c.method));
        TGIFImage document;
        Load(document, GifBuilder()
                           .Screen(2, 1)
                           .GlobalTable({R, G, B, W})
                           .Image(0, 0, 2, 1, {2, 1})
                           .Image(0, 0, 2, 1, {3, 1}, ImageOptions().LocalTable({Y, W, K}))
                           .Trailer());
        std::string error;
        // Only GIFException is caught; any other exception would end the test.
        try {
            OptimizeDocument(document, c.steps, c.method, 8, ditherNone);
        } catch (const GIFException& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.fails ? "Invalid reduction method" : "");
        // These checks hold in every case, so the failing run leaves tables and pixels as loaded.
        EXPECT_EQ(Colors(*document.GlobalColorMap()), Colors({R, G, B, W}));
        EXPECT_EQ(Colors(*document.Frame(1)->LocalMap()), Colors({Y, W, K, K}));
        EXPECT_EQ(FramePixels(*document.Frame(0)), (Bytes{2, 1}));
    }
}

TEST(OptimizeDocument, ReportsProgressFromStartToEnd)
{
    // One record is kept per progress call.
    struct Report {
        platform::TProgressStage stage;
        int percent;
        std::string text;
    };
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "succeeding");
        TGIFImage document;
        Load(document, GifBuilder()
                           .Screen(2, 1)
                           .GlobalTable({R, G, B, W})
                           .Control(5, 1)
                           .Image(0, 0, 2, 1, {0, 1})
                           .Control(5, 1)
                           .Image(0, 0, 2, 1, {0, 2})
                           .Control(5, 1)
                           .Image(0, 0, 2, 1, {3, 2})
                           .Trailer());
        std::vector<Report> reports;
        document.OnProgress = [&](platform::TObject* sender, platform::TProgressStage stage, std::uint8_t percent, bool,
                                  const platform::TRect&, const std::string& text) {
            // Only reports sent by the document itself are kept.
            if (sender == &document)
                reports.push_back({stage, percent, text});
        };
        try {
            // stepDropInvisible is left out, so in the failing run redFixedPalette throws as in
            // the test above.
            OptimizeDocument(document, AllSteps & ~stepDropInvisible, fails ? redFixedPalette : redKeepAll, 8,
                             ditherNone);
        } catch (const GIFException&) {
        }
        // The list holds at least a start report, one running report and an end report.
        ASSERT_GE(reports.size(), 3u);
        EXPECT_EQ(reports.front().stage, platform::TProgressStage::psStarting);
        EXPECT_EQ(reports.front().percent, 0);
        EXPECT_EQ(reports.back().stage, platform::TProgressStage::psEnding);
        // The end report says 0 after a failure and 100 after a run that completes.
        EXPECT_EQ(reports.back().percent, fails ? 0 : 100);
        int last = 0;
        // Every report between the first and the last is a running report, with a percentage that
        // never drops and never passes 100.
        for (std::size_t k = 1; k + 1 < reports.size(); ++k) {
            EXPECT_EQ(reports[k].stage, platform::TProgressStage::psRunning);
            EXPECT_GE(reports[k].percent, last);
            EXPECT_LE(reports[k].percent, 100);
            last = reports[k].percent;
        }
        for (const Report& report : reports)
            EXPECT_EQ(report.text, "Optimizing...");
    }
}

TEST(OptimizeDocument, HoldsThePainterListUntilItEnds)
{
    TGIFImage document;
    // The two frames differ, so a running painter has something to animate while the optimizer
    // works.
    Load(document,
         GifBuilder().Screen(2, 1).GlobalTable({R, G}).Image(0, 0, 2, 1, {0, 1}).Image(0, 0, 2, 1, {1, 1}).Trailer());
    platform::TBitmap screen(2, 1);
    document.PlaybackSpeed = 0;
    TGIFPainter* painter = document.StartPainter(nullptr, &screen.Canvas(), paintThreaded | paintAnimate, {0, 0, 2, 1});
    ASSERT_NE(painter, nullptr);
    painter->Start();

    std::atomic<bool> locked{false};
    bool lockedBeforeTheEnd = true;
    std::thread other;
    bool painterListEmpty = false;
    document.OnProgress = [&](platform::TObject*, platform::TProgressStage stage, std::uint8_t, bool,
                              const platform::TRect&, const std::string&) {
        if (stage == platform::TProgressStage::psStarting) {
            platform::TListLock<TGIFPainter> lock(document.PainterList()); // re-entrant here
            // Finding the list empty at the start report means the painters were stopped before
            // progress began.
            painterListEmpty = lock.Items().empty();
            // The second thread blocks on the list lock while the optimizer holds it. It sets
            // locked only once the lock is granted.
            other = std::thread([&] {
                platform::TListLock<TGIFPainter> wait(document.PainterList());
                locked = true;
            });
        } else if (stage == platform::TProgressStage::psEnding) {
            // If the lock is held through the end report, locked is still false here.
            lockedBeforeTheEnd = locked;
        }
    };
    OptimizeDocument(document, AllSteps, redKeepAll, 8, ditherNone);
    // The join comes after OptimizeDocument returns and releases the list, so the waiting thread
    // can finish.
    other.join();
    EXPECT_TRUE(painterListEmpty);
    EXPECT_FALSE(lockedBeforeTheEnd);
    EXPECT_TRUE(locked);
}

TEST(OptimizeDocument, AnEmptyDocumentIsLeftAlone)
{
    // A document with no frames is used with redFixedPalette and without stepDropInvisible. That
    // combination throws on a loaded document, but here the call returns with no progress report
    // at all.
    TGIFImage document;
    int reports = 0;
    document.OnProgress = [&](platform::TObject*, platform::TProgressStage, std::uint8_t, bool, const platform::TRect&,
                              const std::string&) { ++reports; };
    OptimizeDocument(document, AllSteps, redFixedPalette, 8, ditherNone);
    EXPECT_EQ(reports, 0);
}

// --- property data

TEST(PropertyData, IsOptimizedFirstOnlyWhenAsked)
{
    for (const bool optimize : {false, true}) {
        SCOPED_TRACE(optimize ? "optimizing" : "as it is");
        TGIFImage document;
        Load(document,
             GifBuilder().Screen(2, 1).GlobalTable({R, G, B, W}).Comment("kept?").Image(0, 0, 2, 1, {0, 1}).Trailer());
        // OptimizeOnPropertyStore is a global setting. It is saved and put back around WriteData
        // so later tests see its old value.
        const bool saved = OptimizeOnPropertyStore;
        OptimizeOnPropertyStore = optimize;
        platform::TMemoryStream stream;
        // WriteData is the path a property store takes. Whether the data is optimized first
        // depends only on the flag.
        document.WriteData(stream);
        OptimizeOnPropertyStore = saved;
        TGIFImage stored;
        ASSERT_EQ(LoadBytes(stored, stream.Bytes()).error, "");
        // When optimized, the stored copy loses its comment and its global table shrinks to the
        // two colours used. Either way it shows the same red and green.
        EXPECT_EQ(stored.Frame(0)->ExtensionItems()->ItemCount(), optimize ? 0 : 1);
        EXPECT_EQ(stored.GlobalColorMap()->ColorCount(), optimize ? 2 : 4);
        EXPECT_EQ(Shown(*stored.Frame(0)), Colors({R, G}));
    }
}
