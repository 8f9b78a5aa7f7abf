#include "cli/Commands.h"
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"

#include <charconv>
#include <iostream>
#include <utility>

namespace cli {

namespace {

constexpr const char* ImportUsage =
    "Usage: loopcraft-cli import IN.bmp OUT.gif [--method NAME] [--dither NAME] [--depth N]\n";

const std::pair<const char*, gif::TReductionMethod> Methods[] = {
    {"keep", gif::redKeepAll},          {"system20", gif::redSystem20},   {"halftone", gif::redHalftone256},
    {"gray4", gif::redSystemGray4},     {"bw", gif::redBlackWhite},       {"gray256", gif::redGray256},
    {"web216", gif::redWebCube216},     {"octree", gif::redOctree},       {"octree-system", gif::redOctreeSystem},
};

const std::pair<const char*, gif::TDitherKind> DitherKinds[] = {
    {"none", gif::ditherNone},         {"floyd", gif::ditherFloydSteinberg},
    {"stucki", gif::ditherStucki},     {"sierra", gif::ditherSierra},
    {"jajuni", gif::ditherJarvisJudiceNinke}, {"stevenson", gif::ditherStevensonArce},
    {"burkes", gif::ditherBurkes},
};

template <class T, std::size_t N>
bool Lookup(const std::pair<const char*, T> (&table)[N], const std::string& name, T& value)
{
    for (const auto& [key, v] : table)
        if (name == key) {
            value = v;
            return true;
        }
    return false;
}

template <class T, std::size_t N>
std::string Names(const std::pair<const char*, T> (&table)[N])
{
    std::string names;
    for (const auto& entry : table)
        names += (names.empty() ? "" : ", ") + std::string(entry.first);
    return names;
}

void PrintHelp()
{
    std::cout << ImportUsage
              << "Makes a one-frame GIF from a Windows bitmap file (true-colour or palette BMP).\n"
                 "True-colour bitmaps are reduced to at most 256 colours; palette bitmaps keep their colours.\n"
                 "\n"
                 "  --method NAME   the palette to reduce to (default octree):\n"
                 "                    keep           no reduction: fails unless the picture has at most 256 colours\n"
                 "                    system20       the 20 system colours\n"
                 "                    halftone       the 256-colour halftone palette\n"
                 "                    gray4          four greys: 0, 128, 192, 255\n"
                 "                    bw             black and white\n"
                 "                    gray256        256 greys\n"
                 "                    web216         the 216-colour web cube\n"
                 "                    octree         2^depth colours chosen from the picture\n"
                 "                    octree-system  236 colours from the picture and the 20 system colours\n"
                 "  --dither NAME   error diffusion (default floyd): none, floyd, stucki, sierra, jajuni\n"
                 "                  (Jarvis-Judice-Ninke), stevenson (Stevenson-Arce), burkes\n"
                 "  --depth N       bits per pixel for octree, 3 to 8 (default 8)\n"
                 "\n"
                 "OUT is written through a temporary file beside it and replaced only when the whole file was\n"
                 "written.\n"
                 "Exit codes: 0 written, 1 loading, converting or writing failed (the error on stderr), 2 usage\n"
                 "error.\n";
}

int UsageError(const std::string& message)
{
    std::cerr << "loopcraft-cli: " << message << "\n" << ImportUsage;
    return ExitUsage;
}

} // namespace

int RunImport(const std::vector<std::string>& args)
{
    if (WantsHelp(args)) {
        PrintHelp();
        return ExitOk;
    }
    std::vector<std::string> files;
    gif::TReductionMethod method = gif::redOctree;
    gif::TDitherKind dither = gif::ditherFloydSteinberg;
    int depth = 8;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--method" || arg == "--dither" || arg == "--depth") {
            if (i + 1 >= args.size())
                return UsageError(arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--method" && !Lookup(Methods, value, method))
                return UsageError("unknown method '" + value + "': use " + Names(Methods));
            if (arg == "--dither" && !Lookup(DitherKinds, value, dither))
                return UsageError("unknown dither '" + value + "': use " + Names(DitherKinds));
            if (arg == "--depth") {
                const char* end = value.data() + value.size();
                const auto [rest, error] = std::from_chars(value.data(), end, depth);
                if (error != std::errc() || rest != end || depth < 3 || depth > 8)
                    return UsageError("--depth must be a number from 3 to 8, not '" + value + "'");
            }
        } else if (arg.rfind("--", 0) == 0) {
            return UsageError("unknown option '" + arg + "'");
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) {
        std::cerr << ImportUsage;
        return ExitUsage;
    }

    platform::TBitmap bitmap;
    try {
        bitmap.LoadFromFile(files[0]);
    } catch (const std::exception& e) {
        std::cerr << "loopcraft-cli: " << files[0] << ": " << e.what() << "\n";
        return ExitFailed;
    }
    if (bitmap.Empty()) {
        std::cerr << "loopcraft-cli: " << files[0] << ": the bitmap has no pixels\n";
        return ExitFailed;
    }
    gif::TGIFImage document;
    try {
        document.ReductionMethod = method;
        document.DitherKind = dither;
        document.SetReductionDepth(depth);
        document.AddFrame(&bitmap);
    } catch (const std::exception& e) {
        std::cerr << "loopcraft-cli: " << files[0] << ": " << e.what() << "\n";
        return ExitFailed;
    }
    return SaveDocument(document, files[1]) ? ExitOk : ExitFailed;
}

} // namespace cli
