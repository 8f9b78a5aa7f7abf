// Bitmaps, BMP files, the canvas, icons, metafiles, pictures and the clipboard.
#include "platform/Bitmap.h"
#include "platform/Clipboard.h"
#include "platform/Exceptions.h"
#include "platform/Picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace platform;

namespace {

const TPixelFormat AllFormats[] = {TPixelFormat::pf1bit,  TPixelFormat::pf4bit,  TPixelFormat::pf8bit,
                                   TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                   TPixelFormat::pf32bit, TPixelFormat::pfDevice};

// Colours every format keeps exactly: black and white, and the pure primaries at full strength.
const TColor Exact[] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000};

std::vector<std::uint8_t> Bytes(TGraphic& graphic)
{
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    return stream.Bytes();
}

} // namespace

TEST(Bitmap, EveryFormatKeepsPixelsThroughConversionAndBMPFiles)
{
    for (const TPixelFormat format : AllFormats) {
        TBitmap bitmap(7, 3, TPixelFormat::pf24bit); // odd width: every row is padded
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                bitmap.SetPixelColor(x, y, x % 2 == 0 ? 0x000000 : 0xFFFFFF);
        bitmap.SetPixelColor(6, 2, 0xFFFFFF);
        bitmap.SetPixelFormat(format);
        EXPECT_EQ(bitmap.Stride() % 4, 0);
        TBitmap reloaded;
        TMemoryStream stream(Bytes(bitmap));
        reloaded.LoadFromStream(stream);
        EXPECT_EQ(reloaded.PixelFormat(), format == TPixelFormat::pfDevice ? TPixelFormat::pf32bit : format);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(reloaded.PixelColor(x, y), bitmap.PixelColor(x, y)) << static_cast<int>(format);
        EXPECT_EQ(reloaded.PixelColor(6, 2), 0xFFFFFFu);
        EXPECT_EQ(reloaded.PixelColor(1, 0), 0xFFFFFFu);
    }
    for (const TColor color : Exact) {
        TBitmap bitmap(1, 1, TPixelFormat::pf24bit);
        bitmap.SetPixelColor(0, 0, color);
        for (const TPixelFormat format : {TPixelFormat::pf4bit, TPixelFormat::pf8bit, TPixelFormat::pf15bit,
                                          TPixelFormat::pf16bit, TPixelFormat::pf32bit}) {
            TBitmap copy;
            copy.Assign(&bitmap);
            copy.SetPixelFormat(format);
            EXPECT_EQ(copy.PixelColor(0, 0), color) << static_cast<int>(format);
        }
    }
    // Without a colour table an indexed bitmap still makes a file that reads back.
    TBitmap bare(1, 1, TPixelFormat::pf8bit);
    bare.SetColorTable({});
    bare.ScanLine(0)[0] = 7;
    TBitmap back;
    TMemoryStream stream(Bytes(bare));
    back.LoadFromStream(stream);
    EXPECT_EQ(back.ScanLine(0)[0], 7);
}

// A bitmap of zero width holds rows without storage; growing it must copy nothing from them,
// since a copy from null data is undefined even for zero bytes (the sanitizer build shows it).
TEST(Bitmap, GrowsFromZeroWidth)
{
    TBitmap bitmap(0, 3, TPixelFormat::pf8bit);
    bitmap.SetSize(4, 3);
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_EQ(bitmap.Height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(bitmap.ScanLine(y)[x], 0) << x << "," << y;
}

TEST(Bitmap, WritesTheBMPLayout)
{
    TBitmap bitmap(3, 2, TPixelFormat::pf8bit);
    bitmap.SetColorTable({{10, 20, 30, 0}, {40, 50, 60, 0}});
    bitmap.ScanLine(0)[0] = 1; // top-left
    const auto bytes = Bytes(bitmap);
    ASSERT_EQ(bytes.size(), 14u + 40 + 2 * 4 + 2 * 4);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[10], 14 + 40 + 8); // pixel offset
    EXPECT_EQ(bytes[14 + 14], 8);      // bits per pixel
    EXPECT_EQ(bytes[14 + 32], 2);      // colours used
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 54, bytes.begin() + 58)), (std::vector<std::uint8_t>{30, 20, 10, 0}));
    // rows bottom-up, 4 bytes each: the top row comes last
    EXPECT_EQ(bytes[62 + 4], 1);
    EXPECT_EQ(bytes[62], 0);

    TBitmap wide(2, 1, TPixelFormat::pf16bit);
    const auto fields = Bytes(wide);
    EXPECT_EQ(fields[14 + 16], 3); // bit fields
    EXPECT_EQ(fields[54 + 1], 0xF8);
}

