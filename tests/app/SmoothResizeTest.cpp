// Scaling with the Lanczos filter: the animation afterwards shows what FFmpeg's own Lanczos
// scaler makes of the pictures it showed before, frame for frame, up to the colours a GIF
// frame can hold.
#include "AppTestSupport.h"
#include "ComposedFrames.h"
#include "app/EditModel.h"
#include "app/GifRoutines.h"
#include "app/ImageGeometry.h"
#include "support/FFmpegTool.h"
#include "support/GifBuilder.h"

#include <cmath>

namespace {

using apptest::Composed;
using apptest::TPicture;
using testsupport::GifBuilder;
using testsupport::Rgb;

// The 6 x 6 x 6 colour cube, then 40 greys.
std::vector<Rgb> CubeAndGreys()
{
    // 216 cube colours fill indices 0 to 215, with channel steps of 51 (0, 51, …, 255). The 40
    // greys fill indices 216 to 255, running 10, 16, … up to 244 at i = 39. That makes a full
    // 256-entry table whose last index, 255, serves as the transparent index.
    std::vector<Rgb> colours;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                colours.push_back({static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51),
                                   static_cast<std::uint8_t>(b * 51)});
    for (int i = 0; i < 40; ++i)
        colours.push_back({static_cast<std::uint8_t>(i * 6 + 10), static_cast<std::uint8_t>(i * 6 + 10),
                           static_cast<std::uint8_t>(i * 6 + 10)});
    return colours;
}

// Integer division by 51 picks the cube step for each channel. For example, (255, 102, 0) gives
// 36·5 + 6·2 + 0 = 192. Channel inputs must stay within 0 to 255 so that each step lands in 0 to
// 5.
std::uint8_t Cube(int r, int g, int b) { return static_cast<std::uint8_t>(36 * (r / 51) + 6 * (g / 51) + b / 51); }

// width x height pixels of cube colours in smooth gradients and waves, as a rendered scene has
// them; every transparentEvery-th diagonal transparent (index 255).
std::vector<std::uint8_t> Pattern(int width, int height, int seed, int transparentEvery = 0)
{
    // Pixels are laid out row-major. When transparentEvery is non-zero, every pixel whose x + y is
    // a multiple of it takes index 255, which forms diagonal stripes. The seed shifts the
    // gradients and the wave so that each frame differs.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(transparentEvery != 0 && (x + y) % transparentEvery == 0
                                 ? 255
                                 : Cube((x * 255 / width + seed) % 256, (y * 255 / height + 2 * seed) % 256,
                                        static_cast<int>(127.5 + 127 * std::sin((x + seed) / 7.0) * std::cos(y / 5.0))));
    return pixels;
}

// An optimized, fully drawn animation: a whole first frame, then parts of the screen with
// transparency, a table of their own and each disposal that keeps the screen drawn.
std::vector<std::uint8_t> Drawn()
{
    // The reversed table given to the third frame maps the same indices to different colours, so
    // composing it right depends on honouring the local table. The four delays are 10, 20, 30 and
    // 40 centiseconds, and they are checked after resizing.
    std::vector<Rgb> own = CubeAndGreys();
    std::reverse(own.begin(), own.end());
    return GifBuilder()
        .Screen(48, 36)
        .GlobalTable(CubeAndGreys())
        .Loop(0)
        .Control(10, 1)
        .Image(0, 0, 48, 36, Pattern(48, 36, 0))
        .Control(20, 3, 255)
        .Image(5, 4, 20, 14, Pattern(20, 14, 60, 5))
        .Control(30, 0, 255)
        .Image(18, 10, 24, 20, Pattern(24, 20, 120, 3), testsupport::ImageOptions().LocalTable(own))
        .Control(40, 1)
        .Image(30, 20, 18, 16, Pattern(18, 16, 200))
        .Trailer()
        .Bytes();
}

