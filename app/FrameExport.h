#pragma once
// Writing chosen frames of a document as separate image files: GIF, JPEG or BMP, one file per
// frame, named after one base name. The exporter window and `loopcraft-cli export` share this,
// so both write the same names and the same bytes.
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app {

enum class TExportFormat { Gif = 0, Jpeg = 1, Bitmap = 2 };

// The GIF palette choices, in the order the exporter offers them.
enum class TExportPalette { Web = 0, Gray = 1, Monochrome = 2, Windows = 3, System20 = 4 };

struct TExportOptions {
    TExportFormat Format = TExportFormat::Gif;

    // GIF. The palette and colour count set the reduction of the document the file is made
    // from; the library applies it only to bitmaps deeper than 8 bits per pixel, and frame
    // bitmaps have 8, so each file keeps its frame's colours whatever is chosen here.
    TExportPalette Palette = TExportPalette::Web;
    int WindowsColors = 256; // for TExportPalette::Windows: 256, 128, 64, 32, 16 or 8
    // Merges the file's colour tables into one global table; without it the frame keeps its
    // table as a local one.
    bool Optimized = true;

    // JPEG: the quality track bar's position, 0 (best) to 4 (poorest); see JpegQuality.
    int QualityPosition = 2;
    bool Grayscale = false;

    // BMP: written as a black-and-white bitmap of 1 bit per pixel (see MonochromeBitmap).
    bool Monochrome = false;

    // The frame indices in the names have at least this many digits, zeros in front, so that
    // the files sort in frame order; 0 writes them unpadded.
    int IndexDigits = 0;
};

// The digits the last frame of an animation of frameCount frames takes: IndexDigits that sort.
int IndexDigitsFor(int frameCount);

// The text every derived file name carries before the frame's index.
inline constexpr const char* ExportNamePrefix = "LC1";

// What the exporter window reports when any file failed, without naming files.
inline constexpr const char* ExportFailedMessage = "An error occurred exporting one or more images.";

// ".gif", ".jpg" or ".bmp".
std::string ExportExtension(TExportFormat format);

// JPEG quality of a track bar position: 0 100, 1 75, 2 50, 3 25, 4 1 (positions outside are
// held to the nearest end).
int JpegQuality(int position);

// The reduction depth (bits) of a colour count the Windows palette offers: 256 8 down to 8 3.
// Any other count gives 8.
int ReductionDepthForColors(int colors);

// The file name of frame frameIndex: ExportNamePrefix followed by the index in decimal,
// unpadded, inserted before the last four characters (the extension) of the base name, which
// first gets the format's extension. A GIF base name always has its extension replaced by
// ".gif"; a JPEG or BMP base name keeps its extension when it already is the format's (in any
// case) and otherwise has it replaced too, so that every file is named for what it holds and
// the insertion never reaches into the folder part. anim.gif, frame 0 -> animLC10.gif.
// With indexDigits, the index is written with zeros in front to that many digits.
std::string ExportFileName(const std::string& baseName, TExportFormat format, int frameIndex, int indexDigits = 0);

// A 1-bit copy of bitmap, colour table {black, white}: a pixel becomes white when its
// luminance (0.299 R + 0.587 G + 0.114 B, the Rec. 601 weights) is at least half of full
// scale, 127.5 of 255, and black below. Fixed so that the same picture always gives the
// same file.
std::unique_ptr<platform::TBitmap> MonochromeBitmap(const platform::TBitmap& bitmap);

// Encodes bitmap as a baseline JFIF JPEG file: 3 components, or 1 when grayscale; quality 1
// to 100. An empty bitmap fails with platform::Exception.
void WriteJpeg(const platform::TBitmap& bitmap, platform::TStream& stream, int quality, bool grayscale);

// Called before each frame is written: done frames so far (0-based) of total.
using TExportProgress = std::function<void(int done, int total)>;

struct TExportFailure {
    int FrameIndex = 0;
    std::string FileName;
    std::string Reason;
};

struct TExportResult {
    std::string Refused;                  // why nothing was written (ExportRefusal), or empty
    std::vector<std::string> Written;    // file names, in the order written
    std::vector<TExportFailure> Failures; // the frames that could not be written
    bool Failed() const { return !Refused.empty() || !Failures.empty(); }
};

// The names ExportFrames writes the frames to, in the order of frames.
std::vector<std::string> ExportFileNames(const std::string& baseName, TExportFormat format, const std::vector<int>& frames,
                                         int indexDigits = 0);

// Why no frame may be exported under baseName to fileNames (ExportFileNames), or empty when they
// may. A base that names a folder ("..", "/", "pics/") has no name of its own to number the files
// after, and would scatter them beside or inside it as ".LC10.gif" or "LC10.gif". A file that is
// sourceFileName, the animation's own file, however named (a link, another spelling, another
// hard link), would replace the animation with one of its frames.
std::string ExportRefusal(const std::string& baseName, const std::vector<std::string>& fileNames,
                          const std::string& sourceFileName);

// Writes each frame of frames (indices into document, in the order given) to its derived file,
// unless ExportRefusal refuses them all, with sourceFileName the file the document was read from
// (empty when none). A frame that cannot be read or written does not stop the others; its
// failure is listed. Every file goes through a temporary file beside it and replaces an
// existing file only when complete, so a failure leaves the old file as it was and no temporary
// file behind.
TExportResult ExportFrames(gif::TGIFImage& document, const std::vector<int>& frames, const std::string& baseName,
                           const TExportOptions& options, const TExportProgress& progress = {},
                           const std::string& sourceFileName = {});

// Writes one bitmap to fileName in the chosen format, safely as ExportFrames does. Throws
// when it cannot.
void ExportBitmap(const platform::TBitmap& bitmap, const std::string& fileName, const TExportOptions& options);

} // namespace app
