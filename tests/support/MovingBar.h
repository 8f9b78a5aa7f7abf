#pragma once
// A picture for the screen recorder's tests that is different at every step: squares of two
// colours with a blue top edge, and a red bar that moves 2 pixels a step; and the step a recorded
// frame shows. Few colours, so that a GIF frame holds them exactly.
#include "gif/GIFImage.h"

#include <cstdint>

namespace testsupport {

// 0xRRGGBB of pixel (x, y) at step; width is the window's.
inline std::uint32_t MovingBar(int step, int x, int y, int width)
{
    if (x / 2 == step % (width / 2))
        return 0xff0000;
    if (y < 4)
        return 0x0000ff;
    return ((x / 8 + y / 8) % 2) != 0 ? 0x20c040 : 0xf0f0f0;
}

// The step from first to last whose picture frame shows; -1 when it shows none of them. The bar
// comes back to its place after width / 2 steps: a range of fewer is told apart.
inline int StepShown(gif::TGIFSubImage& frame, int first, int last)
{
    gif::TGIFColorMap& map = *frame.EffectiveColorMap();
    const auto colour = [](std::uint32_t rgb) {
        return platform::TColor((rgb >> 16) | (rgb & 0xff00) | ((rgb & 0xff) << 16));
    };
    for (int step = first; step <= last; ++step) {
        bool same = true;
        for (int y = 0; y < frame.Height() && same; ++y)
            for (int x = 0; x < frame.Width() && same; ++x)
                same = map.ColorAt(frame.PixelAt(x, y)) == colour(MovingBar(step, x, y, frame.Width()));
        if (same)
            return step;
    }
    return -1;
}

} // namespace testsupport
