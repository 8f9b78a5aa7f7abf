// Exporting frames as files: the derived names, what each format's file holds as other decoders
// read it, and that a failure leaves neither a temporary file nor a damaged old one.
#include "AppTestSupport.h"

#include "app/FrameExport.h"
#include "app/GifRoutines.h"
#include "support/GifBuilder.h"
#include "support/GiflibReference.h"

#include <Magick++.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>

using namespace app;
using testsupport::GifBuilder;
using testsupport::ImageOptions;

namespace {

// Three 4 x 2 frames on a 4 x 2 screen, each with a local table of its own; every frame's
// pixels are its colours 0 to 3, then 3 to 0.
std::vector<std::uint8_t> ThreeFrames()
{
    const std::vector<std::uint8_t> pixels = {0, 1, 2, 3, 3, 2, 1, 0};
    return GifBuilder()
        .Screen(4, 2)
        .Image(0, 0, 4, 2, pixels, ImageOptions().LocalTable({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}))
        .Image(0, 0, 4, 2, pixels, ImageOptions().LocalTable({{127, 127, 127}, {128, 128, 128}, {10, 20, 30}, {255, 255, 255}}))
        .Image(0, 0, 4, 2, pixels, ImageOptions().LocalTable({{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {90, 90, 90}}))
        .Trailer()
        .Bytes();
}

struct TJpegInfo {
    int Width = 0;
    int Height = 0;
    int Components = 0;
    bool Progressive = false;
    int FirstQuantizer = 0; // the DC step of the first (luminance) table
    std::vector<std::uint8_t> Pixels;
};

struct TJpegError {
    jpeg_error_mgr Public;
    std::jmp_buf Return;
};

extern "C" void TestJpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Return, 1);
}

