// The dithering engines: scan order, error buffers and their margins, the kernels' weights,
// Floyd-Steinberg's running values, skipped pixels, and the row loop against pixel-by-pixel use.
#include "gif/ColorReduction.h"
#include "gif/Dither.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace gif;

namespace {

// Snaps every component to the nearest multiple of 16 (255 at the top) and remembers what it
// was asked; the index is the snapped red level. Errors are then small, known and of both signs.
class SnapLookup final : public TColorLookup {
public:
    SnapLookup() : TColorLookup(256) {}
    std::uint8_t FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& r, std::uint8_t& g,
                           std::uint8_t& b) override
    {
        Asked.push_back({red, green, blue});
        r = Snap(red);
        g = Snap(green);
        b = Snap(blue);
        return static_cast<std::uint8_t>(r / 16);
    }
    static std::uint8_t Snap(int c) { return static_cast<std::uint8_t>(std::min(255, (c + 8) & ~15)); }
    struct Color {
        int r, g, b;
    };
    std::vector<Color> Asked;
};

// Answers one grey whatever it is asked, so that every pixel's error is known; remembers the
// red component of what it was asked.
class ConstantLookup final : public TColorLookup {
public:
    explicit ConstantLookup(std::uint8_t value = 0) : TColorLookup(1), FValue(value) {}
    std::uint8_t FindIndex(std::uint8_t red, std::uint8_t, std::uint8_t, std::uint8_t& r, std::uint8_t& g,
                           std::uint8_t& b) override
    {
        Asked.push_back(red);
        r = g = b = FValue;
        return 0;
    }
    std::vector<int> Asked;

private:
    std::uint8_t FValue;
};

const TDitherKind AllKinds[] = {ditherNone,  ditherFloydSteinberg,    ditherStucki, ditherSierra,
                                ditherJarvisJudiceNinke, ditherStevensonArce, ditherBurkes};

// Rows of 24-bit pixels, blue green red.
struct Picture {
    int width, height;
    std::vector<std::uint8_t> bgr;
    const std::uint8_t* Row(int y) const { return bgr.data() + static_cast<std::size_t>(y) * width * 3; }
    std::uint8_t* Row(int y) { return bgr.data() + static_cast<std::size_t>(y) * width * 3; }
};

Picture RandomPicture(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    Picture picture{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (auto& byte : picture.bgr)
        byte = static_cast<std::uint8_t>(random());
    return picture;
}

// The caller loop driven pixel by pixel through MapPixel; skip(x, y) chooses pixels to skip.
template <class Skip>
std::vector<std::uint8_t> MapByPixel(TDitherEngine& engine, const Picture& picture, Skip skip)
{
    std::vector<std::uint8_t> out(picture.bgr.size() / 3, 0xEE);
    for (int y = 0; y < picture.height; ++y) {
        while (engine.InRow()) {
            const int x = engine.ScanColumn();
            const std::uint8_t* pixel = picture.Row(y) + 3 * x;
            if (skip(x, y))
                engine.AdvanceColumn();
            else
                out[static_cast<std::size_t>(y) * picture.width + x] = engine.MapPixel(pixel[2], pixel[1], pixel[0]);
        }
        engine.EndRow();
    }
    return out;
}

std::vector<std::uint8_t> MapByRow(TDitherEngine& engine, const Picture& picture)
{
    std::vector<std::uint8_t> out(picture.bgr.size() / 3, 0xEE);
    for (int y = 0; y < picture.height; ++y)
        engine.DitherRow(picture.Row(y), out.data() + static_cast<std::size_t>(y) * picture.width);
    return out;
}

} // namespace

