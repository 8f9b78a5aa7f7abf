/*
 * Turns a video file into the frames of a GIF document. The options are checked, a TVideoSource is
 * opened, and the size and estimate are worked out from its headers. The source is then seeked and
 * read frame by frame, and each frame goes to a TFramePlacer, which places it through
 * TPictureFrames. A read that stops short of the declared length is refused, and the placer is
 * told the range's running time. ProbeVideo reads a single picture through the same kind of
 * source.
 */
#include "app/VideoImport.h"

#include "app/AVIFile.h"
#include "app/BuildAnimation.h"
#include "app/FramePlacer.h"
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

// Default stream formatting with up to six significant digits: 2.5 gives "2.5" and 1.0 gives "1".
std::string Seconds(double seconds)
{
    std::ostringstream text;
    text << seconds;
    return text.str();
}

// A NaN or infinite start or end fails the isfinite tests, and a To equal to From counts as empty.
// A rate of 0 passes and means the clip's own frames.
void CheckRange(const TVideoImportOptions& options)
{
    if (!std::isfinite(options.From) || options.From < 0)
        Refuse("The range must start at 0 seconds or later, not " + Seconds(options.From));
    if (options.To && (!std::isfinite(*options.To) || *options.To <= options.From))
        Refuse("The range from " + Seconds(options.From) + " to " + Seconds(*options.To) + " seconds is empty");
    if (options.FrameRateCentis < 0 || options.FrameRateCentis > MaxVideoImportRateCentis)
        Refuse("The frame rate must be from 0.01 to 50 frames a second");
}

} // namespace

// A given width sets the height from the picture's shape, rounded and at least 1: 480 wide from
// 1920 x 1080 gives 480 x 1080 / 1920 = 270. With neither given, the picture's own size is kept.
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
    // Worked in 64 bits, so the product cannot overflow before it is compared.
    if (w > 65535 || h > 65535 || w * h > MaxVideoFramePixels)
        throw EVideoError("Frames of " + std::to_string(w) + " x " + std::to_string(h) +
                              " pixels are larger than Loopcraft makes of a video (16 777 216 pixels, 4096 x 4096)",
                          platform::TErrorKind::ekRefusedBound);
    width = static_cast<int>(w);
    height = static_cast<int>(h);
}

TImportEstimate EstimateImport(const TVideoInfo& info, const TVideoImportOptions& options)
{
    TImportEstimate estimate;
    ImportFrameSize(info, options, estimate.Width, estimate.Height);
    // The range ends at the smaller of the clip's length and To. An unknown length (0) defers to
    // To, and with neither the estimate keeps 0 frames.
    double end = info.Duration;
    if (options.To)
        end = end > 0 ? std::min(end, *options.To) : *options.To;
    if (end <= options.From)
        return estimate;
    // One frame at the start and one a tick of the rate after it (the clip's own rate when it
    // says, else the most kept).
    int rate = options.FrameRateCentis;
    if (rate == 0)
        rate = info.FrameRate > 0 ? static_cast<int>(std::min<double>(std::ceil(info.FrameRate * 100), MaxVideoImportRateCentis))
                                  : MaxVideoImportRateCentis;
    // 10 seconds at 2500 hundredths (25 a second) gives ceil(250) + 1 = 251 frames. TooLarge
    // compares in double, so the product cannot overflow.
    const double frames = std::ceil((end - options.From) * rate / 100) + 1;
    estimate.Frames = static_cast<std::int64_t>(frames);
    estimate.TooLarge = frames * estimate.Width * estimate.Height > static_cast<double>(VideoImportPixelBudget);
    return estimate;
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
    // Keeps the last frame read whose time is not past seconds. The first frame after the seek is
    // kept whatever its time, so a time too early or too late still yields a picture.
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
    // Only a known length (above 0) can refuse a start past it before anything is decoded.
    if (info.Duration > 0 && options.From >= info.Duration)
        Refuse("The range starts at " + Seconds(options.From) + " seconds, past the end of the clip at " +
               Seconds(info.Duration) + " seconds");
    const TImportEstimate estimate = EstimateImport(info, options);
    if (options.SizeLimited && estimate.TooLarge)
        ThrowVideoTooLarge(estimate.Frames, estimate.Width, estimate.Height, true);
    const int width = estimate.Width;
    const int height = estimate.Height;
    // Where the range ends, as far as the headers tell; 0 when they do not.
    double end = info.Duration;
    if (options.To)
        end = end > 0 ? std::min(end, *options.To) : *options.To;

    TPictureFrames frames(document, options.Quality);
    TFramePlacer placer(frames, options, width, height);
    // With no known end, total is 0, which progress reads as an unknown length.
    const std::int64_t total = end > options.From ? placer.Mark(end) : 0;
    source->SeekBefore(options.From);
    double reached = 0; // where the last frame read ends
    bool stopped = false;
    while (std::unique_ptr<TSourceFrame> frame = source->Next()) {
        // A frame at or past To ends the reading. stopped records that the range then ends at To
        // rather than at what was read.
        if (options.To && frame->Time >= *options.To) {
            stopped = true;
            break;
        }
        reached = std::max(reached, frame->Time + frame->Duration);
        const std::int64_t mark = placer.Mark(frame->Time);
        placer.Take(std::move(frame));
        // done is capped at total, since frames can run past the end the headers gave.
        if (progress && !progress(std::min(mark, total), total))
            throw platform::EAbort();
    }
    if (!stopped) {
        // A file whose frames stop well short of the length its headers declare is cut short.
        const double declared = options.To ? std::min(*options.To, source->DeclaredEnd()) : source->DeclaredEnd();
        // The allowance is the larger of a quarter second and three frames at the declared rate:
        // 0.25 s at 25 a second, 0.3 s at 10. With a declared 10 s at 25 a second, a read reaching
        // 9.8 s passes and one reaching 9.7 s is refused.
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
    // Rounded to hundredths once, here: a range from 1.0 to 3.456 seconds gives 246 hundredths for
    // the placer to share out.
    const double rangeEnd = stopped ? *options.To : (options.To ? std::min(*options.To, reached) : reached);
    placer.Finish(std::llround((rangeEnd - options.From) * 100));
    if (progress && !progress(total, total))
        throw platform::EAbort();
}

int ImportVideoToFile(const std::string& fileName, const std::string& out, const TVideoImportOptions& options,
                      const TVideoProgress& progress)
{
    int count = 0;
    // The whole import runs inside the write, so out is replaced only when the import and the save
    // both succeed.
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
    // filename() drops the folders before the extension is replaced, so a name with no extension
    // gains ".gif".
    return std::filesystem::path(fileName).filename().replace_extension(".gif").string();
}

} // namespace app
