// loopcraft-cli-build: `loopcraft-cli build`, which loopcraft-cli runs in its place.
#include "cli/Commands.h"
#include "platform/SafeFile.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    // Interrupted, the output's temporary file would stay beside it for good.
    platform::RemoveTemporaryFilesOnSignals();
    int code = cli::RunBuild(std::vector<std::string>(argv + 1, argv + argc));
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "loopcraft-cli: cannot write the output\n";
        if (code == cli::ExitOk)
            code = cli::ExitFailed;
    }
    return code;
}
