/*
 * Records a screen source into memory with two threads that share one mutex and one condition
 * variable. Capture takes pictures at fixed ticks into a small pool of buffers the source made and
 * queues them. Compress compares each with the picture before, keeps only the changed rectangle as
 * zstd-compressed blue-green-red bytes, and returns the buffer to the pool. The recording's end
 * moves once from Recording to a final reason through EndAs; only Cancel overrides it.
 * TakeRecording hands over the frames after both threads end, and RecordingToDocument lays them
 * one over another to place full pictures into a GIF document.
 */
#include "app/ScreenRecorder.h"

#include "app/BuildAnimation.h"
#include "app/FramePlacer.h"
#include "gif/GIFTypes.h"
#include "platform/Bitmap.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>

namespace app {

namespace {

using TClock = std::chrono::steady_clock;

// Fast enough to keep up with 30 pictures a second of 1280 x 720 on one core, and screen
// pictures (flat areas, text) still shrink tenfold or more.
constexpr int CompressionLevel = 1;

double SecondsSince(TClock::time_point start, TClock::time_point now)
{
    return std::chrono::duration<double>(now - start).count();
}

// The rectangle in which picture differs from previous (same size, 4 bytes a pixel); empty when
// they are the same.
TScreenRegion ChangedRectangle(const std::uint8_t* picture, const std::uint8_t* previous, int width, int height)
{
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    auto rowDiffers = [&](int y) { return std::memcmp(picture + y * stride, previous + y * stride, stride) != 0; };
    // Whole rows are compared first, all four bytes of each pixel; the columns are then narrowed
    // over the colour bytes alone.
    int top = 0;
    while (top < height && !rowDiffers(top))
        ++top;
    if (top == height)
        return {};
    int bottom = height;
    // Cannot run past top, because row top is known to differ.
    while (!rowDiffers(bottom - 1))
        --bottom;
    int left = width;
    int right = 0;
    for (int y = top; y < bottom; ++y) {
        const auto* now = reinterpret_cast<const std::uint8_t*>(picture + y * stride);
        const auto* before = reinterpret_cast<const std::uint8_t*>(previous + y * stride);
        // Only the three colour bytes count: the fourth is whatever the server leaves there.
        auto differs = [&](int x) { return std::memcmp(now + x * 4, before + x * 4, 3) != 0; };
        // Each row only widens the rectangle found so far. Example: with width 100, if row 5
        // differs at columns 10 to 20 and row 6 at columns 30 to 40, left stays 10 and right grows
        // to 41.
        int x = 0;
        while (x < left && !differs(x))
            ++x;
        left = std::min(left, x);
        x = width;
        while (x > right && !differs(x - 1))
            --x;
        right = std::max(right, x);
    }
    // Rows can differ in the spare byte alone; then no column differs, right stays at or below
    // left, and the pictures count as the same.
    if (right <= left)
        return {};
    return {left, top, right - left, bottom - top};
}

} // namespace

// FrameRateCentis is in hundredths of a frame a second, from 1 to MaxRecordRateCentis. A Duration
// of 0 means no limit, and the negated test also refuses NaN. The buffers are all made here,
// before Start, and the free list starts holding every one of them.
TScreenRecorder::TScreenRecorder(std::unique_ptr<IScreenSource> source, const TRecordOptions& options)
    : FSource(std::move(source)), FOptions(options), FWidth(FSource->Width()), FHeight(FSource->Height())
{
    if (FOptions.FrameRateCentis < 1 || FOptions.FrameRateCentis > MaxRecordRateCentis)
        throw ERecordError("The frame rate must be from 0.01 to 50 frames a second", platform::TErrorKind::ekInvalidArgument);
    if (!(FOptions.Duration >= 0))
        throw ERecordError("The duration must be 0 seconds or more", platform::TErrorKind::ekInvalidArgument);
    if (static_cast<std::int64_t>(FWidth) * FHeight > gif::MaxFramePixels || FWidth > 65535 || FHeight > 65535)
        throw ERecordError("A region of " + std::to_string(FWidth) + " x " + std::to_string(FHeight) +
                               " pixels is larger than a frame Loopcraft holds",
                           platform::TErrorKind::ekRefusedBound);
    for (int i = 0; i < RecordBuffers; ++i) {
        FBuffers.push_back(FSource->NewBuffer());
        FFree.push_back(FBuffers.back().get());
    }
    FRecording.Width = FWidth;
    FRecording.Height = FHeight;
    // Counts the source's buffers plus Compress's own copy of the picture before, each width *
    // height * 4 bytes.
    FRecording.Stats.BufferBytes = static_cast<std::size_t>(RecordBuffers + 1) * FWidth * FHeight * 4;
}

TScreenRecorder::~TScreenRecorder()
{
    // Cancel joins both threads, so no thread still uses a buffer when they are destroyed.
    Cancel();
    // The buffers may be the display's shared memory: they go before the source.
    FBuffers.clear();
}

void TScreenRecorder::Start()
{
    // The threads are started under the lock, and each one takes the lock first, so neither runs
    // before FStart is set.
    std::lock_guard lock(FLock);
    if (FStarted)
        return;
    FStarted = true;
    FStart = TClock::now();
    FCaptureThread = std::thread(&TScreenRecorder::Capture, this);
    FCompressThread = std::thread(&TScreenRecorder::Compress, this);
}

// The caller must hold FLock. The first end wins, so the reason and Seconds kept are those of the
// first call, and later calls change nothing.
void TScreenRecorder::EndAs(TRecordEnd end, double seconds)
{
    if (FEnd != TRecordEnd::Recording)
        return;
    FEnd = end;
    FRecording.Seconds = seconds;
    FWake.notify_all();
}

void TScreenRecorder::Stop()
{
    {
        std::lock_guard lock(FLock);
        if (FStarted) {
            // Clamped to the duration, so a stop that arrives after the duration has run out still
            // records that duration as the length.
            double now = SecondsSince(FStart, TClock::now());
            if (FOptions.Duration > 0)
                now = std::min(now, FOptions.Duration);
            EndAs(TRecordEnd::Stopped, now);
        } else {
            EndAs(TRecordEnd::Stopped, 0);
        }
    }
    // Joined outside the lock, because both threads need the lock to finish.
    Join();
}

void TScreenRecorder::Cancel()
{
    {
        std::lock_guard lock(FLock);
        // Overrides any end already set, so even a recording that has already finished is thrown
        // away.
        FEnd = TRecordEnd::Cancelled;
        FWake.notify_all();
    }
    Join();
    // Frames are cleared only after the join, since Compress could otherwise still be adding one.
    std::lock_guard lock(FLock);
    FRecording.Frames.clear();
    FRecording.Stats.HeldBytes = 0;
}

void TScreenRecorder::Join()
{
    if (FCaptureThread.joinable())
        FCaptureThread.join();
    if (FCompressThread.joinable())
        FCompressThread.join();
}

bool TScreenRecorder::WaitUntilEnded(int milliseconds)
{
    std::unique_lock lock(FLock);
    // True when the recording ended within the wait, false on timeout.
    return FWake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return FEnd != TRecordEnd::Recording; });
}

