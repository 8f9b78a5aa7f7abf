#include "cli/SizeOptions.h"

#include "cli/Commands.h"
#include "gif/Document.h"
#include "gif/SubImage.h"
#include "gif/LossyLZW.h"
#include "gif/Minimize.h"
#include "gif/Optimizer.h"

#include <iostream>
#include <unistd.h>

namespace cli {

void Optimize(gif::TGIFImage& document, const TOptimizeChoices& choose)
{
    bool hasLocalTable = false;
    for (int i = 0; i < document.Frames()->ItemCount() && !hasLocalTable; ++i)
        hasLocalTable = document.Frame(i)->LocalMap()->ColorCount() > 0;
    gif::TOptimizeSteps steps = 0;
    if (choose.Trim)
        steps |= gif::stepTrimFrames;
    if (choose.Duplicates)
        steps |= gif::stepDuplicatesToTransparent;
    if (choose.DropInvisible)
        steps |= gif::stepDropInvisible;
    if (choose.Sort)
        steps |= gif::stepSortColorMaps;
    if (steps != 0)
        gif::OptimizeDocument(document, steps, gif::redKeepAll, 8, gif::ditherNone);
    if (choose.OptimizePalettes)
        gif::OptimizeColorMaps(document);
    if (choose.GlobalPalette && hasLocalTable)
        gif::UnifyColorMaps(document);
    if (choose.Minimize)
        gif::MinimizeDocument(document);
}

void DeclareSizeOptions(TOptionParser& options, TSizeOptions& size, bool lossy)
{
    if (lossy)
        options.Number("--lossy", 0, gif::MaxLossyLevel, size.Lossy);
    options.Value("--target-size", "a size such as 256K, 8M or 300000", [&size](const std::string& value) {
        if (!gif::ParseByteSize(value, size.TargetBytes))
            return "--target-size must be bytes, or a number with K or M (1024 and 1048576 bytes), not '" + value +
                   "'";
        return std::string();
    });
}

std::optional<std::vector<std::uint8_t>> FitWithin(gif::TGIFImage& document, const TSizeOptions& size,
                                                    const TOptimizeChoices& choose, const std::string& source)
{
    gif::TFitToSizeOptions fit;
    fit.TargetBytes = size.TargetBytes;
    fit.LossyCap = size.Lossy > 0 ? size.Lossy : DefaultLossyCap;
    fit.Optimize = [&choose](gif::TGIFImage& tried) { Optimize(tried, choose); };
    const bool terminal = isatty(STDERR_FILENO) != 0;
    if (terminal)
        fit.Progress = [](int percent, const std::string& step) {
            std::cerr << "\r" << percent << " % " << step << "\x1b[K" << std::flush;
        };
    gif::TFitToSizeResult result = gif::FitToSize(document, fit);
    if (terminal)
        std::cerr << "\r\x1b[K" << std::flush;
    if (!result.Met) {
        std::cerr << "loopcraft-cli: " << source << ": cannot be made to fit " << Bytes(size.TargetBytes)
                  << "; the smallest reached is " << Bytes(static_cast<std::int64_t>(result.File.size())) << " ("
                  << result.Summary() << ")\n";
        return std::nullopt;
    }
    std::cout << "Fitted: " << result.Summary() << "\n";
    return std::move(result.File);
}

} // namespace cli
