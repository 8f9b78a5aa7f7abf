/*
 * Builds synthetic indexed-colour animations of three kinds (smooth photographic texture, flat
 * cartoon scenes, and a typing desktop whose later frames hold only changed pixels), encodes them
 * to GIF bytes with giflib, and finds each frame's compressed data inside a GIF byte stream. Each
 * generator draws from a seeded std::mt19937 in a fixed order, so a given shape and seed always
 * yields the same frames. The cartoon and screen generators paint every frame on a Canvas of
 * palette indices and then move its buffer into a Frame. WriteWithGiflib and FindFrameData work on
 * the same Bytes type that ReadFile and WriteFile move to and from disk.
 */
#include "Inputs.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace bench {

// Sums width times height over the frames, so frames that cover only part of the screen count only
// their own area.
std::int64_t Animation::PixelCount() const
{
    // Uses 64 bits so that long, large recordings can sum past the range of int without
    // overflowing.
    std::int64_t n = 0;
    for (const Frame& f : frames)
        n += static_cast<std::int64_t>(f.width) * f.height;
    return n;
}

namespace {

// Both ends are inclusive; Rect and Ellipse pass the canvas width or height as hi and use the
// result as an exclusive end.
int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// A canvas of colour indices with the few drawing operations the scenes need.
struct Canvas {
    // pixels holds width times height palette indices, row by row.
    int width = 0, height = 0;
    Bytes pixels;

    Canvas(int w, int h, std::uint8_t fill) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}

    // Does not check bounds; callers clamp their coordinates first.
    std::uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // Fills the half-open box [x0, x1) by [y0, y1), clipped to the canvas, so a rectangle that
    // runs off an edge draws only its visible part.
    void Rect(int x0, int y0, int x1, int y1, std::uint8_t c)
    {
        x0 = Clamp(x0, 0, width);
        x1 = Clamp(x1, 0, width);
        y0 = Clamp(y0, 0, height);
        y1 = Clamp(y1, 0, height);
        for (int y = y0; y < y1; ++y)
            std::fill(&At(x0, y), &At(x0, y) + (x1 - x0), c);
    }
    // Filled ellipse with an outline of the given thickness.
    void Ellipse(double cx, double cy, double rx, double ry, std::uint8_t fill, std::uint8_t outline, double thick)
    {
        // The box grows by the outline thickness plus one pixel before the centre and two after,
        // so truncating to int never cuts off the rim.
        const int y0 = Clamp(static_cast<int>(cy - ry - thick - 1), 0, height);
        const int y1 = Clamp(static_cast<int>(cy + ry + thick + 2), 0, height);
        const int x0 = Clamp(static_cast<int>(cx - rx - thick - 1), 0, width);
        const int x1 = Clamp(static_cast<int>(cx + rx + thick + 2), 0, width);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                // The outer ellipse has radii grown by thick; a pixel whose centre (x + 0.5) lies
                // inside it but outside the inner ellipse is outline, and inner pixels are fill.
                const double dx = (x + 0.5 - cx) / (rx + thick), dy = (y + 0.5 - cy) / (ry + thick);
                const double ix = (x + 0.5 - cx) / rx, iy = (y + 0.5 - cy) / ry;
                if (ix * ix + iy * iy <= 1.0)
                    At(x, y) = fill;
                else if (thick > 0 && dx * dx + dy * dy <= 1.0)
                    At(x, y) = outline;
            }
    }
};

// Interpolates each channel linearly, truncating to a byte. For example count 6 from 90 to 200: i
// = 1 gives t = 0.2 and 90 + 110 * 0.2 = 112.
std::vector<Rgb> Ramp(int count, Rgb from, Rgb to)
{
    std::vector<Rgb> colours;
    for (int i = 0; i < count; ++i) {
        // A single colour gets t = 0, that is, from.
        const double t = count > 1 ? static_cast<double>(i) / (count - 1) : 0;
        colours.push_back({static_cast<std::uint8_t>(from.r + (to.r - from.r) * t),
                           static_cast<std::uint8_t>(from.g + (to.g - from.g) * t),
                           static_cast<std::uint8_t>(from.b + (to.b - from.b) * t)});
    }
    return colours;
}

} // namespace

