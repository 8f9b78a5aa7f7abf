/*
 * Maps rows of 24-bit pixels, stored blue, green, red, to palette indices through a TColorLookup,
 * optionally diffusing each pixel's quantisation error onto pixels not yet mapped. Rows run
 * serpentine: EndRow reverses the scan direction after every row. MapPixel takes no column, so its
 * caller feeds pixels in the current direction and ends each row itself, while DitherRow walks a
 * whole row and ends it. TDitherEngine only looks colours up; the Floyd-Steinberg ditherer keeps
 * one error row and three running values per channel; the kernel ditherers keep several error rows
 * and spread by a weight table. CreateDitherEngine picks one by kind.
 */
#include "gif/Dither.h"
#include "gif/WuQuantizer.h"

#include <algorithm>
#include <type_traits>
#include <utility>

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
    // The first cast that succeeds wins; a lookup of none of these types is passed as the base
    // type, which also turns off the run shortcut in DitherRow.
    if (auto* fast = dynamic_cast<TFastColorLookup*>(&lookup))
        fn(*fast);
    else if (auto* cube = dynamic_cast<TNetscapeColorLookup*>(&lookup))
        fn(*cube);
    else if (auto* gray = dynamic_cast<TGrayScaleLookup*>(&lookup))
        fn(*gray);
    else if (auto* mono = dynamic_cast<TMonochromeLookup*>(&lookup))
        fn(*mono);
    else if (auto* nearest = dynamic_cast<TNearestColorLookup*>(&lookup))
        fn(*nearest);
    else
        fn(lookup);
}

// Adds err times every weight of K at its offset along the scan (step s); rows[k] points at the
// cursor's entry of error row k. Unrolled over the table, as a hand-written spread would be.
template <const TDitherKernel& K>
inline void SpreadUnrolled(std::int32_t* const* rows, int s, std::int32_t err)
{
    // An immediately called template lambda expands the index pack so the comma fold adds each
    // table weight in order, with offsets mirrored by s on leftward rows.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((rows[K.Weights[I].Row][K.Weights[I].Offset * s] += K.Weights[I].Weight * err), ...);
    }(std::make_index_sequence<K.Count>{});
}

} // namespace

// ---------------------------------------------------------------------------------------------

TDitherEngine::TDitherEngine(int width, TColorLookup& lookup) : FLookup(lookup), FWidth(std::max(width, 0)) {}

std::uint8_t TDitherEngine::MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& chosenRed,
                                     std::uint8_t& chosenGreen, std::uint8_t& chosenBlue)
{
    // FindIndex fills the chosen colour, which the error-diffusing overrides subtract from the
    // value they asked for.
    const std::uint8_t index = FLookup.FindIndex(red, green, blue, chosenRed, chosenGreen, chosenBlue);
    FScanColumn += FScanStep;
    return index;
}

