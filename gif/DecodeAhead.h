#pragma once
// Decoding of a file's frames on a second thread while the loader reads on.
//
// The LZW data of each frame depends on nothing outside it but the frame's size, interlacing
// and fill value, so frames further on can be decoded before the loader gets to them. The
// loader still reads every block itself, raising its warnings and events in file order; at
// each frame's image data it takes the pixels decoded ahead, when they were decoded from that
// very position for a frame of that shape without a warning or error, and decodes the frame
// itself otherwise. The document is therefore the same as a one-thread load makes, event for
// event. Meanwhile the loader decodes frames of its own, so both cores decode.
#include "gif/LZWDecoder.h"
#include "platform/PixelMemory.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
class TStream;
}

namespace gif {

class TGIFSubImage;

class TDecodeAhead {
public:
    // Starts at the stream's position, where the blocks after the screen header begin.
    // Nullptr where it would not pay or cannot be: see DecodeAheadFromBytes.
    static std::unique_ptr<TDecodeAhead> Start(platform::TStream& stream);
    ~TDecodeAhead();
    TDecodeAhead(const TDecodeAhead&) = delete;
    TDecodeAhead& operator=(const TDecodeAhead&) = delete;

    // Called with the stream at a frame's image data, its descriptor and extensions read.
    // True: the frame has the pixels decoding here would give it, no warning would have been
    // raised, and the stream stands where decoding would have left it. False: the caller
    // decodes the frame itself.
    bool Take(platform::TStream& stream, TGIFSubImage& frame);

private:
    struct TJob;
    using TJobPtr = std::shared_ptr<TJob>;
    using TLock = std::unique_lock<std::mutex>;

    TDecodeAhead(std::unique_ptr<platform::TStream> scanReader, std::unique_ptr<platform::TStream> workerReader,
                 std::unique_ptr<platform::TStream> loaderReader);
    // The second thread starts with the first frame worth decoding ahead, so that a file of
    // small frames costs no thread.
    void StartWorker();
    void Work();
    // Decodes the next frame worth it with reader, or scans a batch further for one; false
    // when there is nothing to do until the other thread changes something.
    bool Advance(TLock& lock, platform::TStream& reader);
    // The next frame to decode ahead, within the bounds on what is in hand; scans on a batch
    // of frames at most to find it. scanOn: none found yet, but scanning may go on.
    TJobPtr ClaimNext(TLock& lock, bool& scanOn);
    bool CanScanOn() const;
    // The loader has gone past the job: it leaves what is in hand.
    void Pass(TJob& job);
    void DecodeJob(TJob& job, platform::TStream& reader);
    // Finds the next frame's image data from the scan position and queues it; false at the
    // end of the blocks or at one the scan does not know.
    bool ScanFrame();
    void QueueDataAt(std::int64_t dataStart, const TFrameRaster& shape);
    // Brings the scan to the loader's frame at dataStart and returns the job there.
    TJobPtr JobAt(std::int64_t dataStart, const TFrameRaster& shape);
    // The loader's frame at dataStart once decoded ahead, or nullptr when nobody started on it.
    TJobPtr WaitForJobAt(TLock& lock, std::int64_t dataStart, const TFrameRaster& shape);

    std::unique_ptr<platform::TStream> FScanReader;
    std::unique_ptr<platform::TStream> FWorkerReader;
    std::unique_ptr<platform::TStream> FLoaderReader;

    std::mutex FLock;
    std::condition_variable FChanged;
    // Frames from the loader's on, in file order.
    std::deque<TJobPtr> FJobs;
    // Of those, the ones worth decoding ahead that nobody has started on (and some the loader
    // has passed since), in file order.
    std::deque<TJobPtr> FPending;
    // Frames claimed for decoding ahead and not yet passed by the loader, and their pixels.
    std::size_t FInHandJobs = 0;
    std::int64_t FInHandPixels = 0;
    // Some left what is in hand since the loader last woke the second thread.
    bool FInHandFreed = false;
    bool FScanEnded = false;
    bool FStop = false;
    bool FWorkerWanted = false;
    std::thread FWorker;
};

// Frames whose pixels loads in this process took from decoding ahead: for tests and benchmarks.
std::int64_t FramesDecodedAhead();

} // namespace gif
