/*
 * Writes the frames of a loaded GIF as binary PGM or PPM files into a directory: the raw colour
 * indices of each frame, each frame rendered in RGB, or the animation composed onto the logical
 * screen along with a timing.txt. Before anything is written, PlannedBytes estimates the total
 * size and the command refuses output over 1 GiB unless the limit is lifted; the directory is
 * created only after that check. Dithering is cleared on the document before any rendering. Each
 * picture goes through WriteOutput, and the first failed write ends the command with ExitFailed,
 * leaving the files already written in place.
 */
#include "cli/Commands.h"
#include "cli/Options.h"
#include "gif/GIFImage.h"
#include "gif/Painter.h"
#include "platform/Bitmap.h"
#include "platform/Threads.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <iostream>

namespace cli {

namespace {

// "%03d" pads to at least three digits: 7 gives "007.pgm" and 1234 gives "1234.pgm". snprintf cuts
// the name to fit the 32-byte buffer rather than overrunning it.
std::string FrameFileName(int index, const char* extension)
{
    char name[32];
    std::snprintf(name, sizeof name, "%03d.%s", index, extension);
    return name;
}

// A binary PGM (P5) or PPM (P6) header.
std::string PictureHeader(const char* magic, int width, int height)
{
    // Example: ("P6", 320, 200) gives "P6\n320 200\n255\n", 15 bytes; the maximum value 255 means
    // one byte per sample.
    return std::string(magic) + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
}

// The size of a picture file: its header and bytesPerPixel a pixel.
std::int64_t PictureBytes(int width, int height, int bytesPerPixel)
{
    // The P5 header is used for both kinds of file because "P5" and "P6" have the same length. The
    // int64 cast on the first factor keeps the whole product in 64 bits. Example: 320 x 200 at 3
    // bytes is 15 + 192000 = 192015.
    return static_cast<std::int64_t>(PictureHeader("P5", width, height).size()) +
           static_cast<std::int64_t>(width) * height * bytesPerPixel;
}

// Binary PGM of the frame's colour indices at the frame's own size.
bool WriteIndexPGM(const std::filesystem::path& path, const gif::TGIFSubImage& frame)
{
    // The header is written first, then the frame's pixel buffer as it is stored.
    return WriteOutput(path.string(), [&frame](platform::TStream& out) {
        const std::string header = PictureHeader("P5", frame.Width(), frame.Height());
        out.WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
        out.WriteBuffer(frame.Pixels(), frame.PixelBytes());
    });
}

// Binary PPM of a rendered bitmap.
bool WriteRGBPPM(const std::filesystem::path& path, const platform::TBitmap& bitmap)
{
    // The whole file is built in memory; the reserve makes room for the header plus three bytes a
    // pixel up front, so the appends below do not reallocate.
    std::string picture = PictureHeader("P6", bitmap.Width(), bitmap.Height());
    picture.reserve(picture.size() +
                    static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height()) * 3);
    // Rows run top to bottom and pixels left to right, with red, green and blue in that order, as
    // P6 expects.
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const platform::TColor color = bitmap.PixelColor(x, y);
            // Reading each channel through RedOf, GreenOf and BlueOf keeps the output independent
            // of the byte order inside TColor.
            picture.push_back(static_cast<char>(platform::RedOf(color)));
            picture.push_back(static_cast<char>(platform::GreenOf(color)));
            picture.push_back(static_cast<char>(platform::BlueOf(color)));
        }
    return WriteOutput(path.string(), [&picture](platform::TStream& out) {
        out.WriteBuffer(picture.data(), static_cast<std::int64_t>(picture.size()));
    });
}

// Plays the document once onto a canvas of the logical screen size and writes the picture
// after each frame is drawn, with the frame's index and delay in timing.txt.
int WriteComposed(gif::TGIFImage& document, const std::string& file, const std::filesystem::path& dir)
{
    std::string timing;
    platform::TBitmap screen;
    int pictures = 0;
    // After a picture fails the rest are skipped: timing.txt then lists exactly the pictures
    // written, line n for picture n.
    bool failed = false;
    try {
        // The callback runs after each frame is drawn onto screen and receives that frame's index.
        gif::ComposeAnimation(document, screen, [&](int index) {
            // Files are numbered by the pictures counter, not by the frame index, so the names run
            // 000, 001 and so on without gaps.
            if (!WriteRGBPPM(dir / FrameFileName(pictures, "ppm"), screen)) {
                failed = true;
                return false;
            }
            ++pictures;
            const gif::TGIFSubImage& frame = *document.Frame(index);
            // A frame without a control extension is listed with delay 0. Each line is "index
            // delay".
            timing += std::to_string(index) + " " +
                      std::to_string(frame.ControlExt() != nullptr ? frame.ControlExt()->DelayCentis() : 0) + "\n";
            return true;
        });
    } catch (const std::exception& e) {
        std::cerr << "loopcraft-cli: " << file << ": " << e.what() << "\n";
        return ExitFailed;
    }
    // timing.txt is written even after a picture failed, so it matches the files that exist; the
    // command still returns ExitFailed.
    if (!WriteOutput((dir / "timing.txt").string(), [&timing](platform::TStream& out) {
            out.WriteBuffer(timing.data(), static_cast<std::int64_t>(timing.size()));
        }))
        return ExitFailed;
    return failed ? ExitFailed : ExitOk;
}

// What frames writes at most without --no-size-limit.
constexpr std::int64_t FramesSizeLimit = std::int64_t{1} << 30;

