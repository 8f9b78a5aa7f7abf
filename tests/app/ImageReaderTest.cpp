// Picture files of the side formats, read into bitmaps of at most 256 colours.
#include "AppTestSupport.h"
#include "app/GifRoutines.h"
#include "app/ImageReader.h"

#include <Magick++.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sys/resource.h>

using namespace app;
using platform::TBitmap;
using platform::TColor;

namespace {

class ImageReaderTest : public apptest::AppTest {
protected:
    void SetUp() override { SharedImageReader(); } // the image library is set up by its first reader
};

// An 8 x 6 picture: red left half, blue right half, a white pixel at (1, 1).
Magick::Image Sample(bool blackAndWhite)
{
    Magick::Image image(Magick::Geometry(8, 6), Magick::Color(blackAndWhite ? "white" : "red"));
    image.type(Magick::TrueColorType);
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 4; x < 8; ++x)
            image.pixelColor(x, y, Magick::Color(blackAndWhite ? "black" : "blue"));
    image.pixelColor(1, 1, Magick::Color(blackAndWhite ? "black" : "white"));
    return image;
}

int Distance(TColor a, TColor b)
{
    return std::abs(platform::RedOf(a) - platform::RedOf(b)) + std::abs(platform::GreenOf(a) - platform::GreenOf(b)) +
           std::abs(platform::BlueOf(a) - platform::BlueOf(b));
}

long MaxResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(ImageReaderTest, EveryWritableSideFormatLoads)
{
    const struct {
        const char* extension;
        const char* encoder;
        int tolerance; // summed over red, green and blue; lossy formats drift
        bool blackAndWhite;
    } cases[] = {
        {".png", "PNG", 0, false},  {".jpg", "JPEG", 150, false}, {".jif", "JPEG", 150, false},
        {".pcx", "PCX", 0, false},  {".dcx", "DCX", 0, false},    {".pbm", "PBM", 0, true},
        {".pgm", "PGM", 0, true},   {".ppm", "PPM", 0, false},    {".tga", "TGA", 0, false},
        {".tif", "TIFF", 0, false}, {".pic", "PICT", 0, false},
    };
    const TColor red = platform::RGBColor(255, 0, 0), blue = platform::RGBColor(0, 0, 255);
    const TColor white = platform::RGBColor(255, 255, 255), black = 0;
    for (const auto& c : cases) {
        const std::string name = dir.File(std::string("sample") + c.extension);
        Magick::Image image = Sample(c.blackAndWhite);
        image.write(std::string(c.encoder) + ":" + name);
        TBitmap bitmap;
        ASSERT_EQ(LoadImageFile(name, bitmap, ImageFileType(name)), 0) << c.extension << ": "
                                                                         << SharedImageReader().LastFailure();
        EXPECT_EQ(bitmap.Width(), 8) << c.extension;
        EXPECT_EQ(bitmap.Height(), 6) << c.extension;
        EXPECT_EQ(bitmap.PixelFormat(), platform::TPixelFormat::pf8bit) << c.extension;
        // A lossless picture's table holds its own colours only, not a table padded to 256.
        EXPECT_LE(bitmap.ColorTable().size(), c.tolerance == 0 ? 3u : 256u) << c.extension;
        const TColor left = c.blackAndWhite ? white : red, right = c.blackAndWhite ? black : blue;
        const TColor dot = c.blackAndWhite ? black : white;
        EXPECT_LE(Distance(bitmap.PixelColor(0, 5), left), c.tolerance) << c.extension;
        EXPECT_LE(Distance(bitmap.PixelColor(6, 3), right), c.tolerance) << c.extension;
        EXPECT_LE(Distance(bitmap.PixelColor(1, 1), dot), c.tolerance + 100) << c.extension;
    }
    EXPECT_TRUE(services.Messages.empty());
}

