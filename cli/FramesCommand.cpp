#include "cli/Commands.h"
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

std::string FrameFileName(int index, const char* extension)
{
    char name[32];
    std::snprintf(name, sizeof name, "%03d.%s", index, extension);
    return name;
}

// Binary PGM of the frame's colour indices at the frame's own size.
bool WriteIndexPGM(const std::filesystem::path& path, const gif::TGIFSubImage& frame)
{
    return WriteOutput(path.string(), [&frame](platform::TStream& out) {
        const std::string header =
            "P5\n" + std::to_string(frame.Width()) + " " + std::to_string(frame.Height()) + "\n255\n";
        out.WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
        out.WriteBuffer(frame.Pixels(), frame.PixelBytes());
    });
}

// Binary PPM of a rendered bitmap.
bool WriteRGBPPM(const std::filesystem::path& path, const platform::TBitmap& bitmap)
{
    std::string picture = "P6\n" + std::to_string(bitmap.Width()) + " " + std::to_string(bitmap.Height()) + "\n255\n";
    picture.reserve(picture.size() +
                    static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height()) * 3);
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const platform::TColor color = bitmap.PixelColor(x, y);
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
    bool failed = false;
    // The painter plays on a thread of its own and reports an error it meets, rather than
    // raising it here: a playback cut short must not pass for a complete one.
    std::string stopped;
    const gif::TPainterErrorReceiver receiver([&stopped](const std::string& message) { stopped = message; });
    // Composition is a still picture per frame: dithering would only add noise.
    document.SetPaintFlags(document.PaintFlags() & static_cast<gif::TPaintFlags>(~gif::paintDither));
    try {
        const bool played = gif::PlayOnce(document, screen, [&](int index) {
            failed = !WriteRGBPPM(dir / FrameFileName(pictures++, "ppm"), screen) || failed;
            const gif::TGIFSubImage& frame = *document.Frame(index);
            timing += std::to_string(index) + " " +
                      std::to_string(frame.ControlExt() != nullptr ? frame.ControlExt()->DelayCentis() : 0) + "\n";
        });
        if (!played) {
            std::cerr << "loopcraft-cli: " << file << ": nothing to compose on a logical screen of "
                      << document.Width() << " x " << document.Height() << "\n";
            return ExitFailed;
        }
    } catch (const std::exception& e) {
        std::cerr << "loopcraft-cli: " << file << ": " << e.what() << "\n";
        return ExitFailed;
    }
    if (!stopped.empty()) {
        std::cerr << "loopcraft-cli: " << file << ": playback stopped: " << stopped << "\n";
        return ExitFailed;
    }
    if (!WriteOutput((dir / "timing.txt").string(), [&timing](platform::TStream& out) {
            out.WriteBuffer(timing.data(), static_cast<std::int64_t>(timing.size()));
        }))
        return ExitFailed;
    return failed ? ExitFailed : ExitOk;
}

} // namespace

int RunFrames(const std::vector<std::string>& args)
{
    constexpr const char* usage = "Usage: loopcraft-cli frames FILE DIR [--indices | --rgb | --composed]\n";
    if (WantsHelp(args)) {
        std::cout << usage
                  << "Writes each frame that has pixels, NNN being the frame's index from 0:\n"
                     "  --indices  (the default) DIR/NNN.pgm: a binary PGM of the frame's colour indices\n"
                     "             at the frame's own size\n"
                     "  --rgb      DIR/NNN.ppm: a binary PPM of the frame rendered at its own size with the\n"
                     "             colours of its colour table, without dithering\n"
                     "  --composed DIR/NNN.ppm: the animation played once, without waiting, onto a canvas of\n"
                     "             the logical screen size, following each frame's disposal and transparency;\n"
                     "             the picture after each frame is drawn, NNN counting the pictures from 0.\n"
                     "             The canvas starts filled with the background colour of the global colour\n"
                     "             table (white when there is none). DIR/timing.txt holds a line per picture:\n"
                     "             the frame index and the delay the frame carries, in hundredths of a second\n"
                     "DIR is created when missing.\n"
                     "Exit codes: 0 written, 1 loading, rendering or writing failed (the error on stderr),\n"
                     "2 usage error.\n";
        return ExitOk;
    }
    std::vector<std::string> files;
    bool rgb = false;
    bool composed = false;
    for (const std::string& arg : args) {
        if (arg == "--rgb")
            rgb = true;
        else if (arg == "--composed")
            composed = true;
        else if (arg == "--indices")
            rgb = false;
        else if (arg.rfind("--", 0) == 0) {
            std::cerr << "loopcraft-cli: unknown option '" << arg << "'\n" << usage;
            return ExitUsage;
        } else
            files.push_back(arg);
    }
    if (files.size() != 2) {
        std::cerr << usage;
        return ExitUsage;
    }
    gif::TGIFImage document;
    if (!LoadDocument(files[0], document, nullptr))
        return ExitFailed;
    document.SetPaintFlags(document.PaintFlags() & static_cast<gif::TPaintFlags>(~gif::paintDither));
    const std::filesystem::path dir(files[1]);
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::cerr << "loopcraft-cli: cannot create " << dir << ": " << error.message() << "\n";
        return ExitFailed;
    }
    if (composed)
        return WriteComposed(document, files[0], dir);
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        gif::TGIFSubImage& frame = *document.Frame(i);
        if (frame.IsEmpty())
            continue;
        const auto path = dir / FrameFileName(i, rgb ? "ppm" : "pgm");
        bool written = false;
        if (rgb) {
            const platform::TBitmap* bitmap = nullptr;
            try {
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
        if (!written)
            return ExitFailed;
    }
    return ExitOk;
}

} // namespace cli
