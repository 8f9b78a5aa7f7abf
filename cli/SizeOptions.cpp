/*
 * Registers the size options and runs the fit that uses them. DeclareSizeOptions binds --lossy and
 * --target-size into a TSizeOptions that the parser's handlers write by reference, so it must
 * outlive parsing. FitWithin then reads those fields, drives app::FitAnimation with a progress
 * line only when stderr is a terminal, and returns either the fitted bytes or nothing after
 * reporting the smallest size reached.
 */
#include "cli/SizeOptions.h"

#include "cli/Commands.h"
#include "gif/Document.h"
#include "gif/LossyLZW.h"
#include "gif/SubImage.h"

#include <iostream>
#include <unistd.h>

namespace cli {

void DeclareSizeOptions(TOptionParser& options, TSizeOptions& size, bool lossy)
{
    if (lossy)
        options.Number("--lossy", 0, gif::MaxLossyLevel, size.Lossy);
    options.Value("--target-size", "a size such as 256K, 8M or 300000", [&size](const std::string& value) {
        // An empty returned string means the value was accepted; any other text is the complaint
        // shown to the user.
        if (!gif::ParseByteSize(value, size.TargetBytes))
            return "--target-size must be bytes, or a number with K or M (1024 and 1048576 bytes), not '" + value +
                   "'";
        return std::string();
    });
}

std::optional<std::vector<std::uint8_t>> FitWithin(gif::TGIFImage& document, const TSizeOptions& size,
                                                    app::TOptimizeChoices choose, const std::string& source,
                                                    std::ostream& report)
{
    // Whatever lossy level the caller put in choose is replaced by the --lossy value.
    choose.Lossy = size.Lossy;
    const bool terminal = isatty(STDERR_FILENO) != 0;
    std::function<void(int, const std::string&)> progress;
    if (terminal)
        progress = [](int percent, const std::string& step) {
            std::cerr << "\r" << percent << " % " << step << "\x1b[K" << std::flush;
        };
    gif::TFitToSizeResult result = app::FitAnimation(document, choose, size.TargetBytes, progress);
    // Erases the progress line first so the error or the report does not print over it.
    if (terminal)
        std::cerr << "\r\x1b[K" << std::flush;
    if (!result.Met) {
        std::cerr << "loopcraft-cli: " << source << ": cannot be made to fit " << Bytes(size.TargetBytes)
                  << "; the smallest reached is " << Bytes(static_cast<std::int64_t>(result.File.size())) << " ("
                  << result.Summary() << ")\n";
        return std::nullopt;
    }
    report << "Fitted: " << result.Summary() << "\n";
    return std::move(result.File);
}

} // namespace cli
