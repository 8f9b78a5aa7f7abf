#include "cli/Commands.h"
#include "gif/GIFImage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace cli {

namespace {

std::string FrameFileName(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "%03d.pgm", index);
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

} // namespace

int RunFrames(const std::vector<std::string>& args)
{
    if (WantsHelp(args)) {
        std::cout << "Usage: loopcraft-cli frames FILE DIR\n"
                     "Writes each frame that has pixels as DIR/NNN.pgm: a binary PGM holding the frame's\n"
                     "colour indices at the frame's own size. NNN is the frame's index from 0. DIR is\n"
                     "created when missing.\n"
                     "Exit codes: 0 written, 1 loading or writing failed (the error on stderr), 2 usage error.\n";
        return ExitOk;
    }
    if (args.size() != 2) {
        std::cerr << "Usage: loopcraft-cli frames FILE DIR\n";
        return ExitUsage;
    }
    gif::TGIFImage document;
    if (!LoadDocument(args[0], document, nullptr))
        return ExitFailed;
    const std::filesystem::path dir(args[1]);
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::cerr << "loopcraft-cli: cannot create " << dir << ": " << error.message() << "\n";
        return ExitFailed;
    }
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        const gif::TGIFSubImage& frame = *document.Frame(i);
        if (frame.IsEmpty())
            continue;
        const auto path = dir / FrameFileName(i);
        if (!WriteIndexPGM(path, frame)) {
            std::cerr << "loopcraft-cli: cannot write " << path << "\n";
            return ExitFailed;
        }
    }
    return ExitOk;
}

} // namespace cli