TRecordEnd TScreenRecorder::End() const
{
    std::lock_guard lock(FLock);
    return FEnd;
}

std::string TScreenRecorder::Error() const
{
    std::lock_guard lock(FLock);
    return FError;
}

TRecordStats TScreenRecorder::Stats() const
{
    std::lock_guard lock(FLock);
    TRecordStats stats = FRecording.Stats;
    // While recording, the seconds are measured live; after the end, they are the fixed length
    // that EndAs set.
    stats.Seconds = FEnd != TRecordEnd::Recording ? FRecording.Seconds
                    : FStarted                    ? SecondsSince(FStart, TClock::now())
                                                  : 0;
    return stats;
}

TRecording TScreenRecorder::TakeRecording()
{
    // Both threads run until the recording ends, so a call made while still recording blocks until
    // a stop, the duration, or a failure ends it. A second call gets an empty recording.
    Join();
    std::lock_guard lock(FLock);
    TRecording recording = std::move(FRecording);
    FRecording = TRecording{};
    recording.Stats.Seconds = recording.Seconds;
    return recording;
}

// The capture thread: a picture at each tick k, at k * 100 / rate seconds from the start. A tick
// met with every buffer still waiting for the compression, or passed while a picture was being
// taken, is left out and counted: the pictures keep their true times, the animation just shows
// the one before a little longer.
void TScreenRecorder::Capture()
{
    // The period is in seconds: a rate of 1000 hundredths (10 frames a second) gives 0.1.
    const double period = 100.0 / FOptions.FrameRateCentis;
    std::int64_t tick = 0;
    std::unique_lock lock(FLock);
    while (FEnd == TRecordEnd::Recording) {
        const double due = static_cast<double>(tick) * period;
        // Example: with a duration of 2 s and a period of 0.1 s, tick 20 is due at 2.0 and ends
        // the recording instead of being taken, so ticks 0 to 19 give at most 20 pictures. The
        // 1e-9 absorbs rounding in tick * period.
        if (FOptions.Duration > 0 && due >= FOptions.Duration - 1e-9) {
            EndAs(TRecordEnd::Duration, FOptions.Duration);
            break;
        }
        const auto deadline = FStart + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(due));
        // The wait releases the lock and returns early when the recording ends.
        if (FWake.wait_until(lock, deadline, [this] { return FEnd != TRecordEnd::Recording; }))
            break;
        // Every buffer is queued or being compressed.
        if (FFree.empty()) {
            ++FRecording.Stats.Dropped;
        } else {
            TCaptureBuffer* buffer = FFree.back();
            FFree.pop_back();
            // A picture's time is when its grab starts, not when its tick was due.
            const double time = SecondsSince(FStart, TClock::now());
            // Grab runs without the lock, so a slow server does not hold up Stop or Compress.
            lock.unlock();
            std::string error;
            bool sourceEnded = false;
            try {
                FSource->Grab(*buffer);
            } catch (const platform::Exception& e) {
                error = e.what();
                sourceEnded = e.Kind() == platform::TErrorKind::ekAborted;
            } catch (const std::exception& e) {
                error = e.what();
            }
            lock.lock();
            if (!error.empty()) {
                // The buffer was never queued, so it goes back to the pool here.
                FFree.push_back(buffer);
                // A stream the desktop ended (its own Stop button) ends the recording as Stop does.
                if (!sourceEnded)
                    FError = error;
                EndAs(sourceEnded ? TRecordEnd::Stopped : TRecordEnd::Failed, time);
                break;
            }
            ++FRecording.Stats.Captured;
            FQueue.push_back({buffer, time});
            FWake.notify_all();
        }
        // The next tick still ahead; those passed meanwhile are left out.
        const double now = SecondsSince(FStart, TClock::now());
        // Example: with a period of 0.1 s, if tick 5's grab ends at 0.73 s, then next is max(6, 7
        // + 1) = 8, and ticks 6 and 7 are counted as 2 dropped.
        const std::int64_t next = std::max<std::int64_t>(tick + 1, static_cast<std::int64_t>(now / period) + 1);
        FRecording.Stats.Dropped += static_cast<int>(next - tick - 1);
        tick = next;
    }
    // Tells Compress that no more pictures will come, so it empties the queue and returns.
    FCaptureDone = true;
    FWake.notify_all();
}

