// loopcraft-cli-app: the commands of loopcraft-cli that read pictures and videos (build,
// import-avi, export, import-video, export-video), which loopcraft-cli runs in its place. The image and video libraries they need load
// dozens of shared libraries, and linking them into loopcraft-cli made every start of the tool ten
// times slower, for the commands that never read a picture as well.
#include "cli/Commands.h"
#include "platform/SafeFile.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct TAppCommand {
    const char* Name;
    int (*Run)(const std::vector<std::string>& args);
};

constexpr TAppCommand AppCommands[] = {
    {"build", cli::RunBuild},
    {"import-avi", cli::RunImportAvi},
    {"export", cli::RunExport},
    {"import-video", cli::RunImportVideo},
    {"export-video", cli::RunExportVideo},
    {"edit", cli::RunEdit},
};

} // namespace

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    // Interrupted, the output's temporary file would stay beside it for good.
    platform::RemoveTemporaryFilesOnSignals();
    const TAppCommand* command = nullptr;
    for (const TAppCommand& candidate : AppCommands)
        if (argc >= 2 && std::strcmp(argv[1], candidate.Name) == 0)
            command = &candidate;
    if (command == nullptr) {
        std::cerr << "loopcraft-cli-app: run it as loopcraft-cli COMMAND (build, import-avi, export, import-video, "
                     "export-video or edit)\n";
        return cli::ExitUsage;
    }
    int code = command->Run(std::vector<std::string>(argv + 2, argv + argc));
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "loopcraft-cli: cannot write the output\n";
        if (code == cli::ExitOk)
            code = cli::ExitFailed;
    }
    return code;
}
