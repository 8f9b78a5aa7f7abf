// Playback: wait arithmetic, events, passes, loop records, stopping and composed pictures.
#include "LoadHelpers.h"
#include "gif/Painter.h"
#include "platform/Exceptions.h"
#include "platform/Threads.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

using namespace gif;
using platform::TBitmap;
using platform::TColor;

namespace {

// Table order below makes pixel index 0 White, 1 Red, 2 Blue and 3 Green, so the pixel bytes in
// each test name these colors directly.
constexpr TColor Red = 0x0000FF, Blue = 0xFF0000, Green = 0x00FF00, White = 0xFFFFFF;

// A document on a screen of width x 1 pixels whose global table is white, red, blue, green.
struct Animation {
    TGIFImage document;
    explicit Animation(int width)
    {
        // Insertion order fixes the indices, so reordering this list changes every expected
        // picture in the tests.
        for (const TColor c : {White, Red, Blue, Green})
            document.GlobalColorMap()->AddColor(c);
        document.SetWidth(width);
        document.SetHeight(1);
    }
    // A frame at left of the given pixels, with a graphic control block when disposal >= 0.
    TGIFSubImage* Add(int left, const std::vector<std::uint8_t>& pixels, int disposal = -1, int transparent = -1,
                      int delay = 0)
    {
        auto* frame = new TGIFSubImage(&document);
        document.Frames()->Append(frame);
        // The frame is one pixel high and as wide as the pixel vector, so the copy below fills
        // exactly its pixel buffer.
        frame->SetFrameBounds(left, 0, static_cast<int>(pixels.size()), 1);
        std::copy(pixels.begin(), pixels.end(), frame->Pixels());
        // A graphic control block is added only when a disposal, a transparent index or a positive
        // delay is asked for; a bare frame has none, which FrameDelayUnits treats as 10 units.
        if (disposal >= 0 || transparent >= 0 || delay > 0) {
            auto* control = new TGIFGraphicControlExtension(frame);
            frame->ExtensionItems()->Append(control);
            // std::max turns the default -1 into mode 0 when the block exists only for
            // transparency or delay.
            control->SetDisposalMode(std::max(disposal, 0));
            control->SetDelayCentis(delay);
            if (transparent >= 0) {
                control->SetHasTransparency(true);
                control->SetTransparentIndex(transparent);
            }
        }
        return frame;
    }
    // Count 0 is the endless record: threaded painters loop until stopped, while an unthreaded
    // painter plays it once.
    void Loop(int frameIndex, int count)
    {
        auto* loop = new TGIFAppExtNSLoop(document.Frame(frameIndex));
        loop->LoopCount = static_cast<std::uint16_t>(count);
        // Inserting at position 0 puts the loop record ahead of any graphic control block already
        // on that frame.
        document.Frame(frameIndex)->ExtensionItems()->InsertAt(0, loop);
    }
};

// Events are logged as "name:ActiveFrame" at the moment they fire; the play-end event reports
// frame -1.
struct Recorder {
    std::vector<std::string> events;
    std::vector<int> shown;
    std::function<void(TGIFPainter&)> onShown;
    void Attach(TGIFImage& document)
    {
        // Each returned handler captures a string literal's pointer, which stays valid for the
        // program's life.
        auto log = [this](const char* name) {
            return [this, name](platform::TObject* sender) {
                // The painter passes itself as the sender, so the cast recovers it to read
                // ActiveFrame.
                auto* painter = static_cast<TGIFPainter*>(sender);
                events.push_back(std::string(name) + ":" + std::to_string(painter->ActiveFrame));
            };
        };
        document.OnPlayStart = log("start");
        document.OnFrameShow = log("show");
        document.OnLoopRestart = log("restart");
        document.OnPlayEnd = log("end");
        document.OnFrameShown = [this](platform::TObject* sender) {
            auto* painter = static_cast<TGIFPainter*>(sender);
            shown.push_back(painter->ActiveFrame);
            events.push_back("shown:" + std::to_string(painter->ActiveFrame));
            // The hook runs inside the painter's event, letting tests stop playback or redirect
            // ActiveFrame from there.
            if (onShown)
                onShown(*painter);
        };
    }
};

// Plays on a canvas of the screen's size; threaded painters are driven from this thread.
void Play(TGIFImage& document, TBitmap& screen, TPaintFlags flags)
{
    screen.SetSize(document.Width(), document.Height());
    TGIFPainter* slot = nullptr;
    // StartPainter stores the painter in slot and the tests rely on slot returning to nullptr once
    // the painter has left; a nullptr result means playback already ran to completion in this
    // call.
    TGIFPainter* painter = document.StartPainter(&slot, &screen.Canvas(), flags, {0, 0, document.Width(), 1});
    if (painter != nullptr)
        painter->Start();
    // Pumping synchronization lets a threaded painter's events run on this thread; without it the
    // painter could not progress and the loop would never see slot cleared.
    while (slot != nullptr)
        platform::WaitAndCheckSynchronize(5);
}

// Threaded differs from Unthreaded only by paintThreaded, so the two show how the same document
// plays in each mode.
constexpr TPaintFlags Threaded = paintThreaded | paintAnimate | paintLoop | paintTransparent;
constexpr TPaintFlags Unthreaded = paintAnimate | paintLoop | paintTransparent;

} // namespace

