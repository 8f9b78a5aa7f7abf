// loopcraft-cli import: bitmap files in, one-frame GIF files out, with each reduction method
// and dither kind, and the exit codes scripts rely on.
#include "gif/GIFImage.h"
#include "CliFixture.h"
#include "support/GifBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;
using testsupport::ByteVector;

namespace {

// Channels are ints from 0 to 255, so Gradient's sums cannot wrap; they are narrowed to bytes only
// when written.
struct Rgb {
    int r, g, b;
};

// Little-endian, lowest byte first: Put(out, 54, 4) appends 0x36 0 0 0. Every call here asks for
// at most 4 bytes.
void Put(ByteVector& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A BMP file: 24 bits per pixel, or 8 bits with a colour table when table is given. Rows are
// stored bottom-up and padded to 4 bytes; pixels are given top row first.
ByteVector Bmp(int width, int height, const std::vector<Rgb>& pixels)
{
    // Each row of 3-byte pixels is rounded up to a multiple of 4: width 7 gives 21 bytes, so
    // stride 24 and 3 padding bytes.
    const int stride = (width * 3 + 3) / 4 * 4;
    ByteVector out{'B', 'M'};
    // The whole file: 14 bytes of file header and 40 of info header, then the rows.
    Put(out, 54 + stride * height, 4);
    Put(out, 0, 4);
    // At 24 bits there is no colour table, so the pixels start right after the 54 header bytes.
    Put(out, 54, 4);
    Put(out, 40, 4);
    Put(out, width, 4);
    // A positive height marks the rows as stored bottom-up.
    Put(out, height, 4);
    Put(out, 1, 2);
    Put(out, 24, 2);
    // Compression none, image size, both resolutions, colours used and important colours, all
    // zero.
    for (int i = 0; i < 6; ++i)
        Put(out, 0, 4);
    // The bottom row is written first, while pixels[y * width + x] counts from the top row.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Rgb& c = pixels[static_cast<std::size_t>(y) * width + x];
            // BMP stores each pixel as blue, green, red.
            out.insert(out.end(), {std::uint8_t(c.b), std::uint8_t(c.g), std::uint8_t(c.r)});
        }
        out.resize(out.size() + static_cast<std::size_t>(stride - width * 3), 0);
    }
    return out;
}

// The 8-bit counterpart of Bmp: a colour table of table.size() entries, then one index byte per
// pixel, rows bottom-up.
ByteVector Bmp8(int width, int height, const std::vector<Rgb>& table, const std::vector<std::uint8_t>& indices)
{
    // One byte a pixel: width 3 or 2 both give a stride of 4.
    const int stride = (width + 3) / 4 * 4;
    // The table sits between header and pixels at 4 bytes an entry: 3 entries put the pixels at
    // 66.
    const int offset = 54 + 4 * static_cast<int>(table.size());
    ByteVector out{'B', 'M'};
    Put(out, offset + stride * height, 4);
    Put(out, 0, 4);
    Put(out, offset, 4);
    Put(out, 40, 4);
    Put(out, width, 4);
    Put(out, height, 4);
    Put(out, 1, 2);
    Put(out, 8, 2);
    Put(out, 0, 4);
    Put(out, 0, 4);
    Put(out, 0, 4);
    Put(out, 0, 4);
    // Colours used: tells a reader how many table entries there are, so the table may be shorter
    // than 256.
    Put(out, static_cast<std::uint32_t>(table.size()), 4);
    Put(out, 0, 4);
    for (const Rgb& c : table)
        out.insert(out.end(), {std::uint8_t(c.b), std::uint8_t(c.g), std::uint8_t(c.r), 0});
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x)
            out.push_back(indices[static_cast<std::size_t>(y) * width + x]);
        out.resize(out.size() + static_cast<std::size_t>(stride - width), 0);
    }
    return out;
}

// A smooth picture with thousands of colours.
std::vector<Rgb> Gradient(int width, int height)
{
    // Red follows x, green follows y, blue their sum; at width 64, x = 63 gives 63 * 255 / 63 =
    // 255. Width and height must be above 1, or a divisor is zero.
    std::vector<Rgb> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back({x * 255 / (width - 1), y * 255 / (height - 1), (x + y) * 255 / (width + height - 2)});
    return pixels;
}

// The colours of a GIF's first frame, top row first.
struct Decoded {
    // Left at zero and empty when the file has no frame.
    int frames = 0, width = 0, height = 0;
    std::vector<Rgb> pixels;
    std::set<std::uint32_t> colors;
};

