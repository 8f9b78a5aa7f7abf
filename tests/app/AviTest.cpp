// Importing AVI files made in the test with FFmpeg's encoders: the frames, their sizes, colours
// and records, the progress shown, Cancel between the steps, damaged files, and the temporary
// GIF file of the editor's import.
#include "app/AVI.h"
#include "app/AVIFile.h"
#include "app/GifRoutines.h"

#include "AppTestSupport.h"
#include "AviWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

using apptest::ReadBytes;
using apptest::WriteBytes;

// Stands in for the import's progress window: it keeps each label in the order shown and the bar's
// last minimum, maximum and position, with -1 meaning never set. It also acts as if the user
// pressed Cancel once a chosen label is the latest one shown.
class TRecordingProgress : public app::IAviProgress {
public:
    void SetLabel(const std::string& text) override { Labels.push_back(text); }
    void SetBarMinimum(int value) override { Minimum = value; }
    void SetBarMaximum(int value) override { Maximum = value; }
    void SetBarPosition(int value) override { Position = value; }
    void StepBar() override { ++Position; }
    // Cancel is seen only when the import asks. Once the latest label matches CancelAfter, the
    // answer stays true for every later call, even after another label is shown.
    bool Cancelled() override
    {
        if (!Labels.empty() && Labels.back() == CancelAfter)
            FCancelled = true;
        return FCancelled;
    }

    std::vector<std::string> Labels;
    int Minimum = -1, Maximum = -1, Position = -1;
    std::string CancelAfter; // the user presses Cancel once this label shows

private:
    bool FCancelled = false;
};

// Each level from 0 to 5, times 51, spans a channel from 0 to 255, packed as 0xRRGGBB; for
// example, Cube(5, 0, 0) is 255 << 16, a full red.
std::uint32_t Cube(int r, int g, int b) { return static_cast<std::uint32_t>((51 * r) << 16 | (51 * g) << 8 | 51 * b); }

// Four quadrants of web-cube colours that change from frame to frame, so that a frame out of
// place, upside down or mirrored shows.
std::uint32_t Quadrants(int frame, int x, int y, int width, int height)
{
    // k runs from 0 to 5, so a 12-frame clip shows each set of colours twice. At k = 0 the
    // quadrants are blue, red, green and white, so a flipped frame changes the colour seen at a
    // fixed point.
    const int k = frame % 6;
    const bool right = x >= width / 2;
    const bool bottom = y >= height / 2;
    if (!bottom)
        return right ? Cube(5, k, 0) : Cube(k, 0, 5);
    return right ? Cube(5, 5, 5 - k) : Cube(0, 5, k);
}

// A 32 x 24 clip, so the quadrants split at x = 16 and y = 12. The lambda captures width and
// height by value, so it stays valid after clip is returned and copied.
avitest::TAviClip QuadrantSpec(const std::string& encoder, const std::string& pixelFormat, int frames)
{
    avitest::TAviClip clip;
    clip.Encoder = encoder;
    clip.PixelFormat = pixelFormat;
    clip.Width = 32;
    clip.Height = 24;
    clip.Frames = frames;
    clip.Colour = [w = clip.Width, h = clip.Height](int f, int x, int y) { return Quadrants(f, x, y, w, h); };
    return clip;
}

// The mean colour (0xRRGGBB channels) of a 6 x 6 block of a frame centred on (cx, cy).
std::array<int, 3> BlockColour(gif::TGIFSubImage& frame, int cx, int cy)
{
    // The block runs from cx - 3 to cx + 2, and likewise in y, giving 36 pixels. For (8, 6) that
    // is x 5 to 10 and y 3 to 8, wholly inside the top-left quadrant and away from its borders.
    std::array<int, 3> sum{};
    for (int y = cy - 3; y < cy + 3; ++y)
        for (int x = cx - 3; x < cx + 3; ++x) {
            const platform::TColor colour = frame.EffectiveColorMap()->ColorAt(frame.PixelAt(x, y));
            // Index 0 takes the colour's low byte and index 2 its third byte; the tests compare
            // index 0 with the red byte of a 0xRRGGBB value.
            sum[0] += colour & 0xFF;
            sum[1] += (colour >> 8) & 0xFF;
            sum[2] += (colour >> 16) & 0xFF;
        }
    // Integer division truncates each mean.
    for (int& channel : sum)
        channel /= 36;
    return sum;
}

