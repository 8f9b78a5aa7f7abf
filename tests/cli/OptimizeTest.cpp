// loopcraft-cli optimize: the steps its options choose, the sizes it prints as the optimization
// wizard shows them, a result that plays like the original, and the exit codes scripts rely on.
#include "gif/ComposedPlayback.h"
#include "gif/GIFImage.h"
#include "gif/Optimizer.h"
#include "platform/Streams.h"
#include "CliFixture.h"
#include "support/GifBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ByteVector;
using testsupport::GifBuilder;
using testsupport::ImageOptions;
using testsupport::Rgb;

namespace {

constexpr Rgb R{255, 0, 0}, G{0, 255, 0}, B{0, 0, 255}, W{255, 255, 255}, Y{255, 255, 0}, C{0, 255, 255};

// Four pictures on a 48 x 32 screen: the second changes one pixel of the first, the third
// repeats the second, the fourth brings its own colour table. The global table has entries
// nobody uses, and there is a comment.
ByteVector Animation()
{
    ByteVector first(48 * 32), second;
    std::uint32_t noise = 12345;
    for (std::uint8_t& pixel : first) {
        noise = noise * 1103515245 + 12345;
        pixel = static_cast<std::uint8_t>((noise >> 16) % 4);
    }
    second = first;
    second[5 * 48 + 9] = 3 - second[5 * 48 + 9];
    return GifBuilder()
        .Screen(48, 32)
        .GlobalTable({R, G, B, W, Y, C, {1, 2, 3}, {4, 5, 6}})
        .Loop(0)
        .Comment("made for the test")
        .Control(10, 1)
        .Image(0, 0, 48, 32, first)
        .Control(10, 1)
        .Image(0, 0, 48, 32, second)
        .Control(10, 1)
        .Image(0, 0, 48, 32, second)
        .Control(10, 1)
        .Image(4, 2, 2, 2, {0, 1, 1, 0}, ImageOptions().LocalTable({Y, C}))
        .Trailer()
        .Bytes();
}

std::int64_t EncodedSize(gif::TGIFImage& document)
{
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Size();
}

std::int64_t Number(const std::string& grouped)
{
    std::string digits;
    for (const char c : grouped)
        if (c != ',')
            digits += c;
    return std::stoll(digits);
}

class OptimizeCommand : public CliFixture {};

} // namespace

TEST_F(OptimizeCommand, PrintsTheSizesAsTheWizardShowsThem)
{
    const fs::path in = Write("in.gif", Animation());
    const fs::path out = FDir / "out.gif";
    const CliRun run = Cli("optimize " + in.string() + " " + out.string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const std::regex format("Current Size: ([0-9]{1,3}(?:,[0-9]{3})*) bytes\n"
                            "Optimzed Size: ([0-9]{1,3}(?:,[0-9]{3})*) bytes\n"
                            "Total Savings: ([0-9]{1,3}(?:,[0-9]{3})*) bytes \\(( ?[0-9]+\\.[0-9])%\\)\n");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(run.out, parts, format)) << run.out;
    gif::TGIFImage original;
    original.LoadFromFile(in.string());
    const std::int64_t current = EncodedSize(original);
    const std::int64_t optimized = static_cast<std::int64_t>(fs::file_size(out));
    EXPECT_GT(current, 1000); // so that the thousands are grouped
    EXPECT_EQ(Number(parts[1]), current);
    EXPECT_EQ(Number(parts[2]), optimized);
    EXPECT_EQ(Number(parts[3]), current - optimized);
    char percent[16];
    std::snprintf(percent, sizeof percent, "%4.1f", 100.0 - 100.0 * double(optimized) / double(current));
    EXPECT_EQ(parts[4].str(), percent);
}

