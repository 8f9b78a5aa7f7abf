#pragma once
// Playback: a painter walks a document's frames, waits their delays, applies their disposal
// and reports through five events. Threaded painters time and render on a worker thread and
// draw on the main thread through synchronized calls.
#include "gif/GIFTypes.h"
#include "gif/PlaybackRules.h"
#include "platform/Bitmap.h"
#include "platform/Threads.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace gif {

class TGIFImage;
class TGIFSubImage;

// The timing state one wait leaves for the next.
struct TWaitClock {
    std::uint32_t LastTime = 0;
    int PreviousWait = 0;
};

// Milliseconds to wait for a delay of units at speed (percent) when the clock reads now: half
// of the last wait's overrun comes off, so drawing time does not pile up as drift. -1 means
// until stopped; a negative speed never waits. Updates the clock.
int ComputeWait(int units, int speed, bool threaded, std::uint32_t now, TWaitClock& clock);

class TGIFPainter : public platform::TThread {
public:
    // Created suspended; the document's handlers are copied in by the caller.
    TGIFPainter(TGIFImage* document, TPaintFlags flags, const platform::TRect& rect, platform::TCanvas* canvas,
                TGIFPainter** ownerSlot);
    ~TGIFPainter() override;

    // Marks the painter terminated; a threaded one is woken from its wait and started if it
    // was still suspended, so that it can end.
    void Stop();
    // Plays in the calling thread (the unthreaded painter's whole life).
    void Run();
    // Raises an error the run stored, then forgets it.
    void RaiseStoredError();

    bool Threaded() const { return (FFlags & paintThreaded) != 0; }
    TGIFImage* Document() const { return FDocument; }
    void Unlink() { FDocument = nullptr; }
    platform::TCanvas* Canvas() const { return FCanvas; }
    const platform::TRect& Rect() const { return FRect; }
    TPaintFlags Flags() const { return FFlags; }
    bool Started() const { return FStarted; }
    // True while one of the painter's calls runs on the main thread: stopping it from there
    // cannot wait for it to end.
    bool InMainThreadCall() const { return FInMainThreadCall; }
    void Cleanup();

    // The frame being shown; -1 before the start and after the end. A handler of
    // OnFrameShown may change it: the play then goes on from there.
    std::atomic<int> ActiveFrame{-1};
    platform::TNotifyEvent OnPlayStart, OnFrameShow, OnFrameShown, OnLoopRestart, OnPlayEnd;

protected:
    void Execute() override;
    void DoTerminate() override;

private:
    void OnePass(int& passCounter, bool& loopSeen);
    void WaitDelay(TGIFSubImage& frame);
    void Fire(const platform::TNotifyEvent& handler);
    void RunInMainThread(const std::function<void()>& call);
    void PaintFrame();
    void PaintDirect(TGIFSubImage& frame);
    void PaintBuffered(TGIFSubImage& frame);
    void RestoreToBackground(TGIFSubImage& frame);
    std::unique_ptr<platform::TBitmap> NewBuffer(bool copyTarget) const;

    std::atomic<TGIFImage*> FDocument;
    platform::TCanvas* FCanvas;
    platform::TRect FRect;
    TPaintFlags FFlags;
    int FSpeed;
    int FDisposal = 1;
    int FPreviousDisposal = 1;
    std::unique_ptr<platform::TBitmap> FComposeBuffer;
    std::unique_ptr<platform::TBitmap> FScratchBuffer;
    std::unique_ptr<platform::TBitmap> FSavedBackground;
    TColor FFillColor = UntabledScreenColor;
    std::atomic<bool> FRestart{false};
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FInMainThreadCall{false};
    TGIFPainter** FOwnerSlot;
    std::unique_ptr<platform::TEvent> FWakeEvent;
    std::exception_ptr FStoredError;
    int FRestartFrame = 0;
    int FPendingDelay = 0;
    TWaitClock FClock;
};

// Plays the document once, without waiting, onto screen (resized to the logical screen and
// filled with the colour the painter clears with), calling shown after each frame is drawn
// with the frame's index. Runs the painter on a worker thread and serves its drawing from the
// calling thread, which must be the main thread. Returns false, drawing nothing, when the
// logical screen is empty.
bool PlayOnce(TGIFImage& document, platform::TBitmap& screen, const std::function<void(int frame)>& shown);
// The same for as many passes as the document's looping block asks for, at most passes: what a
// viewer sees when the animation starts over, too.
bool PlayPasses(TGIFImage& document, platform::TBitmap& screen, int passes,
                const std::function<void(int frame)>& shown);

// The fourth byte of a pixel of a 32-bit screen that no frame covers (see PlayOnceMarked).
constexpr std::uint8_t UndrawnMark = 0xFF;

// Plays the document once as PlayOnce does, onto a 32-bit screen whose pixels all start with
// UndrawnMark in their fourth byte. Drawing a frame's pixel clears it, and disposal to the
// background puts it back, so after each frame the marked pixels are those a viewer shows
// transparent. shown returns false to stop the play after that frame.
bool PlayOnceMarked(TGIFImage& document, platform::TBitmap& screen, const std::function<bool(int frame)>& shown);

// The animation as `loopcraft-cli frames --composed` and the exports to other formats show it:
// played by PlayOnceMarked, with frames rendered in plain colours (dithering would only add
// noise to still pictures). Switching the rendering may move a lone frame's colour table to the
// global one: compose a copy the caller has no other use for. Raises EInvalidGraphic "nothing to
// compose on a logical screen of W x H" when the screen is empty, and "playback stopped: WHY"
// when the painter met an error; an exception of shown ends the play and passes to the caller.
void ComposeAnimation(TGIFImage& document, platform::TBitmap& screen, const std::function<bool(int frame)>& shown);

// Reports an error a threaded painter stored, on the main thread (a threaded painter has no
// caller to raise it to). The default writes it to standard error; a host that shows errors
// its own way replaces it.
extern std::function<void(const std::string& message)> ReportPainterError;

// Sends painter errors to report while it lives, then gives ReportPainterError back what it
// had: for a caller that must know whether playback stopped on an error.
class TPainterErrorReceiver {
public:
    explicit TPainterErrorReceiver(std::function<void(const std::string& message)> report)
        : FPrevious(std::exchange(ReportPainterError, std::move(report)))
    {
    }
    ~TPainterErrorReceiver() { ReportPainterError = std::move(FPrevious); }
    TPainterErrorReceiver(const TPainterErrorReceiver&) = delete;
    TPainterErrorReceiver& operator=(const TPainterErrorReceiver&) = delete;

private:
    std::function<void(const std::string& message)> FPrevious;
};

} // namespace gif