// A unit is 12 ms at speed 100 and scales inversely with speed: 3 units at 150 give 3 × 12 × 100 /
// 150 = 24. Threaded waits are corrected by half the drift from the previous wait: with LastTime
// 1000, now 1140 and PreviousWait 120, 140 − 120 = 20 ms late gives 120 − 10 = 110.
TEST(PainterTiming, WaitArithmetic)
{
    const struct {
        int units, speed;
        bool threaded;
        std::uint32_t now;
        TWaitClock before;
        int wait;
        int previousWait;
    } cases[] = {
        {10, 100, true, 1000, {1000, 0}, 120, 120},       // 12 ms a unit
        {10, 200, true, 1000, {1000, 0}, 60, 60},         // twice as fast
        {10, 100, true, 1140, {1000, 120}, 110, 110},     // half of a 20 ms overrun comes off
        {10, 100, true, 1100, {1000, 120}, 130, 130},     // an early wake adds half the difference
        {10, 0, true, 5, {0, 77}, -1, 77},                // paused: until stopped
        {10, 0, false, 5, {0, 77}, 12000, 77},            // unthreaded pauses are bounded
        {10, -5, true, 5, {0, 77}, -1, 77},
        {10, -5, false, 5, {0, 77}, 0, 77},               // no waiting means none at all
        {3, 150, false, 0, {0, 0}, 24, 24},
    };
    // Each case checks the returned wait, that paused or non-waiting cases leave PreviousWait
    // untouched, and that LastTime always becomes now.
    for (const auto& c : cases) {
        TWaitClock clock = c.before;
        EXPECT_EQ(ComputeWait(c.units, c.speed, c.threaded, c.now, clock), c.wait) << c.units << "@" << c.speed;
        EXPECT_EQ(clock.PreviousWait, c.previousWait);
        EXPECT_EQ(clock.LastTime, c.now);
    }

    Animation a(4);
    const struct {
        int delay;
        bool threaded;
        int units;
    } delays[] = {{0, true, 10}, {1, true, 3}, {2, false, 3}, {10, true, 10}, {2000, true, 2000}, {2000, false, 1000}};
    for (const auto& d : delays) {
        TGIFSubImage* frame = a.Add(0, {1}, 0, -1, d.delay);
        EXPECT_EQ(FrameDelayUnits(*frame, d.threaded), d.units) << d.delay;
    }
    TGIFSubImage* bare = a.Add(0, {1});
    EXPECT_EQ(FrameDelayUnits(*bare, true), 10);
}

