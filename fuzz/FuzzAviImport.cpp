// AVI files imported as animations: each reads into a document or fails with a library error;
// FFmpeg's own parsing is not instrumented, but whatever it hands the reader is.
#include "app/AVI.h"
#include "fuzz/Exercise.h"
#include "fuzz/InputFile.h"

#include <exception>

namespace {

// Reads to the end: no cancel, nothing shown.
class TSilentProgress final : public app::IAviProgress {
public:
    void SetLabel(const std::string&) override {}
    void SetBarMinimum(int) override {}
    void SetBarMaximum(int) override {}
    void SetBarPosition(int) override {}
    void StepBar() override {}
    bool Cancelled() override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TInputFile file(data, size, "~fzavi");
    gif::TGIFImage document;
    TSilentProgress progress;
    try {
        app::ReadAviFile(document, file.Name(), progress);
    } catch (const std::exception&) {
        // A file the reader cannot use says so with an error (the library's own, as a rule).
        // A request for more memory than the fuzzer allows never gets this far: it is a finding.
    }
    return 0;
}
