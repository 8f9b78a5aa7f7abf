// screen-activity DISPLAY desktop|video: keeps a screen of an X display busy the way a recording
// meets it, 30 changes a second, until killed. desktop: a text window being typed into, a line at
// a time scrolling, and a pointer-sized box wandering; video: besides that, a 640 x 360 area
// whose every pixel changes at every step (moving gradients with noise), as a video playing.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TScreen {
    xcb_connection_t* Connection;
    xcb_window_t Window;
    xcb_gcontext_t Gc;
    int Width;
    int Height;
};

void Put(const TScreen& screen, int x, int y, int width, int height, const std::vector<std::uint32_t>& pixels)
{
    // In bands, each within a request's size.
    const int rows = std::max(1, 60000 / width);
    for (int top = 0; top < height; top += rows) {
        const int band = std::min(rows, height - top);
        xcb_put_image(screen.Connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen.Window, screen.Gc, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(band), static_cast<std::int16_t>(x), static_cast<std::int16_t>(y + top), 0,
                      24, static_cast<std::uint32_t>(width * band * 4),
                      reinterpret_cast<const std::uint8_t*>(pixels.data() + static_cast<std::size_t>(top) * width));
    }
}

void Fill(const TScreen& screen, int x, int y, int width, int height, std::uint32_t colour)
{
    xcb_change_gc(screen.Connection, screen.Gc, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t rect{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                               static_cast<std::uint16_t>(height)};
    xcb_poly_fill_rectangle(screen.Connection, screen.Window, screen.Gc, 1, &rect);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: screen-activity DISPLAY desktop|video\n");
        return 2;
    }
    const bool video = std::strcmp(argv[2], "video") == 0;
    TScreen screen{};
    screen.Connection = xcb_connect(argv[1], nullptr);
    if (xcb_connection_has_error(screen.Connection) != 0) {
        std::fprintf(stderr, "screen-activity: cannot open %s\n", argv[1]);
        return 1;
    }
    xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(screen.Connection)).data;
    screen.Width = root->width_in_pixels;
    screen.Height = root->height_in_pixels;
    screen.Window = xcb_generate_id(screen.Connection);
    const std::uint32_t values[] = {0x3a6ea5, 1};
    xcb_create_window(screen.Connection, XCB_COPY_FROM_PARENT, screen.Window, root->root, 0, 0,
                      static_cast<std::uint16_t>(screen.Width), static_cast<std::uint16_t>(screen.Height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, root->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    screen.Gc = xcb_generate_id(screen.Connection);
    xcb_create_gc(screen.Connection, screen.Gc, screen.Window, 0, nullptr);
    xcb_map_window(screen.Connection, screen.Window);
    // A desktop: a blue background, a white text window with a title bar.
    Fill(screen, 0, 0, screen.Width, screen.Height, 0x3a6ea5);
    const int textX = 60, textY = 60, textW = screen.Width / 2, textH = screen.Height - 160;
    Fill(screen, textX, textY - 24, textW, 24, 0x2b2b2b);
    Fill(screen, textX, textY, textW, textH, 0xffffff);
    std::mt19937 random(7);
    const int videoW = 640, videoH = 360;
    const int videoX = std::max(0, screen.Width - videoW - 20), videoY = 40;
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(videoW) * videoH);
    int column = 0, line = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long step = 0;; ++step) {
        // A character typed: a small dark box of glyph size; a full window scrolls back to the top.
        const int glyphW = 8, glyphH = 14;
        if (column * glyphW + 20 > textW) {
            column = 0;
            ++line;
        }
        if ((line + 1) * (glyphH + 4) + 10 > textH) {
            Fill(screen, textX, textY, textW, textH, 0xffffff);
            line = 0;
        }
        if (random() % 6 != 0)
            Fill(screen, textX + 10 + column * glyphW, textY + 10 + line * (glyphH + 4), glyphW - 2, glyphH,
                 0x202020 + (random() % 3) * 0x101010);
        ++column;
        // A pointer-sized box wandering over the desktop.
        const int px = static_cast<int>((step * 7) % (screen.Width - 16));
        const int py = static_cast<int>(screen.Height / 2 + 100 * std::sin(step / 20.0));
        Fill(screen, px, py, 12, 18, 0x000000);
        if (video) {
            for (int y = 0; y < videoH; ++y)
                for (int x = 0; x < videoW; ++x) {
                    const int r = (x + step * 3) & 0xff, g = (y + step * 2) & 0xff, b = (x + y - step) & 0xff;
                    const int noise = static_cast<int>(random() & 0x1f);
                    frame[static_cast<std::size_t>(y) * videoW + x] =
                        static_cast<std::uint32_t>(std::min(255, r + noise) << 16 | std::min(255, g + noise) << 8 | b);
                }
            Put(screen, videoX, videoY, videoW, videoH, frame);
        }
        xcb_flush(screen.Connection);
        std::this_thread::sleep_until(start + std::chrono::microseconds((step + 1) * 33333));
        Fill(screen, px, py, 12, 18, 0x3a6ea5);
    }
}
