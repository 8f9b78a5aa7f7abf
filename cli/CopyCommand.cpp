#include "cli/Commands.h"
#include "gif/GIFImage.h"

#include <iostream>

namespace cli {

namespace {

constexpr const char* CopyUsage = "Usage: loopcraft-cli copy IN OUT [--encoder lzw|rle]\n";

} // namespace

int RunCopy(const std::vector<std::string>& args)
{
    if (WantsHelp(args)) {
        std::cout << CopyUsage
                  << "Loads IN and writes it to OUT with the chosen encoder: lzw (the default) or rle, a\n"
                     "run-length coding that any GIF reader decodes. OUT is written through a temporary file\n"
                     "beside it and replaced only when the whole file was written.\n"
                     "Exit codes: 0 written, 1 loading or writing failed (the error on stderr), 2 usage error.\n";
        return ExitOk;
    }
    std::vector<std::string> files;
    gif::TEncoderKind encoder = gif::encLZW;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--encoder") {
            if (i + 1 >= args.size()) {
                std::cerr << "loopcraft-cli: --encoder needs a value: lzw or rle\n" << CopyUsage;
                return ExitUsage;
            }
            const std::string& name = args[++i];
            if (name == "lzw")
                encoder = gif::encLZW;
            else if (name == "rle")
                encoder = gif::encRLE;
            else {
                std::cerr << "loopcraft-cli: unknown encoder '" << name << "': use lzw or rle\n";
                return ExitUsage;
            }
        } else if (args[i].rfind("--", 0) == 0) {
            std::cerr << "loopcraft-cli: unknown option '" << args[i] << "'\n" << CopyUsage;
            return ExitUsage;
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2) {
        std::cerr << CopyUsage;
        return ExitUsage;
    }
    gif::TGIFImage document;
    if (!LoadDocument(files[0], document, nullptr))
        return ExitFailed;
    document.EncoderKind = encoder;
    return SaveDocument(document, files[1]) ? ExitOk : ExitFailed;
}

} // namespace cli
