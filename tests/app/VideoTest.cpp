// The video import and export as a window calls them: the probe a dialog shows, progress that
// cancels, the quality handed to the frames, and a document left as it was by an export.
#include "AppTestSupport.h"
#include "app/VideoExport.h"
#include "app/VideoImport.h"
#include "gif/GIFImage.h"
#include "platform/Streams.h"
#include "support/FFmpegTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

// Each test gets its own folder in FDir, and the clips are made into it with ffmpeg. Clip keeps
// the reason a clip could not be made in FSkipReason, so a test that gets "" back can pass that
// reason to GTEST_SKIP.
class AppVideoTest : public ::testing::Test {
protected:
    // A clip made with ffmpeg in the test's folder; "" when it cannot be made (the test skips).
    std::string Clip(const std::string& name, const std::string& args)
    {
        const std::string path = FDir.File(name);
        // MakeClip gives "" when the clip was made and a reason when it was not, so an empty
        // FSkipReason means the path is usable.
        FSkipReason = testsupport::MakeClip(args, path);
        return FSkipReason.empty() ? path : std::string();
    }
    // One second of red, then one of blue, ten frames a second.
    std::string RedThenBlue()
    {
        // Two one-second inputs are joined, giving 2.0 s of 32x24 at 10 frames a second (20
        // frames). Any time below 1 s shows red and any time from 1 s on shows blue.
        return Clip("colours.mp4", "-f lavfi -i color=c=red:s=32x24:r=10:d=1 -f lavfi -i color=c=blue:s=32x24:r=10:d=1 "
                                   "-filter_complex '[0][1]concat=n=2:v=1' -c:v libx264 -pix_fmt yuv420p");
    }
    std::string Changing()
    {
        // 20 frames a second for one second gives 20 frames of 64x48, each different from the
        // last, encoded as VP9 with "-b:v 0 -crf 30".
        return Clip("changing.webm", "-f lavfi -i testsrc2=size=64x48:rate=20:duration=1 -c:v libvpx-vp9 -b:v 0 -crf 30");
    }

    apptest::TempDir FDir;
    std::string FSkipReason;
};

// Reads the middle pixel, away from the edges: (16, 12) on a 32x24 picture and (8, 6) on a 16x12
// one.
platform::TColor CentreColour(const platform::TBitmap& picture)
{
    return picture.PixelColor(picture.Width() / 2, picture.Height() / 2);
}

TEST_F(AppVideoTest, TheProbeDescribesTheClipAndShowsThePictureAtATime)
{
    const std::string clip = RedThenBlue();
    if (clip.empty())
        GTEST_SKIP() << FSkipReason;
    // At 0.5 s the probe falls in the red second; the picture comes at the clip's own 32-pixel
    // width when no size is given.
    const app::TVideoProbe early = app::ProbeVideo(clip, 0.5);
    EXPECT_NEAR(early.Info.Duration, 2.0, 0.001);
    EXPECT_EQ(early.Info.Width, 32);
    EXPECT_EQ(early.Info.Height, 24);
    EXPECT_NEAR(early.Info.FrameRate, 10, 0.001);
    ASSERT_NE(early.Picture, nullptr);
    EXPECT_EQ(early.Picture->Width(), 32);
    EXPECT_GT(platform::RedOf(CentreColour(*early.Picture)), 200);
    EXPECT_LT(platform::BlueOf(CentreColour(*early.Picture)), 50);

    // With 16 as the third argument the picture is 16 wide, and the height follows the 32:24 shape
    // of the clip: 24 * 16 / 32 = 12.
    const app::TVideoProbe late = app::ProbeVideo(clip, 1.5, 16);
    ASSERT_NE(late.Picture, nullptr);
    EXPECT_EQ(late.Picture->Width(), 16);
    EXPECT_EQ(late.Picture->Height(), 12);
    EXPECT_LT(platform::RedOf(CentreColour(*late.Picture)), 50);
    EXPECT_GT(platform::BlueOf(CentreColour(*late.Picture)), 200);

    // Past the end: the last picture.
    EXPECT_GT(platform::BlueOf(CentreColour(*app::ProbeVideo(clip, 60).Picture)), 200);
    // A file that does not exist throws EVideoError rather than giving an empty probe.
    EXPECT_THROW(app::ProbeVideo(FDir.File("missing.mp4"), 0), app::EVideoError);
}