template <class T>
int CountExtensions(gif::TGIFSubImage& frame)
{
    int count = 0;
    // Counts the frame's extensions whose dynamic type is T or derives from it.
    for (int i = 0; i < frame.ExtensionItems()->ItemCount(); ++i)
        count += dynamic_cast<T*>(frame.ExtensionItems()->Extension(i)) != nullptr;
    return count;
}

// The text of the error ReadAviFile ends with; none when it reads the file.
std::optional<std::string> ReadError(const std::string& fileName, gif::TGIFImage& document, TRecordingProgress& progress)
{
    // Only platform::Exception becomes text; any other exception still leaves this function and
    // fails the test.
    try {
        app::ReadAviFile(document, fileName, progress);
    } catch (const platform::Exception& e) {
        return e.Message();
    }
    return std::nullopt;
}

class AviTest : public apptest::AppTest {
protected:
    // Writes clip as name, or skips the test when this FFmpeg cannot encode it.
    std::string Avi(const std::string& name, const avitest::TAviClip& clip)
    {
        // The writer's failure text is thrown as std::runtime_error, so the test fails. Tests
        // whose encoder may be missing (MJPEG) call WriteAvi directly and skip instead.
        const std::string path = dir.File(name);
        const std::string failure = avitest::WriteAvi(path, clip);
        if (!failure.empty())
            throw std::runtime_error(failure);
        return path;
    }
};

struct TCodecCase {
    const char* Encoder;
    const char* PixelFormat;
    int Tolerance; // per channel, on a block's mean: lossy codecs and dithering move colours
};

// Every test of this fixture runs once for each case in the Codecs instantiation below.
class AviCodecTest : public AviTest, public ::testing::WithParamInterface<TCodecCase> {};

