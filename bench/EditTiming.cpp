// What a user waits for in the main window on long animations: select all, undo and redo on
// thousands of one-pixel frames, and removing a frame and undoing it on a long 640 x 480
// recording, each measured until the window shows the result; then what the process held at
// its peak against the frames' own indices (one byte a pixel).
//
// Usage: edit-timing [--window 0|1] [--tiny-frames N] [--frames N] [--width W] [--height H] [--kind whole|screen]
//        whole: every frame covers the screen (the default); screen: later frames cover what changed
//        (QT_QPA_PLATFORM=offscreen)
#include "Inputs.h"

#include "app/EditModel.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "ui/GifMainForm.h"
#include "ui/QtPlatform.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

long PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Milliseconds from the command until the window has served every event it posted in answer.
double Timed(const std::function<void()>& command)
{
    const auto start = Clock::now();
    command();
    QCoreApplication::processEvents();
    return Since(start);
}

void Trigger(ui::TfrmGifMain& window, const char* action)
{
    auto* found = window.findChild<QAction*>(QString::fromLatin1(action));
    if (found == nullptr) {
        std::fprintf(stderr, "edit-timing: no action %s\n", action);
        std::exit(2);
    }
    found->trigger();
}

// Lets the work the window does behind the user (thumbnails, the history's first state)
// finish, so the peak includes it.
void Settle(ui::TfrmGifMain& window)
{
    window.Model().CompletePendingStep();
    QDeadlineTimer deadline(120000);
    while (window.ThumbnailsPending() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

std::string WriteAnimation(const bench::Animation& animation, const std::string& name)
{
    const std::string file = (std::filesystem::temp_directory_path() / name).string();
    if (!bench::WriteFile(file, bench::WriteWithGiflib(animation))) {
        std::fprintf(stderr, "edit-timing: cannot write %s\n", file.c_str());
        std::exit(2);
    }
    return file;
}

void Open(ui::TfrmGifMain& window, const std::string& file, int frames)
{
    if (!window.LoadDocument(file) || window.EntryCount() != frames) {
        std::fprintf(stderr, "edit-timing: %s opened with %d entries, not %d\n", file.c_str(), window.EntryCount(),
                     frames);
        std::exit(2);
    }
}

} // namespace

int main(int argc, char** argv)
{
    int tinyFrames = 6000;
    bench::Shape recording{1200, 640, 480};
    std::string kind = "whole";
    bool withWindow = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (flag == "--kind")
            kind = argv[i + 1];
        else if (flag == "--window")
            withWindow = value != 0;
        else if (flag == "--tiny-frames")
            tinyFrames = value;
        else if (flag == "--frames")
            recording.frames = value;
        else if (flag == "--width")
            recording.width = value;
        else if (flag == "--height")
            recording.height = value;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ui::StartEditor(false);
    // Any question the window asks is answered at once.
    platform::TRecordingServices quietServices;
    platform::InstallServices(&quietServices);

    if (withWindow && tinyFrames > 0) {
        const std::string file = WriteAnimation(bench::MakeCartoonLike({tinyFrames, 1, 1}), "edit-timing-tiny.gif");
        ui::TfrmGifMain window;
        window.show();
        Open(window, file, tinyFrames);
        const double selectAll = Timed([&] { Trigger(window, "miSelectAll"); });
        const double edit = Timed([&] { window.spinDelay->setValue(0.07); });
        window.Model().CompletePendingStep();
        const double undo = Timed([&] { Trigger(window, "miUndo"); });
        const double redo = Timed([&] { Trigger(window, "miRedo"); });
        std::printf("%d one-pixel frames: select all %.0f ms, delay of all %.0f ms, undo %.0f ms, redo %.0f ms\n",
                    tinyFrames, selectAll, edit, undo, redo);
        window.Model().SetModified(false);
        std::filesystem::remove(file);
    }

    const std::string file = WriteAnimation(
        kind == "screen" ? bench::MakeScreenLike(recording) : bench::MakeCartoonLike(recording), "edit-timing-recording.gif");
    const double indicesMiB = static_cast<double>(recording.frames) * recording.width * recording.height / 1048576.0;
    if (withWindow) {
        ui::TfrmGifMain window;
        window.show();
        const double open = Timed([&] { Open(window, file, recording.frames); });
        Settle(window);
        const long openedPeak = PeakMiB();
        window.SelectOnly(recording.frames / 2);
        QCoreApplication::processEvents();
        const double remove = Timed([&] { Trigger(window, "miFrameRemove"); });
        const double undo = Timed([&] { Trigger(window, "miUndo"); });
        const double redo = Timed([&] { Trigger(window, "miRedo"); });
        Settle(window);
        const long peak = PeakMiB();
        std::printf("%d %s frames of %d x %d (file %.1f MB, indices %.0f MiB): open %.0f ms; remove a frame %.0f ms, "
                    "undo %.0f ms, redo %.0f ms; peak resident %ld MiB after opening, %ld MiB in all (%.2f times the "
                    "indices)\n",
                    recording.frames, kind.c_str(), recording.width, recording.height, std::filesystem::file_size(file) / 1e6,
                    indicesMiB, open, remove, undo, redo, openedPeak, peak, peak / indicesMiB);
        window.Model().SetModified(false);
    }

    // The same steps on the edit model alone: what of the above the window adds.
    {
        app::TEditModel model;
        model.Open(file);
        // The history's first state is encoded behind the opening; a save waits for it.
        const double firstState = Timed([&] { model.SaveInPieces(); });
        const double modelRemove = Timed([&] { model.RemoveFrames({recording.frames / 2}); });
        const double modelUndo = Timed([&] { model.Undo(); });
        const double modelRedo = Timed([&] { model.Redo(); });
        std::printf("the edit model alone: first state ready %.0f ms after opening; remove %.0f ms, undo %.0f ms, "
                    "redo %.0f ms\n",
                    firstState, modelRemove, modelUndo, modelRedo);
    }
    std::filesystem::remove(file);
    return 0;
}
