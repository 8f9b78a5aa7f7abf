// AVI files imported as animations: each reads into a document or fails with a library error;
// FFmpeg's own parsing is not instrumented, but whatever it hands the reader is.
#include "app/AVI.h"
#include "fuzz/Exercise.h"
#include "platform/Folders.h"

#include <cstdio>
#include <exception>
#include <fstream>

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

// The reader opens a file by name, so each input goes through one in the temporary folder.
class TInputFile {
public:
    TInputFile(const std::uint8_t* data, std::size_t size)
        : FName(platform::TempFileName(platform::TempFolder(), "~fzavi"))
    {
        if (FName.empty()) {
            std::fprintf(stderr, "no temporary file\n");
            std::abort();
        }
        std::ofstream out(FName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", FName.c_str());
            std::abort();
        }
    }
    ~TInputFile() { std::remove(FName.c_str()); }
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;
    const std::string& Name() const { return FName; }

private:
    std::string FName;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TInputFile file(data, size);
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