TEST(Bitmap, RefusesDamagedFiles)
{
    TBitmap good(4, 4, TPixelFormat::pf24bit);
    const auto bytes = Bytes(good);
    std::vector<std::vector<std::uint8_t>> cases = {
        {},
        {'B', 'M', 1, 2},
        std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 10), // pixels cut short
    };
    auto huge = bytes;
    huge[18] = 0xFF;
    huge[19] = 0xFF;
    huge[22] = 0xFF;
    huge[23] = 0xFF; // 65535 x 65535 declared in a tiny file
    cases.push_back(huge);
    auto rle = bytes;
    rle[30] = 1;
    cases.push_back(rle);
    // 2^27 x 1 pixels of 32 bits: a row of 2^29 bytes, which a 32-bit product wraps to none.
    auto wide = bytes;
    wide[18] = 0;
    wide[19] = 0;
    wide[20] = 0;
    wide[21] = 0x08;
    wide[22] = 1;
    wide[23] = 0;
    wide[28] = 32;
    cases.push_back(wide);
    for (const auto& c : cases) {
        TBitmap bitmap;
        TMemoryStream stream(c);
        EXPECT_THROW(bitmap.LoadFromStream(stream), EInvalidGraphic) << c.size();
    }
}

TEST(Bitmap, ReadsBitFieldsAndTopDownRows)
{
    // 2 x 2, 32 bits with an unusual channel order (red in the low byte), rows top-down.
    std::vector<std::uint8_t> file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 14 + 40 + 12, 0, 0, 0};
    auto put32 = [&file](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put32(40);
    put32(2);
    put32(static_cast<std::uint32_t>(-2));
    file.insert(file.end(), {1, 0, 32, 0});
    put32(3);
    for (int i = 0; i < 5; ++i)
        put32(0);
    put32(0x000000FF);
    put32(0x0000FF00);
    put32(0x00FF0000);
    put32(0x000000FF); // red
    put32(0x0000FF00); // green
    put32(0x00FF0000); // blue
    put32(0);
    TBitmap bitmap;
    TMemoryStream stream(file);
    bitmap.LoadFromStream(stream);
    EXPECT_EQ(bitmap.PixelColor(0, 0), RGBColor(255, 0, 0));
    EXPECT_EQ(bitmap.PixelColor(1, 0), RGBColor(0, 255, 0));
    EXPECT_EQ(bitmap.PixelColor(0, 1), RGBColor(0, 0, 255));
}

