// The stage after the optimization steps: each change it makes must leave the animation showing
// the same pictures for the same time over two passes, and the fixtures are built so that the
// change they show makes the file smaller.
#include "gif/Minimize.h"
#include "gif/Optimizer.h"
#include "ComposedPlayback.h"
#include "LoadHelpers.h"
#include "support/GifBuilder.h"

#include <gtest/gtest.h>

using namespace gif;
using testsupport::ByteVector;
using testsupport::GifBuilder;
using testsupport::Rgb;

namespace {

std::vector<Rgb> Palette(int n)
{
    std::vector<Rgb> colors;
    for (int k = 0; k < n; ++k)
        colors.push_back({static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                          static_cast<std::uint8_t>(k * 7)});
    return colors;
}

// A picture of w x h pixels of noise over indices below colours, the same for the same seed.
ByteVector Noise(int w, int h, int colors, std::uint32_t seed)
{
    ByteVector pixels(static_cast<std::size_t>(w) * h);
    for (std::uint8_t& p : pixels) {
        seed = seed * 1103515245 + 12345;
        p = static_cast<std::uint8_t>((seed >> 16) % colors);
    }
    return pixels;
}

// picture with a w x h block at (x, y) set to index
ByteVector WithBlock(ByteVector picture, int width, int x, int y, int w, int h, std::uint8_t index)
{
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col)
            picture[static_cast<std::size_t>(row) * width + col] = index;
    return picture;
}

std::vector<std::uint8_t> Saved(TGIFImage& document)
{
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Bytes();
}

struct Outcome {
    std::size_t bytesBefore = 0, bytesAfter = 0;
    int framesAfter = 0;
};

// Minimizes the file (after the steps when asked), writes it, reads it back and expects both to
// play the same pictures for the same time over two passes.
Outcome ExpectPlaysTheSame(const ByteVector& file, TOptimizeSteps steps = 0)
{
    Outcome outcome;
    TGIFImage original, document, reloaded;
    EXPECT_EQ(LoadBytes(original, file).error, "");
    EXPECT_EQ(LoadBytes(document, file).error, "");
    if (steps != 0) {
        OptimizeDocument(document, steps, redKeepAll, 8, ditherNone);
        OptimizeColorMaps(document);
    }
    outcome.bytesBefore = Saved(document).size();
    MinimizeDocument(document);
    const std::vector<std::uint8_t> written = Saved(document);
    outcome.bytesAfter = written.size();
    EXPECT_EQ(LoadBytes(reloaded, written).error, "");
    outcome.framesAfter = reloaded.Frames()->ItemCount();
    const auto want = MergeRepeats(PlayComposed(original, true, 2));
    const auto got = MergeRepeats(PlayComposed(reloaded, true, 2));
    EXPECT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < std::min(want.size(), got.size()); ++k) {
        EXPECT_TRUE(got[k].SameLook(want[k])) << "picture " << k;
        EXPECT_EQ(got[k].delayCentis, want[k].delayCentis) << "picture " << k;
        EXPECT_EQ(got[k].delayUnits, want[k].delayUnits) << "picture " << k;
    }
    return outcome;
}

// Loads the file and minimizes it, for a look at what the stage chose.
void LoadMinimized(TGIFImage& document, const ByteVector& file)
{
    ASSERT_EQ(LoadBytes(document, file).error, "");
    MinimizeDocument(document);
}

} // namespace

// A table of 256 colours leaves the steps no room for a transparent entry; an index the frame
// does not use serves instead, and the frame shrinks to the block that changed.
TEST(Minimize, FullTableGetsTransparencyFromAnUnusedIndex)
{
    // Every one of the 256 entries is used, the last 56 only where the second frame changes.
    ByteVector first = Noise(40, 30, 200, 7);
    for (int k = 0; k < 56; ++k)
        first[static_cast<std::size_t>(8 + k / 8) * 40 + 12 + k % 8] = static_cast<std::uint8_t>(200 + k);
    const ByteVector file = GifBuilder()
                                .Screen(40, 30)
                                .GlobalTable(Palette(256))
                                .Loop(0)
                                .Control(10)
                                .Image(0, 0, 40, 30, first)
                                .Control(10)
                                .Image(0, 0, 40, 30, WithBlock(first, 40, 12, 8, 8, 7, 3))
                                .Trailer()
                                .Bytes();
    const Outcome outcome = ExpectPlaysTheSame(file, stepSortColorMaps | stepTrimFrames | stepDuplicatesToTransparent);
    EXPECT_LT(outcome.bytesAfter + 800, outcome.bytesBefore); // most of the second frame's 1 200 pixels

    TGIFImage document;
    ASSERT_NO_FATAL_FAILURE(LoadMinimized(document, file));
    const TGIFSubImage& second = *document.Frame(1);
    EXPECT_EQ(second.FrameRect(), (platform::TRect{12, 8, 20, 15}));
    EXPECT_TRUE(second.IsTransparent());
    EXPECT_GE(second.ControlExt()->TransparentIndex(), 200); // no pixel of the frame used it
}

