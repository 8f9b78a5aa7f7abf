#pragma once
// Importing the video stream of a small AVI file as a new animation: every video frame becomes
// a GIF frame on the web-cube palette with Floyd-Steinberg dithering, all with the delay the
// stream's frame rate implies.
//
// The reader shows each step in a progress display and stops between steps when the user has
// cancelled; the editor's progress window, the command-line tool and the tests each provide one.
#include "gif/GIFImage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace app {

// What the reader shows and asks while it works.
class IAviProgress {
public:
    virtual ~IAviProgress() = default;
    // The text of the step under way.
    virtual void SetLabel(const std::string& text) = 0;
    // The bar: its range, its position, one step forward.
    virtual void SetBarMinimum(int value) = 0;
    virtual void SetBarMaximum(int value) = 0;
    virtual void SetBarPosition(int value) = 0;
    virtual void StepBar() = 0;
    // True once the user has pressed Cancel. Asked between the steps; the pending window
    // messages, where a Cancel arrives, are served once per frame.
    virtual bool Cancelled() = 0;
};

// Files of this many bytes or more are refused.
constexpr std::uint32_t AviSizeLimit = 500000;
// The most pixels an import makes in all, frames x width x height: a file of a few dozen
// kilobytes can hold hundreds of frames of 4096 x 4096 pixels, gigabytes once decoded. This many
// take about 1 GiB on their way to GIF frames. Refused from the headers before any frame is
// decoded, and again as the frames come, whatever the file's size.
constexpr std::int64_t AviMaxPixels = std::int64_t{1} << 29;
constexpr const char* AviSizeLimitText = "AVI File Import is limited to files that are less than 500KB.";
constexpr const char* AviCancelledText = "AVI import was cancelled by the user.";
// The import made no frame of fileName (given with its folder).
std::string AviImportErrorText(const std::string& fileName);

// True when the file is too large to be imported (a file that cannot be found is not).
bool AviFileTooLarge(const std::string& fileName);

// Each frame's delay in hundredths of a second for a stream whose frames last scale / rate
// seconds: rounded to the nearest when rate is positive, scale / 100 when it is 0.
std::uint16_t AviFrameDelay(std::uint32_t scale, std::uint32_t rate);

// A decompressed frame (a packed bitmap: info header, colour table, pixel bits) as a bitmap
// file. streamPalette, the colour table of a palettized stream's format, replaces the first
// entries of the frame's own table. A frame whose header gives no image size has the size its
// width, height and bits per pixel take. Raises "Failed to decompress AVI frame" when the
// bytes do not hold what the header describes.
std::vector<std::uint8_t> AviFrameBitmapFile(const std::vector<std::uint8_t>& packedBitmap,
                                             const std::vector<std::uint8_t>& streamPalette);

// Fills the given, empty document with the frames of the first video stream of fileName,
// reporting each step to progress: one frame for each position of the stream, a position the
// file leaves empty repeating the frame before. A file that cannot be read raises a
// platform::Exception with the failing step's text ("Failed to open AVI file", "Failed to open
// AVI stream", ...), one whose frames would exceed AviMaxPixels a text that says so; errors of
// the library pass through. When the user cancels, the frames read so far stay in
// the document and the caller discards them. After a complete read the colour tables are
// merged into the global one and the first frame carries an empty comment.
void ReadAviFile(gif::TGIFImage& document, const std::string& fileName, IAviProgress& progress);

enum class TAviImportResult {
    Imported,  // the load hook has made the result the editor's document
    Cancelled, // the user pressed Cancel
    Empty,     // the file gave no frames: the caller shows AviImportErrorText
    NotSaved,  // the result could not be written; SaveGifFile has shown why
};

struct TAviImportHooks {
    // Gets the import document before the reading starts (the editor routes its progress).
    std::function<void(gif::TGIFImage& document)> Prepare;
    // Runs before the result is saved and loaded (the editor's status text).
    std::function<void()> Saving;
    // Makes the result, saved as the GIF file gifFileName, the editor's document. The file
    // is removed again once this returns or raises.
    std::function<void(const std::string& gifFileName)> Load;
};

// The import as the editor runs it, the size limit aside (AviFileTooLarge, checked first by
// the caller): reads fileName into a document of its own, and hands a complete, non-cancelled
// result to hooks.Load through a new "~LC" file in the temporary folder. Errors of the reader
// pass to the caller; the temporary file never outlives the call.
TAviImportResult RunAviImport(const std::string& fileName, IAviProgress& progress, const TAviImportHooks& hooks);

} // namespace app