TEST_P(AviCodecTest, EveryFrameBecomesAGifFrameWithItsPicture)
{
    const TCodecCase& codec = GetParam();
    avitest::TAviClip clip = QuadrantSpec(codec.Encoder, codec.PixelFormat, 12);
    // For pal8, Colour picks entry (f + (x >= 16) + 2 * (y >= 12)) % 4. In frame 0 the top-left
    // block is entry 0 and the bottom-right entry 3, and each quadrant moves on one entry per
    // frame. Every colour painted is in clip.Palette, where the writer looks up its index.
    if (clip.PixelFormat == "pal8") {
        // Colours off the web cube: an 8-bit frame keeps its own palette.
        clip.Palette = {0x123456, 0xFEDCBA, 0x0A0B0C, 0x80FF01};
        clip.Colour = [](int f, int x, int y) {
            return std::vector<std::uint32_t>{0x123456, 0xFEDCBA, 0x0A0B0C, 0x80FF01}[(f + (x >= 16) + 2 * (y >= 12)) % 4];
        };
    }
    const std::string path = dir.File("clip.avi");
    // An encoder or pixel format this FFmpeg lacks skips the case instead of failing it.
    if (const std::string failure = avitest::WriteAvi(path, clip); !failure.empty())
        GTEST_SKIP() << failure;

    gif::TGIFImage document;
    TRecordingProgress progress;
    app::ReadAviFile(document, path, progress);

    ASSERT_EQ(document.Frames()->ItemCount(), 12);
    EXPECT_EQ(document.Width(), 32);
    EXPECT_EQ(document.Height(), 24);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        gif::TGIFSubImage& frame = *document.Frame(i);
        EXPECT_EQ(frame.Width(), 32);
        EXPECT_EQ(frame.Height(), 24);
        // Each frame must carry exactly one graphic control record, since FindControlRecord reads
        // the delay from it.
        ASSERT_EQ(CountExtensions<gif::TGIFGraphicControlExtension>(frame), 1);
        EXPECT_EQ(app::FindControlRecord(frame)->DelayCentis(), 7); // 100 / 15 rounded
        // Loop and comment records belong to the first frame only.
        EXPECT_EQ(CountExtensions<gif::TGIFAppExtNSLoop>(frame), i == 0 ? 1 : 0);
        EXPECT_EQ(CountExtensions<gif::TGIFCommentExtension>(frame), i == 0 ? 1 : 0);
        // One block centre per quadrant: top-left, top-right, bottom-left and bottom-right.
        for (const auto& [x, y] : {std::pair{8, 6}, {24, 6}, {8, 18}, {24, 18}}) {
            const std::uint32_t expected = clip.Colour(i, x, y);
            const std::array<int, 3> got = BlockColour(frame, x, y);
            // Channel c of the expected colour is shifted by 16, 8 and then 0, so c = 0 is red, in
            // BlockColour's order. With Tolerance 0, the raw codecs must match each mean exactly.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], static_cast<int>((expected >> (16 - 8 * c)) & 0xFF), codec.Tolerance)
                    << "at " << x << "," << y;
        }
    }
    gif::TGIFSubImage& first = *document.Frame(0);
    for (int i = 0; i < first.ExtensionItems()->ItemCount(); ++i) {
        if (auto* loop = dynamic_cast<gif::TGIFAppExtNSLoop*>(first.ExtensionItems()->Extension(i))) {
            // A loop count of 0 is the NETSCAPE extension's loop-forever value.
            EXPECT_EQ(loop->LoopCount, 0);
        }
        if (auto* comment = dynamic_cast<gif::TGIFCommentExtension*>(first.ExtensionItems()->Extension(i))) {
            // The comment record holds no text: either no lines or a single empty one.
            EXPECT_TRUE(comment->Lines().empty() || (comment->Lines().size() == 1 && comment->Lines()[0].empty()));
        }
    }

    // The whole label sequence must match: seven opening steps, then a palette label and a frame
    // label for each frame numbered from 0, then one optimisation label.
    std::vector<std::string> expected = {"Opening AVI file...",           "Opening AVI data stream...",
                                         "Scanning AVI data stream info...", "Getting AVI data stream format...",
                                         "Reading AVI start stream...",   "Reading AVI frames...",
                                         "Decompressing AVI frames (Total 12)..."};
    for (int p = 0; p < 12; ++p) {
        expected.push_back("Reading frame palette...");
        expected.push_back("Creating GIF frame " + std::to_string(p) + "...");
    }
    expected.push_back("Optimizing GIF color palette...");
    EXPECT_EQ(progress.Labels, expected);
    // The bar spans 0 to 11 for 12 frames and ends at 12, one past its maximum. Messages are
    // pumped once per frame, and the busy cursor shown first is set back to the default at the
    // end.
    EXPECT_EQ(progress.Minimum, 0);
    EXPECT_EQ(progress.Maximum, 11);
    EXPECT_EQ(progress.Position, 12);
    EXPECT_EQ(services.MessageRounds, 12);
    ASSERT_FALSE(services.Cursors.empty());
    EXPECT_EQ(services.Cursors.front(), platform::TCursor::crAppStart);
    EXPECT_EQ(services.Cursors.back(), platform::TCursor::crDefault);
}

// Raw BGR24 and palettised video must match exactly, while lossy MJPEG and MPEG-4 get 40 per
// channel. The name generator builds case names such as rawvideo_bgr24.
INSTANTIATE_TEST_SUITE_P(Codecs, AviCodecTest,
                         ::testing::Values(TCodecCase{"rawvideo", "bgr24", 0}, TCodecCase{"rawvideo", "pal8", 0},
                                           TCodecCase{"mjpeg", "yuvj420p", 40}, TCodecCase{"mpeg4", "yuv420p", 40}),
                         [](const auto& info) { return std::string(info.param.Encoder) + "_" + info.param.PixelFormat; });

TEST(AviDelay, FromScaleAndRate)
{
    struct {
        std::uint32_t Scale, Rate;
        std::uint16_t Delay;
    } const cases[] = {
        {1, 15, 7},      {100, 1000, 10}, {1, 25, 4},  {2, 3, 67}, {1, 200, 1}, {1, 201, 0},
        {250, 0, 2},     {99, 0, 0},      {1001, 30000, 3},
        {1000, 1, 34464}, // 100000 kept to 16 bits, as the delay field stores it
    };
    // The delay in hundredths of a second is 100 * Scale / Rate rounded to nearest, halves up. For
    // example, 1/15 is 6.67 → 7, 2/3 is 66.67 → 67, 1/200 is 0.5 → 1, 1/201 is 0.4975 → 0, and
    // 1001/30000 is 3.34 → 3. A zero rate does not divide: 250/0 gives 2 and 99/0 gives 0.
    for (const auto& c : cases)
        EXPECT_EQ(app::AviFrameDelay(c.Scale, c.Rate), c.Delay) << c.Scale << "/" << c.Rate;
}

