// loopcraft-cli edit: the editor's edits in the order given, on the frames named, and usage
// errors that write nothing.
#include "CliFixture.h"
#include "app/GifRoutines.h"
#include "gif/GIFImage.h"

#include <memory>

namespace {

using testsupport::GifBuilder;
using testsupport::Greys;

// Five 2 x 1 frames of their own shades (0 to 4); delays 10 to 50, no loop record.
testsupport::ByteVector FiveFrames()
{
    GifBuilder gif;
    gif.Screen(2, 1).GlobalTable(Greys(8));
    for (int i = 0; i < 5; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        gif.Control(static_cast<std::uint16_t>(10 * (i + 1))).Image(0, 0, 2, 1, {v, v});
    }
    return gif.Trailer().Bytes();
}

struct TResult {
    std::vector<int> Shades;
    std::vector<int> Delays;
    std::vector<int> Disposals;
    std::vector<int> Transparent; // the index, or -1
    int Plays = 1;
};

TResult Read(const std::filesystem::path& file)
{
    gif::TGIFImage document;
    document.LoadFromFile(file.string());
    TResult result;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        gif::TGIFSubImage& frame = *document.Frame(i);
        result.Shades.push_back(frame.Pixels()[0]);
        const gif::TGIFGraphicControlExtension* record = frame.ControlExt();
        result.Delays.push_back(record != nullptr ? record->DelayCentis() : -1);
        result.Disposals.push_back(record != nullptr ? record->DisposalMode() : -1);
        result.Transparent.push_back(record != nullptr && record->HasTransparency() ? record->TransparentIndex() : -1);
    }
    result.Plays = app::GetPlayCount(document);
    return result;
}

class Edit : public CliFixture {
protected:
    // What edit writes of in with args; none, with the failure reported, when it writes nothing.
    std::unique_ptr<gif::TGIFImage> EditedBy(const std::filesystem::path& in, const std::string& args)
    {
        const CliRun run = Cli("edit " + in.string() + " " + (FDir / "out.gif").string() + " " + args);
        EXPECT_EQ(run.exitCode, 0) << args << ": " << run.err;
        if (run.exitCode != 0)
            return nullptr;
        auto document = std::make_unique<gif::TGIFImage>();
        document->LoadFromFile((FDir / "out.gif").string());
        return document;
    }
};

TEST_F(Edit, ActionsRunInOrderOnTheFramesNamed)
{
    const std::filesystem::path in = Write("in.gif", FiveFrames());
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
    for (const auto& c : cases) {
        const CliRun run = Cli("edit " + in.string() + " " + (FDir / "out.gif").string() + " " + c.Args);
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
    EXPECT_EQ(result.Disposals, (std::vector<int>{0, 3, 0, 0, 0}));
    EXPECT_EQ(result.Transparent, (std::vector<int>{-1, -1, 7, -1, 7}));
    EXPECT_EQ(result.Delays, (std::vector<int>{10, 20, 30, 40, 50}));
    EXPECT_EQ(result.Plays, 3);
    ASSERT_EQ(Cli("edit " + out.string() + " " + out.string() + " --transparent none --loop forever").exitCode, 0);
    result = Read(out);
    EXPECT_EQ(result.Transparent, (std::vector<int>(5, -1)));
    EXPECT_EQ(result.Plays, 0);
}

TEST_F(Edit, CropRotateAndFlipChangeThePictureOfEveryFrame)
{
    // A 3 x 2 screen: a frame of six shades, then one over the right column.
    const std::filesystem::path in = Write("grid.gif", GifBuilder()
                                                           .Screen(3, 2)
                                                           .GlobalTable(Greys(8))
                                                           .Control(10, 1)
                                                           .Image(0, 0, 3, 2, {0, 1, 2, 3, 4, 5})
                                                           .Control(20, 1)
                                                           .Image(2, 0, 1, 2, {6, 7})
                                                           .Trailer()
                                                           .Bytes());
    const struct {
        const char* Args;
        int Width, Height;
        std::vector<std::vector<int>> Frames; // each frame's rectangle then its pixels
    } cases[] = {
        {"--crop 1,0,2,1", 2, 1, {{0, 0, 2, 1, 1, 2}, {1, 0, 1, 1, 6}}},
        {"--rotate 90", 2, 3, {{0, 0, 2, 3, 3, 0, 4, 1, 5, 2}, {0, 2, 2, 1, 7, 6}}},
        {"--rotate 180", 3, 2, {{0, 0, 3, 2, 5, 4, 3, 2, 1, 0}, {0, 0, 1, 2, 7, 6}}},
        {"--flip horizontal", 3, 2, {{0, 0, 3, 2, 2, 1, 0, 5, 4, 3}, {0, 0, 1, 2, 6, 7}}},
        {"--flip vertical --rotate 270", 2, 3, {{0, 0, 2, 3, 5, 2, 4, 1, 3, 0}, {0, 0, 2, 1, 7, 6}}},
    };
    for (const auto& c : cases) {
        const auto document = EditedBy(in, c.Args);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->Width(), c.Width) << c.Args;
        EXPECT_EQ(document->Height(), c.Height) << c.Args;
        ASSERT_EQ(document->Frames()->ItemCount(), 2) << c.Args;
        for (int i = 0; i < 2; ++i) {
            const gif::TGIFSubImage& frame = *document->Frame(i);
            std::vector<int> seen = {frame.Left(), frame.Top(), frame.Width(), frame.Height()};
            seen.insert(seen.end(), frame.Pixels(), frame.Pixels() + frame.PixelBytes());
            EXPECT_EQ(seen, c.Frames[static_cast<std::size_t>(i)]) << c.Args << ", frame " << i;
            EXPECT_EQ(frame.ControlExt()->DelayCentis(), 10 * (i + 1)) << c.Args;
        }
    }
}

