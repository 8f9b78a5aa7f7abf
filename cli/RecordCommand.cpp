/*
 * Implements the record command. The options pick the X display, the area to capture, the frame
 * rate, the duration and whether to draw the cursor. RunRecord opens the screen through
 * app::OpenX11Screen and hands it to a TScreenRecorder. Inside platform::WriteFileSafely's
 * callback it starts recording and polls with WaitUntilEnded until the recording ends, showing
 * progress on a single terminal line. It then turns the recording into a GIF document, normalizes
 * it and saves it to the stream. While capturing, TInterruptStops turns SIGINT into a stop
 * request; the earlier handler comes back before the document is built.
 */
#include "app/GifRoutines.h"
#include "app/ScreenRecorder.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/TimeOptions.h"
#include "cli/TerminalLine.h"
#include "platform/SafeFile.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace cli {

namespace {

constexpr const char* RecordUsage =
    "Usage: loopcraft-cli record OUT.gif [--display :N] [--region X,Y,W,H | --window ID | --screen]\n"
    "                            [--fps N] [--duration SECONDS] [--cursor]\n";

constexpr const char* RecordHelp =
    "Records the screen of an X display as an animation, until the duration has passed or the\n"
    "command is interrupted (Ctrl+C, SIGINT), and writes it to OUT.gif.\n"
    "\n"
    "  --display :N        the X display (default: $DISPLAY)\n"
    "  --screen            the whole screen (the default)\n"
    "  --region X,Y,W,H    a rectangle of the screen: its top left corner, width and height in pixels\n"
    "  --window ID         the part of the screen a window takes when recording starts (the id as\n"
    "                      xwininfo shows it, decimal or 0x hexadecimal)\n"
    "  --fps N             pictures a second, 0.01 to 50 (decimals to hundredths; default 10)\n"
    "  --duration SECONDS  how long to record (default: until interrupted)\n"
    "  --cursor            draw the pointer into the pictures\n"
    "\n"
    "Each frame shows from the moment its picture was taken until the next one, in hundredths of a\n"
    "second, so the delays add up to the recording's running time; a picture that does not differ\n"
    "from the one before only makes that frame last longer. When the machine cannot keep up, pictures\n"
    "are left out rather than taken late, and the count is printed. The frames are made as build makes\n"
    "them of pictures. While recording, the pictures are held compressed, at most 1 GiB of them: the\n"
    "recording ends by itself there. A second interrupt while the file is being made ends the command\n"
    "without writing it. OUT.gif is written through a temporary file beside it and replaced only when\n"
    "the whole file was written. Wayland desktops are recorded from the editor's Record window.\n"
    "Exit codes: 0 written, 1 the display could not be recorded or OUT could not be written (the\n"
    "reason on stderr), 2 usage error.\n";

// "X,Y,W,H" with a width and height of at least 1.
std::string ParseRegion(const std::string& value, app::TScreenRegion& region)
{
    // For example, "10,20,640,480" fills all four numbers. "10,20,640" fails on the third number,
    // because no comma follows it.
    int numbers[4] = {};
    const char* at = value.data();
    const char* end = value.data() + value.size();
    for (int i = 0; i < 4; ++i) {
        const auto [rest, error] = std::from_chars(at, end, numbers[i]);
        const bool last = i == 3;
        // rest == at rejects an empty part, as in "1,,2,3". Only the fourth number may end the
        // text, and each earlier one must be followed by a comma, checked only after making sure
        // that rest is not at the end.
        if (error != std::errc() || rest == at || numbers[i] < 0 || (last ? rest != end : rest == end || *rest != ','))
            return "--region must be X,Y,W,H in pixels (four whole numbers, 0 or more), not '" + value + "'";
        // This steps past the comma. After the fourth number the pointer is not used again.
        at = rest + 1;
    }
    // A value such as "10,20,0,5" passes the loop but is rejected here.
    if (numbers[2] == 0 || numbers[3] == 0)
        return "--region must be at least one pixel wide and high, not '" + value + "'";
    region = {numbers[0], numbers[1], numbers[2], numbers[3]};
    return {};
}

std::string ParseWindow(const std::string& value, std::uint32_t& window)
{
    // The size > 2 test makes a bare "0x" go through the decimal branch, where it fails at the
    // 'x'. from_chars does not accept the prefix itself, so it is skipped before parsing in base
    // 16.
    const bool hex = value.size() > 2 && (value.compare(0, 2, "0x") == 0 || value.compare(0, 2, "0X") == 0);
    const char* begin = value.data() + (hex ? 2 : 0);
    const char* end = value.data() + value.size();
    const auto [rest, error] = std::from_chars(begin, end, window, hex ? 16 : 10);
    // An empty number, trailing text, a value too large for 32 bits and id 0 all give the
    // complaint.
    if (begin == end || error != std::errc() || rest != end || window == 0)
        return "--window must be a window id, decimal or 0x hexadecimal, not '" + value + "'";
    return {};
}

// While it lives, an interrupt asks the recording to stop instead of ending the command; the
// handler before it (which removes the output's temporary file and ends the run) comes back after.
class TInterruptStops {
public:
    TInterruptStops()
    {
        // The flag is static because a captureless lambda, the only kind that converts to a
        // sa_handler pointer, cannot reach instance state. It is reset here so an earlier
        // interrupt does not stop the new recording at once.
        FInterrupted = 0;
        struct sigaction action {};
        action.sa_handler = [](int) { FInterrupted = 1; };
        sigemptyset(&action.sa_mask);
        // If installing the handler fails, FInstalled stays false, Restore does nothing, and
        // SIGINT keeps its earlier handling.
        FInstalled = ::sigaction(SIGINT, &action, &FPrevious) == 0;
    }
    ~TInterruptStops() { Restore(); }
    TInterruptStops(const TInterruptStops&) = delete;
    TInterruptStops& operator=(const TInterruptStops&) = delete;

