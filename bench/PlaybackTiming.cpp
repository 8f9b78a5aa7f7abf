// How closely playback in the main window keeps the delays a file asks for. The painter times
// frames on its worker thread, but each frame is announced and drawn through calls the GUI
// thread runs: when that thread is busy, a frame can come late whatever the worker's clock says.
// Records the moment each frame's OnFrameShow runs on the GUI thread and compares the interval
// between two shown frames with the delay of the first of them, idle and with the GUI thread
// kept busy by a timer (as a user working in the window would).
//
// Usage: playback-timing [FILE.gif | --generated] [--frames N] [--seconds S] [--mode idle|busy|both]
#include "app/GifRoutines.h"
#include "gif/Document.h"
#include "gif/Painter.h"
#include "gif/PlaybackRules.h"
#include "gif/SubImage.h"
#include "platform/Bitmap.h"
#include "platform/Threads.h"
#include "ui/GifMainForm.h"
#include "ui/ImageControl.h"
#include "ui/MainCommands.h"
#include "ui/QtPlatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct TShown {
    Clock::time_point At;
    int Frame;
    double WaitedMs; // from the painter's request to the GUI thread running it
};

// When a worker last asked the GUI thread to run a call. The painter waits for each call to
// finish, so the request just before a frame's OnFrameShow runs is that event's own.
std::atomic<Clock::rep> LastWakeRequest{0};

void RecordWakeRequests()
{
    platform::WakeMainThread = [wake = platform::WakeMainThread] {
        LastWakeRequest = Clock::now().time_since_epoch().count();
        if (wake)
            wake();
    };
}

struct TOptions {
    std::string File;
    int Frames = 300;
    int Seconds = 120;
    bool Idle = true;
    bool Busy = true;
};

// A few hundred small frames with delays of 2 to 20 hundredths, for when no real animation is
// at hand.
std::string WriteGeneratedAnimation()
{
    gif::TGIFImage document;
    for (int i = 0; i < 300; ++i) {
        platform::TBitmap bitmap(64, 48, platform::TPixelFormat::pf24bit);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool ball = (x - (i * 3) % 64) * (x - (i * 3) % 64) + (y - 24) * (y - 24) < 64;
                bitmap.SetPixelColor(x, y, ball ? platform::RGBColor(220, 40, 40) : platform::RGBColor(250, 250, 250));
            }
        const int index = app::AddBitmapFrame(document, bitmap, i);
        if (auto* control = app::FindControlRecord(*document.Frame(index)))
            control->SetDelayCentis(2 + (i * 7) % 19);
    }
    const std::string path = (std::filesystem::temp_directory_path() / "playback-timing-generated.gif").string();
    document.SaveToFile(path);
    return path;
}

std::string DefaultFile()
{
#ifdef LOOPCRAFT_BENCH_CORPUS_DIR
    // 380 frames of a real animation with delays of 4 to 62 hundredths.
    const std::filesystem::path corpus =
        std::filesystem::path(LOOPCRAFT_BENCH_CORPUS_DIR) / "image-gif/tests/samples/gifplayer-muybridge.gif";
    if (std::filesystem::exists(corpus))
        return corpus.string();
#endif
    return WriteGeneratedAnimation();
}

