// loopcraft-cli record on an X server of the test's own: a window of known pictures recorded for
// two seconds at ten frames a second, an interrupt that stops the recording and still writes
// it, and what is refused. Skips where Xvfb cannot run.
#include "CliFixture.h"
#include "support/MovingBar.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <thread>

namespace {

constexpr int WindowWidth = 100;
constexpr int WindowHeight = 60;

class CliRecordTest : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        if (!FDisplay.Started())
            GTEST_SKIP() << FDisplay.Problem();
    }

    std::unique_ptr<gif::TGIFImage> Load(const std::filesystem::path& path)
    {
        auto document = std::make_unique<gif::TGIFImage>();
        document->LoadFromFile(path.string());
        return document;
    }

    testsupport::TXvfbDisplay FDisplay{240, 160};
};

int TotalDelay(gif::TGIFImage& document)
{
    int total = 0;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i)
        total += document.Frame(i)->ControlExt()->DelayCentis();
    return total;
}

TEST_F(CliRecordTest, AWindowRecordedForTwoSecondsGivesItsPicturesForTwoSeconds)
{
    testsupport::TPatternWindow window(FDisplay.Name(), 30, 20, WindowWidth, WindowHeight,
                                       [](int step, int x, int y) { return testsupport::MovingBar(step, x, y, WindowWidth); });
    window.Animate(50);
    const int firstStep = window.Steps();
    const std::filesystem::path out = FDir / "window.gif";
    const CliRun run = Cli("record " + out.string() + " --display " + FDisplay.Name() + " --window " +
                           std::to_string(window.Id()) + " --fps 10 --duration 2");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int pictures = 0;
    int leftOut = 0;
    ASSERT_EQ(std::sscanf(run.out.c_str(), "Recorded 2.00 seconds of 100 x 60 pixels: %d pictures, %d left out", &pictures,
                          &leftOut),
              2)
        << run.out;
    // Every tick a picture or one counted as left out (how many depends on the machine's load).
    EXPECT_EQ(pictures + leftOut, 20);

    const auto document = Load(out);
    const int frames = document->Frames()->ItemCount();
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, pictures);
    EXPECT_EQ(TotalDelay(*document), 200);
    int last = firstStep - 1;
    for (int i = 0; i < frames; ++i) {
        const int step = testsupport::StepShown(*document->Frame(i), firstStep, window.Steps());
        ASSERT_GE(step, 0) << "frame " << i << " shows none of the window's pictures";
        EXPECT_GT(step, last);
        last = step;
    }
    // Only the file asked for is left in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(FDir))
        EXPECT_TRUE(entry.path() == out || entry.path().extension() == ".txt") << entry.path();
}

TEST_F(CliRecordTest, AnInterruptStopsTheRecordingAndWritesIt)
{
    const std::filesystem::path out = FDir / "interrupted.gif";
    const std::filesystem::path log = FDir / "stdout.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::execl(LOOPCRAFT_CLI, LOOPCRAFT_CLI, "record", out.c_str(), "--display", FDisplay.Name().c_str(), "--region",
                "0,0,64,48", "--fps", "20", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // The output's temporary file is made just before the recording starts; until then an
    // interrupt ends the command instead. A loaded machine may take long to get there.
    const auto recordingStarted = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(FDir))
            if (entry.path() != log)
                return true;
        return false;
    };
    for (int wait = 0; wait < 600 && !recordingStarted(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string said = ReadText(log);
    double seconds = 0;
    ASSERT_EQ(std::sscanf(said.c_str(), "Recorded %lf seconds", &seconds), 1) << said;
    const auto document = Load(out);
    ASSERT_GE(document->Frames()->ItemCount(), 1);
    EXPECT_EQ(document->Frame(0)->Width(), 64);
    // The frames last as long as the recording that was stopped ran.
    EXPECT_GT(seconds, 0);
    EXPECT_NEAR(TotalDelay(*document), seconds * 100, 1);
}

TEST_F(CliRecordTest, WhatCannotBeRecordedFailsAndWritesNothing)
{
    const std::filesystem::path out = FDir / "never.gif";
    struct Case {
        const char* args;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"--region 200,100,50,50 --duration 1", 1, "does not lie on the screen"},
        {"--window 0x7fffff --duration 1", 1, "There is no window"},
        {"--region 1,2,3", 2, "--region must be X,Y,W,H"},
        {"--region 0,0,0,5", 2, "at least one pixel"},
        {"--window abc", 2, "--window must be a window id"},
        {"--fps 0", 2, "--fps must be"},
        {"--fps 51", 2, "--fps must be"},
        {"--duration 0", 2, "--duration must be more than 0"},
        {"--screen --window 5", 2, "one of --screen, --region and --window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = Cli("record " + out.string() + " --display " + FDisplay.Name() + " " + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    const CliRun noDisplay = Cli("record " + out.string() + " --display :99999 --duration 1");
    EXPECT_EQ(noDisplay.exitCode, 1);
    EXPECT_NE(noDisplay.err.find("display :99999"), std::string::npos) << noDisplay.err;
}

} // namespace
