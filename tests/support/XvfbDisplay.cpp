/*
 * Starts a private Xvfb server and draws a test picture into a window on it. TXvfbDisplay forks
 * Xvfb and reads the display number it prints to a pipe; when that fails, it sets FProblem and
 * leaves FName empty. Its destructor terminates the child. TPatternWindow connects with XCB,
 * creates an override-redirect window, draws pattern step 0, and can redraw steps in order on a
 * background thread until it is destroyed.
 */
#include "support/XvfbDisplay.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

TXvfbDisplay::TXvfbDisplay(int width, int height)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        FProblem = "no pipe";
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The write end's descriptor number goes to Xvfb as text. The child inherits the descriptor
    // across exec.
    const std::string fd = std::to_string(pipeEnds[1]);
    FPid = ::fork();
    if (FPid == 0) {
        ::close(pipeEnds[0]);
        // Xvfb picks a free display number itself and writes it to the descriptor.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // The parent closes its write end first. That way, once Xvfb exits or closes the pipe, the
    // read sees end of file instead of waiting for good.
    if (FPid < 0) {
        ::close(pipeEnds[0]);
        FProblem = "cannot fork";
        return;
    }
    std::string number;
    pollfd wait{pipeEnds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Reads one character at a time until a newline, end of file or 20 seconds. A poll error also
    // ends the wait.
    while (std::chrono::steady_clock::now() < deadline && ::poll(&wait, 1, 200) >= 0) {
        // POLLHUP counts too, so that a closed pipe is read and ends the loop.
        if ((wait.revents & (POLLIN | POLLHUP)) == 0)
            continue;
        char c = 0;
        if (::read(pipeEnds[0], &c, 1) != 1)
            break;
        if (c == '\n')
            break;
        number += c;
    }
    ::close(pipeEnds[0]);
    // An empty number means Xvfb never announced a display. The child is stopped and reaped, and
    // FPid -1 keeps the destructor from signalling it again.
    if (number.empty()) {
        FProblem = "Xvfb did not start (is it installed?)";
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
        FPid = -1;
        return;
    }
    // A reported 99 gives the display name :99.
    FName = ":" + number;
}

TXvfbDisplay::~TXvfbDisplay()
{
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
    }
}

struct TPatternWindow::TConnection {
    xcb_connection_t* Connection = nullptr;
    xcb_gcontext_t Gc = 0;
    ~TConnection() { xcb_disconnect(Connection); }
};

TPatternWindow::TPatternWindow(const std::string& display, int x, int y, int width, int height, TPattern pattern)
    : FConnection(std::make_unique<TConnection>()), FWidth(width), FHeight(height), FPattern(std::move(pattern))
{
    xcb_connection_t* c = FConnection->Connection = xcb_connect(display.c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    FWindow = xcb_generate_id(c);
    // Values follow the mask bits in order: a black background, then override-redirect set to 1,
    // so no window manager moves or decorates the window.
    const std::uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, FWindow, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    FConnection->Gc = xcb_generate_id(c);
    xcb_create_gc(c, FConnection->Gc, FWindow, 0, nullptr);
    xcb_map_window(c, FWindow);
    Draw(0);
    // Mapped and drawn before anyone looks.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

TPatternWindow::~TPatternWindow()
{
    // Stops the animation thread and joins it before the members it draws with are destroyed.
    FStop = true;
    if (FThread.joinable())
        FThread.join();
}

void TPatternWindow::Draw(int step)
{
    // One 32-bit word per pixel, sent as a depth-24 Z-pixmap.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(FWidth) * FHeight);
    for (int y = 0; y < FHeight; ++y)
        for (int x = 0; x < FWidth; ++x)
            pixels[static_cast<std::size_t>(y) * FWidth + x] = FPattern(step, x, y);
    xcb_connection_t* c = FConnection->Connection;
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, FWindow, FConnection->Gc, static_cast<std::uint16_t>(FWidth),
                  static_cast<std::uint16_t>(FHeight), 0, 0, 0, 24, static_cast<std::uint32_t>(pixels.size() * 4),
                  reinterpret_cast<const std::uint8_t*>(pixels.data()));
    // The input-focus round trip returns only after the server has handled the put, so the picture
    // is on screen when Draw returns.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    FStep = step;
}

void TPatternWindow::Animate(int intervalMilliseconds)
{
    FThread = std::thread([this, intervalMilliseconds] {
        // Continues from the step drawn last, so after the constructor's Draw(0) the first
        // animated step is 1.
        int step = FStep;
        while (!FStop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMilliseconds));
            Draw(++step);
        }
    });
}

} // namespace testsupport