Decoded Decode(const fs::path& path)
{
    gif::TGIFImage document;
    document.LoadFromFile(path.string());
    Decoded d;
    d.frames = document.Frames()->ItemCount();
    // With no frame, width and height stay 0, so the callers' size asserts fail instead of reading
    // Frame(0).
    if (d.frames == 0)
        return d;
    gif::TGIFSubImage* frame = document.Frame(0);
    d.width = frame->Width();
    d.height = frame->Height();
    // Only the first frame, at its own size, not the screen's.
    for (int i = 0; i < d.width * d.height; ++i) {
        const platform::TColor c = frame->EffectiveColorMap()->ColorAt(frame->Pixels()[i]);
        // TColor keeps red in the lowest byte, green above it and blue in bits 16 to 23, as this
        // unpacking reads it.
        d.pixels.push_back({int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)});
        // Distinct colours as packed TColor values, for the palette-size checks.
        d.colors.insert(c);
    }
    return d;
}

class ImportTest : public CliFixture {};

} // namespace

// Few colours come back exactly with the defaults (octree, Floyd-Steinberg, depth 8).
TEST_F(ImportTest, DefaultsKeepAFewColoursExactly)
{
    std::vector<Rgb> pixels;
    const Rgb colors[] = {{200, 30, 40}, {10, 250, 90}, {0, 0, 0}, {255, 255, 255}, {90, 90, 200}};
    // (i * 7 / 3) % 5 gives 0, 2, 4, 2, 4, 1, 4, 1, 3 for i = 0 to 8, so all five colours appear.
    for (int i = 0; i < 7 * 5; ++i)
        pixels.push_back(colors[(i * 7 / 3) % 5]);
    const fs::path in = Write("few.bmp", Bmp(7, 5, pixels));
    const fs::path out = FDir / "few.gif";
    const CliRun run = Cli("import " + in.string() + " " + out.string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Decoded d = Decode(out);
    EXPECT_EQ(d.frames, 1);
    ASSERT_EQ(d.width, 7);
    ASSERT_EQ(d.height, 5);
    // Every pixel must match exactly: no colour was merged and no dither error moved any.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_EQ(d.pixels[i].r, pixels[i].r) << i;
        EXPECT_EQ(d.pixels[i].g, pixels[i].g) << i;
        EXPECT_EQ(d.pixels[i].b, pixels[i].b) << i;
    }
}

// Each method's palette bounds the colours of the result, with and without dithering.
TEST_F(ImportTest, MethodsLimitTheColours)
{
    const fs::path in = Write("gradient.bmp", Bmp(64, 48, Gradient(64, 48)));
    const auto grey = [](std::uint32_t c) { return (c & 0xFF) == ((c >> 8) & 0xFF) && (c & 0xFF) == ((c >> 16) & 0xFF); };
    // most bounds the number of distinct colours; allowed, when set, must accept each one. The
    // web216 check wants every channel a multiple of 51, six levels a channel.
    const struct {
        std::string options;
        std::size_t most;
        std::function<bool(std::uint32_t)> allowed;
    } cases[] = {
        {"", 256, nullptr},
        {"--method octree --depth 3", 8, nullptr},
        {"--method octree --depth 5 --dither none", 32, nullptr},
        {"--method octree-system --dither stucki", 256, nullptr},
        {"--method web216 --dither sierra",
         216,
         [](std::uint32_t c) { return (c & 0xFF) % 51 == 0 && ((c >> 8) & 0xFF) % 51 == 0 && (c >> 16) % 51 == 0; }},
        {"--method gray256 --dither jajuni", 256, grey},
        {"--method bw --dither stevenson", 2, [](std::uint32_t c) { return c == 0 || c == 0xFFFFFF; }},
        {"--method gray4 --dither burkes",
         4,
         [](std::uint32_t c) { return c == 0 || c == 0x808080 || c == 0xC0C0C0 || c == 0xFFFFFF; }},
        {"--method system20 --dither floyd", 20, nullptr},
        {"--method halftone --dither none", 256, nullptr},
    };
    for (const auto& c : cases) {
        const fs::path out = FDir / "out.gif";
        // Removed first, so a run that writes nothing cannot be judged by the previous case's
        // file.
        fs::remove(out);
        const CliRun run = Cli("import " + in.string() + " " + out.string() + " " + c.options);
        ASSERT_EQ(run.exitCode, 0) << c.options << ": " << run.err;
        const Decoded d = Decode(out);
        EXPECT_EQ(d.frames, 1) << c.options;
        EXPECT_EQ(d.width, 64) << c.options;
        EXPECT_EQ(d.height, 48) << c.options;
        EXPECT_LE(d.colors.size(), c.most) << c.options;
        // At least two colours, or as many as most allows if fewer: the gradient must not collapse
        // to one.
        EXPECT_GE(d.colors.size(), std::min<std::size_t>(c.most, 2)) << c.options;
        if (c.allowed) {
            for (std::uint32_t color : d.colors)
                EXPECT_TRUE(c.allowed(color)) << c.options << ": " << std::hex << color;
        }
    }
}

