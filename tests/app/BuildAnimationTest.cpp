// New animations built from lists of picture files without a window.
#include "AppTestSupport.h"
#include "MagickCanvas.h"
#include "app/BuildAnimation.h"
#include "app/FrameTiming.h"
#include "app/GifRoutines.h"
#include "app/Settings.h"
#include "support/GifBuilder.h"
#include "support/GiflibReference.h"

#include <Magick++.h>

#include <filesystem>

using namespace app;
using gif::TGIFAppExtNSLoop;
using gif::TGIFImage;
using gif::TGIFSubImage;
using platform::TBitmap;
using platform::TColor;
using testsupport::GifBuilder;
using testsupport::Rgb;

namespace {

// Fixture for building animations from files. Each test writes its inputs under the fixture's dir
// and reads back what BuildAnimation reported through services and settings.
class BuildAnimationTest : public apptest::AppTest {
protected:
    void SetUp() override { SharedImageReader(); } // the image library is set up by its first reader

    // Writes a solid picture of the given size and colour and returns its path. The format comes
    // from the extension: ".jpg" gives "JPEG", ".png" gives "PNG", and any other is the extension
    // without its dot, so "a.bmp" gives "bmp".
    std::string Picture(const std::string& name, int width, int height, const char* colour)
    {
        const std::string path = dir.File(name);
        const std::string extension = std::filesystem::path(name).extension().string();
        apptest::WritePicture(
            apptest::Canvas(static_cast<unsigned>(width), static_cast<unsigned>(height), Magick::Color(colour)),
            extension == ".jpg" ? "JPEG" : extension == ".png" ? "PNG" : extension.substr(1), path);
        return path;
    }

    // Two 4 x 3 frames, red and green, the second at (2, 1) on a 6 x 4 screen, each with a
    // delay of 7 and a comment; loop < 0 gives no loop record.
    std::string Animation(const std::string& name, int loop)
    {
        GifBuilder gif;
        // Index 0 is red and index 1 is green, so the first frame, all zeros, is red and the
        // second, all ones, is green.
        gif.Screen(6, 4).GlobalTable({{255, 0, 0}, {0, 255, 0}});
        // Only a loop of 0 or more writes a loop record. Its value is the stored repeat count, not
        // the number of plays.
        if (loop >= 0)
            gif.Loop(static_cast<std::uint16_t>(loop));
        // The 12 indices fill the 4 x 3 frame row by row.
        gif.Control(7).Comment("first").Image(0, 0, 4, 3, std::vector<std::uint8_t>(12, 0));
        gif.Control(7).Comment("second").Image(2, 1, 4, 3, std::vector<std::uint8_t>(12, 1)).Trailer();
        const std::string path = dir.File(name);
        testsupport::WriteFile(path, gif.Bytes());
        return path;
    }

