/*
 * Parses the build command line into app::TBuildOptions and a size setting, then takes one of two
 * paths. Without a target size, app::BuildAnimation reads the images and writes OUT itself. With
 * one, the animation is built in memory, fitted by FitWithin and written as bytes through
 * WriteOutput. The option callbacks fill build and size during Parse, so every value is set before
 * any image is read. Usage errors take the parser's code; no frame, an unmet size and a failed
 * write give ExitFailed.
 */
#include "app/BuildAnimation.h"
#include "app/FrameTiming.h"
#include "app/GifRoutines.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/SizeOptions.h"
#include "gif/GIFImage.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

#include <charconv>
#include <iostream>

namespace cli {

namespace {

// Given with BuildHelp to TOptionParser, and reused in its messages, so the option names here must
// match those RunBuild declares.
constexpr const char* BuildUsage =
    "Usage: loopcraft-cli build OUT.gif IMAGE... [--delay SECONDS] [--loop forever|N]\n"
    "                           [--palette local|global|web] [--image-transparency] [--quality 1-100]\n"
    "                           [--target-size SIZE]\n";

constexpr const char* BuildHelp =
    "Makes a new animation of the IMAGEs, in the order given, and writes it to OUT.gif, as the\n"
    "editor's new animation wizard does. A GIF file with two or more frames that have pixels gives\n"
    "all of them (the first such file given before any other frame becomes the animation with its\n"
    "own extensions); any other picture (.gif, .bmp, .png, .jpg, .tif, .pcx, ...) gives one frame,\n"
    "reduced by the palette policy. A file that cannot be read is reported and left out. The\n"
    "animation grows to the largest image, which is never cut.\n"
    "\n"
    "  --delay SECONDS  every frame's delay, 0 to 655.35 (default 1.00); digits past the second\n"
    "                   decimal are dropped\n"
    "  --loop forever|N how often the animation plays: forever (the default), or N from 0 to\n"
    "                   65536; 0 loops forever, 1 plays it once (no loop record), and any other\n"
    "                   N is stored as the loop count N - 1 (the repeats after the first play),\n"
    "                   as the editor's play count field stores it\n"
    "  --palette local|global|web\n"
    "                   the editor's palette policy for new frames, instead of the stored setting\n"
    "                   (local unless changed): local gives each picture of 8 bits per pixel or\n"
    "                   more a colour table of its own, global one table fitted to all of them\n"
    "                   (the pictures dithered to it), web the 216 colours of the web cube,\n"
    "                   dithered. Pictures of 1 or 4 bits per pixel keep their own colours,\n"
    "                   merged into one table with global.\n"
    "  --quality 1-100  how closely frames with tables of their own follow the pictures (default\n"
    "                   90, as the editor's wizard builds): a pixel that changes from one picture\n"
    "                   to the next by less than the quality allows keeps the colour the frame\n"
    "                   before shows, so that `optimize` can make it transparent; 100 keeps every\n"
    "                   change, lower values make smaller files after `optimize`, and below 50 the\n"
    "                   frames also hold fewer colours\n"
    "  --image-transparency\n"
    "                   as the editor's wizard with \"Use Image Transparency\" checked: a frame\n"
    "                   made from a picture with an alpha channel shows through where the\n"
    "                   picture is less than half covered, and clears to the background; a\n"
    "                   picture without alpha stays opaque and GIF frames keep their own\n"
    "                   transparency. Without it pictures are laid on white\n"
    "  --target-size SIZE\n"
    "                   optimize the animation (as `optimize` does by default) and make it fit SIZE\n"
    "                   (bytes, or with K or M: 256K, 8M) as `optimize --target-size` does: lossy\n"
    "                   LZW up to level 200, then dropping up to half the frames, scaling down,\n"
    "                   fewer colours; says what it did, or fails naming the smallest size reached\n"
    "                   and writes nothing\n"
    "\n"
    "OUT.gif is written through a temporary file beside it and replaced only when the whole file\n"
    "was written.\n"
    "Exit codes: 0 written, 1 no image gave a frame (nothing is written), the target size cannot be\n"
    "met or writing failed (the reason on stderr), 2 usage error.\n";

// Converts the seconds text with app::DelayFromSeconds and writes target only when the value is
// valid, so a rejected value leaves the default. The returned string is the complaint, empty on
// success, which is how every option callback reports back to the parser.
std::string ParseDelay(const std::string& value, std::uint16_t& target)
{
    const auto centis = app::DelayFromSeconds(value);
    if (!centis)
        return "--delay must be a number of seconds from 0 to 655.35, not '" + value + "'";
    target = *centis;
    return {};
}

// Maps forever to 0, the same value the number 0 stores. Otherwise it takes a whole decimal number
// with nothing after it: "3" gives 3, while "3x" (rest stops short of end), "-1" (from_chars fails
// for unsigned) or a count above app::MaxPlayCount are refused. target is only written on success.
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
    // Receives every operand: OUT first, then the images in command-line order, which is also the
    // order the frames are built in.
    std::vector<std::string> files;
    app::TBuildOptions build;
    TOptionParser options(BuildUsage, BuildHelp);
    // Values are checked as Parse reads them, so a bad --delay or --loop ends the command with its
    // complaint before any image is opened.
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
    options.Number("--quality", 1, 100, build.Quality);
    TSizeOptions size;
    // Adds the size options and fills size; when its TargetBytes is not above 0, the direct build
    // path below is taken.
    DeclareSizeOptions(options, size, false);
    // OUT is read from files[0] below without a check, so a successful Parse has to leave at least
    // one operand here.
    options.OperandsFrom(2, files);
    // A returned code means Parse finished the command itself, with help or a usage error, and
    // RunBuild exits with that code.
    if (const auto exitCode = options.Parse(args))
        return *exitCode;

