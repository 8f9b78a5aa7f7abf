// loopcraft-cli: the GIF library's command-line face.
#include "cli/Commands.h"
#include "platform/SafeFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Help asked for goes to std::cout, while misuse prints the same text to std::cerr, so usage
// errors stay out of a piped listing.
void PrintUsage(std::ostream& out)
{
    out << "Usage: loopcraft-cli COMMAND [ARGS]\n"
           "\n"
           "Commands:\n"
           "  info FILE          print the structure of a GIF file and the warnings raised loading it\n"
           "  frames FILE DIR [--indices|--rgb|--composed] [--no-size-limit]\n"
           "                     write each frame as a picture in DIR (at most 1 GiB unless asked)\n"
           "  copy IN OUT [--encoder lzw|rle]\n"
           "                     load IN and write it to OUT with the chosen encoder\n"
           "  import IN.bmp OUT.gif [--method NAME] [--dither NAME] [--depth N]\n"
           "                     make a one-frame GIF from a bitmap, reducing its colours\n"
           "  optimize IN OUT [--no-sort] [--no-trim] [--no-duplicates] [--drop-invisible]\n"
           "                  [--no-optimize-palettes] [--global-palette]\n"
           "                     make IN smaller without changing what it shows; print the sizes\n"
           "  build OUT.gif IMAGE... [--delay SECONDS] [--loop forever|N] [--palette local|global|web]\n"
           "        [--image-transparency]\n"
           "                     make a new animation of the images, one delay for every frame\n"
           "  import-avi IN.avi OUT.gif [--no-size-limit]\n"
           "                     make an animation of the frames of an AVI video (under 500000 bytes)\n"
           "  import-video IN OUT.gif [--from SECONDS] [--to SECONDS] [--fps N] [--width W | --height H]\n"
           "               [--quality Q] [--no-size-limit]\n"
           "                     make an animation of a range of a video (MP4, MOV, MKV, WebM, AVI, WebP)\n"
           "  export-video IN.gif OUT.webp|.png|.apng|.mp4|.webm [--quality Q] [--lossless]\n"
           "               [--background COLOR]\n"
           "                     write the animation as animated WebP, APNG, MP4 (H.264) or WebM (VP9)\n"
           "  export FILE.gif BASE --format gif|jpeg|bmp [--frames 0,2,5-9] [--quality 0-4] [--grayscale]\n"
           "                 [--mono] [--palette web|gray|mono|windows[:N]|system20] [--no-optimize]\n"
           "                     write frames as separate GIF, JPEG or BMP files named BASE + LC1 + index\n"
           "  edit IN OUT [--frames LIST] ACTION...\n"
           "                     the editor's edits in order: --delay, --disposal, --remove, --reverse,\n"
           "                     --yoyo, --speed, --fps, --loop, --transparent, --move-to\n"
           "  html FILE.gif [--link URL] [--hint TEXT] [--border N]\n"
           "                     print the HTML image tag that embeds FILE.gif in a web page\n"
           "\n"
           "Run 'loopcraft-cli COMMAND --help' for a command's details.\n"
           "Exit codes: 0 success, 1 the file could not be loaded or written, 2 usage error.\n";
}

// The commands that read pictures and videos live in loopcraft-cli-app beside this program
// (cli/AppMain.cpp says why), which runs in this process's place.
int RunAppProgram(const std::string& command, const std::vector<std::string>& args)
{
    std::error_code error;
    // /proc/self/exe names the running binary, so the helper is looked for beside it rather than
    // on PATH or in the working directory.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, the path stays empty and exec is skipped, so only the error
    // message below follows.
    const std::string program = (error ? std::filesystem::path() : self.parent_path() / "loopcraft-cli-app").string();
    // execv takes a null-terminated array of char*. The helper's path comes first, then the
    // command word so the helper knows what to run, then the user's arguments unchanged. The
    // const_casts only meet that signature.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(const_cast<char*>(command.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // A successful execv never returns, so the lines after it run only on failure, with errno
    // holding execv's reason.
    if (!error)
        ::execv(program.c_str(), argv.data());
    // The message names the helper alone when its directory was never found, and the full path
    // otherwise.
    std::cerr << "loopcraft-cli: cannot run " << (error ? std::string("loopcraft-cli-app") : program) << ": "
              << (error ? error.message() : std::strerror(errno)) << "\n";
    return cli::ExitFailed;
}

