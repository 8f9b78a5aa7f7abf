// loopcraft-cli as scripts use it: output, files written and exit codes.
#include "CliFixture.h"
#include "support/GifBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ByteVector;
using testsupport::GifBuilder;
using testsupport::Greys;

namespace {

class CliTest : public CliFixture {};

ByteVector Animation()
{
    return GifBuilder()
        .Screen(3, 2, 1)
        .GlobalTable(Greys(4))
        .Loop(5)
        .Control(25, 2, 3, true)
        .Comment("made by a test")
        .Image(0, 0, 3, 2, {0, 1, 2, 3, 2, 1})
        .Control(7, 1)
        .Image(1, 1, 2, 1, {3, 3}, testsupport::ImageOptions().LocalTable(Greys(4)).Interlaced())
        .Comment("trailing")
        .Trailer()
        .Bytes();
}

// The names in a folder, sorted.
std::vector<std::string> Listing(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(CliTest, InfoPrintsTheStructure)
{
    const CliRun run = Cli("info " + Write("a.gif", Animation()).string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const char* expected[] = {
        "Version: GIF89a\n",
        "Logical screen: 3 x 2, background index 1, aspect ratio byte 0, global color table 4 entries\n",
        "Frames: 3\n",
        "Loop (\"NETSCAPE2.0\"): loop count 5, buffering size 0\n",
        "Graphic control: disposal 2, delay 25, user input yes, transparent yes, transparent index 3\n",
        "Comment: 1 lines\n      \"made by a test\"\n",
        "Frame 1:\n  Position: 1, 1\n  Size: 2 x 1\n  Interlaced: yes\n  Local color table: 4 entries\n",
        "Frame 2: no image\n",
        "Warnings: 0\n",
    };
    for (const char* text : expected)
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n---\n" << run.out;
}

TEST_F(CliTest, InfoListsWarnings)
{
    const ByteVector bytes =
        GifBuilder().Screen(1, 1).GlobalTable(Greys(2)).Image(0, 0, 1, 1, {1}).Raw({0x99}).Bytes();
    const CliRun run = Cli("info " + Write("w.gif", bytes).string());
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Warnings: 2\n  Unknown GIF block type\n  Invalid Image trailer\n"), std::string::npos)
        << run.out;
}

TEST_F(CliTest, FramesWritesIndexPictures)
{
    const fs::path gif = Write("a.gif", Animation());
    const CliRun run = Cli("frames " + gif.string() + " " + (FDir / "out").string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadText(FDir / "out" / "000.pgm"), std::string("P5\n3 2\n255\n\x00\x01\x02\x03\x02\x01", 17));
    EXPECT_EQ(ReadText(FDir / "out" / "001.pgm"), std::string("P5\n2 1\n255\n\x03\x03", 13));
    EXPECT_FALSE(fs::exists(FDir / "out" / "002.pgm")); // the trailing comment has no image
}

// Pictures are written whole or not at all: a run that cannot write one (here a file size
// limit, as a full disk would) fails and leaves the pictures of an earlier run as they were.
// A playback that stops on an error fails too, rather than pass for a complete one.
TEST_F(CliTest, FramesFailWithoutDamagingEarlierPictures)
{
    ByteVector pixels(64 * 64, 1);
    const fs::path gif =
        Write("big.gif", GifBuilder().Screen(64, 64).GlobalTable(Greys(2)).Image(0, 0, 64, 64, pixels).Trailer().Bytes());
    const fs::path out = FDir / "out";
    ASSERT_EQ(Cli("frames " + gif.string() + " " + out.string()).exitCode, 0);
    const std::string picture = ReadText(out / "000.pgm");
    ASSERT_EQ(picture.size(), 4096u + 13);

    const CliRun limited = Cli("frames " + gif.string() + " " + out.string(), "trap '' XFSZ; ulimit -f 4; ");
    EXPECT_EQ(limited.exitCode, 1);
    EXPECT_NE(limited.err.find("000.pgm"), std::string::npos) << limited.err;
    EXPECT_TRUE(ReadText(out / "000.pgm") == picture) << "000.pgm changed";
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1); // no temporary left

    // Two frames and no colour table anywhere: the painter cannot draw them.
    const ByteVector uncoloured =
        GifBuilder().Screen(2, 1).Image(0, 0, 2, 1, {0, 0}).Image(0, 0, 2, 1, {0, 0}).Trailer().Bytes();
    const CliRun composed =
        Cli("frames " + Write("plain.gif", uncoloured).string() + " " + (FDir / "c").string() + " --composed");
    EXPECT_EQ(composed.exitCode, 1);
    EXPECT_NE(composed.err.find("playback stopped"), std::string::npos) << composed.err;
}

TEST_F(CliTest, ExitCodes)
{
    const fs::path bad = Write("bad.gif", {'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f', 0, 0, 0, 0});
    const struct {
        std::string args;
        int exitCode;
        std::string err;
    } cases[] = {
        {"info " + bad.string(), 1, "Invalid GIF signature"},
        {"info " + (FDir / "missing.gif").string(), 1, "missing.gif"},
        {"frames " + bad.string() + " " + FDir.string(), 1, "Invalid GIF signature"},
        {"info", 2, "Usage"},
        {"info --verbose", 2, "unknown option '--verbose'"},
        {"frames a.gif", 2, "Usage"},
        {"explode", 2, "unknown command"},
        {"", 2, "Usage"},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args << ": " << run.err;
    }
    EXPECT_EQ(Cli("info --help").exitCode, 0);
}

// Scripts pipe files in and redirect output: a pipe cannot step back, an appending redirection
// must keep what the file held, and output that cannot be written is a failure.
TEST_F(CliTest, PipesAndRedirections)
{
    // A looping block just before a 64 KiB boundary: reading it steps back over the boundary.
    ByteVector file;
    for (std::size_t padding = 65000;; ++padding) {
        file = GifBuilder()
                   .Screen(2, 1)
                   .GlobalTable(Greys(2))
                   .Comment(std::string(padding, 'x'))
                   .Loop(3)
                   .Image(0, 0, 2, 1, {0, 1})
                   .Trailer()
                   .Bytes();
        const auto block = std::search(file.begin(), file.end(), std::begin("NETSCAPE"), std::end("NETSCAPE") - 1);
        if (block - file.begin() >= 65530)
            break;
    }
    const fs::path gif = Write("looping.gif", file);
    const CliRun direct = Cli("info " + gif.string());
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    const CliRun piped = Cli("info /dev/stdin", "cat " + gif.string() + " | ");
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out.substr(piped.out.find('\n')), direct.out.substr(direct.out.find('\n'))); // past the file name

    const fs::path log = FDir / "log.txt";
    std::ofstream(log) << "HEADER\n";
    const CliRun appended = Cli("copy " + gif.string() + " /dev/fd/3 3>>" + log.string());
    EXPECT_EQ(appended.exitCode, 0) << appended.err;
    EXPECT_EQ(ReadText(log).substr(0, 10), "HEADER\nGIF");

    const std::string full = std::string(LOOPCRAFT_CLI) + " info " + gif.string() + " >/dev/full 2>" +
                             (FDir / "err.txt").string();
    const int status = std::system(full.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_NE(ReadText(FDir / "err.txt").find("cannot write the output"), std::string::npos);
}

// An output of "-" is standard output, never a file named "-"; optimize then gives its sizes on
// stderr. A terminal gets no picture.
TEST_F(CliTest, ADashWritesStandardOutput)
{
    const fs::path in = Write("a.gif", Animation());
    const std::string cd = "cd " + FDir.string() + " && ";
    for (const std::string command : {"copy", "optimize"}) {
        const CliRun file = Cli(command + " " + in.string() + " " + (FDir / "out.gif").string());
        ASSERT_EQ(file.exitCode, 0) << file.err;
        const CliRun dash = Cli(command + " " + in.string() + " -", cd);
        EXPECT_EQ(dash.exitCode, 0) << command << dash.err;
        EXPECT_EQ(dash.out, ReadText(FDir / "out.gif")) << command;
        EXPECT_FALSE(fs::exists(FDir / "-")) << command;
        if (command == "optimize") {
            EXPECT_EQ(dash.err, file.out);
        }
    }

    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string command = std::string(LOOPCRAFT_CLI) + " copy " + in.string() + " - >" + ::ptsname(terminal) +
                                " 2>" + (FDir / "err.txt").string();
    const int status = std::system(command.c_str());
    ::close(terminal);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_NE(ReadText(FDir / "err.txt").find("standard output is a terminal"), std::string::npos);
}

TEST_F(CliTest, CopyWritesWithEitherEncoder)
{
    const fs::path in = Write("a.gif", Animation());
    const std::string original = Cli("info " + in.string()).out;
    for (const char* encoder : {"", " --encoder lzw", " --encoder rle"}) {
        const fs::path out = FDir / "out.gif";
        const CliRun run = Cli("copy " + in.string() + " " + out.string() + encoder);
        ASSERT_EQ(run.exitCode, 0) << encoder << run.err;
        // A frame with a local table is written without interlacing; all else stays.
        std::string expected = original;
        expected.replace(expected.find("Interlaced: yes"), 15, "Interlaced: no");
        EXPECT_EQ(Cli("info " + out.string()).out, expected) << encoder;
        ASSERT_EQ(Cli("frames " + out.string() + " " + (FDir / "frames").string()).exitCode, 0);
        EXPECT_EQ(ReadText(FDir / "frames" / "001.pgm"), std::string("P5\n2 1\n255\n\x03\x03", 13));
    }
}

TEST_F(CliTest, FailedCopyLeavesTheTargetAlone)
{
    // A file without frames loads, but there is nothing to write.
    const fs::path unwritable = Write("noframes.gif", GifBuilder().Screen(2, 1).Trailer().Bytes());
    const fs::path notGif = Write("bad.gif", {'x', 'y', 'z'});
    const fs::path target = Write("target.gif", {'k', 'e', 'e', 'p'});
    for (const fs::path& in : {unwritable, notGif}) {
        const CliRun run = Cli("copy " + in.string() + " " + target.string());
        EXPECT_EQ(run.exitCode, 1) << in;
        EXPECT_FALSE(run.err.empty());
        EXPECT_EQ(ReadText(target), "keep") << in;
    }
    EXPECT_NE(Cli("copy " + unwritable.string() + " " + target.string()).err.find("holds no frames"),
              std::string::npos);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(FDir))
        ++files;
    EXPECT_EQ(files, 5u); // the three inputs, stdout and stderr: no temporary left behind
}

TEST_F(CliTest, CopyUsageErrors)
{
    const fs::path in = Write("a.gif", Animation());
    for (const std::string& args : {"copy " + in.string(), "copy " + in.string() + " o.gif --encoder",
                                    "copy " + in.string() + " o.gif --encoder zip",
                                    "copy " + in.string() + " o.gif --fast"}) {
        const CliRun run = Cli(args);
        EXPECT_EQ(run.exitCode, 2) << args;
        EXPECT_FALSE(run.err.empty()) << args;
    }
    EXPECT_FALSE(fs::exists("o.gif"));
}

TEST_F(CliTest, FramesRendersColours)
{
    const fs::path gif = Write("a.gif", Animation());
    const CliRun run = Cli("frames " + gif.string() + " " + (FDir / "rgb").string() + " --rgb");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // greys 0, 85, 170, 255 from the four-entry table
    EXPECT_EQ(ReadText(FDir / "rgb" / "000.ppm"),
              std::string("P6\n3 2\n255\n", 11) + std::string("\x00\x00\x00\x55\x55\x55\xAA\xAA\xAA\xFF\xFF\xFF\xAA\xAA\xAA\x55\x55\x55", 18));
    EXPECT_TRUE(fs::exists(FDir / "rgb" / "001.ppm"));
    EXPECT_FALSE(fs::exists(FDir / "rgb" / "000.pgm"));
    EXPECT_EQ(Cli("frames " + gif.string() + " " + (FDir / "x").string() + " --sepia").exitCode, 2);
}

// Every command parses its command line the same way: --help anywhere, values after = or as
// the next word, -- before operands that look like options, the same usage errors.
TEST_F(CliTest, EveryCommandParsesOptionsAlike)
{
    for (const std::string command : {"info", "frames", "copy", "import", "optimize"}) {
        const CliRun help = Cli(command + " x.gif --help");
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_EQ(help.out.rfind("Usage: loopcraft-cli " + command, 0), 0u) << command << ": " << help.out;
        const CliRun unknown = Cli(command + " a b --frobnicate");
        EXPECT_EQ(unknown.exitCode, 2) << command;
        EXPECT_NE(unknown.err.find("unknown option '--frobnicate'"), std::string::npos) << unknown.err;
        EXPECT_NE(unknown.err.find("Usage: loopcraft-cli " + command), std::string::npos) << unknown.err;
    }
    const fs::path in = Write("a.gif", Animation());
    const fs::path out = FDir / "--odd.gif";
    const CliRun run = Cli("copy --encoder=rle -- " + in.string() + " " + out.string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Cli("info -- " + out.string()).exitCode, 0);
    const CliRun bad = Cli("copy " + in.string() + " o.gif --encoder=zip");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("unknown encoder 'zip': use lzw or rle"), std::string::npos) << bad.err;
    EXPECT_EQ(Cli("frames " + in.string() + " d --rgb=yes").exitCode, 2);
    EXPECT_EQ(Cli("copy " + in.string() + " o.gif --no-sort").exitCode, 2); // another command's flag
}

