/*
 * Builds seven synthetic test pictures of a given size (three photo-like, two screenshot-like, two
 * smooth gradients) as packed 24-bit B,G,R bytes, and copies a picture into a platform bitmap.
 * Each Make function paints on a Canvas of float RGB colours with fills, gradients, soft shadows,
 * anti-aliased lines and stroke-made text. Values may leave 0..255 while painting; they are
 * rounded and clamped only in ToPicture. Each Make function seeds its own Random and Noise with
 * fixed numbers, so a picture depends only on width, height and the order of its random draws.
 * Adding, removing or reordering a draw changes everything painted after it.
 */
#include "Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace reduction_bench {

namespace {

// Channels use the 0..255 scale but are floats with no clamping, so mixing, adding light and grain
// can overshoot until ToPicture.
struct Color {
    float r = 0, g = 0, b = 0;
};

Color operator+(Color a, Color b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Color operator*(Color a, float k) { return {a.r * k, a.g * k, a.b * k}; }
Color Mix(Color a, Color b, float t) { return a * (1 - t) + b * t; }

float Smooth(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Uniform numbers from the raw generator only: the standard distributions differ between
// library implementations, the raw mt19937 sequence does not.
class Random {
public:
    explicit Random(unsigned seed) : FEngine(seed) {}
    // Divides a raw 32-bit draw by 2^32 in double, so the result lies within 0..1 before the cast
    // to float.
    float Unit() { return static_cast<float>(FEngine() / 4294967296.0); }
    float Range(float low, float high) { return low + (high - low) * Unit(); }
    // Inclusive on both ends: Int(0, 5) takes the remainder by 6 and returns one of six values.
    int Int(int low, int high) { return low + static_cast<int>(FEngine() % static_cast<unsigned>(high - low + 1)); }
    // Roughly normal, mean 0, deviation 1.
    float Normal() { return (Unit() + Unit() + Unit() + Unit() - 2.0f) * 1.7320508f; }

private:
    std::mt19937 FEngine;
};

// Smooth value noise over a 256 x 256 lattice that wraps, summed over octaves into [0, 1].
class Noise {
public:
    // Fills the 65536 lattice values from one seeded Random, so two Noise objects with the same
    // seed give identical fields.
    explicit Noise(unsigned seed) : FValues(256 * 256)
    {
        Random random(seed);
        for (float& v : FValues)
            v = random.Unit();
    }
    // Bilinear interpolation of the four surrounding lattice values, with smoothstep weights so
    // there are no creases at cell borders. For x = 3.25, fx = 3 and tx = Smooth(0.25) = 0.15625.
    // Negative coordinates wrap: floor(-0.5) = -1, and -1 & 255 = 255.
    float Value(float x, float y) const
    {
        const float fx = std::floor(x), fy = std::floor(y);
        const int ix = static_cast<int>(fx) & 255, iy = static_cast<int>(fy) & 255;
        const float tx = Smooth(x - fx), ty = Smooth(y - fy);
        const float a = At(ix, iy), b = At(ix + 1, iy), c = At(ix, iy + 1), d = At(ix + 1, iy + 1);
        return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
    }
    // Each octave halves the amplitude and multiplies the frequency by 2.03. Dividing by the
    // summed weights (1 + 0.5 + 0.25 = 1.75 for three octaves) keeps the result in 0..1 like a
    // single Value.
    float Fractal(float x, float y, int octaves) const
    {
        float sum = 0, weight = 0, amplitude = 1;
        for (int i = 0; i < octaves; ++i) {
            sum += amplitude * Value(x, y);
            weight += amplitude;
            amplitude *= 0.5f;
            x *= 2.03f;
            y *= 2.03f;
        }
        return sum / weight;
    }

private:
    // Masks both coordinates, so ix + 1 = 256 from Value wraps to column 0.
    float At(int x, int y) const { return FValues[static_cast<std::size_t>((y & 255) * 256 + (x & 255))]; }
    std::vector<float> FValues;
};

class Canvas {
public:
    // Pixels are row-major, top row first, and start black.
    Canvas(int width, int height) : FWidth(width), FHeight(height), FPixels(static_cast<std::size_t>(width) * height) {}
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Unchecked: callers must pass coordinates inside the canvas. Blend and Fill are the clipping
    // writers.
    Color& At(int x, int y) { return FPixels[static_cast<std::size_t>(y) * FWidth + x]; }
    void Blend(int x, int y, Color c, float alpha)
    {
        // Coordinates outside the canvas and non-positive coverage are ignored, and coverage above
        // 1 counts as 1. Shadow, Line and the flower loop rely on this to draw past the edges.
        if (x < 0 || y < 0 || x >= FWidth || y >= FHeight || alpha <= 0)
            return;
        At(x, y) = Mix(At(x, y), c, std::min(alpha, 1.0f));
    }
    // Half-open rectangle [x0, x1) x [y0, y1), clipped to the canvas.
    void Fill(int x0, int y0, int x1, int y1, Color c)
    {
        for (int y = std::max(y0, 0); y < std::min(y1, FHeight); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, FWidth); ++x)
                At(x, y) = c;
    }
    void VerticalGradient(int x0, int y0, int x1, int y1, Color top, Color bottom)
    {
        for (int y = std::max(y0, 0); y < std::min(y1, FHeight); ++y) {
            // The first row gets exactly top and row y1 - 1 exactly bottom. For a 40-row taskbar,
            // row 39 gets t = 39 / 39 = 1. Clipped rows keep their place in the unclipped ramp.
            const Color c = Mix(top, bottom, y1 - y0 > 1 ? float(y - y0) / float(y1 - y0 - 1) : 0);
            for (int x = std::max(x0, 0); x < std::min(x1, FWidth); ++x)
                At(x, y) = c;
        }
    }
    // A one-pixel border lying inside the same half-open rectangle that Fill would cover.
    void Frame(int x0, int y0, int x1, int y1, Color c)
    {
        Fill(x0, y0, x1, y0 + 1, c);
        Fill(x0, y1 - 1, x1, y1, c);
        Fill(x0, y0, x0 + 1, y1, c);
        Fill(x1 - 1, y0, x1, y1, c);
    }
    // A soft shadow of a rectangle, darkest at its edge.
    void Shadow(int x0, int y0, int x1, int y1, int radius)
    {
        for (int y = y0 - radius; y < y1 + radius; ++y)
            for (int x = x0 - radius; x < x1 + radius; ++x) {
                // dx and dy are zero inside the rectangle, so d is the distance to its nearest
                // edge pixel.
                const float dx = float(std::max({x0 - x, x - (x1 - 1), 0}));
                const float dy = float(std::max({y0 - y, y - (y1 - 1), 0}));
                const float d = std::sqrt(dx * dx + dy * dy);
                // The darkness is shifted down and right by radius / 2, so once the window is
                // drawn over it, shadow shows mainly below and to the right. With radius 10, the
                // offset is 5 and a pixel at d = 5 gets 0.35 * (1 - 0.5) = 0.175.
                Blend(x + radius / 2, y + radius / 2, {0, 0, 0}, 0.35f * (1 - Smooth(d / float(radius))));
            }
    }
    // An anti-aliased line of the given width.
    void Line(float xa, float ya, float xb, float yb, float width, Color c)
    {
        // The bounding box is padded by the width plus one pixel, so every pixel with partial
        // coverage is visited.
        const int x0 = int(std::floor(std::min(xa, xb) - width - 1)), x1 = int(std::ceil(std::max(xa, xb) + width + 1));
        const int y0 = int(std::floor(std::min(ya, yb) - width - 1)), y1 = int(std::ceil(std::max(ya, yb) + width + 1));
        // The floor on the squared length keeps a zero-length stroke from dividing by zero; such a
        // stroke draws as a round dot.
        const float dx = xb - xa, dy = yb - ya, length2 = std::max(dx * dx + dy * dy, 1e-6f);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // Projects the pixel onto the segment, with t clamped to the end points, so d is
                // the distance to the segment and the ends come out rounded.
                const float t = std::clamp(((x - xa) * dx + (y - ya) * dy) / length2, 0.0f, 1.0f);
                const float ex = x - (xa + t * dx), ey = y - (ya + t * dy);
                const float d = std::sqrt(ex * ex + ey * ey);
                // Coverage falls from 1 to 0 over one pixel around the half-width. At width 2.2,
                // pixels up to d = 0.6 are fully inked and pixels from d = 1.6 on get nothing.
                Blend(x, y, c, std::clamp(width / 2 + 0.5f - d, 0.0f, 1.0f));
            }
    }
    // Text-like marks: glyphs of a 5 x 8 cell made of strokes, anti-aliased at their ends.
    void Text(int x, int y, int characters, Color ink, Random& random)
    {
        for (int i = 0; i < characters; ++i) {
            // One character in six is a space of 4 pixels. Any other character is 4 to 6 pixels
            // wide, drawn from 2 to 4 random strokes over 9 rows, and advances its width plus 1.
            if (random.Int(0, 5) == 0) { // a space
                x += 4;
                continue;
            }
            const int width = random.Int(4, 6);
            const int strokes = random.Int(2, 4);
            for (int s = 0; s < strokes; ++s) {
                const float xa = float(x + random.Int(0, width - 1)), ya = float(y + random.Int(0, 8));
                const float xb = float(x + random.Int(0, width - 1)), yb = float(y + random.Int(0, 8));
                Line(xa, ya, xb, yb, 1.0f, ink);
            }
            x += width + 1;
        }
    }
    void AddGrain(float deviation, Random& random)
    {
        // Independent noise per channel and pixel, in the canvas's row order, so the grain depends
        // on the Random's state after all earlier drawing.
        for (Color& c : FPixels) {
            c.r += deviation * random.Normal();
            c.g += deviation * random.Normal();
            c.b += deviation * random.Normal();
        }
    }
    Picture ToPicture(std::string name, std::string kind) const
    {
        Picture picture{std::move(name), std::move(kind), FWidth, FHeight, {}};
        picture.bgr.reserve(FPixels.size() * 3);
        // Rounds to nearest, then clamps, so grain or light that overshoots ends at 0 or 255
        // rather than wrapping.
        const auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
        for (const Color& c : FPixels) {
            picture.bgr.push_back(byte(c.b));
            picture.bgr.push_back(byte(c.g));
            picture.bgr.push_back(byte(c.r));
        }
        return picture;
    }

private:
    int FWidth, FHeight;
    std::vector<Color> FPixels;
};

// Sky with sun and clouds over hills, grass and a lake, in coordinates u, v of 0..1.
Color Landscape(const Noise& noise, float u, float v, float aspect)
{
    // The horizon wanders with u between v = 0.34 and 0.50, since the fractal stays in 0..1.
    const float horizon = 0.42f + 0.16f * (noise.Fractal(u * 3 + 10, 0.5f, 4) - 0.5f);
    if (v < horizon) {
        Color sky = Mix({55, 105, 195}, {195, 215, 240}, v / horizon);
        const float du = (u - 0.72f) * aspect, dv = v - 0.17f;
        // A Gaussian glow centred at (0.72, 0.17). The horizontal offset is scaled by aspect so
        // the sun stays round on wide pictures.
        sky = sky + Color{255, 190, 110} * (0.9f * std::exp(-(du * du + dv * dv) / 0.012f));
        const float cloud = noise.Fractal(u * 5, v * 11, 6);
        // Clouds begin where the noise passes 0.52 and reach their full 85 percent cover at 0.70.
        return Mix(sky, {245, 244, 250}, 0.85f * Smooth((cloud - 0.52f) / 0.18f));
    }
    const float depth = (v - horizon) / (1 - horizon);
    const float lake = noise.Fractal(u * 2.2f + 3, v * 3.1f, 3);
    // Water appears only in the band from 10 to 60 percent of the way from the horizon down to the
    // bottom, where the lake noise is above 0.6.
    if (lake > 0.6f && depth > 0.1f && depth < 0.6f) {
        // v is scaled five times more than u, which stretches the ripples into horizontal streaks.
        const float ripple = noise.Fractal(u * 80, v * 400, 2);
        return Mix({40, 80, 120}, {150, 180, 210}, 0.3f + 0.5f * ripple) * (0.8f + 0.3f * (1 - depth));
    }
    const float field = noise.Fractal(u * 3 + 7, v * 3 + 1, 4);
    const float texture = noise.Fractal(u * 90, v * 70, 3);
    const Color ground = Mix({50, 105, 35}, {140, 110, 60}, Smooth((field - 0.35f) / 0.35f));
    return ground * ((0.55f + 0.7f * texture) * (0.75f + 0.45f * depth));
}

Picture MakeLandscape(int width, int height)
{
    Noise noise(101);
    Random random(102);
    Canvas canvas(width, height);
    const float aspect = float(width) / float(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            canvas.At(x, y) = Landscape(noise, (x + 0.5f) / width, (y + 0.5f) / height, aspect);
    canvas.AddGrain(3.0f, random);
    return canvas.ToPicture("landscape", "photo");
}

Picture MakePortrait(int width, int height)
{
    Noise noise(201);
    Random random(202);
    Canvas canvas(width, height);
    struct Blob {
        float x, y, radius;
        Color color;
    };
    std::vector<Blob> blobs;
    const Color tints[] = {{190, 140, 90}, {80, 110, 150}, {160, 170, 120}, {210, 190, 160}, {90, 60, 70}};
    for (int i = 0; i < 14; ++i)
        blobs.push_back({random.Unit(), random.Unit(), random.Range(0.08f, 0.25f), tints[random.Int(0, 4)]});
    const float aspect = float(width) / float(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
            // Out-of-focus background.
            Color c{45, 50, 60};
            for (const Blob& b : blobs) {
                const float dx = (u - b.x) * aspect, dy = v - b.y;
                // Each blob is mixed in with at most 70 percent weight, falling off as a Gaussian.
                // Blobs later in the list paint over earlier ones.
                c = Mix(c, b.color, 0.7f * std::exp(-(dx * dx + dy * dy) / (b.radius * b.radius)));
            }
            const float px = (u - 0.5f) * aspect;
            // Hair: a dark oval behind the face with fine streaks.
            const float hx = px / 0.24f, hy = (v - 0.40f) / 0.33f;
            // Fully hair inside about 0.9 of the oval's squared radius, fading out by 1.1. The
            // face is painted over it afterwards, so only the rim shows.
            const float hair = 1 - Smooth((hx * hx + hy * hy - 0.9f) / 0.2f);
            const float streaks = noise.Fractal(u * 160, v * 12, 3);
            c = Mix(c, Color{70, 45, 28} * (0.5f + 0.9f * streaks), hair);
            // Face: a shaded ellipsoid lit from the upper left.
            const float fx = px / 0.16f, fy = (v - 0.46f) / 0.24f;
            const float r2 = fx * fx + fy * fy;
            if (r2 < 1.1f) {
                // nz is the height of a unit sphere over the ellipse and serves as the normal's
                // depth. It is 1 at the centre and 0 at the rim.
                const float nz = std::sqrt(std::max(0.0f, 1 - std::min(r2, 1.0f)));
                // Dot product with a light direction. Negative fx (left) and negative fy (up) add
                // light, so the face is lit from the upper left.
                const float light = std::max(0.0f, -0.45f * fx - 0.5f * fy + 0.74f * nz);
                const Color skin = Color{228, 178, 142} * (0.3f + 0.8f * light) + Color{20, 8, 4} * noise.Fractal(u * 200, v * 200, 2);
                // The face blends out between r2 = 0.95 and 1.05, which is why pixels up to 1.1
                // are visited.
                c = Mix(c, skin, 1 - Smooth((r2 - 0.95f) / 0.1f));
            }
            // Shirt with folds.
            const float shoulders = 0.74f + 0.1f * (px * px * 4);
            // The shoulder line is a parabola that drops away from the centre. A 0.01 ramp gives
            // the shirt an almost hard edge.
            if (v > shoulders) {
                const float fold = noise.Fractal(u * 7, v * 2.5f, 4);
                c = Mix(c, Color{38, 72, 140} * (0.55f + 0.8f * fold), Smooth((v - shoulders) / 0.01f));
            }
            const float vx = u - 0.5f, vy = v - 0.5f;
            // Vignette: 1 at the centre, and at a corner (0.5, 0.5) it is 1 - 0.9 * 0.5 = 0.55.
            canvas.At(x, y) = c * (1 - 0.9f * (vx * vx + vy * vy));
        }
    canvas.AddGrain(4.0f, random);
    return canvas.ToPicture("portrait", "photo");
}

Picture MakeFoliage(int width, int height)
{
    Noise noise(301);
    Random random(302);
    Canvas canvas(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
            const float leaves = noise.Fractal(u * 30, v * 22, 5);
            const float detail = noise.Fractal(u * 140 + 5, v * 110, 2);
            canvas.At(x, y) = Mix({18, 55, 14}, {175, 205, 65}, Smooth((leaves - 0.3f) / 0.45f)) * (0.45f + 1.0f * detail);
        }
    const Color petals[] = {{225, 40, 60}, {245, 205, 40}, {175, 60, 205}, {250, 248, 245}, {250, 130, 40}};
    // 420 flowers with random centre, radius 3 to 11 and petal colour. Parts falling off the
    // canvas are clipped by Blend.
    for (int i = 0; i < 420; ++i) {
        const float cx = random.Range(0, float(width)), cy = random.Range(0, float(height));
        const float radius = random.Range(3, 11);
        const Color petal = petals[random.Int(0, 4)];
        for (int y = int(cy - radius - 1); y <= int(cy + radius + 1); ++y)
            for (int x = int(cx - radius - 1); x <= int(cx + radius + 1); ++x) {
                const float dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
                // Petals are brighter towards the centre and at the top, where dy is negative. The
                // inner quarter of the radius is a yellow heart.
                const float shade = 0.6f + 0.4f * (1 - d / radius) - 0.2f * (dy / radius);
                // Coverage radius + 0.5 - d anti-aliases the rim over one pixel.
                canvas.Blend(x, y, d < radius * 0.25f ? Color{240, 200, 40} : petal * shade,
                             std::clamp(radius + 0.5f - d, 0.0f, 1.0f));
            }
    }
    canvas.AddGrain(3.5f, random);
    return canvas.ToPicture("foliage", "photo");
}

Picture MakeDesktop(int width, int height)
{
    Noise noise(401);
    Random random(402);
    Canvas canvas(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float u = float(x) / width, v = float(y) / height;
            canvas.At(x, y) =
                Mix({20, 62, 122}, {92, 32, 112}, 0.5f * (u + v)) + Color{12, 12, 16} * noise.Fractal(u * 4, v * 4, 3);
        }
    // Taskbar with icons and a clock.
    const int bar = height - 40;
    canvas.VerticalGradient(0, bar, width, height, {52, 52, 60}, {28, 28, 32});
    for (int i = 0; i < 9; ++i) {
        const int x = 12 + i * 36;
        canvas.VerticalGradient(x, bar + 8, x + 24, bar + 32, {float(random.Int(60, 250)), float(random.Int(60, 250)),
                                                               float(random.Int(60, 250))},
                                {float(random.Int(0, 120)), float(random.Int(0, 120)), float(random.Int(0, 120))});
        canvas.Frame(x, bar + 8, x + 24, bar + 32, {220, 220, 225});
    }
    // The clock: five stroke characters near the right end of the taskbar.
    canvas.Text(width - 70, bar + 16, 5, {235, 235, 235}, random);

    // A photo viewer behind...
    const int vx0 = width * 2 / 5, vy0 = height / 4, vx1 = width - 40, vy1 = height - 70;
    // The viewer is drawn first. The editor, whose right edge at 3/5 of the width passes the
    // viewer's left edge at 2/5, then covers part of it.
    canvas.Shadow(vx0, vy0, vx1, vy1, 10);
    canvas.VerticalGradient(vx0, vy0, vx1, vy0 + 26, {214, 214, 218}, {196, 196, 200});
    canvas.Text(vx0 + 10, vy0 + 9, 14, {70, 70, 70}, random);
    canvas.Fill(vx0, vy0 + 26, vx1, vy1, {40, 40, 42});
    // Seed 101 matches MakeLandscape, so the viewer shows the same scene (without grain) resampled
    // to its own size and aspect.
    Noise sceneNoise(101);
    const int px0 = vx0 + 12, py0 = vy0 + 38, px1 = vx1 - 12, py1 = vy1 - 12;
    for (int y = py0; y < py1; ++y)
        for (int x = px0; x < px1; ++x)
            canvas.At(x, y) = Landscape(sceneNoise, (x - px0 + 0.5f) / (px1 - px0), (y - py0 + 0.5f) / (py1 - py0),
                                        float(px1 - px0) / float(py1 - py0));
    canvas.Frame(vx0, vy0, vx1, vy1, {120, 120, 126});

    // ...and a text editor in front with a toolbar and buttons.
    const int wx0 = 50, wy0 = 40, wx1 = width * 3 / 5, wy1 = height * 3 / 4;
    canvas.Shadow(wx0, wy0, wx1, wy1, 12);
    canvas.VerticalGradient(wx0, wy0, wx1, wy0 + 28, {0, 92, 204}, {44, 140, 232});
    canvas.Text(wx0 + 10, wy0 + 10, 18, {255, 255, 255}, random);
    canvas.Fill(wx0, wy0 + 28, wx1, wy0 + 60, {236, 236, 238});
    for (int i = 0; i < 6; ++i) {
        const int bx = wx0 + 8 + i * 70;
        canvas.VerticalGradient(bx, wy0 + 34, bx + 62, wy0 + 56, {250, 250, 250}, {214, 214, 218});
        canvas.Frame(bx, wy0 + 34, bx + 62, wy0 + 56, {122, 122, 130});
        canvas.Text(bx + 8, wy0 + 41, 6, {20, 20, 20}, random);
    }
    canvas.Fill(wx0, wy0 + 60, wx1, wy1, {255, 255, 255});
    // Lines are 17 pixels apart until a line's top would come within 12 pixels of the window
    // bottom.
    for (int line = 0; wy0 + 70 + line * 17 < wy1 - 12; ++line) {
        // One line in seven is a blue link underlined 10 pixels below its top. The underline
        // length, 5 pixels a character, is only approximate, since real advances are 4 to 7.
        const bool link = random.Int(0, 6) == 0;
        const Color ink = link ? Color{10, 60, 200} : Color{30, 30, 34};
        const int chars = random.Int(20, 70);
        canvas.Text(wx0 + 14, wy0 + 70 + line * 17, chars, ink, random);
        if (link)
            canvas.Fill(wx0 + 14, wy0 + 80 + line * 17, wx0 + 14 + chars * 5, wy0 + 81 + line * 17, ink);
    }
    // A scrollbar track along the right edge with a fixed thumb.
    canvas.Fill(wx1 - 14, wy0 + 60, wx1, wy1, {240, 240, 240});
    canvas.Fill(wx1 - 12, wy0 + 90, wx1 - 2, wy0 + 180, {190, 190, 195});
    canvas.Frame(wx0, wy0, wx1, wy1, {90, 100, 120});
    return canvas.ToPicture("desktop", "screenshot");
}

Picture MakeChart(int width, int height)
{
    Random random(501);
    Canvas canvas(width, height);
    canvas.Fill(0, 0, width, height, {255, 255, 255});
    const int x0 = 80, y0 = 60, x1 = width - 40, y1 = height - 110;
    // Gridlines every 50 pixels across and every 40 pixels up from the baseline, with a
    // four-character label at each horizontal line.
    for (int x = x0; x <= x1; x += 50)
        canvas.Fill(x, y0, x + 1, y1, {228, 228, 232});
    for (int y = y1; y >= y0; y -= 40)
        canvas.Fill(x0, y, x1, y + 1, {228, 228, 232});
    for (int y = y1; y >= y0; y -= 40)
        canvas.Text(x0 - 40, y - 4, 4, {80, 80, 80}, random);
    // Bars with gradient fills.
    const Color barColors[] = {{66, 133, 244}, {219, 68, 55}, {244, 180, 0}, {15, 157, 88}};
    const int bars = 16;
    const float slot = float(x1 - x0) / bars;
    for (int i = 0; i < bars; ++i) {
        // Each bar leaves 20 percent of its slot free on each side. At width 1280 the slot is 1160
        // / 16 = 72.5, so bar 0 spans x = 94 to 138.
        const int bx0 = x0 + int(i * slot + slot * 0.2f), bx1 = x0 + int((i + 1) * slot - slot * 0.2f);
        // Bar heights range from one sixth to three fifths of the plot height.
        const int top = y1 - random.Int((y1 - y0) / 6, (y1 - y0) * 3 / 5);
        const Color c = barColors[i % 4];
        canvas.VerticalGradient(bx0, top, bx1, y1, Mix(c, {255, 255, 255}, 0.45f), c);
        // The frame extends one row below the baseline, and its colour is the bar colour darkened
        // to 70 percent.
        canvas.Frame(bx0, top, bx1, y1 + 1, c * 0.7f);
        canvas.Text(bx0, y1 + 8, 3, {60, 60, 60}, random);
    }
    // Anti-aliased series over the bars.
    const Color lineColors[] = {{128, 0, 128}, {0, 150, 136}, {255, 87, 34}, {63, 81, 181}};
    for (const Color& c : lineColors) {
        float y = random.Range(float(y0 + 40), float(y1 - 40));
        float x = float(x0);
        while (x < x1) {
            // Each series is a random walk: steps of 12 to 30 pixels to the right, ending exactly
            // at x1. Vertical moves of up to 40 pixels are kept 5 pixels inside the plot.
            const float nx = std::min(x + random.Range(12, 30), float(x1));
            const float ny = std::clamp(y + random.Range(-40, 40), float(y0 + 5), float(y1 - 5));
            canvas.Line(x, y, nx, ny, 2.2f, c);
            x = nx;
            y = ny;
        }
    }
    canvas.Fill(x0, y0, x0 + 2, y1 + 1, {30, 30, 30});
    canvas.Fill(x0, y1, x1, y1 + 2, {30, 30, 30});
    // Legend.
    const int ly = height - 60;
    // The legend box is 620 pixels wide and holds four swatches 150 pixels apart, one for each
    // series colour.
    canvas.Frame(x0, ly, x0 + 620, ly + 36, {160, 160, 160});
    for (int i = 0; i < 4; ++i) {
        canvas.Fill(x0 + 14 + i * 150, ly + 12, x0 + 28 + i * 150, ly + 26, lineColors[i]);
        canvas.Text(x0 + 36 + i * 150, ly + 14, 14, {40, 40, 40}, random);
    }
    canvas.Text(x0, 20, 40, {20, 20, 20}, random);
    return canvas.ToPicture("chart", "screenshot");
}

// A smooth rendered gradient with no grain: the four corners' colours blended across the
// picture, as a backdrop or a title card. Tens of thousands of colours on a curved surface of
// the cube, every step between neighbours one level or less: any banding shows.
Picture MakeGradient(int width, int height)
{
    Canvas canvas(width, height);
    const Color corners[4] = {{30, 60, 160}, {250, 170, 60}, {120, 20, 90}, {235, 240, 220}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Only the horizontal coordinate is smoothstepped. Vertically the two blended edges
            // mix linearly.
            const float u = Smooth((x + 0.5f) / width), v = (y + 0.5f) / height;
            canvas.At(x, y) = Mix(Mix(corners[0], corners[1], u), Mix(corners[2], corners[3], u), v);
        }
    return canvas.ToPicture("gradient", "gradient");
}

// A disc with a wide blurred edge over a gently shaded backdrop, as an out-of-focus light or a
// soft vignette: most pixels lie on a few smooth ramps.
Picture MakeDisc(int width, int height)
{
    Canvas canvas(width, height);
    const float cx = width * 0.45f, cy = height * 0.55f, radius = height * 0.3f, blur = height * 0.12f;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Color backdrop = Mix({20, 28, 48}, {70, 80, 110}, (y + 0.5f) / height);
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            // Edge is negative inside the disc and is measured in units of blur.
            const float edge = (std::sqrt(dx * dx + dy * dy) - radius) / blur;
            // The integral of a Gaussian across the edge, through a smooth stand-in.
            const float inside = 1 - Smooth(0.5f + 0.5f * edge);
            canvas.At(x, y) = Mix(backdrop, {255, 214, 150}, inside);
        }
    return canvas.ToPicture("disc", "gradient");
}

} // namespace

std::vector<Picture> MakePictures(int width, int height)
{
    // The order is fixed. Each picture has its own seeds, so the list can be reordered without
    // changing any picture.
    return {MakeLandscape(width, height), MakePortrait(width, height), MakeFoliage(width, height),
            MakeDesktop(width, height), MakeChart(width, height), MakeGradient(width, height), MakeDisc(width, height)};
}

std::unique_ptr<platform::TBitmap> ToBitmap(const Picture& picture)
{
    auto bitmap = std::make_unique<platform::TBitmap>(picture.width, picture.height, platform::TPixelFormat::pf24bit);
    // The picture's rows are packed at width * 3 bytes. Each row is copied unchanged through
    // ScanLine, keeping the B,G,R order that ToPicture wrote.
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(bitmap->ScanLine(y), picture.bgr.data() + static_cast<std::size_t>(y) * picture.width * 3,
                    static_cast<std::size_t>(picture.width) * 3);
    return bitmap;
}

} // namespace reduction_bench
