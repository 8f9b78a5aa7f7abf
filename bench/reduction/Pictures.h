#pragma once
// True-colour test pictures for the colour reduction benchmark, generated from fixed seeds so
// that nothing large is kept in the repository and every run sees the same pixels.
#include "platform/Bitmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace reduction_bench {

struct Picture {
    std::string name;
    std::string kind; // "photo", "screenshot" or "gradient"
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgr; // rows top first, 3 bytes a pixel: blue, green, red
};

// Seven pictures of width x height: three photo-like (landscape, portrait, foliage), two
// screenshot-like (desktop with windows and text, chart) and two smooth ones (a four-corner
// gradient, a blurred disc).
std::vector<Picture> MakePictures(int width, int height);

// The picture as a 24-bit bitmap.
std::unique_ptr<platform::TBitmap> ToBitmap(const Picture& picture);

} // namespace reduction_bench
