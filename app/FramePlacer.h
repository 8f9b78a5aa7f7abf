#pragma once
// Frames that arrive with their times (a video's decoded frames, a screen recording's captures)
// placed as GIF frames with delays in whole hundredths: each frame's delay runs to the next
// frame's mark, so that the delays add up to the running time however they round. Internal to the
// app layer; the video import and the screen recorder share it.
#include "app/BuildAnimation.h"
#include "app/VideoImport.h"
#include "platform/Bitmap.h"

#include <cstdint>
#include <memory>

namespace app {

// A frame with its time, converted to a picture only when it is placed: most frames of a clip
// imported at a lower rate are never shown.
class TSourceFrame {
public:
    virtual ~TSourceFrame() = default;
    // The picture as a player shows it, scaled to width x height, 24 bits a pixel.
    virtual std::unique_ptr<platform::TBitmap> Picture(int width, int height) = 0;

    double Time = 0;     // seconds from the start of the clip
    double Duration = 0; // seconds; 0 when the source does not say
};

// Raises EVideoTooLarge for an import of frames x width x height pixels (estimated: counted from
// headers before anything was decoded).
[[noreturn]] void ThrowVideoTooLarge(std::int64_t frames, int width, int height, bool estimated);

// The frames of a range, in order, as frames with delays: the frame on screen at each mark is
// kept, and its delay runs to the next frame's mark. A mark is the frame's own time rounded to
// hundredths, or with a rate the tick of the rate the frame is first on screen at. Of options it
// reads From, FrameRateCentis and SizeLimited.
class TFramePlacer {
public:
    TFramePlacer(TPictureFrames& frames, const TVideoImportOptions& options, int width, int height);

    // The mark of a frame at seconds from the clip's start (0 for any before the range).
    std::int64_t Mark(double seconds) const;
    void Take(std::unique_ptr<TSourceFrame> frame);
    bool Empty() const { return !FPending; }
    // Ends the animation at endMark: the last frame shows until then.
    void Finish(std::int64_t endMark);

private:
    void Place(TSourceFrame& frame, std::int64_t delay);
    void Release();

    TPictureFrames& FFrames;
    const TVideoImportOptions& FOptions;
    std::int64_t FWidth;
    std::int64_t FHeight;
    std::unique_ptr<TSourceFrame> FPending;
    std::int64_t FPendingMark = 0;
    std::unique_ptr<platform::TBitmap> FHeld;
    std::int64_t FHeldDelay = 0;
    std::int64_t FPlaced = 0;
};

} // namespace app