TEST(DitherEngines, KindSelectsEngineAndBuffers)
{
    SnapLookup lookup;
    const int width = 5;
    struct Case {
        TDitherKind kind;
        int rows;   // error rows kept, 0 for none
        int margin; // columns beyond each row end
    } cases[] = {{ditherStucki, 3, 2}, {ditherSierra, 3, 2}, {ditherJarvisJudiceNinke, 3, 2},
                 {ditherStevensonArce, 4, 3}, {ditherBurkes, 2, 2}};
    for (const Case& c : cases) {
        auto engine = CreateDitherEngine(c.kind, width, lookup);
        auto* kernel = dynamic_cast<TKernelDitherer*>(engine.get());
        ASSERT_NE(kernel, nullptr) << int(c.kind);
        EXPECT_EQ(kernel->RowCount(), c.rows);
        EXPECT_EQ(kernel->Margin(), c.margin);
        EXPECT_EQ(kernel->Cursor(), c.margin); // column 0
        for (int channel = 0; channel < 3; ++channel)
            for (int row = 0; row < c.rows; ++row)
                EXPECT_EQ(kernel->Errors(channel, row), TErrorRow(width + 2 * c.margin, 0));
    }
    auto floyd = CreateDitherEngine(ditherFloydSteinberg, width, lookup);
    auto* fs = dynamic_cast<TFloydSteinbergDitherer*>(floyd.get());
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->Errors(0), TErrorRow(width + 2, 0));
    EXPECT_EQ(fs->Cursor(), 0);

    EXPECT_NE(dynamic_cast<TStuckiDitherer*>(CreateDitherEngine(ditherStucki, 1, lookup).get()), nullptr);
    EXPECT_NE(dynamic_cast<TSierraDitherer*>(CreateDitherEngine(ditherSierra, 1, lookup).get()), nullptr);
    EXPECT_NE(dynamic_cast<TJaJuNiDitherer*>(CreateDitherEngine(ditherJarvisJudiceNinke, 1, lookup).get()), nullptr);
    EXPECT_NE(dynamic_cast<TSteveArcheDitherer*>(CreateDitherEngine(ditherStevensonArce, 1, lookup).get()), nullptr);
    EXPECT_NE(dynamic_cast<TBurkesDitherer*>(CreateDitherEngine(ditherBurkes, 1, lookup).get()), nullptr);
    for (TDitherKind kind : {ditherStucki, ditherSierra, ditherJarvisJudiceNinke})
        EXPECT_NE(dynamic_cast<T5by3Ditherer*>(CreateDitherEngine(kind, 1, lookup).get()), nullptr) << int(kind);
    for (TDitherKind kind : {ditherStevensonArce, ditherBurkes})
        EXPECT_EQ(dynamic_cast<T5by3Ditherer*>(CreateDitherEngine(kind, 1, lookup).get()), nullptr) << int(kind);
    auto none = CreateDitherEngine(ditherNone, 1, lookup);
    EXPECT_EQ(typeid(*none), typeid(TDitherEngine));
}

TEST(DitherEngines, ScanSerpentineStartingLeftToRight)
{
    for (TDitherKind kind : AllKinds) {
        SnapLookup lookup;
        auto engine = CreateDitherEngine(kind, 3, lookup);
        std::vector<int> columns;
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(engine->ScanStep(), row % 2 == 0 ? 1 : -1);
            while (engine->InRow()) {
                columns.push_back(engine->ScanColumn());
                engine->MapPixel(0, 0, 0);
            }
            engine->EndRow();
        }
        EXPECT_EQ(columns, (std::vector<int>{0, 1, 2, 2, 1, 0, 0, 1, 2})) << int(kind);
    }
}

TEST(DitherEngines, NoneIsPlainLookupInEitherDirection)
{
    const Picture picture = RandomPicture(7, 4, 11);
    TNetscapeColorLookup lookup;
    TDitherEngine engine(picture.width, lookup);
    const auto mapped = MapByPixel(engine, picture, [](int, int) { return false; });
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.Row(y) + 3 * x;
            std::uint8_t r, g, b;
            EXPECT_EQ(mapped[y * picture.width + x], lookup.FindIndex(p[2], p[1], p[0], r, g, b));
        }
}

