/*
 * Converts a BMP into a one-frame GIF. The two name tables map --method and --dither words to the
 * library's enums. The chosen method, dither and depth are set on the document before AddFrame
 * converts the bitmap, and SaveDocument writes the result. A load failure, an empty bitmap and a
 * conversion failure each print a message naming the input and return ExitFailed.
 */
#include "cli/Commands.h"
#include "cli/Options.h"
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"

#include <iostream>

namespace cli {

namespace {

constexpr const char* ImportUsage =
    "Usage: loopcraft-cli import IN.bmp OUT.gif [--method NAME] [--dither NAME] [--depth N]\n";

// Choice matches --method words against this table. The help text lists the same words separately,
// so the two must be kept in step.
const std::vector<std::pair<std::string, gif::TReductionMethod>> Methods = {
    {"keep", gif::redKeepAll},          {"system20", gif::redSystem20},   {"halftone", gif::redHalftone256},
    {"gray4", gif::redSystemGray4},     {"bw", gif::redBlackWhite},       {"gray256", gif::redGray256},
    {"web216", gif::redWebCube216},     {"octree", gif::redOctree},       {"octree-system", gif::redOctreeSystem},
};

// The help text spells out "jajuni" and "stevenson" by their full names; the words accepted are
// only those in this table.
const std::vector<std::pair<std::string, gif::TDitherKind>> DitherKinds = {
    {"none", gif::ditherNone},         {"floyd", gif::ditherFloydSteinberg},
    {"stucki", gif::ditherStucki},     {"sierra", gif::ditherSierra},
    {"jajuni", gif::ditherJarvisJudiceNinke}, {"stevenson", gif::ditherStevensonArce},
    {"burkes", gif::ditherBurkes},
};

constexpr const char* ImportHelp =
    "Makes a one-frame GIF from a Windows bitmap file (true-colour or palette BMP).\n"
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
    "written; OUT - is standard output.\n"
    "Exit codes: 0 written, 1 loading, converting or writing failed (the error on stderr), 2 usage\n"
    "error.\n";

} // namespace

int RunImport(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    gif::TReductionMethod method = gif::redOctree;
    gif::TDitherKind dither = gif::ditherFloydSteinberg;
    // Set on the document whatever the method; --depth accepts 3 to 8 only.
    int depth = 8;
    TOptionParser options(ImportUsage, ImportHelp);
    options.Choice<gif::TReductionMethod>("--method", "method", Methods, method);
    options.Choice<gif::TDitherKind>("--dither", "dither", DitherKinds, dither);
    options.Number("--depth", 3, 8, depth);
    options.Operands(2, files);
    if (const auto exitCode = options.Parse(args))
        return *exitCode;

    platform::TBitmap bitmap;
    try {
        // Any exception from loading is reported against the input and returns ExitFailed.
        bitmap.LoadFromFile(files[0]);
    } catch (const std::exception& e) {
        std::cerr << "loopcraft-cli: " << files[0] << ": " << e.what() << "\n";
        return ExitFailed;
    }
    // A bitmap that loads without error but has no pixels gets its own message.
    if (bitmap.Empty()) {
        std::cerr << "loopcraft-cli: " << files[0] << ": the bitmap has no pixels\n";
        return ExitFailed;
    }
    gif::TGIFImage document;
    try {
        // AddFrame is called last so the conversion sees the method, dither and depth set just
        // before it.
        document.ReductionMethod = method;
        document.DitherKind = dither;
        document.SetReductionDepth(depth);
        document.AddFrame(&bitmap);
    } catch (const std::exception& e) {
        std::cerr << "loopcraft-cli: " << files[0] << ": " << e.what() << "\n";
        return ExitFailed;
    }
    // A pixel the bitmap's own palette has no colour for fails only when it is written: the
    // bitmap is to blame, not the output.
    return SaveDocument(document, files[1], files[0]) ? ExitOk : ExitFailed;
}

} // namespace cli
