// loopcraft-cli import-video and export-video: clips made with the ffmpeg program at test time
// go in; what comes out is read back by our GIF reader, by FFmpeg and, for WebP, by libwebp's
// demuxer.
#include "CliFixture.h"
#include "app/FrameTiming.h"
#include "gif/GIFImage.h"
#include "support/FFmpegTool.h"
#include "support/WebPReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>

namespace {

using testsupport::GifBuilder;
using testsupport::Rgb;

struct Imported {
    int width = 0;
    int height = 0;
    std::vector<int> delays;
};

Imported ReadGif(const std::string& file)
{
    gif::TGIFImage document;
    document.LoadFromFile(file);
    Imported imported{document.Width(), document.Height(), {}};
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        const gif::TGIFSubImage& frame = *document.Frame(i);
        imported.delays.push_back(frame.ControlExt() != nullptr ? frame.ControlExt()->DelayCentis() : -1);
    }
    return imported;
}

std::set<std::string> Listing(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        names.insert(entry.path().lexically_relative(dir).string());
    return names;
}

class VideoTest : public CliFixture {
protected:
    // A clip made with ffmpeg in the test's folder; "" when it cannot be made (the test skips).
    std::string Clip(const std::string& name, const std::string& args)
    {
        const std::string path = (FDir / name).string();
        FSkipReason = testsupport::MakeClip(args, path);
        return FSkipReason.empty() ? path : std::string();
    }
    std::string FSkipReason;
};

// testsrc2 changes every frame from 64 x 48 up (smaller, its frame counter is cut off), so no
// encoder merges two of them.
std::string TestSource(int width, int height, int rate, double seconds)
{
    return "-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
           ":rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds);
}

std::vector<int> Repeated(int count, int delay)
{
    return std::vector<int>(static_cast<std::size_t>(count), delay);
}

std::vector<int> Alternating(int count, int first, int second)
{
    std::vector<int> delays;
    for (int i = 0; i < count; ++i)
        delays.push_back(i % 2 == 0 ? first : second);
    return delays;
}