// Colours that are palette entries have no error: every kernel maps each pixel to its own
// entry and leaves its buffers zero.
TEST(DitherEngines, InPaletteColoursSpreadNoError)
{
    Picture picture{6, 5, {}};
    std::mt19937 random(5);
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < picture.width * picture.height; ++i) {
        const int r = random() % 6, g = random() % 6, b = random() % 6;
        picture.bgr.insert(picture.bgr.end(), {std::uint8_t(b * 51), std::uint8_t(g * 51), std::uint8_t(r * 51)});
        expected.push_back(static_cast<std::uint8_t>(r * 36 + g * 6 + b));
    }
    for (TDitherKind kind : AllKinds) {
        TNetscapeColorLookup lookup;
        auto engine = CreateDitherEngine(kind, picture.width, lookup);
        EXPECT_EQ(MapByPixel(*engine, picture, [](int, int) { return false; }), expected) << int(kind);
        if (auto* kernel = dynamic_cast<TKernelDitherer*>(engine.get())) {
            for (int c = 0; c < 3; ++c)
                for (int row = 0; row < kernel->RowCount(); ++row)
                    EXPECT_EQ(kernel->Errors(c, row), TErrorRow(kernel->Errors(c, row).size(), 0)) << int(kind);
        }
        if (auto* fs = dynamic_cast<TFloydSteinbergDitherer*>(engine.get())) {
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(fs->Errors(c), TErrorRow(picture.width + 2, 0));
        }
    }
}

// One pixel with a known error, once on a left-to-right row and once on a right-to-left row:
// every weight of the kernel must land at its offset along the scan, in its row, and nowhere
// else. Widths 1 and 2 put most weights into the margins.
TEST(DitherEngines, KernelWeightsLandAtTheirOffsets)
{
    struct Weight {
        int row, offset, weight;
    };
    struct Kernel {
        TDitherKind kind;
        int divisor;
        std::vector<Weight> weights;
    };
    const std::vector<Kernel> kernels = {
        {ditherStucki, 42, {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
                            {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1}}},
        {ditherSierra, 32, {{0, 1, 5}, {0, 2, 3}, {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2},
                            {2, -1, 2}, {2, 0, 3}, {2, 1, 2}}},
        {ditherJarvisJudiceNinke, 48, {{0, 1, 7}, {0, 2, 5}, {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5},
                                       {1, 2, 3}, {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1}}},
        {ditherStevensonArce, 200, {{0, 2, 32}, {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16}, {2, -2, 12},
                                    {2, 0, 26}, {2, 2, 12}, {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5}}},
        {ditherBurkes, 32, {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}},
    };
    for (const Kernel& k : kernels) {
        int sum = 0;
        for (const Weight& w : k.weights)
            sum += w.weight;
        EXPECT_EQ(sum, k.divisor) << int(k.kind);
        for (int width : {1, 2, 7}) {
            for (bool secondRow : {false, true}) {
                ConstantLookup lookup;
                auto engine = CreateDitherEngine(k.kind, width, lookup);
                auto& kernel = dynamic_cast<TKernelDitherer&>(*engine);
                if (secondRow) { // a black first row spreads nothing
                    while (kernel.InRow())
                        kernel.MapPixel(0, 0, 0);
                    kernel.EndRow();
                }
                const int start = kernel.Cursor();
                EXPECT_EQ(start, kernel.Margin() + (secondRow ? width - 1 : 0));
                kernel.MapPixel(10, 20, 30); // errors 10, 20, 30 against black
                const int step = secondRow ? -1 : 1;
                EXPECT_EQ(kernel.Cursor(), start + step);
                const int errors[3] = {10, 20, 30};
                for (int c = 0; c < 3; ++c) {
                    std::vector<TErrorRow> expected(kernel.RowCount(), TErrorRow(width + 2 * kernel.Margin(), 0));
                    for (const Weight& w : k.weights)
                        expected[w.row][start + w.offset * step] += w.weight * errors[c];
                    for (int row = 0; row < kernel.RowCount(); ++row)
                        EXPECT_EQ(kernel.Errors(c, row), expected[row])
                            << "kind " << int(k.kind) << " width " << width << " second row " << secondRow
                            << " channel " << c << " row " << row;
                }
                // Spread, given three row cursors of the caller's own, lands the same weights
                // along the same direction; an error of zero changes nothing.
                if (auto* five = dynamic_cast<T5by3Ditherer*>(&kernel)) {
                    std::vector<TErrorRow> rows(3, TErrorRow(width + 4, 0));
                    const int at = 2 + (secondRow ? width - 1 : 0);
                    five->Spread(rows[0].data() + at, rows[1].data() + at, rows[2].data() + at, 0);
                    EXPECT_EQ(rows, std::vector<TErrorRow>(3, TErrorRow(width + 4, 0)));
                    five->Spread(rows[0].data() + at, rows[1].data() + at, rows[2].data() + at, -7);
                    std::vector<TErrorRow> expected(3, TErrorRow(width + 4, 0));
                    for (const Weight& w : k.weights)
                        expected[w.row][at + w.offset * step] -= 7 * w.weight;
                    EXPECT_EQ(rows, expected) << "kind " << int(k.kind) << " width " << width;
                }
                // The next row reads what was row 1; the cleared old row 0 comes back last.
                std::vector<TErrorRow> before;
                for (int row = 0; row < kernel.RowCount(); ++row)
                    before.push_back(kernel.Errors(1, row));
                kernel.EndRow();
                for (int row = 0; row + 1 < kernel.RowCount(); ++row)
                    EXPECT_EQ(kernel.Errors(1, row), before[row + 1]);
                EXPECT_EQ(kernel.Errors(1, kernel.RowCount() - 1), TErrorRow(width + 2 * kernel.Margin(), 0));
            }
        }
    }
}