// A file without frames has nothing a GIF file could be written of: the input is to blame.
TEST_F(CliTest, FramelessInputsAreNamedAsSuch)
{
    const fs::path empty = Write("empty.gif", GifBuilder().Screen(1, 1).Trailer().Bytes());
    const fs::path out = FDir / "out.gif";
    for (const std::string command : {"copy", "optimize"}) {
        const CliRun run = Cli(command + " " + empty.string() + " " + out.string());
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_EQ(run.err, "loopcraft-cli: " + empty.string() + ": the file holds no frames: there is nothing to write\n");
        EXPECT_FALSE(fs::exists(out)) << command;
    }
}

// A write that fails says why, as the system put it.
TEST_F(CliTest, WriteErrorsSayWhy)
{
    ByteVector noise(256 * 256);
    std::uint32_t state = 1;
    for (std::uint8_t& pixel : noise)
        pixel = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 16);
    const fs::path in =
        Write("noise.gif", GifBuilder().Screen(256, 256).GlobalTable(Greys(256)).Image(0, 0, 256, 256, noise).Trailer().Bytes());
    ASSERT_GT(fs::file_size(in), 64u * 1024);
    const CliRun run = Cli("copy " + in.string() + " " + (FDir / "out.gif").string(), "trap '' XFSZ; ulimit -f 16; ");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("out.gif: Stream write error. " + std::string(std::strerror(EFBIG))), std::string::npos)
        << run.err;
    EXPECT_EQ(Listing(FDir), (std::vector<std::string>{"noise.gif", "stderr.txt", "stdout.txt"}));
    // Not ignored, the file size limit ends the run with SIGXFSZ, which leaves no temporary file
    // either.
    const CliRun killed = Cli("copy " + in.string() + " " + (FDir / "out.gif").string(), "ulimit -c 0; ulimit -f 16; ");
    EXPECT_NE(killed.exitCode, 0);
    EXPECT_EQ(Listing(FDir), (std::vector<std::string>{"noise.gif", "stderr.txt", "stdout.txt"}));
}

