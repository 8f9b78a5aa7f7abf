// The screen recorder on an X server of the test's own: a window of known pictures recorded gives
// frames showing exactly those pictures, at the times they were on screen; a region off the
// screen, a missing window and a stop mid-way. Skips where Xvfb cannot run.
#include "AppTestSupport.h"
#include "app/ScreenRecorder.h"
#include "gif/GIFImage.h"
#include "support/MovingBar.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// The window's rectangle on the 320 x 200 server; Region() asks for exactly this rectangle, so
// every recorder here must report these sizes.
constexpr int WindowX = 40;
constexpr int WindowY = 30;
constexpr int WindowWidth = 120;
constexpr int WindowHeight = 80;

std::uint32_t Pattern(int step, int x, int y)
{
    return testsupport::MovingBar(step, x, y, WindowWidth);
}

// Adds up the delay of every frame in hundredths of a second, reading each frame's control record,
// so every frame of the document must carry one; a two-second recording gives 200.
int TotalDelay(gif::TGIFImage& document)
{
    int total = 0;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i)
        total += document.Frame(i)->ControlExt()->DelayCentis();
    return total;
}

class AppRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // FDisplay starts its server when the fixture is built, before SetUp runs; where it could
        // not start, each test is skipped with the reason the display reports.
        if (!FDisplay.Started())
            GTEST_SKIP() << FDisplay.Problem();
    }
    app::TX11Target Region() const
    {
        app::TX11Target target;
        target.Display = FDisplay.Name();
        target.Kind = app::TX11Target::TKind::Region;
        target.Region = {WindowX, WindowY, WindowWidth, WindowHeight};
        return target;
    }

    // A fresh 320 x 200 server for each test, since gtest builds the fixture anew for every test.
    testsupport::TXvfbDisplay FDisplay{320, 200};
};

TEST_F(AppRecorderTest, TwoSecondsAtTenFramesASecondShowTheWindowsPicturesForTwoSeconds)
{
    testsupport::TPatternWindow window(FDisplay.Name(), WindowX, WindowY, WindowWidth, WindowHeight, Pattern);
    // Sets the window changing its picture; Steps() counts the pictures shown so far, which bounds
    // the search for the step a frame shows.
    window.Animate(50);
    // By region and by window: the same rectangle of the screen.
    app::TX11Target byWindow = Region();
    byWindow.Kind = app::TX11Target::TKind::Window;
    byWindow.Window = window.Id();
    // Both targets run through the same checks, each with a recorder of its own.
    for (const app::TX11Target& target : {Region(), byWindow}) {
        app::TRecordOptions options;
        // 1000 hundredths of a frame a second is ten a second; over the two seconds of Duration
        // that makes the 20 ticks counted below.
        options.FrameRateCentis = 1000;
        options.Duration = 2;
        app::TScreenRecorder recorder(app::OpenX11Screen(target), options);
        // Read before Start, so no picture the recording can show comes before firstStep.
        const int firstStep = window.Steps();
        ASSERT_EQ(recorder.Width(), WindowWidth);
        ASSERT_EQ(recorder.Height(), WindowHeight);
        recorder.Start();
        // Waits up to 30000 for the set duration to end the recording; false means it never ended,
        // and nothing after could be checked.
        ASSERT_TRUE(recorder.WaitUntilEnded(30000));
        EXPECT_EQ(recorder.End(), app::TRecordEnd::Duration);
        const app::TRecording recording = recorder.TakeRecording();
        // Every tick gives a picture or is counted as left out (how many are left out depends on
        // the machine's load, and is not held to a number here).
        EXPECT_EQ(recording.Stats.Captured + recording.Stats.Dropped, 20);
        // Seconds is the set duration exactly, not a measured time.
        EXPECT_DOUBLE_EQ(recording.Seconds, 2.0);
        // What is held is compressed: far less than the pictures themselves.
        EXPECT_LT(recording.Stats.HeldBytes, std::size_t{20} * WindowWidth * WindowHeight * 3 / 4);

        gif::TGIFImage document;
        app::RecordingToDocument(recording, document);
        // Fewer frames than captures are allowed: the still-screen test shows a whole second of
        // equal pictures becoming a single frame.
        const int frames = document.Frames()->ItemCount();
        EXPECT_GE(frames, 1);
        EXPECT_LE(frames, recording.Stats.Captured);
        EXPECT_EQ(TotalDelay(document), 200); // the running time, to the hundredth
        // last starts one below firstStep, so the first frame may show firstStep itself; each
        // later frame must show a strictly later step, so frames come in time order and none
        // repeats the picture before it.
        int last = firstStep - 1;
        for (int i = 0; i < frames; ++i) {
            gif::TGIFSubImage& frame = *document.Frame(i);
            ASSERT_EQ(frame.Width(), WindowWidth);
            ASSERT_EQ(frame.Height(), WindowHeight);
            EXPECT_FALSE(frame.HasBitmap()) << "frame " << i << " holds its picture twice";
            // StepShown looks between firstStep and the current Steps() for the window picture the
            // frame matches, and gives a negative value when none does.
            const int step = testsupport::StepShown(frame, firstStep, window.Steps());
            ASSERT_GE(step, 0) << "frame " << i << " shows none of the window's pictures";
            EXPECT_GT(step, last) << "frame " << i;
            last = step;
        }
    }
}