TEST_F(AviTest, DelayFollowsTheStreamRateEndToEnd)
{
    // Each rate runs end to end through a two-frame raw clip and checks frame 1; for example, 1/3
    // gives 100 / 3 = 33.3 → 33.
    for (const auto& [scale, rate, delay] : {std::tuple{100, 1000, 10}, {1, 25, 4}, {1, 3, 33}}) {
        avitest::TAviClip clip = QuadrantSpec("rawvideo", "bgr24", 2);
        clip.Scale = scale;
        clip.Rate = rate;
        // Each pass writes rate.avi over the one before.
        const std::string path = Avi("rate.avi", clip);
        gif::TGIFImage document;
        TRecordingProgress progress;
        app::ReadAviFile(document, path, progress);
        ASSERT_EQ(document.Frames()->ItemCount(), 2);
        EXPECT_EQ(app::FindControlRecord(*document.Frame(1))->DelayCentis(), delay) << scale << "/" << rate;
    }
}

TEST_F(AviTest, CancelStopsAtTheStepWhereItIsTested)
{
    const std::string path = Avi("clip.avi", QuadrantSpec("rawvideo", "bgr24", 20));
    // For each opening step, the step's label must be the last one shown, so the import stops
    // before the next label and the document stays empty.
    for (const char* step : {"Opening AVI file...", "Opening AVI data stream...", "Scanning AVI data stream info...",
                             "Reading AVI start stream...", "Reading AVI frames..."}) {
        gif::TGIFImage document;
        TRecordingProgress progress;
        progress.CancelAfter = step;
        app::ReadAviFile(document, path, progress);
        EXPECT_EQ(progress.Labels.back(), step);
        EXPECT_TRUE(document.Empty()) << step;
    }
    // Pressed while frame 9 is made: frames 0 to 9 are read, and nothing after them.
    gif::TGIFImage document;
    TRecordingProgress progress;
    progress.CancelAfter = "Creating GIF frame 9...";
    app::ReadAviFile(document, path, progress);
    EXPECT_EQ(progress.Labels.back(), "Creating GIF frame 9...");
    // The ten frames made so far are kept, but frame 0 lacks the comment record a full import
    // adds. The cursor must still end at the default.
    ASSERT_EQ(document.Frames()->ItemCount(), 10);
    EXPECT_EQ(CountExtensions<gif::TGIFCommentExtension>(*document.Frame(0)), 0);
    EXPECT_EQ(services.Cursors.back(), platform::TCursor::crDefault);
}

TEST_F(AviTest, UnreadableFilesEndWithTheFailingStep)
{
    // The MJPEG bytes seed the damaged files below; a missing encoder skips the whole test.
    const avitest::TAviClip mjpeg = QuadrantSpec("mjpeg", "yuvj420p", 8);
    const std::string good = dir.File("good.avi");
    if (const std::string failure = avitest::WriteAvi(good, mjpeg); !failure.empty())
        GTEST_SKIP() << failure;
    const std::vector<std::uint8_t> bytes = ReadBytes(good);

    // The writer gives an audio-only clip one PCM stream and no video stream.
    avitest::TAviClip audio;
    audio.AudioOnly = true;
    const std::string soundOnly = Avi("sound.avi", audio);

    // 2000 copies of a single byte value, not a RIFF file.
    WriteBytes(dir.File("garbage.avi"), std::vector<std::uint8_t>(2000, 0x5A));

    // A header declaring frames of 5000 x 5000 pixels: within the import's pixels in all, past
    // the largest frame decoded.
    std::vector<std::uint8_t> huge = bytes;
    // The strf payload is a BITMAPINFOHEADER that starts after the 4-byte tag and the 4-byte size.
    // Its width lies 4 bytes in, at strf + 12, and its height at strf + 16.
    const long strf = avitest::FindTag(huge, "strf");
    ASSERT_GT(strf, 0);
    avitest::PutLE32(huge, strf + 12, 5000);
    avitest::PutLE32(huge, strf + 16, 5000);
    WriteBytes(dir.File("huge.avi"), huge);

    // The file ends in the middle of its frames: its header still promises all of them.
    const long movi = avitest::FindTag(bytes, "movi");
    ASSERT_GT(movi, 0);
    // idx1 is searched only after movi, so an earlier match of those bytes is not taken.
    const long idx1 = avitest::FindTag(bytes, "idx1", movi);
    ASSERT_GT(idx1, movi);
    // Cut midway between the movi and idx1 tags, inside the frame data, so the index is lost too.
    WriteBytes(dir.File("cut.avi"), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + (movi + idx1) / 2));

    const struct {
        std::string File;
        const char* Error;
    } cases[] = {
        {dir.File("missing.avi"), "Failed to open AVI file"},
        {dir.File("garbage.avi"), "Failed to open AVI file"},
        {soundOnly, "Failed to open AVI stream"},
        {dir.File("huge.avi"), "Failed to start AVI decompression"},
        {dir.File("cut.avi"), "Failed to decompress AVI frame"},
    };
    // Each file must fail with the message of its step, and the cursor must be back to the default
    // even though the import threw.
    for (const auto& c : cases) {
        gif::TGIFImage document;
        TRecordingProgress progress;
        EXPECT_EQ(ReadError(c.File, document, progress), std::optional<std::string>(c.Error)) << c.File;
        EXPECT_EQ(services.Cursors.back(), platform::TCursor::crDefault);
    }
}

