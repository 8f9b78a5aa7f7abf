#pragma once
// What an animation shows, frame by frame, as plain pictures to compare, and a small animation
// made as an optimizer leaves one to show it with.
#include "gif/GIFImage.h"
#include "support/GifBuilder.h"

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

inline testsupport::ImageOptions WithTable(const std::vector<testsupport::Rgb>& colours)
{
    return testsupport::ImageOptions().LocalTable(colours);
}

// Frames of every disposal, partly transparent, with tables of their own and frames that cover
// only part of the screen, as an optimizer leaves them; the first frame leaves a corner undrawn.
inline std::vector<std::uint8_t> OptimizedAnimation()
{
    std::vector<testsupport::Rgb> warm = {{255, 0, 0}, {255, 128, 0}, {255, 255, 0}, {0, 0, 0}};
    return testsupport::GifBuilder()
        .Screen(6, 5)
        .GlobalTable(testsupport::Greys(8))
        .Loop(0)
        .Control(10, 1, 7)
        .Image(0, 0, 6, 5, {1, 2, 3, 4, 5, 6, 2, 3, 4, 5, 6, 1, 3, 4, 5, 6, 1, 2,
                            4, 5, 6, 1, 2, 3, 5, 6, 1, 2, 3, 7})
        .Control(20, 2, 7)
        .Image(1, 1, 3, 2, {0, 7, 0, 7, 0, 7})
        .Control(30, 3, 3)
        .Image(2, 0, 2, 4, {0, 1, 2, 3, 3, 2, 1, 0}, WithTable(warm))
        .Control(40, 0, 7)
        .Image(0, 3, 4, 2, {6, 7, 6, 7, 7, 6, 7, 6})
        .Control(50, 2)
        .Image(5, 4, 1, 1, {0})
        .Control(60, 1, 0)
        .Image(4, 0, 2, 2, {0, 5, 5, 0})
        .Trailer()
        .Bytes();
}

} // namespace apptest