TEST_F(OptimizeCommand, NoSavingReadsNone)
{
    // Already as small as the steps make it: one picture whose table is in order of use.
    const fs::path in =
        Write("in.gif", GifBuilder().Screen(3, 1).GlobalTable({R, G}).Image(0, 0, 3, 1, {0, 0, 1}).Trailer().Bytes());
    const fs::path out = FDir / "out.gif";
    const CliRun run = Cli("optimize " + in.string() + " " + out.string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\nTotal Savings: None\n"), std::string::npos) << run.out;
}

TEST_F(OptimizeCommand, OptionsChooseTheSteps)
{
    const struct {
        const char* options;
        int frames;             // in the result
        platform::TRect second; // the second frame's rectangle
        bool comment;           // still there
        bool sorted;            // the global table marked in order of use
        int tableEntries;       // in the global table as written, padded to a power of two
        bool localTable;        // the last frame keeps its own table
    } cases[] = {
        // 4 colours used, and black for the transparent pixels the repeats become
        {"", 3, {9, 5, 10, 6}, true, true, 8, true},
        {"--no-trim", 4, {0, 0, 48, 32}, true, true, 8, true},
        {"--no-duplicates", 4, {0, 0, 48, 32}, true, true, 4, true},
        {"--no-trim --no-duplicates", 4, {0, 0, 48, 32}, true, true, 4, true},
        {"--drop-invisible", 3, {9, 5, 10, 6}, false, true, 8, true},
        // the 8 entries of the file, unused ones too, and the black
        {"--no-sort --no-optimize-palettes", 3, {9, 5, 10, 6}, true, false, 16, true},
        // 6 colours and the black
        {"--global-palette", 3, {9, 5, 10, 6}, true, true, 8, false},
    };
    const fs::path in = Write("in.gif", Animation());
    gif::TGIFImage original;
    original.LoadFromFile(in.string());
    const auto expected = MergeRepeats(PlayComposed(original, true));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const fs::path out = FDir / "out.gif";
        const CliRun run = Cli("optimize " + in.string() + " " + out.string() + " --steps-only " + c.options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        gif::TGIFImage result;
        result.LoadFromFile(out.string());
        ASSERT_EQ(result.Frames()->ItemCount(), c.frames);
        EXPECT_EQ(result.Frame(1)->FrameRect(), c.second);
        EXPECT_EQ(result.Frame(0)->ExtensionItems()->ItemCount(), c.comment ? 3 : 2);
        EXPECT_EQ((result.ScreenHeader()->ScreenDescriptor().Packed & 0x08) != 0, c.sorted); // the sort flag
        EXPECT_EQ(result.GlobalColorMap()->ColorCount(), c.tableEntries);
        EXPECT_EQ(result.Frame(c.frames - 1)->LocalMap()->ColorCount() > 0, c.localTable);
        const auto actual = MergeRepeats(PlayComposed(result, true));
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(actual[k].pixels, expected[k].pixels) << "picture " << k;
            EXPECT_EQ(actual[k].delayCentis, expected[k].delayCentis) << "picture " << k;
        }
    }
}

// --steps-only writes exactly what the steps make, byte for byte; without it the result is
// smaller still and plays the same.
TEST_F(OptimizeCommand, StepsOnlyIsTheStepsResultAndTheDefaultGoesFurther)
{
    // Two colours mixed at random, then one colour over most of the screen: the steps make the
    // pixels that keep their colour transparent, as randomly mixed as before.
    ByteVector first(64 * 48), second;
    std::uint32_t noise = 99;
    for (std::uint8_t& pixel : first) {
        noise = noise * 1103515245 + 12345;
        pixel = static_cast<std::uint8_t>((noise >> 16) % 2);
    }
    second = first;
    for (int y = 4; y < 44; ++y)
        std::fill_n(second.begin() + y * 64 + 4, 56, std::uint8_t{1});
    const fs::path in = Write("in.gif", GifBuilder()
                                            .Screen(64, 48)
                                            .GlobalTable({R, G, B})
                                            .Loop(0)
                                            .Control(10)
                                            .Image(0, 0, 64, 48, first)
                                            .Control(10)
                                            .Image(0, 0, 64, 48, second)
                                            .Trailer()
                                            .Bytes());
    const fs::path stepsOut = FDir / "steps.gif";
    const fs::path fullOut = FDir / "full.gif";
    ASSERT_EQ(Cli("optimize " + in.string() + " " + stepsOut.string() + " --steps-only").exitCode, 0);
    const CliRun full = Cli("optimize " + in.string() + " " + fullOut.string());
    ASSERT_EQ(full.exitCode, 0) << full.err;

    gif::TGIFImage document;
    document.LoadFromFile(in.string());
    const auto expected = MergeRepeats(PlayComposed(document, true, 2));
    gif::OptimizeDocument(document, gif::stepTrimFrames | gif::stepDuplicatesToTransparent | gif::stepSortColorMaps,
                          gif::redKeepAll, 8, gif::ditherNone);
    gif::OptimizeColorMaps(document);
    platform::TMemoryStream steps;
    document.SaveToStream(steps);
    platform::TMemoryStream written;
    written.LoadFromFile(stepsOut.string());
    EXPECT_EQ(written.Bytes(), steps.Bytes());

    EXPECT_LT(fs::file_size(fullOut), fs::file_size(stepsOut));
    EXPECT_EQ(full.out.find("Written Unchanged"), std::string::npos) << full.out;
    gif::TGIFImage result;
    result.LoadFromFile(fullOut.string());
    const auto actual = MergeRepeats(PlayComposed(result, true, 2));
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(actual[k].pixels, expected[k].pixels) << "picture " << k;
        EXPECT_EQ(actual[k].delayUnits, expected[k].delayUnits) << "picture " << k;
    }
}

