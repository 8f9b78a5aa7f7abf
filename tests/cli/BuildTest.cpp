// loopcraft-cli build: picture files in, a new animation out, and the exit codes scripts rely on.
#include "gif/GIFImage.h"
#include "CliFixture.h"
#include "support/GifBuilder.h"
#include "support/GiflibReference.h"
#include "support/HostileFiles.h"

#include <Magick++.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testsupport::GifBuilder;

namespace {

// Every test starts with three inputs in FDir: a.png in red and b.jpg in blue, both 8x6, and
// anim.gif, a 4x4 animation of two frames.
class BuildTest : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        // A function-local static runs InitializeMagick once per process. The comma expression
        // lets a call that returns nothing initialize the bool.
        static const bool initialized = (Magick::InitializeMagick(nullptr), true);
        (void)initialized;
        // Writes a picture of one solid colour under the given name in the fixture folder.
        const auto picture = [this](const std::string& name, int width, int height, const char* colour) {
            Magick::Image image(Magick::Geometry(width, height), Magick::Color(colour));
            image.type(Magick::TrueColorType);
            image.write((FDir / name).string());
        };
        picture("a.png", 8, 6, "red");
        picture("b.jpg", 8, 6, "blue");
        // Two frames with their own delays and no loop record.
        Write("anim.gif", GifBuilder()
                              .Screen(4, 4)
                              .GlobalTable({{0, 255, 0}, {255, 255, 0}})
                              .Control(7)
                              .Image(0, 0, 4, 4, std::vector<std::uint8_t>(16, 0))
                              .Control(7)
                              .Image(0, 0, 4, 4, std::vector<std::uint8_t>(16, 1))
                              .Trailer()
                              .Bytes());
    }

    // The full path of a file in the fixture folder, for runs that are not started from inside it.
    std::string In(const std::string& name) const { return (FDir / name).string(); }
};

// Gives one entry per frame: its delay in hundredths of a second, or -1 when the frame has no
// graphic control record. This keeps a missing record apart from a delay of 0.
std::vector<int> Delays(gif::TGIFImage& document)
{
    std::vector<int> delays;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i)
        delays.push_back(document.Frame(i)->ControlExt() ? document.Frame(i)->ControlExt()->DelayCentis() : -1);
    return delays;
}

// Packs each NETSCAPE loop record as frame * 100000 + stored count, so one vector checks both
// where the records are and what they hold. A record on frame 0 storing 2 gives 2; on frame 1 it
// would give 100002.
std::vector<int> LoopCounts(gif::TGIFImage& document)
{
    std::vector<int> counts;
    for (int f = 0; f < document.Frames()->ItemCount(); ++f)
        for (int i = 0; i < document.Frame(f)->ExtensionItems()->ItemCount(); ++i)
            if (auto* loop = dynamic_cast<gif::TGIFAppExtNSLoop*>(document.Frame(f)->ExtensionItems()->Extension(i)))
                counts.push_back(f * 100000 + loop->LoopCount);
    return counts;
}