// The accumulated error is read with half the divisor added and truncation toward zero, and
// the sum is clamped to 0..255 before the lookup. A first pixel with a known error against a
// constant lookup feeds the next pixel along row 0 (the one after it for Stevenson-Arce, whose
// row 0 has only the +2 weight).
TEST(DitherEngines, KernelReadsRoundedTruncatedAndClamped)
{
    struct Case {
        TDitherKind kind;
        std::uint8_t constant, first, second;
        int expected; // what the fed pixel is read as
    } cases[] = {
        {ditherStucki, 0, 2, 100, 100},   {ditherStucki, 0, 3, 100, 101},   // 16+21 < 42 <= 24+21
        {ditherStucki, 255, 250, 100, 100}, {ditherStucki, 255, 245, 100, 99}, // -19/42 = 0, -59/42 = -1
        {ditherSierra, 0, 3, 100, 100},   {ditherSierra, 0, 4, 100, 101},
        {ditherSierra, 255, 250, 100, 100}, {ditherSierra, 255, 245, 100, 99},
        {ditherJarvisJudiceNinke, 0, 3, 100, 100},   {ditherJarvisJudiceNinke, 0, 4, 100, 101},
        {ditherJarvisJudiceNinke, 255, 245, 100, 100}, {ditherJarvisJudiceNinke, 255, 240, 100, 99},
        {ditherStevensonArce, 0, 3, 100, 100},   {ditherStevensonArce, 0, 4, 100, 101},
        {ditherStevensonArce, 255, 250, 100, 100}, {ditherStevensonArce, 255, 245, 100, 99},
        {ditherBurkes, 0, 1, 100, 100},   {ditherBurkes, 0, 2, 100, 101},
        {ditherBurkes, 255, 250, 100, 100}, {ditherBurkes, 255, 249, 100, 99},
        // clamping
        {ditherStucki, 0, 255, 255, 255}, {ditherStucki, 255, 0, 0, 0},
        {ditherStevensonArce, 0, 255, 255, 255}, {ditherStevensonArce, 255, 0, 0, 0},
        {ditherBurkes, 0, 255, 255, 255}, {ditherBurkes, 255, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ConstantLookup lookup(c.constant);
        auto engine = CreateDitherEngine(c.kind, 4, lookup);
        engine->MapPixel(c.first, c.first, c.first);
        engine->MapPixel(c.second, c.second, c.second);
        engine->MapPixel(c.second, c.second, c.second);
        const std::size_t fed = c.kind == ditherStevensonArce ? 2 : 1;
        EXPECT_EQ(lookup.Asked[fed], c.expected)
            << "kind " << int(c.kind) << " constant " << int(c.constant) << " first " << int(c.first);
    }
}

// Floyd-Steinberg traced by hand over three rows of three pixels (one value for all three
// channels): the values asked of the lookup and the error row after each row.
TEST(FloydSteinberg, RunningValuesLandInTheirEntries)
{
    SnapLookup lookup;
    TFloydSteinbergDitherer engine(3, lookup);
    const int rows[3][3] = {{20, 40, 64}, {10, 31, 5}, {100, 100, 100}}; // by column
    const std::vector<int> askedByRow[3] = {{20, 42, 62}, {5, 32, 9}, {101, 100, 102}}; // in scan order
    const std::vector<int> indicesByRow[3] = {{1, 3, 4}, {1, 2, 0}, {6, 6, 6}};         // by column
    const TErrorRow errorsAfter[3] = {{12, 2, -32, -16, 0}, {12, -30, 4, -16, 15}, {15, 37, 43, 34, 15}};
    const int cursorAfter[3] = {4, 0, 4};
    for (int y = 0; y < 3; ++y) {
        lookup.Asked.clear();
        std::vector<int> indices(3, -1);
        while (engine.InRow()) {
            const int x = engine.ScanColumn();
            const auto v = static_cast<std::uint8_t>(rows[y][x]);
            indices[x] = engine.MapPixel(v, v, v);
        }
        engine.EndRow();
        std::vector<int> asked;
        for (const auto& c : lookup.Asked) {
            EXPECT_TRUE(c.r == c.g && c.g == c.b);
            asked.push_back(c.r);
        }
        EXPECT_EQ(asked, askedByRow[y]) << "row " << y;
        EXPECT_EQ(indices, indicesByRow[y]) << "row " << y;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(engine.Errors(c), errorsAfter[y]) << "row " << y << " channel " << c;
        EXPECT_EQ(engine.Cursor(), cursorAfter[y]);
    }
}

// A single column: each row has one pixel, read from entry 0 going right and entry 2 going
// left; the row end writes entry 1, which no pixel reads.
TEST(FloydSteinberg, SingleColumnStaysInsideItsRow)
{
    ConstantLookup lookup;
    TFloydSteinbergDitherer engine(1, lookup);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(engine.Cursor(), y % 2 == 0 ? 0 : 2);
        ASSERT_TRUE(engine.InRow());
        engine.MapPixel(16, 16, 16);
        EXPECT_FALSE(engine.InRow());
        engine.EndRow();
        EXPECT_EQ(engine.Errors(0).size(), 3u);
    }
    // Rows 0 and 1 read zero entries; they leave 3 x 16 in entries 0 and 2 and 5 x 16 in
    // entry 1. Rows 2 and 3 read 48: 16 + (48 + 8) / 16 = 19.
    EXPECT_EQ(lookup.Asked, (std::vector<int>{16, 16, 19, 19}));
    EXPECT_EQ(engine.Errors(0), (TErrorRow{57, 95, 57}));
}

