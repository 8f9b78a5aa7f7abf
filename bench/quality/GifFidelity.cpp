// How faithfully a GIF shows a clip: each source frame against the picture the GIF shows at that
// frame's time, decoded and composed with giflib (no code of ours between file and figure).
//
//   gif-fidelity SOURCE.rgb WIDTH HEIGHT FPS FILE.gif
//
// SOURCE.rgb holds the clip's frames as packed 8-bit RGB, one after the other. Prints one line:
// frames, mean PSNR over red, green and blue (dB, a frame shown exactly counts as 100), mean SSIM
// of luma over 7 x 7 windows, and the lowest frame SSIM.
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Rgb holds Width x Height x 3 bytes, row by row.
struct Picture {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Rgb; // packed
};

// The GIF's frames composed as a viewer shows them, with each one's start time in hundredths.
struct Shown {
    // Pictures[i] is the canvas right after frame i is drawn; Start[i] is the sum of the earlier
    // delays, e.g. delays 4, 4, 10 give starts 0, 4, 8.
    std::vector<Picture> Pictures;
    std::vector<long> Start;
};

// Any read failure ends the process with status 1. The canvas starts black, not in the file's
// background colour.
Shown Compose(const std::string& path)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
        std::fprintf(stderr, "gif-fidelity: %s: giflib cannot read it\n", path.c_str());
        std::exit(1);
    }
    const int w = gif->SWidth, h = gif->SHeight;
    Picture canvas{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3, 0)};
    Shown shown;
    long time = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock gcb{};
        // A frame with no control extension counts as having no transparent index and a delay of
        // 0.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        // A local table overrides the global one; with neither, the frame draws nothing.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        // Copied before drawing, so that a restore-to-previous disposal can put it back.
        const Picture before = canvas;
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int cx = d.Left + x, cy = d.Top + y;
                // Clips to the screen; a frame extending past the right or bottom edge is drawn
                // only in part.
                if (cx >= w || cy >= h)
                    continue;
                const int index = image.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
                // A transparent index, a missing table or an index past the table's end leaves the
                // canvas pixel as it was.
                if (index == gcb.TransparentColor || map == nullptr || index >= map->ColorCount)
                    continue;
                std::uint8_t* out = &canvas.Rgb[(static_cast<std::size_t>(cy) * w + cx) * 3];
                out[0] = map->Colors[index].Red;
                out[1] = map->Colors[index].Green;
                out[2] = map->Colors[index].Blue;
            }
        // Recorded before disposal, since disposal takes effect only when the frame's time is
        // over.
        shown.Pictures.push_back(canvas);
        shown.Start.push_back(time);
        // A delay of 0 gives the next frame the same start; the lookup in main then moves past it
        // to the later frame.
        time += gcb.DelayTime;
        // Background disposal clears the frame's on-screen area to black.
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = d.Top; y < std::min(h, d.Top + d.Height); ++y)
                for (int x = d.Left; x < std::min(w, d.Left + d.Width); ++x)
                    std::fill_n(&canvas.Rgb[(static_cast<std::size_t>(y) * w + x) * 3], 3, 0);
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = before;
        }
    }
    DGifCloseFile(gif, &error);
    return shown;
}

// Rec. 601 weights, giving values from 0 to 255.
std::vector<double> Luma(const std::uint8_t* rgb, int count)
{
    std::vector<double> y(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        y[static_cast<std::size_t>(i)] = 0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2];
    return y;
}

