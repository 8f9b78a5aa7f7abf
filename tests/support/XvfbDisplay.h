#pragma once
// An X server of a test's own (Xvfb on a free display number) and a window on it showing pictures
// the test chooses, for the screen recorder's tests. A machine without Xvfb gives no display, and
// the test skips.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class TXvfbDisplay {
public:
    // Starts Xvfb with one screen of width x height at 24 bits; Started() says whether it runs.
    TXvfbDisplay(int width, int height);
    ~TXvfbDisplay();
    TXvfbDisplay(const TXvfbDisplay&) = delete;
    TXvfbDisplay& operator=(const TXvfbDisplay&) = delete;

    bool Started() const { return !FName.empty(); }
    // ":N".
    const std::string& Name() const { return FName; }
    // Why it did not start.
    const std::string& Problem() const { return FProblem; }

private:
    int FPid = -1;
    std::string FName;
    std::string FProblem;
};

// The picture shown at step n: 0xRRGGBB of pixel (x, y).
using TPattern = std::function<std::uint32_t(int step, int x, int y)>;

// A window without decoration at (x, y) on display, drawn with pattern at step 0, and then, once
// Animate is called, redrawn with the next step every interval milliseconds on a thread of its own;
// each drawing is one request, so a picture of the screen never shows half of one.
class TPatternWindow {
public:
    TPatternWindow(const std::string& display, int x, int y, int width, int height, TPattern pattern);
    ~TPatternWindow();
    TPatternWindow(const TPatternWindow&) = delete;
    TPatternWindow& operator=(const TPatternWindow&) = delete;

    std::uint32_t Id() const { return FWindow; }
    void Animate(int intervalMilliseconds);
    // The steps drawn so far.
    int Steps() const { return FStep.load(); }

private:
    void Draw(int step);

    struct TConnection;
    std::unique_ptr<TConnection> FConnection;
    std::uint32_t FWindow = 0;
    int FWidth;
    int FHeight;
    TPattern FPattern;
    std::atomic<int> FStep{0};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace testsupport
