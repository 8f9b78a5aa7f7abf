// loopcraft-cli export: the files the exporter window writes, byte for byte, from the command line.
#include "CliFixture.h"
#include "app/FrameExport.h"
#include "gif/GIFImage.h"
#include "support/GifBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using testsupport::GifBuilder;
using testsupport::ImageOptions;

// Adds a three-frame animation and a helper that places names under the test folder FDir.
class CliExport : public CliFixture {
protected:
    // Three frames of different sizes and tables.
    std::string Animation()
    {
        // Frame 0 fills the 6 x 4 screen with index 2, frame 1 is 3 x 2 at (1, 1), and frame 2 is
        // 2 x 2 with its own local table, so exports must handle differing sizes and tables.
        return Write("anim.gif", GifBuilder()
                                     .Screen(6, 4)
                                     .GlobalTable({{0, 0, 0}, {255, 255, 255}, {200, 30, 30}, {30, 200, 30}})
                                     .Image(0, 0, 6, 4, std::vector<std::uint8_t>(24, 2))
                                     .Image(1, 1, 3, 2, {0, 1, 2, 3, 2, 1})
                                     .Image(0, 0, 2, 2, {0, 1, 1, 0}, ImageOptions().LocalTable({{9, 99, 199}, {250, 250, 0}}))
                                     .Trailer()
                                     .Bytes())
            .string();
    }

    std::string In(const std::string& name) const { return (FDir / name).string(); }
};

// Each case runs the CLI into cli/ and calls app::ExportFrames with the options the flags should
// map to into app/, then compares every file byte for byte, the printed listing and the file
// count.
TEST_F(CliExport, WritesTheBytesTheExporterWrites)
{
    const std::string file = Animation();
    struct Case {
        std::string options;
        app::TExportOptions expected;
        std::vector<int> frames;
    };
    // Each options value starts from the defaults and sets only what its flags change; the first
    // case expects the defaults unchanged.
    app::TExportOptions gifPlain;
    gifPlain.Palette = app::TExportPalette::Windows;
    gifPlain.WindowsColors = 16;
    gifPlain.Optimized = false;
    app::TExportOptions jpegGray;
    jpegGray.Format = app::TExportFormat::Jpeg;
    jpegGray.QualityPosition = 0;
    jpegGray.Grayscale = true;
    app::TExportOptions jpeg;
    jpeg.Format = app::TExportFormat::Jpeg;
    app::TExportOptions bmpMono;
    bmpMono.Format = app::TExportFormat::Bitmap;
    bmpMono.Monochrome = true;
    app::TExportOptions bmp;
    bmp.Format = app::TExportFormat::Bitmap;
    // The frame lists show that "2,0" is exported as 0 then 2 and that "0,2,2" writes frame 2
    // once.
    const Case cases[] = {
        {"--format gif", app::TExportOptions{}, {0, 1, 2}},
        {"--format gif --palette windows:16 --no-optimize --frames 2,0", gifPlain, {0, 2}},
        {"--format jpeg --quality 0 --grayscale --frames 1-2", jpegGray, {1, 2}},
        {"--format=jpeg --frames 0,2,2", jpeg, {0, 2}},
        {"--format bmp --mono", bmpMono, {0, 1, 2}},
        {"--format bmp --frames 1", bmp, {1}},
    };
    gif::TGIFImage document;
    document.LoadFromFile(file);
    for (const Case& c : cases) {
        // Both folders are emptied before each case so that the final file count sees only this
        // case's files.
        std::filesystem::remove_all(FDir / "cli");
        std::filesystem::remove_all(FDir / "app");
        std::filesystem::create_directories(FDir / "cli");
        std::filesystem::create_directories(FDir / "app");
        const CliRun run = Cli("export " + file + " " + In("cli/pic") + " " + c.options);
        EXPECT_EQ(run.exitCode, 0) << c.options << run.err;
        const app::TExportResult made = app::ExportFrames(document, c.frames, In("app/pic"), c.expected);
        ASSERT_FALSE(made.Failed()) << c.options;
        std::string listed;
        for (const std::string& name : made.Written) {
            // CLI files are matched to the exporter's by file name, so both must follow the same
            // naming.
            const std::string cliName = (FDir / "cli" / std::filesystem::path(name).filename()).string();
            listed += cliName + "\n";
            ASSERT_TRUE(std::filesystem::exists(cliName)) << c.options << ": " << cliName;
            EXPECT_EQ(ReadText(cliName), ReadText(name)) << c.options << ": " << cliName;
        }
        // Standard output lists each written path on its own line, in the exporter's order.
        EXPECT_EQ(run.out, listed) << c.options;
        // Equal counts show the CLI wrote no file the exporter did not.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir / "cli"), {}),
                  static_cast<std::ptrdiff_t>(made.Written.size()))
            << c.options;
    }
}