// Frames restored to the background: pixels over the backdrop that stay transparent may leave
// the rectangle, pixels over something else may not, or restoring would miss them.
TEST(Minimize, RestoredFramesTrimOnlyOverTheBackdrop)
{
    const ByteVector empty(30 * 20, 0);
    const ByteVector file = GifBuilder()
                                .Screen(30, 20)
                                .GlobalTable(Palette(5))
                                .Loop(0)
                                .Control(10, 2, 0)
                                .Image(0, 0, 30, 20, WithBlock(empty, 30, 3, 3, 4, 4, 1))
                                .Control(10, 1, 0)
                                .Image(0, 0, 30, 20, WithBlock(empty, 30, 10, 2, 3, 3, 4))
                                .Control(10, 2, 0) // must take the block of the frame before away
                                .Image(0, 0, 30, 20, WithBlock(empty, 30, 20, 10, 4, 4, 2))
                                .Control(10, 2, 0)
                                .Image(0, 0, 30, 20, WithBlock(empty, 30, 5, 12, 3, 3, 3))
                                .Trailer()
                                .Bytes();
    const Outcome outcome = ExpectPlaysTheSame(file);
    EXPECT_LT(outcome.bytesAfter, outcome.bytesBefore);

    TGIFImage document;
    ASSERT_NO_FATAL_FAILURE(LoadMinimized(document, file));
    // Every pass starts on the backdrop: the last frame restores the whole screen.
    EXPECT_EQ(document.Frame(0)->FrameRect(), (platform::TRect{3, 3, 7, 7}));
    EXPECT_EQ(document.Frame(1)->FrameRect(), (platform::TRect{10, 2, 13, 5}));
    EXPECT_EQ(document.Frame(2)->FrameRect(), (platform::TRect{10, 2, 24, 14}));
    EXPECT_EQ(document.Frame(3)->FrameRect(), (platform::TRect{5, 12, 8, 15}));
}

// A frame that changes nothing gives its time to the one before, where both delays are played
// as stored and their sum stays within what every painter plays.
TEST(Minimize, RepeatedFramesJoinWhereTheirTimesAddUp)
{
    const struct {
        int firstDelay, secondDelay, frames;
    } cases[] = {
        {10, 20, 2},
        {2, 20, 3},   // played as 3 units, not 2: the sum would be off by one
        {600, 500, 3} // beyond what an unthreaded painter waits
    };
    const ByteVector a = Noise(16, 16, 8, 1);
    const ByteVector b = WithBlock(a, 16, 2, 2, 3, 3, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstDelay << " + " << c.secondDelay);
        const ByteVector file = GifBuilder()
                                    .Screen(16, 16)
                                    .GlobalTable(Palette(8))
                                    .Loop(0)
                                    .Control(10)
                                    .Image(0, 0, 16, 16, a)
                                    .Control(static_cast<std::uint16_t>(c.firstDelay))
                                    .Image(0, 0, 16, 16, b)
                                    .Control(static_cast<std::uint16_t>(c.secondDelay))
                                    .Image(0, 0, 16, 16, b)
                                    .Trailer()
                                    .Bytes();
        const Outcome outcome = ExpectPlaysTheSame(file);
        EXPECT_EQ(outcome.framesAfter, c.frames);
        if (c.frames == 2) {
            EXPECT_LT(outcome.bytesAfter, outcome.bytesBefore);
        }
    }
}