TEST_F(VideoTest, ImportTakesTheRangeRateAndSizeAsked)
{
    std::vector<int> twelvePerSecond;
    for (const std::uint16_t delay : app::FrameRateDelays(12, 1200))
        twelvePerSecond.push_back(delay);
    const struct {
        const char* name;
        std::string make; // ffmpeg's arguments
        const char* options;
        int width;
        int height;
        std::vector<int> delays;
    } cases[] = {
        // A range at a lower rate, scaled: the frame on screen at each tenth of a second.
        {"range.mp4", TestSource(64, 48, 30, 2) + " -c:v libx264 -pix_fmt yuv420p", "--from 0.5 --to 1.5 --fps 10 --width 32",
         32, 24, Repeated(10, 10)},
        {"all.webm", TestSource(64, 48, 25, 2) + " -c:v libvpx-vp9 -b:v 0 -crf 40", "", 64, 48, Repeated(50, 4)},
        // 12 a second from 30: ticks at whole hundredths, the rounding carried so a second stays
        // a second.
        {"rate.mp4", TestSource(64, 48, 30, 1) + " -c:v libx264 -pix_fmt yuv420p", "--fps 12 --height 24", 32, 24,
         twelvePerSecond},
        // 60 a second kept as the file has it: every third frame would start a hundredth after
        // the one before, which browsers would slow to a tenth of a second; it is left out.
        {"sixty.mkv", TestSource(40, 30, 60, 1) + " -c:v ffv1", "", 40, 30, Alternating(40, 2, 3)},
        {"clip.mov", TestSource(40, 30, 20, 1) + " -c:v mpeg4 -q:v 5", "--to 0.5", 40, 30, Repeated(10, 5)},
        {"clip.avi", TestSource(40, 30, 10, 1) + " -c:v mjpeg -q:v 5", "--from 0.25", 40, 30,
         {5, 10, 10, 10, 10, 10, 10, 10}},
        {"clip.webp", TestSource(64, 48, 10, 1) + " -c:v libwebp_anim -lossless 1 -loop 0", "--width 32", 32, 24,
         Repeated(10, 10)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string clip = Clip(test.name, test.make);
        if (clip.empty()) {
            std::cout << "[ SKIPPED  ] " << test.name << ": " << FSkipReason << "\n";
            continue;
        }
        const std::string out = (FDir / "out.gif").string();
        const CliRun run = Cli("import-video " + clip + " " + out + " " + test.options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, ""); // no progress line when stderr is not a terminal
        const Imported imported = ReadGif(out);
        EXPECT_EQ(imported.width, test.width);
        EXPECT_EQ(imported.height, test.height);
        EXPECT_EQ(imported.delays, test.delays);
    }
}

TEST_F(VideoTest, APhoneClipIsTurnedAsPlayersTurnIt)
{
    const std::string plain = Clip("plain.mp4", TestSource(64, 48, 10, 0.5) + " -c:v libx264 -pix_fmt yuv420p");
    if (plain.empty())
        GTEST_SKIP() << FSkipReason;
    // What a phone writes: the picture stored landscape, with a matrix that turns it.
    const std::string turned = Clip("turned.mp4", "-i " + plain + " -c copy -metadata:s:v:0 rotate=90");
    ASSERT_NE(turned, "") << FSkipReason;
    const std::string out = (FDir / "out.gif").string();
    ASSERT_EQ(Cli("import-video " + turned + " " + out + " --height 32").exitCode, 0);
    const Imported imported = ReadGif(out);
    EXPECT_EQ(imported.width, 24);
    EXPECT_EQ(imported.height, 32);
    EXPECT_EQ(imported.delays.size(), 5u);
}

TEST_F(VideoTest, BadInputFailsClearlyAndLeavesNothingBehind)
{
    const std::string clip = Clip("clip.mp4", TestSource(64, 48, 30, 2) + " -c:v libx264 -pix_fmt yuv420p");
    if (clip.empty())
        GTEST_SKIP() << FSkipReason;
    // The index at the start, as web uploads have it: a file cut short still opens.
    const std::string streamable = Clip("streamable.mp4", "-i " + clip + " -c copy -movflags +faststart");
    ASSERT_NE(streamable, "") << FSkipReason;
    const auto cutTo = [this](const std::string& from, const std::string& name, double share) {
        std::ifstream in(from, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * share));
        std::ofstream(FDir / name, std::ios::binary) << bytes;
        return (FDir / name).string();
    };
    const std::string truncated = cutTo(clip, "truncated.mp4", 0.5);
    const std::string cutShort = cutTo(streamable, "cut.mp4", 0.6);
    const std::string text = (FDir / "notes.mp4").string();
    std::ofstream(text) << "These are my notes, not a video.\n";
    std::ofstream(FDir / "file") << "a file, not a folder";
    const std::string out = (FDir / "out.gif").string();
    const std::string notAVideo = "is not a video Loopcraft reads (MP4, MOV, MKV, WebM, AVI or animated WebP)";

    const struct {
        const char* name;
        std::string args;
        std::string blamed; // the file the message names
        std::string says;
    } cases[] = {
        {"truncated", truncated + " " + out, truncated, notAVideo},
        {"cut short", cutShort + " " + out, cutShort, "seconds its headers declare: the file is cut short or damaged"},
        {"text", text + " " + out, text, notAVideo},
        {"missing", (FDir / "missing.mp4").string() + " " + out, (FDir / "missing.mp4").string(),
         "Cannot open the file: No such file or directory"},
        {"empty range", clip + " " + out + " --from 1 --to 1", clip, "The range from 1 to 1 seconds is empty"},
        {"past the end", clip + " " + out + " --from 5", clip, "The range starts at 5 seconds, past the end of the clip"},
        {"unwritable", clip + " " + (FDir / "file" / "out.gif").string(), (FDir / "file" / "out.gif").string(),
         "Not a directory"},
        // Worked out from the headers before anything is decoded: a file damaged past its
        // headers is refused for its size, not for the damage.
        {"too large", cutShort + " " + out + " --width 4096", cutShort,
         "pixels in all Loopcraft imports unless asked; choose a shorter range, fewer frames a second or a "
         "smaller size; give --no-size-limit to import it anyway"},
    };
    const std::set<std::string> before = Listing(FDir);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const CliRun run = Cli("import-video " + test.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind("loopcraft-cli: " + test.blamed + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(test.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        std::set<std::string> after = Listing(FDir);
        after.erase("stdout.txt");
        after.erase("stderr.txt");
        EXPECT_EQ(after, before);
    }
    EXPECT_EQ(Cli("import-video " + clip + " " + out + " --width 10 --height 10").exitCode, 2);
    EXPECT_EQ(Cli("import-video " + clip + " " + out + " --fps 51").exitCode, 2);
}

TEST_F(VideoTest, ImportsReadTheFileNamedEvenWhenTheNameLooksLikeAnAddress)
{
    // Relative to the test's folder, "http://127.0.0.1:9/clip.EXT" names a file in the folders
    // "http:" and "127.0.0.1:9". Read as an address, it would have FFmpeg connect to port 9.
    const std::filesystem::path folder = FDir / "http:" / "127.0.0.1:9";
    std::filesystem::create_directories(folder);
    const struct {
        const char* command;
        const char* name;
        std::string make;
    } cases[] = {
        {"import-video", "clip.mp4", TestSource(32, 24, 10, 0.5) + " -c:v libx264 -pix_fmt yuv420p"},
        {"import-avi", "clip.avi", TestSource(32, 24, 10, 0.5) + " -c:v mjpeg -q:v 5"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.command);
        const std::string made = testsupport::MakeClip(test.make, (folder / test.name).string());
        if (!made.empty())
            GTEST_SKIP() << made;
        const CliRun run = Cli(std::string(test.command) + " http://127.0.0.1:9/" + test.name + " out.gif",
                               "cd " + testsupport::ShellQuoted(FDir.string()) + " && ");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadGif((FDir / "out.gif").string()).delays.size(), 5u);
    }
}

// An animation of distinct full-screen frames with delays browsers change (0 and 1) and keep,
// looping twice after the first play, on a screen of odd size.
testsupport::ByteVector TimedAnimation()
{
    const std::vector<Rgb> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    GifBuilder builder;
    builder.Screen(15, 11).GlobalTable(colours).Loop(2);
    const int delays[] = {5, 0, 1, 23};
    for (std::uint8_t i = 0; i < 4; ++i)
        builder.Control(static_cast<std::uint16_t>(delays[i]), 1).Image(0, 0, 15, 11, testsupport::ByteVector(15 * 11, i));
    return builder.Trailer().Bytes();
}

// The number of plays an APNG file's animation control chunk holds.
int ApngPlays(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = bytes.find("acTL");
    if (at == std::string::npos || at + 12 > bytes.size())
        return -1;
    int plays = 0;
    for (std::size_t i = at + 8; i < at + 12; ++i)
        plays = plays * 256 + static_cast<std::uint8_t>(bytes[i]);
    return plays;
}

TEST_F(VideoTest, ExportsKeepEveryFramesTimeAsBrowsersPlayIt)
{
    const std::string in = Write("timed.gif", TimedAnimation()).string();
    // 5 hundredths, then 0 and 1 played as 10, then 23: 480 ms.
    const std::vector<int> shownMs = {50, 100, 100, 230};
    const struct {
        const char* name;
        int width; // as stored: H.264 takes even sizes
        int height;
    } cases[] = {{"out.webp", 15, 11}, {"out.png", 15, 11}, {"out.apng", 15, 11}, {"out.mp4", 16, 12}, {"out.webm", 15, 11}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string out = (FDir / test.name).string();
        const CliRun run = Cli("export-video " + in + " " + out);
        if (run.exitCode != 0 && run.err.find("has no") != std::string::npos) {
            std::cout << "[ SKIPPED  ] " << test.name << ": " << run.err;
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.err;
        if (std::string(test.name).ends_with(".webp")) {
            // FFmpeg 5 cannot decode animated WebP: libwebp reads it back.
            const testsupport::WebPRead read = testsupport::ReadWebP(out);
            EXPECT_EQ(read.durations, shownMs);
            EXPECT_EQ(read.loopCount, 3); // looped twice after the first play
            EXPECT_EQ(read.width, test.width);
            EXPECT_EQ(read.height, test.height);
            continue;
        }
        const testsupport::VideoProbe probe = testsupport::ProbeWithFFmpeg(out);
        EXPECT_EQ(probe.frames, 4);
        EXPECT_NEAR(probe.runningTime, 0.48, 0.0005);
        EXPECT_EQ(probe.width, test.width);
        EXPECT_EQ(probe.height, test.height);
        if (std::string(test.name).find("png") != std::string::npos) {
            EXPECT_EQ(ApngPlays(out), 3);
        }
    }
}

TEST_F(VideoTest, TransparencyIsKeptOrLaidOnTheBackground)
{
    // Frame 0 covers the left half and is cleared to the background afterwards; frame 1 covers
    // the right half. Where no frame covers the screen, browsers show what lies behind.
    const std::vector<Rgb> colours = {{255, 0, 0}, {0, 0, 255}};
    const std::string in = Write("halves.gif", GifBuilder()
                                                   .Screen(8, 8)
                                                   .GlobalTable(colours)
                                                   .Control(20, 2)
                                                   .Image(0, 0, 4, 8, testsupport::ByteVector(32, 0))
                                                   .Control(20, 1)
                                                   .Image(4, 0, 4, 8, testsupport::ByteVector(32, 1))
                                                   .Trailer()
                                                   .Bytes())
                               .string();
    struct Pixel {
        int frame, x, y;
        std::uint8_t r, g, b, a;
    };
    const std::vector<Pixel> transparent = {{0, 1, 3, 255, 0, 0, 255}, {0, 6, 3, 0, 0, 0, 0},
                                            {1, 1, 3, 0, 0, 0, 0},       {1, 6, 3, 0, 0, 255, 255}};
    const std::vector<Pixel> onGreen = {{0, 1, 3, 255, 0, 0, 255}, {0, 6, 3, 0, 255, 0, 255},
                                        {1, 1, 3, 0, 255, 0, 255}, {1, 6, 3, 0, 0, 255, 255}};
    const struct {
        const char* name;
        const char* decoder; // for FFmpeg: libvpx-vp9 reads VP9's transparency
        std::vector<Pixel> pixels;
        int tolerance; // lossy codecs come close
    } cases[] = {
        {"out.webp", "", transparent, 0},
        {"out.png", "", transparent, 0},
        {"out.webm", "libvpx-vp9", transparent, 24},
        {"out.mp4", "", onGreen, 24},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string out = (FDir / test.name).string();
        const std::string options = std::string(test.name) == "out.webp" ? " --lossless" : " --quality 100";
        const CliRun run = Cli("export-video " + in + " " + out + options + " --background '#00FF00'");
        if (run.exitCode != 0 && run.err.find("has no") != std::string::npos)
            continue;
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::uint8_t> frames;
        if (std::string(test.name) == "out.webp") {
            for (const auto& canvas : testsupport::ReadWebP(out).canvases)
                frames.insert(frames.end(), canvas.begin(), canvas.end());
        } else {
            frames = testsupport::DecodeRgbaWithFFmpeg(out, test.decoder);
        }
        ASSERT_EQ(frames.size(), 2u * 8 * 8 * 4);
        for (const Pixel& expected : test.pixels) {
            const std::uint8_t* pixel = frames.data() + ((expected.frame * 8 + expected.y) * 8 + expected.x) * 4;
            SCOPED_TRACE("frame " + std::to_string(expected.frame) + " at " + std::to_string(expected.x));
            EXPECT_NEAR(pixel[3], expected.a, test.tolerance);
            if (expected.a == 0)
                continue; // a transparent pixel's colour is nobody's business
            EXPECT_NEAR(pixel[0], expected.r, test.tolerance);
            EXPECT_NEAR(pixel[1], expected.g, test.tolerance);
            EXPECT_NEAR(pixel[2], expected.b, test.tolerance);
        }
    }
}

TEST_F(VideoTest, ExportRefusesWhatItCannotWriteAndLeavesNothingBehind)
{
    const std::string in = Write("timed.gif", TimedAnimation()).string();
    std::ofstream(FDir / "file") << "a file, not a folder";
    const std::set<std::string> before = Listing(FDir);

    CliRun run = Cli("export-video " + in + " " + (FDir / "out.gif").string());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("unknown format: name it .webp, .png, .apng, .mp4 or .webm"), std::string::npos) << run.err;

    for (const char* name : {"out.webp", "out.mp4"}) {
        const std::string out = (FDir / "file" / name).string();
        run = Cli("export-video " + in + " " + out);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind("loopcraft-cli: " + out + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Not a directory"), std::string::npos) << run.err;
    }
    const std::string text = Write("notes.gif", {'n', 'o', 't', 'e', 's'}).string();
    run = Cli("export-video " + text + " " + (FDir / "out.webm").string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("loopcraft-cli: " + text + ": ", 0), 0u) << run.err;

    std::set<std::string> after = Listing(FDir);
    for (const char* name : {"stdout.txt", "stderr.txt", "notes.gif"})
        after.erase(name);
    EXPECT_EQ(after, before);
}

} // namespace