TEST_F(AppRecorderTest, AStillScreenGivesOneFrameThatLastsTheRecording)
{
    testsupport::TPatternWindow window(FDisplay.Name(), WindowX, WindowY, WindowWidth, WindowHeight, Pattern);
    app::TRecordOptions options;
    // 2000 is twenty frames a second; the window is never animated, so of all captures one is
    // kept, and its frame lasts the full 100 hundredths.
    options.FrameRateCentis = 2000;
    options.Duration = 1;
    app::TScreenRecorder recorder(app::OpenX11Screen(Region()), options);
    recorder.Start();
    ASSERT_TRUE(recorder.WaitUntilEnded(30000));
    const app::TRecording recording = recorder.TakeRecording();
    EXPECT_EQ(recording.Stats.Kept, 1);
    gif::TGIFImage document;
    app::RecordingToDocument(recording, document);
    ASSERT_EQ(document.Frames()->ItemCount(), 1);
    // With the range 0 to 0, the frame must show step 0, the window's first picture.
    EXPECT_EQ(testsupport::StepShown(*document.Frame(0), 0, 0), 0);
    EXPECT_EQ(TotalDelay(document), 100);
}

TEST_F(AppRecorderTest, StopEndsAtOnceAndKeepsWhatWasTaken)
{
    testsupport::TPatternWindow window(FDisplay.Name(), WindowX, WindowY, WindowWidth, WindowHeight, Pattern);
    window.Animate(30);
    app::TRecordOptions options;
    options.FrameRateCentis = 1000; // no duration: until stopped
    app::TScreenRecorder recorder(app::OpenX11Screen(Region()), options);
    recorder.Start();
    // After 650 ms the recording still runs, since without a duration only Stop or Cancel ends it.
    std::this_thread::sleep_for(std::chrono::milliseconds(650));
    EXPECT_EQ(recorder.End(), app::TRecordEnd::Recording);
    recorder.Stop();
    EXPECT_EQ(recorder.End(), app::TRecordEnd::Stopped);
    const app::TRecording recording = recorder.TakeRecording();
    // Here Seconds is the time measured up to Stop, so at least the 0.6 seconds slept; the last
    // frame is stamped before that end, and the delays add up to it rounded to hundredths.
    EXPECT_GE(recording.Seconds, 0.6);
    ASSERT_FALSE(recording.Frames.empty());
    EXPECT_LT(recording.Frames.back().Time, recording.Seconds);
    gif::TGIFImage document;
    app::RecordingToDocument(recording, document);
    EXPECT_EQ(TotalDelay(document), std::lround(recording.Seconds * 100));

    // A cancel keeps nothing.
    app::TScreenRecorder cancelled(app::OpenX11Screen(Region()), options);
    cancelled.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // Cancel, unlike Stop, sets End to Cancelled and leaves the recording without frames.
    cancelled.Cancel();
    EXPECT_EQ(cancelled.End(), app::TRecordEnd::Cancelled);
    EXPECT_TRUE(cancelled.TakeRecording().Frames.empty());
}

