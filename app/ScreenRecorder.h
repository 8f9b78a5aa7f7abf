#pragma once
// Recording a region of the screen as a new animation. Two threads of the recorder's own do the
// work while the caller's stays free: one takes a picture of the region at each tick of the frame
// rate, the other keeps of each picture only the rectangle that changed from the picture before,
// compressed (zstd), so that what a recording holds grows with what moves on screen, not with
// its length. When the machine cannot keep up, a tick's picture is left out rather than taken
// late, and counted. The pictures become GIF frames only when the recording ends, timed by the
// moments they were taken.
//
// Memory: the compressed frames are held to a limit (MemoryLimit, 1 GiB by default), past which
// the recording ends by itself; besides them the recorder holds RecordBuffers pictures on their way
// and the picture before, four bytes a pixel each (a 1280 x 720 region: 18 MB). bench/README.md
// gives what a minute takes.
#include "app/ScreenCapture.h"
#include "app/VideoImport.h"
#include "gif/GIFImage.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace app {

constexpr std::size_t DefaultRecordMemoryLimit = std::size_t{1} << 30;
// Pictures between the capture and the compression: while all are taken, ticks are left out.
constexpr int RecordBuffers = 3;
// Frames a second a recording takes at most, in hundredths: as many as a GIF shows.
constexpr int MaxRecordRateCentis = MaxVideoImportRateCentis;

struct TRecordOptions {
    int FrameRateCentis = 1000; // frames a second in hundredths, 1 to MaxRecordRateCentis
    double Duration = 0;        // seconds; 0 records until stopped
    std::size_t MemoryLimit = DefaultRecordMemoryLimit;
};

// How a recording ended, or that it has not.
enum class TRecordEnd : std::uint8_t {
    Recording,
    Stopped,      // by Stop
    Duration,     // the duration asked for was reached
    MemoryFull,   // the compressed frames reached the memory limit
    DocumentFull, // more frames would make a document larger than Loopcraft holds
    Failed,       // the screen could not be read (Error says why)
    Cancelled,    // by Cancel: nothing is kept
};

struct TRecordStats {
    int Captured = 0;           // pictures taken
    int Kept = 0;               // of them, those that differ from the one before (the first always)
    int Dropped = 0;            // ticks whose picture was left out: the machine could not keep up
    std::size_t HeldBytes = 0;  // the compressed frames
    std::size_t BufferBytes = 0; // the pictures on their way and the picture before
    double Seconds = 0;         // recorded so far
};

// A picture that differs from the one before: the rectangle that changed, its pixels (blue,
// green, red, row after row) compressed with zstd.
struct TRecordedFrame {
    double Time = 0; // seconds from the first picture
    TScreenRegion Changed;
    std::vector<std::uint8_t> Bytes;
};

struct TRecording {
    int Width = 0;
    int Height = 0;
    std::vector<TRecordedFrame> Frames;
    double Seconds = 0; // the running time: the last picture shows until then
    TRecordStats Stats;
};

class TScreenRecorder {
public:
    // Raises ERecordError for options that cannot be recorded.
    TScreenRecorder(std::unique_ptr<IScreenSource> source, const TRecordOptions& options);
    ~TScreenRecorder(); // cancels a recording still running
    TScreenRecorder(const TScreenRecorder&) = delete;
    TScreenRecorder& operator=(const TScreenRecorder&) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    // Takes the first picture now and one at each tick after it.
    void Start();
    // Ends the recording now: no picture is taken after this, those taken are kept.
    void Stop();
    // Ends the recording now and keeps nothing.
    void Cancel();
    // Waits up to milliseconds for the recording to end by itself; true when it has ended.
    bool WaitUntilEnded(int milliseconds);
    TRecordEnd End() const;
    std::string Error() const;
    TRecordStats Stats() const;
    // Once it has ended (Stop first to end it now): the frames recorded, which the recorder gives
    // up.
    TRecording TakeRecording();

private:
    struct TQueued {
        TCaptureBuffer* Buffer;
        double Time;
    };
    void Capture();
    void Compress();
    // Ends the recording as end says, unless it has ended already. Under FLock.
    void EndAs(TRecordEnd end, double seconds);
    void Join();

    std::unique_ptr<IScreenSource> FSource;
    TRecordOptions FOptions;
    int FWidth;
    int FHeight;
    std::vector<std::unique_ptr<TCaptureBuffer>> FBuffers;

    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::vector<TCaptureBuffer*> FFree;
    std::deque<TQueued> FQueue;
    TRecordEnd FEnd = TRecordEnd::Recording;
    bool FCaptureDone = false;
    std::string FError;
    TRecording FRecording;
    std::chrono::steady_clock::time_point FStart;
    bool FStarted = false;
    std::thread FCaptureThread;
    std::thread FCompressThread;
};

// The recording as the frames of document, which must be empty: each frame made as `build` makes
// a picture (TPictureFrames) at quality, shown from the moment it was taken until the next one,
// in hundredths counted from the first picture so that the delays add up to the running time.
// progress(done, total) counts frames; returning false cancels (platform::EAbort). Call it where
// TPictureFrames may be called (the settings store's thread).
void RecordingToDocument(const TRecording& recording, gif::TGIFImage& document, int quality = gif::DefaultQuality,
                         const TVideoProgress& progress = {});

// The name the frames of a recording go by in the editor's frame list.
std::string RecordingSourceName();

// "5 frames left out", for a user told how a recording went; empty when none was.
std::string DroppedFramesText(int dropped);

} // namespace app