// Where optimizing cannot make a file smaller, OUT gets IN's own bytes and a line says so; only
// --steps-only writes the steps' result whatever its size.
TEST_F(OptimizeCommand, NeverWritesALargerFile)
{
    // A two-entry table the steps' transparent black turns into four.
    const ByteVector bytes = GifBuilder()
                                 .Screen(4, 1)
                                 .GlobalTable({R, G})
                                 .Control(10)
                                 .Image(0, 0, 4, 1, {0, 1, 0, 1})
                                 .Control(10)
                                 .Image(0, 0, 4, 1, {0, 1, 1, 1})
                                 .Trailer()
                                 .Bytes();
    const fs::path in = Write("in.gif", bytes);
    const fs::path out = FDir / "out.gif";
    const CliRun run = Cli("optimize " + in.string() + " " + out.string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string written = ReadText(out);
    EXPECT_EQ(ByteVector(written.begin(), written.end()), bytes);
    EXPECT_NE(run.out.find("\nWritten Unchanged: " + in.string() + " (optimizing did not make it smaller)\n"),
              std::string::npos)
        << run.out;

    const CliRun steps = Cli("optimize " + in.string() + " " + out.string() + " --steps-only");
    ASSERT_EQ(steps.exitCode, 0) << steps.err;
    EXPECT_GT(fs::file_size(out), bytes.size());
    EXPECT_EQ(steps.out.find("Written Unchanged"), std::string::npos) << steps.out;
}

TEST_F(OptimizeCommand, ExitCodes)
{
    const fs::path in = Write("in.gif", Animation());
    const std::string text = "This is a text file, not a GIF file.";
    const fs::path notGif = Write("not.gif", ByteVector(text.begin(), text.end()));
    const fs::path existing = Write("existing.gif", ByteVector{'k', 'e', 'e', 'p'});
    const struct {
        std::string args;
        int exitCode;
        const char* stderrHas;
    } cases[] = {
        {"optimize", 2, "Usage: loopcraft-cli optimize IN OUT"},
        {"optimize " + in.string(), 2, "Usage"},
        {"optimize " + in.string() + " a.gif b.gif", 2, "Usage"},
        {"optimize " + in.string() + " " + (FDir / "o.gif").string() + " --fast", 2, "unknown option '--fast'"},
        {"optimize " + (FDir / "missing.gif").string() + " " + (FDir / "o.gif").string(), 1, "missing.gif"},
        {"optimize " + notGif.string() + " " + existing.string(), 1, "Invalid GIF signature"},
        {"optimize " + in.string() + " " + (FDir / "no-such-dir" / "o.gif").string(), 1, "no-such-dir"},
        {"optimize --help", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
    }
    EXPECT_EQ(ReadText(existing), "keep"); // a failed run leaves OUT as it was
    EXPECT_NE(Cli("optimize --help").out.find("--global-palette"), std::string::npos);
}
