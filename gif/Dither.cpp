#include "gif/Dither.h"

#include <algorithm>
#include <type_traits>

namespace gif {

namespace {

inline int Clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Calls fn with the lookup as its concrete type where it is one of ours, so that the per-pixel
// lookup of the row loops is an inlined call rather than an indirect one.
template <class Fn>
void WithConcreteLookup(TColorLookup& lookup, Fn&& fn)
{
    if (auto* fast = dynamic_cast<TFastColorLookup*>(&lookup))
        fn(*fast);
    else if (auto* cube = dynamic_cast<TNetscapeColorLookup*>(&lookup))
        fn(*cube);
    else if (auto* gray = dynamic_cast<TGrayScaleLookup*>(&lookup))
        fn(*gray);
    else if (auto* mono = dynamic_cast<TMonochromeLookup*>(&lookup))
        fn(*mono);
    else
        fn(lookup);
}

// The kernels. rows[k] points at the cursor's entry of error row k; s is the scan step, so
// s, 2s and 3s are the next pixels along the scan and negative multiples the ones before.

struct StuckiKernel {
    static constexpr int RowCount = 3, Margin = 2, Divisor = 42;
    static void Spread(std::int32_t* const* rows, int s, std::int32_t e)
    {
        std::int32_t* r0 = rows[0];
        std::int32_t* r1 = rows[1];
        std::int32_t* r2 = rows[2];
        const int s2 = 2 * s;
        r0[s] += 8 * e;
        r0[s2] += 4 * e;
        r1[-s2] += 2 * e;
        r1[-s] += 4 * e;
        r1[0] += 8 * e;
        r1[s] += 4 * e;
        r1[s2] += 2 * e;
        r2[-s2] += e;
        r2[-s] += 2 * e;
        r2[0] += 4 * e;
        r2[s] += 2 * e;
        r2[s2] += e;
    }
};

struct SierraKernel {
    static constexpr int RowCount = 3, Margin = 2, Divisor = 32;
    static void Spread(std::int32_t* const* rows, int s, std::int32_t e)
    {
        std::int32_t* r0 = rows[0];
        std::int32_t* r1 = rows[1];
        std::int32_t* r2 = rows[2];
        const int s2 = 2 * s;
        r0[s] += 5 * e;
        r0[s2] += 3 * e;
        r1[-s2] += 2 * e;
        r1[-s] += 4 * e;
        r1[0] += 5 * e;
        r1[s] += 4 * e;
        r1[s2] += 2 * e;
        r2[-s] += 2 * e;
        r2[0] += 3 * e;
        r2[s] += 2 * e;
    }
};

struct JaJuNiKernel {
    static constexpr int RowCount = 3, Margin = 2, Divisor = 48;
    static void Spread(std::int32_t* const* rows, int s, std::int32_t e)
    {
        std::int32_t* r0 = rows[0];
        std::int32_t* r1 = rows[1];
        std::int32_t* r2 = rows[2];
        const int s2 = 2 * s;
        r0[s] += 7 * e;
        r0[s2] += 5 * e;
        r1[-s2] += 3 * e;
        r1[-s] += 5 * e;
        r1[0] += 7 * e;
        r1[s] += 5 * e;
        r1[s2] += 3 * e;
        r2[-s2] += e;
        r2[-s] += 3 * e;
        r2[0] += 5 * e;
        r2[s] += 3 * e;
        r2[s2] += e;
    }
};

struct SteveArceKernel {
    static constexpr int RowCount = 4, Margin = 3, Divisor = 200;
    static void Spread(std::int32_t* const* rows, int s, std::int32_t e)
    {
        std::int32_t* r0 = rows[0];
        std::int32_t* r1 = rows[1];
        std::int32_t* r2 = rows[2];
        std::int32_t* r3 = rows[3];
        const int s2 = 2 * s, s3 = 3 * s;
        r0[s2] += 32 * e;
        r1[-s3] += 12 * e;
        r1[-s] += 26 * e;
        r1[s] += 30 * e;
        r1[s3] += 16 * e;
        r2[-s2] += 12 * e;
        r2[0] += 26 * e;
        r2[s2] += 12 * e;
        r3[-s3] += 5 * e;
        r3[-s] += 12 * e;
        r3[s] += 12 * e;
        r3[s3] += 5 * e;
    }
};

struct BurkesKernel {
    static constexpr int RowCount = 2, Margin = 2, Divisor = 32;
    static void Spread(std::int32_t* const* rows, int s, std::int32_t e)
    {
        std::int32_t* r0 = rows[0];
        std::int32_t* r1 = rows[1];
        const int s2 = 2 * s;
        r0[s] += 8 * e;
        r0[s2] += 4 * e;
        r1[-s2] += 2 * e;
        r1[-s] += 4 * e;
        r1[0] += 8 * e;
        r1[s] += 4 * e;
        r1[s2] += 2 * e;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------

TDitherEngine::TDitherEngine(int width, TColorLookup& lookup) : FLookup(lookup), FWidth(std::max(width, 0)) {}

std::uint8_t TDitherEngine::MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& chosenRed,
                                     std::uint8_t& chosenGreen, std::uint8_t& chosenBlue)
{
    const std::uint8_t index = FLookup.FindIndex(red, green, blue, chosenRed, chosenGreen, chosenBlue);
    FScanColumn += FScanStep;
    return index;
}

void TDitherEngine::EndRow()
{
    FScanStep = -FScanStep;
    FScanColumn = FScanStep > 0 ? 0 : FWidth - 1;
}

void TDitherEngine::DitherRow(const std::uint8_t* bgr, std::uint8_t* indices)
{
    WithConcreteLookup(FLookup, [&](auto& lookup) {
        // Our own lookups answer a colour the same way every time, so a run of one colour
        // (common in screenshots) needs one lookup; a caller's lookup is asked every pixel.
        constexpr bool repeatable = !std::is_same_v<std::decay_t<decltype(lookup)>, TColorLookup>;
        int column = FScanColumn;
        const int step = FScanStep;
        std::uint8_t r, g, b;
        std::uint32_t lastColor = 0xFFFFFFFF; // no 24-bit colour
        std::uint8_t lastIndex = 0;
        while (static_cast<unsigned>(column) < static_cast<unsigned>(FWidth)) {
            const std::uint8_t* pixel = bgr + 3 * column;
            const std::uint32_t color = pixel[0] | (pixel[1] << 8) | (pixel[2] << 16);
            if (!repeatable || color != lastColor) {
                lastIndex = lookup.FindIndex(pixel[2], pixel[1], pixel[0], r, g, b);
                lastColor = color;
            }
            indices[column] = lastIndex;
            column += step;
        }
        FScanColumn = column;
    });
    EndRow();
}

// ---------------------------------------------------------------------------------------------
// Floyd-Steinberg with one error row per channel and three running values. The running values
// decide which entry each weight lands in: entry p receives, when the pixel at p has an error,
// the shares of the pixel two back (1), the previous one (5) and this one (3).

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, TColorLookup& lookup) : TDitherEngine(width, lookup)
{
    for (Channel& channel : FChannel)
        channel.Row.assign(static_cast<std::size_t>(FWidth) + 2, 0);
}

std::uint8_t TFloydSteinbergDitherer::MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                               std::uint8_t& chosenRed, std::uint8_t& chosenGreen,
                                               std::uint8_t& chosenBlue)
{
    const std::uint8_t source[3] = {red, green, blue};
    std::uint8_t value[3];
    for (int c = 0; c < 3; ++c) {
        Channel& channel = FChannel[c];
        const int v = Clamp255(source[c] + (channel.Row[FCursor] + channel.Cur + 8) / 16);
        channel.Cur = v;
        value[c] = static_cast<std::uint8_t>(v);
    }
    const std::uint8_t index = TDitherEngine::MapPixel(value[0], value[1], value[2], chosenRed, chosenGreen, chosenBlue);
    const std::uint8_t chosen[3] = {chosenRed, chosenGreen, chosenBlue};
    for (int c = 0; c < 3; ++c) {
        Channel& channel = FChannel[c];
        const std::int32_t err = channel.Cur - chosen[c];
        channel.Cur = err;
        if (err != 0) {
            channel.Row[FCursor] = channel.BelowPrev + 3 * err;
            channel.BelowPrev = channel.Below + 5 * err;
            channel.Below = err;
            channel.Cur = 7 * err;
        }
    }
    FCursor += FScanStep;
    return index;
}

void TFloydSteinbergDitherer::EndRow()
{
    for (Channel& channel : FChannel) {
        channel.Row[FCursor] = channel.BelowPrev;
        channel.Cur = channel.Below = channel.BelowPrev = 0;
    }
    TDitherEngine::EndRow();
    FCursor = FScanStep > 0 ? 0 : FWidth + 1;
}

namespace {

// Step 3 of a Floyd-Steinberg pixel for one channel with error err: the entry at the cursor
// and the running shares change only for a non-zero error, and the next pixel's carry is 7 err
// (0 for no error).
inline void Carry(std::int32_t err, std::int32_t& entry, std::int32_t& belowPrev, std::int32_t& below, std::int32_t& cur)
{
    if (err != 0) {
        entry = belowPrev + 3 * err;
        belowPrev = below + 5 * err;
        below = err;
    }
    cur = 7 * err;
}

} // namespace

template <class TLookupType>
void TFloydSteinbergDitherer::DitherRowWith(TLookupType& lookup, const std::uint8_t* bgr, std::uint8_t* indices)
{
    std::int32_t* const rowR = FChannel[0].Row.data();
    std::int32_t* const rowG = FChannel[1].Row.data();
    std::int32_t* const rowB = FChannel[2].Row.data();
    std::int32_t curR = FChannel[0].Cur, belowR = FChannel[0].Below, prevR = FChannel[0].BelowPrev;
    std::int32_t curG = FChannel[1].Cur, belowG = FChannel[1].Below, prevG = FChannel[1].BelowPrev;
    std::int32_t curB = FChannel[2].Cur, belowB = FChannel[2].Below, prevB = FChannel[2].BelowPrev;
    int column = FScanColumn;
    int p = FCursor;
    const int step = FScanStep;
    const unsigned width = static_cast<unsigned>(FWidth);
    while (static_cast<unsigned>(column) < width) {
        const std::uint8_t* pixel = bgr + 3 * column;
        const int vr = Clamp255(pixel[2] + (rowR[p] + curR + 8) / 16);
        const int vg = Clamp255(pixel[1] + (rowG[p] + curG + 8) / 16);
        const int vb = Clamp255(pixel[0] + (rowB[p] + curB + 8) / 16);
        std::uint8_t cr, cg, cb;
        indices[column] = lookup.FindIndex(static_cast<std::uint8_t>(vr), static_cast<std::uint8_t>(vg),
                                           static_cast<std::uint8_t>(vb), cr, cg, cb);
        // An error of zero leaves the entry and the running shares as they are.
        const std::int32_t er = vr - cr, eg = vg - cg, eb = vb - cb;
        Carry(er, rowR[p], prevR, belowR, curR);
        Carry(eg, rowG[p], prevG, belowG, curG);
        Carry(eb, rowB[p], prevB, belowB, curB);
        column += step;
        p += step;
    }
    FScanColumn = column;
    FCursor = p;
    FChannel[0].Cur = curR, FChannel[0].Below = belowR, FChannel[0].BelowPrev = prevR;
    FChannel[1].Cur = curG, FChannel[1].Below = belowG, FChannel[1].BelowPrev = prevG;
    FChannel[2].Cur = curB, FChannel[2].Below = belowB, FChannel[2].BelowPrev = prevB;
}

void TFloydSteinbergDitherer::DitherRow(const std::uint8_t* bgr, std::uint8_t* indices)
{
    WithConcreteLookup(FLookup, [&](auto& lookup) { DitherRowWith(lookup, bgr, indices); });
    EndRow();
}

// ---------------------------------------------------------------------------------------------

TKernelDitherer::TKernelDitherer(int width, TColorLookup& lookup, int rowCount, int margin, int divisor)
    : TDitherEngine(width, lookup), FRowCount(rowCount), FMargin(margin), FDivisor(divisor), FCursor(margin)
{
    for (auto& channel : FRows)
        channel.assign(static_cast<std::size_t>(rowCount), TErrorRow(static_cast<std::size_t>(FWidth) + 2 * margin, 0));
}

std::uint8_t TKernelDitherer::MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& chosenRed,
                                       std::uint8_t& chosenGreen, std::uint8_t& chosenBlue)
{
    const std::uint8_t source[3] = {red, green, blue};
    int value[3];
    const int half = FDivisor / 2;
    for (int c = 0; c < 3; ++c)
        value[c] = Clamp255(source[c] + (FRows[c][0][FCursor] + half) / FDivisor);
    const std::uint8_t index =
        TDitherEngine::MapPixel(static_cast<std::uint8_t>(value[0]), static_cast<std::uint8_t>(value[1]),
                                static_cast<std::uint8_t>(value[2]), chosenRed, chosenGreen, chosenBlue);
    const std::uint8_t chosen[3] = {chosenRed, chosenGreen, chosenBlue};
    for (int c = 0; c < 3; ++c) {
        const std::int32_t err = value[c] - chosen[c];
        if (err != 0) {
            std::int32_t* rows[4];
            CursorRows(c, rows);
            SpreadError(rows, err);
        }
    }
    FCursor += FScanStep;
    return index;
}