// Mean SSIM over every 7 x 7 window, from summed-area tables.
double Ssim(const std::uint8_t* a, const std::uint8_t* b, int w, int h)
{
    // A picture smaller than one window in either direction counts as identical.
    constexpr int N = 7;
    if (w < N || h < N)
        return 1.0;
    const std::vector<double> x = Luma(a, w * h), y = Luma(b, w * h);
    // Summed-area tables with an extra zero row and column: entry (r + 1, c + 1) holds the sum
    // over rows 0..r and columns 0..c, so neither the build nor the box lookups need bounds
    // checks.
    const std::size_t stride = static_cast<std::size_t>(w) + 1;
    std::vector<double> sx(stride * (h + 1)), sy(sx.size()), sxx(sx.size()), syy(sx.size()), sxy(sx.size());
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const std::size_t i = static_cast<std::size_t>(r) * w + c;
            const std::size_t o = (r + 1) * stride + c + 1;
            // Adds the pixel to the sums on its left and above, and subtracts the block above-left
            // that both include.
            const auto sum = [&](std::vector<double>& s, double v) { s[o] = v + s[o - 1] + s[o - stride] - s[o - stride - 1]; };
            sum(sx, x[i]);
            sum(sy, y[i]);
            sum(sxx, x[i] * x[i]);
            sum(syy, y[i] * y[i]);
            sum(sxy, x[i] * y[i]);
        }
    // The usual SSIM constants for 8-bit data: c1 = 6.5025, c2 = 58.5225.
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255), n = N * N;
    double total = 0;
    long windows = 0;
    // Every window position at a step of 1: (h - 6) x (w - 6) windows, e.g. 73,476 for 320 x 240.
    for (int r = 0; r + N <= h; ++r)
        for (int c = 0; c + N <= w; ++c) {
            // A window's sum from the table's four corners.
            const auto box = [&](const std::vector<double>& s) {
                return s[(r + N) * stride + c + N] - s[r * stride + c + N] - s[(r + N) * stride + c] + s[r * stride + c];
            };
            const double mx = box(sx) / n, my = box(sy) / n;
            // Population variance and covariance as mean of products minus product of means,
            // divided by 49, not 48.
            const double vx = box(sxx) / n - mx * mx, vy = box(syy) / n - my * my, cxy = box(sxy) / n - mx * my;
            total += (2 * mx * my + c1) * (2 * cxy + c2) / ((mx * mx + my * my + c1) * (vx + vy + c2));
            ++windows;
        }
    return total / static_cast<double>(windows);
}

// Red, green and blue bytes are pooled: MSE is the sum of squares divided by all bytes, e.g. an
// MSE of 1 gives 10 log10(65025), about 48.13 dB. Identical frames and results above 100 give 100.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes)
{
    double squares = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        squares += d * d;
    }
    if (squares == 0)
        return 100.0;
    return std::min(100.0, 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(bytes) / squares));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: gif-fidelity SOURCE.rgb WIDTH HEIGHT FPS FILE.gif\n");
        return 2;
    }
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    const double fps = std::atof(argv[4]);
    std::ifstream in(argv[1], std::ios::binary);
    // Reads the whole file; a trailing partial frame is ignored, e.g. 1,000,000 bytes at 320 x 240
    // (230,400 per frame) give 4 frames.
    const std::vector<std::uint8_t> source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t frameBytes = static_cast<std::size_t>(w) * h * 3;
    const std::size_t frames = frameBytes > 0 ? source.size() / frameBytes : 0;
    const Shown shown = Compose(argv[5]);
    // Checking the first picture is enough: every picture is a copy of the same screen-sized
    // canvas.
    if (shown.Pictures.empty() || shown.Pictures[0].Width != w || shown.Pictures[0].Height != h) {
        std::fprintf(stderr, "gif-fidelity: %s: not a %d x %d animation\n", argv[5], w, h);
        return 1;
    }
    double psnr = 0, ssim = 0, lowest = 1;
    for (std::size_t i = 0; i < frames; ++i) {
        // The source frame's time in hundredths, rounded: at 30 fps frame 7 is at 23.33, so 23.
        const long at = std::lround(static_cast<double>(i) * 100.0 / fps);
        std::size_t k = 0;
        // Scans from the start for the last picture that begins at or before that time: with
        // starts 0, 4, 8, time 5 picks picture 1. Past the GIF's end, the last picture is
        // compared.
        while (k + 1 < shown.Pictures.size() && shown.Start[k + 1] <= at)
            ++k;
        const std::uint8_t* a = source.data() + i * frameBytes;
        const std::uint8_t* b = shown.Pictures[k].Rgb.data();
        psnr += Psnr(a, b, frameBytes);
        const double s = Ssim(a, b, w, h);
        ssim += s;
        lowest = std::min(lowest, s);
    }
    // Means over the source frames; the lowest SSIM starts at 1, the highest a window can score.
    std::printf("%zu %.2f %.4f %.4f\n", frames, psnr / frames, ssim / frames, lowest);
    return 0;
}