TEST_F(AppVideoTest, ProgressRunsToTheEndOfTheRangeAndCancels)
{
    const std::string clip = Changing();
    if (clip.empty())
        GTEST_SKIP() << FSkipReason;
    // From 0.25 s to 0.75 s of a 20-frames-a-second clip is half a second, which gives the 10
    // frames checked below.
    app::TVideoImportOptions options;
    options.From = 0.25;
    options.To = 0.75;
    std::vector<std::int64_t> done;
    gif::TGIFImage document;
    // Returning true lets the import go on. Every report carries the same total, and the last one
    // reaches it.
    app::ImportVideo(document, clip, options, [&done](std::int64_t at, std::int64_t total) {
        EXPECT_EQ(total, 50);
        done.push_back(at);
        return true;
    });
    ASSERT_FALSE(done.empty());
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), 50);
    EXPECT_EQ(document.Frames()->ItemCount(), 10);

    int calls = 0;
    gif::TGIFImage cancelled;
    // The callback returns true on its first two calls and false on the third (++calls gives 3,
    // and 3 < 3 is false). The import then throws EAbort, and calls staying at 3 shows that no
    // report comes after the cancel.
    EXPECT_THROW(app::ImportVideo(cancelled, clip, options, [&calls](std::int64_t, std::int64_t) { return ++calls < 3; }),
                 platform::EAbort);
    EXPECT_EQ(calls, 3);
}

// The colours the frame shows.
std::size_t ColoursOf(gif::TGIFSubImage& frame)
{
    // Each pixel index is mapped through the frame's effective colour map, and the set keeps each
    // distinct colour once.
    std::set<platform::TColor> colours;
    gif::TGIFColorMap& map = *frame.EffectiveColorMap();
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x)
            colours.insert(map.ColorAt(frame.PixelAt(x, y)));
    return colours.size();
}

TEST_F(AppVideoTest, QualitySetsTheColoursOfEachFrame)
{
    const std::string clip = Changing();
    if (clip.empty())
        GTEST_SKIP() << FSkipReason;
    for (const int quality : {10, 100}) {
        SCOPED_TRACE(quality);
        app::TVideoImportOptions options;
        // Up to 0.2 s at 20 frames a second gives 4 frames.
        options.To = 0.2;
        options.Quality = quality;
        gif::TGIFImage document;
        app::ImportVideo(document, clip, options);
        ASSERT_EQ(document.Frames()->ItemCount(), 4);
        // As build takes it: at 10 a frame holds at most 255 * 10 / 50 colours, at 100 all it needs.
        for (int i = 0; i < 4; ++i) {
            const std::size_t colours = ColoursOf(*document.Frame(i));
            if (quality == 10)
                EXPECT_LE(colours, 51u);
            else
                EXPECT_GT(colours, 51u);
        }
    }
}

TEST(AppVideoNames, TheNewDocumentIsNamedAfterTheVideo)
{
    EXPECT_EQ(app::VideoDocumentName("clips/Screencast 2026.webm"), "Screencast 2026.gif");
    EXPECT_EQ(app::VideoDocumentName("/home/me/phone.clip.MP4"), "phone.clip.gif");
    EXPECT_EQ(app::VideoDocumentName("noextension"), "noextension.gif");
    EXPECT_EQ(app::VideoFormatOf("a.WebP"), app::TVideoFormat::WebP);
    EXPECT_EQ(app::VideoFormatOf("a.png"), app::TVideoFormat::Apng);
    EXPECT_EQ(app::VideoFormatOf("a.apng"), app::TVideoFormat::Apng);
    EXPECT_EQ(app::VideoFormatOf("dir.mp4/a"), std::nullopt);
    EXPECT_EQ(app::VideoFormatOf("a.gif"), std::nullopt);
}

std::vector<std::uint8_t> Saved(gif::TGIFImage& document)
{
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Bytes();
}

TEST_F(AppVideoTest, AnExportLeavesTheDocumentAsItWasAndACancelLeavesNoFile)
{
    const std::string clip = Changing();
    if (clip.empty())
        GTEST_SKIP() << FSkipReason;
    app::TVideoImportOptions options;
    // Up to 0.3 s gives 6 frames, enough for the export to report progress more than once.
    options.To = 0.3;
    gif::TGIFImage document;
    app::ImportVideo(document, clip, options);
    // Dithered rendering is what composing switches off on the copy it plays.
    document.SetPaintFlags(document.PaintFlags() | gif::paintDither);
    // The saved bytes and the paint flags are taken before the export, so any change the export
    // leaves on the document shows in the comparisons below.
    const std::vector<std::uint8_t> before = Saved(document);
    const gif::TPaintFlags flags = document.PaintFlags();

    const std::string out = FDir.File("out.webp");
    app::ExportVideo(document, out, app::TVideoFormat::WebP, {});
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(Saved(document), before);
    EXPECT_EQ(document.PaintFlags(), flags);

    const std::string cancelled = FDir.File("cancelled.webm");
    // The callback goes on only while done is 0, so the export is cancelled at its first report
    // past the start.
    EXPECT_THROW(app::ExportVideo(document, cancelled, app::TVideoFormat::WebM, {},
                                  [](std::int64_t done, std::int64_t) { return done == 0; }),
                 platform::EAbort);
    std::set<std::string> left;
    // After the cancel the folder must hold just the source clip and out.webp: no cancelled.webm
    // and no temporary file.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(out).parent_path()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"changing.webm", "out.webp"}));
}

} // namespace