// The delay the painter plays frame for, in milliseconds at speed.
double ExpectedMs(const gif::TGIFSubImage& frame, int speed)
{
    return gif::FrameDelayUnits(frame, true) * static_cast<double>(gif::DelayUnitMs) * 100.0 / speed;
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Not quit(): that closes the window, which stops playback and frees the playing copy, from
// inside the painter's own call. Queued, so that the painter's call returns first.
void LeaveEventLoop()
{
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

struct TRun {
    bool Started = false;
    std::vector<double> Deviations; // ms, per interval
    std::vector<int> Frames;        // the frame that ends each interval
    std::vector<double> GuiWaits;   // ms the GUI thread took to take up each shown frame
    double PlayedMs = 0;            // from the first shown frame to the last
    double AskedMs = 0;             // the delays of the same frames
    double LoopMs = 0;              // the whole event loop run
};

// Plays the loaded document in the window until frames were shown or the time is up, and
// returns how far each interval between two shown frames was from its delay.
TRun Play(QApplication& application, ui::TfrmGifMain& window, const TOptions& options, bool busy)
{
    TRun run;
    std::vector<TShown> shown;
    shown.reserve(static_cast<std::size_t>(options.Frames) + 16);
    window.ExecuteCommand(ui::cmdPlay);
    // The copy that plays, as the window prepared it: its delays and speed are the ones played.
    auto* playing = dynamic_cast<gif::TGIFImage*>(window.ImageGIF->Picture().Graphic());
    if (playing == nullptr)
        return run;
    run.Started = true;
    // The painter copies the handlers when it starts, which playing already did: start it
    // again with the recording handler, from the first frame.
    playing->OnFrameShow = [&shown, &window, &options](platform::TObject* sender) {
        const auto now = Clock::now();
        if (auto* painter = dynamic_cast<gif::TGIFPainter*>(sender); painter != nullptr && painter->ActiveFrame >= 0)
            shown.push_back({now, painter->ActiveFrame,
                             std::chrono::duration<double, std::milli>(
                                 now - Clock::time_point(Clock::duration(LastWakeRequest.load())))
                                 .count()});
        window.PainterFrame(sender);
        if (static_cast<int>(shown.size()) > options.Frames)
            LeaveEventLoop();
    };
    playing->OnPlayEnd = [&window](platform::TObject* sender) {
        window.PainterFrame(sender);
        LeaveEventLoop();
    };
    playing->StopOwnPainter();
    window.ImageGIF->Redraw();

    QTimer work;
    if (busy) {
        // About 5 ms of work every 16 ms, on the GUI thread.
        QObject::connect(&work, &QTimer::timeout, [] {
            QElapsedTimer spent;
            spent.start();
            volatile unsigned sink = 0;
            while (spent.nsecsElapsed() < 5'000'000)
                sink = sink + 1;
        });
        work.start(16);
    }
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &LeaveEventLoop);
    limit.start(options.Seconds * 1000);
    const auto loopStart = Clock::now();
    application.exec();
    run.LoopMs = std::chrono::duration<double, std::milli>(Clock::now() - loopStart).count();
    work.stop();
    limit.stop();
    // The handlers refer to this function's locals.
    playing->StopOwnPainter();
    playing->OnFrameShow = nullptr;
    playing->OnPlayEnd = nullptr;

    for (std::size_t i = 1; i < shown.size(); ++i) {
        const double interval =
            std::chrono::duration<double, std::milli>(shown[i].At - shown[i - 1].At).count();
        const gif::TGIFSubImage& previous = *playing->Frame(shown[i - 1].Frame);
        const double asked = ExpectedMs(previous, playing->PlaybackSpeed);
        run.Deviations.push_back(interval - asked);
        run.PlayedMs += interval;
        run.AskedMs += asked;
        run.Frames.push_back(shown[i].Frame);
        run.GuiWaits.push_back(shown[i].WaitedMs);
    }
    window.ExecuteCommand(ui::cmdRewind);
    return run;
}

void Report(const char* mode, const TRun& run)
{
    const std::vector<double>& deviations = run.Deviations;
    if (deviations.empty()) {
        std::printf("%-5s no frames shown\n", mode);
        return;
    }
    const auto worst = std::max_element(deviations.begin(), deviations.end(),
                                        [](double a, double b) { return std::abs(a) < std::abs(b); });
    const auto late = std::count_if(deviations.begin(), deviations.end(), [](double d) { return d > 12; });
    const auto at = static_cast<std::size_t>(worst - deviations.begin());
    std::printf("%-5s intervals %4zu  median %+7.2f ms  p90 %+7.2f ms  worst %+8.2f ms (frame %d, %.2f ms of "
                "it waiting for the GUI thread)  late > 1 unit: %ld\n",
                mode, deviations.size(), Percentile(deviations, 0.5), Percentile(deviations, 0.9), *worst,
                run.Frames[at] + 1, run.GuiWaits[at], static_cast<long>(late));
    std::printf("      GUI thread took up the frame after: median %.2f ms  p90 %.2f ms  worst %.2f ms\n",
                Percentile(run.GuiWaits, 0.5), Percentile(run.GuiWaits, 0.9), Percentile(run.GuiWaits, 1.0));
    std::printf("      played %.0f ms for %.0f ms of delays; event loop ran %.0f ms\n", run.PlayedMs, run.AskedMs,
                run.LoopMs);
}

} // namespace

int main(int argc, char** argv)
{
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc)
            options.Frames = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc)
            options.Seconds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--generated")
            options.File = WriteGeneratedAnimation();
        else if (arg == "--mode" && i + 1 < argc) {
            const std::string mode = argv[++i];
            options.Idle = mode != "busy";
            options.Busy = mode != "idle";
        } else if (arg == "--help" || arg == "-h") {
            std::printf("usage: playback-timing [FILE.gif | --generated] [--frames N] [--seconds S] [--mode idle|busy|both]\n");
            return 0;
        } else
            options.File = arg;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ui::StartEditor(false);
    RecordWakeRequests();
    if (options.File.empty())
        options.File = DefaultFile();

    ui::TfrmGifMain window;
    window.show();
    if (!window.LoadDocument(options.File)) {
        std::fprintf(stderr, "cannot load %s\n", options.File.c_str());
        return 1;
    }
    std::printf("%s: %d frames, speed %d, up to %d frames or %d s per mode\n", options.File.c_str(),
                window.Model().Document().Frames()->ItemCount(), window.Model().Document().PlaybackSpeed, options.Frames,
                options.Seconds);
    std::printf("deviation = time between two shown frames - delay the first asks for (positive: late)\n");
    for (const bool busy : {false, true}) {
        if (busy ? !options.Busy : !options.Idle)
            continue;
        const TRun run = Play(application, window, options, busy);
        if (!run.Started) {
            std::fprintf(stderr, "playback did not start\n");
            return 1;
        }
        Report(busy ? "busy" : "idle", run);
    }
    return 0;
}
