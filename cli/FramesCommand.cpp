#include "cli/Commands.h"
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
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
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "P5\n" << frame.Width() << " " << frame.Height() << "\n255\n";
    out.write(reinterpret_cast<const char*>(frame.Pixels()), frame.PixelBytes());
    out.close();
    return static_cast<bool>(out);
}

// Binary PPM of a rendered bitmap.
bool WriteRGBPPM(const std::filesystem::path& path, const platform::TBitmap& bitmap)
{
    std::vector<char> rgb;
    rgb.reserve(static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height()) * 3);
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const platform::TColor color = bitmap.PixelColor(x, y);
            rgb.push_back(static_cast<char>(platform::RedOf(color)));
            rgb.push_back(static_cast<char>(platform::GreenOf(color)));
            rgb.push_back(static_cast<char>(platform::BlueOf(color)));
        }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "P6\n" << bitmap.Width() << " " << bitmap.Height() << "\n255\n";
    out.write(rgb.data(), static_cast<std::streamsize>(rgb.size()));
    out.close();
    return static_cast<bool>(out);
}

} // namespace

int RunFrames(const std::vector<std::string>& args)
{
    constexpr const char* usage = "Usage: loopcraft-cli frames FILE DIR [--indices | --rgb]\n";
    if (WantsHelp(args)) {
        std::cout << usage
                  << "Writes each frame that has pixels, NNN being the frame's index from 0:\n"
                     "  --indices  (the default) DIR/NNN.pgm: a binary PGM of the frame's colour indices\n"
                     "             at the frame's own size\n"
                     "  --rgb      DIR/NNN.ppm: a binary PPM of the frame rendered at its own size with the\n"
                     "             colours of its colour table, without dithering\n"
                     "DIR is created when missing.\n"
                     "Exit codes: 0 written, 1 loading, rendering or writing failed (the error on stderr),\n"
                     "2 usage error.\n";
        return ExitOk;
    }
    std::vector<std::string> files;
    bool rgb = false;
    for (const std::string& arg : args) {
        if (arg == "--rgb")
            rgb = true;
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
    document.PaintFlags &= static_cast<gif::TPaintFlags>(~gif::paintDither);
    const std::filesystem::path dir(files[1]);
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::cerr << "loopcraft-cli: cannot create " << dir << ": " << error.message() << "\n";
        return ExitFailed;
    }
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
            written = bitmap != nullptr && WriteRGBPPM(path, *bitmap);
        } else {
            written = WriteIndexPGM(path, frame);
        }
        if (!written) {
            std::cerr << "loopcraft-cli: cannot write " << path << "\n";
            return ExitFailed;
        }
    }
    return ExitOk;
}

} // namespace cli