// GraphicsMagick cannot write icons, so the test lays one out by hand: a 2 x 2 picture of 32
// bits per pixel (rows bottom-up, blue green red alpha) with its AND mask.
TEST_F(ImageReaderTest, AnIconLoads)
{
    std::vector<std::uint8_t> ico = {0, 0, 1, 0, 1, 0,                     // icon directory, one image
                                     2, 2, 0, 0, 1, 0, 32, 0, 64, 0, 0, 0, 22, 0, 0, 0, // its entry
                                     40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0}; // bitmap header
    ico.resize(ico.size() + 24, 0);
    const std::vector<std::uint8_t> pixels = {255, 0, 0, 255, 255, 0, 0, 255,  // bottom row: blue, blue
                                              0, 0, 255, 255, 0, 255, 0, 255}; // top row: red, green
    ico.insert(ico.end(), pixels.begin(), pixels.end());
    ico.resize(ico.size() + 8, 0); // AND mask: every pixel shown
    apptest::WriteBytes(dir.File("small.ico"), ico);
    TBitmap bitmap;
    ASSERT_EQ(LoadImageFile(dir.File("small.ico"), bitmap, 5), 0) << SharedImageReader().LastFailure();
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.PixelColor(0, 0), platform::RGBColor(255, 0, 0));
    EXPECT_EQ(bitmap.PixelColor(1, 0), platform::RGBColor(0, 255, 0));
    EXPECT_EQ(bitmap.PixelColor(1, 1), platform::RGBColor(0, 0, 255));
}

TEST_F(ImageReaderTest, FormatsGraphicsMagickCannotWriteHere)
{
    GTEST_SKIP() << "GraphicsMagick reads but cannot write .rle (Utah run-length), .wmf and .wpg here, so no "
                    "sample of them is made";
}

TEST_F(ImageReaderTest, TypesWithoutADecoderFailWithoutAMessage)
{
    for (const char* name : {"clip.avi", "scan.ljp"}) {
        Sample(false).write("PNG:" + dir.File(name));
        TBitmap bitmap;
        EXPECT_EQ(LoadImageFile(dir.File(name), bitmap, ImageFileType(name)), -1) << name;
        EXPECT_TRUE(bitmap.Empty());
    }
    EXPECT_TRUE(services.Messages.empty());
}

TEST_F(ImageReaderTest, TheTypeDecidesTheDecoder)
{
    // A PNG file named as a JPEG file is refused rather than guessed.
    Sample(false).write("PNG:" + dir.File("disguised.jpg"));
    TBitmap bitmap;
    EXPECT_EQ(LoadImageFile(dir.File("disguised.jpg"), bitmap, 1), -1);
    EXPECT_TRUE(services.Messages.empty());
    // Names the image library would otherwise read as instructions are plain names.
    Sample(false).write("PNG:" + dir.File("frame[1].png"));
    EXPECT_EQ(LoadImageFile(dir.File("frame[1].png"), bitmap, 11), 0) << SharedImageReader().LastFailure();
}

TEST_F(ImageReaderTest, ManyColoursAreReducedTo256)
{
    Magick::Image image(Magick::Geometry(64, 64), Magick::Color("black"));
    image.type(Magick::TrueColorType);
    for (unsigned y = 0; y < 64; ++y)
        for (unsigned x = 0; x < 64; ++x)
            image.pixelColor(x, y, Magick::ColorRGB(x / 63.0, y / 63.0, ((x + y) % 64) / 63.0));
    image.write("PNG:" + dir.File("gradient.png"));
    TBitmap bitmap;
    ASSERT_EQ(LoadImageFile(dir.File("gradient.png"), bitmap, 11), 0);
    EXPECT_LE(bitmap.ColorTable().size(), 256u);
    EXPECT_GT(bitmap.ColorTable().size(), 64u);
    long total = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            total += Distance(bitmap.PixelColor(x, y),
                              platform::RGBColor(static_cast<std::uint8_t>(x * 255 / 63), static_cast<std::uint8_t>(y * 255 / 63),
                                                 static_cast<std::uint8_t>(((x + y) % 64) * 255 / 63)));
    EXPECT_LT(total / (64 * 64), 40);
}