    // Builds images into out.gif and expects BuildAnimation to return expectedFrames. It also
    // decodes the file with the giflib reference and checks the frame count there, so the output
    // must be readable outside the app's own reader. The checks are non-fatal: if the reference
    // decode fails, only the error is reported and the count check is skipped.
    std::unique_ptr<TGIFImage> Built(const std::vector<std::string>& images, const TBuildOptions& options,
                                     int expectedFrames)
    {
        const std::string out = dir.File("out.gif");
        EXPECT_EQ(BuildAnimation(images, out, options), expectedFrames);
        std::string error;
        const auto reference = testsupport::GiflibDecode(out, &error);
        EXPECT_TRUE(reference.has_value()) << error;
        if (reference) {
            EXPECT_EQ(reference->size(), static_cast<std::size_t>(expectedFrames));
        }
        // The document is always parsed with the app's own reader from the written bytes, whatever
        // the reference decode gave.
        return apptest::Document(apptest::ReadBytes(out));
    }
};

// Collects the count of every TGIFAppExtNSLoop record among the frame's extensions, in order. An
// empty result means no loop record, which tests keep apart from a stored count of 0.
std::vector<std::uint16_t> LoopCounts(const TGIFSubImage& frame)
{
    std::vector<std::uint16_t> counts;
    for (int i = 0; i < frame.ExtensionItems()->ItemCount(); ++i)
        if (auto* record = dynamic_cast<TGIFAppExtNSLoop*>(frame.ExtensionItems()->Extension(i)))
            counts.push_back(record->LoopCount);
    return counts;
}

// Sum of the absolute red, green and blue differences, from 0 to 765. For example, pure blue
// against (10, 0, 240) is 10 + 0 + 15 = 25.
int Distance(TColor a, TColor b)
{
    return std::abs(platform::RedOf(a) - platform::RedOf(b)) + std::abs(platform::GreenOf(a) - platform::GreenOf(b)) +
           std::abs(platform::BlueOf(a) - platform::BlueOf(b));
}

// Reads the pixel at (Width / 2, Height / 2) of the frame's bitmap; for a 12 x 6 frame that is (6,
// 3).
TColor CentreColour(TGIFSubImage& frame)
{
    return frame.FrameBitmap()->PixelColor(frame.Width() / 2, frame.Height() / 2);
}

TEST_F(BuildAnimationTest, PicturesAndAnAnimationBecomeFramesInOrderInAnAnimationThatTakesThemWhole)
{
    // The second picture is wider but lower than the first, and the animation's frames are
    // smaller: nothing may be cut, and the animation's frames come in at their own sizes.
    const std::vector<std::string> images = {Picture("a.png", 10, 8, "red"), Picture("b.jpg", 12, 6, "blue"),
                                             Animation("anim.gif", 4)};
    // The options give every frame a delay of 29 centiseconds and three plays, with the stored
    // palette policy. Three files make four frames, because the animation brings two.
    const auto document = Built(images, {29, 3, TBuildPalette::Stored}, 4);
    // The screen takes the widest input (12, from b.jpg) and the tallest (8, from a.png), so no
    // frame has to be cut.
    EXPECT_EQ(document->Width(), 12);
    EXPECT_EQ(document->Height(), 8);
    const struct {
        int width, height;
        TColor colour;
    } expected[] = {{10, 8, platform::RGBColor(255, 0, 0)},
                    {12, 6, platform::RGBColor(0, 0, 255)},
                    {4, 3, platform::RGBColor(255, 0, 0)},
                    {4, 3, platform::RGBColor(0, 255, 0)}};
    for (int i = 0; i < 4; ++i) {
        TGIFSubImage& frame = *document->Frame(i);
        EXPECT_EQ(frame.Width(), expected[i].width) << i;
        EXPECT_EQ(frame.Height(), expected[i].height) << i;
        EXPECT_EQ(frame.Left(), 0) << i; // appended pictures, not the animation's frames
        // A tolerance of 60 lets the lossy JPEG frame pass while still telling red, green and blue
        // apart.
        EXPECT_LE(Distance(CentreColour(frame), expected[i].colour), 60) << i;
        ASSERT_NE(FindControlRecord(frame), nullptr) << i;
        // The animation's own delay of 7 is replaced too: the chosen delay applies to every frame.
        EXPECT_EQ(FindControlRecord(frame)->DelayCentis(), 29) << i;
        // Three plays: the loop record the animation brought stores the two repeats.
        EXPECT_EQ(LoopCounts(frame), i == 0 ? std::vector<std::uint16_t>{2} : std::vector<std::uint16_t>{}) << i;
    }
    // Valid inputs produce no message.
    EXPECT_TRUE(services.Messages.empty());
}

TEST_F(BuildAnimationTest, AnAnimationGivenFirstIsTheDocumentWithItsOwnBlocksAndTheLoopChoice)
{
    // Whatever the file held, the stored count is the number of plays minus one. So play 3 stores
    // 2, play 1 stores nothing, and play 0 stores a count of 0.
    const struct {
        int fileLoop;        // -1: none
        int play;            // the choice, in plays
        std::vector<std::uint16_t> stored;
    } cases[] = {
        {-1, 3, {2}}, // the repeats after the first play, in a new loop record
        {5, 3, {2}},  // or in the one the animation has
        {5, 1, {}},   // once: no loop record
        {-1, 1, {}},
        {5, 0, {0}},
        {-1, 0, {0}},
    };
    for (const auto& c : cases) {
        // The delay of 250 must replace the animation's 7 on both frames.
        const auto document = Built({Animation("anim.gif", c.fileLoop)}, {250, c.play, TBuildPalette::Stored}, 2);
        const std::string where = "loop " + std::to_string(c.fileLoop) + ", play " + std::to_string(c.play);
        EXPECT_EQ(document->Width(), 6) << where;
        // Given first, the animation keeps its second frame's offset (2, 1), unlike the case above
        // where it follows a picture.
        EXPECT_EQ(document->Frame(1)->Left(), 2) << where;
        EXPECT_EQ(document->Frame(1)->Top(), 1) << where;
        EXPECT_EQ(LoopCounts(*document->Frame(0)), c.stored) << where;
        for (int i = 0; i < 2; ++i) {
            TGIFSubImage& frame = *document->Frame(i);
            EXPECT_EQ(FindControlRecord(frame)->DelayCentis(), 250) << where;
            bool comment = false;
            // The comment each frame carried in the file must survive the build.
            for (int e = 0; e < frame.ExtensionItems()->ItemCount(); ++e)
                comment |= dynamic_cast<gif::TGIFCommentExtension*>(frame.ExtensionItems()->Extension(e)) != nullptr;
            EXPECT_TRUE(comment) << where << ", frame " << i;
        }
    }
}

// Four unusable inputs around one good picture. Each bad one gives exactly one message, in input
// order, and only the good picture becomes a frame.
TEST_F(BuildAnimationTest, FilesThatCannotBeLoadedAreReportedAndLeftOut)
{
    const std::string broken = dir.File("broken.png");
    apptest::WriteBytes(broken, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    const std::string brokenGif = dir.File("broken.gif");
    // A GIF signature followed by a single byte, so the file is cut off before any screen or
    // frame.
    apptest::WriteBytes(brokenGif, {'G', 'I', 'F', '8', '9', 'a', 1});
    const std::string missing = dir.File("missing.png");
    // Only two bytes with a .jpeg extension; the expected message for it differs from the load
    // error the other three get.
    const std::string unknown = dir.File("photo.jpeg");
    apptest::WriteBytes(unknown, {0xFF, 0xD8});
    const std::vector<std::string> images = {broken, Picture("a.png", 5, 5, "red"), brokenGif, missing, unknown};

    const auto document = Built(images, {}, 1);
    EXPECT_EQ(document->Width(), 5);
    std::vector<std::string> texts;
    for (const auto& message : services.Messages)
        texts.push_back(message.Text);
    // The load error quotes the full path as passed in.
    const auto loadError = [](const std::string& name) {
        return "Error loading " + name + "! Loopcraft does not support the file type or it is a corrupted file.";
    };
    EXPECT_EQ(texts, (std::vector<std::string>{loadError(broken), loadError(brokenGif), loadError(missing),
                                               "photo.jpeg is an unrecognized file type!"}));
}

TEST_F(BuildAnimationTest, NoFrameWritesNothing)
{
    const std::string out = dir.File("out.gif");
    // With no loadable input, the build returns 0, creates no output file, and reports the missing
    // file once.
    EXPECT_EQ(BuildAnimation({dir.File("missing.png")}, out, {}), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(services.Messages.size(), 1u);
}

// The build's palette choice must decide the tables of these frames but never touch the saved
// PaletteType setting.
TEST_F(BuildAnimationTest, ThePalettePolicyChosenForOneBuildLeavesTheStoredOneAlone)
{
    // 4-bit pictures are the ones the policy decides for: all colours merged into the global
    // table for the global policy, a table per frame for the others (adding a frame never
    // applies the web cube).
    const auto fourBit = [this](const std::string& name, TColor colour) {
        // A 4 x 4 4-bit bitmap with two table entries: black at 0 and the given colour at 1.
        TBitmap bitmap(4, 4, platform::TPixelFormat::pf4bit);
        bitmap.SetColorTable({{0, 0, 0, 0}, {platform::RedOf(colour), platform::GreenOf(colour), platform::BlueOf(colour), 0}});
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                bitmap.SetPixelColor(x, y, (x + y) % 2 ? colour : 0);
        const std::string path = dir.File(name);
        bitmap.SaveToFile(path);
        return path;
    };
    const std::vector<std::string> images = {fourBit("a.bmp", platform::RGBColor(255, 0, 0)),
                                             fourBit("b.bmp", platform::RGBColor(0, 0, 255))};
    settings.SetValue(SettingsKeyPath, "PaletteType", "2");
    // Counts the frames whose local table holds any colour.
    const auto localFrames = [](TGIFImage& document) {
        int local = 0;
        for (int i = 0; i < document.Frames()->ItemCount(); ++i)
            local += document.Frame(i)->LocalMap()->ColorCount() > 0;
        return local;
    };
    const struct {
        TBuildPalette palette;
        int localFrames;
    } cases[] = {{TBuildPalette::Stored, 2}, {TBuildPalette::Local, 2}, {TBuildPalette::Global, 0}, {TBuildPalette::Web, 2}};
    for (const auto& c : cases) {
        const auto document = Built(images, {100, 0, c.palette}, 2);
        EXPECT_EQ(localFrames(*document), c.localFrames) << static_cast<int>(c.palette);
        EXPECT_EQ(settings.Value(SettingsKeyPath, "PaletteType"), "2");
        // No other key is written under the settings path by any build.
        EXPECT_EQ(settings.ValueCount(SettingsKeyPath), 1);
    }
    settings.SetValue(SettingsKeyPath, "PaletteType", "0");
    // With the setting at 0 and default options, no frame gets a table of its own. Compare the
    // Stored case above, which gave two with the setting at 2.
    EXPECT_EQ(localFrames(*Built(images, {}, 2)), 0);
}

// Digits past the second decimal are dropped, not rounded ("1.999" gives 199), and the result must
// fit a 16-bit count: "655.359" gives 65535, but "655.36" would be 65536 and is refused. Signs,
// exponents, spaces, an empty text, a lone dot and a second dot are all refused.
TEST(DelayFromSecondsTest, DropsDigitsPastTheSecondDecimalAndRefusesWhatADelayCannotHold)
{
    const struct {
        const char* text;
        std::optional<std::uint16_t> centis;
    } cases[] = {
        {"0.29", 29},     {"0.53", 53},        {"1.05", 105},      {"2.5", 250},         {"3", 300},
        {".75", 75},      {"4.", 400},         {"1.999", 199},     {"0", 0},             {"655.35", 65535},
        {"655.359", 65535}, {"000001.00", 100}, {"655.36", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"-1", std::nullopt}, {"+1", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
        {".", std::nullopt},  {"1.2.3", std::nullopt}, {"1e2", std::nullopt}, {" 1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DelayFromSeconds(c.text), c.centis) << '"' << c.text << '"';
}

} // namespace