// Pictures scaled by FFmpeg's Lanczos scaler, in planar RGB so that no other colour space
// comes between.
std::vector<TPicture> ReferenceScaled(const std::vector<TPicture>& pictures, int width, int height,
                                      const apptest::TempDir& dir)
{
    // Each pixel is packed as R, G, B bytes with alpha dropped. The pictures are concatenated as
    // successive raw frames, all sized after the first picture.
    std::vector<std::uint8_t> raw;
    for (const TPicture& picture : pictures)
        for (const std::uint32_t pixel : picture.Pixels)
            for (const int shift : {16, 8, 0})
                raw.push_back(static_cast<std::uint8_t>(pixel >> shift));
    const std::string in = dir.File("shown.rgb");
    const std::string out = dir.File("scaled.rgb");
    apptest::WriteBytes(in, raw);
    // The frames are converted to planar gbrp before scaling and back to rgb24 afterwards, so the
    // Lanczos filter works on RGB directly. An error text from MakeClip yields an empty result,
    // which the caller treats as a reason to skip.
    const std::string error = testsupport::MakeClip(
        "-f rawvideo -pix_fmt rgb24 -s " + std::to_string(pictures[0].Width) + "x" + std::to_string(pictures[0].Height) +
            " -i " + testsupport::ShellQuoted(in) + " -vf format=gbrp,scale=" + std::to_string(width) + ":" +
            std::to_string(height) + ":flags=lanczos+accurate_rnd+full_chroma_int,format=rgb24 -f rawvideo",
        out);
    if (!error.empty())
        return {};
    const std::vector<std::uint8_t> bytes = apptest::ReadBytes(out);
    std::vector<TPicture> scaled;
    std::size_t at = 0;
    // Each output frame takes width·height RGB triples from the byte stream in order. The pixels
    // are made fully opaque to match the composed pictures.
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        TPicture picture{width, height, {}};
        for (int p = 0; p < width * height && at + 2 < bytes.size(); ++p, at += 3)
            picture.Pixels.push_back(0xFF000000u | std::uint32_t{bytes[at]} << 16 | std::uint32_t{bytes[at + 1]} << 8 |
                                     bytes[at + 2]);
        scaled.push_back(std::move(picture));
    }
    return scaled;
}