// 67 KB of AVI file can declare 300 frames of 4096 x 4096 pixels, 9 GB on their way to GIF
// frames. The headers' frames x width x height is refused before a frame is decoded.
TEST_F(AviTest, VideosBeyondThePixelBudgetAreRefusedFromTheirHeaders)
{
    const std::vector<std::uint8_t> bytes = ReadBytes(Avi("small.avi", QuadrantSpec("rawvideo", "bgr24", 3)));
    const long avih = avitest::FindTag(bytes, "avih");
    const long strh = avitest::FindTag(bytes, "strh");
    const long strf = avitest::FindTag(bytes, "strf");
    ASSERT_GT(avih, 0);
    ASSERT_GT(strh, 0);
    ASSERT_GT(strf, 0);
    const auto declaring = [&](std::uint32_t frames, std::uint32_t width, std::uint32_t height) {
        std::vector<std::uint8_t> patched = bytes;
        // dwTotalFrames sits 16 bytes into the main header, and dwLength 32 bytes into the stream
        // header, each after the 8-byte tag and size. Both get the same count so the headers
        // agree.
        avitest::PutLE32(patched, avih + 8 + 16, frames);
        avitest::PutLE32(patched, strh + 8 + 32, frames);
        avitest::PutLE32(patched, strf + 12, width);
        avitest::PutLE32(patched, strf + 16, height);
        const std::string name = dir.File(std::to_string(frames) + "x" + std::to_string(width) + ".avi");
        WriteBytes(name, patched);
        return name;
    };
    // 300 x 4096 x 4096 = 5,033,164,800 and 33 x 16,777,216 = 553,648,128 both exceed 536,870,912.
    // 32 frames come to exactly 536,870,912 and pass below, so the limit allows equality.
    const struct {
        std::uint32_t frames, width, height;
        const char* error;
    } cases[] = {
        {300, 4096, 4096,
         "The video's 300 frames of 4096 x 4096 pixels come to more than the 536870912 pixels in all that Loopcraft "
         "imports"},
        {33, 4096, 4096,
         "The video's 33 frames of 4096 x 4096 pixels come to more than the 536870912 pixels in all that Loopcraft "
         "imports"},
        {2, 0x7FFFFFFF, 0x7FFFFFFF, nullptr}, // no product overflows into a small one
        {200000, 1, 1, "The video holds 200000 frames, more than the 100000 of an animation Loopcraft makes"},
    };
    for (const auto& c : cases) {
        gif::TGIFImage document;
        TRecordingProgress progress;
        const std::optional<std::string> error = ReadError(declaring(c.frames, c.width, c.height), document, progress);
        ASSERT_TRUE(error.has_value()) << c.frames;
        // For the huge dimensions only the message's tail is checked.
        if (c.error != nullptr)
            EXPECT_EQ(*error, c.error);
        else
            EXPECT_NE(error->find("come to more than the 536870912 pixels"), std::string::npos) << *error;
        // "Reading AVI frames..." never shown means the refusal came from the headers alone,
        // before any decoding.
        EXPECT_EQ(std::find(progress.Labels.begin(), progress.Labels.end(), "Reading AVI frames..."), progress.Labels.end())
            << "decoding began";
        EXPECT_TRUE(document.Empty());
    }
    // 32 frames of 4096 x 4096 are the most: the header passes, and the frames are read.
    gif::TGIFImage document;
    TRecordingProgress progress;
    // The outcome is not checked: only that the header check passes and decoding starts.
    ReadError(declaring(32, 4096, 4096), document, progress);
    EXPECT_NE(std::find(progress.Labels.begin(), progress.Labels.end(), "Reading AVI frames..."), progress.Labels.end());
}