// Skipping a pixel moves only the column: the next mapped pixel uses the skipped pixel's
// entries, and every cursor stays one step behind for the rest of the row.
TEST(DitherEngines, AdvanceColumnLeavesCursorsBehind)
{
    for (TDitherKind kind : AllKinds) {
        if (kind == ditherNone)
            continue;
        // Reference: the pixel at column 2 mapped as if it sat at column 1, on an engine that
        // maps columns 0 and 1 with the same colours.
        const Picture picture = RandomPicture(5, 3, 21);
        SnapLookup skipping, reference;
        auto a = CreateDitherEngine(kind, picture.width, skipping);
        auto b = CreateDitherEngine(kind, picture.width, reference);
        // Row 0 on both: a skips column 1 and maps column 2's colour; b maps column 2's colour at column 1.
        const std::uint8_t* row = picture.Row(0);
        a->MapPixel(row[2], row[1], row[0]);
        b->MapPixel(row[2], row[1], row[0]);
        a->AdvanceColumn();
        EXPECT_EQ(a->ScanColumn(), 2);
        const std::uint8_t ia = a->MapPixel(row[8], row[7], row[6]);
        const std::uint8_t ib = b->MapPixel(row[8], row[7], row[6]);
        EXPECT_EQ(ia, ib) << int(kind);
        ASSERT_EQ(skipping.Asked.size(), reference.Asked.size());
        EXPECT_EQ(skipping.Asked.back().r, reference.Asked.back().r) << int(kind);
        EXPECT_EQ(skipping.Asked.back().g, reference.Asked.back().g) << int(kind);
        EXPECT_EQ(skipping.Asked.back().b, reference.Asked.back().b) << int(kind);
        EXPECT_EQ(a->ScanColumn(), 3);
        EXPECT_EQ(b->ScanColumn(), 2);
        if (auto* ka = dynamic_cast<TKernelDitherer*>(a.get())) {
            auto* kb = dynamic_cast<TKernelDitherer*>(b.get());
            EXPECT_EQ(ka->Cursor(), ka->Margin() + 2);
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < ka->RowCount(); ++r)
                    EXPECT_EQ(ka->Errors(c, r), kb->Errors(c, r)) << int(kind);
        }
        if (auto* fa = dynamic_cast<TFloydSteinbergDitherer*>(a.get())) {
            auto* fb = dynamic_cast<TFloydSteinbergDitherer*>(b.get());
            EXPECT_EQ(fa->Cursor(), 2);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(fa->Errors(c), fb->Errors(c));
        }
        // Skipping to the row end and ending the row resets the cursors for the next row.
        a->AdvanceColumn();
        a->AdvanceColumn();
        EXPECT_FALSE(a->InRow());
        a->EndRow();
        EXPECT_EQ(a->ScanColumn(), picture.width - 1);
        if (auto* ka = dynamic_cast<TKernelDitherer*>(a.get())) {
            EXPECT_EQ(ka->Cursor(), picture.width - 1 + ka->Margin());
        }
        if (auto* fa = dynamic_cast<TFloydSteinbergDitherer*>(a.get())) {
            EXPECT_EQ(fa->Cursor(), picture.width + 1);
        }
    }
}

