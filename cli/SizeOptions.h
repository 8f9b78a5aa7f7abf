#pragma once
// The options that trade quality for size, shared by optimize and build: lossy LZW and a target
// size, with the optimization both commands run to get there.
#include "cli/Options.h"
#include "gif/FitToSize.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gif {
class TGIFImage;
}

namespace cli {

struct TSizeOptions {
    int Lossy = 0;               // 0: lossless
    std::int64_t TargetBytes = 0; // 0: none
};

// With --target-size and no --lossy, the strongest lossy level tried.
constexpr int DefaultLossyCap = 200;

// What optimize runs, its defaults those of the optimization wizard: the steps, the final sort
// of the tables, the merge into one table where asked, then the minimizing stage.
struct TOptimizeChoices {
    bool Sort = true;
    bool Trim = true;
    bool Duplicates = true;
    bool DropInvisible = false;
    bool OptimizePalettes = true;
    bool GlobalPalette = false; // only when some frame has a table of its own
    bool Minimize = true;
};
void Optimize(gif::TGIFImage& document, const TOptimizeChoices& choose);

// --target-size SIZE, and --lossy N where asked.
void DeclareSizeOptions(TOptionParser& options, TSizeOptions& size, bool lossy);

// The document made to fit size.TargetBytes (gif/FitToSize.h), each document tried optimized
// as chosen, --lossy giving the highest lossy
// level tried; the file's bytes, with a line saying what was done. When nothing fits, prints the
// smallest size reached to stderr and gives none.
std::optional<std::vector<std::uint8_t>> FitWithin(gif::TGIFImage& document, const TSizeOptions& size,
                                                    const TOptimizeChoices& choose, const std::string& source);

} // namespace cli
