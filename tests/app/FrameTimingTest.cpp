// The timing tools' arithmetic, and the two reorderings on real documents.
#include "AppTestSupport.h"

#include "app/FrameTiming.h"
#include "app/GifRoutines.h"
#include "support/GifBuilder.h"

#include <algorithm>
#include <numeric>

namespace {

using testsupport::GifBuilder;
using testsupport::Greys;

TEST(FrameTiming, ScaleDelayRoundsClampsAndKeepsZero)
{
    struct Case {
        std::uint16_t delay;
        int percent;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {10, 50, 20},      // half speed doubles
        {10, 200, 5},      // double speed halves
        {7, 100, 7},       //
        {5, 200, 3},       // 2.5 rounds up
        {10, 300, 3},      // 3.33 rounds down
        {0, 50, 0},        // no time to scale
        {1, 400, 1},       // never drops to the viewer-chosen 0
        {3, 1000, 1},      //
        {40000, 50, 65535}, // the most a frame holds
        {65535, 1, 65535}, //
        {10, 0, 1000},     // below the range: as 1 %
        {10, 5000, 1},     // above it: as 1000 %
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::ScaleDelay(c.delay, c.percent), c.expected) << c.delay << " at " << c.percent << " %";
}

TEST(FrameTiming, FrameRateDelaysSpreadTheRoundingAndKeepTheTotal)
{
    EXPECT_EQ(app::FrameRateDelays(10, 3000), (std::vector<std::uint16_t>{3, 3, 4, 3, 3, 4, 3, 3, 4, 3}));
    EXPECT_TRUE(app::FrameRateDelays(0, 3000).empty());
    struct Case {
        int count;
        int rate;
        int total; // hundredths
    };
    const Case cases[] = {
        {10, 3000, 33}, {7, 1000, 70}, {100, 2997, 333}, {3, 700, 42}, {5, 10000, 5},
        {2, 1, 20000},  // 0.01 fps: 100 seconds a frame
        {4, 0, 40000},  // below the range: as 0.01 fps
        {4, 50000, 4},  // above it: as 100 fps, never a delay of 0
    };
    for (const Case& c : cases) {
        const std::vector<std::uint16_t> delays = app::FrameRateDelays(c.count, c.rate);
        ASSERT_EQ(static_cast<int>(delays.size()), c.count);
        EXPECT_EQ(std::accumulate(delays.begin(), delays.end(), 0), c.total) << c.count << " at " << c.rate;
        const auto [low, high] = std::minmax_element(delays.begin(), delays.end());
        EXPECT_GE(*low, 1);
        EXPECT_LE(*high - *low, 1) << "rounding not spread at " << c.rate;
    }
}

TEST(FrameTiming, ReversedSlotsReverseOnlyTheSelectedAndUndoThemselves)
{
    EXPECT_EQ(app::ReversedSlots(6, {1, 2, 4}), (std::vector<int>{0, 4, 2, 3, 1, 5}));
    EXPECT_EQ(app::ReversedSlots(4, {0, 1, 2, 3}), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(app::ReversedSlots(3, {1}), (std::vector<int>{0, 1, 2}));
    for (const std::vector<int>& selected : {std::vector<int>{0, 3, 4, 7}, {2, 5}, {0, 1, 2, 3, 4, 5, 6, 7}}) {
        const std::vector<int> once = app::ReversedSlots(8, selected);
        const std::vector<int> again = app::ReversedSlots(8, selected);
        std::vector<int> composed(8);
        for (int slot = 0; slot < 8; ++slot)
            composed[slot] = once[again[slot]];
        std::vector<int> identity(8);
        std::iota(identity.begin(), identity.end(), 0);
        EXPECT_EQ(composed, identity);
    }
}

TEST(FrameTiming, YoyoCopiesLeaveOutTheTurningFrameAndTheLoopSeam)
{
    struct Case {
        std::vector<int> selected;
        int count;
        bool loops;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{1, 2, 3}, 6, true, {2, 1}},      // a run inside: it comes back to where it started
        {{0, 1, 2}, 3, false, {1, 0}},     // played once it ends on its first frame
        {{0, 1, 2}, 3, true, {1}},         // looping, the first frame comes round anyway
        {{0, 2, 3}, 5, true, {2, 0}},      // not the end of the animation: no seam
        {{1, 2, 3}, 4, true, {2, 1}},      // the seam is with frame 0, not frame 1
        {{0, 1}, 2, true, {}},             // already back and forth
        {{4}, 6, false, {}},               //
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::YoyoCopies(c.selected, c.count, c.loops), c.expected) << c.selected.front() << ".." << c.count;
}

// Four frames of one colour each (index i + 1), delays 10, 20, 30, 40; the first has a comment,
// then an animation-extension loop record, then its control record.
std::unique_ptr<gif::TGIFImage> FourFrames()
{
    GifBuilder gif;
    gif.Screen(2, 1).GlobalTable(Greys(8)).Comment("first");
    gif.Application("ANIMEXTS1.0", {1, 2, 0});
    for (int i = 0; i < 4; ++i) {
        const auto v = static_cast<std::uint8_t>(i + 1);
        gif.Control(static_cast<std::uint16_t>(10 * (i + 1))).Image(0, 0, 2, 1, {v, v});
    }
    return apptest::Document(gif.Trailer().Bytes());
}

std::vector<std::uint8_t> Saved(gif::TGIFImage& document)
{
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Bytes();
}

std::vector<int> Colours(gif::TGIFImage& document)
{
    std::vector<int> colours;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i)
        colours.push_back(document.Frame(i)->PixelAt(0, 0));
    return colours;
}

