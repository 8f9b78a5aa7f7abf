/*
 * Loads IN and writes it unchanged to OUT, with only the GIF encoder chosen by --encoder.
 */
#include "cli/Commands.h"
#include "cli/Options.h"
#include "gif/GIFImage.h"

namespace cli {

int RunCopy(const std::vector<std::string>& args)
{
    gif::TEncoderKind encoder = gif::encLZW;
    std::vector<std::string> files;
    TOptionParser options(
        "Usage: loopcraft-cli copy IN OUT [--encoder lzw|rle]\n",
        "Loads IN and writes it to OUT with the chosen encoder: lzw (the default) or rle, a\n"
        "run-length coding that any GIF reader decodes. OUT is written through a temporary file\n"
        "beside it and replaced only when the whole file was written; OUT - is standard output.\n"
        "Exit codes: 0 written, 1 loading or writing failed (the error on stderr), 2 usage error.\n");
    options.Choice<gif::TEncoderKind>("--encoder", "encoder", {{"lzw", gif::encLZW}, {"rle", gif::encRLE}}, encoder);
    options.Operands(2, files);
    if (const auto exitCode = options.Parse(args))
        return *exitCode;

    gif::TGIFImage document;
    // A file with no frames is refused before saving, so OUT is never created or replaced with an
    // empty animation.
    if (!LoadDocument(files[0], document, nullptr) || !HasFrames(document, files[0]))
        return ExitFailed;
    // The encoder is the only change. SaveDocument names IN when the data itself, rather than the
    // disk, is at fault.
    document.EncoderKind = encoder;
    return SaveDocument(document, files[1], files[0]) ? ExitOk : ExitFailed;
}

} // namespace cli