// The 256-entry palette is two ramps that run from dark to light, so a pixel's index also serves
// as its brightness, and light and noise can be added to it directly.
Animation MakePhotoLike(const Shape& shape, unsigned seed)
{
    Animation a;
    a.name = "photo";
    a.width = shape.width;
    a.height = shape.height;
    a.bits = 8;
    auto low = Ramp(128, {10, 20, 60}, {90, 160, 70});
    auto high = Ramp(128, {100, 165, 75}, {250, 245, 220});
    a.palette = low;
    a.palette.insert(a.palette.end(), high.begin(), high.end());

    std::mt19937 random(seed);
    // A fixed texture twice the frame width, panned across as the camera moves.
    const int texWidth = shape.width * 2;
    // Texture values start in -11..11 and are added to each pixel's brightness.
    std::vector<int> texture(static_cast<std::size_t>(texWidth) * shape.height);
    for (int& v : texture)
        v = static_cast<int>(random() % 23) - 11;
    // Each pass blends a value with its already blended left neighbour, so the smoothing runs
    // along rows only.
    for (int pass = 0; pass < 2; ++pass) // soften it a little, as a lens would
        for (int y = 0; y < shape.height; ++y)
            for (int x = 1; x < texWidth; ++x) {
                int& v = texture[static_cast<std::size_t>(y) * texWidth + x];
                v = (v * 3 + texture[static_cast<std::size_t>(y) * texWidth + x - 1]) / 4;
            }

    for (int t = 0; t < shape.frames; ++t) {
        Frame f;
        f.width = shape.width;
        f.height = shape.height;
        f.pixels.resize(static_cast<std::size_t>(f.width) * f.height);
        // pan stays below the frame width, so x + pan stays inside the texture, which is twice as
        // wide.
        const int pan = (t * 3) % shape.width;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                // The three waves keep light between 0.1 and 0.9, about 25 to 229 once scaled,
                // which leaves room for the texture and noise before the clamp.
                const double light = 0.5 + 0.25 * std::sin((x + pan) / 37.0 + t * 0.07) * std::cos(y / 53.0 - t * 0.05) +
                                     0.15 * std::sin((x + 2.0 * y) / 91.0 + t * 0.03);
                int v = static_cast<int>(light * 255.0) + texture[static_cast<std::size_t>(y) * texWidth + x + pan] +
                        static_cast<int>(random() % 5) - 2; // sensor noise
                f.pixels[static_cast<std::size_t>(y) * f.width + x] = static_cast<std::uint8_t>(Clamp(v, 0, 255));
            }
        a.frames.push_back(std::move(f));
    }
    return a;
}

