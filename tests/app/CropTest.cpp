// Fitting an image larger than the animation: cutting the bitmap or the frames.
#include "AppTestSupport.h"
#include "app/GifRoutines.h"
#include "support/GifBuilder.h"

using namespace app;
using gif::TGIFSubImage;
using platform::TBitmap;
using testsupport::GifBuilder;
using testsupport::Greys;

namespace {

// Copies the frame's index bytes, PixelBytes of them, so two frames can be compared by value.
std::vector<std::uint8_t> Pixels(const TGIFSubImage& frame)
{
    return {frame.Pixels(), frame.Pixels() + frame.PixelBytes()};
}

// A 4 x 4 screen: a full frame with a loop record, a transparent frame at (2, 1), and a frame
// in the last column.
std::vector<std::uint8_t> ThreeFrames()
{
    // Loop(5) stores five repeats, so GetPlayCount reads 6. The second frame is transparent at
    // index 7 with disposal 2 and has its own copy of the greys; the third covers only column 3.
    return GifBuilder()
        .Screen(4, 4)
        .GlobalTable(Greys(8))
        .Loop(5)
        .Control(10, 1)
        .Image(0, 0, 4, 4, {0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6})
        .Control(20, 2, 7)
        .Image(2, 1, 2, 3, {7, 1, 2, 7, 3, 4}, {Greys(8)})
        .Control(30)
        .Image(3, 0, 1, 4, {6, 6, 6, 6})
        .Trailer()
        .Bytes();
}

TEST(CropFramesTo, CutsFramesKeepingTheirTimingColoursAndTransparency)
{
    auto document = apptest::Document(ThreeFrames());
    // Cuts to 3 x 2. The first frame keeps columns 0 to 2 of rows 0 and 1, giving {0, 1, 2} and
    // {1, 2, 3}.
    CropFramesTo(*document, 3, 2);

    TGIFSubImage& first = *document->Frame(0);
    EXPECT_EQ(first.FrameRect(), (platform::TRect{0, 0, 3, 2}));
    EXPECT_EQ(Pixels(first), (std::vector<std::uint8_t>{0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(GetPlayCount(*document), 6);
    EXPECT_EQ(FindControlRecord(first)->DelayCentis(), 10);

    TGIFSubImage& second = *document->Frame(1);
    // The second frame, at (2, 1) and 2 x 3, keeps only the pixel at (2, 1), which is its
    // transparent index 7. The rectangle is given as left, top, right, bottom.
    EXPECT_EQ(second.FrameRect(), (platform::TRect{2, 1, 3, 2}));
    EXPECT_EQ(Pixels(second), std::vector<std::uint8_t>{7});
    EXPECT_TRUE(second.IsTransparent());
    EXPECT_EQ(FindControlRecord(second)->TransparentIndex(), 7);
    EXPECT_EQ(FindControlRecord(second)->DelayCentis(), 20);
    EXPECT_EQ(second.LocalMap()->ColorCount(), 8);

    // Wholly outside: emptied and moved out of the way of the new size.
    TGIFSubImage& third = *document->Frame(2);
    EXPECT_TRUE(third.IsEmpty());
    EXPECT_EQ(third.FrameRect(), (platform::TRect{0, 0, 0, 0}));

    // CropFramesTo leaves the screen size alone; the caller sets it afterwards.
    document->SetWidth(3);
    document->SetHeight(2);
    // The frame bitmap shows the cut pixels, and the document still writes and reads.
    ASSERT_NE(first.FrameBitmap(), nullptr);
    EXPECT_EQ(first.FrameBitmap()->Width(), 3);
    platform::TMemoryStream stream;
    document->SaveToStream(stream);
    auto reread = apptest::Document(stream.Bytes());
    // The emptied third frame does not come back on reading, leaving two frames.
    ASSERT_EQ(reread->Frames()->ItemCount(), 2);
    EXPECT_EQ(Pixels(*reread->Frame(0)), Pixels(first));
    EXPECT_EQ(GetPlayCount(*reread), 6);
}

TEST(CropFramesTo, AFirstFrameLeftWithNothingKeepsTheLoopRecord)
{
    // The first frame lies in row 3 only, so a cut to height 3 leaves it nothing. The second frame
    // has no control record of its own.
    auto document = apptest::Document(GifBuilder()
                                          .Screen(4, 4)
                                          .GlobalTable(Greys(2))
                                          .Loop(0)
                                          .Control(10)
                                          .Image(0, 3, 4, 1, {1, 1, 1, 1})
                                          .Image(0, 0, 4, 2, {0, 1, 0, 1, 1, 0, 1, 0})
                                          .Trailer()
                                          .Bytes());
    CropFramesTo(*document, 4, 3);
    EXPECT_TRUE(document->Frame(0)->IsEmpty());
    // The emptied first frame loses its control record but keeps the loop record, so the play
    // count survives.
    EXPECT_TRUE(HasLoopRecord(*document));
    EXPECT_EQ(FindControlRecord(*document->Frame(0)), nullptr);
    EXPECT_EQ(document->Frame(1)->FrameRect(), (platform::TRect{0, 0, 4, 2}));
    document->SetHeight(3);
}

// Uses AppTest for services, where the cursor changes are recorded.
class ResolveFrameSizeTest : public apptest::AppTest {};

TEST_F(ResolveFrameSizeTest, GrowsTheAnimationOrCutsTheImage)
{
    auto document = apptest::Document(ThreeFrames());
    TBitmap wide(6, 3, platform::TPixelFormat::pf24bit);
    // With false, the animation takes the image's size, 6 x 3. It grows from 4 to 6 wide but
    // shrinks from 4 to 3 high, so its frames are cut to height 3 and the bitmap is left as it is.
    ResolveFrameSize(*document, wide, false);
    EXPECT_EQ(document->Width(), 6);
    EXPECT_EQ(document->Height(), 3);
    EXPECT_EQ(document->Frame(0)->FrameRect(), (platform::TRect{0, 0, 4, 3}));
    EXPECT_EQ(document->Frame(2)->FrameRect(), (platform::TRect{3, 0, 4, 3}));
    EXPECT_EQ(wide.Width(), 6);

    TBitmap tall(2, 9, platform::TPixelFormat::pf24bit);
    tall.SetPixelColor(1, 1, 0x0000FF);
    tall.SetPixelColor(1, 5, 0x00FF00);
    // With true, the bitmap is cut to the animation's 6 x 3. A 2-wide bitmap stays 2 wide, the
    // height of 9 becomes 3, the pixel at (1, 1) survives, and the one at (1, 5) is gone.
    ResolveFrameSize(*document, tall, true);
    EXPECT_EQ(tall.Width(), 2);
    EXPECT_EQ(tall.Height(), 3);
    EXPECT_EQ(tall.PixelColor(1, 1), 0x0000FFu);
    EXPECT_EQ(document->Width(), 6);
    // The two calls left four cursor changes and end on the default cursor.
    EXPECT_EQ(services.Cursors.size(), 4u);
    EXPECT_EQ(platform::ScreenCursor(), platform::TCursor::crDefault);

    gif::TGIFImage empty;
    // A document with no frames stays 0 wide.
    ResolveFrameSize(empty, tall, false);
    EXPECT_EQ(empty.Width(), 0);
}

} // namespace
