/*
 * Parses the export-video command line into video export options, picks the output format from the
 * extension of OUT, loads the GIF and hands it to the video exporter together with a progress
 * callback that redraws one terminal line. Options are registered on the parser before Parse runs,
 * and the operands are read only after Parse returns no exit code. Any failure of the exporter is
 * reported with either the input or the output name, chosen by the kind and type of the exception,
 * and ends in ExitFailed.
 */
#include "app/VideoExport.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/TerminalLine.h"
#include "gif/GIFImage.h"

#include <charconv>
#include <iostream>

namespace cli {

namespace {

// Given to the option parser, and also printed after the unknown-format message in RunExportVideo.
constexpr const char* ExportVideoUsage =
    "Usage: loopcraft-cli export-video IN.gif OUT.webp|.png|.apng|.mp4|.webm [--quality Q] [--lossless]\n"
    "                                  [--background COLOR]\n";

constexpr const char* ExportVideoHelp =
    "Writes the animation in another format, chosen by OUT's extension:\n"
    "  .webp         animated WebP (libwebp), lossy or lossless, with transparency and the number\n"
    "                of plays\n"
    "  .png, .apng   animated PNG, lossless, with transparency and the number of plays\n"
    "  .mp4          H.264 video (yuv420p, as browsers play it); transparent pixels show the\n"
    "                background colour, and an odd width or height is padded to even with it\n"
    "  .webm         VP9 video with transparency\n"
    "\n"
    "The pictures are those the editor plays, each frame drawn over what the frames before left\n"
    "as their disposal says. Each lasts its frame's delay as web browsers play it: a delay of 0 or\n"
    "0.01 seconds lasts 0.1 seconds, as it does in a browser; the others exactly, in milliseconds.\n"
    "A video plays once; where it loops is up to the page that shows it.\n"
    "\n"
    "  --quality Q         1 to 100 (default 75): WebP's quality (its effort with --lossless);\n"
    "                      H.264's CRF 51 - 0.373 Q (75 is CRF 23) and VP9's CRF 63 - 0.427 Q\n"
    "                      (75 is CRF 31). APNG is always lossless\n"
    "  --lossless          WebP lossless; MP4 and WebM in their codec's lossless mode (exact up to\n"
    "                      the conversion to YUV 4:2:0; browsers do not play lossless H.264)\n"
    "  --background COLOR  what transparent pixels show in MP4: #RRGGBB, RRGGBB, white or black\n"
    "                      (default white)\n"
    "\n"
    "OUT is written through a temporary file beside it and replaced only when the whole file was\n"
    "written. The progress is shown on stderr when it is a terminal.\n"
    "Exit codes: 0 written, 1 IN could not be loaded or played, or OUT could not be written (the\n"
    "reason on stderr), 2 usage error (an unknown extension among them).\n";

// Returns an empty string on success and the error text otherwise, which is what the --background
// callback passes back to the option parser; target is left untouched on failure.
std::string ParseColor(const std::string& value, platform::TColor& target)
{
    if (value == "white" || value == "black") {
        // White and black have all three bytes equal, so these literals are the same whichever
        // byte holds blue and need no RGBColor.
        target = value == "white" ? 0xFFFFFF : 0x000000;
        return {};
    }
    // Only one leading '#' is stripped; an empty value stays empty and fails the checks below.
    const std::string digits = !value.empty() && value[0] == '#' ? value.substr(1) : value;
    unsigned rgb = 0;
    const char* end = digits.data() + digits.size();
    // Base 16 accepts upper- and lower-case digits but no "0x" prefix, sign or spaces.
    const auto [rest, error] = std::from_chars(digits.data(), end, rgb, 16);
    // All three tests are needed: the size rejects "FFF" and "FF00FF00", rest != end rejects
    // "12GG34" where parsing stops at G, and error catches a value with no leading hex digit. Six
    // hex digits always fit in unsigned, so overflow cannot occur.
    if (digits.size() != 6 || error != std::errc() || rest != end)
        return "--background must be #RRGGBB, RRGGBB, white or black, not '" + value + "'";
    // TColor holds blue in its high byte.
    target = platform::RGBColor(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                           static_cast<std::uint8_t>(rgb));
    return {};
}

} // namespace

int RunExportVideo(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    // Fields keep their defaults unless their option is given; the callbacks below write straight
    // into this object during Parse.
    app::TVideoExportOptions exporting;
    TOptionParser options(ExportVideoUsage, ExportVideoHelp);
    options.Number("--quality", 1, 100, exporting.Quality);
    options.Flag("--lossless", exporting.Lossless);
    options.Value("--background", "#RRGGBB",
                  [&exporting](const std::string& value) { return ParseColor(value, exporting.Background); });
    options.Operands(2, files);
    if (const auto exitCode = options.Parse(args))
        return *exitCode;
    const std::string& input = files[0];
    const std::string& out = files[1];
    // The format depends only on the name of OUT, not on anything in the input.
    const std::optional<app::TVideoFormat> format = app::VideoFormatOf(out);
    if (!format) {
        std::cerr << "loopcraft-cli: " << out << ": unknown format: name it .webp, .png, .apng, .mp4 or .webm\n"
                  << ExportVideoUsage;
        // An unknown extension counts as a usage error (exit 2), not as a failure to write.
        return ExitUsage;
    }

    gif::TGIFImage document;
    // The short-circuit skips HasFrames when loading already failed.
    if (!LoadDocument(input, document, nullptr) || !HasFrames(document, input))
        return ExitFailed;
    TTerminalLine line;
    // Captures line and out by reference; both outlive the ExportVideo call. The callback always
    // returns true.
    const app::TVideoProgress progress = [&line, &out](std::int64_t done, std::int64_t total) {
        line.ShowSeconds("Writing " + out, done, total);
        return true;
    };
    try {
        app::ExportVideo(document, out, *format, exporting, progress);
        return ExitOk;
    } catch (const platform::Exception& e) {
        // Cleared before the message so the error is not written onto the half-drawn progress
        // line.
        line.Clear();
        // What cannot be played is the input's fault; what cannot be encoded or written, the
        // output's.
        const bool inputAtFault = e.Kind() == platform::TErrorKind::ekDamagedData ||
                                  (e.Kind() != platform::TErrorKind::ekIOFailure &&
                                   dynamic_cast<const app::EVideoError*>(&e) == nullptr);
        std::cerr << "loopcraft-cli: " << (inputAtFault ? input : out) << ": " << e.what() << "\n";
    } catch (const std::exception& e) {
        line.Clear();
        std::cerr << "loopcraft-cli: " << out << ": " << e.what() << "\n";
    }
    // Reached only after one of the handlers above has printed its message.
    return ExitFailed;
}

} // namespace cli
