#include "gif/DecodeAhead.h"
#include "gif/GIFTypes.h"
#include "gif/SubImage.h"
#include "platform/ByteOrder.h"
#include "platform/Streams.h"

#include <atomic>
#include <string>
#include <exception>
#include <new>

namespace gif {

using platform::GetWord;

namespace {

// Frames decoded ahead and not yet taken, at most: two threads need little more than one
// each, and more let the second thread run on where the loader is slow for a while.
constexpr std::size_t JobsAhead = 32;
// Frames the scan runs ahead of the loader, at most. Each costs a few words; a long lead lets
// the second thread sleep seldom where few frames are worth handing over, and waking it costs
// more than decoding a small frame.
constexpr std::size_t ScanAhead = 1024;
// Frames scanned at a time, so that the loader does not wait long for the lock.
constexpr int ScanBatch = 16;
// Pixels decoded ahead and not yet taken, at most (but always one frame).
constexpr std::int64_t AheadPixelBudget = std::int64_t{32} << 20;
// Larger frames are left to the loader, which checks them against the document's bounds
// before it allocates: a file declaring huge frames must not make the second thread allocate
// them first.
constexpr std::int64_t MaxAheadPixels = std::int64_t{16} << 20;

std::atomic<std::int64_t> TakenFrames{0};

bool SameShape(const TFrameRaster& a, const TFrameRaster& b)
{
    return a.Width == b.Width && a.Height == b.Height && a.Interlaced == b.Interlaced && a.Fill == b.Fill;
}

void SkipSubBlocks(platform::TStream& in)
{
    std::uint8_t size = 0;
    while (in.ReadByte(size) && size != 0)
        in.Seek(size, platform::TSeekOrigin::soCurrent);
}

// Passes reads on and notes whether one came short. A frame whose decoding met the end of the
// data - the end of a file cut short, or a read that failed on this thread's reader only - is
// left to the loader, which meets that end (or not) on its own stream.
class TShortReadWatch : public platform::TStream {
public:
    explicit TShortReadWatch(platform::TStream& inner) : FInner(inner) {}

    std::int64_t Read(void* buffer, std::int64_t count) override
    {
        const std::int64_t n = FInner.Read(buffer, count);
        FCameShort = FCameShort || n < count;
        return n;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, platform::TSeekOrigin origin) override
    {
        return FInner.Seek(offset, origin);
    }
    std::int64_t Size() override { return FInner.Size(); }
    bool CameShort() const { return FCameShort; }

private:
    platform::TStream& FInner;
    bool FCameShort = false;
};

} // namespace

struct TDecodeAhead::TJob {
    enum class TState { Waiting, Decoding, Done };

