/*
 * Plays a document's frames. A painter, either threaded or run on the caller's thread, loops over
 * passes and frames, waits each frame's delay through ComputeWait, and hands the drawing to the
 * main thread. There it composes frames in off-screen buffers when a disposal needs them. The
 * painter writes itself into an owner slot, and Cleanup takes it out of that slot and of the
 * document's painter list, which is how callers such as Play learn that it has ended. Errors met
 * while playing are stored, then reported through ReportPainterError or raised by
 * RaiseStoredError. The Play helpers drive a threaded painter at no delay onto a screen bitmap,
 * feed its frame and loop events to the caller's callback, and restore the document's settings
 * afterwards.
 */
#include "gif/Painter.h"
#include "gif/Document.h"
#include "gif/Extensions.h"
#include "gif/SubImage.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <iostream>

namespace gif {

using platform::TBitmap;
using platform::TRect;
using platform::TPixelFormat;

// DoTerminate calls this with the message of the stored exception.
std::function<void(const std::string& message)> ReportPainterError = [](const std::string& message) {
    std::cerr << "Playback stopped: " << message << "\n";
};

int ComputeWait(int units, int speed, bool threaded, std::uint32_t now, TWaitClock& clock)
{
    int wait = 0;
    // There are four cases. A negative speed unthreaded gives 0. Speed 0 gives -1 when threaded
    // (wait until woken) or the longest delay when unthreaded. A negative speed threaded also
    // gives -1, which WaitDelay skips because it waits only on a positive result or on speed 0. A
    // positive speed scales the delay.
    if (speed < 0 && !threaded) {
        wait = 0; // a negative speed means no waiting, for unthreaded painters too
    } else if (speed <= 0) {
        wait = threaded ? -1 : MaximumDelayUnits * DelayUnitMs;
    } else {
        // Taken as a signed 32-bit difference, so a millisecond clock that wraps around still
        // yields a small elapsed time.
        const std::int64_t elapsed = static_cast<std::int32_t>(now - clock.LastTime);
        // Example: the previous wait was 100 ms and 140 ms really passed, so the overrun is 20. A
        // 100 ms delay then waits 80 ms at speed 100, or about 40 ms at speed 200.
        const auto overrun = static_cast<int>((elapsed - clock.PreviousWait) / 2);
        wait = platform::MulDiv(units * DelayUnitMs - overrun, 100, speed);
        clock.PreviousWait = wait;
    }
    // LastTime moves on every call, but PreviousWait changes only on the timed branch.
    clock.LastTime = now;
    return wait;
}

TGIFPainter::TGIFPainter(TGIFImage* document, TPaintFlags flags, const TRect& rect, platform::TCanvas* canvas,
                         TGIFPainter** ownerSlot)
    : FDocument(document), FCanvas(canvas), FRect(rect), FFlags(flags), FSpeed(document->PlaybackSpeed),
      FOwnerSlot(ownerSlot)
{
    // Through this slot the owner, such as Play's wait loop, sees the painter alive; Cleanup
    // clears it.
    if (FOwnerSlot != nullptr)
        *FOwnerSlot = this;
    const int frames = document->Frames()->ItemCount();
    // Only a threaded animation of several frames at non-negative speed gets this event. Without
    // it, a threaded painter never waits in WaitDelay.
    if ((flags & paintThreaded) != 0 && (flags & paintAnimate) != 0 && frames > 1 && FSpeed >= 0)
        FWakeEvent = std::make_unique<platform::TEvent>();

    FFillColor = ScreenFillColor(*document);

    // Buffers are needed only when clearing at the start, or some frame's disposal, must restore
    // part of the picture. Otherwise PaintFrame draws straight onto the target.
    bool restores = (flags & paintClearAtStart) != 0;
    bool previous = false;
    for (int i = 0; i < frames; ++i) {
        const int disposal = DisposalAfter(*document->Frame(i));
        restores = restores || disposal == dispBackground;
        previous = previous || disposal == dispPrevious;
    }
    // The saved background is the target as it was before playback, and transparent areas are
    // restored from it. The scratch buffer starts from the fill colour alone, since it is
    // overwritten from the compose buffer before each use.
    if (restores && (flags & paintTransparent) != 0)
        FSavedBackground = NewBuffer(true);
    if (restores || previous) {
        FComposeBuffer = NewBuffer(true);
        FScratchBuffer = NewBuffer(false);
    }
}

TGIFPainter::~TGIFPainter()
{
    Cleanup();
}

std::unique_ptr<TBitmap> TGIFPainter::NewBuffer(bool copyTarget) const
{
    // A 32-bit target may mark pixels in the fourth byte, which drawing clears; buffers of the
    // same layout copy it along, so the pixels no frame covered stay marked through disposal.
    const TPixelFormat format = FCanvas != nullptr && FCanvas->Bitmap().PixelFormat() == TPixelFormat::pf32bit
                                    ? TPixelFormat::pf32bit
                                    : TPixelFormat::pf24bit;
    auto buffer = std::make_unique<TBitmap>(FRect.Width(), FRect.Height(), format);
    buffer->Canvas().BrushColor = FFillColor;
    buffer->Canvas().FillRect({0, 0, buffer->Width(), buffer->Height()});
    if (copyTarget && FCanvas != nullptr)
        buffer->Canvas().CopyRect({0, 0, buffer->Width(), buffer->Height()}, FCanvas->Bitmap(), FRect);
    return buffer;
}

void TGIFPainter::Stop()
{
    // Starting a still-suspended thread lets Execute see the termination and DoTerminate run
    // Cleanup.
    Terminate();
    if (Threaded()) {
        if (FWakeEvent)
            FWakeEvent->SetEvent();
        Priority = platform::tpNormal;
        if (!TThread::Started())
            Start();
    }
}

void TGIFPainter::Execute()
{
    Run();
}

void TGIFPainter::DoTerminate()
{
    // Cleanup runs first, so the painter has left the document's list and owner slot before its
    // error is reported. Only a std::exception's message is passed on.
    Cleanup();
    if (FStoredError) {
        try {
            std::rethrow_exception(FStoredError);
        } catch (const std::exception& e) {
            if (ReportPainterError)
                ReportPainterError(e.what());
        }
        FStoredError = nullptr;
    }
}

void TGIFPainter::RaiseStoredError()
{
    if (FStoredError) {
        // Cleared before rethrowing, so each stored error is raised once.
        std::exception_ptr error = FStoredError;
        FStoredError = nullptr;
        std::rethrow_exception(error);
    }
}

void TGIFPainter::Cleanup()
{
    // The first call unlinks the painter. Later calls, such as the destructor's after DoTerminate,
    // only reset the already empty buffers.
    if (TGIFImage* document = FDocument.load()) {
        {
            platform::TListLock<TGIFPainter> lock(document->PainterList());
            // Cleared under the painter list's lock, and only while the slot still names this
            // painter, since the owner may already hold another painter there.
            if (FOwnerSlot != nullptr && *FOwnerSlot == this)
                *FOwnerSlot = nullptr;
        }
        document->PainterList().Remove(this);
        FDocument = nullptr;
    }
    FComposeBuffer.reset();
    FScratchBuffer.reset();
    FSavedBackground.reset();
    FWakeEvent.reset();
}

void TGIFPainter::RunInMainThread(const std::function<void()>& call)
{
    // Checked where the call runs: once stopped on the main thread, nothing more happens.
    const auto guarded = [this, &call] {
        if (Terminated() || FDocument.load() == nullptr)
            return;
        // The flag stays set for the whole call and is reset by the guard's destructor, even when
        // the call throws.
        FInMainThreadCall = true;
        struct Reset {
            std::atomic<bool>& flag;
            ~Reset() { flag = false; }
        } reset{FInMainThreadCall};
        call();
    };
    // An unthreaded painter already runs on the calling thread, so the call runs at once.
    if (Threaded())
        Synchronize(guarded);
    else
        guarded();
}

void TGIFPainter::Fire(const platform::TNotifyEvent& handler)
{
    if (handler)
        RunInMainThread([this, &handler] { handler(this); });
}

void TGIFPainter::Run()
{
    try {
        // Each time FRestart is set during a play, the outer loop starts again from frame 0. It
        // ends when a start finishes without a restart, or when the painter is terminated.
        FRestart = true;
        while (FRestart && !Terminated()) {
            ActiveFrame = 0;
            Fire(OnPlayStart);
            FStarted = false;
            FRestart = false;
            // passCounter starts at 1 and is replaced by the looping block's count once that block
            // is met; -1 loops until stopped. Example: a count of 3 gives three passes, with the
            // counter at 2, 1 and 0 after passes one to three.
            int passCounter = 1;
            FRestartFrame = ActiveFrame;
            bool loopSeen = false;
            // When unthreaded, the first frame waits one delay unit, handling pending messages
            // while it sleeps. When threaded, it does not wait.
            FPendingDelay = Threaded() ? 0 : 1;
            FPreviousDisposal = 1;
            FClock = {platform::MillisecondClock(), 0};
            while ((passCounter != 0 || (FFlags & paintLoopForever) != 0) && !Terminated() && !FRestart) {
                OnePass(passCounter, loopSeen);
                if (passCounter > 0)
                    --passCounter;
                // Without both the animate and loop flags, one pass plays, whatever the looping
                // block says.
                if ((FFlags & paintAnimate) == 0 || (FFlags & paintLoop) == 0)
                    break;
            }
        }
        // Reached only without an error. An error skips OnPlayEnd and leaves ActiveFrame where it
        // was.
        ActiveFrame = -1;
        Fire(OnPlayEnd);
    } catch (...) {
        // The error is kept for DoTerminate to report or for RaiseStoredError to raise.
        Terminate();
        FStoredError = std::current_exception();
    }
}

void TGIFPainter::OnePass(int& passCounter, bool& loopSeen)
{
    // Later passes begin at the frame carrying the looping block, which need not be frame 0.
    ActiveFrame = FRestartFrame;
    if (FStarted)
        Fire(OnLoopRestart);
    // For each frame: wait the previous frame's delay, announce the frame, note any looping block,
    // paint on the main thread, then take this frame's delay for the next round. An empty frame,
    // the end of the list, termination or a restart ends the pass.
    for (;;) {
        TGIFImage* document = FDocument.load();
        if (document == nullptr || Terminated() || FRestart || ActiveFrame >= document->Frames()->ItemCount() ||
            ActiveFrame < 0)
            return;
        TGIFSubImage& frame = *document->Frame(ActiveFrame);
        if (frame.IsEmpty())
            return;
        WaitDelay(frame);
        if (Terminated())
            return;
        Fire(OnFrameShow);
        if (Terminated())
            return;
        // Only the first looping block of a start counts. A threaded painter turns a count of 0,
        // or any count under paintLoopForever, into -1. Unthreaded, a count of 0 ends play after
        // this pass unless paintLoopForever is set.
        if (const TGIFAppExtNSLoop* loop = loopSeen ? nullptr : LoopingBlockOf(frame)) {
            loopSeen = true;
            passCounter = loop->LoopCount;
            if (Threaded() && (loop->LoopCount == 0 || (FFlags & paintLoopForever) != 0))
                passCounter = -1;
            FRestartFrame = ActiveFrame;
        }
        FDisposal = DisposalAfter(frame);
        RunInMainThread([this] { PaintFrame(); });
        // Kept for the next frame's PaintBuffered, which decides from it how to handle
        // dispPrevious.
        FPreviousDisposal = FDisposal;
        if (Terminated())
            return;
        FPendingDelay = FrameDelayUnits(frame, Threaded());
        const int shown = ActiveFrame;
        Fire(OnFrameShown);
        if (Terminated())
            return;
        // A handler that moved ActiveFrame has chosen the next frame itself, so it is not advanced
        // again.
        if (ActiveFrame == shown)
            ++ActiveFrame;
        if ((FFlags & paintAnimate) == 0)
            return;
    }
}

void TGIFPainter::WaitDelay(TGIFSubImage& frame)
{
    // With no delay pending the painter only yields, as it does at the first threaded frame.
    if (FPendingDelay <= 0) {
        platform::YieldProcessor();
        return;
    }
    // Rendering now lets the wait absorb its time.
    frame.FrameBitmap();
    int wait = ComputeWait(FPendingDelay, FSpeed, Threaded(), platform::MillisecondClock(), FClock);
    if (Threaded()) {
        if ((wait > 0 || FSpeed == 0) && FWakeEvent) {
            // A signal means Stop or another wake cut the wait short. Restarting the clock keeps
            // the cut from counting as overrun on the next wait.
            if (FWakeEvent->WaitFor(wait) == platform::TWaitResult::wrSignaled) {
                FClock.PreviousWait = 0;
                FClock.LastTime = platform::MillisecondClock();
            }
        }
        return;
    }
    if (FSpeed < 0)
        return;
    // Unthreaded, the wait is at least 1 ms. It is slept in slices of at most 100 ms, each slice's
    // real elapsed time is subtracted, and pending messages are handled between slices. A false
    // result from that handler terminates the painter.
    wait = std::max(wait, 1);
    while (wait > 0 && !Terminated() && !FRestart) {
        const std::uint32_t before = platform::MillisecondClock();
        platform::SleepMs(std::min(wait, 100));
        wait -= static_cast<int>(platform::MillisecondClock() - before);
        if (!Terminated() && !FRestart && platform::ProcessPendingMessages && !platform::ProcessPendingMessages())
            Terminate();
    }
}

void TGIFPainter::PaintFrame()
{
    TGIFImage* document = FDocument.load();
    const int index = ActiveFrame;
    // Rechecked because the call runs later on the main thread, after which the painter may have
    // been unlinked or ActiveFrame changed.
    if (document == nullptr || index < 0 || index >= document->Frames()->ItemCount())
        return;
    TGIFSubImage& frame = *document->Frame(index);
    if (FComposeBuffer)
        PaintBuffered(frame);
    else
        PaintDirect(frame);
}

void TGIFPainter::PaintDirect(TGIFSubImage& frame)
{
    // Used when no disposal needs buffers: each frame is drawn over whatever the target shows.
    frame.Draw(*FCanvas, FRect, (FFlags & paintTile) != 0, (FFlags & paintTransparent) != 0);
    FStarted = true;
}

void TGIFPainter::PaintBuffered(TGIFSubImage& frame)
{
    // Under paintCheckCanvas, an invalid target ends playback instead of being drawn on.
    if ((FFlags & paintCheckCanvas) != 0 && !FCanvas->Valid()) {
        Terminate();
        return;
    }
    const bool clearFirst = (FFlags & paintClearAtStart) != 0 && ActiveFrame == 0;
    const TRect full{0, 0, FComposeBuffer->Width(), FComposeBuffer->Height()};
    TBitmap* surface = FComposeBuffer.get();
    bool copyToTarget = true;
    // If LeavesFrameInPlace holds for the previous disposal, the frame goes straight onto the
    // target. Otherwise it is drawn on a copy in the scratch buffer, which is then shown. Either
    // way the compose buffer keeps the picture from before this frame, which is what dispPrevious
    // returns to.
    if (FDisposal == dispPrevious) {
        if (LeavesFrameInPlace(FPreviousDisposal)) {
            surface = nullptr; // straight onto the target: the composed picture stays as it was
            copyToTarget = false;
        } else {
            FScratchBuffer->Canvas().CopyRect(full, *FComposeBuffer, full);
            surface = FScratchBuffer.get();
        }
    }
    // Under paintClearAtStart, whenever frame 0 is drawn its area is first restored to the
    // background.
    if (clearFirst)
        RestoreToBackground(frame);
    const bool tile = (FFlags & paintTile) != 0;
    const bool transparent = (FFlags & paintTransparent) != 0;
    if (surface == nullptr)
        frame.Draw(*FCanvas, FRect, tile, transparent);
    else
        frame.Draw(surface->Canvas(), full, tile, transparent);
    if (copyToTarget)
        FCanvas->CopyRect(FRect, *surface, full);
    // The disposal is applied to the compose buffer only after the frame was copied out, so the
    // target keeps showing the frame until the next one is drawn.
    if (FDisposal == dispBackground)
        RestoreToBackground(frame);
    FStarted = true;
}

void TGIFPainter::RestoreToBackground(TGIFSubImage& frame)
{
    TGIFImage* document = FDocument.load();
    if (document == nullptr || !FComposeBuffer)
        return;
    const TRect full{0, 0, FComposeBuffer->Width(), FComposeBuffer->Height()};
    const bool tile = (FFlags & paintTile) != 0;
    // Tiles in the buffer lie where drawing the frame tiled into the buffer put them.
    std::vector<TRect> areas;
    // Example: a 100 x 80 document, a 20 x 20 frame at (10, 10) and a 250 x 160 buffer give lefts
    // 10, 110 and 210 and tops 10 and 90, which makes six areas.
    if (tile) {
        const int stepX = std::max(document->Width(), 1);
        const int stepY = std::max(document->Height(), 1);
        for (int top = frame.Top(); top < full.Bottom; top += stepY)
            for (int left = frame.Left(); left < full.Right; left += stepX)
                areas.push_back({left, top, left + frame.Width(), top + frame.Height()});
    }
    platform::TCanvas& canvas = FComposeBuffer->Canvas();
    // Transparent play restores the covered areas from the target as it was before playback.
    if ((FFlags & paintTransparent) != 0 && FSavedBackground) {
        if (!tile)
            areas.push_back(frame.ScaleRect(full));
        for (const TRect& area : areas)
            canvas.CopyRect(area, *FSavedBackground, area);
        return;
    }
    // Tiled frames that differ from the logical screen in both width and height fill every tile.
    // In the other cases only the frame's scaled rectangle is filled, with whatever brush colour
    // the buffer's canvas then holds.
    if (tile && frame.Width() != document->Width() && frame.Height() != document->Height()) {
        // The document's own setting, when it has one; otherwise the painter's clear colour.
        canvas.BrushColor = document->ClearColor != NoColor ? document->ClearColor : FFillColor;
        for (const TRect& area : areas)
            canvas.FillRect(area);
        return;
    }
    canvas.FillRect(frame.ScaleRect(full));
}

namespace {

// The play of PlayPasses and PlayOnceMarked: marked, the screen is 32 bits a pixel, each marked
// undrawn.
bool Play(TGIFImage& document, platform::TBitmap& screen, int passes, bool marked,
          const std::function<bool(int frame)>& shown)
{
    const int width = document.Width();
    const int height = document.Height();
    // An empty logical screen returns false before the screen is touched.
    if (width <= 0 || height <= 0)
        return false;
    screen.SetPixelFormat(marked ? platform::TPixelFormat::pf32bit : platform::TPixelFormat::pf24bit);
    screen.SetSize(width, height);
    screen.Canvas().BrushColor = ScreenFillColor(document);
    screen.Canvas().FillRect({0, 0, width, height});
    // Marked after the fill, so every pixel starts marked and only the drawing of frames clears
    // the mark.
    if (marked)
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = screen.ScanLine(y);
            for (int x = 0; x < width; ++x)
                row[4 * x + 3] = UndrawnMark;
        }
    // Puts the document's handlers and speed back when Play returns, on an exception too.
    struct Restore {
        TGIFImage& document;
        platform::TNotifyEvent frameShown = document.OnFrameShown;
        platform::TNotifyEvent loopRestart = document.OnLoopRestart;
        int speed = document.PlaybackSpeed;
        ~Restore()
        {
            document.OnFrameShown = frameShown;
            document.OnLoopRestart = loopRestart;
            document.PlaybackSpeed = speed;
        }
    } restore{document};
    // Set before the painter is created, since the painter's handlers are copied from the
    // document.
    document.OnFrameShown = [&shown](platform::TObject* sender) {
        auto* painter = static_cast<TGIFPainter*>(sender);
        if (!shown(painter->ActiveFrame))
            painter->Stop();
    };
    int restarts = 0;
    // OnLoopRestart fires only from the second pass on, so stopping once the restarts reach passes
    // allows that many passes. With passes 2, the second restart, at the start of the third pass,
    // stops the painter.
    document.OnLoopRestart = [&restarts, passes](platform::TObject* sender) {
        if (++restarts >= passes)
            static_cast<TGIFPainter*>(sender)->Stop();
    };
    document.PlaybackSpeed = -1; // a threaded painter at negative speed never waits
    TPaintFlags flags = paintThreaded | paintAnimate | paintTransparent;
    if (passes > 1)
        flags |= paintLoop;
    TGIFPainter* playing = nullptr;
    // playing is the owner slot: the constructor sets it and Cleanup clears it. The loop below
    // therefore serves the painter's main-thread calls until the painter has ended.
    TGIFPainter* painter = document.StartPainter(&playing, &screen.Canvas(), flags, {0, 0, width, height});
    if (painter != nullptr)
        painter->Start();
    while (playing != nullptr)
        platform::WaitAndCheckSynchronize(50);
    return true;
}

} // namespace

