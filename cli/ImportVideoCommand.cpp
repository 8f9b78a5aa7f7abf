/*
 * Imports a video into a GIF. The options are parsed into TVideoImportOptions, --width and
 * --height are checked so that at most one is given, and ImportVideoToFile then reads, converts
 * and writes the output in a single call while a progress callback redraws one terminal line. The
 * exceptions are caught from the most specific type to the most general; each handler clears the
 * progress line and names either the input or the output.
 */
#include "app/BuildAnimation.h"
#include "app/FrameTiming.h"
#include "app/VideoImport.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/TimeOptions.h"
#include "cli/TerminalLine.h"

#include <iostream>

namespace cli {

namespace {

constexpr const char* ImportVideoUsage =
    "Usage: loopcraft-cli import-video IN OUT.gif [--from SECONDS] [--to SECONDS] [--fps N]\n"
    "                                  [--width W | --height H] [--quality Q] [--no-size-limit]\n";

constexpr const char* ImportVideoHelp =
    "Makes an animation of a video: MP4, MOV, MKV, WebM or AVI (H.264, HEVC, VP8, VP9, AV1, MPEG-4,\n"
    "ProRes, Motion JPEG and other common codecs, through FFmpeg), or animated WebP. The file alone is\n"
    "read: nothing it names elsewhere, no network. A phone clip's rotation and a picture's non-square\n"
    "pixels are applied as players apply them; transparency is laid on white. The animation loops\n"
    "forever.\n"
    "\n"
    "  --from SECONDS   where the range starts, in seconds from the start of the clip (default 0)\n"
    "  --to SECONDS     where the range ends (default: the end of the clip)\n"
    "  --fps N          frames a second, 0.01 to 50 (decimals to hundredths): the frame on screen\n"
    "                   at each tick is taken and the others are left out. Without it every frame\n"
    "                   of the clip is kept, except one that would start less than 2 hundredths\n"
    "                   of a second after the one before (browsers play shorter delays slower)\n"
    "  --width W        the frames' width in pixels; the height follows the picture's shape\n"
    "  --height H       the frames' height; the width follows. Scaled with the Lanczos filter\n"
    "  --quality Q      1 to 100 (default 90), as build takes it: how large a change from the frame\n"
    "                   before is still invisible, and below 50 how few colours a frame holds\n"
    "  --no-size-limit  import more than 536,870,912 pixels (frames x width x height), which is\n"
    "                   refused otherwise, before anything is decoded\n"
    "\n"
    "A frame's delay runs until the next frame starts, in hundredths of a second counted from the\n"
    "start of the range, so that the delays add up to the range's running time. The progress is\n"
    "shown on stderr when it is a terminal. OUT.gif is written through a temporary file beside\n"
    "it and replaced only when the whole file was written.\n"
    "Exit codes: 0 written, 1 the video could not be read, the range holds nothing, the import\n"
    "would be too large or OUT could not be written (the reason on stderr), 2 usage error.\n";

} // namespace

int RunImportVideo(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    app::TVideoImportOptions import;
    // --to is parsed into a local and copied into import.To only when given, so import.To keeps
    // its default otherwise.
    double to = 0;
    bool toGiven = false;
    TOptionParser options(ImportVideoUsage, ImportVideoHelp);
    options.Value("--from", "seconds", [&import](const std::string& value) {
        // ParseSeconds returns an empty string on success or the error text, which the parser
        // reports.
        return ParseSeconds("--from", value, import.From);
    });
    options.Value("--to", "seconds", [&to, &toGiven](const std::string& value) {
        toGiven = true;
        return ParseSeconds("--to", value, to);
    });
    options.Value("--fps", "frames a second from 0.01 to 50",
                  [&import](const std::string& value) { return ParseFrameRate("--fps", value, app::MaxVideoImportRateCentis, import.FrameRateCentis); });
    // Number accepts only 1 to 65535, so a value above 0 here comes from the option.
    options.Number("--width", 1, 65535, import.Width);
    options.Number("--height", 1, 65535, import.Height);
    options.Number("--quality", 1, 100, import.Quality);
    // SizeLimited is cleared by --no-size-limit.
    options.Flag("--no-size-limit", import.SizeLimited, false);
    options.Operands(2, files);
    if (const auto exitCode = options.Parse(args))
        return *exitCode;
    // Giving both is a usage error (exit 2) because each one alone fixes the other through the
    // picture's shape.
    if (import.Width > 0 && import.Height > 0) {
        std::cerr << "loopcraft-cli: give --width or --height, not both: the other follows the picture's shape\n"
                  << ImportVideoUsage;
        return ExitUsage;
    }
    if (toGiven)
        import.To = to;

    const std::string& input = files[0];
    const std::string& out = files[1];
    TTerminalLine line;
    // Captures line and input by reference; both outlive the import. The callback always returns
    // true.
    const app::TVideoProgress progress = [&line, &input](std::int64_t done, std::int64_t total) {
        line.ShowSeconds("Importing " + input, done, total);
        return true;
    };
    try {
        app::ImportVideoToFile(input, out, import, progress);
        return ExitOk;
    } catch (const app::EVideoTooLarge& e) {
        line.Clear();
        // A size refusal also tells the user how to lift the limit.
        std::cerr << "loopcraft-cli: " << input << ": " << e.what() << "; give --no-size-limit to import it anyway\n";
    } catch (const app::EVideoError& e) {
        line.Clear();
        std::cerr << "loopcraft-cli: " << input << ": " << e.what() << "\n";
    } catch (const platform::Exception& e) {
        line.Clear();
        // The library refuses what the frames would make (a document past its bounds); the
        // output is at fault only when it cannot be written.
        const bool outputAtFault = e.Kind() == platform::TErrorKind::ekIOFailure;
        std::cerr << "loopcraft-cli: " << (outputAtFault ? out : input) << ": " << e.what() << "\n";
    } catch (const std::exception& e) {
        line.Clear();
        std::cerr << "loopcraft-cli: " << input << ": " << e.what() << "\n";
    }
    // Reached only after one of the handlers above has printed its message.
    return ExitFailed;
}

} // namespace cli
