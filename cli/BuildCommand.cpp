#include "app/BuildAnimation.h"
#include "app/FrameTiming.h"
#include "app/GifRoutines.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "platform/Exceptions.h"

#include <charconv>
#include <iostream>

namespace cli {

namespace {

constexpr const char* BuildUsage =
    "Usage: loopcraft-cli build OUT.gif IMAGE... [--delay SECONDS] [--loop forever|N]\n"
    "                           [--palette local|global|web] [--image-transparency]\n";

constexpr const char* BuildHelp =
    "Makes a new animation of the IMAGEs, in the order given, and writes it to OUT.gif, as the\n"
    "editor's new animation wizard does. A GIF file with two or more frames that have pixels gives\n"
    "all of them (the first such file given before any other frame becomes the animation with its\n"
    "own extensions); any other picture (.gif, .bmp, .png, .jpg, .tif, .pcx, ...) gives one frame,\n"
    "reduced to one shared palette. A file that cannot be read is reported and left out. The\n"
    "animation grows to the largest image, which is never cut.\n"
    "\n"
    "  --delay SECONDS  every frame's delay, 0 to 655.35 (default 1.00); digits past the second\n"
    "                   decimal are dropped\n"
    "  --loop forever|N how often the animation plays: forever (the default), or N from 0 to\n"
    "                   65536; 0 loops forever, 1 plays it once (no loop record), and any other\n"
    "                   N is stored as the loop count N - 1 (the repeats after the first play),\n"
    "                   as the editor's play count field stores it\n"
    "  --palette local|global|web\n"
    "                   the editor's palette policy for new frames, instead of the stored setting:\n"
    "                   global merges the colour tables of frames made from pictures of 1 or 4\n"
    "                   bits per pixel into one; local and web leave them a table each (adding a\n"
    "                   frame never applies the web cube). Deeper pictures always share one table.\n"
    "  --image-transparency\n"
    "                   as the editor does after its wizard (\"Use Image Transparency\" checked):\n"
    "                   every frame shows through on the colour its transparent index names,\n"
    "                   index 0 (its table's most used colour) for a frame made from a picture,\n"
    "                   and clears to the background; without it every frame stays opaque\n"
    "\n"
    "OUT.gif is written through a temporary file beside it and replaced only when the whole file\n"
    "was written; OUT.gif - is standard output.\n"
    "Exit codes: 0 written, 1 no image gave a frame (nothing is written) or writing failed (the\n"
    "error on stderr), 2 usage error.\n";

std::string ParseDelay(const std::string& value, std::uint16_t& target)
{
    const auto centis = app::DelayFromSeconds(value);
    if (!centis)
        return "--delay must be a number of seconds from 0 to 655.35, not '" + value + "'";
    target = *centis;
    return {};
}

std::string ParseLoop(const std::string& value, int& target)
{
    if (value == "forever") {
        target = 0;
        return {};
    }
    unsigned count = 0;
    const char* end = value.data() + value.size();
    const auto [rest, error] = std::from_chars(value.data(), end, count);
    if (value.empty() || error != std::errc() || rest != end || count > app::MaxPlayCount)
        return "--loop must be forever or a whole number from 0 to " + std::to_string(app::MaxPlayCount) + ", not '" +
               value + "'";
    target = static_cast<int>(count);
    return {};
}

} // namespace

int RunBuild(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    app::TBuildOptions build;
    TOptionParser options(BuildUsage, BuildHelp);
    options.Value("--delay", "seconds from 0 to 655.35",
                  [&build](const std::string& value) { return ParseDelay(value, build.DelayCentis); });
    options.Value("--loop", "forever or a number from 0 to 65536",
                  [&build](const std::string& value) { return ParseLoop(value, build.PlayCount); });
    options.Choice<app::TBuildPalette>("--palette", "palette",
                                       {{"local", app::TBuildPalette::Local},
                                        {"global", app::TBuildPalette::Global},
                                        {"web", app::TBuildPalette::Web}},
                                       build.Palette);
    options.Flag("--image-transparency", build.ImageTransparency);
    options.OperandsFrom(2, files);
    if (const auto exitCode = options.Parse(args))
        return *exitCode;

    const std::string& out = files[0];
    const std::vector<std::string> images(files.begin() + 1, files.end());
    if (RefuseTerminalOutput(out))
        return ExitFailed;
    try {
        if (app::BuildAnimation(images, OutputFileName(out), build) == 0) {
            std::cerr << "loopcraft-cli: no image gave a frame: there is nothing to write\n";
            return ExitFailed;
        }
        return ExitOk;
    } catch (const platform::Exception& e) {
        const bool outputAtFault = e.Kind() == platform::TErrorKind::ekIOFailure;
        std::cerr << "loopcraft-cli: " << (outputAtFault ? out + ": " : std::string()) << e.what() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "loopcraft-cli: " << e.what() << "\n";
    }
    return ExitFailed;
}

} // namespace cli