bool PlayPasses(TGIFImage& document, platform::TBitmap& screen, int passes,
                const std::function<void(int frame)>& shown)
{
    // Plain playback never stops early on the callback's account.
    return Play(document, screen, passes, false, [&shown](int frame) {
        shown(frame);
        return true;
    });
}

bool PlayOnce(TGIFImage& document, platform::TBitmap& screen, const std::function<void(int frame)>& shown)
{
    return PlayPasses(document, screen, 1, shown);
}

bool PlayOnceMarked(TGIFImage& document, platform::TBitmap& screen, const std::function<bool(int frame)>& shown)
{
    return Play(document, screen, 1, true, shown);
}

void ComposeAnimation(TGIFImage& document, platform::TBitmap& screen, const std::function<bool(int frame)>& shown)
{
    // The painter plays on a thread of its own and reports an error it meets, rather than
    // raising it here: a playback cut short must not pass for a complete one.
    std::string stopped;
    const TPainterErrorReceiver receiver([&stopped](const std::string& message) { stopped = message; });
    document.SetPaintFlags(document.PaintFlags() & static_cast<TPaintFlags>(~paintDither));
    // Raised through the painter's call on this thread, an error of shown would reach the
    // painter's thread and come back as a message only.
    std::exception_ptr failed;
    const bool played = PlayOnceMarked(document, screen, [&shown, &failed](int frame) {
        try {
            return shown(frame);
        } catch (...) {
            failed = std::current_exception();
            return false;
        }
    });
    // Checked in this order: an error of shown first, then an empty screen, then a painter error.
    if (failed)
        std::rethrow_exception(failed);
    if (!played)
        throw platform::EInvalidGraphic("nothing to compose on a logical screen of " + std::to_string(document.Width()) +
                                        " x " + std::to_string(document.Height()));
    if (!stopped.empty())
        throw platform::EInvalidGraphic("playback stopped: " + stopped);
}

} // namespace gif