std::vector<int> Delays(gif::TGIFImage& document)
{
    std::vector<int> delays;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i)
        delays.push_back(app::FindControlRecord(*document.Frame(i))->DelayCentis());
    return delays;
}

int LoopRecords(const gif::TGIFSubImage& frame)
{
    int count = 0;
    for (int i = 0; i < frame.ExtensionItems()->ItemCount(); ++i)
        count += dynamic_cast<gif::TGIFAppExtNSLoop*>(frame.ExtensionItems()->Extension(i)) != nullptr;
    return count;
}

TEST(FrameTiming, ReorderingKeepsTheLoopRecordFirstAndRestoresTheFileExactly)
{
    auto document = FourFrames();
    ASSERT_EQ(app::GetPlayCount(*document), 3);
    const std::vector<std::uint8_t> before = Saved(*document);
    const std::vector<int> order = app::ReversedSlots(4, {0, 2, 3});

    app::ReorderFrames(*document, order);
    EXPECT_EQ(Colours(*document), (std::vector<int>{4, 2, 3, 1}));
    EXPECT_EQ(Delays(*document), (std::vector<int>{40, 20, 30, 10}));
    EXPECT_EQ(LoopRecords(*document->Frame(0)), 1);
    EXPECT_EQ(LoopRecords(*document->Frame(3)), 0);
    EXPECT_EQ(app::GetPlayCount(*document), 3);

    app::ReorderFrames(*document, order);
    EXPECT_EQ(Saved(*document), before);

    // Anything but a permutation of the frames is refused without a change.
    for (const std::vector<int>& bad : {std::vector<int>{0, 1, 2}, {0, 1, 1, 3}, {0, 1, 2, 4}})
        app::ReorderFrames(*document, bad);
    EXPECT_EQ(Saved(*document), before);
}

TEST(FrameTiming, FrameCopiesGoAfterTheGivenFrameWithoutTheLoopRecord)
{
    auto document = FourFrames();
    app::InsertFrameCopies(*document, {2, 0}, 2);
    EXPECT_EQ(Colours(*document), (std::vector<int>{1, 2, 3, 3, 1, 4}));
    EXPECT_EQ(Delays(*document), (std::vector<int>{10, 20, 30, 30, 10, 40}));
    EXPECT_EQ(LoopRecords(*document->Frame(0)), 1);
    EXPECT_EQ(LoopRecords(*document->Frame(4)), 0);

    // After the last frame they are appended, and the whole survives writing and reading.
    app::InsertFrameCopies(*document, {1}, 5);
    auto reread = apptest::Document(Saved(*document));
    EXPECT_EQ(Colours(*reread), (std::vector<int>{1, 2, 3, 3, 1, 4, 2}));
    EXPECT_EQ(Delays(*reread), (std::vector<int>{10, 20, 30, 30, 10, 40, 20}));
}

} // namespace
