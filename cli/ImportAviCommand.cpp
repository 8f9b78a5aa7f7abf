/*
 * Imports an AVI file into a GIF. The input is opened as a TSeekableInput with a byte cap that
 * depends on --no-size-limit, then checked against the editor's AVI size limit. ReadAviFile fills
 * the document while reporting its steps to a TTerminalProgress, and the result is normalised and
 * saved. The TSeekableInput must stay alive while ReadAviFile reads from the name it gives.
 */
#include "app/AVI.h"
#include "app/GifRoutines.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/TerminalLine.h"
#include "gif/GIFImage.h"
#include "platform/SafeFile.h"

#include <optional>

#include <iostream>

namespace cli {

namespace {

constexpr const char* ImportAviUsage = "Usage: loopcraft-cli import-avi IN.avi OUT.gif [--no-size-limit]\n";

constexpr const char* ImportAviHelp =
    "Makes an animation of the first video stream of an AVI file, as the editor's Import AVI does:\n"
    "every video frame becomes a frame on the 216-colour web palette with Floyd-Steinberg\n"
    "dithering, each with the delay the stream's frame rate gives (rounded to hundredths of a\n"
    "second), looping forever. Any codec FFmpeg decodes works; frames larger than 4096 x 4096\n"
    "pixels are refused.\n"
    "\n"
    "  --no-size-limit   also import files of 500000 bytes or more, which the editor refuses\n"
    "\n"
    "IN may be a pipe (/dev/stdin): what it gives is read into a temporary file first, and\n"
    "refused at 500000 bytes unless asked (at 1 GiB then). However large the file, a video whose\n"
    "frames would take more than 536870912 pixels in all (frames x width x height, from its\n"
    "headers, before any frame is decoded) is refused: that is 1 GiB and more of memory.\n"
    "OUT may be - for standard output.\n"
    "\n"
    "The steps are shown on stderr when it is a terminal. OUT is written through a temporary file\n"
    "beside it and replaced only when the whole file was written.\n"
    "Exit codes: 0 written, 1 the file was refused, could not be read or gave no frames, or OUT\n"
    "could not be written (the reason on stderr), 2 usage error.\n";

// The reader's steps on one line of the terminal, redrawn as they change.
class TTerminalProgress : public app::IAviProgress {
public:
    // Only a label change redraws the line.
    void SetLabel(const std::string& text) override
    {
        FLabel = text;
        Show();
    }
    // The bar setters and StepBar only store their values; a new position appears the next time
    // SetLabel is called.
    void SetBarMinimum(int value) override { FMinimum = value; }
    void SetBarMaximum(int value) override { FMaximum = value; }
    void SetBarPosition(int value) override { FPosition = value; }
    void StepBar() override { ++FPosition; }
    bool Cancelled() override { return false; } // an interrupt ends the whole run
    void Clear() { FLine.Clear(); }

private:
    void Show()
    {
        std::string text = FLabel;
        if (FMaximum > FMinimum)
            text += " " + std::to_string(FPosition - FMinimum) + "/" + std::to_string(FMaximum - FMinimum + 1);
        FLine.Show(text);
    }

    TTerminalLine FLine;
    std::string FLabel;
    int FMinimum = 0;
    int FMaximum = 0;
    int FPosition = 0;
};

} // namespace

int RunImportAvi(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    bool sizeLimited = true;
    TOptionParser options(ImportAviUsage, ImportAviHelp);
    options.Flag("--no-size-limit", sizeLimited, false);
    options.Operands(2, files);
    if (const auto exitCode = options.Parse(args))
        return *exitCode;

    const std::string& input = files[0];
    // A pipe has no size to refuse it by: it is read into a temporary file, as far as the limit.
    std::optional<platform::TSeekableInput> source;
    try {
        // The limit and the message both depend on sizeLimited. MaxPipedBytes >> 20 converts bytes
        // to whole MiB, rounded down, for the message.
        source.emplace(input, sizeLimited ? std::int64_t{app::AviSizeLimit} - 1 : platform::MaxPipedBytes,
                       sizeLimited ? std::string(app::AviSizeLimitText)
                                   : "it gives more than " + std::to_string(platform::MaxPipedBytes >> 20) +
                                         " MiB; save it to a file first");
    } catch (const std::exception& e) {
        std::cerr << "loopcraft-cli: " << input << ": " << e.what() << "\n";
        return ExitFailed;
    }
    // Checked on the file TSeekableInput gives, so the limit applies to a named file and to a
    // pipe's copy alike; it is skipped entirely with --no-size-limit.
    if (sizeLimited && app::AviFileTooLarge(source->FileName())) {
        std::cerr << "loopcraft-cli: " << input << ": " << app::AviSizeLimitText << "\n";
        return ExitFailed;
    }
    gif::TGIFImage document;
    {
        TTerminalProgress progress;
        try {
            app::ReadAviFile(document, source->FileName(), progress);
        } catch (const std::exception& e) {
            progress.Clear();
            std::cerr << "loopcraft-cli: " << input << ": " << e.what() << "\n";
            return ExitFailed;
        }
    }
    // A read that throws nothing but yields no frames is still a failure.
    if (document.Empty()) {
        std::cerr << "loopcraft-cli: " << app::AviImportErrorText(input) << "\n";
        return ExitFailed;
    }
    // What the editor writes when it saves the import.
    app::NormalizeDocument(document, true);
    return SaveDocument(document, files[1], input) ? ExitOk : ExitFailed;
}

} // namespace cli