// The compression thread: the rectangle that changed from the picture before, packed to three
// bytes a pixel and compressed. The pictures already taken when the recording is stopped are
// still kept; a cancel leaves them.
void TScreenRecorder::Compress()
{
    const std::size_t stride = static_cast<std::size_t>(FWidth) * 4;
    std::vector<std::uint8_t> previous(stride * FHeight);
    std::vector<std::uint8_t> packed;
    std::vector<std::uint8_t> compressed;
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    // The first picture handled is kept whole, so the replay starts from a full canvas, and the
    // zeroed previous picture is never compared against.
    bool first = true;
    std::unique_lock lock(FLock);
    for (;;) {
        // A cancel is seen before the queue, so pictures still queued are left unprocessed.
        FWake.wait(lock, [this] { return !FQueue.empty() || FCaptureDone || FEnd == TRecordEnd::Cancelled; });
        if (FEnd == TRecordEnd::Cancelled)
            break;
        if (FQueue.empty())
            break; // the capture is done and everything it took is kept
        const TQueued queued = FQueue.front();
        FQueue.pop_front();
        const bool ended = FEnd != TRecordEnd::Recording;
        // Example: after a stop at 3.20 s, a picture whose grab started at 3.25 s goes back to the
        // pool unused. The queue is in time order, so after a failure or a limit, the later
        // pictures are all dropped here.
        if (ended && queued.Time >= FRecording.Seconds) {
            FFree.push_back(queued.Buffer);
            continue; // taken after the end, as a stop came in while it was taken
        }
        lock.unlock();

        const std::uint8_t* picture = queued.Buffer->Pixels;
        const TScreenRegion changed = first ? TScreenRegion{0, 0, FWidth, FHeight}
                                            : ChangedRectangle(picture, previous.data(), FWidth, FHeight);
        TRecordedFrame frame;
        frame.Time = queued.Time;
        frame.Changed = changed;
        if (changed.Width > 0) {
            // Packing drops the spare byte. The picture before is updated only inside the
            // rectangle, since outside it the colour bytes of the two pictures are already equal.
            packed.resize(static_cast<std::size_t>(changed.Width) * changed.Height * 3);
            std::uint8_t* out = packed.data();
            for (int y = changed.Y; y < changed.Y + changed.Height; ++y) {
                const std::uint8_t* row = picture + y * stride + static_cast<std::size_t>(changed.X) * 4;
                for (int x = 0; x < changed.Width; ++x, row += 4, out += 3) {
                    out[0] = row[0];
                    out[1] = row[1];
                    out[2] = row[2];
                }
                std::memcpy(previous.data() + y * stride + static_cast<std::size_t>(changed.X) * 4,
                            picture + y * stride + static_cast<std::size_t>(changed.X) * 4,
                            static_cast<std::size_t>(changed.Width) * 4);
            }
            // compressBound guarantees enough room, so only a real error leaves Bytes empty.
            compressed.resize(ZSTD_compressBound(packed.size()));
            const std::size_t size =
                ZSTD_compressCCtx(context.get(), compressed.data(), compressed.size(), packed.data(), packed.size(),
                                  CompressionLevel);
            if (ZSTD_isError(size) == 0)
                frame.Bytes.assign(compressed.begin(), compressed.begin() + static_cast<std::ptrdiff_t>(size));
        }
        first = false;

        lock.lock();
        // The buffer returns to the pool before the frame is judged, so no end below keeps a
        // buffer out of the pool.
        FFree.push_back(queued.Buffer);
        FWake.notify_all();
        // An unchanged picture makes no frame: the gap in times makes the frame before show
        // longer.
        if (changed.Width == 0)
            continue; // the picture before still shows: it simply lasts longer
        if (frame.Bytes.empty()) {
            FError = "A picture of the screen could not be compressed";
            EndAs(TRecordEnd::Failed, frame.Time);
            continue;
        }
        // The fixed size of each frame is counted too, so a long run of tiny changes still uses up
        // the memory limit.
        const std::size_t cost = frame.Bytes.size() + sizeof(TRecordedFrame);
        TRecordStats& stats = FRecording.Stats;
        if (stats.HeldBytes + cost > FOptions.MemoryLimit) {
            EndAs(TRecordEnd::MemoryFull, frame.Time);
            continue;
        }
        // Each kept frame replays as a picture of the full region, so the document's bounds on
        // pixels and frames are checked against the full area.
        if ((stats.Kept + 1) * static_cast<std::int64_t>(FWidth) * FHeight > gif::MaxDocumentPixels ||
            stats.Kept + 1 > gif::MaxFrames) {
            EndAs(TRecordEnd::DocumentFull, frame.Time);
            continue;
        }
        stats.HeldBytes += cost;
        ++stats.Kept;
        FRecording.Frames.push_back(std::move(frame));
    }
}