// FFmpeg writes a variable-rate video into AVI (`-fps_mode passthrough`) with an empty chunk for
// each position no frame starts at, and its reader skips those chunks. Each frame shows from its
// timestamp until the next frame's, so the positions left out repeat the frame before.
TEST_F(AviTest, PositionsLeftOutRepeatTheFrameBefore)
{
    // Timestamps 0, 1, 4 and 5 leave positions 2 and 3 without a frame. Frame 1 fills them, so six
    // positions show clip frames 0, 1, 1, 1, 2 and 3.
    avitest::TAviClip clip = QuadrantSpec("rawvideo", "bgr24", 4);
    clip.Timestamps = {0, 1, 4, 5};
    const std::string path = Avi("variable.avi", clip);
    gif::TGIFImage document;
    TRecordingProgress progress;
    app::ReadAviFile(document, path, progress);
    const int shown[] = {0, 1, 1, 1, 2, 3}; // the clip's frame at each position
    ASSERT_EQ(document.Frames()->ItemCount(), 6);
    for (int position = 0; position < 6; ++position) {
        // The points (4, 4) and (8, 6) both lie in the top-left quadrant, so the raw block mean
        // must equal the painted colour exactly.
        const std::uint32_t want = Quadrants(shown[position], 4, 4, clip.Width, clip.Height);
        const std::array<int, 3> got = BlockColour(*document.Frame(position), 8, 6);
        EXPECT_EQ(got, (std::array<int, 3>{static_cast<int>(want >> 16), static_cast<int>((want >> 8) & 0xFF),
                                           static_cast<int>(want & 0xFF)}))
            << position;
        // Every position, repeated ones too, gets the same delay of one stream tick.
        EXPECT_EQ(app::FindControlRecord(*document.Frame(position))->DelayCentis(), 7) << position;
    }

    // Counted from the packets when the headers do not say: up to the last frame's timestamp.
    std::vector<std::uint8_t> bytes = ReadBytes(path);
    avitest::PutLE32(bytes, avitest::FindTag(bytes, "avih") + 8 + 16, 0);
    avitest::PutLE32(bytes, avitest::FindTag(bytes, "strh") + 8 + 32, 0);
    WriteBytes(dir.File("unsaid.avi"), bytes);
    gif::TGIFImage unsaid;
    // progress is reused here; its labels are not checked again.
    app::ReadAviFile(unsaid, dir.File("unsaid.avi"), progress);
    // Counting up to the last timestamp, 5, gives positions 0 to 5.
    EXPECT_EQ(unsaid.Frames()->ItemCount(), 6);
}

TEST_F(AviTest, EveryPrefixOfAFileReadsOrFailsCleanly)
{
    const std::string good = dir.File("good.avi");
    if (const std::string failure = avitest::WriteAvi(good, QuadrantSpec("mjpeg", "yuvj420p", 6)); !failure.empty())
        GTEST_SKIP() << failure;
    const std::vector<std::uint8_t> bytes = ReadBytes(good);
    const std::string cut = dir.File("cut.avi");
    // Prefixes grow by 61 bytes from empty and never reach the whole file. Each must load or throw
    // a platform::Exception whose message begins with "Failed to"; rfind at 0 tests that prefix.
    // Any other exception fails the test.
    for (std::size_t size = 0; size < bytes.size(); size += 61) {
        WriteBytes(cut, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(size)));
        gif::TGIFImage document;
        TRecordingProgress progress;
        try {
            app::ReadAviFile(document, cut, progress);
        } catch (const platform::Exception& e) {
            EXPECT_EQ(std::string(e.Message()).rfind("Failed to ", 0), 0u) << size << ": " << e.Message();
        }
    }
}