TEST_F(CliExport, UsageErrorsWriteNothingAndAFailedFileStopsNoOther)
{
    const std::string file = Animation();
    // Covers an empty option list, an unknown format, a frame past the last, a reversed range, an
    // empty list item, an unaccepted palette size and an unaccepted quality.
    for (const std::string options : {"", "--format png", "--format gif --frames 3", "--format gif --frames 2-1",
                                      "--format gif --frames 1,,2", "--format gif --palette windows:12",
                                      "--format jpeg --quality 5"}) {
        const CliRun run = Cli("export " + file + " " + In("pic.gif") + " " + options);
        EXPECT_EQ(run.exitCode, 2) << options;
        EXPECT_NE(run.err.find("Usage: loopcraft-cli export"), std::string::npos) << options;
    }
    // With base pic.gif, frame 0 would be picLC10.gif; its absence shows no usage error wrote
    // anything.
    EXPECT_FALSE(std::filesystem::exists(FDir / "picLC10.gif"));

    // A folder in the way of frame 1's file makes only that file fail: frames 0 and 2 are still
    // written and listed, the exit code is 1 and the error names the blocked path.
    std::filesystem::create_directory(FDir / "picLC11.bmp");
    const CliRun run = Cli("export " + file + " " + In("pic.bmp") + " --format bmp");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, In("picLC10.bmp") + "\n" + In("picLC12.bmp") + "\n");
    EXPECT_NE(run.err.find("loopcraft-cli: " + In("picLC11.bmp") + ": "), std::string::npos) << run.err;

    // A missing input exits with 1, not the usage code 2.
    EXPECT_EQ(Cli("export " + In("none.gif") + " " + In("x.gif") + " --format gif").exitCode, 1);
}