// Stopped by a signal while an output is being written, the tool removes the temporary file and
// ends as the signal asks. A stand-in fsync holds the run at the moment the temporary file is
// written whole but not yet in place.
TEST_F(CliTest, SignalsLeaveNoTemporaryFile)
{
    const fs::path in = Write("a.gif", Animation());
    const fs::path target = Write("target.gif", {'k', 'e', 'e', 'p'});
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        environment.emplace_back(*variable);
    environment.push_back("LD_PRELOAD=" LOOPCRAFT_BLOCKING_FSYNC);
    environment.push_back("LOOPCRAFT_TEST_READY_FD=3");
    environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0"); // the stand-in comes first
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string inName = in.string(), targetName = target.string();
    const char* argv[] = {LOOPCRAFT_CLI, "copy", inName.c_str(), targetName.c_str(), nullptr};

    const int signals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                           SIGALRM, SIGVTALRM, SIGPROF, SIGPIPE, SIGXFSZ, SIGXCPU};
    for (const int sent : signals) {
        SCOPED_TRACE(::strsignal(sent));
        int ready[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(ready[1], 3);
            for (const int signal : signals)
                std::signal(signal, SIG_DFL); // whatever the test runner ignores
            const rlimit noCore{0, 0}; // SIGQUIT, SIGXFSZ and SIGXCPU would leave a core file
            ::setrlimit(RLIMIT_CORE, &noCore);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(LOOPCRAFT_CLI, const_cast<char**>(argv), envp.data());
            ::_exit(127);
        }
        ::close(ready[1]);
        // The pipe gives a byte when the temporary file is written, and hangs up when the child
        // is gone; both within a deadline, or the child is killed and the test fails.
        const auto wait = [&](int milliseconds) {
            pollfd event{ready[0], POLLIN, 0};
            char byte = 0;
            return ::poll(&event, 1, milliseconds) == 1 ? ::read(ready[0], &byte, 1) : -1;
        };
        const bool held = wait(60000) == 1;
        ::kill(child, held ? sent : SIGKILL);
        const bool ended = wait(60000) == 0;
        if (!ended)
            ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(ready[0]);
        ASSERT_TRUE(held) << "the run was not held at its temporary file";
        ASSERT_TRUE(ended);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sent) << status;
        EXPECT_EQ(ReadText(target), "keep");
        EXPECT_EQ(Listing(FDir), (std::vector<std::string>{"a.gif", "target.gif"}));
    }
}

