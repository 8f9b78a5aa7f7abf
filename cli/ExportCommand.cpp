/*
 * Turns the export command line into app::TExportOptions and a frame list, loads FILE.gif, and
 * hands both to app::ExportFrames, which names and writes the files. During Parse the options only
 * fill the structure. The checks that need the document, such as a frame index past the end, run
 * after loading. The result is one of three things: a refusal that writes nothing, the names
 * written (printed on stdout, one a line), or per-frame failures on stderr. A refusal, a failure
 * or a load error gives ExitFailed.
 */
#include "app/FrameExport.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "gif/GIFImage.h"

#include <algorithm>
#include <charconv>
#include <iostream>

namespace cli {

namespace {

constexpr const char* ExportUsage =
    "Usage: loopcraft-cli export FILE.gif BASE --format gif|jpeg|bmp [--frames LIST] [--quality 0-4]\n"
    "                            [--grayscale] [--mono] [--palette web|gray|mono|windows[:N]|system20]\n"
    "                            [--no-optimize] [--pad]\n";

constexpr const char* ExportHelp =
    "Writes frames of FILE.gif as separate image files, as the editor's frame exporter does, with\n"
    "the same names and the same bytes. Each file is named after BASE with LC1 and the frame's\n"
    "index (from 0, unpadded) before its extension: BASE pic.jpg gives picLC10.jpg, picLC12.jpg.\n"
    "A GIF file always ends in .gif; a JPEG or BMP file keeps BASE's extension when it is the\n"
    "format's (.jpg, .bmp in any case) and gets that extension otherwise. Each frame is written\n"
    "at its own size, not composed with the others. Existing files of those names are replaced,\n"
    "but never FILE.gif itself (however named), and BASE must name a file, not a folder (.., /):\n"
    "then nothing is written.\n"
    "\n"
    "  --format gif|jpeg|bmp  the files' format (required)\n"
    "  --frames LIST          the frames to write, as indices and ranges: 0,2,5-9 (default: all)\n"
    "  --palette web|gray|mono|windows[:N]|system20\n"
    "                         GIF: the palette the editor offers (N: 256, 128, 64, 32, 16 or 8;\n"
    "                         default web). It reduces only pictures deeper than 8 bits per pixel,\n"
    "                         and frames have 8, so each file keeps its frame's colours.\n"
    "  --no-optimize          GIF: keep the frame's colour table local instead of merging it into\n"
    "                         the global one\n"
    "  --quality 0-4          JPEG: the quality track bar's position: 0 100, 1 75, 2 50 (default),\n"
    "                         3 25, 4 1; the file is a baseline JPEG\n"
    "  --grayscale            JPEG: one gray component\n"
    "  --mono                 BMP: black and white, 1 bit per pixel: white where the luminance\n"
    "                         (0.299 R + 0.587 G + 0.114 B) is at least half of full scale\n"
    "  --pad                  the indices get zeros in front, as many digits as the last frame's\n"
    "                         index takes, so that the files sort in frame order: picLC101.jpg\n"
    "Options of another format are ignored.\n"
    "\n"
    "The names written are printed, one a line. Each file is written through a temporary file\n"
    "beside it and replaces the old one only when complete; a frame that fails is reported on\n"
    "stderr and the others are still written.\n"
    "Exit codes: 0 all written, 1 FILE.gif could not be loaded, a file could not be written or the\n"
    "files were refused,\n"
    "2 usage error (a frame FILE.gif lacks included).\n";

// Accepts a plain palette name, or windows:N where N is a power of two from 8 to 256. Plain
// windows leaves WindowsColors as it was.
std::string ParsePalette(const std::string& value, app::TExportOptions& options)
{
    const std::pair<const char*, app::TExportPalette> names[] = {
        {"web", app::TExportPalette::Web},
        {"gray", app::TExportPalette::Gray},
        {"mono", app::TExportPalette::Monochrome},
        {"windows", app::TExportPalette::Windows},
        {"system20", app::TExportPalette::System20},
    };
    for (const auto& [name, palette] : names)
        if (value == name) {
            options.Palette = palette;
            return {};
        }
    constexpr std::string_view windows = "windows:";
    if (value.starts_with(windows)) {
        int colors = 0;
        const std::string_view count = std::string_view(value).substr(windows.size());
        // colors & (colors - 1) clears the lowest set bit, so it is 0 only for powers of two. 64 &
        // 63 is 0 and passes; 48 & 47 is 32 and is refused.
        if (ParseIndex(count, colors) && colors >= 8 && colors <= 256 && (colors & (colors - 1)) == 0) {
            options.Palette = app::TExportPalette::Windows;
            options.WindowsColors = colors;
            return {};
        }
    }
    return "unknown palette '" + value + "': use web, gray, mono, windows, windows:N (N 256, 128, 64, 32, 16 or 8) or system20";
}

} // namespace

int RunExport(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    app::TExportOptions export_;
    bool formatGiven = false;
    std::vector<int> frames;
    bool framesGiven = false;
    TOptionParser options(ExportUsage, ExportHelp);
    // There is no default format, so formatGiven records whether --format appeared. The format is
    // stored only for a known name.
    options.Value("--format", "gif, jpeg or bmp", [&](const std::string& value) {
        const std::pair<const char*, app::TExportFormat> formats[] = {
            {"gif", app::TExportFormat::Gif}, {"jpeg", app::TExportFormat::Jpeg}, {"bmp", app::TExportFormat::Bitmap}};
        for (const auto& [name, format] : formats)
            if (value == name) {
                export_.Format = format;
                formatGiven = true;
                return std::string();
            }
        return "unknown format '" + value + "': use gif, jpeg or bmp";
    });
    options.Value("--frames", "a list such as 0,2,5-9", [&](const std::string& value) {
        // Set even before the list is read, so an explicit list is never replaced by the
        // all-frames default below.
        framesGiven = true;
        return ParseFrameList(value, frames);
    });
    options.Number("--quality", 0, 4, export_.QualityPosition);
    options.Flag("--grayscale", export_.Grayscale);
    options.Flag("--mono", export_.Monochrome);
    options.Value("--palette", "web, gray, mono, windows[:N] or system20",
                  [&](const std::string& value) { return ParsePalette(value, export_); });
    // The extra false argument makes --no-optimize turn export_.Optimized off, the reverse of the
    // other flags here.
    options.Flag("--no-optimize", export_.Optimized, false);
    bool pad = false;
    options.Flag("--pad", pad);
    options.Operands(2, files);
    if (const auto exitCode = options.Parse(args))
        return *exitCode;
    // A required option can only be checked once Parse has read all the others.
    if (!formatGiven) {
        std::cerr << "loopcraft-cli: export needs --format gif, jpeg or bmp\n" << ExportUsage;
        return ExitUsage;
    }

    gif::TGIFImage document;
    if (!LoadDocument(files[0], document, nullptr))
        return ExitFailed;
    const int count = document.Frames()->ItemCount();
    // Without --frames, every frame is exported in index order.
    if (!framesGiven)
        for (int index = 0; index < count; ++index)
            frames.push_back(index);
    // Only the last index is compared with the count, as the highest of the list. An empty list,
    // from a file with no frames and no --frames, passes on to ExportFrames.
    if (!frames.empty() && frames.back() >= count) {
        std::cerr << "loopcraft-cli: " << files[0] << " has " << count << (count == 1 ? " frame" : " frames")
                  << ", numbered from 0: there is no frame " << frames.back() << "\n"
                  << ExportUsage;
        return ExitUsage;
    }

    // The width comes from the frame count, not the chosen frames, so every file name gets the
    // same number of digits whichever frames are written.
    if (pad)
        export_.IndexDigits = app::IndexDigitsFor(count);
    // files[0] is passed so that no exported name can overwrite FILE.gif itself.
    const app::TExportResult result = app::ExportFrames(document, frames, files[1], export_, {}, files[0]);
    // A non-empty Refused means no file was written at all, so only the reason is printed.
    if (!result.Refused.empty()) {
        std::cerr << "loopcraft-cli: " << result.Refused << "\n";
        return ExitFailed;
    }
    // Written names are printed before the failures are reported, and both appear even when some
    // frames failed.
    for (const std::string& name : result.Written)
        std::cout << name << "\n";
    for (const app::TExportFailure& failure : result.Failures)
        std::cerr << "loopcraft-cli: " << failure.FileName << ": " << failure.Reason << "\n";
    return result.Failed() ? ExitFailed : ExitOk;
}

} // namespace cli