TEST_F(AppRecorderTest, TheMemoryLimitEndsARecordingByItself)
{
    testsupport::TPatternWindow window(FDisplay.Name(), WindowX, WindowY, WindowWidth, WindowHeight, Pattern);
    window.Animate(20);
    app::TRecordOptions options;
    options.FrameRateCentis = 2000;
    options.MemoryLimit = 3000; // a few frames' changes
    app::TScreenRecorder recorder(app::OpenX11Screen(Region()), options);
    recorder.Start();
    // With no Duration the recorder ends by itself on memory: End is MemoryFull, HeldBytes stays
    // at or under the 3000-byte limit, and the frames taken so far are kept.
    ASSERT_TRUE(recorder.WaitUntilEnded(30000));
    EXPECT_EQ(recorder.End(), app::TRecordEnd::MemoryFull);
    const app::TRecording recording = recorder.TakeRecording();
    EXPECT_LE(recording.Stats.HeldBytes, options.MemoryLimit);
    EXPECT_FALSE(recording.Frames.empty());
}

TEST_F(AppRecorderTest, WhatCannotBeRecordedIsRefusedWithItsReason)
{
    app::TX11Target target = Region();
    target.Region = {300, 150, 40, 40}; // reaches past the 320 x 200 screen
    EXPECT_THROW(app::OpenX11Screen(target), app::ERecordError);
    target.Kind = app::TX11Target::TKind::Window;
    // An id treated here as naming no window, then an unknown display; OpenX11Screen refuses each
    // with ERecordError, as it does the region reaching past the screen.
    target.Window = 0x7fffff;
    EXPECT_THROW(app::OpenX11Screen(target), app::ERecordError);
    target.Display = ":99999";
    EXPECT_THROW(app::OpenX11Screen(target), app::ERecordError);
    app::TRecordOptions options;
    // Here OpenX11Screen gets a valid Region(), so the throw comes from TScreenRecorder's
    // constructor refusing a frame rate of 0.
    options.FrameRateCentis = 0;
    EXPECT_THROW(app::TScreenRecorder(app::OpenX11Screen(Region()), options), app::ERecordError);
}

TEST_F(AppRecorderTest, ThePointerIsDrawnWhenAskedFor)
{
    // A black window over the whole screen, so any colour other than 0 in the frame can only come
    // from the pointer; only Display and Cursor are set on target.
    testsupport::TPatternWindow window(FDisplay.Name(), 0, 0, 320, 200, [](int, int, int) { return 0x000000u; });
    app::TX11Target target;
    target.Display = FDisplay.Name();
    for (const bool cursor : {false, true}) {
        target.Cursor = cursor;
        app::TRecordOptions options;
        // A tenth of a second at the default frame rate; only frame 0 is examined.
        options.Duration = 0.1;
        app::TScreenRecorder recorder(app::OpenX11Screen(target), options);
        recorder.Start();
        ASSERT_TRUE(recorder.WaitUntilEnded(30000));
        gif::TGIFImage document;
        app::RecordingToDocument(recorder.TakeRecording(), document);
        gif::TGIFSubImage& frame = *document.Frame(0);
        bool drawn = false;
        // Stops at the first pixel whose colour, looked up through the frame's effective table, is
        // not 0.
        for (int y = 0; y < frame.Height() && !drawn; ++y)
            for (int x = 0; x < frame.Width() && !drawn; ++x)
                drawn = frame.EffectiveColorMap()->ColorAt(frame.PixelAt(x, y)) != platform::TColor(0);
        EXPECT_EQ(drawn, cursor);
    }
}

} // namespace