// An area of two colours mixed at random that turns into one colour: the steps make the pixels
// that were already that colour transparent, which mixes the transparent index with the colour
// just as randomly; keeping the colour where it repeats gives one long run instead.
TEST(Minimize, RepeatedPixelsKeepTheirColourWhereThatCodesShorter)
{
    const int w = 64, h = 48;
    const ByteVector first = Noise(w, h, 2, 5);
    const ByteVector second = WithBlock(first, w, 8, 6, 48, 36, 1);
    const ByteVector file = GifBuilder()
                                .Screen(w, h)
                                .GlobalTable(Palette(3))
                                .Loop(0)
                                .Control(10)
                                .Image(0, 0, w, h, first)
                                .Control(10)
                                .Image(0, 0, w, h, second)
                                .Trailer()
                                .Bytes();
    const Outcome outcome = ExpectPlaysTheSame(file, stepSortColorMaps | stepTrimFrames | stepDuplicatesToTransparent);
    EXPECT_LT(outcome.bytesAfter + 100, outcome.bytesBefore);
}

// Later passes start at the frame with the looping block over whatever the last frame left, the
// first over what the frames before it left: that frame's pixels are taken for repeats only
// where both show the same.
TEST(Minimize, LoopStartFrameRepeatsOnlyWhatEveryPassShows)
{
    const ByteVector a = Noise(12, 12, 4, 3);
    const ByteVector b = WithBlock(a, 12, 3, 3, 3, 3, 4);
    const ByteVector last = WithBlock(a, 12, 8, 8, 2, 2, 4);
    const ByteVector file = GifBuilder()
                                .Screen(12, 12)
                                .GlobalTable(Palette(5))
                                .Control(10)
                                .Image(0, 0, 12, 12, a)
                                .Loop(0)
                                .Control(10)
                                .Image(0, 0, 12, 12, b)
                                .Control(10)
                                .Image(0, 0, 12, 12, last)
                                .Trailer()
                                .Bytes();
    ExpectPlaysTheSame(file);
    TGIFImage document;
    ASSERT_NO_FATAL_FAILURE(LoadMinimized(document, file));
    ASSERT_EQ(document.Frames()->ItemCount(), 3);
    // Its own block, and the block where the last frame differs from the first.
    EXPECT_EQ(document.Frame(1)->FrameRect(), (platform::TRect{3, 3, 10, 10}));
}