// A picture of exactly 256 colours keeps every one. On the smooth gradient GraphicsMagick's
// dithered quantizer reaches 31.3 dB and the variance-minimizing one 35.5 dB; the bound lies
// between them.
TEST_F(ImageReaderTest, ReductionKeeps256ColoursExactAndGradientsSmooth)
{
    const auto exact = [](unsigned x, unsigned y) {
        return platform::RGBColor(static_cast<std::uint8_t>(x * 17), static_cast<std::uint8_t>(y * 17),
                                  static_cast<std::uint8_t>(255 - (x ^ y) * 17));
    };
    const auto smooth = [](unsigned x, unsigned y) {
        return platform::RGBColor(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y * 255 / 191),
                                  static_cast<std::uint8_t>(255 - (x + y) / 2));
    };
    const struct {
        const char* name;
        unsigned width, height;
        TColor (*colour)(unsigned, unsigned);
        double minimumPsnr; // infinite: every pixel exact
    } cases[] = {{"palette.png", 16, 16, +exact, INFINITY}, {"smooth.png", 256, 192, +smooth, 33.5}};
    for (const auto& c : cases) {
        Magick::Image image(Magick::Geometry(c.width, c.height), Magick::Color("black"));
        image.type(Magick::TrueColorType);
        for (unsigned y = 0; y < c.height; ++y)
            for (unsigned x = 0; x < c.width; ++x) {
                const TColor colour = c.colour(x, y);
                image.pixelColor(x, y,
                                 Magick::ColorRGB(platform::RedOf(colour) / 255.0, platform::GreenOf(colour) / 255.0,
                                                  platform::BlueOf(colour) / 255.0));
            }
        image.write("PNG:" + dir.File(c.name));
        TBitmap bitmap;
        ASSERT_EQ(LoadImageFile(dir.File(c.name), bitmap, 11), 0) << c.name;
        ASSERT_EQ(bitmap.PixelFormat(), platform::TPixelFormat::pf8bit) << c.name;
        EXPECT_LE(bitmap.ColorTable().size(), 256u) << c.name;
        double squares = 0;
        for (unsigned y = 0; y < c.height; ++y)
            for (unsigned x = 0; x < c.width; ++x) {
                const TColor got = bitmap.PixelColor(static_cast<int>(x), static_cast<int>(y)), want = c.colour(x, y);
                for (const int d : {platform::RedOf(got) - platform::RedOf(want),
                                    platform::GreenOf(got) - platform::GreenOf(want),
                                    platform::BlueOf(got) - platform::BlueOf(want)})
                    squares += d * d;
            }
        const double psnr = squares == 0 ? INFINITY
                                         : 10 * std::log10(255.0 * 255.0 * 3 * c.width * c.height / squares);
        EXPECT_GE(psnr, c.minimumPsnr) << c.name;
    }
}

TEST_F(ImageReaderTest, APictureDeclaringHugeSizesIsRefusedBeforeItsPixelsAreAllocated)
{
    // A PPM header of 100000 x 100000 (30 GB of pixels), and a Targa header of 40000 x 40000,
    // each followed by a few bytes.
    std::vector<std::uint8_t> ppm;
    for (const char c : std::string("P6\n100000 100000\n255\n"))
        ppm.push_back(static_cast<std::uint8_t>(c));
    ppm.resize(ppm.size() + 60, 0);
    std::vector<std::uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x9C, 0x40, 0x9C, 24, 0};
    tga.resize(tga.size() + 60, 0);
    const struct {
        const char* name;
        const std::vector<std::uint8_t>& bytes;
    } cases[] = {{"huge.ppm", ppm}, {"huge.tga", tga}};
    for (const auto& c : cases) {
        apptest::WriteBytes(dir.File(c.name), c.bytes);
        const long before = MaxResidentKb();
        const auto start = std::chrono::steady_clock::now();
        TBitmap bitmap;
        EXPECT_EQ(LoadImageFile(dir.File(c.name), bitmap, ImageFileType(c.name)), -1) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
        EXPECT_LT(MaxResidentKb() - before, 64 * 1024) << c.name;
        EXPECT_NE(SharedImageReader().LastFailure().find("limit"), std::string::npos)
            << c.name << ": " << SharedImageReader().LastFailure();
    }
    EXPECT_TRUE(services.Messages.empty());
}

TEST_F(ImageReaderTest, AFailedLoadDropsThePreviousPicture)
{
    TImageReader reader;
    Sample(false).write("PNG:" + dir.File("good.png"));
    apptest::WriteBytes(dir.File("bad.png"), {0x89, 'P', 'N', 'G'});
    ASSERT_TRUE(reader.LoadFromFile(dir.File("good.png"), 11));
    TBitmap copy;
    copy.Assign(&reader.Bitmap());
    EXPECT_FALSE(reader.LoadFromFile(dir.File("bad.png"), 11));
    EXPECT_TRUE(reader.Bitmap().Empty());
    EXPECT_FALSE(reader.LastFailure().empty());
    EXPECT_EQ(copy.Width(), 8);
}

} // namespace