void TDitherEngine::EndRow()
{
    FScanStep = -FScanStep;
    // After a rightward row of width 5 the step becomes -1 and the next row starts at column 4;
    // after a leftward one it starts at 0.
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
        // The unsigned cast turns -1 into a huge value, so one comparison stops the scan at either
        // end.
        while (static_cast<unsigned>(column) < static_cast<unsigned>(FWidth)) {
            const std::uint8_t* pixel = bgr + 3 * column;
            // Bits 24 to 31 are always zero here, so the first pixel never matches the starting
            // lastColor and is always looked up.
            const std::uint32_t color = pixel[0] | (pixel[1] << 8) | (pixel[2] << 16);
            if (!repeatable || color != lastColor) {
                // FindIndex takes red, green, blue, hence the reversed byte order.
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
    // Two entries beyond the width: the cursor EndRow sets runs from 0 up to FWidth on a rightward
    // row and from FWidth+1 down to 1 on a leftward one, including the end-of-row write.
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
        // The row entry and the carry are in sixteenths and rounded by adding 8: an entry of 20
        // and a carry of 35 give 63 / 16 = 3, added to the source value and clamped to 0..255.
        const int v = Clamp255(source[c] + (channel.Row[FCursor] + channel.Cur + 8) / 16);
        channel.Cur = v;
        value[c] = static_cast<std::uint8_t>(v);
    }
    const std::uint8_t index = TDitherEngine::MapPixel(value[0], value[1], value[2], chosenRed, chosenGreen, chosenBlue);
    const std::uint8_t chosen[3] = {chosenRed, chosenGreen, chosenBlue};
    for (int c = 0; c < 3; ++c) {
        Channel& channel = FChannel[c];
        // Cur holds the raw error for a moment; with an error of zero it stays 0, so the next
        // pixel gets no carry, just as Carry gives 7 × 0.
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
        // The last pixels' shares go to the entry one past the row, and the running values are
        // zeroed so nothing carries into the next row, which runs the other way.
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
    // The running values are copied to locals for the loop and written back afterwards, leaving
    // the same state MapPixel would, so the two paths give the same result.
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

TKernelDitherer::TKernelDitherer(int width, TColorLookup& lookup, const TDitherKernel& kernel)
    : TDitherEngine(width, lookup), FKernel(kernel), FCursor(kernel.Margin)
{
    // Each channel has RowCount error rows, the first being the current row, each padded by Margin
    // entries on both sides so a weight's offset from the cursor stays inside the buffer; the
    // cursor starts at Margin for column 0.
    for (auto& channel : FRows)
        channel.assign(static_cast<std::size_t>(kernel.RowCount),
                       TErrorRow(static_cast<std::size_t>(FWidth) + 2 * kernel.Margin, 0));
}

void TKernelDitherer::SpreadError(std::int32_t* const* rows, std::int32_t err)
{
    for (int i = 0; i < FKernel.Count; ++i) {
        const TKernelWeight& w = FKernel.Weights[i];
        // An entry's weight lands Offset entries along the scan, so leftward rows mirror the
        // kernel.
        rows[w.Row][w.Offset * FScanStep] += w.Weight * err;
    }
}

std::uint8_t TKernelDitherer::MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& chosenRed,
                                       std::uint8_t& chosenGreen, std::uint8_t& chosenBlue)
{
    const std::uint8_t source[3] = {red, green, blue};
    int value[3];
    // Half the divisor rounds the accumulated error: with a divisor of 42, an entry of 63 gives
    // (63 + 21) / 42 = 2.
    const int half = FKernel.Divisor / 2;
    for (int c = 0; c < 3; ++c)
        value[c] = Clamp255(source[c] + (FRows[c][0][FCursor] + half) / FKernel.Divisor);
    const std::uint8_t index =
        TDitherEngine::MapPixel(static_cast<std::uint8_t>(value[0]), static_cast<std::uint8_t>(value[1]),
                                static_cast<std::uint8_t>(value[2]), chosenRed, chosenGreen, chosenBlue);
    const std::uint8_t chosen[3] = {chosenRed, chosenGreen, chosenBlue};
    for (int c = 0; c < 3; ++c) {
        const std::int32_t err = value[c] - chosen[c];
        if (err != 0) {
            // Row pointers are set up only for a non-zero error, since a zero error would add
            // nothing.
            std::int32_t* rows[TDitherKernel::MaxRows];
            for (int k = 0; k < FKernel.RowCount; ++k)
                rows[k] = FRows[c][k].data() + FCursor;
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
        // Row 0 held the errors just read for this row, so it is zeroed before it moves to the
        // end.
        std::fill(channel[0].begin(), channel[0].end(), 0);
        std::rotate(channel.begin(), channel.begin() + 1, channel.end()); // swaps buffers only
    }
    TDitherEngine::EndRow();
    // Column 0 sits at entry Margin, so a leftward row starts at FWidth - 1 + Margin.
    FCursor = FScanStep > 0 ? FKernel.Margin : FWidth - 1 + FKernel.Margin;
}

template <const TDitherKernel& K, class TLookupType>
void TKernelDitherer::DitherRowWith(TLookupType& lookup, const std::uint8_t* bgr, std::uint8_t* indices)
{
    // With the kernel fixed at compile time, the divisor, row count and spread are constants, and
    // the row pointers are taken once per row instead of once per pixel.
    constexpr int Half = K.Divisor / 2;
    std::int32_t* base[3][K.RowCount];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < K.RowCount; ++k)
            base[c][k] = FRows[c][k].data();
    int column = FScanColumn;
    int p = FCursor;
    const int step = FScanStep;
    const unsigned width = static_cast<unsigned>(FWidth);
    while (static_cast<unsigned>(column) < width) {
        const std::uint8_t* pixel = bgr + 3 * column;
        const int vr = Clamp255(pixel[2] + (base[0][0][p] + Half) / K.Divisor);
        const int vg = Clamp255(pixel[1] + (base[1][0][p] + Half) / K.Divisor);
        const int vb = Clamp255(pixel[0] + (base[2][0][p] + Half) / K.Divisor);
        std::uint8_t cr, cg, cb;
        indices[column] = lookup.FindIndex(static_cast<std::uint8_t>(vr), static_cast<std::uint8_t>(vg),
                                           static_cast<std::uint8_t>(vb), cr, cg, cb);
        const int err[3] = {vr - cr, vg - cg, vb - cb};
        for (int c = 0; c < 3; ++c) {
            if (err[c] != 0) {
                std::int32_t* rows[K.RowCount];
                for (int k = 0; k < K.RowCount; ++k)
                    rows[k] = base[c][k] + p;
                SpreadUnrolled<K>(rows, step, err[c]);
            }
        }
        column += step;
        p += step;
    }
    FScanColumn = column;
    FCursor = p;
}

template <const TDitherKernel& K>
void TKernelDitherer::DitherRowFor(const std::uint8_t* bgr, std::uint8_t* indices)
{
    WithConcreteLookup(FLookup, [&](auto& lookup) { DitherRowWith<K>(lookup, bgr, indices); });
    EndRow();
}

// The three given row pointers are spread through with the kernel's weights, so those weights may
// only name rows 0 to 2.
void T5by3Ditherer::Spread(std::int32_t* row0, std::int32_t* row1, std::int32_t* row2, std::int32_t err)
{
    if (err == 0)
        return;
    std::int32_t* const rows[3] = {row0, row1, row2};
    SpreadError(rows, err);
}

template <const TDitherKernel& K, class TBase>
void TTableDitherer<K, TBase>::DitherRow(const std::uint8_t* bgr, std::uint8_t* indices)
{
    // The base class depends on TBase, so the template call needs this-> and the template keyword.
    this->template DitherRowFor<K>(bgr, indices);
}

// Explicit instantiations emit these kernel and base pairs here, where the member templates are
// defined; the last two use the default base.
template class TTableDitherer<StuckiKernel, T5by3Ditherer>;
template class TTableDitherer<SierraKernel, T5by3Ditherer>;
template class TTableDitherer<JarvisJudiceNinkeKernel, T5by3Ditherer>;
template class TTableDitherer<StevensonArceKernel>;
template class TTableDitherer<BurkesKernel>;

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TDitherEngine> CreateDitherEngine(TDitherKind kind, int width, TColorLookup& lookup)
{
    // Unknown kinds fall through to plain lookup, with no error diffusion.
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