// A single frame needs no timer, so even with Threaded and paintLoopForever no painter is returned
// and every event fires before StartPainter returns.
TEST(Painter, OneFrameDocumentsPlayOnceInTheCallingThread)
{
    Animation a(2);
    a.Add(0, {1, 2});
    Recorder recorder;
    recorder.Attach(a.document);
    TBitmap screen;
    screen.SetSize(2, 1);
    TGIFPainter* slot = nullptr;
    EXPECT_EQ(a.document.StartPainter(&slot, &screen.Canvas(), Threaded | paintLoopForever, {0, 0, 2, 1}), nullptr);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start:0", "show:0", "shown:0", "end:-1"}));
    // Pixel 1 of the frame holds index 2, Blue.
    EXPECT_EQ(screen.PixelColor(1, 0), Blue);

    // The document's own draw shows frame 0 without any painter.
    recorder.events.clear();
    TBitmap target(2, 1);
    // Draw without playback flags renders frame 0 directly; pixel 0 is index 1, Red.
    a.document.Draw(target.Canvas(), {0, 0, 2, 1});
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(target.PixelColor(0, 0), Red);
}

TEST(Painter, PassesFollowTheLoopRecord)
{
    struct Case {
        const char* name;
        int loopFrame; // -1: no loop record
        int count;
        TPaintFlags flags;
        int speed;
        std::vector<int> shown;
        int restarts;
    };
    // Speed -1 plays without waiting. The unthreaded case uses speed 100000, and its count-0
    // record still plays one pass, unlike threaded endless loops. With the record on frame 1 and
    // count 2, the second pass starts at frame 1, giving 0,1,2,1,2.
    const Case cases[] = {
        {"count 3", 0, 3, Threaded, -1, {0, 1, 2, 0, 1, 2, 0, 1, 2}, 2},
        {"count 0 unthreaded plays once", 0, 0, Unthreaded, 100000, {0, 1, 2}, 0},
        {"no record plays once", -1, 0, Threaded, -1, {0, 1, 2}, 0},
        {"later passes start at the record", 1, 2, Threaded, -1, {0, 1, 2, 1, 2}, 1},
        {"without paintLoop one pass", 0, 3, paintThreaded | paintAnimate, -1, {0, 1, 2}, 0},
        {"without paintAnimate only the first frame", 0, 3, paintThreaded | paintLoop, -1, {0}, 0},
    };
    for (const Case& c : cases) {
        Animation a(3);
        a.Add(0, {1});
        a.Add(1, {2});
        a.Add(2, {3});
        if (c.loopFrame >= 0)
            a.Loop(c.loopFrame, c.count);
        a.document.PlaybackSpeed = c.speed;
        Recorder recorder;
        recorder.Attach(a.document);
        TBitmap screen;
        Play(a.document, screen, c.flags);
        EXPECT_EQ(recorder.shown, c.shown) << c.name;
        // Restart events report the record's frame; std::max maps the no-record case to frame 0 so
        // it counts zero restarts.
        EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "restart:" + std::to_string(std::max(c.loopFrame, 0))),
                  c.restarts)
            << c.name;
        ASSERT_FALSE(recorder.events.empty()) << c.name;
        EXPECT_EQ(recorder.events.back(), "end:-1") << c.name;
        EXPECT_EQ(recorder.events.front(), "start:0") << c.name;
    }
}

TEST(Painter, EndlessLoopsRunUntilStoppedWithoutPlayEnd)
{
    Animation a(2);
    a.Add(0, {1});
    a.Add(1, {2});
    a.Loop(0, 0);
    a.document.PlaybackSpeed = -1;
    Recorder recorder;
    recorder.Attach(a.document);
    // Stopping on the seventh shown frame ends an endless loop; the test then checks that no
    // play-end event fired.
    recorder.onShown = [&](TGIFPainter& painter) {
        if (recorder.shown.size() == 7)
            painter.Stop();
    };
    TBitmap screen;
    Play(a.document, screen, Threaded);
    EXPECT_EQ(recorder.shown.size(), 7u);
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "end:-1"), 0);
}

