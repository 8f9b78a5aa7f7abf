// record-bench: the screen recorder on a busy screen, as bench/record/run.sh drives it.
//   record-bench record DISPLAY FPS SECONDS OUT.gif
//       records the whole screen for SECONDS at FPS, then makes and writes the GIF file; prints the
//       pictures taken and left out, the compressed frames held (and per minute), the peak memory
//       of the process while recording and in all, and the time the GIF took to make.
//   record-bench grab DISPLAY COUNT
//       takes COUNT pictures of the whole screen one after the other; prints the time a picture takes.
#include "app/GifRoutines.h"
#include "app/ScreenRecorder.h"
#include "platform/SafeFile.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Grab(const std::string& display, int count)
{
    app::TX11Target target;
    target.Display = display;
    auto source = app::OpenX11Screen(target);
    auto buffer = source->NewBuffer();
    source->Grab(*buffer); // the first request sets things up
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        source->Grab(*buffer);
    const double seconds = Since(start);
    std::printf("grab %d x %d: %.2f ms a picture (%d pictures)\n", source->Width(), source->Height(),
                seconds * 1000 / count, count);
    return 0;
}

int Record(const std::string& display, double fps, double seconds, const std::string& out)
{
    app::TX11Target target;
    target.Display = display;
    app::TRecordOptions options;
    options.FrameRateCentis = static_cast<int>(fps * 100);
    options.Duration = seconds;
    app::TScreenRecorder recorder(app::OpenX11Screen(target), options);
    recorder.Start();
    while (!recorder.WaitUntilEnded(500)) {
    }
    const double recordingPeak = PeakMegabytes();
    const app::TRecordEnd end = recorder.End();
    app::TRecording recording = recorder.TakeRecording();
    const app::TRecordStats& stats = recording.Stats;
    const double held = stats.HeldBytes / 1048576.0;
    const auto start = std::chrono::steady_clock::now();
    platform::WriteFileSafely(out, [&recording](platform::TStream& stream) {
        gif::TGIFImage document;
        app::RecordingToDocument(recording, document);
        app::NormalizeDocument(document, false);
        document.SaveToStream(stream);
    });
    const double making = Since(start);
    std::printf("loopcraft %d x %d at %g fps for %g s: %d pictures, %d left out (%.1f %%), %d frames kept%s\n",
                recording.Width, recording.Height, fps, seconds, stats.Captured, stats.Dropped,
                100.0 * stats.Dropped / std::max(1, stats.Captured + stats.Dropped), stats.Kept,
                end == app::TRecordEnd::MemoryFull     ? "; ended at the memory limit"
                : end == app::TRecordEnd::DocumentFull ? "; ended at the largest document"
                                                       : "");
    std::printf("  held compressed: %.1f MB (%.1f MB a minute); buffers %.1f MB; peak memory while recording %.0f MB\n",
                held, held * 60 / std::max(recording.Seconds, 0.01), stats.BufferBytes / 1048576.0, recordingPeak);
    std::printf("  GIF made in %.1f s, %.1f MB; peak memory in all %.0f MB\n", making,
                std::filesystem::file_size(out) / 1048576.0, PeakMegabytes());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::strcmp(argv[1], "grab") == 0)
            return Grab(argv[2], std::atoi(argv[3]));
        if (argc == 6 && std::strcmp(argv[1], "record") == 0)
            return Record(argv[2], std::atof(argv[3]), std::atof(argv[4]), argv[5]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "record-bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: record-bench record DISPLAY FPS SECONDS OUT.gif | grab DISPLAY COUNT\n");
    return 2;
}