// keep: a picture with few colours imports as it is; one with more than 256 cannot.
TEST_F(ImportTest, KeepNeedsAtMost256Colours)
{
    std::vector<Rgb> few;
    // r = i and g = 255 - i make all 256 pixels different, exactly a full GIF table.
    for (int i = 0; i < 16 * 16; ++i)
        few.push_back({i, 255 - i, 7});
    const fs::path ok = Write("256.bmp", Bmp(16, 16, few));
    const fs::path out = FDir / "keep.gif";
    ASSERT_EQ(Cli("import " + ok.string() + " " + out.string() + " --method keep").exitCode, 0);
    EXPECT_EQ(Decode(out).colors.size(), 256u);

    // A 64 x 48 gradient has far more than 256 colours, so keep must fail.
    const fs::path many = Write("many.bmp", Bmp(64, 48, Gradient(64, 48)));
    const fs::path target = FDir / "target.gif";
    const CliRun run = Cli("import " + many.string() + " " + target.string() + " --method keep");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Color table overflow"), std::string::npos) << run.err;
    // A failed import leaves no output file behind.
    EXPECT_FALSE(fs::exists(target));
}

// A palette bitmap keeps its own colours whatever the method.
TEST_F(ImportTest, PaletteBitmapsKeepTheirColours)
{
    // Three table colours that a bw reduction could not give, so matching them shows the table was
    // kept.
    const std::vector<Rgb> table = {{1, 2, 3}, {250, 100, 50}, {60, 70, 80}};
    const std::vector<std::uint8_t> indices = {0, 1, 2, 1, 2, 0};
    const fs::path in = Write("palette.bmp", Bmp8(3, 2, table, indices));
    const fs::path out = FDir / "palette.gif";
    const CliRun run = Cli("import " + in.string() + " " + out.string() + " --method bw");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Decoded d = Decode(out);
    ASSERT_EQ(d.pixels.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(d.pixels[i].r, table[indices[i]].r);
        EXPECT_EQ(d.pixels[i].g, table[indices[i]].g);
        EXPECT_EQ(d.pixels[i].b, table[indices[i]].b);
    }
}

TEST_F(ImportTest, ExitCodes)
{
    const fs::path in = Write("in.bmp", Bmp(2, 2, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}));
    // Six bytes of a GIF signature: not a BMP, so reading it fails.
    const fs::path notBmp = Write("not.bmp", {'G', 'I', 'F', '8', '9', 'a'});
    // All cases share this output, and each one must leave it absent.
    const std::string out = (FDir / "o.gif").string();
    const struct {
        std::string args;
        int exitCode;
        std::string err;
    } cases[] = {
        {"import", 2, "Usage"},
        {"import " + in.string(), 2, "Usage"},
        {"import " + in.string() + " " + out + " extra", 2, "Usage"},
        {"import " + in.string() + " " + out + " --method", 2, "--method needs a value"},
        {"import " + in.string() + " " + out + " --method median", 2, "unknown method 'median'"},
        {"import " + in.string() + " " + out + " --dither atkinson", 2, "unknown dither 'atkinson'"},
        {"import " + in.string() + " " + out + " --depth 2", 2, "--depth"},
        {"import " + in.string() + " " + out + " --depth 9", 2, "--depth"},
        {"import " + in.string() + " " + out + " --depth 8x", 2, "--depth"},
        {"import " + in.string() + " " + out + " --fast", 2, "unknown option '--fast'"},
        {"import " + (FDir / "missing.bmp").string() + " " + out, 1, "missing.bmp"},
        {"import " + notBmp.string() + " " + out, 1, "not.bmp"},
        {"import " + in.string() + " " + (FDir / "no" / "such" / "dir.gif").string(), 1, "dir.gif"},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args << ": " << run.err;
        EXPECT_FALSE(fs::exists(out)) << c.args;
    }
    // --help exits 0 and lists the methods on standard output.
    const CliRun help = Cli("import --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("octree-system"), std::string::npos);
    // The one successful run comes after the loop, since it creates the file the loop checks is
    // absent.
    EXPECT_EQ(Cli("import " + in.string() + " " + out + " --depth 3 --dither none").exitCode, 0);
}

// A palette bitmap whose pixels point past its own palette is a damaged input: the error names
// the bitmap, not the GIF file that could not be made of it.
TEST_F(ImportTest, PixelsPastThePaletteBlameTheBitmap)
{
    // Two table entries, yet the second pixel asks for entry 7.
    const fs::path in = Write("short-palette.bmp", Bmp8(2, 1, {{1, 2, 3}, {4, 5, 6}}, {0, 7}));
    const fs::path out = FDir / "out.gif";
    const CliRun run = Cli("import " + in.string() + " " + out.string());
    EXPECT_EQ(run.exitCode, 1);
    // One line: the program name, the bitmap's path and the reason.
    EXPECT_EQ(run.err, "loopcraft-cli: " + in.string() + ": Color not in color table\n");
    EXPECT_FALSE(fs::exists(out));
}