// These wrappers give each fixed command word the one-argument shape that TCommand::Run requires.
int RunBuildProgram(const std::vector<std::string>& args) { return RunAppProgram("build", args); }
int RunImportAviProgram(const std::vector<std::string>& args) { return RunAppProgram("import-avi", args); }
int RunExportProgram(const std::vector<std::string>& args) { return RunAppProgram("export", args); }
int RunImportVideoProgram(const std::vector<std::string>& args) { return RunAppProgram("import-video", args); }
int RunExportVideoProgram(const std::vector<std::string>& args) { return RunAppProgram("export-video", args); }
int RunEditProgram(const std::vector<std::string>& args) { return RunAppProgram("edit", args); }

struct TCommand {
    const char* Name;
    int (*Run)(const std::vector<std::string>& args);
};

// Run searches this table in order. The names are all distinct, so the order never changes which
// entry runs.
constexpr TCommand Commands[] = {
    {"info", cli::RunInfo},     {"frames", cli::RunFrames},     {"copy", cli::RunCopy},
    {"import", cli::RunImport}, {"optimize", cli::RunOptimize}, {"build", RunBuildProgram},
    {"import-avi", RunImportAviProgram}, {"html", cli::RunHtml}, {"export", RunExportProgram},
    {"import-video", RunImportVideoProgram}, {"export-video", RunExportVideoProgram},
    {"edit", RunEditProgram},
};

int Run(const std::string& command, const std::vector<std::string>& args)
{
    // Help words are checked before the table, so they never reach a command; usage then goes to
    // stdout with success.
    if (command == "--help" || command == "-h" || command == "help") {
        PrintUsage(std::cout);
        return cli::ExitOk;
    }
    // Matching is exact and case-sensitive: "Info" or "inf" fall through to the unknown-command
    // error and ExitUsage.
    for (const TCommand& known : Commands)
        if (command == known.Name)
            return known.Run(args);
    std::cerr << "loopcraft-cli: unknown command '" << command << "'\n\n";
    PrintUsage(std::cerr);
    return cli::ExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    // Nothing here writes through C's stdio, so std::cout need not keep in step with it; in step,
    // every insertion is a call into stdio, a millisecond for the listing of a long animation.
    std::ios::sync_with_stdio(false);
    // Interrupted, an output's temporary file would stay beside it for good.
    platform::RemoveTemporaryFilesOnSignals();
    // With no command at all, usage goes to stderr and the exit code is the usage error.
    if (argc < 2) {
        PrintUsage(std::cerr);
        return cli::ExitUsage;
    }
    // argv[1] is the command, and everything after it, possibly nothing, becomes its arguments.
    int code = Run(argv[1], std::vector<std::string>(argv + 2, argv + argc));
    // A listing that never reached its reader (a full disk, a closed pipe) is a failed run.
    errno = 0;
    // The command's output may still sit in the buffer. Flushing makes any write error show now,
    // and errno was cleared just before so a stale value is not blamed.
    std::cout.flush();
    if (!std::cout) {
        // errno is named only when the flush set it; otherwise the bare message is printed.
        std::cerr << "loopcraft-cli: cannot write the output" << (errno != 0 ? std::string(": ") + std::strerror(errno) : "")
                  << "\n";
        // A command that already failed keeps its own code; only a successful run becomes
        // ExitFailed.
        if (code == cli::ExitOk)
            code = cli::ExitFailed;
    }
    return code;
}
