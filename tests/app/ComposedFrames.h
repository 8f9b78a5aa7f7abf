#pragma once
// What an animation shows, frame by frame, as plain pictures to compare.
#include "gif/GIFImage.h"

#include <cstdint>
#include <vector>

namespace apptest {

// One picture a viewer shows: 0 where nothing is drawn, else 0xFFRRGGBB.
struct TPicture {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;
    std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
    bool operator==(const TPicture&) const = default;
};

inline std::vector<TPicture> Composed(const gif::TGIFImage& document)
{
    gif::TGIFImage copy;
    copy.Assign(&document);
    std::vector<TPicture> pictures;
    platform::TBitmap screen;
    gif::ComposeAnimation(copy, screen, [&](int) {
        TPicture picture{screen.Width(), screen.Height(), {}};
        for (int y = 0; y < screen.Height(); ++y) {
            const std::uint8_t* row = screen.ScanLine(y);
            for (int x = 0; x < screen.Width(); ++x, row += 4)
                picture.Pixels.push_back(row[3] == gif::UndrawnMark
                                             ? 0
                                             : 0xFF000000u | std::uint32_t{row[2]} << 16 | std::uint32_t{row[1]} << 8 |
                                                   row[0]);
        }
        pictures.push_back(std::move(picture));
        return true;
    });
    return pictures;
}

} // namespace apptest
