// loopcraft-cli edit: the editor's edits in the order given, on the frames named, and usage
// errors that write nothing.
#include "CliFixture.h"
#include "app/GifRoutines.h"
#include "gif/GIFImage.h"

namespace {

using testsupport::GifBuilder;
using testsupport::Greys;

// Five 2 x 1 frames of their own shades (0 to 4); delays 10 to 50, no loop record.
testsupport::ByteVector FiveFrames()
{
    // Eight grey entries give indexes 0 to 7, so pixels use 0 to 4 and leave 7 as a valid colour
    // for --transparent, while 8 is past the table and is refused among the usage errors below.
    GifBuilder gif;
    gif.Screen(2, 1).GlobalTable(Greys(8));
    for (int i = 0; i < 5; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        // Each frame gets its own control record with a delay of 10 * (i + 1) centiseconds (frame
        // 2 gets 30), and both pixels carry index i, so the first pixel alone tells which input
        // frame a result frame came from.
        gif.Control(static_cast<std::uint16_t>(10 * (i + 1))).Image(0, 0, 2, 1, {v, v});
    }
    return gif.Trailer().Bytes();
}

// One entry per frame in each vector, in frame order; -1 stands for a frame with no control
// record.
struct TResult {
    std::vector<int> Shades;
    std::vector<int> Delays;
    std::vector<int> Disposals;
    std::vector<int> Transparent; // the index, or -1
    int Plays = 1;
};

// Loads a written file and reads back, frame by frame, the first pixel's index, delay, disposal
// and transparent index, plus the play count of the whole document.
TResult Read(const std::filesystem::path& file)
{
    gif::TGIFImage document;
    document.LoadFromFile(file.string());
    TResult result;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        gif::TGIFSubImage& frame = *document.Frame(i);
        // With FiveFrames as input, this index is the frame's original position, so reordering,
        // removing and duplicating show up here.
        result.Shades.push_back(frame.Pixels()[0]);
        const gif::TGIFGraphicControlExtension* record = frame.ControlExt();
        result.Delays.push_back(record != nullptr ? record->DelayCentis() : -1);
        result.Disposals.push_back(record != nullptr ? record->DisposalMode() : -1);
        // -1 both when the frame has no control record and when the record does not flag
        // transparency.
        result.Transparent.push_back(record != nullptr && record->HasTransparency() ? record->TransparentIndex() : -1);
    }
    // Reads back 3 after --loop 3 and 0 after --loop forever in the disposal test.
    result.Plays = app::GetPlayCount(document);
    return result;
}

class Edit : public CliFixture {};

TEST_F(Edit, ActionsRunInOrderOnTheFramesNamed)
{
    const std::filesystem::path in = Write("in.gif", FiveFrames());
    // Worked numbers: 1.999 seconds becomes 199 centiseconds, cut rather than rounded; --speed 50
    // doubles each delay (10 to 20); at --fps 30 the three named frames get 3, 3 and 4, which add
    // up to 10, a tenth of a second for three frames; a yoyo on 2-4 appends 3 then 2 after frame
    // 4.
    const struct {
        const char* Args;
        std::vector<int> Shades;
        std::vector<int> Delays;
    } cases[] = {
        {"--delay 0.29", {0, 1, 2, 3, 4}, {29, 29, 29, 29, 29}},
        {"--frames 1,3-4 --delay 1.999", {0, 1, 2, 3, 4}, {10, 199, 30, 199, 199}},
        {"--frames 1-2 --remove", {0, 3, 4}, {10, 40, 50}},
        {"--frames 1-3 --reverse", {0, 3, 2, 1, 4}, {10, 40, 30, 20, 50}},
        {"--frames 2-4 --yoyo", {0, 1, 2, 3, 4, 3, 2}, {10, 20, 30, 40, 50, 40, 30}},
        {"--speed 50", {0, 1, 2, 3, 4}, {20, 40, 60, 80, 100}},
        {"--frames 0-2 --fps 30", {0, 1, 2, 3, 4}, {3, 3, 4, 40, 50}},
        {"--frames 3-4 --move-to 0", {3, 4, 0, 1, 2}, {40, 50, 10, 20, 30}},
        {"--frames 0 --move-to 4", {1, 2, 3, 4, 0}, {20, 30, 40, 50, 10}},
        {"--frames 1,3 --duplicate", {0, 1, 2, 3, 1, 3, 4}, {10, 20, 30, 40, 20, 40, 50}},
        // Whole frames already: nothing to do.
        {"--unoptimize", {0, 1, 2, 3, 4}, {10, 20, 30, 40, 50}},
        // Each action takes the frames as they stand after the ones before.
        {"--frames 0 --remove --frames 0 --delay 2", {1, 2, 3, 4}, {200, 30, 40, 50}},
    };
    // Each case edits the unchanged in.gif and overwrites out.gif, so cases do not build on one
    // another.
    for (const auto& c : cases) {
        const CliRun run = Cli("edit " + in.string() + " " + (FDir / "out.gif").string() + " " + c.Args);
        // Stops before reading out.gif, which after a failed run could still hold the previous
        // case's result.
        ASSERT_EQ(run.exitCode, 0) << c.Args << ": " << run.err;
        const TResult result = Read(FDir / "out.gif");
        EXPECT_EQ(result.Shades, c.Shades) << c.Args;
        EXPECT_EQ(result.Delays, c.Delays) << c.Args;
    }
}