// The row loop the reduction uses is an unrolled copy of the pixel-by-pixel path: it must give
// the same indices for every engine and lookup, at every width including the narrow ones.
TEST(DitherEngines, RowLoopMatchesPixelByPixel)
{
    std::mt19937 random(99);
    std::vector<platform::TPaletteEntry> entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back({std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()), 0});
    const platform::HPALETTE palette = platform::CreatePalette(entries);
    const auto make = [palette](int which) -> std::unique_ptr<TColorLookup> {
        switch (which) {
        case 0: return std::make_unique<TFastColorLookup>(palette);
        case 1: return std::make_unique<TNetscapeColorLookup>();
        case 2: return std::make_unique<TGrayScaleLookup>();
        case 3: return std::make_unique<TMonochromeLookup>();
        default: return std::make_unique<SnapLookup>();
        }
    };
    for (int width : {1, 2, 3, 4, 7, 33})
        for (bool runs : {false, true}) {
            Picture picture = RandomPicture(width, 9, 1000 + width);
            if (runs) // every other pixel repeats the one before it
                for (std::size_t i = 3; i < picture.bgr.size(); i += 6)
                    std::copy_n(picture.bgr.begin() + (i - 3), 3, picture.bgr.begin() + i);
            for (TDitherKind kind : AllKinds)
                for (int which = 0; which < 5; ++which) {
                    auto lookupA = make(which);
                    auto lookupB = make(which);
                    auto byPixel = CreateDitherEngine(kind, width, *lookupA);
                    auto byRow = CreateDitherEngine(kind, width, *lookupB);
                    EXPECT_EQ(MapByPixel(*byPixel, picture, [](int, int) { return false; }), MapByRow(*byRow, picture))
                        << "kind " << int(kind) << " width " << width << " lookup " << which << " runs " << runs;
                    if (which == 4) { // a caller's lookup is asked for every pixel
                        EXPECT_EQ(static_cast<SnapLookup&>(*lookupB).Asked.size(), std::size_t(width) * 9);
                    }
                }
        }
    platform::DeletePalette(palette);
}

