// Quantizers side by side on the generated pictures: PSNR against the true-colour source and
// wall-clock milliseconds, medians of the runs.
//
//   quantizer-bench [--size WxH] [--repeat N] [--pngquant PATH] [--only NAME]
//
// - gm, gm+dither: GraphicsMagick's quantizer (Magick::Image::quantizeColors(256), quantize())
//   with its dither off and on; timed: the quantize call on an image made from the pixels.
// - octree+fs: our ReduceBitmap(redOctree, depth 8, Floyd-Steinberg), the library's reduction.
// - wu, wu+fs: ReduceBitmapWu(256) without and with Floyd-Steinberg.
// - pngquant, pngquant-nofs: the pngquant program on a PNG (written and read back through
//   GraphicsMagick), with its default dithering and with --nofs; timed: the whole process, so
//   its figure includes reading and writing the PNG files.
#include "Pictures.h"

#include "gif/ColorReduction.h"
#include "gif/WuQuantizer.h"
#include "platform/Bitmap.h"

#include <Magick++.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

using reduction_bench::Picture;
using reduction_bench::ToBitmap;
using Clock = std::chrono::steady_clock;

namespace {

// The reduced picture as 3 bytes a pixel, red, green, blue.
using Rgb = std::vector<std::uint8_t>;

// Channel c of the reduced RGB pixel is compared with source byte 2 - c, because the source is
// stored blue first; for example, red (c = 0) reads source byte 2. The mean squared error is taken
// over all three channels of every pixel. An exact match gives an MSE of 0 and is reported as 99
// dB instead of infinity. An MSE of 1 gives 10 * log10(65025), about 48.13 dB. rgb must hold at
// least 3 bytes for each source pixel.
double Psnr(const Picture& source, const Rgb& rgb)
{
    double squares = 0;
    // The product is formed in std::size_t, not int, so large sizes do not overflow the pixel
    // count.
    const std::size_t pixels = static_cast<std::size_t>(source.width) * source.height;
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = double(source.bgr[3 * i + 2 - c]) - double(rgb[3 * i + c]);
            squares += d * d;
        }
    const double mse = squares / (3.0 * double(pixels));
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Each byte of a reduced scan line is used as an index into the bitmap's colour table. The entry
// is written out red, green, blue, the order Psnr expects.
Rgb FromReduced(const platform::TBitmap& reduced)
{
    Rgb rgb;
    rgb.reserve(static_cast<std::size_t>(reduced.Width()) * reduced.Height() * 3);
    const auto& table = reduced.ColorTable();
    for (int y = 0; y < reduced.Height(); ++y) {
        const std::uint8_t* row = reduced.ScanLine(y);
        for (int x = 0; x < reduced.Width(); ++x) {
            const platform::TPaletteEntry& e = table[row[x]];
            rgb.insert(rgb.end(), {e.Red, e.Green, e.Blue});
        }
    }
    return rgb;
}

// Magick exports the whole image as 8-bit R, G, B bytes straight into the buffer. The buffer is
// sized before the call to columns x rows x 3.
Rgb FromMagick(Magick::Image& image)
{
    Rgb rgb(static_cast<std::size_t>(image.columns()) * image.rows() * 3);
    image.write(0, 0, image.columns(), image.rows(), "RGB", Magick::CharPixel, rgb.data());
    return rgb;
}

// One quantizer: runs once on the picture and gives the result and the milliseconds it took.
using Run = std::function<double(const Picture&, Rgb&)>;

// The 24-bit copy is built before the clock starts, and the result is converted to RGB after it
// stops. Only the reduce call is timed. Each call makes its own copy, so a reduction that changes
// its input cannot affect the next run.
double Ours(const Picture& picture, Rgb& out, const std::function<std::unique_ptr<platform::TBitmap>(platform::TBitmap&)>& reduce)
{
    const auto copy = ToBitmap(picture);
    const auto start = Clock::now();
    const auto reduced = reduce(*copy);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    out = FromReduced(*reduced);
    return ms;
}

// The Magick image is built from the BGR bytes, and the colour count and dither options are set
// before timing. Only quantize() falls inside the measured span.
double GraphicsMagick(const Picture& picture, Rgb& out, bool dither)
{
    Magick::Image image(static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height), "BGR",
                        Magick::CharPixel, picture.bgr.data());
    image.quantizeColors(256);
    image.quantizeDither(dither);
    const auto start = Clock::now();
    image.quantize();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    out = FromMagick(image);
    return ms;
}

// program is the pngquant executable; dir is the run's temporary directory, which holds the input
// and output PNGs.
struct PngQuant {
    std::string program;
    std::string dir;
    double operator()(const Picture& picture, Rgb& out, bool dither) const
    {
        // The input PNG is named after the picture. It is written only if it is missing, so every
        // later run and both pngquant columns reuse the first one written.
        const std::string in = dir + "/" + picture.name + ".png", result = dir + "/" + picture.name + "-q.png";
        if (!std::filesystem::exists(in)) {
            Magick::Image image(static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height), "BGR",
                                Magick::CharPixel, picture.bgr.data());
            image.depth(8);
            image.write("PNG24:" + in);
        }
        // The program and the paths are wrapped in single quotes for the shell. --force lets each
        // run overwrite the result left by the previous one, and --nofs is added only when
        // dithering is off.
        const std::string command = "'" + program + "' --force --output '" + result + "'" +
                                    (dither ? "" : " --nofs") + " 256 '" + in + "'";
        const auto start = Clock::now();
        const int status = std::system(command.c_str());
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // A non-zero status throws. main catches it, prints "failed" in that cell and makes the
        // exit status 1.
        if (status != 0)
            throw std::runtime_error("pngquant failed: " + command);
        Magick::Image image(result);
        out = FromMagick(image);
        return ms;
    }
};