TEST_F(Edit, DisposalLoopAndTransparencyChangeOnlyThemselves)
{
    const std::filesystem::path in = Write("in.gif", FiveFrames());
    const std::filesystem::path out = FDir / "out.gif";
    ASSERT_EQ(Cli("edit " + in.string() + " " + out.string() +
                  " --frames 1 --disposal previous --loop 3 --frames 2,4 --transparent 7")
                  .exitCode,
              0);
    TResult result = Read(out);
    // "previous" is stored as disposal mode 3; the other frames keep the 0 their builder records
    // carry.
    EXPECT_EQ(result.Disposals, (std::vector<int>{0, 3, 0, 0, 0}));
    EXPECT_EQ(result.Transparent, (std::vector<int>{-1, -1, 7, -1, 7}));
    // The delays still match FiveFrames, so none of these options touches timing.
    EXPECT_EQ(result.Delays, (std::vector<int>{10, 20, 30, 40, 50}));
    EXPECT_EQ(result.Plays, 3);
    // Input and output are the same file here, and with no --frames both options apply to every
    // frame.
    ASSERT_EQ(Cli("edit " + out.string() + " " + out.string() + " --transparent none --loop forever").exitCode, 0);
    result = Read(out);
    EXPECT_EQ(result.Transparent, (std::vector<int>(5, -1)));
    EXPECT_EQ(result.Plays, 0);
}

TEST_F(Edit, BadListsAndValuesAreUsageErrorsThatWriteNothing)
{
    const std::filesystem::path in = Write("in.gif", FiveFrames());
    const std::filesystem::path out = FDir / "out.gif";
    // Line two is refused because after two frames are removed only 0 to 2 remain: a frame list is
    // checked against the frames as they stand when its action runs. A bare --remove names all
    // five frames.
    const struct {
        const char* Args;
        const char* Says;
    } cases[] = {
        {"--frames 5 --delay 1", "there is no frame 5"},
        {"--frames 0-1 --remove --frames 3-4 --delay 1", "there is no frame 4"},
        {"--frames 2-1 --delay 1", "--frames must list"},
        {"--frames x --delay 1", "--frames must list"},
        {"--delay 700", "--delay must be"},
        {"--delay -1", "--delay must be"},
        {"--speed 0", "--speed must be"},
        {"--fps 101", "--fps must be"},
        {"--loop 65537", "--loop must be"},
        {"--disposal sideways", "unknown disposal"},
        {"--transparent 256", "--transparent must be"},
        {"--transparent 8", "has no colour 8"},
        {"--remove", "would remove every frame"},
        {"--frames 0 --reverse", "two frames or more"},
        {"--frames 3-4 --move-to 4", "no position 4"},
        {"", "no action given"},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli("edit " + in.string() + " " + out.string() + " " + c.Args);
        // Exit code 2 marks a usage error, and the message must contain the expected words.
        EXPECT_EQ(run.exitCode, 2) << c.Args;
        EXPECT_NE(run.err.find(c.Says), std::string::npos) << c.Args << ": " << run.err;
        // Checked after every case, so any single case that wrote a file fails here.
        EXPECT_FALSE(std::filesystem::exists(out)) << c.Args;
    }
    // A missing input exits with 1, a failure rather than a usage error, and still leaves no
    // output.
    EXPECT_EQ(Cli("edit " + (FDir / "missing.gif").string() + " " + out.string() + " --reverse").exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
