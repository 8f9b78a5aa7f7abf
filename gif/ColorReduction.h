#pragma once
// Fixed palettes and colour reduction.
#include "platform/Palette.h"

namespace gif {

// The 216-colour web cube: entry 36r + 6g + b holds (51r, 51g, 51b) for r, g, b in 0..5.
// The caller owns the returned handle.
platform::HPALETTE WebCubePalette();

} // namespace gif