// Narrow pictures over many rows with large errors of both signs: the margins take every
// write beyond the row ends (run under the sanitizers, this also proves the bounds).
TEST(DitherEngines, NarrowPicturesStayInsideTheirBuffers)
{
    for (TDitherKind kind : AllKinds)
        for (int width : {1, 2}) {
            Picture picture{width, 12, {}};
            for (int i = 0; i < width * 12; ++i)
                picture.bgr.insert(picture.bgr.end(), {std::uint8_t(i % 2 ? 255 : 127), 0, 200});
            TMonochromeLookup lookup;
            auto engine = CreateDitherEngine(kind, width, lookup);
            const auto out = MapByPixel(*engine, picture, [](int, int) { return false; });
            for (std::uint8_t index : out)
                EXPECT_LE(index, 1);
            if (auto* kernel = dynamic_cast<TKernelDitherer*>(engine.get())) {
                for (int c = 0; c < 3; ++c)
                    for (int r = 0; r < kernel->RowCount(); ++r)
                        EXPECT_EQ(kernel->Errors(c, r).size(), std::size_t(width + 2 * kernel->Margin()));
            }
        }
}

namespace {

std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (std::uint8_t b : bytes)
        hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

} // namespace

// Whole pictures through every engine, compared with digests of the indices recorded from an
// earlier implementation of the engines: a change to how the errors are kept, spread, rotated
// or read shows here even where the single-pixel tests above cannot see it. The picture is a
// gradient under noise, so errors of both signs accumulate over many rows in both directions.
TEST(DitherEngines, WholePicturesMatchRecordedDigests)
{
    Picture picture{61, 17, {}};
    std::mt19937 random(2024);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const int noise = static_cast<int>(random() % 41) - 20;
            const auto at = [noise](int v) { return std::uint8_t(std::clamp(v + noise, 0, 255)); };
            picture.bgr.insert(picture.bgr.end(), {at(255 - 4 * x), at(15 * y), at(2 * x + 7 * y)});
        }
    std::vector<platform::TPaletteEntry> entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back({std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()), 0});
    const platform::HPALETTE palette = platform::CreatePalette(entries);

    struct Digests {
        TDitherKind kind;
        std::uint64_t rowsPalette;  // DitherRow, nearest of a 40-colour palette
        std::uint64_t rowsCube;     // DitherRow, the web cube
        std::uint64_t pixelsSkips;  // MapPixel with every fifth pixel skipped, the palette
    };
    const Digests expected[] = {
        {ditherNone, 0x321898770aa67d42ull, 0x771e713a79b78c98ull, 0x0785d3eb939d9147ull},
        {ditherFloydSteinberg, 0x1ea8ba6026a2de37ull, 0x437cfe530338bea5ull, 0xd1da2e7cb2e8462cull},
        {ditherStucki, 0x5bc7e0ccf946ef03ull, 0x50b947f9559ba2cfull, 0x0b8878a4935a03f4ull},
        {ditherSierra, 0xd99a1b8d6b01c26dull, 0x46b9b501f9b0030aull, 0xd48ea5e06431edb8ull},
        {ditherJarvisJudiceNinke, 0x87e969235d4785d5ull, 0xc567d6cd46d80dbaull, 0x8e95201bfef35515ull},
        {ditherStevensonArce, 0x67c1edf010e5d543ull, 0xf07cbac5de9f0102ull, 0x23f2146b1ebef7a0ull},
        {ditherBurkes, 0x3a5deb7e9922a995ull, 0xaaf42364eebaa025ull, 0xaff1944486ae2ef1ull},
    };
    for (const Digests& e : expected) {
        TFastColorLookup rowsLookup(palette), pixelsLookup(palette);
        TNetscapeColorLookup cube;
        const auto rows = CreateDitherEngine(e.kind, picture.width, rowsLookup);
        const auto rowsOnCube = CreateDitherEngine(e.kind, picture.width, cube);
        const auto pixels = CreateDitherEngine(e.kind, picture.width, pixelsLookup);
        const Digests got{e.kind, Fnv1a(MapByRow(*rows, picture)), Fnv1a(MapByRow(*rowsOnCube, picture)),
                          Fnv1a(MapByPixel(*pixels, picture, [](int x, int y) { return (7 * x + y) % 5 == 0; }))};
        EXPECT_EQ(got.rowsPalette, e.rowsPalette) << int(e.kind);
        EXPECT_EQ(got.rowsCube, e.rowsCube) << int(e.kind);
        EXPECT_EQ(got.pixelsSkips, e.pixelsSkips) << int(e.kind);
    }
    platform::DeletePalette(palette);
}