namespace {

// A picture of the recording: the frames' changes laid one over the other up to this one.
class TRecordedPicture : public TSourceFrame {
public:
    // Each picture copies width * 3 bytes of every canvas row, because later frames keep drawing
    // onto the same canvas.
    explicit TRecordedPicture(const platform::TBitmap& canvas) : FPicture(std::make_unique<platform::TBitmap>(canvas.Width(), canvas.Height()))
    {
        const std::size_t row = static_cast<std::size_t>(canvas.Width()) * 3;
        for (int y = 0; y < canvas.Height(); ++y)
            std::memcpy(FPicture->ScanLine(y), canvas.ScanLine(y), row);
    }
    // Hands the bitmap over once; a second call returns null.
    std::unique_ptr<platform::TBitmap> Picture(int, int) override { return std::move(FPicture); }

private:
    std::unique_ptr<platform::TBitmap> FPicture;
};

} // namespace

void RecordingToDocument(const TRecording& recording, gif::TGIFImage& document, int quality,
                         const TVideoProgress& progress)
{
    if (recording.Frames.empty())
        throw ERecordError("The recording holds no picture", platform::TErrorKind::ekDamagedData);
    // The first frame of a recording made by Compress covers the whole region, so every canvas
    // pixel is set before the first picture is taken from it.
    platform::TBitmap canvas(recording.Width, recording.Height, platform::TPixelFormat::pf24bit);
    std::vector<std::uint8_t> packed;
    TPictureFrames frames(document, quality);
    TVideoImportOptions placing; // each picture at its own time, at the recording's own size
    placing.SizeLimited = false; // the recorder held the frames within what a document holds
    TFramePlacer placer(frames, placing, recording.Width, recording.Height);
    const auto total = static_cast<std::int64_t>(recording.Frames.size());
    std::int64_t done = 0;
    for (const TRecordedFrame& frame : recording.Frames) {
        const TScreenRegion& changed = frame.Changed;
        packed.resize(static_cast<std::size_t>(changed.Width) * changed.Height * 3);
        const std::size_t size = ZSTD_decompress(packed.data(), packed.size(), frame.Bytes.data(), frame.Bytes.size());
        // Checked before anything is copied: the data must decompress to exactly the changed
        // rectangle's size, and the rectangle must lie on the canvas.
        if (ZSTD_isError(size) != 0 || size != packed.size() || changed.X < 0 || changed.Y < 0 ||
            changed.X + changed.Width > recording.Width || changed.Y + changed.Height > recording.Height)
            throw ERecordError("A frame of the recording is damaged", platform::TErrorKind::ekDamagedData);
        const std::size_t row = static_cast<std::size_t>(changed.Width) * 3;
        for (int y = 0; y < changed.Height; ++y)
            std::memcpy(canvas.ScanLine(changed.Y + y) + static_cast<std::size_t>(changed.X) * 3, packed.data() + y * row, row);
        auto picture = std::make_unique<TRecordedPicture>(canvas);
        picture->Time = frame.Time;
        placer.Take(std::move(picture));
        // A progress callback that returns false cancels the conversion with EAbort.
        if (progress && !progress(++done, total))
            throw platform::EAbort();
    }
    // The end given to the placer is the later of the recording's length and the last frame's
    // time; for example, a last picture at 4.6 s and a stop at 5.0 s give 5.0.
    placer.Finish(placer.Mark(std::max(recording.Seconds, recording.Frames.back().Time)));
}

std::string RecordingSourceName() { return "Screen recording"; }

std::string DroppedFramesText(int dropped)
{
    // No text when nothing was dropped; 1 gives "1 frame left out: ...", and 3 gives "3 frames
    // left out: ...".
    if (dropped <= 0)
        return {};
    return std::to_string(dropped) + (dropped == 1 ? " frame" : " frames") +
           " left out: the machine could not keep up with the frame rate";
}

} // namespace app