    const std::string& out = files[0];
    const std::vector<std::string> images(files.begin() + 1, files.end());
    // Checked before any image is decoded, so a terminal on standard output costs no work.
    if (RefuseTerminalOutput(out))
        return ExitFailed;
    try {
        // The fitting path needs the whole animation in memory first, because FitWithin works on
        // the built document before anything is written.
        if (size.TargetBytes > 0) {
            gif::TGIFImage document;
            // A result of 0 is treated as no frame at all: the command stops here and OUT is
            // neither created nor replaced.
            if (app::BuildDocument(document, images, build) == 0) {
                std::cerr << "loopcraft-cli: no image gave a frame: there is nothing to write\n";
                return ExitFailed;
            }
            app::NormalizeDocument(document, false);
            // Progress goes to stderr when OUT is standard output, so it never mixes with the GIF
            // bytes, and to stdout otherwise. An empty result means the size could not be met;
            // FitWithin is left to say so, and nothing is written.
            const std::optional<std::vector<std::uint8_t>> fitted = FitWithin(document, size, {}, out, out == StandardOutputOperand ? std::cerr : std::cout);
            if (!fitted)
                return ExitFailed;
            // The fitted bytes are written as they are, through WriteOutput, which keeps the old
            // OUT when the write does not complete.
            return WriteOutput(out, [&fitted](platform::TStream& stream) {
                       stream.WriteBuffer(fitted->data(), static_cast<std::int64_t>(fitted->size()));
                   })
                       ? ExitOk
                       : ExitFailed;
        }
        // OutputFileName turns "-" into /dev/stdout, so BuildAnimation writes to whatever
        // descriptor the caller redirected. As in the branch above, 0 means no image gave a frame.
        if (app::BuildAnimation(images, OutputFileName(out), build) == 0) {
            std::cerr << "loopcraft-cli: no image gave a frame: there is nothing to write\n";
            return ExitFailed;
        }
        return ExitOk;
    } catch (const platform::Exception& e) {
        const bool outputAtFault = e.Kind() == platform::TErrorKind::ekIOFailure;
        std::cerr << "loopcraft-cli: " << (outputAtFault ? out + ": " : std::string()) << e.what() << "\n";
    } catch (const std::exception& e) {
        // Any other exception is reported without a file name, and both handlers fall through to
        // ExitFailed.
        std::cerr << "loopcraft-cli: " << e.what() << "\n";
    }
    return ExitFailed;
}

} // namespace cli