TEST_F(BuildTest, PicturesAndAnAnimationMakeOneAnimationWithTheDelayAndLoopChosen)
{
    // Two pictures and the two frames of anim.gif give 4 frames, and anim.gif alone gives 2. The
    // delay is in seconds and stored in hundredths: 0.29 becomes 29, 2.5 becomes 250, 655.35
    // becomes 65535, and no --delay stores 100. "--loop 1" stores no loop record at all, and
    // forever stores 0.
    const struct {
        std::string args;
        int frames;
        int delay;
        std::vector<int> loops; // frame * 100000 + stored loop count
    } cases[] = {
        // The first picture gives the document a loop-forever record; three plays then store
        // the two repeats after the first.
        {"a.png b.jpg anim.gif --delay 0.29 --loop 3", 4, 29, {2}},
        {"a.png b.jpg anim.gif", 4, 100, {0}},
        {"a.png b.jpg anim.gif --delay=2.5 --loop forever", 4, 250, {0}},
        {"a.png b.jpg anim.gif --loop 1 --delay 0", 4, 0, {}},
        // The animation alone is the document, without a loop record until one is chosen; a new
        // loop record stores the same.
        {"anim.gif --loop 3 --delay 655.35", 2, 65535, {2}},
        // A picture added after it gives it a loop-forever record first.
        {"anim.gif a.png --loop 3", 3, 100, {2}},
    };
    for (const auto& c : cases) {
        // The output is removed first, so that a case whose run writes nothing cannot pass on the
        // file of the case before.
        fs::remove(FDir / "out.gif");
        // The run starts from FDir, so the inputs named in the case table are found by their bare
        // names.
        const CliRun run = Cli("build " + In("out.gif") + " " + c.args + " --palette global", "cd " + FDir.string() + " && ");
        ASSERT_EQ(run.exitCode, 0) << c.args << ": " << run.err;
        EXPECT_EQ(run.err, "") << c.args;
        std::string error;
        // The file is decoded on its own with giflib as a check that it is valid, and that decode
        // also gives the frame count.
        const auto reference = testsupport::GiflibDecode(In("out.gif"), &error);
        ASSERT_TRUE(reference.has_value()) << c.args << ": " << error;
        gif::TGIFImage document;
        document.LoadFromFile(In("out.gif"));
        EXPECT_EQ(reference->size(), static_cast<std::size_t>(c.frames)) << c.args;
        // Every frame gets the chosen delay, including anim.gif's frames, which held 7 of their
        // own.
        EXPECT_EQ(Delays(document), std::vector<int>(c.frames, c.delay)) << c.args;
        EXPECT_EQ(LoopCounts(document), c.loops) << c.args;
    }
}

// A picture's own alpha decides where its frame shows through, and only on request: an opaque
// picture stays opaque (its most used colour once vanished), and a GIF's frames keep theirs.
TEST_F(BuildTest, ImageTransparencyComesFromThePicturesAlphaOnRequest)
{
    {
        // Red, with its right half fully see-through and one pixel a quarter covered.
        Magick::Image holed(Magick::Geometry(8, 6), Magick::Color("red"));
        // The type carries an alpha channel, so the see-through pixels stay in the written PNG.
        holed.type(Magick::TrueColorMatteType);
        for (int y = 0; y < 6; ++y)
            for (int x = 4; x < 8; ++x)
                holed.pixelColor(static_cast<unsigned>(x), static_cast<unsigned>(y), Magick::Color(0, 0, 0, MaxRGB));
        // This pixel is only partly see-through, yet the check below expects it to come out clear
        // in the frame.
        holed.pixelColor(0, 0, Magick::Color(MaxRGB, 0, 0, MaxRGB * 3 / 4));
        holed.write(In("holed.png"));
    }
    for (const bool requested : {false, true}) {
        const std::string flag = requested ? " --image-transparency" : "";
        const CliRun run =
            Cli("build " + In("out.gif") + " " + In("a.png") + " " + In("holed.png") + " " + In("anim.gif") + flag);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        gif::TGIFImage document;
        document.LoadFromFile(In("out.gif"));
        ASSERT_EQ(document.Frames()->ItemCount(), 4);
        // Frames 0, 2 and 3 must show no transparency whether the flag is given or not.
        for (const int opaque : {0, 2, 3}) {
            const gif::TGIFGraphicControlExtension* record = document.Frame(opaque)->ControlExt();
            EXPECT_TRUE(record == nullptr || !record->HasTransparency()) << flag << " frame " << opaque;
        }
        const gif::TGIFGraphicControlExtension* record = document.Frame(1)->ControlExt();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->HasTransparency(), requested) << flag;
        if (!requested)
            continue;
        // With the flag, the holed frame must also have its disposal set to background.
        EXPECT_EQ(record->DisposalMode(), gif::dispBackground);
        gif::TGIFSubImage& frame = *document.Frame(1);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                // A pixel counts as clear when its index equals the transparent index. The
                // expected clear pixels are the right half (x from 4 to 7) and pixel (0, 0).
                const bool clear = frame.Pixels()[y * frame.Width() + x] == record->TransparentIndex();
                EXPECT_EQ(clear, x >= 4 || (x == 0 && y == 0)) << x << "," << y;
            }
    }
}

