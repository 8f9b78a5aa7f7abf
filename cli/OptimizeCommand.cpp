/*
 * Implements the optimize command. The options fill an app::TOptimizeChoices and the size
 * settings, and then the input is loaded. With a target size, FitWithin searches for a result that
 * fits. Otherwise OptimizeAnimation runs with the chosen lossy level, and the document is encoded
 * in memory. Meanwhile a second thread loads the input again and encodes it untouched, which gives
 * the current size used in the report. Unless --steps-only or a target size is given, the input's
 * own bytes replace the result when they are no larger. The bytes are then written through
 * WriteOutput, and the sizes are printed.
 */
#include "app/OptimizeAnimation.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/SizeOptions.h"
#include "gif/GIFImage.h"
#include "gif/Minimize.h"
#include "gif/Optimizer.h"
#include "platform/Streams.h"

#include <cmath>
#include <cstdio>
#include <future>
#include <iostream>
#include <optional>

namespace cli {

namespace {

std::string Savings(std::int64_t current, std::int64_t optimized)
{
    // When current is 0, every optimized size is at least as large, so the division below never
    // gets a zero divisor.
    if (optimized >= current)
        return "None";
    // For example, current 1000 and optimized 750 give 750 / 1000 * 100 - 100 = -25, so the
    // percentage is 25. The text is then Bytes(250) followed by " (25.0%)".
    const double percent = std::fabs(static_cast<double>(optimized) / static_cast<double>(current) * 100.0 - 100.0);
    char text[32];
    std::snprintf(text, sizeof text, " (%4.1f%%)", percent);
    return Bytes(current - optimized) + text;
}

std::vector<std::uint8_t> Encoded(gif::TGIFImage& document)
{
    // Sizes are measured on loopcraft's own encoding in memory, not on any file on disk.
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Bytes();
}

} // namespace

int RunOptimize(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    app::TOptimizeChoices choose;
    bool stepsOnly = false;
    TOptionParser options(
        "Usage: loopcraft-cli optimize IN OUT [--no-sort] [--no-trim] [--no-duplicates] [--drop-invisible]\n"
        "                              [--no-optimize-palettes] [--global-palette] [--steps-only]\n"
        "                              [--lossy N] [--target-size SIZE]\n",
        "Makes IN smaller without changing what it shows and writes the result to OUT, as the\n"
           "optimization wizard does. By default it sorts the colour tables by use and drops unused\n"
           "entries, turns pixels that repeat what the frames before left on screen into\n"
           "transparency, trims frames to their visible rectangle and sorts every colour table again:\n"
           "  --no-sort               keep the colour tables' order before the frame steps\n"
           "  --no-trim               keep every frame's rectangle\n"
           "  --no-duplicates         keep pixels that repeat the previous frame\n"
           "  --drop-invisible        also drop unused transparency, comments, plain text, unknown\n"
           "                          application blocks, surplus looping and control blocks, and\n"
           "                          restoring that the next frame paints over anyway\n"
           "  --no-optimize-palettes  skip the final sort of the global and local colour tables\n"
           "  --global-palette        merge all colour tables into one global table (only when some\n"
           "                          frame has a table of its own); beyond 256 colours in all, the\n"
           "                          least used ones are replaced by their nearest kept colour\n"
           "Then it shrinks the compressed data further without changing what is shown: each pixel\n"
           "that repeats the screen becomes transparent or keeps its colour, whichever codes shorter,\n"
           "frames are trimmed to what they change, and frames that change nothing give their time\n"
           "to the frame before. When the result is not smaller than IN, OUT gets IN's bytes\n"
           "unchanged and a line says so.\n"
           "  --steps-only            stop after the steps above and write their result, whatever\n"
           "                          its size\n"
           "  --lossy N               lossy LZW: where the next pixels continue no string of the coder\n"
           "                          exactly, take the longest whose colours stay within a limit of\n"
           "                          theirs, the error carried on to the next pixel. N on gifsicle's\n"
           "                          --lossy scale: 0 lossless (the default), 20 light, 80 strong,\n"
           "                          200 very strong; any GIF decoder reads the result\n"
           "  --target-size SIZE      write a file of at most SIZE (bytes, or with K or M: 256K, 8M):\n"
           "                          tries, each only when what came before is not enough, lossy LZW\n"
           "                          up to level 200 (or the --lossy N given), dropping up to half\n"
           "                          the frames (those that change least; their time goes to the\n"
           "                          frame kept before), scaling to 75 % then 50 %, and 128, 64,\n"
           "                          then 32 colours a frame; says what it did (Fitted: ...), or\n"
           "                          fails naming the smallest size it reached and writes nothing\n"
           "Then prints the sizes of IN and OUT as written by loopcraft (Current Size, Optimzed Size,\n"
           "Total Savings). OUT is written through a temporary file beside it and replaced only when\n"
           "the whole file was written. OUT - is standard output, and the sizes go to stderr then.\n"
           "Exit codes: 0 written, 1 loading, optimizing or writing failed, or the target size cannot\n"
           "be met (the reason on stderr), 2 usage error.\n");
    // Each --no- option stores false in its choice field. --drop-invisible, --global-palette and
    // --steps-only store true.
    options.Flag("--no-sort", choose.SortColorMaps, false);
    options.Flag("--no-trim", choose.TrimFrames, false);
    options.Flag("--no-duplicates", choose.DuplicatesToTransparent, false);
    options.Flag("--drop-invisible", choose.DropInvisible);
    options.Flag("--no-optimize-palettes", choose.OptimizeColorMaps, false);
    options.Flag("--global-palette", choose.UnifyColorMaps);
    options.Flag("--steps-only", stepsOnly);
    TSizeOptions size;
    // size receives the values of the options DeclareSizeOptions declares. Below, a TargetBytes
    // above 0 selects fitting; otherwise Lossy is passed on to the optimizer.
    DeclareSizeOptions(options, size, true);
    options.Operands(2, files);
    if (const auto exitCode = options.Parse(args))
        return *exitCode;
    // This is set only after parsing, because stepsOnly is known only then: --steps-only switches
    // off the minimizing pass.
    choose.Minimize = !stepsOnly;

    gif::TGIFImage document;
    // HasFrames runs only after a successful load, because of the short-circuit.
    if (!LoadDocument(files[0], document, nullptr) || !HasFrames(document, files[0]))
        return ExitFailed;
    // The size of IN as loopcraft writes it is worked out on a copy of its own, read and
    // written on another thread while the optimization runs.
    std::future<std::int64_t> currentSize = std::async(std::launch::async, [file = files[0]] {
        // The worker loads its own TGIFImage, so it never touches the document the main thread
        // optimizes, and the lambda holds its own copy of the file name. An exception from this
        // load surfaces at currentSize.get(), which lies inside the try below, so it is reported
        // like an optimization failure. Every return after this point waits for this thread,
        // because a future from std::async blocks in its destructor until the task ends.
        gif::TGIFImage original;
        original.LoadFromFile(file);
        return static_cast<std::int64_t>(Encoded(original).size());
    });
    // Written to standard output, the file is all that goes there; the sizes go to stderr.
    std::ostream& report = files[1] == StandardOutputOperand ? std::cerr : std::cout;
    std::vector<std::uint8_t> result;
    std::int64_t current = 0;
    // Any positive target size selects the fitting path, and the whole-file fallback below is
    // skipped for it.
    const bool fitting = size.TargetBytes > 0;
    try {
        if (fitting) {
            std::optional<std::vector<std::uint8_t>> fitted = FitWithin(document, size, choose, files[0], report);
            // get() blocks until the untouched copy has been encoded. It runs before fitted is
            // checked, so the worker has finished even on the failing return.
            current = currentSize.get();
            if (!fitted)
                return ExitFailed;
            result = std::move(*fitted);
        } else {
            // Only this path applies the lossy level here; FitWithin receives size and choose and
            // works from them itself.
            choose.Lossy = size.Lossy;
            app::OptimizeAnimation(document, choose);
            result = Encoded(document);
            current = currentSize.get();
        }
    } catch (const std::exception& e) {
        std::cerr << "loopcraft-cli: " << files[0] << ": " << e.what() << "\n";
        return ExitFailed;
    }
    // The steps alone may grow a file (a transparent entry can double a table); the whole
    // optimization never does: IN as it is is the fallback.
    bool keptInput = false;
    // A --steps-only result and a fitted result are written as they are, even when larger than the
    // input.
    if (!stepsOnly && !fitting) {
        platform::TMemoryStream input;
        try {
            input.LoadFromFile(files[0]);
        } catch (const std::exception& e) {
            std::cerr << "loopcraft-cli: " << files[0] << ": " << e.what() << "\n";
            return ExitFailed;
        }
        // Ties keep the input. The input here means the file's raw bytes, whereas current is the
        // re-encoded size, so the two can differ. For example, with current 1300, a file of 1200
        // bytes and a result of 1250, the 1200 input bytes are written, the report shows 100 bytes
        // saved, and it also says the file was written unchanged.
        if (input.Size() <= static_cast<std::int64_t>(result.size())) {
            result = input.Bytes();
            keptInput = true;
        }
    }
    // The callback writes the whole buffer in one call. A failed write returns ExitFailed before
    // any size is reported.
    if (!WriteOutput(files[1], [&result](platform::TStream& stream) {
            stream.WriteBuffer(result.data(), static_cast<std::int64_t>(result.size()));
        }))
        return ExitFailed;
    const auto optimized = static_cast<std::int64_t>(result.size());
    // The label "Optimzed Size" is printed exactly as spelled.
    report << "Current Size: " << Bytes(current) << "\n"
           << "Optimzed Size: " << Bytes(optimized) << "\n"
           << "Total Savings: " << Savings(current, optimized) << "\n";
    if (keptInput)
        report << "Written Unchanged: " << files[0] << " (optimizing did not make it smaller)\n";
    return ExitOk;
}

} // namespace cli