// Five bits give 32 palette entries: 6 sky bands, 3 greens and 16 fixed colours make 25, and the
// rest are padded with grey. Index 9 is the outline everywhere, 10 is white, 11 is the sun and 14
// the faces.
Animation MakeCartoonLike(const Shape& shape, unsigned seed)
{
    Animation a;
    a.name = "cartoon";
    a.width = shape.width;
    a.height = shape.height;
    a.bits = 5;
    a.palette = Ramp(6, {90, 150, 230}, {200, 225, 250});                 // 0-5 sky bands
    for (const Rgb c : Ramp(3, {60, 150, 50}, {110, 190, 80}))             // 6-8 grass
        a.palette.push_back(c);
    const std::vector<Rgb> more{{0, 0, 0},       {255, 255, 255}, {250, 220, 60}, {230, 80, 60},
                                {70, 90, 200},   {240, 160, 190}, {150, 100, 60}, {120, 200, 220},
                                {90, 60, 140},   {250, 140, 40},  {200, 200, 200}, {40, 110, 40},
                                {180, 120, 80},  {60, 60, 70},    {255, 240, 200}, {100, 170, 120}};
    a.palette.insert(a.palette.end(), more.begin(), more.end()); // 9 outline, 10 white, 11 sun...
    a.palette.resize(32, Rgb{128, 128, 128});

    std::mt19937 random(seed);
    // Actors keep their position between frames, so each frame moves them on from where the
    // previous one left them.
    struct Actor {
        double x, y, vx, phase, size;
        std::uint8_t colour;
    };
    std::vector<Actor> actors;
    // Braced initialisers evaluate left to right, so the random draws fill x, direction, speed,
    // phase, size and colour in that order. Colours fall in 12..23.
    for (int i = 0; i < 7; ++i)
        actors.push_back({static_cast<double>(random() % static_cast<unsigned>(shape.width)),
                          shape.height * (0.62 + 0.05 * (i % 4)), (random() % 2 ? 1.0 : -1.0) * (1.5 + (random() % 30) / 10.0),
                          (random() % 628) / 100.0, shape.height * (0.05 + (random() % 5) / 100.0),
                          static_cast<std::uint8_t>(12 + random() % 12)});
    std::vector<std::pair<double, double>> clouds;
    for (int i = 0; i < 4; ++i)
        clouds.emplace_back(random() % static_cast<unsigned>(shape.width), shape.height * (0.08 + 0.08 * i));

    // The sky takes the top 60 percent, e.g. 288 of 480 rows.
    const int horizon = shape.height * 6 / 10;
    for (int t = 0; t < shape.frames; ++t) {
        Canvas c(shape.width, shape.height, 0);
        // Six bands split the sky: for horizon 288, band 1 covers rows 48 to 96.
        for (int band = 0; band < 6; ++band)
            c.Rect(0, horizon * band / 6, shape.width, horizon * (band + 1) / 6, static_cast<std::uint8_t>(band));
        c.Ellipse(shape.width * 0.8, shape.height * 0.15, shape.height * 0.08, shape.height * 0.08, 11, 9, 0);
        for (auto& cloud : clouds) {
            // Clouds drift right by 0.7 pixels a frame and wrap over a span 120 pixels wider than
            // the screen, so each leaves fully before it comes back at -60.
            const double x = std::fmod(cloud.first + t * 0.7, shape.width + 120.0) - 60;
            c.Ellipse(x, cloud.second, 50, 14, 10, 10, 0);
            c.Ellipse(x + 25, cloud.second - 8, 30, 12, 10, 10, 0);
        }
        // The hill is drawn before the grass, so the grass rectangle hides its lower half and only
        // the top shows above the horizon.
        c.Ellipse(shape.width * 0.25, horizon + 10, shape.width * 0.35, shape.height * 0.12, 7, 9, 2);
        c.Rect(0, horizon, shape.width, shape.height, 6);
        c.Rect(0, horizon + (shape.height - horizon) / 2, shape.width, horizon + (shape.height - horizon) / 2 + 18, 8);
        for (auto& actor : actors) {
            actor.x += actor.vx;
            // An actor wraps to the far side once it is two sizes beyond an edge, so it never
            // vanishes while still visible.
            if (actor.x < -actor.size * 2)
                actor.x = shape.width + actor.size * 2;
            if (actor.x > shape.width + actor.size * 2)
                actor.x = -actor.size * 2;
            const double bob = std::sin(actor.phase + t * 0.3) * actor.size * 0.3;
            const double y = actor.y + bob;
            c.Ellipse(actor.x, y, actor.size, actor.size * 1.3, actor.colour, 9, 2);
            c.Ellipse(actor.x, y - actor.size * 1.6, actor.size * 0.7, actor.size * 0.7, 14, 9, 2);
            c.Ellipse(actor.x - actor.size * 0.25, y - actor.size * 1.7, actor.size * 0.15, actor.size * 0.2, 10, 9, 1);
            c.Ellipse(actor.x + actor.size * 0.25, y - actor.size * 1.7, actor.size * 0.15, actor.size * 0.2, 10, 9, 1);
        }
        Frame f;
        f.width = shape.width;
        f.height = shape.height;
        f.pixels = std::move(c.pixels);
        a.frames.push_back(std::move(f));
    }
    return a;
}