    std::int64_t DataStart = 0; // where the minimum code size byte is
    TFrameRaster Shape;         // without pixels
    bool Speculate = false;     // false: only the loader decodes it
    TState State = TState::Waiting;
    // The loader has gone past it, taking it or not.
    bool Passed = false;
    // Set by the thread that decoded it, read once State is Done.
    bool Clean = false; // no warning, no error
    std::int64_t DataEnd = 0;
    platform::TPixelMemory Pixels;
};

std::unique_ptr<TDecodeAhead> TDecodeAhead::Start(platform::TStream& stream)
{
    if (DecodeAheadFromBytes < 0 || std::thread::hardware_concurrency() == 1)
        return nullptr;
    if (stream.Size() - stream.Position() < DecodeAheadFromBytes)
        return nullptr;
    auto scanReader = stream.OpenConcurrentReader();
    auto workerReader = stream.OpenConcurrentReader();
    auto loaderReader = stream.OpenConcurrentReader();
    if (!scanReader || !workerReader || !loaderReader)
        return nullptr;
    return std::unique_ptr<TDecodeAhead>(
        new TDecodeAhead(std::move(scanReader), std::move(workerReader), std::move(loaderReader)));
}

TDecodeAhead::TDecodeAhead(std::unique_ptr<platform::TStream> scanReader,
                           std::unique_ptr<platform::TStream> workerReader,
                           std::unique_ptr<platform::TStream> loaderReader)
    : FScanReader(std::move(scanReader)), FWorkerReader(std::move(workerReader)),
      FLoaderReader(std::move(loaderReader))
{
}

TDecodeAhead::~TDecodeAhead()
{
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FChanged.notify_all();
    if (FWorker.joinable())
        FWorker.join();
}

void TDecodeAhead::StartWorker()
{
    try {
        FWorker = std::thread(&TDecodeAhead::Work, this);
    } catch (const std::exception&) {
        FStop = true; // the loader decodes every frame itself, and scans no more
    }
}

void TDecodeAhead::Work()
{
    try {
        TLock lock(FLock);
        while (!FStop)
            if (!Advance(lock, *FWorkerReader))
                FChanged.wait(lock);
    } catch (...) {
        // Only scanning can fail here (out of memory), never with a job half done: the
        // loader decodes whatever is left.
    }
}

bool TDecodeAhead::Advance(TLock& lock, platform::TStream& reader)
{
    bool scanOn = false;
    if (const TJobPtr job = ClaimNext(lock, scanOn)) {
        lock.unlock();
        DecodeJob(*job, reader);
        lock.lock();
        job->State = TJob::TState::Done;
        FChanged.notify_all();
        return true;
    }
    if (scanOn) {
        // Lets the other thread in between batches.
        lock.unlock();
        lock.lock();
    }
    return scanOn;
}

TDecodeAhead::TJobPtr TDecodeAhead::ClaimNext(TLock&, bool& scanOn)
{
    scanOn = false;
    for (int scanned = 0;;) {
        while (!FPending.empty() && (FPending.front()->Passed || FPending.front()->State != TJob::TState::Waiting))
            FPending.pop_front();
        if (!FPending.empty()) {
            TJob& job = *FPending.front();
            if (FInHandJobs >= JobsAhead || (FInHandPixels > 0 && FInHandPixels + job.Shape.Count > AheadPixelBudget))
                return nullptr;
            job.State = TJob::TState::Decoding;
            ++FInHandJobs;
            FInHandPixels += job.Shape.Count;
            TJobPtr claimed = std::move(FPending.front());
            FPending.pop_front();
            return claimed;
        }
        if (!CanScanOn())
            return nullptr;
        if (scanned++ == ScanBatch) {
            scanOn = true;
            return nullptr;
        }
        if (!ScanFrame())
            FScanEnded = true;
    }
}

bool TDecodeAhead::CanScanOn() const
{
    return !FScanEnded && FJobs.size() < ScanAhead;
}

void TDecodeAhead::Pass(TJob& job)
{
    if (job.Passed)
        return;
    job.Passed = true;
    if (job.State != TJob::TState::Waiting) {
        --FInHandJobs;
        FInHandPixels -= job.Shape.Count;
        FInHandFreed = true;
    }
}

void TDecodeAhead::DecodeJob(TJob& job, platform::TStream& reader)
{
    try {
        job.Pixels = platform::AllocatePixelMemory(static_cast<std::size_t>(job.Shape.Count), false);
        TFrameRaster raster = job.Shape;
        raster.Pixels = job.Pixels.get();
        bool warned = false;
        reader.SetPosition(job.DataStart);
        TShortReadWatch watched(reader);
        DecodeRaster(watched, raster, [&warned](const std::string&) { warned = true; });
        job.DataEnd = reader.Position();
        job.Clean = !warned && !watched.CameShort();
    } catch (...) {
        // The loader meets the error again, in its place among the events.
        job.Clean = false;
    }
    if (!job.Clean)
        job.Pixels.reset();
}

bool TDecodeAhead::ScanFrame()
{
    // The blocks as a well-formed file has them; anything else ends the scan, and the loader
    // decodes from there on until it brings the scan back to a frame of its own.
    platform::TStream& in = *FScanReader;
    bool transparent = false;
    int transparentIndex = -1; // of the frame's first control block, which the frame keeps
    std::uint8_t b = 0;
    for (;;) {
        if (!in.ReadByte(b) || b == 0x3B)
            return false;
        if (b == 0x00)
            continue;
        if (b == 0x21) {
            std::uint8_t label = 0;
            if (!in.ReadByte(label))
                return false;
            if (label == 0xF9) {
                // Block size, packed, delay (2), transparent index, terminator.
                std::uint8_t control[6];
                if (in.Read(control, 6) < 6)
                    return false;
                transparent = transparent || (control[1] & 0x01) != 0;
                if (transparentIndex < 0)
                    transparentIndex = control[4];
            } else {
                SkipSubBlocks(in);
            }
            continue;
        }
        if (b != 0x2C)
            return false;
        std::uint8_t descriptor[9]; // left, top, width, height, packed
        if (in.Read(descriptor, 9) < 9)
            return false;
        const std::uint8_t packed = descriptor[8];
        if ((packed & 0x80) != 0)
            in.Seek(3 << ((packed & 7) + 1), platform::TSeekOrigin::soCurrent);
        TFrameRaster shape;
        shape.Width = GetWord(descriptor + 4);
        shape.Height = GetWord(descriptor + 6);
        shape.Interlaced = (packed & 0x40) != 0;
        if (transparent && transparentIndex >= 0)
            shape.Fill = static_cast<std::uint8_t>(transparentIndex);
        QueueDataAt(in.Position(), shape);
        return true;
    }
}

void TDecodeAhead::QueueDataAt(std::int64_t dataStart, const TFrameRaster& shape)
{
    auto job = std::make_shared<TJob>();
    job->DataStart = dataStart;
    job->Shape = shape;
    job->Shape.Pixels = nullptr;
    job->Shape.Count = static_cast<std::int64_t>(shape.Width) * shape.Height;
    FScanReader->SetPosition(dataStart + 1); // past the minimum code size
    SkipSubBlocks(*FScanReader);
    job->Speculate = job->Shape.Count > 0 && job->Shape.Count <= MaxAheadPixels &&
                     (FScanReader->Position() - dataStart >= DecodeAheadFrameBytes ||
                      job->Shape.Count >= DecodeAheadFramePixels);
    FWorkerWanted = FWorkerWanted || job->Speculate;
    FJobs.push_back(job);
    if (job->Speculate)
        FPending.push_back(std::move(job));
}

TDecodeAhead::TJobPtr TDecodeAhead::JobAt(std::int64_t dataStart, const TFrameRaster& shape)
{
    // Frames before the loader's are behind it, or were never frames.
    auto dropPassed = [&] {
        while (!FJobs.empty() && FJobs.front()->DataStart < dataStart) {
            Pass(*FJobs.front());
            FJobs.pop_front();
        }
    };
    dropPassed();
    while (FJobs.empty() && !FScanEnded && FScanReader->Position() <= dataStart) {
        if (!ScanFrame())
            FScanEnded = true;
        dropPassed();
    }
    if (FJobs.empty() || FJobs.front()->DataStart != dataStart) {
        // The scan read the blocks otherwise than the loader: it goes on from here.
        for (const TJobPtr& passed : FJobs)
            Pass(*passed);
        FJobs.clear();
        FPending.clear();
        FScanEnded = false;
        QueueDataAt(dataStart, shape);
    }
    return FJobs.front();
}

bool TDecodeAhead::Take(platform::TStream& stream, TGIFSubImage& frame)
{
    const std::int64_t dataStart = stream.Position();
    const TFrameRaster shape = FrameRasterOf(frame);
    TJobPtr job;
    {
        TLock lock(FLock);
        if (FStop)
            return false;
        try {
            job = WaitForJobAt(lock, dataStart, shape);
        } catch (const std::bad_alloc&) {
            // Memory ran out while scanning: decoding ahead ends here, and the loader goes on
            // alone, meeting the shortage (or not) where a one-thread load would.
            FStop = true;
            FChanged.notify_all();
            return false;
        }
    }
    if (!job || !job->Clean || !SameShape(job->Shape, shape))
        return false;
    frame.AdoptPixels(std::move(job->Pixels));
    stream.SetPosition(job->DataEnd);
    TakenFrames.fetch_add(1, std::memory_order_relaxed);
    return true;
}

TDecodeAhead::TJobPtr TDecodeAhead::WaitForJobAt(TLock& lock, std::int64_t dataStart, const TFrameRaster& shape)
{
    TJobPtr job = JobAt(dataStart, shape);
    FJobs.pop_front();
    Pass(*job);
    if (FWorkerWanted && !FWorker.joinable())
        StartWorker();
    // The second thread sleeps when it may not decode or scan further ahead; it is woken when
    // room for that comes free: frames it had in hand, or half the scan's lead.
    if (FInHandFreed || (CanScanOn() && FJobs.size() <= ScanAhead / 2))
        FChanged.notify_all();
    FInHandFreed = false;
    if (job->State == TJob::TState::Waiting)
        return nullptr; // nobody started on it: the loader decodes it from its own stream
    // Rather than wait, the loader decodes a frame further on.
    while (job->State != TJob::TState::Done)
        if (!Advance(lock, *FLoaderReader))
            FChanged.wait(lock);
    return job;
}

std::int64_t FramesDecodedAhead()
{
    return TakenFrames.load(std::memory_order_relaxed);
}

} // namespace gif