// A frame's own table goes when the global table holds every colour its pixels show (in another
// order here, so every pixel is renumbered, the transparent one too) and that writes fewer
// bytes; a table with a colour the global table lacks, when that already holds 256, stays.
TEST(Minimize, OwnTableGoesWhereTheGlobalTableHoldsItsColours)
{
    const std::vector<Rgb> global = Palette(256);
    const std::vector<Rgb> first8(global.rend() - 8, global.rend());   // entries 7 down to 0
    const std::vector<Rgb> last8(global.rbegin(), global.rbegin() + 8); // 255 down to 248
    std::vector<Rgb> foreign = first8;
    foreign[5] = {1, 2, 3};
    const struct {
        const char* name;
        std::vector<Rgb> table;
        int height;
        bool moves;
    } cases[] = {
        {"colours all in the global table", first8, 8, true},
        {"one colour missing", foreign, 8, false},
        // The global table is renumbered so that the colours both frames show come first:
        // the frame's codes stay 3 bits wide.
        {"colours at the end of the global table", last8, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = 40;
        ByteVector second = Noise(w, c.height, 7, 11); // index 7 is the transparent one
        second[0] = 7;
        const ByteVector file = GifBuilder()
                                    .Screen(w, 200)
                                    .GlobalTable(global)
                                    .Loop(0)
                                    .Control(10)
                                    .Image(0, 0, w, 200, Noise(w, 200, 256, 10))
                                    .Control(10, 1, 7)
                                    .Image(0, 0, w, static_cast<std::uint16_t>(c.height), second,
                                           testsupport::ImageOptions().LocalTable(c.table))
                                    .Trailer()
                                    .Bytes();
        const Outcome outcome = ExpectPlaysTheSame(file);
        TGIFImage document;
        ASSERT_NO_FATAL_FAILURE(LoadMinimized(document, file));
        EXPECT_EQ(document.Frame(1)->LocalMap()->ColorCount() == 0, c.moves);
        if (c.moves) {
            EXPECT_LT(outcome.bytesAfter, outcome.bytesBefore);
        }
    }
}

// Frames that each bring a table of their own, all with the same few colours in different
// orders: the global table takes those colours (the ones most frames show first) and the frames
// lose their tables.
TEST(Minimize, GlobalTableTakesTheColoursFramesBringAlong)
{
    std::vector<Rgb> own;
    for (int k = 0; k < 8; ++k)
        own.push_back({static_cast<std::uint8_t>(200 + k), 10, static_cast<std::uint8_t>(30 * k)});
    GifBuilder builder;
    builder.Screen(20, 20).GlobalTable(Palette(16)).Loop(0).Control(10).Image(0, 0, 20, 20, Noise(20, 20, 16, 20));
    for (int f = 0; f < 6; ++f) {
        std::vector<Rgb> table = own;
        std::rotate(table.begin(), table.begin() + f, table.end());
        builder.Control(10, 1, 7).Image(0, 0, 20, 20, Noise(20, 20, 8, static_cast<std::uint32_t>(21 + f)),
                                        testsupport::ImageOptions().LocalTable(table));
    }
    const ByteVector file = builder.Trailer().Bytes();
    const Outcome outcome = ExpectPlaysTheSame(file);
    EXPECT_LT(outcome.bytesAfter + 100, outcome.bytesBefore);
    TGIFImage document;
    ASSERT_NO_FATAL_FAILURE(LoadMinimized(document, file));
    for (int i = 1; i < document.Frames()->ItemCount(); ++i)
        EXPECT_EQ(document.Frame(i)->LocalMap()->ColorCount(), 0) << "frame " << i;
}

// Most frames show a few colours from the middle of the global table: the table is renumbered
// so that those come first, and their codes start narrower.
TEST(Minimize, GlobalTableOrderFollowsTheFramesThatShowEachColour)
{
    GifBuilder builder;
    builder.Screen(30, 30).GlobalTable(Palette(16)).Loop(0).Control(10).Image(0, 0, 30, 30, Noise(30, 30, 16, 30));
    for (int f = 0; f < 4; ++f) {
        ByteVector few = Noise(30, 30, 4, static_cast<std::uint32_t>(31 + f));
        for (std::uint8_t& p : few)
            p = static_cast<std::uint8_t>(p + 8); // indices 8 to 11
        builder.Control(10).Image(0, 0, 30, 30, few);
    }
    const ByteVector file = builder.Trailer().Bytes();
    const Outcome outcome = ExpectPlaysTheSame(file);
    EXPECT_LT(outcome.bytesAfter, outcome.bytesBefore);
    TGIFImage document;
    ASSERT_NO_FATAL_FAILURE(LoadMinimized(document, file));
    for (int i = 1; i < document.Frames()->ItemCount(); ++i) {
        const TGIFSubImage& frame = *document.Frame(i);
        const std::uint8_t* pixels = frame.Pixels();
        const int count = frame.Width() * frame.Height();
        EXPECT_LT(*std::max_element(pixels, pixels + count), 5) << "frame " << i; // four colours and t
    }
}

// A frame that restores its area to the background is left in place where the next frame
// paints over all it drew; where the next frame leaves some of it uncovered, it still restores.
TEST(Minimize, RestoringIsDroppedWhereTheNextFrameCoversIt)
{
    const ByteVector empty(20 * 20, 0);
    const ByteVector square = WithBlock(empty, 20, 4, 4, 6, 6, 1);
    const struct {
        const char* name;
        ByteVector next;
        int disposal;
    } cases[] = {
        {"covered", WithBlock(empty, 20, 2, 2, 10, 10, 2), dispKeep},
        {"one column left", WithBlock(empty, 20, 5, 2, 10, 10, 2), dispBackground},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVector file = GifBuilder()
                                    .Screen(20, 20)
                                    .GlobalTable(Palette(4))
                                    .Loop(0)
                                    .Control(10, 2) // restored: the backdrop shows under the next
                                    .Image(0, 0, 20, 20, ByteVector(20 * 20, 3))
                                    .Control(10, 2, 0)
                                    .Image(0, 0, 20, 20, square)
                                    .Control(10, 2, 0)
                                    .Image(0, 0, 20, 20, c.next)
                                    .Control(10, 2, 0)
                                    .Image(0, 0, 20, 20, WithBlock(empty, 20, 12, 12, 3, 3, 3))
                                    .Trailer()
                                    .Bytes();
        ExpectPlaysTheSame(file);
        TGIFImage document;
        ASSERT_NO_FATAL_FAILURE(LoadMinimized(document, file));
        EXPECT_EQ(DisposalAfter(*document.Frame(1)), c.disposal);
    }
}

// A frame that restores its area need not restore what the next frame paints over: a still part
// drawn once stays, and the frames after it draw only what moves.
TEST(Minimize, RestoringFrameLeavesOutWhatTheNextFramePaintsOver)
{
    const ByteVector still = WithBlock(ByteVector(20 * 12, 0), 20, 2, 2, 6, 8, 1);
    const ByteVector file = GifBuilder()
                                .Screen(20, 12)
                                .GlobalTable(Palette(6))
                                .Loop(0)
                                .Control(10, 1, 0)
                                .Image(0, 0, 20, 12, still)
                                .Control(10, 2, 0)
                                .Image(0, 0, 20, 12, WithBlock(still, 20, 12, 3, 4, 4, 2))
                                .Control(10, 2, 0)
                                .Image(0, 0, 20, 12, WithBlock(still, 20, 13, 5, 4, 4, 3))
                                .Control(10, 2, 0) // nothing after it: it takes the still part away
                                .Image(0, 0, 20, 12, WithBlock(still, 20, 11, 2, 3, 3, 4))
                                .Trailer()
                                .Bytes();
    const Outcome outcome = ExpectPlaysTheSame(file);
    EXPECT_LT(outcome.bytesAfter, outcome.bytesBefore);

    TGIFImage document;
    ASSERT_NO_FATAL_FAILURE(LoadMinimized(document, file));
    ASSERT_EQ(document.Frames()->ItemCount(), 4);
    EXPECT_EQ(document.Frame(1)->FrameRect(), (platform::TRect{12, 3, 16, 7}));
    EXPECT_EQ(document.Frame(2)->FrameRect(), (platform::TRect{13, 5, 17, 9}));
    EXPECT_EQ(document.Frame(3)->FrameRect(), (platform::TRect{2, 2, 14, 10}));
}

// Two pixels at opposite corners of the largest screen: what the stage knows of the screen
// covers the frames' area only when that is not far larger than the frames (here 16 GiB).
TEST(Minimize, FarApartFramesOnAHugeScreen)
{
    const ByteVector file = GifBuilder()
                                .Screen(65535, 65535)
                                .GlobalTable(Palette(4))
                                .Loop(0)
                                .Control(10)
                                .Image(0, 0, 1, 1, {1})
                                .Control(10)
                                .Image(65534, 65534, 1, 1, {2})
                                .Trailer()
                                .Bytes();
    TGIFImage document;
    ASSERT_NO_FATAL_FAILURE(LoadMinimized(document, file));
    ASSERT_EQ(document.Frames()->ItemCount(), 2);
    EXPECT_EQ(document.Frame(1)->FrameRect(), (platform::TRect{65534, 65534, 65535, 65535}));
    EXPECT_EQ(document.Frame(1)->Pixels()[0], 2);
}

// A control block that plays as none at all goes: here the first frame's restoring is dropped
// because the next frame covers it, which leaves its block saying nothing unless it has a delay.
TEST(Minimize, ControlBlockThatSaysNothingGoes)
{
    for (const int delay : {0, 5}) {
        SCOPED_TRACE(delay);
        const ByteVector file = GifBuilder()
                                    .Screen(1, 1)
                                    .GlobalTable(Palette(2))
                                    .Control(static_cast<std::uint16_t>(delay), 2)
                                    .Image(0, 0, 1, 1, {0})
                                    .Control(0, 2)
                                    .Image(0, 0, 1, 1, {1})
                                    .Trailer()
                                    .Bytes();
        const Outcome outcome = ExpectPlaysTheSame(file);
        TGIFImage document;
        ASSERT_NO_FATAL_FAILURE(LoadMinimized(document, file));
        EXPECT_EQ(document.Frame(0)->ControlExt() != nullptr, delay != 0);
        ASSERT_NE(document.Frame(1)->ControlExt(), nullptr) << "it restores";
        if (delay == 0) {
            EXPECT_EQ(outcome.bytesAfter + 8, outcome.bytesBefore);
        }
    }
}

// Whole pictures that each restore to the background: a picture repeated while the next one
// covers it all needs no restoring, so it joins the one before.
TEST(Minimize, RepeatedRestoringPictureJoinsWhereTheNextCoversIt)
{
    const ByteVector a = Noise(10, 10, 4, 11);
    const ByteVector file = GifBuilder()
                                .Screen(10, 10)
                                .GlobalTable(Palette(4))
                                .Loop(0)
                                .Control(10, 2)
                                .Image(0, 0, 10, 10, a)
                                .Control(10, 2)
                                .Image(0, 0, 10, 10, a)
                                .Control(10, 2)
                                .Image(0, 0, 10, 10, Noise(10, 10, 4, 12))
                                .Trailer()
                                .Bytes();
    const Outcome outcome = ExpectPlaysTheSame(file);
    EXPECT_EQ(outcome.framesAfter, 2);
}

// A frame large enough to be measured as it stands on a second thread while the pick is made.
TEST(Minimize, LargeFrameShrinksToWhatChanged)
{
    const int w = 320, h = 240;
    const ByteVector first = Noise(w, h, 16, 9);
    const ByteVector file = GifBuilder()
                                .Screen(w, h)
                                .GlobalTable(Palette(17))
                                .Loop(0)
                                .Control(10)
                                .Image(0, 0, w, h, first)
                                .Control(10)
                                .Image(0, 0, w, h, WithBlock(first, w, 100, 80, 40, 30, 16))
                                .Trailer()
                                .Bytes();
    const Outcome outcome = ExpectPlaysTheSame(file);
    EXPECT_LT(outcome.bytesAfter + 30000, outcome.bytesBefore);
    TGIFImage document;
    ASSERT_NO_FATAL_FAILURE(LoadMinimized(document, file));
    EXPECT_EQ(document.Frame(1)->FrameRect(), (platform::TRect{100, 80, 140, 110}));
}

// A picture of many colours built of tiles, each frame with a table of its own and the whole
// screen: every table's 256 entries are used (the lower half of the screen holds each colour
// twice), so no pixel can be made transparent, and each frame is cut to the tile it changes. The
// frames restore to the background, as the new animation wizard makes them, but each is covered
// by the next.
TEST(Minimize, FramesWithoutRoomForTransparencyShrinkToWhatTheyChange)
{
    const int size = 32;
    const std::vector<Rgb> colours = Palette(256);
    ByteVector screen(size * size); // colour numbers
    for (std::size_t k = 0; k < screen.size(); ++k)
        screen[k] = static_cast<std::uint8_t>(k % 256);
    GifBuilder gif;
    gif.Screen(size, size).Loop(0);
    for (int frame = 0; frame < 4; ++frame) {
        if (frame > 0) {
            const int tileLeft = (frame - 1) % 2 * 16;
            const ByteVector fresh = Noise(16, 16, 256, 100 + static_cast<std::uint32_t>(frame));
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    screen[static_cast<std::size_t>(y) * size + tileLeft + x] = fresh[static_cast<std::size_t>(y) * 16 + x];
        }
        // The frame's own order of the colours: colour c at index (c + 37 * frame) % 256.
        std::vector<Rgb> table(256);
        ByteVector pixels(screen.size());
        for (int c = 0; c < 256; ++c)
            table[static_cast<std::size_t>((c + 37 * frame) % 256)] = colours[static_cast<std::size_t>(c)];
        for (std::size_t k = 0; k < screen.size(); ++k)
            pixels[k] = static_cast<std::uint8_t>((screen[k] + 37 * frame) % 256);
        gif.Control(10, 2).Image(0, 0, size, size, pixels, testsupport::ImageOptions().LocalTable(table));
    }
    const ByteVector file = gif.Trailer().Bytes();
    const Outcome outcome = ExpectPlaysTheSame(file);
    EXPECT_LT(outcome.bytesAfter * 5, outcome.bytesBefore * 4);
    TGIFImage document;
    LoadMinimized(document, file);
    for (int frame = 1; frame < 3; ++frame)
        EXPECT_EQ(document.Frame(frame)->FrameRect(),
                  platform::TRect((frame - 1) % 2 * 16, 0, (frame - 1) % 2 * 16 + 16, 16))
            << frame;
}