// Four bits give the 16 colours named by the enum in palette order; Clear is reserved as the
// transparent index for unchanged pixels.
Animation MakeScreenLike(const Shape& shape, unsigned seed)
{
    enum : std::uint8_t { Desktop, WindowGrey, Title, Paper, Ink, SoftInk, Rule, Red, Green, Yellow, Icon, Bar, Shadow, White, Blue, Clear };
    Animation a;
    a.name = "screen";
    a.width = shape.width;
    a.height = shape.height;
    a.bits = 4;
    a.palette = {{0, 120, 120},   {212, 208, 200}, {10, 36, 106},   {255, 255, 255}, {0, 0, 0},       {90, 90, 90},
                 {220, 220, 235}, {200, 40, 40},   {40, 160, 60},   {240, 200, 40},  {180, 180, 120}, {190, 190, 190},
                 {64, 64, 64},    {250, 250, 250}, {60, 110, 210},  {255, 0, 255}};

    std::mt19937 random(seed);
    // A font of 96 glyphs, 5 x 9 dots each.
    std::vector<std::uint64_t> glyphs(96);
    // Each of a glyph's 45 bits is set with probability 4 in 10, so the text looks dense but is
    // not meant to be legible.
    for (auto& g : glyphs)
        for (int bit = 0; bit < 45; ++bit)
            if (random() % 10 < 4)
                g |= std::uint64_t{1} << bit;
    // Character codes wrap modulo the 96 glyphs. Clipping covers only the right and bottom edges,
    // so callers keep x and y non-negative.
    auto drawGlyph = [&](Canvas& c, int x, int y, int ch, std::uint8_t colour) {
        const std::uint64_t g = glyphs[static_cast<std::size_t>(ch) % glyphs.size()];
        for (int gy = 0; gy < 9; ++gy)
            for (int gx = 0; gx < 5; ++gx)
                if ((g >> (gy * 5 + gx)) & 1)
                    if (x + gx < c.width && y + gy < c.height)
                        c.At(x + gx, y + gy) = colour;
    };

    const int W = shape.width, H = shape.height;
    const int winX = 60, winY = 40, winW = W - 160, winH = H - 120;
    const int textX = winX + 8, textY = winY + 32, lineH = 14, cellW = 7;
    // For 640 x 480 the window is 480 x 360, giving (456 / 7) = 65 columns and (320 / 14) = 22
    // rows.
    const int cols = (winW - 24) / cellW, rows = (winH - 40) / lineH;

    // Each line is a list of character codes in which 0 marks a space that render skips.
    std::vector<std::vector<int>> lines(1);
    auto render = [&](int t, int mouseX, int mouseY) {
        Canvas c(W, H, Desktop);
        for (int i = 0; i < 6; ++i) { // desktop icons
            c.Rect(16, 20 + i * 70, 48, 52 + i * 70, Icon);
            c.Rect(20, 24 + i * 70, 44, 48 + i * 70, static_cast<std::uint8_t>(Red + i % 3));
            for (int k = 0; k < 5; ++k)
                drawGlyph(c, 10 + k * 7, 56 + i * 70, i * 7 + k, White);
        }
        c.Rect(0, H - 28, W, H, Bar); // taskbar with a clock
        c.Rect(4, H - 24, 70, H - 4, WindowGrey);
        // The clock advances once every 25 frames, so most frames leave it unchanged.
        const int seconds = 37 + t / 25;
        const int digits[] = {16 + seconds / 600 % 6, 16 + seconds / 60 % 10, 26, 16 + seconds % 60 / 10, 16 + seconds % 10};
        for (int k = 0; k < 5; ++k)
            drawGlyph(c, W - 50 + k * 7, H - 19, digits[k], Ink);
        c.Rect(winX + 6, winY + 6, winX + winW + 6, winY + winH + 6, Shadow); // the editor window
        c.Rect(winX, winY, winX + winW, winY + winH, WindowGrey);
        c.Rect(winX + 2, winY + 2, winX + winW - 2, winY + 24, Title);
        for (int k = 0; k < 12; ++k)
            drawGlyph(c, winX + 8 + k * 7, winY + 8, 40 + k, White);
        c.Rect(textX - 2, textY - 4, winX + winW - 8, winY + winH - 8, Paper);
        // Only the last rows lines are drawn, so the text scrolls up once the page fills.
        const int first = std::max(0, static_cast<int>(lines.size()) - rows);
        for (int r = 0; first + r < static_cast<int>(lines.size()); ++r) {
            const auto& line = lines[static_cast<std::size_t>(first + r)];
            for (std::size_t k = 0; k < line.size(); ++k)
                if (line[k] != 0)
                    drawGlyph(c, textX + static_cast<int>(k) * cellW, textY + r * lineH + 2, line[k],
                              line[k] % 7 == 0 ? SoftInk : Ink);
        }
        // The cursor is shown for 8 frames and hidden for the next 8.
        if ((t / 8) % 2 == 0) { // the text cursor blinks
            const int r = static_cast<int>(lines.size()) - 1 - first;
            const int x = textX + static_cast<int>(lines.back().size()) * cellW;
            c.Rect(x, textY + r * lineH, x + 2, textY + r * lineH + 13, Ink);
        }
        for (int y = 0; y < 16; ++y) // the mouse pointer
            for (int x = 0; x <= y / 2 + 1 && x < 10; ++x)
                if (mouseX + x < W && mouseY + y < H)
                    c.At(mouseX + x, mouseY + y) = (x == 0 || x == y / 2 + 1 || y == 15) ? Ink : White;
        return c;
    };

    Bytes previous;
    int wordLeft = 0;
    double mx = W * 0.5, my = H * 0.5, tx = mx, ty = my;
    for (int t = 0; t < shape.frames; ++t) {
        for (int k = 0; k < 2; ++k) { // two keystrokes per frame
            // Words are 2 to 9 characters. A word that would reach the column limit starts a new
            // line, and any other word after the first on a line gets a space first.
            if (wordLeft == 0) {
                wordLeft = 2 + static_cast<int>(random() % 8);
                if (static_cast<int>(lines.back().size()) + wordLeft + 1 >= cols)
                    lines.emplace_back();
                else if (!lines.back().empty())
                    lines.back().push_back(0);
            }
            // Codes 33..126 are used, so a typed character is never 0 and is never taken for a
            // space.
            lines.back().push_back(33 + static_cast<int>(random() % 94));
            --wordLeft;
        }
        if (t % 60 == 0) { // the mouse wanders off to somewhere new now and then
            tx = random() % static_cast<unsigned>(W - 20);
            ty = random() % static_cast<unsigned>(H - 20);
        }
        // The pointer moves a fifth of the remaining distance each frame, easing toward its
        // target.
        mx += (tx - mx) * 0.2;
        my += (ty - my) * 0.2;
        Canvas screen = render(t, static_cast<int>(mx), static_cast<int>(my));

        Frame f;
        // Only the first frame is stored whole. Each later one is cut to the bounding box of the
        // pixels that differ from the previous screen.
        if (previous.empty()) {
            f.width = W;
            f.height = H;
            f.pixels = screen.pixels;
        } else {
            int x0 = W, y0 = H, x1 = -1, y1 = -1;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (screen.pixels[static_cast<std::size_t>(y) * W + x] != previous[static_cast<std::size_t>(y) * W + x]) {
                        x0 = std::min(x0, x);
                        x1 = std::max(x1, x);
                        y0 = std::min(y0, y);
                        y1 = std::max(y1, y);
                    }
            // When nothing changed, the frame becomes a single pixel at the origin, which the loop
            // below then sets to Clear.
            if (x1 < 0)
                x0 = y0 = x1 = y1 = 0;
            f.left = x0;
            f.top = y0;
            f.width = x1 - x0 + 1;
            f.height = y1 - y0 + 1;
            f.transparent = Clear;
            f.pixels.resize(static_cast<std::size_t>(f.width) * f.height);
            // Pixels inside the box that did not change become Clear, so only changed pixels are
            // drawn over the previous frame.
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y + y0) * W + (x + x0);
                    f.pixels[static_cast<std::size_t>(y) * f.width + x] =
                        screen.pixels[at] == previous[at] ? static_cast<std::uint8_t>(Clear) : screen.pixels[at];
                }
        }
        // previous always keeps the full screen, not the cut frame, so the next comparison is
        // against what is visible.
        previous = std::move(screen.pixels);
        a.frames.push_back(std::move(f));
    }
    return a;
}

