// The main window's undo history on a large animation: edits a generated animation of about
// 200 MB of decoded pixels and reports what each step costs and what the history holds against
// its limit. Exits with 1 when the history ever holds more than its limit.
//
// Usage: undo-memory [--kind cartoon|photo] [--frames N] [--edits N]   (QT_QPA_PLATFORM=offscreen)
#include "Inputs.h"

#include "gif/GIFImage.h"
#include "ui/GifMainForm.h"
#include "ui/QtPlatform.h"
#include "app/UndoHistory.h"

#include <QApplication>
#include <QDoubleSpinBox>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// ru_maxrss is in kilobytes on Linux; integer division truncates to whole MiB.
long PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char** argv)
{
    // 1160 x 480 x 360 = 200,448,000 one-byte colour indices.
    std::string kind = "cartoon";
    int frames = 1160; // 480 x 360 each: 200 MB decoded
    int edits = 12;
    // Reads flags in pairs: an unknown flag is skipped together with its value, and a last flag
    // with no value is ignored. Any kind other than "photo" generates the cartoon, though the file
    // name still uses the given kind.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--kind")
            kind = argv[i + 1];
        else if (flag == "--frames")
            frames = std::atoi(argv[i + 1]);
        else if (flag == "--edits")
            edits = std::atoi(argv[i + 1]);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ui::StartEditor(false);
    const bench::Shape shape{frames, 480, 360};
    const bench::Animation animation = kind == "photo" ? bench::MakePhotoLike(shape) : bench::MakeCartoonLike(shape);
    const std::string file = (std::filesystem::temp_directory_path() / ("undo-memory-" + kind + ".gif")).string();
    {
        // The encoded bytes are freed at the block's end, before the window loads, so they are not
        // resident alongside the decoded document.
        const bench::Bytes bytes = bench::WriteWithGiflib(animation);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }

    ui::TfrmGifMain window;
    auto start = std::chrono::steady_clock::now();
    window.LoadDocument(file);
    const double loadMs = Since(start);
    app::TUndoHistory& history = window.Model().History();
    std::printf("%s: %d frames of 480 x 360, %.1f MB decoded, file %.1f MB; open %.0f ms (its first "
                "snapshot encoded meanwhile on a thread of its own), limit %.0f MiB\n",
                kind.c_str(), frames, window.Model().Document().PixelTotal() / 1e6,
                std::filesystem::file_size(file) / 1e6, loadMs, history.Limit() / 1048576.0);

    // Starts with the state after the load; each edit ANDs in its own check, so a single excess
    // anywhere makes the result false.
    bool within = history.HeldBytes() <= history.Limit();
    double editTotal = 0;
    double handOverTotal = 0;
    for (int e = 0; e < edits; ++e) {
        // Cycles through the entries, e.g. with 1160 entries edits 1 to 12 select frames 0 to 11.
        window.SelectOnly(e % window.EntryCount());
        start = std::chrono::steady_clock::now();
        // The value differs from the previous edit's by 0.01 (0.05, 0.06, ...), so each step is a
        // real change for the history to record. The time covers only the handling done inside
        // this call.
        window.spinDelay->setValue(0.05 + 0.01 * e);
        const double ms = Since(start);
        editTotal += ms;
        // What the GUI thread spends next: handing the edited document to the thumbnail worker.
        start = std::chrono::steady_clock::now();
        // Runs the work queued by the edit.
        QCoreApplication::processEvents();
        const double handOver = Since(start);
        handOverTotal += handOver;
        within = within && history.HeldBytes() <= history.Limit();
        std::printf("edit %2d: %6.0f ms, then %4.0f ms to restart the thumbnails; %zu states held, %.1f MiB\n", e + 1,
                    ms, handOver, history.StateCount(), history.HeldBytes() / 1048576.0);
    }
    start = std::chrono::steady_clock::now();
    int undone = 0;
    // Undoes back to the oldest state held; the mean divides by the count, and is 0 when nothing
    // could be undone.
    while (window.Model().CanUndo()) {
        window.UndoChange();
        ++undone;
    }
    const double undoMs = undone > 0 ? Since(start) / undone : 0;
    std::printf("edit mean %.0f ms, thumbnail restart mean %.0f ms; %d undos, %.0f ms each; peak resident %ld MiB; %s\n",
                editTotal / edits, handOverTotal / edits, undone, undoMs, PeakMiB(),
                within ? "held within the limit throughout" : "LIMIT PASSED");
    // Cleared before the window is destroyed on return.
    window.Model().SetModified(false);
    std::filesystem::remove(file);
    return within ? 0 : 1;
}
