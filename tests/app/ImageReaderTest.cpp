// Picture files of the side formats, read into bitmaps of at most 256 colours.
#include "AppTestSupport.h"
#include "MagickCanvas.h"
#include "app/GifRoutines.h"
#include "app/ImageReader.h"
#include "support/HostileFiles.h"

#include <Magick++.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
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
    Magick::Image image = apptest::Canvas(8, 6, Magick::Color(blackAndWhite ? "white" : "red"));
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

// A binary Netpbm file of the picture: bitmap (P4), graymap (P5) or pixmap (P6). The library
// keeps one encoder for the three ("PNM") and picks the kind itself, so the test writes them.
std::vector<std::uint8_t> Netpbm(const Magick::Image& image, char kind)
{
    const unsigned width = image.columns(), height = image.rows();
    std::string header = std::string("P") + kind + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    if (kind != '4')
        header += "255\n";
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    for (unsigned y = 0; y < height; ++y) {
        std::uint8_t bits = 0;
        for (unsigned x = 0; x < width; ++x) {
            const Magick::ColorRGB colour = image.pixelColor(x, y);
            const auto channel = [](double value) { return static_cast<std::uint8_t>(std::lround(value * 255)); };
            if (kind == '4') {
                bits = static_cast<std::uint8_t>(bits << 1 | (colour.red() < 0.5 ? 1 : 0)); // 1 is black
                if (x % 8 == 7 || x + 1 == width) {
                    bytes.push_back(static_cast<std::uint8_t>(bits << (7 - x % 8)));
                    bits = 0;
                }
            } else if (kind == '5') {
                bytes.push_back(channel(colour.red()));
            } else {
                for (const double value : {colour.red(), colour.green(), colour.blue()})
                    bytes.push_back(channel(value));
            }
        }
    }
    return bytes;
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
        const std::string encoder = c.encoder;
        if (encoder == "PBM" || encoder == "PGM" || encoder == "PPM")
            apptest::WriteBytes(name, Netpbm(image, encoder == "PBM" ? '4' : encoder == "PGM" ? '5' : '6'));
        else
            apptest::WritePicture(image, encoder, name);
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

// A metafile of one 4 x 2 bitmap, blue left half and red right half, stretched over its frame:
// the metafile decoder reads the bitmap through the device-independent bitmap decoder.
std::vector<std::uint8_t> MetafileWithBitmap()
{
    std::vector<std::uint8_t> bytes;
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // Placeable header: key, handle, frame (0, 0)-(4, 2), 96 units an inch, reserved, checksum.
    const std::uint16_t placeable[] = {0xCDD7, 0x9AC6, 0, 0, 0, 4, 2, 96, 0, 0};
    std::uint16_t checksum = 0;
    for (const std::uint16_t word : placeable) {
        put(word, 2);
        checksum ^= word;
    }
    put(checksum, 2);
    // The bitmap: its header, then two rows of blue, blue, red, red (blue, green, red bytes).
    std::vector<std::uint8_t> dib;
    for (const auto& [value, size] : std::initializer_list<std::pair<std::uint32_t, int>>{
             {40, 4}, {4, 4}, {2, 4}, {1, 2}, {24, 2}, {0, 4}, {0, 4}, {0, 4}, {0, 4}, {0, 4}, {0, 4}})
        for (int i = 0; i < size; ++i)
            dib.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    for (int row = 0; row < 2; ++row)
        for (const std::uint8_t byte : {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255})
            dib.push_back(byte);
    const std::size_t stretchWords = 3 + 2 + 1 + 8 + dib.size() / 2;
    const std::size_t totalWords = 9 + 5 + 5 + stretchWords + 3;
    put(1, 2), put(9, 2), put(0x0300, 2), put(static_cast<std::uint32_t>(totalWords), 4), put(0, 2);
    put(static_cast<std::uint32_t>(stretchWords), 4), put(0, 2);
    put(5, 4), put(0x020B, 2), put(0, 2), put(0, 2); // window origin 0, 0
    put(5, 4), put(0x020C, 2), put(2, 2), put(4, 2); // window extent 4 x 2
    put(static_cast<std::uint32_t>(stretchWords), 4), put(0x0F43, 2);
    put(0x00CC0020, 4), put(0, 2); // copy the source, colours in the bitmap
    for (const std::uint16_t value : {2, 4, 0, 0, 2, 4, 0, 0}) // source and target sizes and places
        put(value, 2);
    bytes.insert(bytes.end(), dib.begin(), dib.end());
    put(3, 4), put(0, 2); // end
    return bytes;
}

// GraphicsMagick reads but cannot write metafiles and WordPerfect graphics, so the test lays them
// out by hand. (It cannot write Utah run-length files either; none is made.)
TEST_F(ImageReaderTest, MetafilesAndWordPerfectGraphicsLoad)
{
    apptest::WriteBytes(dir.File("bitmap.wmf"), MetafileWithBitmap());
    TBitmap bitmap;
    ASSERT_EQ(LoadImageFile(dir.File("bitmap.wmf"), bitmap, ImageFileType("bitmap.wmf")), 0)
        << SharedImageReader().LastFailure();
    ASSERT_GE(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.PixelColor(0, 0), platform::RGBColor(0, 0, 255));
    EXPECT_EQ(bitmap.PixelColor(bitmap.Width() - 1, bitmap.Height() - 1), platform::RGBColor(255, 0, 0));

    apptest::WriteBytes(dir.File("bitmap.wpg"), testsupport::WpgBitmap());
    ASSERT_EQ(LoadImageFile(dir.File("bitmap.wpg"), bitmap, ImageFileType("bitmap.wpg")), 0)
        << SharedImageReader().LastFailure();
    ASSERT_EQ(bitmap.Width(), 4);
    ASSERT_EQ(bitmap.Height(), 2);
    const TColor red = platform::RGBColor(255, 0, 0), blue = platform::RGBColor(0, 0, 255);
    const TColor rows[2][4] = {{red, red, blue, blue}, {red, platform::RGBColor(255, 255, 255), blue, blue}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(bitmap.PixelColor(x, y), rows[y][x]) << x << "," << y;
    EXPECT_TRUE(services.Messages.empty());
}

// A WordPerfect graphic's PostScript record goes back to the image library as a picture of
// whatever type its first bytes name. PostScript would start Ghostscript, found through PATH, and
// its loop would never end; an SVG drawing would embed a private file and fetch a URL. Each fails
// as a picture without image data, and nothing is started, opened or fetched, nor left behind.
TEST_F(ImageReaderTest, AWordPerfectGraphicReachesNoOtherDecoder)
{
    testsupport::TEscapeWatch watch;
    const struct {
        const char* name;
        std::string record;
    } cases[] = {
        {"postscript.wpg", testsupport::LoopingPostScript()},
        {"drawing.wpg", testsupport::SvgEmbedding(watch.PrivateFile(), watch.Url())},
        {"drawing-commands.wpg", "push graphic-context\nviewbox 0 0 8 8\nimage over 0,0 8,8 \"" + watch.PrivateFile() +
                                     "\"\npop graphic-context\n"},
    };
    for (const auto& c : cases) {
        apptest::WriteBytes(dir.File(c.name), testsupport::WpgWithPostScriptRecord(c.record));
        TBitmap bitmap;
        EXPECT_EQ(LoadImageFile(dir.File(c.name), bitmap, ImageFileType(c.name)), -1) << c.name;
        EXPECT_TRUE(bitmap.Empty()) << c.name;
        EXPECT_FALSE(SharedImageReader().LastFailure().empty()) << c.name;
    }
    EXPECT_EQ(watch.ProgramsRun(), std::vector<std::string>{});
    EXPECT_FALSE(watch.PrivateFileOpened());
    EXPECT_FALSE(watch.ConnectionMade());
    EXPECT_EQ(watch.TemporaryFilesLeft(), std::vector<std::string>{});
    EXPECT_TRUE(services.Messages.empty());
}

// What the library is left with once a reader exists: the decoders the reader pins and the two
// they read through, and no program, URL or file but its own temporary ones and its
// configuration.
TEST_F(ImageReaderTest, TheLibraryKeepsOnlyThePinnedDecodersAndOpensOnlyItsOwnFiles)
{
    MagickLib::ExceptionInfo exception;
    MagickLib::GetExceptionInfo(&exception);
    std::set<std::string> names;
    if (MagickLib::MagickInfo** coders = MagickLib::GetMagickInfoArray(&exception)) {
        for (MagickLib::MagickInfo** coder = coders; *coder != nullptr; ++coder)
            names.insert((*coder)->name);
        MagickLib::MagickFree(coders);
    }
    EXPECT_EQ(names, (std::set<std::string>{"DCX", "DIB", "ICO", "ICODIB", "JPEG", "PCX", "PICT", "PNG", "PNM", "RLE",
                                            "TGA", "TIFF", "WMF", "WPG"}));

    testsupport::TEscapeWatch watch; // a temporary folder of its own
    const std::string own = (std::filesystem::path(std::getenv("TMPDIR")) / "gmA1b2C3").string();
    const struct {
        MagickLib::ConfirmAccessMode mode;
        std::string path;
        bool allowed;
    } cases[] = {
        {MagickLib::FileReadConfirmAccessMode, own, true},
        {MagickLib::FileWriteConfirmAccessMode, own, true},
        {MagickLib::FileReadConfirmAccessMode, "/usr/lib/GraphicsMagick-1.3.40/config/type.mgk", true},
        {MagickLib::FileWriteConfirmAccessMode, dir.File("type.mgk"), false},
        {MagickLib::FileReadConfirmAccessMode, watch.PrivateFile(), false},
        {MagickLib::FileReadConfirmAccessMode, (std::filesystem::path(std::getenv("TMPDIR")) / "other").string(), false},
        {MagickLib::FileReadConfirmAccessMode, (std::filesystem::path(std::getenv("TMPDIR")) / "sub" / "gmA1").string(), false},
        {MagickLib::FileWriteConfirmAccessMode, dir.File("gmOut"), false},
        {MagickLib::FileExecuteConfirmAccessMode, "gs", false},
        {MagickLib::URLGetHTTPConfirmAccessMode, watch.Url(), false},
        {MagickLib::URLGetFTPConfirmAccessMode, "ftp://127.0.0.1/a.png", false},
        {MagickLib::URLGetFileConfirmAccessMode, "file://" + watch.PrivateFile(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MagickLib::MagickConfirmAccess(c.mode, c.path.c_str(), &exception) == MagickPass, c.allowed)
            << c.mode << " " << c.path;
    MagickLib::DestroyExceptionInfo(&exception);
}

// A metafile of two thousand full-frame fills keeps the library drawing for minutes; a read
// stops at its time limit, and the next read has its own.
TEST_F(ImageReaderTest, AReadStopsAtItsTimeLimit)
{
    std::vector<std::uint8_t> bytes = MetafileWithBitmap();
    const std::vector<std::uint8_t> fill = {7, 0, 0, 0, 0x1B, 0x04, 2, 0, 4, 0, 0, 0, 0, 0}; // a rectangle over it all
    bytes.erase(bytes.end() - 6, bytes.end());
    for (int i = 0; i < 2000; ++i)
        bytes.insert(bytes.end(), fill.begin(), fill.end());
    bytes.insert(bytes.end(), {3, 0, 0, 0, 0, 0});
    apptest::WriteBytes(dir.File("busy.wmf"), bytes);
    apptest::WritePicture(Sample(false), "PNG", dir.File("quick.png"));

    TImageReader reader;
    reader.SetTimeLimit(std::chrono::milliseconds(0));
    EXPECT_FALSE(reader.LoadFromFile(dir.File("busy.wmf"), ImageFileType("busy.wmf")));
    EXPECT_EQ(reader.LastFailure(), "Reading the picture took longer than 0 seconds, longer than Loopcraft waits for a picture");
    EXPECT_TRUE(reader.Bitmap().Empty());
    EXPECT_FALSE(reader.LoadFromFile(dir.File("quick.png"), 11));

    reader.SetTimeLimit(MaxImageReadTime);
    EXPECT_TRUE(reader.LoadFromFile(dir.File("quick.png"), 11)) << reader.LastFailure();
    EXPECT_EQ(reader.Bitmap().Width(), 8);
}

TEST_F(ImageReaderTest, TypesWithoutADecoderFailWithoutAMessage)
{
    for (const char* name : {"clip.avi", "scan.ljp"}) {
        apptest::WritePicture(Sample(false), "PNG", dir.File(name));
        TBitmap bitmap;
        EXPECT_EQ(LoadImageFile(dir.File(name), bitmap, ImageFileType(name)), -1) << name;
        EXPECT_TRUE(bitmap.Empty());
    }
    EXPECT_TRUE(services.Messages.empty());
}

TEST_F(ImageReaderTest, TheTypeDecidesTheDecoder)
{
    // A PNG file named as a JPEG file is refused rather than guessed.
    apptest::WritePicture(Sample(false), "PNG", dir.File("disguised.jpg"));
    TBitmap bitmap;
    EXPECT_EQ(LoadImageFile(dir.File("disguised.jpg"), bitmap, 1), -1);
    EXPECT_TRUE(services.Messages.empty());
    // Names the image library would otherwise read as instructions are plain names.
    apptest::WritePicture(Sample(false), "PNG", dir.File("frame[1].png"));
    EXPECT_EQ(LoadImageFile(dir.File("frame[1].png"), bitmap, 11), 0) << SharedImageReader().LastFailure();
}

TEST_F(ImageReaderTest, ManyColoursAreReducedTo256)
{
    Magick::Image image = apptest::Canvas(64, 64, Magick::Color("black"));
    for (unsigned y = 0; y < 64; ++y)
        for (unsigned x = 0; x < 64; ++x)
            image.pixelColor(x, y, Magick::ColorRGB(x / 63.0, y / 63.0, ((x + y) % 64) / 63.0));
    apptest::WritePicture(image, "PNG", dir.File("gradient.png"));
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

    // Asked for its colours in full, the same picture comes at 24 bits with every pixel as drawn.
    TBitmap full;
    ASSERT_EQ(LoadImageFile(dir.File("gradient.png"), full, 11, TPictureColors::Full), 0);
    EXPECT_EQ(full.PixelFormat(), platform::TPixelFormat::pf24bit);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_LE(Distance(full.PixelColor(x, y),
                               platform::RGBColor(static_cast<std::uint8_t>(x * 255 / 63), static_cast<std::uint8_t>(y * 255 / 63),
                                                  static_cast<std::uint8_t>(((x + y) % 64) * 255 / 63))),
                      3)
                << x << "," << y;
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
        Magick::Image image = apptest::Canvas(c.width, c.height, Magick::Color("black"));
        for (unsigned y = 0; y < c.height; ++y)
            for (unsigned x = 0; x < c.width; ++x) {
                const TColor colour = c.colour(x, y);
                image.pixelColor(x, y,
                                 Magick::ColorRGB(platform::RedOf(colour) / 255.0, platform::GreenOf(colour) / 255.0,
                                                  platform::BlueOf(colour) / 255.0));
            }
        apptest::WritePicture(image, "PNG", dir.File(c.name));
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
    apptest::WritePicture(Sample(false), "PNG", dir.File("good.png"));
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
