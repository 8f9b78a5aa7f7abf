#include "app/VideoImport.h"

#include "app/AVIFile.h"
#include "app/BuildAnimation.h"
#include "app/FrameTiming.h"
#include "app/GifRoutines.h"
#include "app/VideoSource.h"
#include "platform/SafeFile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

namespace app {

namespace {

[[noreturn]] void Refuse(const std::string& text)
{
    throw EVideoError(text, platform::TErrorKind::ekInvalidArgument);
}

std::string Seconds(double seconds)
{
    std::ostringstream text;
    text << seconds;
    return text.str();
}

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

void CheckRange(const TVideoImportOptions& options)
{
    if (!std::isfinite(options.From) || options.From < 0)
        Refuse("The range must start at 0 seconds or later, not " + Seconds(options.From));
    if (options.To && (!std::isfinite(*options.To) || *options.To <= options.From))
        Refuse("The range from " + Seconds(options.From) + " to " + Seconds(*options.To) + " seconds is empty");
    if (options.FrameRateCentis < 0 || options.FrameRateCentis > MaxVideoImportRateCentis)
        Refuse("The frame rate must be from 0.01 to 50 frames a second");
}

[[noreturn]] void TooLarge(std::int64_t frames, int width, int height, bool estimated)
{
    throw EVideoTooLarge("The import would make " + std::string(estimated ? "about " : "more than ") +
                         Grouped(frames) + " frames of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels, more than the " + Grouped(VideoImportPixelBudget) +
                         " pixels in all Loopcraft imports unless asked; choose a shorter range, fewer frames a "
                         "second or a smaller size");
}

// The frames the import will make at most, from the headers: one at the start and one a tick of
// the rate after it (the clip's own rate when it says, else the most kept).
void CheckBudget(const TVideoInfo& info, const TVideoImportOptions& options, double end, int width, int height)
{
    if (!options.SizeLimited || end <= options.From)
        return;
    int rate = options.FrameRateCentis;
    if (rate == 0)
        rate = info.FrameRate > 0 ? static_cast<int>(std::min<double>(std::ceil(info.FrameRate * 100), MaxVideoImportRateCentis))
                                  : MaxVideoImportRateCentis;
    const double frames = std::ceil((end - options.From) * rate / 100) + 1;
    if (frames * width * height > static_cast<double>(VideoImportPixelBudget))
        TooLarge(static_cast<std::int64_t>(frames), width, height, true);
}

// The frames of the range, in order, as frames with delays: the frame on screen at each mark is
// kept, and its delay runs to the next frame's mark. A mark is the frame's own time rounded to
// hundredths, or with a rate the tick of the rate the frame is first on screen at.
class TFramePlacer {
public:
    TFramePlacer(TPictureFrames& frames, const TVideoImportOptions& options, int width, int height)
        : FFrames(frames), FOptions(options), FWidth(width), FHeight(height)
    {
    }

    // The mark of a frame at seconds from the clip's start (0 for any before the range).
    std::int64_t Mark(double seconds) const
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

    void Take(std::unique_ptr<TSourceFrame> frame)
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

    bool Empty() const { return !FPending; }

    // Ends the animation at endMark: the last frame shows until then.
    void Finish(std::int64_t endMark)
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

private:
    // The frame shown for delay: converted now, handed on once the next one is known (its delay
    // may still grow by a sliver at the end).
    void Place(TSourceFrame& frame, std::int64_t delay)
    {
        ++FPlaced;
        if (FOptions.SizeLimited && FPlaced * FWidth * FHeight > VideoImportPixelBudget)
            TooLarge(FPlaced - 1, FWidth, FHeight, false);
        std::unique_ptr<platform::TBitmap> picture = frame.Picture(FWidth, FHeight);
        Release();
        FHeld = std::move(picture);
        FHeldDelay = delay;
    }