TEST_F(Edit, ResizeTakesASizeASideOrAPercentage)
{
    // A 4 x 2 screen of four columns.
    const std::filesystem::path in = Write("columns.gif", GifBuilder()
                                                              .Screen(4, 2)
                                                              .GlobalTable(Greys(4))
                                                              .Control(10, 1)
                                                              .Image(0, 0, 4, 2, {0, 1, 2, 3, 0, 1, 2, 3})
                                                              .Trailer()
                                                              .Bytes());
    const struct {
        const char* Args;
        int Width, Height;
        std::vector<int> Pixels; // for nearest, exactly
    } cases[] = {
        {"--resize 8x2 --filter nearest", 8, 2, {0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3}},
        {"--filter nearest --resize x1", 2, 1, {1, 3}},
        {"--resize 2x --filter nearest", 2, 1, {1, 3}},
        {"--resize 50% --filter nearest", 2, 1, {1, 3}},
        {"--resize 250%", 10, 5, {}},
        {"--resize 3x7", 3, 7, {}},
    };
    for (const auto& c : cases) {
        const auto document = EditedBy(in, c.Args);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->Width(), c.Width) << c.Args;
        EXPECT_EQ(document->Height(), c.Height) << c.Args;
        if (!c.Pixels.empty()) {
            const gif::TGIFSubImage& frame = *document->Frame(0);
            EXPECT_EQ(std::vector<int>(frame.Pixels(), frame.Pixels() + frame.PixelBytes()), c.Pixels) << c.Args;
        }
    }
}

TEST_F(Edit, ACaptionChangesOnlyTheFramesNamed)
{
    // Five 48 x 32 frames of their own shade; the second covers only the screen's left half.
    GifBuilder gif;
    gif.Screen(48, 32).GlobalTable(Greys(8)).Control(10, 1).Image(0, 0, 48, 32, std::vector<std::uint8_t>(48 * 32, 1));
    gif.Control(10, 1).Image(0, 0, 24, 32, std::vector<std::uint8_t>(24 * 32, 2));
    for (std::uint8_t v = 3; v < 6; ++v)
        gif.Control(10, v == 4 ? 2 : 1).Image(0, 0, 48, 32, std::vector<std::uint8_t>(48 * 32, v));
    const std::filesystem::path in = Write("shades.gif", gif.Trailer().Bytes());
    const auto composed = [](const std::filesystem::path& file) {
        gif::TGIFImage document;
        document.LoadFromFile(file.string());
        std::vector<std::vector<std::uint8_t>> pictures;
        platform::TBitmap screen;
        gif::ComposeAnimation(document, screen, [&](int) {
            pictures.emplace_back();
            for (int y = 0; y < screen.Height(); ++y)
                pictures.back().insert(pictures.back().end(), screen.ScanLine(y), screen.ScanLine(y) + 4 * screen.Width());
            return true;
        });
        return pictures;
    };
    const auto before = composed(in);
    for (const char* args : {"--frames 1-2 --text Hi --size 14 --color red --position center",
                             "--frames 1-2 --color '#00ff00' --outline none --shadow --text Hi\\nthere --position 2,3"}) {
        const CliRun run = Cli("edit " + in.string() + " " + (FDir / "out.gif").string() + " " + args);
        ASSERT_EQ(run.exitCode, 0) << args << ": " << run.err;
        const auto after = composed(FDir / "out.gif");
        ASSERT_EQ(after.size(), 5u) << args;
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(after[i] == before[i], i != 1 && i != 2) << args << ", frame " << i;
    }
}

TEST_F(Edit, BadListsAndValuesAreUsageErrorsThatWriteNothing)
{
    const std::filesystem::path in = Write("in.gif", FiveFrames());
    const std::filesystem::path out = FDir / "out.gif";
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
        {"--crop 0,0,3,1", "not inside the logical screen of 2 x 1"},
        {"--crop 1,0,0,1", "--crop must be"},
        {"--crop 0,0,1", "--crop must be"},
        {"--crop 0,-1,1,1", "--crop must be"},
        {"--rotate 45", "--rotate must be"},
        {"--flip diagonal", "--flip must be"},
        {"--frames 0,2 --text Hi", "must follow each other"},
        {"--frames 5 --text Hi", "there is no frame 5"},
        {"--text Hi --color nosuch", "--color must be"},
        {"--text Hi --outline 12", "--outline must be"},
        {"--text Hi --position 1,x", "--position must be"},
        {"--text Hi --size 0", "--size"},
        {"--text Hi --position 500,500", "falls outside the picture"},
        {"--resize 0x4", "--resize must be"},
        {"--resize x", "--resize must be"},
        {"--resize 0%", "--resize must be"},
        {"--resize 65536x1", "--resize must be"},
        {"--resize 65535x1 --filter nearest --resize 200%", "outside 1 to 65535"},
        {"--resize 4x4 --filter cubic", "unknown filter"},
        {"", "no action given"},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli("edit " + in.string() + " " + out.string() + " " + c.Args);
        EXPECT_EQ(run.exitCode, 2) << c.Args;
        EXPECT_NE(run.err.find(c.Says), std::string::npos) << c.Args << ": " << run.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.Args;
    }
    EXPECT_EQ(Cli("edit " + (FDir / "missing.gif").string() + " " + out.string() + " --reverse").exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