// values is taken by value, so the caller's order is not changed by the sort. With an even count
// the two middle values are averaged: {3, 1, 4, 2} sorts to 1, 2, 3, 4 and gives 2.5.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Exit status 2 marks a usage error.
int Usage()
{
    std::cerr << "usage: quantizer-bench [--size WxH] [--repeat N] [--pngquant PATH] [--only NAME]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Magick::InitializeMagick(argv[0]);
    int width = 1024, height = 768, repeat = 5;
    std::string pngquant = "/usr/bin/pngquant", only;
    // An option given without its value falls through to the final else and ends with usage.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)
                return Usage();
        } else if (arg == "--repeat" && i + 1 < argc) {
            // A non-number gives 0 from atoi, and the clamp turns it into a single run. This also
            // keeps Median away from an empty list.
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--pngquant" && i + 1 < argc) {
            pngquant = argv[++i];
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else {
            return Usage();
        }
    }
    // mkdtemp replaces the XXXXXX in place, so afterwards dirTemplate holds the created
    // directory's path. That path is given to PngQuant and removed at the end.
    char dirTemplate[] = "/tmp/quantizer-bench-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const PngQuant quant{pngquant, dirTemplate};
    // If the program is not executable, the pngquant columns print n/a instead of failing on every
    // picture.
    const bool havePngquant = access(pngquant.c_str(), X_OK) == 0;

    struct Quantizer {
        const char* name;
        Run run;
    };
    // The table's order fixes the column order. The pngquant lambdas capture quant by reference,
    // which stays valid because quant lives until main returns.
    const std::vector<Quantizer> quantizers = {
        {"gm", [](const Picture& p, Rgb& out) { return GraphicsMagick(p, out, false); }},
        {"gm+dither", [](const Picture& p, Rgb& out) { return GraphicsMagick(p, out, true); }},
        {"octree+fs",
         [](const Picture& p, Rgb& out) {
             return Ours(p, out, [](platform::TBitmap& b) {
                 return gif::ReduceBitmap(b, gif::redOctree, gif::ditherFloydSteinberg, nullptr, 8);
             });
         }},
        {"wu", [](const Picture& p, Rgb& out) {
             return Ours(p, out, [](platform::TBitmap& b) { return gif::ReduceBitmapWu(b, 256, gif::ditherNone); });
         }},
        {"wu+fs", [](const Picture& p, Rgb& out) {
             return Ours(p, out,
                         [](platform::TBitmap& b) { return gif::ReduceBitmapWu(b, 256, gif::ditherFloydSteinberg); });
         }},
        {"pngquant", [&](const Picture& p, Rgb& out) { return quant(p, out, true); }},
        {"pngquant-nofs", [&](const Picture& p, Rgb& out) { return quant(p, out, false); }},
    };

    // The output is a Markdown table: a header cell per quantizer, then a separator row with one
    // "---|" per column.
    std::printf("Medians of %d runs, %dx%d; PSNR dB / ms.\n\n| picture |", repeat, width, height);
    for (const Quantizer& q : quantizers)
        std::printf(" %s |", q.name);
    std::printf("\n|---|");
    for (std::size_t i = 0; i < quantizers.size(); ++i)
        std::printf("---|");
    std::printf("\n");
    int status = 0;
    for (const Picture& picture : reduction_bench::MakePictures(width, height)) {
        // --only keeps only the picture with exactly that name. An unknown name leaves just the
        // header.
        if (!only.empty() && picture.name != only)
            continue;
        std::printf("| %s |", picture.name.c_str());
        for (const Quantizer& q : quantizers) {
            // Comparing the first 8 characters matches both "pngquant" and "pngquant-nofs".
            if (!havePngquant && std::strncmp(q.name, "pngquant", 8) == 0) {
                std::printf(" n/a |");
                continue;
            }
            try {
                std::vector<double> times, psnrs;
                // The medians of PSNR and of time are taken separately, so the two figures in a
                // cell may come from different runs.
                for (int i = 0; i < repeat; ++i) {
                    Rgb out;
                    times.push_back(q.run(picture, out));
                    psnrs.push_back(Psnr(picture, out));
                }
                std::printf(" %.2f / %.1f |", Median(psnrs), Median(times));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s on %s: %s\n", q.name, picture.name.c_str(), e.what());
                std::printf(" failed |");
                status = 1;
            }
            // Flushing after each cell shows results as they are measured, since a full row can
            // take long.
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    std::filesystem::remove_all(dirTemplate);
    return status;
}
