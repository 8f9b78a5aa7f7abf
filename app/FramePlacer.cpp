#include "app/FramePlacer.h"

#include "app/FrameTiming.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// "536,870,912".
std::string Grouped(std::int64_t value)
{
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

} // namespace

void ThrowVideoTooLarge(std::int64_t frames, int width, int height, bool estimated)
{
    throw EVideoTooLarge("The import would make " + std::string(estimated ? "about " : "more than ") +
                         Grouped(frames) + " frames of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels, more than the " + Grouped(VideoImportPixelBudget) +
                         " pixels in all Loopcraft imports unless asked; choose a shorter range, fewer frames a "
                         "second or a smaller size");
}

TFramePlacer::TFramePlacer(TPictureFrames& frames, const TVideoImportOptions& options, int width, int height)
    : FFrames(frames), FOptions(options), FWidth(width), FHeight(height)
{
}

std::int64_t TFramePlacer::Mark(double seconds) const
{
    const double relative = seconds - FOptions.From;
    if (relative <= 0)
        return 0;
    if (FOptions.FrameRateCentis == 0)
        return std::llround(relative * 100);
    // Times read from a file are rarely exact: 0.1 s is 0.1000000000000000055.
    const std::int64_t tick = static_cast<std::int64_t>(std::ceil(relative * FOptions.FrameRateCentis / 100 - 1e-6));
    return FrameRateTick(tick, FOptions.FrameRateCentis);
}

void TFramePlacer::Take(std::unique_ptr<TSourceFrame> frame)
{
    const std::int64_t mark = Mark(frame->Time);
    if (FPending && mark > FPendingMark) {
        if (mark - FPendingMark < MinVideoImportDelayCentis)
            return; // too soon after the frame before: left out, its time stays with that one
        Place(*FPending, mark - FPendingMark);
    }
    if (!FPending || mark > FPendingMark)
        FPendingMark = mark;
    // A later frame at the same mark is the one on screen there.
    FPending = std::move(frame);
}

void TFramePlacer::Finish(std::int64_t endMark)
{
    const std::int64_t last = endMark - FPendingMark;
    if (last < MinVideoImportDelayCentis && FHeld)
        FHeldDelay += std::max<std::int64_t>(last, 0); // a sliver: its time goes to the frame before
    else
        Place(*FPending, std::max<std::int64_t>(last, MinVideoImportDelayCentis));
    FPending.reset();
    Release();
    FFrames.Finish();
}

// The frame shown for delay: converted now, handed on once the next one is known (its delay may
// still grow by a sliver at the end).
void TFramePlacer::Place(TSourceFrame& frame, std::int64_t delay)
{
    ++FPlaced;
    if (FOptions.SizeLimited && FPlaced * FWidth * FHeight > VideoImportPixelBudget)
        ThrowVideoTooLarge(FPlaced - 1, static_cast<int>(FWidth), static_cast<int>(FHeight), false);
    std::unique_ptr<platform::TBitmap> picture = frame.Picture(static_cast<int>(FWidth), static_cast<int>(FHeight));
    Release();
    FHeld = std::move(picture);
    FHeldDelay = delay;
}

void TFramePlacer::Release()
{
    if (!FHeld)
        return;
    // A frame holds at most 655.35 seconds; a longer still picture is shown by several.
    constexpr std::int64_t MaxDelay = 65535;
    for (; FHeldDelay > MaxDelay; FHeldDelay -= MaxDelay)
        FFrames.Add(*FHeld, static_cast<std::uint16_t>(MaxDelay));
    FFrames.Add(*FHeld, static_cast<std::uint16_t>(FHeldDelay));
    FHeld.reset();
}

} // namespace app