// Decodes with libjpeg itself; false when it refuses the file.
bool DecodeJpeg(const std::vector<std::uint8_t>& bytes, TJpegInfo& result)
{
    jpeg_decompress_struct info;
    TJpegError error;
    info.err = jpeg_std_error(&error.Public);
    error.Public.error_exit = TestJpegErrorExit;
    if (setjmp(error.Return) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    result.Width = static_cast<int>(info.image_width);
    result.Height = static_cast<int>(info.image_height);
    result.Components = info.num_components;
    result.Progressive = info.progressive_mode != 0;
    result.FirstQuantizer = info.quant_tbl_ptrs[0] != nullptr ? info.quant_tbl_ptrs[0]->quantval[0] : 0;
    jpeg_start_decompress(&info);
    result.Pixels.resize(static_cast<std::size_t>(info.output_width) * info.output_height * info.output_components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = result.Pixels.data() + static_cast<std::size_t>(info.output_scanline) * info.output_width *
                                                  info.output_components;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FrameExportTest : public apptest::AppTest {
protected:
    // The library reads the written files as a second opinion, with all its decoders: this suite
    // makes no image reader, which would leave it only those of the side formats.
    void SetUp() override
    {
        static const bool initialized = (Magick::InitializeMagick(nullptr), true);
        (void)initialized;
    }

    std::unique_ptr<gif::TGIFImage> document = apptest::Document(ThreeFrames());
};

TEST(ExportNames, FrameIndexGoesBeforeTheFormatsExtension)
{
    struct {
        const char* Base;
        TExportFormat Format;
        int Frame;
        const char* Expected;
    } const cases[] = {
        {"/d/pic.jpg", TExportFormat::Jpeg, 0, "/d/picLC10.jpg"},
        {"/d/pic.jpg", TExportFormat::Jpeg, 2, "/d/picLC12.jpg"},
        {"/d/anim.gif", TExportFormat::Gif, 0, "/d/animLC10.gif"},
        {"/d/pic.gif", TExportFormat::Gif, 10, "/d/picLC110.gif"},
        {"/d/pic.JPG", TExportFormat::Jpeg, 1, "/d/picLC11.JPG"},
        {"/d/pic.Bmp", TExportFormat::Bitmap, 1, "/d/picLC11.Bmp"},
        // GIF always takes its own extension; JPEG and BMP when theirs is missing or another.
        {"/d/pic.GIF", TExportFormat::Gif, 0, "/d/picLC10.gif"},
        {"/d/pic.png", TExportFormat::Gif, 0, "/d/picLC10.gif"},
        {"/d/pic.gif", TExportFormat::Jpeg, 0, "/d/picLC10.jpg"},
        {"/d/pic.jpeg", TExportFormat::Jpeg, 0, "/d/picLC10.jpg"},
        {"/d/pic", TExportFormat::Bitmap, 3, "/d/picLC13.bmp"},
        // A dot in a folder is no extension, and a short name never cuts into its folder.
        {"/a.b/p", TExportFormat::Jpeg, 0, "/a.b/pLC10.jpg"},
        {"/a.b/p", TExportFormat::Gif, 0, "/a.b/pLC10.gif"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportFileName(c.Base, c.Format, c.Frame), c.Expected) << c.Base;

    // Padded to the digits of the last frame, the names sort as the frames do.
    EXPECT_EQ(app::IndexDigitsFor(1), 1);
    EXPECT_EQ(app::IndexDigitsFor(11), 2);
    EXPECT_EQ(app::IndexDigitsFor(101), 3);
    EXPECT_EQ(ExportFileName("/d/f.gif", TExportFormat::Gif, 1, 2), "/d/fLC101.gif");
    EXPECT_EQ(ExportFileName("/d/f.gif", TExportFormat::Gif, 10, 2), "/d/fLC110.gif");
    EXPECT_EQ(ExportFileName("/d/f.gif", TExportFormat::Gif, 100, 2), "/d/fLC1100.gif");
}

TEST(ExportJpeg, TrackBarPositionsGiveTheirQualityInABaselineFile)
{
    platform::TBitmap bitmap(9, 5);
    bitmap.Canvas().BrushColor = 0x00336699;
    bitmap.Canvas().FillRect({0, 0, 9, 5});
    // Quality q scales the standard tables (luminance DC step 16) by 5000 / q below 50 and
    // 200 - 2 q above, held to 1..255 for a baseline file.
    const int expectedStep[] = {1, 8, 16, 32, 255};
    for (int position = 0; position <= 4; ++position) {
        platform::TMemoryStream stream;
        WriteJpeg(bitmap, stream, JpegQuality(position), false);
        TJpegInfo info;
        ASSERT_TRUE(DecodeJpeg(stream.Bytes(), info)) << position;
        EXPECT_EQ(info.Width, 9);
        EXPECT_EQ(info.Height, 5);
        EXPECT_EQ(info.Components, 3);
        EXPECT_FALSE(info.Progressive);
        EXPECT_EQ(info.FirstQuantizer, expectedStep[position]) << position;
        // SOF0: the baseline frame marker.
        const std::uint8_t sof0[] = {0xFF, 0xC0};
        const auto& bytes = stream.Bytes();
        EXPECT_NE(std::search(bytes.begin(), bytes.end(), std::begin(sof0), std::end(sof0)), bytes.end());
    }
    platform::TMemoryStream best;
    WriteJpeg(bitmap, best, JpegQuality(0), false);
    TJpegInfo info;
    ASSERT_TRUE(DecodeJpeg(best.Bytes(), info));
    // Red, green, blue of 0x00336699 survive quality 100 within rounding.
    EXPECT_NEAR(info.Pixels[0], 0x99, 2);
    EXPECT_NEAR(info.Pixels[1], 0x66, 2);
    EXPECT_NEAR(info.Pixels[2], 0x33, 2);
}

TEST_F(FrameExportTest, JpegFilesOfTheChosenFramesDecodeAtTheirSizeAndInGrayWhenAsked)
{
    TExportOptions options;
    options.Format = TExportFormat::Jpeg;
    options.Grayscale = true;
    std::vector<std::pair<int, int>> progress;
    const TExportResult result = ExportFrames(*document, {0, 2}, dir.File("pic.jpg"), options,
                                              [&](int done, int total) { progress.emplace_back(done, total); });
    EXPECT_FALSE(result.Failed());
    EXPECT_EQ(result.Written, (std::vector<std::string>{dir.File("picLC10.jpg"), dir.File("picLC12.jpg")}));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}}));
    EXPECT_EQ(FolderEntries(dir.File("")), (std::vector<std::string>{"picLC10.jpg", "picLC12.jpg"}));
    for (const std::string& name : result.Written) {
        TJpegInfo info;
        ASSERT_TRUE(DecodeJpeg(apptest::ReadBytes(name), info)) << name;
        EXPECT_EQ(info.Width, 4);
        EXPECT_EQ(info.Height, 2);
        EXPECT_EQ(info.Components, 1);
        EXPECT_EQ(info.FirstQuantizer, 16); // the default position, quality 50
    }
}