TEST_F(BuildTest, UnreadableFilesAreReportedAndLeftOut)
{
    // broken.png holds the four bytes "nope", and gone.jpg does not exist. Each gets an "Error
    // loading" line, while a.png alone still makes a one-frame file and the run exits 0.
    Write("broken.png", {'n', 'o', 'p', 'e'});
    const CliRun run = Cli("build " + In("out.gif") + " " + In("broken.png") + " " + In("a.png") + " " + In("gone.jpg"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Error loading " + In("broken.png") + "!"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Error loading " + In("gone.jpg") + "!"), std::string::npos) << run.err;
    gif::TGIFImage document;
    document.LoadFromFile(In("out.gif"));
    EXPECT_EQ(document.Frames()->ItemCount(), 1);
}

// The WordPerfect graphic holding PostScript that once started Ghostscript through PATH, and one
// holding an SVG drawing of a private file: each is reported and left out, and nothing ran.
TEST_F(BuildTest, AHostileWordPerfectGraphicStartsNothing)
{
    // The watch is asked afterwards which programs ran, whether the private file was opened,
    // whether a connection was made and which temporary files were left.
    testsupport::TEscapeWatch watch;
    Write("ps.wpg", testsupport::WpgWithPostScriptRecord(testsupport::LoopingPostScript()));
    Write("svg.wpg", testsupport::WpgWithPostScriptRecord(testsupport::SvgEmbedding(watch.PrivateFile(), watch.Url())));
    const CliRun run = Cli("build " + In("o.gif") + " " + In("ps.wpg") + " " + In("svg.wpg"));
    // Neither graphic gives a frame, so the run fails with 1 and writes no o.gif, as in the "no
    // image gave a frame" case below.
    EXPECT_EQ(run.exitCode, 1);
    for (const char* name : {"ps.wpg", "svg.wpg"})
        EXPECT_NE(run.err.find("Error loading " + In(name) + "!"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(In("o.gif")));
    EXPECT_EQ(watch.ProgramsRun(), std::vector<std::string>{});
    EXPECT_FALSE(watch.PrivateFileOpened());
    EXPECT_FALSE(watch.ConnectionMade());
    EXPECT_EQ(watch.TemporaryFilesLeft(), std::vector<std::string>{});
}

// OUT.gif "-" is standard output, as for every command that writes one file.
TEST_F(BuildTest, ADashWritesStandardOutput)
{
    // The file written first is the reference. The dash run starts from FDir, so a file wrongly
    // named "-" would be found there by the last check.
    const CliRun file = Cli("build " + In("out.gif") + " " + In("a.png") + " " + In("anim.gif"));
    ASSERT_EQ(file.exitCode, 0) << file.err;
    const CliRun dash = Cli("build - " + In("a.png") + " " + In("anim.gif"), "cd " + FDir.string() + " && ");
    ASSERT_EQ(dash.exitCode, 0) << dash.err;
    EXPECT_EQ(dash.out, ReadText(In("out.gif")));
    EXPECT_FALSE(fs::exists(FDir / "-"));
}

TEST_F(BuildTest, NothingToWriteAndUsageErrorsLeaveNoFile)
{
    // Usage errors end with 2 and a run with nothing to write ends with 1. "--delay 655.36" is one
    // hundredth above the largest accepted, 655.35, and "1e2" shows that an exponent is not taken.
    const struct {
        std::string args;
        int exitCode;
        std::string message;
    } cases[] = {
        {"gone.png", 1, "no image gave a frame"},
        {"a.png --delay -1", 2, "--delay must be"},
        {"a.png --delay 655.36", 2, "--delay must be"},
        {"a.png --delay abc", 2, "--delay must be"},
        {"a.png --delay 1e2", 2, "--delay must be"},
        {"a.png --loop 65537", 2, "--loop must be"},
        {"a.png --loop -1", 2, "--loop must be"},
        {"a.png --loop never", 2, "--loop must be"},
        {"a.png --palette octree", 2, "unknown palette 'octree'"},
        {"", 2, "Usage: loopcraft-cli build"},
    };
    for (const auto& c : cases) {
        // The output is the bare name out.gif and the run starts from FDir, so the check that no
        // file is left looks where the file would have been written.
        const CliRun run = Cli("build out.gif " + c.args, "cd " + FDir.string() + " && ");
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
        EXPECT_FALSE(fs::exists(FDir / "out.gif")) << c.args;
    }
    // --help is no error: it exits 0 and prints the usage, with its options, on standard output.
    const CliRun help = Cli("build --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--delay SECONDS"), std::string::npos);
}

