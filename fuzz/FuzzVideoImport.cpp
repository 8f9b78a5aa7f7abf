// Video files imported as animations: each reads into a document or fails with an error, never
// crashes, hangs or takes memory without bound. FFmpeg's and libwebp's own parsing is not
// instrumented; what they hand the importer is. The frames are made small and the range short,
// so that an input's time goes to reading it rather than to making GIF frames.
#include "app/VideoImport.h"
#include "fuzz/InputFile.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TInputFile file(data, size, "~fzvideo");
    try {
        app::ProbeVideo(file.Name(), 0.5, 16);
    } catch (const std::exception&) {
    }
    app::TVideoImportOptions options;
    options.To = 2;
    options.Width = 16;
    gif::TGIFImage document;
    try {
        app::ImportVideo(document, file.Name(), options);
    } catch (const std::exception&) {
        // A file the importer cannot use says so with an error.
    }
    return 0;
}
