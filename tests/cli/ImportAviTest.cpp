// loopcraft-cli import-avi: an AVI file made with FFmpeg's encoders in, an animation out, with
// the size limit and the errors scripts see.
#include "AviWriter.h"
#include "CliFixture.h"
#include "gif/GIFImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

class ImportAviTest : public CliFixture {
protected:
    std::string Avi(const std::string& name, int width, int height, int frames)
    {
        avitest::TAviClip clip;
        clip.Width = width;
        clip.Height = height;
        clip.Frames = frames;
        clip.Scale = 1;
        clip.Rate = 10;
        clip.Colour = [](int f, int x, int) { return x < 4 * (f + 1) ? 0xFF0000u : 0x0000FFu; };
        const std::string path = (FDir / name).string();
        const std::string failure = avitest::WriteAvi(path, clip);
        EXPECT_EQ(failure, "");
        return path;
    }
};

TEST_F(ImportAviTest, WritesEveryFrameWithTheStreamsDelay)
{
    const std::string avi = Avi("clip.avi", 24, 8, 5);
    const std::string gifFile = (FDir / "clip.gif").string();
    const CliRun run = Cli("import-avi " + avi + " " + gifFile);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, ""); // no progress line when stderr is not a terminal

    gif::TGIFImage document;
    document.LoadFromFile(gifFile);
    ASSERT_EQ(document.Frames()->ItemCount(), 5);
    EXPECT_EQ(document.Width(), 24);
    for (int i = 0; i < 5; ++i) {
        gif::TGIFSubImage& frame = *document.Frame(i);
        ASSERT_NE(frame.ControlExt(), nullptr);
        EXPECT_EQ(frame.ControlExt()->DelayCentis(), 10);
        // The red band grows by four pixels a frame.
        const auto red = [&frame](int x) { return frame.EffectiveColorMap()->ColorAt(frame.PixelAt(x, 4)) == 0x0000FFu; };
        EXPECT_TRUE(red(4 * (i + 1) - 1));
        EXPECT_EQ(red(4 * (i + 1)), false);
    }
}

TEST_F(ImportAviTest, RefusesLargeFilesUnlessAskedAndNamesFailures)
{
    // 42 frames of 64 x 64 pixels at 24 bits: a little over 500000 bytes.
    const std::string large = Avi("large.avi", 64, 64, 42);
    ASSERT_GE(std::filesystem::file_size(large), 500000u);
    const std::string out = (FDir / "out.gif").string();

    CliRun run = Cli("import-avi " + large + " " + out);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "loopcraft-cli: " + large + ": AVI File Import is limited to files that are less than 500KB.\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    run = Cli("import-avi --no-size-limit " + large + " " + out);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    gif::TGIFImage document;
    document.LoadFromFile(out);
    EXPECT_EQ(document.Frames()->ItemCount(), 42);

    const std::string text = (FDir / "notes.avi").string();
    std::ofstream(text) << "not a video";
    run = Cli("import-avi " + text + " " + out);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "loopcraft-cli: " + text + ": Failed to open AVI file\n");

    const std::string empty = Avi("empty.avi", 8, 8, 0);
    run = Cli("import-avi " + empty + " " + out);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "loopcraft-cli: Error importing " + empty + " to GIF.\n");

    EXPECT_EQ(Cli("import-avi " + empty).exitCode, 2);
}

// A pipe has no size to refuse it by: `cat big.avi | loopcraft-cli import-avi /dev/stdin` once
// read any amount. What a pipe gives is read into a temporary file first, as far as the limit,
// and that file is gone afterwards; the errors still name the input.
TEST_F(ImportAviTest, PipedVideosMeetTheSizeLimitAndLeaveNoTemporaryFile)
{
    const std::string large = Avi("large.avi", 64, 64, 42);
    ASSERT_GE(std::filesystem::file_size(large), 500000u);
    const std::string small = Avi("small.avi", 24, 8, 3);
    std::filesystem::create_directory(FDir / "tmp");
    const std::string tmpdir = " TMPDIR=" + (FDir / "tmp").string() + " ";
    const std::string out = (FDir / "out.gif").string();

    CliRun run = Cli("import-avi /dev/stdin " + out, "cat " + large + " |" + tmpdir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "loopcraft-cli: /dev/stdin: AVI File Import is limited to files that are less than 500KB.\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    run = Cli("import-avi --no-size-limit /dev/stdin " + out, "cat " + large + " |" + tmpdir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    gif::TGIFImage document;
    document.LoadFromFile(out);
    EXPECT_EQ(document.Frames()->ItemCount(), 42);

    // Piped in and written to standard output, the same bytes as from file to file.
    run = Cli("import-avi " + small + " " + out);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = Cli("import-avi /dev/stdin -", "cat " + small + " |" + tmpdir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, ReadText(out));

    run = Cli("import-avi /dev/stdin " + out, "echo not a video |" + tmpdir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "loopcraft-cli: /dev/stdin: Failed to open AVI file\n");
    EXPECT_TRUE(std::filesystem::is_empty(FDir / "tmp"));
}

// What FFmpeg's own command line (the ffmpeg package, which the build scripts install) writes for
// a variable-rate source: the frames left out are empty chunks, which once failed the import with
// "Failed to decompress AVI frame".
TEST_F(ImportAviTest, AVariableRateVideoFromFfmpegImports)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no ffmpeg command here";
    const std::string avi = (FDir / "variable.avi").string();
    // Ten frames a second for two seconds, frames 3 to 6 dropped.
    const std::string make = "ffmpeg -v error -y -f lavfi -i \"testsrc=size=32x24:rate=10,select='not(between(n\\,3\\,6))'\" "
                             "-t 2 -fps_mode passthrough -c:v rawvideo -pix_fmt bgr24 " + avi;
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::string out = (FDir / "out.gif").string();
    const CliRun run = Cli("import-avi " + avi + " " + out);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    gif::TGIFImage document;
    document.LoadFromFile(out);
    ASSERT_EQ(document.Frames()->ItemCount(), 20);
    // Positions 3 to 6 show frame 2 again.
    for (int position = 3; position <= 6; ++position)
        for (int y = 0; y < 24; y += 3)
            for (int x = 0; x < 32; x += 3)
                ASSERT_EQ(document.Frame(position)->PixelAt(x, y), document.Frame(2)->PixelAt(x, y)) << position;
}

} // namespace