    bool Interrupted() const { return FInterrupted != 0; }
    // Restore can run more than once: the destructor calls it again after an explicit call, and
    // the second call does nothing.
    void Restore()
    {
        if (FInstalled)
            ::sigaction(SIGINT, &FPrevious, nullptr);
        FInstalled = false;
    }

private:
    // A volatile std::sig_atomic_t is the type of object a signal handler may write.
    static inline volatile std::sig_atomic_t FInterrupted = 0;
    struct sigaction FPrevious {};
    bool FInstalled = false;
};

std::string Seconds(double seconds)
{
    char text[32];
    // Two decimals are printed, so 3.14159 becomes "3.14".
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// Why a recording ended before it was stopped or ran its time; empty when it did not.
std::string EarlyEnd(app::TRecordEnd end, double seconds)
{
    // Every other way of ending, including a stop and an expired duration, gives an empty text.
    switch (end) {
    case app::TRecordEnd::MemoryFull:
        return "the recording reached the 1 GiB its frames may take and ended after " + Seconds(seconds) + " seconds";
    case app::TRecordEnd::DocumentFull:
        return "the recording reached the most pixels an animation holds and ended after " + Seconds(seconds) +
               " seconds";
    default: return {};
    }
}

} // namespace

int RunRecord(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    app::TX11Target target;
    app::TRecordOptions record;
    // Each of --screen, --region and --window adds one, even when the same option is repeated, so
    // "--screen --screen" also counts as two and is refused after parsing.
    int kinds = 0;
    TOptionParser options(RecordUsage, RecordHelp);
    options.Value("--display", "a display name such as :1", [&target](const std::string& value) {
        target.Display = value;
        // The display is stored before the empty check, but the complaint ends parsing with a
        // usage error anyway.
        return value.empty() ? std::string("--display must name a display, such as :1") : std::string();
    });
    options.Flag("--screen", [&target, &kinds] {
        target.Kind = app::TX11Target::TKind::Screen;
        ++kinds;
    });
    options.Value("--region", "X,Y,W,H", [&target, &kinds](const std::string& value) {
        target.Kind = app::TX11Target::TKind::Region;
        ++kinds;
        return ParseRegion(value, target.Region);
    });
    options.Value("--window", "a window id", [&target, &kinds](const std::string& value) {
        target.Kind = app::TX11Target::TKind::Window;
        ++kinds;
        return ParseWindow(value, target.Window);
    });
    options.Value("--fps", "frames a second from 0.01 to 50", [&record](const std::string& value) {
        return ParseFrameRate("--fps", value, app::MaxRecordRateCentis, record.FrameRateCentis);
    });
    options.Value("--duration", "seconds", [&record](const std::string& value) {
        const std::string complaint = ParseSeconds("--duration", value, record.Duration);
        // ParseSeconds may accept a zero or negative number; such a duration is refused here.
        if (complaint.empty() && record.Duration <= 0)
            return "--duration must be more than 0 seconds, not '" + value + "'";
        return complaint;
    });
    options.Flag("--cursor", target.Cursor);
    options.Operands(1, files);
    if (const auto exitCode = options.Parse(args))
        return *exitCode;
    // This check follows Parse, so --help still prints without it. It ends with the same message,
    // usage and exit code that parser errors use.
    if (kinds > 1) {
        std::cerr << "loopcraft-cli: give one of --screen, --region and --window\n" << RecordUsage;
        return ExitUsage;
    }

    const std::string& out = files[0];
    const char* variable = std::getenv("DISPLAY");
    // This label is used only in messages. --display wins over $DISPLAY, and with neither it is
    // "display " followed by nothing.
    const std::string display = "display " + (!target.Display.empty() ? target.Display : variable ? variable : "");
    TTerminalLine line;
    std::unique_ptr<app::TScreenRecorder> recorder;
    try {
        // A display that cannot be opened fails here, before the output file is touched.
        recorder = std::make_unique<app::TScreenRecorder>(app::OpenX11Screen(target), record);
    } catch (const std::exception& e) {
        std::cerr << "loopcraft-cli: " << display << ": " << e.what() << "\n";
        return ExitFailed;
    }
    app::TRecording recording;
    app::TRecordEnd end = app::TRecordEnd::Recording;
    try {
        // The temporary file is made first: an output that cannot be written fails before recording.
        platform::WriteFileSafely(out, [&](platform::TStream& stream) {
            // The handler is installed inside the callback, so it is active only after the
            // temporary file exists.
            TInterruptStops interrupt;
            recorder->Start();
            // Each pass calls Stop again once an interrupt has come, until the recorder reports
            // that it has ended. The progress line is redrawn on every pass.
            while (!recorder->WaitUntilEnded(100)) {
                if (interrupt.Interrupted())
                    recorder->Stop();
                const app::TRecordStats stats = recorder->Stats();
                line.Show("Recording " + Seconds(stats.Seconds) + " s: " + std::to_string(stats.Captured) +
                          " pictures, " + std::to_string(stats.Dropped) + " left out (Ctrl+C stops)");
            }
            // From here an interrupt ends the command, and the temporary file goes with it.
            interrupt.Restore();
            end = recorder->End();
            // The failure is thrown with ekDamagedData, so the handler below names the display,
            // not the output file, in the message.
            if (end == app::TRecordEnd::Failed)
                throw app::ERecordError(recorder->Error(), platform::TErrorKind::ekDamagedData);
            recording = recorder->TakeRecording();
            gif::TGIFImage document;
            // The progress callback always returns true.
            app::RecordingToDocument(recording, document, gif::DefaultQuality, [&line](std::int64_t done, std::int64_t total) {
                line.Show("Making frames: " + std::to_string(done) + " of " + std::to_string(total));
                return true;
            });
            app::NormalizeDocument(document, false);
            line.Show("Writing " + out);
            document.SaveToStream(stream);
        });
    } catch (const platform::Exception& e) {
        line.Clear();
        // Only an I/O failure is blamed on the output file; every other platform error names the
        // display.
        const bool outputAtFault = e.Kind() == platform::TErrorKind::ekIOFailure;
        std::cerr << "loopcraft-cli: " << (outputAtFault ? out : display) << ": " << e.what() << "\n";
        return ExitFailed;
    } catch (const std::exception& e) {
        line.Clear();
        std::cerr << "loopcraft-cli: " << display << ": " << e.what() << "\n";
        return ExitFailed;
    }
    line.Clear();
    // An early end is reported on stderr, but the exit code stays ExitOk because the file was
    // written.
    if (const std::string early = EarlyEnd(end, recording.Seconds); !early.empty())
        std::cerr << "loopcraft-cli: " << early << "\n";
    std::cout << "Recorded " << Seconds(recording.Seconds) << " seconds of " << recording.Width << " x "
              << recording.Height << " pixels: " << recording.Stats.Captured << " pictures, "
              << recording.Stats.Dropped << " left out\n";
    return ExitOk;
}

} // namespace cli