void TKernelDitherer::EndRow()
{
    // The finished row is cleared and becomes the last row below; the others move up.
    for (auto& channel : FRows) {
        std::fill(channel[0].begin(), channel[0].end(), 0);
        std::rotate(channel.begin(), channel.begin() + 1, channel.end()); // swaps buffers only
    }
    TDitherEngine::EndRow();
    FCursor = FScanStep > 0 ? FMargin : FWidth - 1 + FMargin;
}

template <class TKernel, class TLookupType>
void TKernelDitherer::DitherRowWith(TLookupType& lookup, const std::uint8_t* bgr, std::uint8_t* indices)
{
    constexpr int Half = TKernel::Divisor / 2;
    constexpr int Rows = TKernel::RowCount;
    std::int32_t* base[3][4] = {};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < Rows; ++k)
            base[c][k] = FRows[c][k].data();
    int column = FScanColumn;
    int p = FCursor;
    const int step = FScanStep;
    const unsigned width = static_cast<unsigned>(FWidth);
    while (static_cast<unsigned>(column) < width) {
        const std::uint8_t* pixel = bgr + 3 * column;
        const int vr = Clamp255(pixel[2] + (base[0][0][p] + Half) / TKernel::Divisor);
        const int vg = Clamp255(pixel[1] + (base[1][0][p] + Half) / TKernel::Divisor);
        const int vb = Clamp255(pixel[0] + (base[2][0][p] + Half) / TKernel::Divisor);
        std::uint8_t cr, cg, cb;
        indices[column] = lookup.FindIndex(static_cast<std::uint8_t>(vr), static_cast<std::uint8_t>(vg),
                                           static_cast<std::uint8_t>(vb), cr, cg, cb);
        const int err[3] = {vr - cr, vg - cg, vb - cb};
        for (int c = 0; c < 3; ++c) {
            if (err[c] != 0) {
                std::int32_t* rows[4];
                for (int k = 0; k < Rows; ++k)
                    rows[k] = base[c][k] + p;
                TKernel::Spread(rows, step, err[c]);
            }
        }
        column += step;
        p += step;
    }
    FScanColumn = column;
    FCursor = p;
}