TEST(Painter, HandlersMayChooseTheNextFrame)
{
    Animation a(4);
    for (int i = 0; i < 4; ++i)
        a.Add(i, {1});
    a.document.PlaybackSpeed = -1;
    Recorder recorder;
    recorder.Attach(a.document);
    // The value written to ActiveFrame in the shown event becomes the next frame shown, so frame 1
    // is skipped and playback continues 0, 2, 3.
    recorder.onShown = [](TGIFPainter& painter) {
        if (painter.ActiveFrame == 0)
            painter.ActiveFrame = 2;
    };
    TBitmap screen;
    Play(a.document, screen, Threaded);
    EXPECT_EQ(recorder.shown, (std::vector<int>{0, 2, 3}));
}

TEST(Painter, StopWakesAPausedPainterAtOnce)
{
    Animation a(2);
    a.Add(0, {1});
    a.Add(1, {2});
    a.document.PlaybackSpeed = 0; // shows the first frame, then waits until stopped
    Recorder recorder;
    recorder.Attach(a.document);
    TBitmap screen(2, 1);
    TGIFPainter* slot = nullptr;
    TGIFPainter* painter = a.document.StartPainter(&slot, &screen.Canvas(), Threaded, {0, 0, 2, 1});
    ASSERT_NE(painter, nullptr);
    painter->Start();
    // Waiting for the first shown frame ensures the painter is inside its unbounded pause when
    // stopped.
    while (recorder.shown.empty())
        platform::WaitAndCheckSynchronize(5);
    a.document.StopAllPainters(); // returns only once the painter has left
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(recorder.shown, std::vector<int>{0});
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "end:-1"), 0);
}

TEST(Painter, ComposesByDisposal)
{
    // Frame 0 paints the whole screen red; frame 1 paints pixel 1 blue with the disposal under
    // test; frame 2 paints pixel 2 green. The pictures after frames 1 and 2 tell the disposal.
    struct Case {
        const char* name;
        int firstDisposal;
        int disposal;
        std::vector<TColor> afterFrame1;
        std::vector<TColor> afterFrame2;
        // When non-negative, this mode goes into a second control block appended after the first,
        // and the expected pictures follow this later block.
        int laterDisposal = -1; // a second graphic control block on frame 1
    };
    // After frame 0 keeps its red, disposal 3 on frame 1 restores red under pixel 1; after frame 0
    // is cleared with disposal 2, restoring gives White. White is both the prefilled screen color
    // and table index 0.
    const Case cases[] = {
        {"none", 1, 0, {Red, Blue, Red, Red}, {Red, Blue, Green, Red}},
        {"keep", 1, 1, {Red, Blue, Red, Red}, {Red, Blue, Green, Red}},
        {"background", 1, 2, {Red, Blue, Red, Red}, {Red, White, Green, Red}},
        {"previous after keep", 1, 3, {Red, Blue, Red, Red}, {Red, Red, Green, Red}},
        {"previous after background", 2, 3, {White, Blue, White, White}, {White, White, Green, White}},
        {"undefined code 5 keeps", 1, 5, {Red, Blue, Red, Red}, {Red, Blue, Green, Red}},
        // The last block decides, also whether the painter composes in a buffer at all.
        {"later block restores", 1, 1, {Red, Blue, Red, Red}, {Red, White, Green, Red}, 2},
        {"later block keeps", 1, 2, {Red, Blue, Red, Red}, {Red, Blue, Green, Red}, 1},
    };
    for (const Case& c : cases) {
        Animation a(4);
        a.Add(0, {1, 1, 1, 1}, c.firstDisposal);
        TGIFSubImage* second = a.Add(1, {2}, c.disposal);
        if (c.laterDisposal >= 0) {
            auto* later = new TGIFGraphicControlExtension(second);
            second->ExtensionItems()->Append(later);
            later->SetDisposalMode(c.laterDisposal);
        }
        // Frame 2 keeps its green, so the second picture shows only how frame 1 was disposed.
        a.Add(2, {3}, 1);
        a.document.PlaybackSpeed = -1;
        std::vector<std::vector<TColor>> pictures;
        TBitmap screen(4, 1);
        // The screen is prefilled White so that cleared areas show White.
        screen.Canvas().BrushColor = White;
        screen.Canvas().FillRect({0, 0, 4, 1});
        a.document.OnFrameShown = [&](platform::TObject*) {
            std::vector<TColor> picture;
            for (int x = 0; x < 4; ++x)
                picture.push_back(screen.PixelColor(x, 0));
            pictures.push_back(picture);
        };
        Play(a.document, screen, Threaded);
        // One picture is taken per frame; the first is not compared since every case paints frame
        // 0 the same way apart from its own disposal.
        ASSERT_EQ(pictures.size(), 3u) << c.name;
        EXPECT_EQ(pictures[1], c.afterFrame1) << c.name;
        EXPECT_EQ(pictures[2], c.afterFrame2) << c.name;
    }
}