// The bytes the pictures will take: exactly for single frames; for the composed animation a
// picture of the logical screen per frame, the most a playback can show.
std::int64_t PlannedBytes(gif::TGIFImage& document, bool rgb, bool composed)
{
    // In composed mode every frame counts, empty ones included, because each frame yields one
    // screen-sized picture. Example: 100 frames on a 640 x 480 screen take 100 x (15 + 921600) =
    // 92161500 bytes.
    const int frames = document.Frames()->ItemCount();
    if (composed)
        return frames * PictureBytes(document.Width(), document.Height(), 3);
    std::int64_t total = 0;
    for (int i = 0; i < frames; ++i) {
        const gif::TGIFSubImage& frame = *document.Frame(i);
        // Empty frames are skipped here just as the writing loop in RunFrames skips them, so the
        // estimate is exact.
        if (!frame.IsEmpty())
            total += PictureBytes(frame.Width(), frame.Height(), rgb ? 3 : 1);
    }
    return total;
}

} // namespace

int RunFrames(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    bool rgb = false;
    bool composed = false;
    bool sizeLimited = true;
    TOptionParser options(
        "Usage: loopcraft-cli frames FILE DIR [--indices | --rgb | --composed] [--no-size-limit]\n",
        "Writes each frame that has pixels, NNN being the frame's index from 0:\n"
        "  --indices  (the default) DIR/NNN.pgm: a binary PGM of the frame's colour indices\n"
        "             at the frame's own size\n"
        "  --rgb      DIR/NNN.ppm: a binary PPM of the frame rendered at its own size with the\n"
        "             colours of its colour table, without dithering\n"
        "  --composed DIR/NNN.ppm: the animation played once, without waiting, onto a canvas of\n"
        "             the logical screen size, following each frame's disposal and transparency;\n"
        "             the picture after each frame is drawn, NNN counting the pictures from 0.\n"
        "             The canvas starts filled with the background colour of the global colour\n"
        "             table (white when there is none). DIR/timing.txt holds a line per picture\n"
        "             written: the frame index and the delay the frame carries, in hundredths of a\n"
        "             second\n"
        "DIR is created when missing. A few hundred bytes of GIF can stand for gigabytes of\n"
        "pictures: when the pictures would take more than 1 GiB in all, nothing is written and\n"
        "the command fails, unless --no-size-limit is given.\n"
        "Exit codes: 0 written, 1 loading, rendering or writing failed or the pictures would be\n"
        "too large (the error on stderr), 2 usage error.\n");
    // --indices and --rgb write to the same flag, so whichever comes last wins. --composed is
    // separate and, when set, takes precedence over both.
    options.Flag("--indices", [&rgb] { rgb = false; });
    options.Flag("--rgb", rgb);
    options.Flag("--composed", composed);
    // sizeLimited starts true, and the third argument is the value --no-size-limit stores in it.
    options.Flag("--no-size-limit", sizeLimited, false);
    options.Operands(2, files);
    if (const auto exitCode = options.Parse(args))
        return *exitCode;

    gif::TGIFImage document;
    if (!LoadDocument(files[0], document, nullptr))
        return ExitFailed;
    // Clears only the paintDither bit and keeps the other flags. The cast is needed because ~
    // turns the enumerator into an int.
    document.SetPaintFlags(document.PaintFlags() & static_cast<gif::TPaintFlags>(~gif::paintDither));
    // Checked before the directory is created, so a refused run leaves nothing behind.
    if (sizeLimited) {
        const std::int64_t planned = PlannedBytes(document, rgb, composed);
        if (planned > FramesSizeLimit) {
            std::cerr << "loopcraft-cli: " << files[0] << ": the pictures would take " << Bytes(planned)
                      << ", more than the limit of " << Bytes(FramesSizeLimit)
                      << " (1 GiB); nothing was written. Give --no-size-limit to write them anyway\n";
            return ExitFailed;
        }
    }
    const std::filesystem::path dir(files[1]);
    std::error_code error;
    // The error_code overload does not throw, and a directory that already exists is not an error.
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::cerr << "loopcraft-cli: cannot create " << dir << ": " << error.message() << "\n";
        return ExitFailed;
    }
    if (composed)
        return WriteComposed(document, files[0], dir);
    // Files are named by the frame index, so the numbering has gaps where frames are empty.
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        gif::TGIFSubImage& frame = *document.Frame(i);
        if (frame.IsEmpty())
            continue;
        const auto path = dir / FrameFileName(i, rgb ? "ppm" : "pgm");
        bool written = false;
        if (rgb) {
            const platform::TBitmap* bitmap = nullptr;
            try {
                // FrameBitmap can fail by throwing or by returning null; either way the command
                // stops at this frame.
                bitmap = frame.FrameBitmap();
            } catch (const std::exception& e) {
                std::cerr << "loopcraft-cli: " << files[0] << ": frame " << i << ": " << e.what() << "\n";
                return ExitFailed;
            }
            if (bitmap == nullptr) {
                std::cerr << "loopcraft-cli: " << files[0] << ": frame " << i << ": nothing was rendered\n";
                return ExitFailed;
            }
            written = WriteRGBPPM(path, *bitmap);
        } else {
            written = WriteIndexPGM(path, frame);
        }
        // The loop stops at the first file that could not be written.
        if (!written)
            return ExitFailed;
    }
    return ExitOk;
}

} // namespace cli