template <class TKernel>
void TKernelDitherer::DitherRowKernel(const std::uint8_t* bgr, std::uint8_t* indices)
{
    WithConcreteLookup(FLookup, [&](auto& lookup) { DitherRowWith<TKernel>(lookup, bgr, indices); });
    EndRow();
}

void TStuckiDitherer::Spread(std::int32_t* row0, std::int32_t* row1, std::int32_t* row2, std::int32_t err)
{
    std::int32_t* const rows[3] = {row0, row1, row2};
    StuckiKernel::Spread(rows, FScanStep, err);
}

void TStuckiDitherer::DitherRow(const std::uint8_t* bgr, std::uint8_t* indices)
{
    DitherRowKernel<StuckiKernel>(bgr, indices);
}

void TSierraDitherer::Spread(std::int32_t* row0, std::int32_t* row1, std::int32_t* row2, std::int32_t err)
{
    std::int32_t* const rows[3] = {row0, row1, row2};
    SierraKernel::Spread(rows, FScanStep, err);
}

void TSierraDitherer::DitherRow(const std::uint8_t* bgr, std::uint8_t* indices)
{
    DitherRowKernel<SierraKernel>(bgr, indices);
}

void TJaJuNiDitherer::Spread(std::int32_t* row0, std::int32_t* row1, std::int32_t* row2, std::int32_t err)
{
    std::int32_t* const rows[3] = {row0, row1, row2};
    JaJuNiKernel::Spread(rows, FScanStep, err);
}