namespace {

// giflib's output callback: UserData is the vector passed to EGifOpen. Returning count tells
// giflib the whole block was written.
int AppendToVector(GifFileType* gif, const GifByteType* bytes, int count)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

} // namespace

Bytes WriteWithGiflib(const Animation& a)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendToVector, &error);
    if (gif == nullptr)
        throw std::runtime_error("EGifOpen failed");
    // The colour map always has 1 << bits entries, as giflib needs a power of two. Entries past
    // the palette stay black because the vector is value-initialised.
    std::vector<GifColorType> colours(static_cast<std::size_t>(1) << a.bits);
    for (std::size_t i = 0; i < colours.size() && i < a.palette.size(); ++i)
        colours[i] = {a.palette[i].r, a.palette[i].g, a.palette[i].b};
    ColorMapObject* map = GifMakeMapObject(1 << a.bits, colours.data());
    // Marks the file as GIF89, which the extension blocks written below require.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, a.width, a.height, a.bits, 0, map) == GIF_OK;
    GifByteType loopId[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    GifByteType loop[] = {1, 0, 0};
    // The application extension is written once, before any frame, and a failure here skips every
    // frame.
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof loopId, loopId) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
    Bytes line;
    for (const Frame& f : a.frames) {
        if (!ok)
            break;
        // Each frame is preceded by its own graphics control extension carrying its disposal,
        // delay and transparent index.
        GraphicsControlBlock control{};
        control.DisposalMode = f.disposal;
        control.UserInputFlag = false;
        control.DelayTime = f.delay;
        control.TransparentColor = f.transparent;
        GifByteType ext[4];
        EGifGCBToExtension(&control, ext);
        line = f.pixels; // giflib masks the pixels it is given in place
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
             EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr) == GIF_OK &&
             EGifPutLine(gif, line.data(), f.width * f.height) == GIF_OK;
    }
    // The map is freed and the file closed even after a failure, and only then is the error
    // thrown, so giflib's state is released on both paths.
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok)
        throw std::runtime_error("giflib could not write the " + a.name + " animation");
    return out;
}