// timing.txt lists the pictures written and only those; a picture that cannot be written fails
// the run.
TEST_F(CliTest, ComposedTimingListsOnlyPicturesWritten)
{
    const fs::path gif = Write("a.gif", Animation());
    const fs::path out = FDir / "out";
    fs::create_directories(out / "001.ppm" / "in the way");
    const CliRun run = Cli("frames " + gif.string() + " " + out.string() + " --composed");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("001.ppm"), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(out / "timing.txt"), "0 25\n");
    EXPECT_TRUE(fs::is_regular_file(out / "000.ppm"));
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"000.ppm", "001.ppm", "timing.txt"}));

    fs::remove_all(out);
    const CliRun whole = Cli("frames " + gif.string() + " " + out.string() + " --composed");
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(ReadText(out / "timing.txt"), "0 25\n1 7\n");
}

// A few hundred bytes can stand for gigabytes of pictures: above 1 GiB frames refuses before
// writing anything, unless asked not to.
TEST_F(CliTest, FramesRefusesOutputBeyondTheLimit)
{
    // 86 pictures of a 2048 x 2048 screen take 86 x (17 + 12 MiB) bytes; 85 would fit.
    GifBuilder builder;
    builder.Screen(2048, 2048).GlobalTable(Greys(2));
    for (int i = 0; i < 86; ++i)
        builder.Image(0, 0, 1, 1, {1});
    const fs::path gif = Write("many.gif", builder.Trailer().Bytes());
    ASSERT_LT(fs::file_size(gif), 2000u);
    const fs::path out = FDir / "out";
    const CliRun refused = Cli("frames " + gif.string() + " " + out.string() + " --composed");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("would take 1,082,131,894 bytes, more than the limit of 1,073,741,824 bytes"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--no-size-limit"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));

    // Asked to, it goes on and writes (here into a file size limit, to keep the test small).
    const CliRun unlimited =
        Cli("frames " + gif.string() + " " + out.string() + " --composed --no-size-limit", "trap '' XFSZ; ulimit -f 1024; ");
    EXPECT_EQ(unlimited.exitCode, 1);
    EXPECT_NE(unlimited.err.find("000.ppm: Stream write error"), std::string::npos) << unlimited.err;
    EXPECT_EQ(Listing(out), std::vector<std::string>{"timing.txt"});
}