TEST_F(AviTest, LengthIsCountedWhenTheContainerDoesNotSayIt)
{
    std::vector<std::uint8_t> bytes = ReadBytes(Avi("clip.avi", QuadrantSpec("rawvideo", "bgr24", 5)));
    // The main header's total and the stream header's length.
    const long avih = avitest::FindTag(bytes, "avih");
    const long strh = avitest::FindTag(bytes, "strh");
    ASSERT_GT(avih, 0);
    ASSERT_GT(strh, 0);
    // The same two header fields as in the pixel-budget test, both zeroed.
    avitest::PutLE32(bytes, avih + 8 + 16, 0);
    avitest::PutLE32(bytes, strh + 8 + 32, 0);
    WriteBytes(dir.File("unsaid.avi"), bytes);

    gif::TGIFImage document;
    TRecordingProgress progress;
    app::ReadAviFile(document, dir.File("unsaid.avi"), progress);
    // The five frames are found from the stream itself, and the total label shows that count.
    EXPECT_EQ(document.Frames()->ItemCount(), 5);
    EXPECT_NE(std::find(progress.Labels.begin(), progress.Labels.end(), "Decompressing AVI frames (Total 5)..."),
              progress.Labels.end());
}

// Builds a frame as AVI packs it: the info header, then tableEntries four-byte colour entries and
// pixelBytes pixel bytes. All of these are filled with 0x77 so copied bytes can be recognised.
std::vector<std::uint8_t> PackedBitmap(int width, int height, int bits, std::uint32_t sizeImage, std::size_t tableEntries,
                                       std::size_t pixelBytes)
{
    app::TBitmapInfoHeader header;
    header.Width = width;
    header.Height = height;
    header.BitCount = static_cast<std::uint16_t>(bits);
    header.SizeImage = sizeImage;
    std::vector<std::uint8_t> bytes;
    header.Write(bytes);
    bytes.resize(bytes.size() + 4 * tableEntries + pixelBytes, 0x77);
    return bytes;
}

TEST(AviFrameBitmap, BecomesABitmapFileOfWhatItsHeaderDescribes)
{
    // Two four-byte entries, each ending with its zero reserved byte.
    const std::vector<std::uint8_t> palette = {1, 2, 3, 0, 4, 5, 6, 0};
    // An 8-bit frame: the stream's two entries replace the first two of its table.
    std::vector<std::uint8_t> file = app::AviFrameBitmapFile(PackedBitmap(3, 2, 8, 8, 256, 8), palette);
    // A 14-byte file header goes before the 40-byte info header, the 256 entries of 4 bytes and
    // the 8 pixel bytes. The pixel offset at bytes 10 and 11 is 14 + 40 + 1024 = 1078.
    ASSERT_EQ(file.size(), 14u + 40 + 1024 + 8);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 54, file.begin() + 62), palette);
    // Entries from the third on keep the frame's own bytes.
    EXPECT_EQ(file[62], 0x77);
    EXPECT_EQ(file[10] | file[11] << 8, 14 + 40 + 1024);
    platform::TBitmap bitmap;
    platform::TMemoryStream stream(file);
    bitmap.LoadFromStream(stream);
    EXPECT_EQ(bitmap.Width(), 3);

    // No image size in the header: 24-bit rows of 3 pixels take 12 bytes. The stream's palette
    // has no table to go into, so the pixels stay as they are.
    file = app::AviFrameBitmapFile(PackedBitmap(3, 2, 24, 0, 0, 24), palette);
    // Two rows of 3 pixels, each padded from 9 to 12 bytes, with no table.
    ASSERT_EQ(file.size(), 14u + 40 + 24);
    EXPECT_EQ(file[54], 0x77);

    // Fewer bytes than the header describes.
    for (const auto& shortBitmap : {PackedBitmap(3, 2, 24, 0, 0, 23), PackedBitmap(3, 2, 8, 8, 255, 8),
                                    std::vector<std::uint8_t>(39, 0)})
        EXPECT_THROW(app::AviFrameBitmapFile(shortBitmap, palette), platform::Exception);
}

TEST_F(AviTest, SizeLimitIsBelow500000Bytes)
{
    // Exactly 500000 bytes counts as too large, while a missing file does not.
    WriteBytes(dir.File("under.avi"), std::vector<std::uint8_t>(499999));
    WriteBytes(dir.File("at.avi"), std::vector<std::uint8_t>(500000));
    EXPECT_FALSE(app::AviFileTooLarge(dir.File("under.avi")));
    EXPECT_TRUE(app::AviFileTooLarge(dir.File("at.avi")));
    EXPECT_FALSE(app::AviFileTooLarge(dir.File("missing.avi")));
}