TEST(Painter, TransparentPixelsShowWhatLiesBelow)
{
    Animation a(3);
    a.Add(0, {1, 1, 1}, 1);
    // Pixel 1 holds the transparent index 0, so frame 0's Red stays visible there between the two
    // Blue pixels.
    a.Add(0, {2, 0, 2}, 1, 0); // index 0 is transparent
    a.document.PlaybackSpeed = -1;
    TBitmap screen(3, 1);
    std::vector<TColor> last;
    a.document.OnFrameShown = [&](platform::TObject*) {
        last.clear();
        for (int x = 0; x < 3; ++x)
            last.push_back(screen.PixelColor(x, 0));
    };
    Play(a.document, screen, Threaded);
    EXPECT_EQ(last, (std::vector<TColor>{Blue, Red, Blue}));
}

TEST(Painter, ErrorsInHandlersEndThePainterCleanly)
{
    Animation a(2);
    a.Add(0, {1});
    a.Add(1, {2});
    a.Loop(0, 0);
    a.document.PlaybackSpeed = -1;
    std::vector<std::string> reported;
    // The receiver collects messages of exceptions thrown inside threaded painters.
    const TPainterErrorReceiver receiver([&](const std::string& message) { reported.push_back(message); });
    int shown = 0;
    a.document.OnFrameShown = [&](platform::TObject*) {
        // The third shown event throws; Play still returns because the failing painter clears slot
        // as it leaves.
        if (++shown == 3)
            throw std::runtime_error("handler failed");
    };
    TBitmap screen;
    Play(a.document, screen, Threaded); // returns once the painter has left
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(reported, std::vector<std::string>{"handler failed"});
    a.document.StopAllPainters();

    // An unthreaded painter raises the error to the code that started it.
    a.document.OnFrameShown = [](platform::TObject*) { throw platform::EInvalidGraphic("broken"); };
    TGIFPainter* slot = nullptr;
    // Unthreaded playback runs inside StartPainter, so the handler's exception propagates out of
    // it, leaving slot null and no painter registered.
    EXPECT_THROW(a.document.StartPainter(&slot, &screen.Canvas(), Unthreaded, {0, 0, 2, 1}), platform::EInvalidGraphic);
    EXPECT_EQ(slot, nullptr);
    {
        // The list lock is held while the painter list is inspected and released at the end of
        // this block.
        platform::TListLock<TGIFPainter> lock(a.document.PainterList());
        EXPECT_TRUE(lock.Items().empty());
    }
}

TEST(Painter, StoppingFromInsideAnEventReturns)
{
    Animation a(2);
    a.Add(0, {1});
    a.Add(1, {2});
    a.Loop(0, 0);
    a.document.PlaybackSpeed = -1;
    int shown = 0;
    a.document.OnFrameShown = [&](platform::TObject*) {
        // The test can only finish if this call returns while the painter's own shown event is
        // still running.
        if (++shown == 2)
            a.document.StopAllPainters();
    };
    TBitmap screen;
    Play(a.document, screen, Threaded);
    EXPECT_EQ(shown, 2);
}