// Walks the block structure of a GIF and records, for each image, its size, interlacing, and the
// byte range from the LZW minimum code size byte through the terminating empty sub-block.
std::vector<FrameData> FindFrameData(const Bytes& file)
{
    std::vector<FrameData> frames;
    // The 6-byte header and the 7-byte logical screen descriptor take the first 13 bytes; byte 10
    // is the descriptor's packed field.
    std::size_t at = 13;
    if (file.size() < at)
        return frames;
    // A global colour table of 2 << n entries of 3 bytes follows; for n = 4 that is 32 entries, 96
    // bytes.
    if (file[10] & 0x80)
        at += 3u * (2u << (file[10] & 7));
    // Returns the index just past the zero-length terminator. On truncated data it can return a
    // value past the end, which the callers' checks catch.
    auto skipSubBlocks = [&](std::size_t p) {
        while (p < file.size() && file[p] != 0)
            p += file[p] + 1u;
        return p + 1;
    };
    while (at < file.size()) {
        const std::uint8_t kind = file[at];
        if (kind == 0x21) {
            // Skips the introducer and label, then the extension's sub-blocks.
            at = skipSubBlocks(at + 2);
        } else if (kind == 0x2C) {
            if (at + 10 > file.size())
                break;
            FrameData d;
            // Width and height are little-endian 16-bit values at offsets 5 and 7 of the 10-byte
            // image descriptor.
            d.width = file[at + 5] | file[at + 6] << 8;
            d.height = file[at + 7] | file[at + 8] << 8;
            const std::uint8_t packed = file[at + 9];
            d.interlaced = (packed & 0x40) != 0;
            at += 10;
            if (packed & 0x80)
                at += 3u * (2u << (packed & 7));
            d.offset = at;
            // The sub-blocks start after the one-byte LZW minimum code size, and that byte is
            // included in the recorded range.
            at = skipSubBlocks(at + 1);
            d.length = at - d.offset;
            // A frame whose data runs past the end is dropped rather than recorded.
            if (at > file.size())
                break;
            frames.push_back(d);
        } else {
            // The trailer, or any unknown byte, ends the walk.
            break;
        }
    }
    return frames;
}

bool ReadFile(const std::string& path, Bytes& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    // bytes is cleared only after the open succeeds, so a missing file leaves it as it was.
    bytes.clear();
    std::uint8_t buffer[65536];
    std::size_t n;
    // Reads in 64 KiB chunks until fread returns nothing.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

bool WriteFile(const std::string& path, const Bytes& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Success needs both every byte written and a successful close, since buffered data may fail
    // to flush on close.
    return std::fclose(f) == 0 && ok;
}

} // namespace bench
