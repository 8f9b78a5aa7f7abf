// How long opening a long animation keeps the user waiting: the library's load of the file
// alone against the main window's Open up to a painted, filled frame list, and how long the
// frame pictures then take to fill in behind it.
//
// Usage: open-timing [--frames N] [--runs R] [--size WxH] [--thumbnails 0|32|64|96]
#include "Inputs.h"

#include "gif/GIFImage.h"
#include "ui/FrameListView.h"
#include "ui/GifMainForm.h"
#include "ui/QtPlatform.h"

#include <QApplication>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change to the system time during a run cannot distort a measurement,
// and keeps the fraction of a millisecond.
double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the values by copy, so sorting leaves the caller's order alone; an even count averages the
// two middle values, e.g. {3, 1, 4, 2} sorts to {1, 2, 3, 4} and gives (2 + 3) / 2 = 2.5. Runs are
// at least 1, so the vectors passed here are never empty.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 2000;
    int runs = 5;
    int width = 240;
    int height = 180;
    int thumbnails = 32;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each flag that takes a value consumes the next argument through ++i. Frames and runs are
        // clamped to at least 1, so a non-numeric value (atoi gives 0) becomes 1. A --size that
        // does not parse as two numbers falls through to the usage line.
        if (arg == "--frames" && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--size" && i + 1 < argc && std::sscanf(argv[++i], "%dx%d", &width, &height) == 2)
            continue;
        else if (arg == "--thumbnails" && i + 1 < argc)
            thumbnails = std::atoi(argv[++i]);
        else {
            std::printf("usage: open-timing [--frames N] [--runs R] [--size WxH] [--thumbnails 0|32|64|96]\n");
            // Only --help or -h exits with 0; an unknown flag, or a flag missing its value, exits
            // with 2.
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }
    // Runs without a display unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ui::StartEditor(false);

    // Generated and written once, so every run, and both the library load and the window's Open,
    // read the same bytes.
    const bench::Animation animation = bench::MakeCartoonLike({frames, width, height});
    const std::string file = QDir::temp().filePath("open-timing.gif").toStdString();
    if (!bench::WriteFile(file, bench::WriteWithGiflib(animation))) {
        std::fprintf(stderr, "open-timing: cannot write %s\n", file.c_str());
        return 1;
    }

    std::vector<double> loads, lists, pictures;
    for (int run = 0; run < runs; ++run) {
        {
            const Clock::time_point start = Clock::now();
            gif::TGIFImage document;
            document.LoadFromFile(file);
            loads.push_back(MsSince(start));
        }
        // A fresh window each run; showing it and running the event loop before the clock starts
        // keeps window setup and first paint out of the timing.
        ui::TfrmGifMain window;
        window.FrameList()->SetThumbnailSize(thumbnails);
        window.show();
        QApplication::processEvents();
        const Clock::time_point start = Clock::now();
        window.LoadDocument(file);
        // One pass of the event loop: the list painted, and the copy for the pictures made.
        QApplication::processEvents();
        // A synchronous paint, so the list time includes the frame list actually drawn.
        window.repaint();
        lists.push_back(MsSince(start));
        if (window.EntryCount() != frames) {
            std::fprintf(stderr, "open-timing: the list holds %d entries, not %d\n", window.EntryCount(), frames);
            return 1;
        }
        // Waits in slices of up to 20 ms; the pictures time counts from the same start, so it
        // includes the list time.
        while (window.ThumbnailsPending())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        pictures.push_back(MsSince(start));
        // Cleared before the window is destroyed at the end of the iteration.
        window.Model().SetModified(false);
    }
    std::remove(file.c_str());

    const double load = Median(loads);
    const double list = Median(lists);
    std::printf("%d frames of %d x %d, medians of %d runs, wall clock\n", frames, width, height, runs);
    std::printf("library load      %8.1f ms\n", load);
    std::printf("window list shown %8.1f ms  (%.2f x the load)\n", list, list / load);
    std::printf("pictures (%2d px)  %8.1f ms after Open began\n", thumbnails, Median(pictures));
    // Exits with 3 when the median list time exceeds 1.5 times the median load: with a 200 ms
    // load, 290 ms passes and 310 ms fails.
    return list <= 1.5 * load ? 0 : 3;
}