TEST(Canvas, CopiesStretchedAndMasked)
{
    TBitmap source(2, 1, TPixelFormat::pf24bit);
    source.SetPixelColor(0, 0, 0x0000FF);
    source.SetPixelColor(1, 0, 0x00FF00);
    TBitmap target(4, 2, TPixelFormat::pf24bit);
    int changes = 0;
    target.Canvas().OnChange = [&](TObject*) { ++changes; };
    target.Canvas().BrushColor = 0xFF0000;
    target.Canvas().FillRect({0, 0, 4, 2});
    target.Canvas().CopyRect({0, 0, 4, 2}, source, {0, 0, 2, 1});
    EXPECT_EQ(target.PixelColor(1, 1), 0x0000FFu);
    EXPECT_EQ(target.PixelColor(2, 0), 0x00FF00u);

    TBitmap mask(2, 1, TPixelFormat::pf1bit);
    mask.SetPixelColor(1, 0, 0xFFFFFF); // the right pixel is transparent
    target.Canvas().FillRect({0, 0, 4, 2});
    target.Canvas().CopyMasked({0, 0, 2, 1}, source, mask, {0, 0, 2, 1});
    EXPECT_EQ(target.PixelColor(0, 0), 0x0000FFu);
    EXPECT_EQ(target.PixelColor(1, 0), 0xFF0000u);
    EXPECT_GE(changes, 4);

    // Drawing outside the surface is clipped, not an error.
    target.Canvas().CopyRect({-3, -3, 10, 10}, source, {0, 0, 2, 1});
    source.SetTransparent(true);
    source.TransparentMode = TTransparentMode::tmFixed;
    source.TransparentColorValue = 0x00FF00;
    target.Canvas().FillRect({0, 0, 4, 2});
    target.Canvas().Draw(0, 0, source);
    EXPECT_EQ(target.PixelColor(1, 0), 0xFF0000u);
}

TEST(Icon, RoundTripsItsImageAndMask)
{
    TBitmap image(3, 2, TPixelFormat::pf24bit);
    image.SetPixelColor(0, 0, 0x123456);
    TBitmap mask(3, 2, TPixelFormat::pf1bit);
    mask.SetPixelColor(2, 1, 0xFFFFFF);
    TIcon icon(image, mask);
    TIcon reloaded;
    TMemoryStream stream(Bytes(icon));
    reloaded.LoadFromStream(stream);
    ASSERT_EQ(reloaded.Width(), 3);
    EXPECT_EQ(reloaded.Image()->PixelColor(0, 0), 0x123456u);
    EXPECT_NE(reloaded.Mask()->PixelColor(2, 1), 0u);
    EXPECT_EQ(reloaded.Mask()->PixelColor(0, 0), 0u);

    TBitmap target(3, 2, TPixelFormat::pf24bit);
    target.Canvas().BrushColor = 0xABCDEF;
    target.Canvas().FillRect({0, 0, 3, 2});
    target.Canvas().Draw(0, 0, reloaded);
    EXPECT_EQ(target.PixelColor(0, 0), 0x123456u);
    EXPECT_EQ(target.PixelColor(2, 1), 0xABCDEFu);
}

namespace {

// An icon file of one image: the directory, then a DIB header of width, twice height and bits,
// then dataBytes zero bytes.
std::vector<std::uint8_t> IconFile(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::size_t dataBytes)
{
    std::vector<std::uint8_t> out = {0, 0, 1, 0, 1, 0};
    auto put32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    out.insert(out.end(), {0, 0, 0, 0, 1, 0});
    out.push_back(static_cast<std::uint8_t>(bits));
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
    put32(static_cast<std::uint32_t>(40 + dataBytes));
    put32(22);
    put32(40);
    put32(width);
    put32(2 * height);
    out.insert(out.end(), {1, 0, static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8)});
    out.resize(out.size() + 24 + dataBytes, 0);
    return out;
}

} // namespace

TEST(Icon, RefusesDamagedFiles)
{
    const std::vector<std::uint8_t> cases[] = {
        IconFile(2, 2, 24, 4), // pixels cut short
        // Bits per pixel no bitmap has, at a width where their product wraps a 32-bit stride
        // to a few kilobytes that the file holds.
        IconFile(65537, 1, 65535, 16400),
        IconFile(1 << 15, 1 << 14, 1, 4096), // more pixels than a bitmap may hold
    };
    for (const auto& c : cases) {
        TIcon icon;
        TMemoryStream stream(c);
        EXPECT_THROW(icon.LoadFromStream(stream), EInvalidGraphic) << c.size();
    }
    TIcon icon;
    TMemoryStream good(IconFile(2, 2, 24, 2 * 8 + 2 * 4));
    icon.LoadFromStream(good);
    EXPECT_EQ(icon.Width(), 2);
}