void TJaJuNiDitherer::DitherRow(const std::uint8_t* bgr, std::uint8_t* indices)
{
    DitherRowKernel<JaJuNiKernel>(bgr, indices);
}

void TSteveArcheDitherer::SpreadError(std::int32_t* const* rows, std::int32_t err)
{
    SteveArceKernel::Spread(rows, FScanStep, err);
}

void TSteveArcheDitherer::DitherRow(const std::uint8_t* bgr, std::uint8_t* indices)
{
    DitherRowKernel<SteveArceKernel>(bgr, indices);
}

void TBurkesDitherer::SpreadError(std::int32_t* const* rows, std::int32_t err)
{
    BurkesKernel::Spread(rows, FScanStep, err);
}

void TBurkesDitherer::DitherRow(const std::uint8_t* bgr, std::uint8_t* indices)
{
    DitherRowKernel<BurkesKernel>(bgr, indices);
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TDitherEngine> CreateDitherEngine(TDitherKind kind, int width, TColorLookup& lookup)
{
    switch (kind) {
    case ditherFloydSteinberg:
        return std::make_unique<TFloydSteinbergDitherer>(width, lookup);
    case ditherStucki:
        return std::make_unique<TStuckiDitherer>(width, lookup);
    case ditherSierra:
        return std::make_unique<TSierraDitherer>(width, lookup);
    case ditherJarvisJudiceNinke:
        return std::make_unique<TJaJuNiDitherer>(width, lookup);
    case ditherStevensonArce:
        return std::make_unique<TSteveArcheDitherer>(width, lookup);
    case ditherBurkes:
        return std::make_unique<TBurkesDitherer>(width, lookup);
    case ditherNone:
    default:
        return std::make_unique<TDitherEngine>(width, lookup);
    }
}

} // namespace gif
