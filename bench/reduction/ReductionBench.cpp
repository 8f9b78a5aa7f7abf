// Colour reduction benchmark: quality (PSNR against the true-colour source) and speed
// (megapixels per second) of the octree reduction with and without Floyd-Steinberg.
//
//   reduction-bench measure [--size WxH] [--repeat N]   our reduction in-process, as a table
//   reduction-bench write DIR [--size WxH]              the pictures as DIR/NAME.bmp
//   reduction-bench psnr SOURCE.bmp RESULT.gif          PSNR of a GIF's first frame
//   reduction-bench breakdown SOURCE.bmp OTHER.gif      where the quality goes: our octree palette
//                                                       and the palette of OTHER.gif, each with
//                                                       our cached lookup and an exact search
//
// run.sh puts these beside ImageMagick on the same pictures.
#include "Pictures.h"

#include "gif/ColorReduction.h"
#include "gif/Dither.h"
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using reduction_bench::Picture;
using reduction_bench::ToBitmap;

namespace {

// PSNR over the three channels of every pixel; colourOf(x, y, rgb) gives the reduced colour.
template <class ColorOf>
double Psnr(const platform::TBitmap& source, ColorOf colorOf)
{
    // The source is read as 3 bytes a pixel, blue first, so it must be 24-bit. colorOf fills rgb
    // red, green, blue. The formula, and the 99 dB given for an exact match, are the same as the
    // quantizer benchmark's.
    double squares = 0;
    for (int y = 0; y < source.Height(); ++y) {
        const std::uint8_t* row = source.ScanLine(y);
        for (int x = 0; x < source.Width(); ++x) {
            std::uint8_t rgb[3];
            colorOf(x, y, rgb);
            for (int c = 0; c < 3; ++c) {
                const double d = double(row[3 * x + 2 - c]) - double(rgb[c]);
                squares += d * d;
            }
        }
    }
    const double mse = squares / (3.0 * source.Width() * source.Height());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

double PsnrOfReduced(const platform::TBitmap& source, const platform::TBitmap& reduced)
{
    // Each byte of the reduced scan line indexes this colour table.
    const auto& table = reduced.ColorTable();
    return Psnr(source, [&](int x, int y, std::uint8_t* rgb) {
        const platform::TPaletteEntry& e = table[reduced.ScanLine(y)[x]];
        rgb[0] = e.Red;
        rgb[1] = e.Green;
        rgb[2] = e.Blue;
    });
}

bool ParseSize(const std::string& text, int& width, int& height)
{
    // "640x480" sets 640 and 480 and returns true. "640" makes sscanf return 1, and "0x10" fails
    // the positive check. width may already be overwritten when the result is false, but main then
    // stops with usage.
    return std::sscanf(text.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
}

int Measure(int width, int height, int repeat)
{
    using Clock = std::chrono::steady_clock;
    // Reduction takes a non-const bitmap, so every timed run works on a fresh Assign copy of the
    // source and never on the source itself.
    const std::vector<Picture> pictures = reduction_bench::MakePictures(width, height);
    std::printf("%-10s %-10s %6s | %-24s | %-24s | %s\n", "picture", "kind", "MP", "octree, no dither",
                "octree + Floyd-Steinberg", "palette only");
    std::printf("%-10s %-10s %6s | %7s %7s %8s | %7s %7s %8s | %7s\n", "", "", "", "ms", "MP/s", "PSNR dB", "ms",
                "MP/s", "PSNR dB", "ms");
    double totals[2] = {0, 0};
    double pixels = 0;
    for (const Picture& picture : pictures) {
        const auto source = ToBitmap(picture);
        const double megapixels = double(picture.width) * picture.height / 1e6;
        pixels += megapixels;
        double ms[2] = {0, 0}, psnr[2] = {0, 0};
        // d = 0 is the run without dithering and d = 1 the Floyd-Steinberg run. Only the
        // ReduceBitmap call is timed, and the PSNR is taken from the first run of each.
        for (int d = 0; d < 2; ++d) {
            std::vector<double> times;
            for (int i = 0; i < repeat; ++i) {
                platform::TBitmap copy;
                copy.Assign(source.get());
                const auto start = Clock::now();
                const auto reduced =
                    gif::ReduceBitmap(copy, gif::redOctree, d == 0 ? gif::ditherNone : gif::ditherFloydSteinberg, nullptr, 8);
                times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                if (i == 0)
                    psnr[d] = PsnrOfReduced(*source, *reduced);
            }
            std::sort(times.begin(), times.end());
            // The smallest time is kept, not the median. totals add these minima over all pictures
            // for the "all" row.
            ms[d] = times.front(); // the least disturbed run
            totals[d] += ms[d];
        }
        std::vector<double> paletteTimes;
        for (int i = 0; i < repeat; ++i) {
            const auto start = Clock::now();
            // The palette is freed straight away, so the "palette only" time covers building and
            // deleting a 256-colour, depth-8 octree palette without mapping any pixels.
            platform::DeletePalette(gif::OctreePalette(*source, 256, 8, false));
            paletteTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::sort(paletteTimes.begin(), paletteTimes.end());
        // Throughput is megapixels per millisecond times 1000; for example, 1024x768 (0.79 MP)
        // reduced in 20 ms gives about 39.3 MP/s.
        std::printf("%-10s %-10s %6.2f | %7.1f %7.1f %8.2f | %7.1f %7.1f %8.2f | %7.1f\n", picture.name.c_str(),
                    picture.kind.c_str(), megapixels, ms[0], megapixels / ms[0] * 1000, psnr[0], ms[1],
                    megapixels / ms[1] * 1000, psnr[1], paletteTimes.front());
    }
    // The "all" row divides the summed megapixels by the summed minimum times. It leaves PSNR
    // blank and has no palette column.
    std::printf("%-10s %-10s %6.2f | %7.1f %7.1f %8s | %7.1f %7.1f\n", "all", "", pixels, totals[0],
                pixels / totals[0] * 1000, "", totals[1], pixels / totals[1] * 1000);
    return 0;
}

int Write(const std::string& dir, int width, int height)
{
    // Each picture becomes DIR/NAME.bmp. Its path and kind are printed one per line.
    for (const Picture& picture : reduction_bench::MakePictures(width, height)) {
        const std::string path = dir + "/" + picture.name + ".bmp";
        ToBitmap(picture)->SaveToFile(path);
        std::cout << path << " " << picture.kind << "\n";
    }
    return 0;
}

// The picture a GIF was made from, as 24-bit pixels, and the GIF, which must have a frame.
void LoadComparison(const std::string& sourcePath, const std::string& gifPath, platform::TBitmap& source,
                    gif::TGIFImage& document)
{
    source.LoadFromFile(sourcePath);
    source.SetPixelFormat(platform::TPixelFormat::pf24bit);
    document.LoadFromFile(gifPath);
    // The check runs before any caller uses Frame(0).
    if (document.Frames()->ItemCount() == 0)
        throw std::runtime_error(gifPath + ": no frames");
}

int PsnrOfFiles(const std::string& sourcePath, const std::string& gifPath)
{
    platform::TBitmap source;
    gif::TGIFImage document;
    LoadComparison(sourcePath, gifPath, source, document);
    gif::TGIFSubImage* frame = document.Frame(0);
    // The frame's pixels are indexed as y * source width + x, which is right only when the frame
    // has the source's size and sits at 0,0.
    if (frame->Width() != source.Width() || frame->Height() != source.Height() || frame->Left() != 0 ||
        frame->Top() != 0)
        throw std::runtime_error(gifPath + ": the first frame does not cover the source");
    gif::TGIFColorMap* map = frame->EffectiveColorMap();
    const std::uint8_t* pixels = frame->Pixels();
    const double psnr = Psnr(source, [&](int x, int y, std::uint8_t* rgb) {
        const platform::TColor c = map->ColorAt(pixels[static_cast<std::size_t>(y) * source.Width() + x]);
        // TColor holds red in the low byte, then green, then blue: 0x0080FF10 gives red 0x10,
        // green 0xFF and blue 0x80.
        rgb[0] = static_cast<std::uint8_t>(c & 0xFF);
        rgb[1] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
        rgb[2] = static_cast<std::uint8_t>((c >> 16) & 0xFF);
    });
    std::printf("%.2f\n", psnr);
    return 0;
}

// The nearest entry by a full search for every colour (remembered per colour): by the sum of
// component differences like the program's lookup, or by squared distance.
class ExactLookup final : public gif::TColorLookup {
public:
    // The base is told the palette's entry count, and the entries are copied for the search.
    // FFound has one int for each of the 2^24 RGB colours (16,777,216), all starting at -1, which
    // means not searched yet.
    ExactLookup(platform::HPALETTE palette, bool squared)
        : TColorLookup(static_cast<int>(platform::PaletteEntries(palette).size())),
          FEntries(platform::PaletteEntries(palette)), FSquared(squared), FFound(std::size_t{1} << 24, -1)
    {
    }
    std::uint8_t FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& chosenRed,
                           std::uint8_t& chosenGreen, std::uint8_t& chosenBlue) override
    {
        // found is a reference into the cache, so the search result is kept for later calls with
        // the same colour. The key is red << 16 | green << 8 | blue.
        int& found = FFound[static_cast<std::size_t>(red) << 16 | static_cast<std::size_t>(green) << 8 | blue];
        if (found < 0) {
            long best = -1;
            for (std::size_t i = 0; i < FEntries.size(); ++i) {
                const long dr = FEntries[i].Red - red, dg = FEntries[i].Green - green, db = FEntries[i].Blue - blue;
                const long d = FSquared ? dr * dr + dg * dg + db * db : std::labs(dr) + std::labs(dg) + std::labs(db);
                // The strict < keeps the first of equally near entries. Take entries (6,0,0) and
                // (3,3,0) and the colour black: by sum both are 6 away, so the first wins;
                // squared, they are 36 and 18 away, so the second wins.
                if (best < 0 || d < best) {
                    best = d;
                    found = static_cast<int>(i);
                }
            }
        }
        const platform::TPaletteEntry& e = FEntries[static_cast<std::size_t>(found)];
        chosenRed = e.Red;
        chosenGreen = e.Green;
        chosenBlue = e.Blue;
        return static_cast<std::uint8_t>(found);
    }

private:
    std::vector<platform::TPaletteEntry> FEntries;
    bool FSquared;
    std::vector<int> FFound;
};

// A dither engine is built for the source width around the given lookup. It turns each source row,
// top to bottom, into palette indices. Those indices are then mapped through the palette's entries
// for the PSNR.
double PsnrWith(platform::TBitmap& source, platform::HPALETTE palette, gif::TColorLookup& lookup, gif::TDitherKind kind)
{
    const auto engine = gif::CreateDitherEngine(kind, source.Width(), lookup);
    const auto& entries = platform::PaletteEntries(palette);
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(source.Width()) * source.Height());
    for (int y = 0; y < source.Height(); ++y)
        engine->DitherRow(source.ScanLine(y), indices.data() + static_cast<std::size_t>(y) * source.Width());
    return Psnr(source, [&](int x, int y, std::uint8_t* rgb) {
        const platform::TPaletteEntry& e = entries[indices[static_cast<std::size_t>(y) * source.Width() + x]];
        rgb[0] = e.Red;
        rgb[1] = e.Green;
        rgb[2] = e.Blue;
    });
}

int Breakdown(const std::string& sourcePath, const std::string& gifPath)
{
    platform::TBitmap source;
    gif::TGIFImage document;
    LoadComparison(sourcePath, gifPath, source, document);
    // The first palette is our octree palette of the source, built like Measure's. The second is
    // the colour map of the GIF's first frame.
    const platform::HPALETTE palettes[2] = {gif::OctreePalette(source, 256, 8, false),
                                            document.Frame(0)->EffectiveColorMap()->ExportPaletteHandle()};
    const char* paletteNames[2] = {"octree", "other"};
    const char* lookupNames[3] = {"cached", "exact-sum", "exact-distance"};
    for (int p = 0; p < 2; ++p)
        for (int l = 0; l < 3; ++l) {
            double psnr[2];
            for (int d = 0; d < 2; ++d) {
                const gif::TDitherKind kind = d == 0 ? gif::ditherNone : gif::ditherFloydSteinberg;
                // A new lookup is made for each dither kind, so none of its state carries from one
                // measurement to the next.
                std::unique_ptr<gif::TColorLookup> lookup;
                if (l == 0)
                    lookup = std::make_unique<gif::TFastColorLookup>(palettes[p]);
                else
                    lookup = std::make_unique<ExactLookup>(palettes[p], l == 2);
                psnr[d] = PsnrWith(source, palettes[p], *lookup, kind);
            }
            // Each line gives the palette, the lookup, and then the PSNR without dithering and
            // with Floyd-Steinberg. That makes six lines in all.
            std::printf("%s %s %.2f %.2f\n", paletteNames[p], lookupNames[l], psnr[0], psnr[1]);
        }
    for (platform::HPALETTE palette : palettes)
        platform::DeletePalette(palette);
    return 0;
}

int Usage()
{
    // Exit status 2 marks a usage error.
    std::cerr << "usage: reduction-bench measure [--size WxH] [--repeat N]\n"
                 "       reduction-bench write DIR [--size WxH]\n"
                 "       reduction-bench psnr SOURCE.bmp RESULT.gif\n"
                 "       reduction-bench breakdown SOURCE.bmp OTHER.gif\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // args[0] is the subcommand. Options are read from any later position, and every other word
    // counts as positional; a --size or --repeat with no value following also lands there.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage();
    int width = 1024, height = 768, repeat = 5;
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--size" && i + 1 < args.size()) {
            if (!ParseSize(args[++i], width, height))
                return Usage();
        } else if (args[i] == "--repeat" && i + 1 < args.size()) {
            repeat = std::max(1, std::atoi(args[++i].c_str()));
        } else {
            positional.push_back(args[i]);
        }
    }
    try {
        // A command with the wrong number of positional words does not match here and ends in
        // usage below. So does an unknown command.
        if (args[0] == "measure" && positional.empty())
            return Measure(width, height, repeat);
        if (args[0] == "write" && positional.size() == 1)
            return Write(positional[0], width, height);
        if (args[0] == "psnr" && positional.size() == 2)
            return PsnrOfFiles(positional[0], positional[1]);
        if (args[0] == "breakdown" && positional.size() == 2)
            return Breakdown(positional[0], positional[1]);
    } catch (const std::exception& e) {
        std::cerr << "reduction-bench: " << e.what() << "\n";
        return 1;
    }
    return Usage();
}