TEST(Graphic, AFailedSaveLeavesTheFileThatWasThere)
{
    const auto path =
        std::filesystem::temp_directory_path() / ("loopcraft-graphic-" + std::to_string(::getpid()) + ".ico");
    TMemoryStream old(std::vector<std::uint8_t>{'o', 'l', 'd'});
    old.SaveToFile(path.string());
    TIcon empty;
    EXPECT_THROW(empty.SaveToFile(path.string()), EInvalidGraphicOperation);
    TMemoryStream kept;
    kept.LoadFromFile(path.string());
    EXPECT_EQ(kept.Bytes(), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    std::filesystem::remove(path);
}

TEST(Icon, RefusesAMaskOfAnotherSize)
{
    const TBitmap image(64, 4, TPixelFormat::pf24bit);
    const TBitmap narrow(1, 4, TPixelFormat::pf1bit);
    EXPECT_THROW(TIcon(image, narrow), EInvalidGraphic);
}

TEST(Metafile, DrawsScaledAndLeavesTheRestAlone)
{
    TMetafile metafile;
    metafile.SetSize(2, 2);
    metafile.AddRect({0, 0, 1, 1}, 0x0000FF);
    TMetafile copy;
    TMemoryStream stream(Bytes(metafile));
    copy.LoadFromStream(stream);
    TBitmap target(4, 4, TPixelFormat::pf24bit);
    target.Canvas().StretchDraw({0, 0, 4, 4}, copy);
    EXPECT_EQ(target.PixelColor(1, 1), 0x0000FFu);
    EXPECT_EQ(target.PixelColor(2, 2), 0u);

    // Rectangles from a file, far outside the picture: scaled, they must stay outside rather
    // than wrap back in, and one reaching past the end fills to the edge.
    TMetafile far;
    far.SetSize(4, 1);
    far.AddRect({1 << 30, 0, (1 << 30) + 1, 1}, 0x00FF00);
    TBitmap wide(16, 1, TPixelFormat::pf24bit);
    wide.Canvas().StretchDraw({0, 0, 16, 1}, far);
    EXPECT_EQ(wide.PixelColor(0, 0), 0u);
    TMetafile long_;
    long_.SetSize(4, 1);
    long_.AddRect({0, 0, INT32_MAX, 1}, 0x00FF00);
    TBitmap shifted(8, 1, TPixelFormat::pf24bit);
    shifted.Canvas().StretchDraw({2, 0, 6, 1}, long_);
    EXPECT_EQ(shifted.PixelColor(1, 0), 0u);
    EXPECT_EQ(shifted.PixelColor(7, 0), 0x00FF00u);
}

TEST(Picture, ChoosesTheGraphicByExtension)
{
    const std::string path = ::testing::TempDir() + "picture-test.BMP";
    TBitmap bitmap(2, 2, TPixelFormat::pf24bit);
    bitmap.SaveToFile(path);
    TPicture picture;
    picture.LoadFromFile(path);
    ASSERT_NE(dynamic_cast<TBitmap*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 2);
    EXPECT_THROW(picture.LoadFromFile("x.unknown"), EInvalidGraphic);
    std::remove(path.c_str());
}

TEST(Clipboard, NamedFormatsAndRefusal)
{
    const TClipboardFormat format = RegisterClipboardFormat("Test Format");
    EXPECT_EQ(RegisterClipboardFormat("Test Format"), format);
    EXPECT_GE(format, 0xC000u);
    EXPECT_EQ(ClipboardFormatName(format), "Test Format");
    EXPECT_TRUE(Clipboard().SetData(format, {1, 2}));
    EXPECT_EQ(Clipboard().GetData(format).value(), (std::vector<std::uint8_t>{1, 2}));
    Clipboard().OnStore = [](TClipboardFormat, const std::vector<std::uint8_t>&) { return false; };
    EXPECT_FALSE(Clipboard().SetData(format, {3}));
    Clipboard().OnStore = nullptr;
    Clipboard().Clear();
    EXPECT_FALSE(Clipboard().HasFormat(format));
}
