/*
 * Writes single frames of an animation, or any bitmap, as GIF, JPEG or BMP files, and derives the
 * files' names from one base name. ExportFrames first builds every name through ExportFileNames
 * and asks ExportRefusal whether the export may go ahead at all. It then hands a copy of each
 * frame's bitmap to ExportBitmap, which picks WriteGif, WriteJpeg or WriteBitmap by format inside
 * platform::WriteFileSafely. A frame that fails is recorded and the loop goes on. JPEG encoding
 * goes through libjpeg with a setjmp/longjmp error handler, kept in CompressJpeg so that no C++
 * object is alive when libjpeg jumps out.
 */
#include "app/FrameExport.h"

#include "platform/Exceptions.h"
#include "platform/Folders.h"
#include "platform/SafeFile.h"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <jpeglib.h>

namespace app {

namespace {

bool SameTextIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast to unsigned char keeps std::tolower defined for bytes above 127, which a
               // plain char may hold as a negative value.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The base name with the format's extension: the one it has when that already is the format's
// (JPEG and BMP), else its extension (from the last dot of its file part) replaced or added.
std::string WithFormatExtension(const std::string& baseName, TExportFormat format)
{
    const std::string extension = ExportExtension(format);
    // The file part starts after the last slash, or at 0 when there is none: "pics/anim.gif" gives
    // 5.
    const std::size_t fileStart = baseName.rfind('/') == std::string::npos ? 0 : baseName.rfind('/') + 1;
    const std::size_t dot = baseName.rfind('.');
    // A dot before the file part belongs to a folder. For "pics.v2/anim" the dot is at 4 and
    // fileStart is 8, so the name has no extension and becomes "pics.v2/anim.jpg".
    const bool hasExtension = dot != std::string::npos && dot >= fileStart;
    const std::string stem = hasExtension ? baseName.substr(0, dot) : baseName;
    // The extension is compared without regard to case, so "Photo.JPG" is kept as it is for JPEG.
    // A GIF name is always rebuilt, so "anim.GIF" becomes "anim.gif".
    if (format != TExportFormat::Gif && hasExtension && SameTextIgnoringCase(baseName.substr(dot), extension))
        return baseName;
    return stem + extension;
}

gif::TReductionMethod ReductionOf(TExportPalette palette)
{
    switch (palette) {
    case TExportPalette::Web: return gif::redWebCube216;
    case TExportPalette::Gray: return gif::redGray256;
    case TExportPalette::Monochrome: return gif::redBlackWhite;
    case TExportPalette::Windows: return gif::redOctree;
    case TExportPalette::System20: return gif::redSystem20;
    }
    // Reached only by a value outside the enumerators, which gets the web palette.
    return gif::redWebCube216;
}

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// into WriteJpeg, which turns the message into an exception outside libjpeg's frames.
struct TJpegErrorManager {
    // Public must stay the first member: libjpeg hands back only &Public as info->err, and
    // JpegErrorExit casts that pointer to the whole manager.
    jpeg_error_mgr Public;
    std::jmp_buf Return;
    char Message[JMSG_LENGTH_MAX];
};

extern "C" void JpegErrorExit(j_common_ptr info)
{
    auto* manager = reinterpret_cast<TJpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->Message);
    // Returns to the setjmp in CompressJpeg with 1. No C++ destructor lies between the two frames.
    std::longjmp(manager->Return, 1);
}

// Warnings are dropped rather than printed. Only fatal errors, through JpegErrorExit, reach the
// caller.
extern "C" void JpegOutputMessage(j_common_ptr) {}

// The compression itself, in a frame of plain C objects only, so that leaving it by longjmp
// skips no destructor. rows: 24-bit rows in blue, green, red order, stride bytes apart.
// Returns false with the message in manager.Message.
bool CompressJpeg(TJpegErrorManager& manager, const std::uint8_t* rows, int stride, int width, int height,
                  int quality, bool grayscale, unsigned char** output, unsigned long* outputSize)
{
    // Declared before setjmp so that the error branch can still destroy it after a jump.
    jpeg_compress_struct info;
    info.err = jpeg_std_error(&manager.Public);
    manager.Public.error_exit = JpegErrorExit;
    manager.Public.output_message = JpegOutputMessage;
    // setjmp gives 0 on the first pass and 1 after JpegErrorExit jumps back here. The second path
    // frees libjpeg's state and reports failure, with the message already in manager.Message.
    if (setjmp(manager.Return) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // libjpeg allocates the output buffer itself and sets *output and *outputSize. WriteJpeg
    // releases the buffer with std::free whether or not compression succeeded.
    jpeg_mem_dest(&info, output, outputSize);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    // Matches the 24-bit rows, whose bytes run blue, green, red. libjpeg converts from this to its
    // own colour space.
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    if (grayscale)
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    // Baseline: 8-bit quantization tables whatever the quality, and sequential (the defaults
    // are not progressive).
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Each row starts stride bytes after the one before it. The cast exists only because
        // JSAMPROW is not a pointer to const.
        JSAMPROW row = const_cast<JSAMPROW>(rows + static_cast<std::size_t>(info.next_scanline) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

void WriteGif(const platform::TBitmap& bitmap, platform::TStream& stream, const TExportOptions& options)
{
    gif::TGIFImage document;
    document.ReductionMethod = ReductionOf(options.Palette);
    // Only the Windows palette takes a colour count: WindowsColors 16 gives depth 4.
    if (options.Palette == TExportPalette::Windows)
        document.SetReductionDepth(ReductionDepthForColors(options.WindowsColors));
    document.Assign(&bitmap);
    if (document.Empty())
        throw platform::Exception("The picture gives no frame");
    // Merges the frame's table into one global table. Without it the frame keeps a local table.
    if (options.Optimized)
        gif::UnifyColorMaps(document);
    document.SaveToStream(stream);
}

void WriteBitmap(const platform::TBitmap& bitmap, platform::TStream& stream, bool monochrome)
{
    if (monochrome) {
        // The 1-bit copy is written in place of the bitmap.
        MonochromeBitmap(bitmap)->SaveToStream(stream);
        return;
    }
    platform::TBitmap output;
    // A copy is written because the caller's bitmap is const.
    output.Assign(&bitmap);
    output.SaveToStream(stream);
}

} // namespace

std::string ExportExtension(TExportFormat format)
{
    switch (format) {
    case TExportFormat::Gif: return ".gif";
    case TExportFormat::Jpeg: return ".jpg";
    case TExportFormat::Bitmap: return ".bmp";
    }
    return ".gif";
}

int JpegQuality(int position)
{
    constexpr int Qualities[] = {100, 75, 50, 25, 1};
    // Out-of-range positions are held to the ends: 7 gives quality 1, and -2 gives 100.
    return Qualities[std::clamp(position, 0, 4)];
}

int ReductionDepthForColors(int colors)
{
    // Only powers of two from 8 to 256 map to a depth: 16 gives 4. Any other count, such as 100 or
    // 512, falls through to 8.
    for (int bits = 3; bits <= 8; ++bits)
        if (colors == 1 << bits)
            return bits;
    return 8;
}

// 12 frames give a last index of 11, so 2 digits. Both 0 and 1 frames give "0", so 1 digit.
int IndexDigitsFor(int frameCount) { return static_cast<int>(std::to_string(std::max(frameCount - 1, 0)).size()); }

std::string ExportFileName(const std::string& baseName, TExportFormat format, int frameIndex, int indexDigits)
{
    std::string name = WithFormatExtension(baseName, format);
    std::string index = std::to_string(frameIndex);
    if (static_cast<int>(index.size()) < indexDigits)
        index.insert(0, static_cast<std::size_t>(indexDigits) - index.size(), '0');
    // Every format's extension is four characters, so the prefix and index go just before it. Base
    // "anim.gif", frame 3, 2 digits: "03" is padded, and the result is "animLC103.gif".
    name.insert(name.size() - 4, ExportNamePrefix + index);
    return name;
}

std::unique_ptr<platform::TBitmap> MonochromeBitmap(const platform::TBitmap& bitmap)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    auto result = std::make_unique<platform::TBitmap>(width, height, platform::TPixelFormat::pf1bit);
    // Index 0 is black and index 1 is white, so a cleared bit is a black pixel.
    result->SetColorTable({{0, 0, 0, 0}, {255, 255, 255, 0}});
    platform::TBitmap rgb;
    rgb.Assign(&bitmap);
    rgb.SetPixelFormat(platform::TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = rgb.ScanLine(y);
        std::uint8_t* target = result->ScanLine(y);
        // The whole row is cleared, padding included. Pixels therefore start black and the padding
        // bytes are always zero.
        std::fill(target, target + result->Stride(), std::uint8_t{0});
        for (int x = 0; x < width; ++x) {
            const int blue = source[3 * x];
            const int green = source[3 * x + 1];
            const int red = source[3 * x + 2];
            // 299 R + 587 G + 114 B runs to 255000 at white; half of that is the threshold.
            if (2 * (299 * red + 587 * green + 114 * blue) >= 255000)
                target[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    return result;
}

void WriteJpeg(const platform::TBitmap& bitmap, platform::TStream& stream, int quality, bool grayscale)
{
    if (bitmap.Empty())
        throw platform::Exception("A JPEG file needs a picture of at least one pixel");
    platform::TBitmap rgb;
    rgb.Assign(&bitmap);
    rgb.SetPixelFormat(platform::TPixelFormat::pf24bit);
    // The rows are contiguous, top row first: ScanLine(1) - ScanLine(0) is the stride.
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(rgb.Stride()) * rgb.Height());
    for (int y = 0; y < rgb.Height(); ++y)
        std::copy_n(rgb.ScanLine(y), rgb.Stride(), rows.begin() + static_cast<std::ptrdiff_t>(y) * rgb.Stride());

    // Value-initialised, so Message is an empty C string until libjpeg formats one.
    TJpegErrorManager manager{};
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    const bool ok = CompressJpeg(manager, rows.data(), rgb.Stride(), rgb.Width(), rgb.Height(),
                                 std::clamp(quality, 1, 100), grayscale, &output, &outputSize);
    // Frees libjpeg's buffer on both the throwing and the writing path. When output is still null,
    // std::free does nothing.
    struct TFree {
        unsigned char* Memory;
        ~TFree() { std::free(Memory); }
    } release{output};
    if (!ok)
        throw platform::Exception(std::string("JPEG encoding failed: ") + manager.Message);
    stream.WriteBuffer(output, static_cast<std::int64_t>(outputSize));
}

void ExportBitmap(const platform::TBitmap& bitmap, const std::string& fileName, const TExportOptions& options)
{
    // Any exception from the writers leaves the lambda and propagates out of ExportBitmap.
    platform::WriteFileSafely(fileName, [&](platform::TStream& stream) {
        switch (options.Format) {
        case TExportFormat::Gif: WriteGif(bitmap, stream, options); break;
        case TExportFormat::Jpeg: WriteJpeg(bitmap, stream, JpegQuality(options.QualityPosition), options.Grayscale); break;
        case TExportFormat::Bitmap: WriteBitmap(bitmap, stream, options.Monochrome); break;
        }
    });
}

std::vector<std::string> ExportFileNames(const std::string& baseName, TExportFormat format, const std::vector<int>& frames,
                                         int indexDigits)
{
    std::vector<std::string> names;
    names.reserve(frames.size());
    // Names follow the order of frames. A frame listed twice gets the same name both times, so its
    // second write replaces its first.
    for (const int index : frames)
        names.push_back(ExportFileName(baseName, format, index, indexDigits));
    return names;
}

std::string ExportRefusal(const std::string& baseName, const std::vector<std::string>& fileNames,
                          const std::string& sourceFileName)
{
    const std::size_t slash = baseName.rfind('/');
    const std::string filePart = slash == std::string::npos ? baseName : baseName.substr(slash + 1);
    // An empty file part ("pics/") gives the example "pics/frame.gif", ".." gives "../frame.gif",
    // and an empty base gives "frame.gif".
    if (filePart.empty() || filePart == "." || filePart == "..") {
        const std::string example = baseName + (filePart.empty() ? "" : "/") + "frame" + ExportExtension(TExportFormat::Gif);
        return "\"" + baseName + "\" names a folder; the frames' files are named after a file name, such as \"" +
               example + "\"";
    }
    // With no source file, only the folder check applies. Otherwise the first name that is the
    // same file as the source is reported.
    if (!sourceFileName.empty())
        for (const std::string& name : fileNames)
            if (platform::SameFile(name, sourceFileName))
                return name + " is the animation's own file " + sourceFileName +
                       ": exporting would replace the animation with one of its frames";
    return {};
}

TExportResult ExportFrames(gif::TGIFImage& document, const std::vector<int>& frames, const std::string& baseName,
                           const TExportOptions& options, const TExportProgress& progress,
                           const std::string& sourceFileName)
{
    TExportResult result;
    const std::vector<std::string> fileNames = ExportFileNames(baseName, options.Format, frames, options.IndexDigits);
    result.Refused = ExportRefusal(baseName, fileNames, sourceFileName);
    // A refusal returns before progress is ever called, with nothing written.
    if (!result.Refused.empty())
        return result;
    const int total = static_cast<int>(frames.size());
    for (int done = 0; done < total; ++done) {
        // Called before each frame, so the last call is (total - 1, total) and there is none after
        // the loop.
        if (progress)
            progress(done, total);
        const int index = frames[done];
        const std::string& fileName = fileNames[static_cast<std::size_t>(done)];
        try {
            // An index outside the document becomes a listed failure, like any other exception in
            // this block.
            if (index < 0 || index >= document.Frames()->ItemCount())
                throw platform::Exception("The animation has no frame " + std::to_string(index));
            const platform::TBitmap* frameBitmap = document.Frame(index)->FrameBitmap();
            if (frameBitmap == nullptr || frameBitmap->Empty())
                throw platform::Exception("Frame " + std::to_string(index) + " has no picture");
            // The frame at its own size, not composed with the others; a copy, because
            // writing converts it and the frame's own bitmap stays as the document shows it.
            platform::TBitmap work;
            work.Assign(frameBitmap);
            ExportBitmap(work, fileName, options);
            result.Written.push_back(fileName);
        } catch (const std::exception& error) {
            result.Failures.push_back({index, fileName, error.what()});
        }
    }
    return result;
}

} // namespace app