TEST_F(AviTest, TheEditorsImportLoadsThroughATemporaryFileItRemoves)
{
    const std::string path = Avi("clip.avi", QuadrantSpec("rawvideo", "bgr24", 4));
    std::vector<std::string> steps;
    std::string loaded;
    int loadedFrames = 0;
    app::TAviImportHooks hooks;
    hooks.Prepare = [&](gif::TGIFImage&) { steps.push_back("prepare"); };
    hooks.Saving = [&] { steps.push_back("saving"); };
    hooks.Load = [&](const std::string& name) {
        steps.push_back("load");
        loaded = name;
        // The temporary file's name must begin with "~LC", and it must load as a GIF with the
        // clip's four frames.
        EXPECT_EQ(std::filesystem::path(name).filename().string().rfind("~LC", 0), 0u);
        gif::TGIFImage result;
        ASSERT_TRUE(app::LoadGifFile(result, name));
        loadedFrames = result.Frames()->ItemCount();
    };
    TRecordingProgress progress;
    EXPECT_EQ(app::RunAviImport(path, progress, hooks), app::TAviImportResult::Imported);
    // Prepare, Saving and Load must each run once, in that order.
    EXPECT_EQ(steps, (std::vector<std::string>{"prepare", "saving", "load"}));
    EXPECT_EQ(loadedFrames, 4);
    // The temporary file is gone once the import returns.
    EXPECT_FALSE(std::filesystem::exists(loaded));

    // A load that fails leaves no file either.
    hooks.Load = [&](const std::string& name) {
        loaded = name;
        throw platform::Exception("load failed");
    };
    // The exception from Load leaves RunAviImport, yet the temporary file must still be removed.
    EXPECT_THROW(app::RunAviImport(path, progress, hooks), platform::Exception);
    EXPECT_FALSE(loaded.empty());
    EXPECT_FALSE(std::filesystem::exists(loaded));
}

TEST_F(AviTest, TheEditorsImportReportsCancelEmptyAndUnsavedResults)
{
    const std::string path = Avi("clip.avi", QuadrantSpec("rawvideo", "bgr24", 12));
    bool loaded = false;
    app::TAviImportHooks hooks;
    // Load only records that it ran; none of the three imports below may reach it.
    hooks.Load = [&](const std::string&) { loaded = true; };

    TRecordingProgress cancelling;
    cancelling.CancelAfter = "Creating GIF frame 9...";
    // Cancelling partway through the frames reports Cancelled rather than importing the ten frames
    // made.
    EXPECT_EQ(app::RunAviImport(path, cancelling, hooks), app::TAviImportResult::Cancelled);

    // A clip of zero frames reports Empty.
    avitest::TAviClip none = QuadrantSpec("rawvideo", "bgr24", 0);
    TRecordingProgress progress;
    EXPECT_EQ(app::RunAviImport(Avi("none.avi", none), progress, hooks), app::TAviImportResult::Empty);
    EXPECT_EQ(app::AviImportErrorText("/videos/none.avi"), "Error importing /videos/none.avi to GIF.");
    EXPECT_FALSE(loaded);

    // The temporary file cannot be written (a folder stands in its place): saving reports it,
    // and nothing is loaded.
    const std::string folder = dir.File("temporary");
    std::filesystem::create_directory(folder);
    // Saving turns whatever the import has already made in the folder into a folder of the same
    // name, so writing the GIF there fails.
    hooks.Saving = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::filesystem::remove(entry.path());
            std::filesystem::create_directory(entry.path());
        }
    };
    // TMPDIR sends the temporary file into the folder. The old value, or its absence, is restored
    // before the ASSERT below can return early, so later tests see the original.
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old != nullptr ? old : "";
    setenv("TMPDIR", folder.c_str(), 1);
    const app::TAviImportResult result = app::RunAviImport(path, progress, hooks);
    if (old != nullptr)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // NotSaved comes with a warning shown, and Load is never called.
    EXPECT_EQ(result, app::TAviImportResult::NotSaved);
    EXPECT_FALSE(loaded);
    ASSERT_FALSE(services.Messages.empty());
    EXPECT_EQ(services.Messages.back().Kind, platform::TMsgDlgType::mtWarning);
    EXPECT_TRUE(std::filesystem::is_empty(folder)); // the file made for it is gone too
}

} // namespace