// Another thread stopping playback while this thread runs an event must wait for that event:
// what it does next (freeing the document's bitmap, changing frames) would pull the picture
// from under the painter.
TEST(Painter, StoppingFromAnotherThreadWaitsForTheEventInProgress)
{
    Animation a(2);
    a.Add(0, {1});
    a.Add(1, {2});
    a.Loop(0, 0);
    a.document.PlaybackSpeed = -1;
    // These flags are shared with the stopping thread, so they are atomic.
    std::atomic<bool> inEvent{false}, stopped{false}, eventRunningAtReturn{true};
    bool first = true;
    a.document.OnFrameShown = [&](platform::TObject*) {
        // Only the first shown event sleeps 100 ms, opening a window in which the other thread
        // stops playback.
        if (!std::exchange(first, false))
            return;
        inEvent = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        inEvent = false;
    };
    // Both stop paths run: StopAllPainters on a started painter, and StopOwnPainter on the painter
    // that Draw creates for the document.
    for (const bool own : {false, true}) {
        first = true;
        stopped = false;
        SCOPED_TRACE(own ? "StopOwnPainter" : "StopAllPainters");
        TBitmap screen(2, 1);
        TGIFPainter* slot = nullptr;
        if (own) {
            // With paintDirect and the threading flags set, Draw starts the document's own painter
            // instead of drawing once.
            a.document.SetPaintFlags(Threaded | paintLoopForever | paintDirect);
            a.document.Draw(screen.Canvas(), {0, 0, 2, 1}); // starts the document's own painter
            ASSERT_NE(a.document.OwnPainter(), nullptr);
        } else {
            TGIFPainter* painter =
                a.document.StartPainter(&slot, &screen.Canvas(), Threaded | paintLoopForever, {0, 0, 2, 1});
            ASSERT_NE(painter, nullptr);
            painter->Start();
        }
        std::thread other([&] {
            // Spinning until the event has begun ensures the stop call overlaps the sleeping
            // event.
            while (!inEvent)
                std::this_thread::yield();
            if (own)
                a.document.StopOwnPainter();
            else
                a.document.StopAllPainters();
            // Stop must not return before the event finishes, so inEvent must already be false
            // here.
            eventRunningAtReturn = inEvent.load();
            stopped = true;
        });
        // This thread keeps pumping synchronization so the event and the painter's exit can
        // complete; it leaves only once the stop has returned and no painter remains.
        while (!stopped || slot != nullptr || a.document.OwnPainter() != nullptr)
            platform::WaitAndCheckSynchronize(5);
        other.join();
        EXPECT_FALSE(eventRunningAtReturn);
    }
}

TEST(Painter, DrawingIntoTheDocumentBitmapSignalsChanges)
{
    Animation a(2);
    a.Add(0, {1, 1}, 2);
    a.Add(0, {2, 2}, 2);
    // At this speed the unthreaded play inside Draw finishes quickly while still drawing both
    // frames.
    a.document.PlaybackSpeed = 100000; // an unthreaded painter plays inside the draw call
    a.document.SetPaintFlags(paintAnimate | paintTransparent);
    int changes = 0;
    a.document.OnChange = [&](platform::TObject*) { ++changes; };
    TBitmap target(2, 1);
    a.document.Draw(target.Canvas(), {0, 0, 2, 1});
    // Each frame drawn into the document bitmap raises OnChange, so two frames give at least two
    // notifications.
    EXPECT_GE(changes, 2); // each frame drawn into the document bitmap asks for a repaint
    // The repaint draws the picture the play left in the document bitmap.
    a.document.Draw(target.Canvas(), {0, 0, 2, 1});
    // Pixel 0 holds index 2, Blue, from frame 1, the last frame played.
    EXPECT_EQ(target.PixelColor(0, 0), Blue);
}
