#pragma once
// Importing a video as a new animation: MP4, MOV, MKV, WebM and AVI files through FFmpeg, animated
// WebP through libwebp. A range of the clip is taken at a frame rate and a size of the caller's
// choosing, and its frames become GIF frames through TPictureFrames (BuildAnimation.h).
//
// Only the demuxers of those containers and the decoders of the common camera, screen-recorder
// and web codecs are ever used, reading the file alone (no network, no other files a container
// may name). What an import will make is worked out from the file's headers before anything is
// decoded, and refused past VideoImportPixelBudget unless the caller lifts it.
//
// Every failure raises EVideoError with a text for the user; a cancel raises platform::EAbort.
#include "gif/GIFImage.h"
#include "gif/SteadyPicture.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace app {

class EVideoError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// The import would make more than VideoImportPixelBudget pixels (its kind is ekRefusedBound).
class EVideoTooLarge : public EVideoError {
public:
    explicit EVideoTooLarge(std::string message) : EVideoError(std::move(message), platform::TErrorKind::ekRefusedBound) {}
};

// What an import makes at most unless asked for more: frames x width x height of the frames
// made, 536 870 912 pixels (a minute of 480 x 270 at 50 frames a second fits within it, or 20
// seconds of 1280 x 720 at 25).
constexpr std::int64_t VideoImportPixelBudget = std::int64_t{1} << 29;

// Frames a second an import keeps at most: a GIF frame shows for whole hundredths of a second,
// and browsers show one of 0 or 1 hundredths for 10, so 2 hundredths is the shortest.
constexpr int MaxVideoImportRateCentis = 5000; // 50 frames a second, in hundredths
constexpr int MinVideoImportDelayCentis = 2;

// What a video file says about itself.
struct TVideoInfo {
    double Duration = 0;  // seconds of video; 0 when the file does not say
    int Width = 0;        // the picture as a player shows it: pixel shape and rotation applied
    int Height = 0;
    double FrameRate = 0; // the frames a second the file declares; 0 when it does not say
};

struct TVideoImportOptions {
    double From = 0;          // seconds from the start of the clip
    std::optional<double> To; // seconds from the start of the clip; its end when none
    // Frames a second in hundredths (1 to MaxVideoImportRateCentis): the frame on screen at
    // each tick of that rate is taken, a frame that would repeat is left out and its time goes to
    // the one before. 0 takes the clip's own frames (a frame that would start less than
    // MinVideoImportDelayCentis after the one before is left out).
    int FrameRateCentis = 0;
    // The frames' size: with a width the height follows the picture's shape, and the other way
    // round; neither keeps the picture's own size. Scaled with the Lanczos filter.
    int Width = 0;
    int Height = 0;
    int Quality = gif::DefaultQuality; // 1 to 100, handed to TPictureFrames
    bool SizeLimited = true;  // refuse imports past VideoImportPixelBudget
};

// Called as the import goes: done of total hundredths of a second of the range (total 0 when
// the file does not say how long it is). Returns false to cancel.
using TVideoProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

// What a dialog shows before an import: the file's description and the picture on screen at a
// time.
struct TVideoProbe {
    TVideoInfo Info;
    std::unique_ptr<platform::TBitmap> Picture; // 24 bits a pixel
};

// Reads fileName's headers and decodes the picture on screen at seconds from the start (the
// last one when the clip is shorter), at width x height (one of them 0 follows the shape, both 0
// the picture's own size). It touches nothing shared: a dialog may run it on a thread of its own.
TVideoProbe ProbeVideo(const std::string& fileName, double seconds, int width = 0, int height = 0);

// The size of the frames an import of a clip of info makes with options; raises EVideoError for
// a size asked that cannot be made.
void ImportFrameSize(const TVideoInfo& info, const TVideoImportOptions& options, int& width, int& height);

// What an import of a clip of info with options makes, as worked out from the headers before
// anything is decoded.
struct TImportEstimate {
    std::int64_t Frames = 0; // at most; 0 when the headers do not say where the range ends
    int Width = 0;
    int Height = 0;
    bool TooLarge = false;   // past VideoImportPixelBudget, whether or not options lift the limit
};
// Raises EVideoError as ImportFrameSize does.
TImportEstimate EstimateImport(const TVideoInfo& info, const TVideoImportOptions& options);

// Fills document, which must be empty, with the frames of the range of fileName. The frames'
// delays add up to the range's running time, rounded to hundredths once, not frame by frame.
// The animation loops forever. Raises EVideoError for a file that cannot be read, a range that
// holds nothing, or (EVideoTooLarge) an import past the budget; platform::EAbort when progress
// cancels. What a failed import leaves in document is for the caller to discard. The frames are
// made as `build` makes them, through the settings store and the busy-cursor hook: call it from
// the thread that owns those (the main thread in the editor), and keep the window live through
// progress.
void ImportVideo(gif::TGIFImage& document, const std::string& fileName, const TVideoImportOptions& options,
                 const TVideoProgress& progress = {});

// ImportVideo into a new document, written to out as a GIF file through a temporary file beside
// it that replaces out only when complete; an output that cannot be written fails at once, before
// anything is decoded. Returns the number of frames written.
int ImportVideoToFile(const std::string& fileName, const std::string& out, const TVideoImportOptions& options,
                      const TVideoProgress& progress = {});

// The name of the new document made from fileName: its name without folder, with ".gif" for its
// extension ("clips/Screencast 2026.webm" gives "Screencast 2026.gif").
std::string VideoDocumentName(const std::string& fileName);

} // namespace app