TEST_F(BuildTest, AnOutputThatCannotBeWrittenFailsAndNamesIt)
{
    // The folder does not exist, so the output cannot be created. The message starts with the
    // program name and then the path.
    const std::string out = (FDir / "no-such-folder" / "out.gif").string();
    const CliRun run = Cli("build " + out + " " + In("a.png"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("loopcraft-cli: " + out + ": "), std::string::npos) << run.err;
}

} // namespace

// --target-size: the built animation optimized and fitted, or nothing written with the smallest
// size reached named; --quality only takes 1 to 100.
TEST_F(BuildTest, ATargetSizeIsMetOrRefused)
{
    // Pictures of many colours, each a little different, so that fitting has work to do.
    std::vector<std::string> names;
    // Each of six 64x48 pictures gets colours that change from pixel to pixel and shift with k, so
    // the frames differ and hold many colours.
    for (int k = 0; k < 6; ++k) {
        Magick::Image image(Magick::Geometry(64, 48), Magick::Color("black"));
        image.type(Magick::TrueColorType);
        for (unsigned y = 0; y < 48; ++y)
            for (unsigned x = 0; x < 64; ++x)
                image.pixelColor(x, y, Magick::ColorRGB(((x * 7 + y * 3 + k * 11) % 64) / 63.0, ((x ^ y) % 48) / 47.0,
                                                        ((x + k * 5) % 32) / 31.0));
        names.push_back(In("p" + std::to_string(k) + ".png"));
        image.write(names.back());
    }
    std::string pictures;
    for (const std::string& name : names)
        pictures += " " + name;
    const std::string plain = In("plain.gif");
    // A build without --target-size gives the size to aim under.
    ASSERT_EQ(Cli("build " + plain + pictures).exitCode, 0);
    const auto plainSize = static_cast<std::int64_t>(fs::file_size(plain));

    const std::string fitted = In("fitted.gif");
    // A third of the plain size must be met. The fitted file must be no larger than that, say
    // "Fitted: " on standard output and still decode with giflib.
    const std::int64_t target = plainSize / 3;
    const CliRun met = Cli("build " + fitted + pictures + " --target-size " + std::to_string(target));
    ASSERT_EQ(met.exitCode, 0) << met.err;
    EXPECT_LE(static_cast<std::int64_t>(fs::file_size(fitted)), target);
    EXPECT_NE(met.out.find("Fitted: "), std::string::npos) << met.out;
    std::string error;
    EXPECT_TRUE(testsupport::GiflibDecode(fitted, &error).has_value()) << error;

    const std::string refused = In("refused.gif");
    // 100 bytes cannot be reached: the run exits 1, writes no file and names the smallest size it
    // reached.
    const CliRun tooSmall = Cli("build " + refused + pictures + " --target-size 100");
    EXPECT_EQ(tooSmall.exitCode, 1);
    EXPECT_FALSE(fs::exists(refused));
    EXPECT_NE(tooSmall.err.find("the smallest reached is "), std::string::npos) << tooSmall.err;

    // 0 and 101 fall outside 1 to 100, and "ninety" is not a number; each is a usage error ending
    // with 2.
    for (const char* bad : {"0", "101", "ninety"})
        EXPECT_EQ(Cli("build " + refused + pictures + " --quality " + bad).exitCode, 2) << bad;
}