TEST_F(FrameExportTest, GifFilesKeepTheFramesColoursInAGlobalOrLocalTable)
{
    for (const bool optimized : {true, false}) {
        TExportOptions options;
        options.Format = TExportFormat::Gif;
        options.Palette = TExportPalette::Monochrome; // no effect on 8-bit frame bitmaps
        options.Optimized = optimized;
        const std::string base = dir.File(optimized ? "opt.png" : "plain.png");
        const TExportResult result = ExportFrames(*document, {1}, base, options);
        ASSERT_FALSE(result.Failed()) << result.Failures[0].Reason;
        const std::string written = dir.File(optimized ? "optLC11.gif" : "plainLC11.gif");
        ASSERT_EQ(result.Written, std::vector<std::string>{written});

        std::string error;
        const auto frames = testsupport::GiflibDecode(written, &error);
        ASSERT_TRUE(frames.has_value()) << error;
        ASSERT_EQ(frames->size(), 1u);

        gif::TGIFImage copy;
        copy.LoadFromFile(written);
        ASSERT_EQ(copy.Frames()->ItemCount(), 1);
        gif::TGIFSubImage& frame = *copy.Frame(0);
        const bool hasLocal = frame.LocalMap() != nullptr && frame.LocalMap()->ColorCount() > 0;
        EXPECT_EQ(hasLocal, !optimized);
        EXPECT_EQ(copy.GlobalColorMap()->ColorCount() > 0, optimized);
        const platform::TBitmap* original = document->Frame(1)->FrameBitmap();
        const platform::TBitmap* loaded = frame.FrameBitmap();
        ASSERT_EQ(loaded->Width(), 4);
        ASSERT_EQ(loaded->Height(), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(loaded->PixelColor(x, y), original->PixelColor(x, y)) << x << "," << y;

        Magick::Image magick(written);
        EXPECT_EQ(magick.columns(), 4u);
        EXPECT_EQ(magick.rows(), 2u);
    }
}

TEST_F(FrameExportTest, BitmapFilesLoadBackWithTheirColoursOrInBlackAndWhite)
{
    TExportOptions options;
    options.Format = TExportFormat::Bitmap;
    ASSERT_FALSE(ExportFrames(*document, {0}, dir.File("full.bmp"), options).Failed());
    options.Monochrome = true;
    ASSERT_FALSE(ExportFrames(*document, {0, 1}, dir.File("mono.bmp"), options).Failed());

    platform::TBitmap full;
    full.LoadFromFile(dir.File("fullLC10.bmp"));
    const platform::TBitmap* original = document->Frame(0)->FrameBitmap();
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(full.PixelColor(x, 0), original->PixelColor(x, 0));

    // Luminance at or above 127.5 of 255 is white: pure red (76) and blue (29) are black, pure
    // green (150) white; gray 127 black and 128 white; (10, 20, 30) black.
    const platform::TColor W = 0x00FFFFFF;
    const platform::TColor B = 0;
    const platform::TColor expected[2][4] = {{B, B, W, B}, {B, W, B, W}};
    for (int frame = 0; frame < 2; ++frame) {
        platform::TBitmap mono;
        mono.LoadFromFile(dir.File("monoLC1" + std::to_string(frame) + ".bmp"));
        EXPECT_EQ(mono.PixelFormat(), platform::TPixelFormat::pf1bit);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(mono.PixelColor(x, 0), expected[frame][x]) << frame << ": " << x;
            EXPECT_EQ(mono.PixelColor(3 - x, 1), expected[frame][x]) << frame << ": " << x;
        }
        Magick::Image magick(dir.File("monoLC1" + std::to_string(frame) + ".bmp"));
        EXPECT_EQ(magick.columns(), 4u);
        EXPECT_EQ(magick.rows(), 2u);
        EXPECT_EQ(Magick::ColorRGB(magick.pixelColor(2, 0)).green() > 0.5, expected[frame][2] == W);
    }
}

TEST_F(FrameExportTest, AFailedFileLeavesNoTemporaryAndTheOthersAreWritten)
{
    // The derived name of frame 1 is taken by a folder: replacing it fails at the last step.
    std::filesystem::create_directory(dir.File("picLC11.bmp"));
    TExportOptions options;
    options.Format = TExportFormat::Bitmap;
    const TExportResult result = ExportFrames(*document, {0, 1, 2, 7}, dir.File("pic.bmp"), options);
    ASSERT_EQ(result.Failures.size(), 2u);
    EXPECT_EQ(result.Failures[0].FrameIndex, 1);
    EXPECT_EQ(result.Failures[1].FrameIndex, 7); // no such frame
    EXPECT_EQ(result.Written, (std::vector<std::string>{dir.File("picLC10.bmp"), dir.File("picLC12.bmp")}));
    EXPECT_EQ(FolderEntries(dir.File("")), (std::vector<std::string>{"picLC10.bmp", "picLC11.bmp", "picLC12.bmp"}));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("picLC11.bmp")));
}

TEST_F(FrameExportTest, AnEncodingFailureLeavesTheOldFileAsItWas)
{
    const std::string target = dir.File("old.jpg");
    apptest::WriteBytes(target, {'o', 'l', 'd'});
    TExportOptions options;
    options.Format = TExportFormat::Jpeg;
    platform::TBitmap empty;
    EXPECT_THROW(ExportBitmap(empty, target, options), platform::Exception);
    EXPECT_EQ(apptest::ReadBytes(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(FolderEntries(dir.File("")), std::vector<std::string>{"old.jpg"});
}

} // namespace