// This is the PSNR over the R, G and B channels of all pixels: the mean squared difference is put
// into 10·log10(255²/mean). A mean of 65.025 gives 10·log10(1000) = 30 dB, the threshold used
// below. Identical pictures return 99 rather than infinity.
double Psnr(const TPicture& a, const TPicture& b)
{
    double squares = 0;
    for (std::size_t i = 0; i < a.Pixels.size(); ++i)
        for (const int shift : {16, 8, 0}) {
            const double d = static_cast<double>((a.Pixels[i] >> shift) & 0xFF) - ((b.Pixels[i] >> shift) & 0xFF);
            squares += d * d;
        }
    const double mean = squares / (3.0 * static_cast<double>(a.Pixels.size()));
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

class SmoothResize : public apptest::AppTest {};

// One size shrinks and one enlarges, neither by a whole ratio. The resized document is saved and
// reloaded, so the checks cover the written file. The 30 dB bound leaves room for reducing each
// frame back to a GIF palette.
TEST_F(SmoothResize, ShowsWhatALanczosScalerMakesOfEachFrameShown)
{
    auto document = apptest::Document(Drawn());
    const std::vector<TPicture> before = Composed(*document);
    ASSERT_EQ(before.size(), 4u);
    for (const auto& [width, height] : {std::pair{30, 22}, std::pair{97, 70}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const std::vector<TPicture> reference = ReferenceScaled(before, width, height, dir);
        if (reference.empty())
            GTEST_SKIP() << "FFmpeg's scaler is not at hand";
        auto scaled = apptest::Document(Drawn());
        app::ResizeSmooth(*scaled, width, height);
        platform::TMemoryStream stream;
        scaled->SaveToStream(stream);
        auto written = apptest::Document(stream.Bytes());
        ASSERT_EQ(written->Width(), width);
        ASSERT_EQ(written->Height(), height);
        const std::vector<TPicture> after = Composed(*written);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_GE(Psnr(after[i], reference[i]), 30.0);
            // Delays of 10, 20, 30 and 40 and the loop count of 0 must survive the resize
            // unchanged.
            EXPECT_EQ(app::FindControlRecord(*written->Frame(static_cast<int>(i)))->DelayCentis(), 10 * (i + 1));
        }
        EXPECT_EQ(app::GetPlayCount(*written), 0);
    }
}

// At 80 × 60 the second frame's area spans x 0 to 39, the hole its disposal leaves in the third
// picture. The third frame covers x 60 to 79 and y 0 to 19. Margins of about 3 pixels around x =
// 40 and the left edge keep the checks clear of pixels the filter blends across a boundary.
TEST_F(SmoothResize, WhatWasUndrawnStaysUndrawn)
{
    // The second frame clears its place to nothing: the third frame shows a hole there.
    auto document = apptest::Document(GifBuilder()
                                          .Screen(40, 30)
                                          .GlobalTable(CubeAndGreys())
                                          .Control(10, 1)
                                          .Image(0, 0, 40, 30, Pattern(40, 30, 9))
                                          .Control(10, 2)
                                          .Image(0, 0, 20, 30, Pattern(20, 30, 90))
                                          .Control(10, 1)
                                          .Image(30, 0, 10, 10, Pattern(10, 10, 150))
                                          .Trailer()
                                          .Bytes());
    app::ResizeSmooth(*document, 80, 60);
    const std::vector<TPicture> after = Composed(*document);
    ASSERT_EQ(after.size(), 3u);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            // Well inside the hole, and well inside what stays drawn beside it.
            if (x > 2 && x < 37) {
                EXPECT_EQ(after[2].At(x, y), 0u) << x << "," << y;
            }
            if (x > 42 || (x > 2 && x < 37)) {
                EXPECT_NE(after[1].At(x, y), 0u) << x << "," << y;
            }
            if (x > 42 && x < 57) {
                EXPECT_NE(after[2].At(x, y), 0u) << x << "," << y;
            }
        }
}

// Resize through the model is a single undoable edit, and undoing it must give back a
// byte-identical save for both filters.
TEST_F(SmoothResize, IsOneStepOfTheModelAndSizesItCannotTakeChangeNothing)
{
    const std::string file = dir.File("drawn.gif");
    apptest::WriteBytes(file, Drawn());
    app::TEditModel model;
    ASSERT_TRUE(model.Open(file));
    // Serializes the current document so that states can be compared byte for byte.
    const auto saved = [&model] {
        platform::TMemoryStream stream;
        model.Document().SaveToStream(stream);
        return stream.Bytes();
    };
    const std::vector<std::uint8_t> original = saved();
    for (const app::TResizeFilter filter : {app::TResizeFilter::Lanczos, app::TResizeFilter::Nearest}) {
        ASSERT_TRUE(model.Resize(24, 18, filter));
        EXPECT_EQ(model.Document().Width(), 24);
        EXPECT_EQ(model.UndoEdit(), app::TEditId::Resize);
        EXPECT_EQ(model.FrameCount(), 4);
        model.Undo();
        EXPECT_EQ(saved(), original);
    }
    // A zero width, the unchanged size, and 65536 (past the 16-bit limit of GIF screen dimensions)
    // are each refused, and none of them leaves an undo entry.
    EXPECT_FALSE(model.Resize(0, 10, app::TResizeFilter::Nearest));
    EXPECT_FALSE(model.Resize(48, 36, app::TResizeFilter::Lanczos));
    EXPECT_FALSE(model.Resize(65536, 10, app::TResizeFilter::Nearest));
    EXPECT_EQ(model.UndoEdit(), std::nullopt);
}

} // namespace