// `export xLC10.gif x.gif` once replaced the animation with its first frame. An output that is
// the input, by its own name, a link or another hard link, is refused, and so is a base that
// names a folder (which wrote .LC10.gif beside it, or LC10.gif in it): nothing is written.
TEST_F(CliExport, TheInputItselfAndFolderBasesAreRefused)
{
    // xLC10.gif is exactly the name frame 0 would get from base x.gif; the link names are also
    // what frames 0 and 2 would get from link.gif and hard.gif.
    const std::string input = In("xLC10.gif");
    std::filesystem::rename(Animation(), input);
    const std::string original = ReadText(input);
    std::filesystem::create_symlink(input, In("linkLC10.gif"));
    std::filesystem::create_hard_link(input, In("hardLC12.gif"));
    std::filesystem::create_directory(FDir / "sub");
    // In the "1,0" case the refusal covers the whole run, so frame 1 is not written either.
    const struct {
        std::string base;
        std::string frames;
        std::string error;
    } cases[] = {
        {In("x.gif"), "0", input + " is the animation's own file " + input},
        {In("x.gif"), "1,0", input + " is the animation's own file " + input},
        {In("link.gif"), "0", In("linkLC10.gif") + " is the animation's own file " + input},
        {In("hard.gif"), "2", In("hardLC12.gif") + " is the animation's own file " + input},
        {In("sub/.."), "0", "\"" + In("sub/..") + "\" names a folder"},
        {In("sub/"), "0", "\"" + In("sub/") + "\" names a folder"},
        {In("sub/."), "0", "\"" + In("sub/.") + "\" names a folder"},
    };
    for (const auto& c : cases) {
        // The base is single-quoted so the shell passes names like sub/.. unchanged.
        const CliRun run = Cli("export " + input + " '" + c.base + "' --format gif --frames " + c.frames);
        EXPECT_EQ(run.exitCode, 1) << c.base;
        EXPECT_NE(run.err.find("loopcraft-cli: " + c.error), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << c.base;
    }
    EXPECT_EQ(ReadText(input), original);
    std::vector<std::string> names;
    // Besides the stdout.txt and stderr.txt files the expected list names, only the files this
    // test made may exist, so no refused case wrote anything.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FDir))
        names.push_back(entry.path().lexically_relative(FDir).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hardLC12.gif", "linkLC10.gif", "stderr.txt", "stdout.txt", "sub", "xLC10.gif"}));

    // Another frame of the same animation may be written beside it.
    const CliRun other = Cli("export " + input + " " + In("x.gif") + " --format gif --frames 1");
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_EQ(other.out, In("xLC11.gif") + "\n");
    EXPECT_EQ(ReadText(input), original);
}

// A list of ranges is joined before it is spelled out: sixteen thousand ranges of a hundred
// thousand frames are one list of at most a hundred thousand entries, not 1.6 billion.
TEST_F(CliExport, AFramesListIsBoundedBeforeItGrows)
{
    const std::string file = Animation();
    // 16000 copies of a 100000-frame range: spelled out as ints this would be about 6.4 GB, far
    // past the limit below.
    std::string ranges = "0-99999";
    for (int i = 1; i < 16000; ++i)
        ranges += ",0-99999";
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit; // the sanitizer reserves far more address space than any limit here
#else
    // ulimit -v counts KiB, so the CLI's shell gets 1 GiB of address space.
    const std::string limit = "ulimit -v 1048576; ";
#endif
    const CliRun run = Cli("export " + file + " " + In("pic.gif") + " --format gif --frames " + ranges, limit);
    EXPECT_EQ(run.exitCode, 2) << run.err.substr(0, 300);
    // The joined list's largest frame, 99999, is checked against the three frames.
    EXPECT_NE(run.err.find(file + " has 3 frames, numbered from 0: there is no frame 99999"), std::string::npos)
        << run.err.substr(0, 300);
    // Overlapping and unordered ranges join to frames 0, 1 and 2, each written once and in order.
    const CliRun joined = Cli("export " + file + " " + In("pic.gif") + " --format gif --frames 2,0-1,1-2,0");
    EXPECT_EQ(joined.exitCode, 0) << joined.err;
    EXPECT_EQ(joined.out, In("picLC10.gif") + "\n" + In("picLC11.gif") + "\n" + In("picLC12.gif") + "\n");
    // An end past the range of a 32-bit int is still a usage error.
    const CliRun past = Cli("export " + file + " " + In("pic.gif") + " --format gif --frames 0-4000000000");
    EXPECT_EQ(past.exitCode, 2);
}

} // namespace

namespace {

TEST_F(CliExport, PadNumbersTheFilesSoTheySortInFrameOrder)
{
    GifBuilder gif;
    gif.Screen(2, 1).GlobalTable({{0, 0, 0}, {255, 255, 255}});
    // Eleven frames, so the largest frame number has two digits.
    for (int i = 0; i < 11; ++i)
        gif.Image(0, 0, 2, 1, {static_cast<std::uint8_t>(i % 2), 0});
    const std::string file = Write("eleven.gif", gif.Trailer().Bytes()).string();
    CliRun run = Cli("export " + file + " " + In("f.gif") + " --format gif --frames 1,10");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, In("fLC11.gif") + "\n" + In("fLC110.gif") + "\n") << "the documented names stay";
    // With --pad, frame 1 becomes fLC101 instead of fLC11 while frame 10 stays fLC110, so the
    // index is widened to the width of the largest frame number.
    run = Cli("export " + file + " " + In("f.gif") + " --format gif --frames 1,10 --pad");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, In("fLC101.gif") + "\n" + In("fLC110.gif") + "\n");
}

} // namespace