    void Release()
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

} // namespace

void ImportFrameSize(const TVideoInfo& info, const TVideoImportOptions& options, int& width, int& height)
{
    if (options.Width < 0 || options.Height < 0)
        Refuse("The size of the frames must be positive");
    if (options.Width > 0 && options.Height > 0)
        Refuse("Give the width or the height of the frames, not both: the other follows the picture's shape");
    std::int64_t w = info.Width;
    std::int64_t h = info.Height;
    if (options.Width > 0) {
        w = options.Width;
        h = std::max<std::int64_t>(1, std::llround(static_cast<double>(options.Width) * info.Height / info.Width));
    } else if (options.Height > 0) {
        h = options.Height;
        w = std::max<std::int64_t>(1, std::llround(static_cast<double>(options.Height) * info.Width / info.Height));
    }
    if (w > 65535 || h > 65535 || w * h > MaxVideoFramePixels)
        throw EVideoError("Frames of " + std::to_string(w) + " x " + std::to_string(h) +
                              " pixels are larger than Loopcraft makes of a video (16 777 216 pixels, 4096 x 4096)",
                          platform::TErrorKind::ekRefusedBound);
    width = static_cast<int>(w);
    height = static_cast<int>(h);
}

TVideoProbe ProbeVideo(const std::string& fileName, double seconds, int width, int height)
{
    const std::unique_ptr<TVideoSource> source = TVideoSource::Open(fileName);
    TVideoProbe probe;
    probe.Info = source->Info();
    TVideoImportOptions size;
    size.Width = width;
    size.Height = height;
    int w = 0;
    int h = 0;
    ImportFrameSize(probe.Info, size, w, h);
    seconds = std::max(seconds, 0.0);
    source->SeekBefore(seconds);
    std::unique_ptr<TSourceFrame> shown;
    while (std::unique_ptr<TSourceFrame> frame = source->Next()) {
        if (shown && frame->Time > seconds)
            break;
        shown = std::move(frame);
    }
    if (!shown)
        throw EVideoError("The video holds no frame", platform::TErrorKind::ekDamagedData);
    probe.Picture = shown->Picture(w, h);
    return probe;
}

void ImportVideo(gif::TGIFImage& document, const std::string& fileName, const TVideoImportOptions& options,
                 const TVideoProgress& progress)
{
    CheckRange(options);
    const std::unique_ptr<TVideoSource> source = TVideoSource::Open(fileName);
    const TVideoInfo& info = source->Info();
    if (info.Duration > 0 && options.From >= info.Duration)
        Refuse("The range starts at " + Seconds(options.From) + " seconds, past the end of the clip at " +
               Seconds(info.Duration) + " seconds");
    int width = 0;
    int height = 0;
    ImportFrameSize(info, options, width, height);
    // Where the range ends, as far as the headers tell; 0 when they do not.
    double end = info.Duration;
    if (options.To)
        end = end > 0 ? std::min(end, *options.To) : *options.To;
    CheckBudget(info, options, end, width, height);

    TPictureFrames frames(document, options.Quality);
    TFramePlacer placer(frames, options, width, height);
    const std::int64_t total = end > options.From ? placer.Mark(end) : 0;
    source->SeekBefore(options.From);
    double reached = 0; // where the last frame read ends
    bool stopped = false;
    while (std::unique_ptr<TSourceFrame> frame = source->Next()) {
        if (options.To && frame->Time >= *options.To) {
            stopped = true;
            break;
        }
        reached = std::max(reached, frame->Time + frame->Duration);
        const std::int64_t mark = placer.Mark(frame->Time);
        placer.Take(std::move(frame));
        if (progress && !progress(std::min(mark, total), total))
            throw platform::EAbort();
    }
    if (!stopped) {
        // A file whose frames stop well short of the length its headers declare is cut short.
        const double declared = options.To ? std::min(*options.To, source->DeclaredEnd()) : source->DeclaredEnd();
        const double slack = std::max(0.25, info.FrameRate > 0 ? 3 / info.FrameRate : 0.0);
        if (source->DeclaredEnd() > 0 && reached < declared - slack)
            throw EVideoError("The video stops after " + Seconds(std::round(reached * 100) / 100) + " of the " +
                                  Seconds(std::round(source->DeclaredEnd() * 100) / 100) +
                                  " seconds its headers declare: the file is cut short or damaged",
                              platform::TErrorKind::ekDamagedData);
    }
    if (placer.Empty())
        throw EVideoError(options.To ? "No frame of the video lies in the range from " + Seconds(options.From) + " to " +
                                           Seconds(*options.To) + " seconds"
                                     : "No frame of the video lies after " + Seconds(options.From) + " seconds",
                          platform::TErrorKind::ekDamagedData);
    const double rangeEnd = stopped ? *options.To : (options.To ? std::min(*options.To, reached) : reached);
    placer.Finish(std::llround((rangeEnd - options.From) * 100));
    if (progress && !progress(total, total))
        throw platform::EAbort();
}

int ImportVideoToFile(const std::string& fileName, const std::string& out, const TVideoImportOptions& options,
                      const TVideoProgress& progress)
{
    int count = 0;
    platform::WriteFileSafely(out, [&](platform::TStream& stream) {
        gif::TGIFImage document;
        ImportVideo(document, fileName, options, progress);
        NormalizeDocument(document, false);
        document.SaveToStream(stream);
        count = document.Frames()->ItemCount();
    });
    return count;
}

std::string VideoDocumentName(const std::string& fileName)
{
    return std::filesystem::path(fileName).filename().replace_extension(".gif").string();
}

} // namespace app
