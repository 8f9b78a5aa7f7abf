#pragma once
// The options that trade quality for size, shared by optimize and build: lossy LZW and a target
// size, with the optimization both commands run to get there.
#include "app/OptimizeAnimation.h"
#include "cli/Options.h"
#include "gif/FitToSize.h"

#include <cstdint>
#include <optional>
#include <ostream>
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

// --target-size SIZE, and --lossy N where asked.
void DeclareSizeOptions(TOptionParser& options, TSizeOptions& size, bool lossy);

// The document made to fit size.TargetBytes (gif/FitToSize.h), each document tried optimized
// as chosen (without their lossy level), --lossy giving the highest lossy level tried; the
// file's bytes, with a line on report saying what was done. When nothing fits, prints the
// smallest size reached to stderr and gives none.
std::optional<std::vector<std::uint8_t>> FitWithin(gif::TGIFImage& document, const TSizeOptions& size,
                                                    app::TOptimizeChoices choose, const std::string& source,
                                                    std::ostream& report);

} // namespace cli
