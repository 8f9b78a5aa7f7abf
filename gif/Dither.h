#pragma once
// Dithering engines: map a picture row by row onto palette indices through a colour lookup,
// spreading each pixel's quantization error onto pixels still to come.
//
// Every engine scans in serpentine order: the first row left to right, the next right to left,
// and so on. The caller drives it:
//
//     for each row y:
//         while (engine.InRow()):
//             x = engine.ScanColumn()
//             out[x] = engine.MapPixel(red(x), green(x), blue(x), r, g, b)   // or AdvanceColumn()
//         engine.EndRow()
//
// or lets DitherRow do exactly that for a row of 24-bit pixels.
#include "gif/ColorReduction.h"
#include "gif/GIFTypes.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

namespace gif {

// Without diffusion: every pixel is mapped on its own. Base of all engines.
class TDitherEngine {
public:
    // The lookup is not owned and must outlive the engine.
    TDitherEngine(int width, TColorLookup& lookup);
    virtual ~TDitherEngine() = default;
    TDitherEngine(const TDitherEngine&) = delete;
    TDitherEngine& operator=(const TDitherEngine&) = delete;

    // Maps the pixel at ScanColumn and moves to the next column in scan order. The chosen
    // colour is stored in the out-parameters.
    virtual std::uint8_t MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& chosenRed,
                                  std::uint8_t& chosenGreen, std::uint8_t& chosenBlue);
    std::uint8_t MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
    {
        std::uint8_t r, g, b;
        return MapPixel(red, green, blue, r, g, b);
    }
    // Finishes the row and reverses the direction.
    virtual void EndRow();
    // Maps a whole row of 24-bit pixels (blue, green, red in memory) in scan order, storing
    // each index at its column of indices, then ends the row.
    virtual void DitherRow(const std::uint8_t* bgr, std::uint8_t* indices);

    // Skips the pixel at ScanColumn without mapping it. The error cursors stay where they are,
    // so the next mapped pixel reads and writes the entries the skipped one would have used.
    void AdvanceColumn() { FScanColumn += FScanStep; }

    int ScanColumn() const { return FScanColumn; }
    int ScanStep() const { return FScanStep; }
    int Width() const { return FWidth; }
    bool InRow() const { return static_cast<unsigned>(FScanColumn) < static_cast<unsigned>(FWidth); }
    TColorLookup& Lookup() const { return FLookup; }

protected:
    std::int32_t FScanStep = 1;
    std::int32_t FScanColumn = 0;
    TColorLookup& FLookup;
    int FWidth;
};

// One error row of one channel with its margins.
using TErrorRow = std::vector<std::int32_t>;

class TFloydSteinbergDitherer final : public TDitherEngine {
public:
    TFloydSteinbergDitherer(int width, TColorLookup& lookup);

    using TDitherEngine::MapPixel;
    std::uint8_t MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& chosenRed,
                          std::uint8_t& chosenGreen, std::uint8_t& chosenBlue) override;
    void EndRow() override;
    void DitherRow(const std::uint8_t* bgr, std::uint8_t* indices) override;

    // Inspection for tests: the error row of channel 0 (red), 1 (green) or 2 (blue), and the
    // index of its cursor.
    const TErrorRow& Errors(int channel) const { return FChannel[channel].Row; }
    int Cursor() const { return FCursor; }

private:
    struct Channel {
        TErrorRow Row;            // width + 2 entries
        std::int32_t Cur = 0;     // error carried to the next pixel of this row
        std::int32_t Below = 0;   // share of the pixel just below the previous one
        std::int32_t BelowPrev = 0;
    };
    template <class TLookupType>
    void DitherRowWith(TLookupType& lookup, const std::uint8_t* bgr, std::uint8_t* indices);

    Channel FChannel[3];
    int FCursor = 0; // the same for the three channels
};

// One share of an error-diffusion kernel: Weight times the error lands Offset columns on along
// the scan (negative: columns already passed), Row rows below the row being scanned.
struct TKernelWeight {
    int Row;
    int Offset;
    int Weight;
};

// An error-diffusion kernel as data. The error rows it keeps, the margins its offsets need at
// each row end and its divisor (the sum of its weights) all follow from the weights.
struct TDitherKernel {
    static constexpr int MaxWeights = 12;
    static constexpr int MaxRows = 4;
    TKernelWeight Weights[MaxWeights] = {};
    int Count = 0;
    int RowCount = 0;
    int Margin = 0;
    int Divisor = 0;

    // Evaluated at compile time for the tables below, so a weight out of these bounds does not build.
    constexpr TDitherKernel(std::initializer_list<TKernelWeight> weights)
    {
        for (const TKernelWeight& w : weights) {
            if (Count == MaxWeights || w.Row < 0 || w.Row >= MaxRows || (w.Row == 0 && w.Offset <= 0) || w.Weight <= 0)
                throw "a kernel weight out of bounds";
            Weights[Count++] = w;
            RowCount = std::max(RowCount, w.Row + 1);
            Margin = std::max(Margin, w.Offset < 0 ? -w.Offset : w.Offset);
            Divisor += w.Weight;
        }
    }
};

// Offsets in columns along the scan, rows below the current one; the current pixel takes no share.
inline constexpr TDitherKernel StuckiKernel{{0, 1, 8},  {0, 2, 4},  {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4},
                                            {1, 2, 2},  {2, -2, 1}, {2, -1, 2}, {2, 0, 4},  {2, 1, 2}, {2, 2, 1}};
inline constexpr TDitherKernel SierraKernel{{0, 1, 5},  {0, 2, 3},  {1, -2, 2}, {1, -1, 4}, {1, 0, 5},
                                            {1, 1, 4},  {1, 2, 2},  {2, -1, 2}, {2, 0, 3},  {2, 1, 2}};
inline constexpr TDitherKernel JarvisJudiceNinkeKernel{{0, 1, 7},  {0, 2, 5},  {1, -2, 3}, {1, -1, 5},
                                                       {1, 0, 7},  {1, 1, 5},  {1, 2, 3},  {2, -2, 1},
                                                       {2, -1, 3}, {2, 0, 5},  {2, 1, 3},  {2, 2, 1}};
inline constexpr TDitherKernel StevensonArceKernel{{0, 2, 32},  {1, -3, 12}, {1, -1, 26}, {1, 1, 30},
                                                   {1, 3, 16},  {2, -2, 12}, {2, 0, 26},  {2, 2, 12},
                                                   {3, -3, 5},  {3, -1, 12}, {3, 1, 12},  {3, 3, 5}};
inline constexpr TDitherKernel BurkesKernel{{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4},
                                            {1, 0, 8}, {1, 1, 4}, {1, 2, 2}};

// The engine of every kernel: error rows per channel with margins, row 0 being the row scanned
// and row k the k-th row below it; each weight lands at its offset along the scan.
class TKernelDitherer : public TDitherEngine {
public:
    using TDitherEngine::MapPixel;
    std::uint8_t MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& chosenRed,
                          std::uint8_t& chosenGreen, std::uint8_t& chosenBlue) override;
    void EndRow() override;

    const TErrorRow& Errors(int channel, int row) const { return FRows[channel][row]; }
    int Cursor() const { return FCursor; }
    int Margin() const { return FKernel.Margin; }
    int RowCount() const { return FKernel.RowCount; }

protected:
    TKernelDitherer(int width, TColorLookup& lookup, const TDitherKernel& kernel);

    // Spreads err of one channel along the current scan direction; rows[k] is the cursor's
    // address in row k.
    void SpreadError(std::int32_t* const* rows, std::int32_t err);

    // The row loop, with the kernel's table known at compile time so that its weights unroll.
    template <const TDitherKernel& K>
    void DitherRowFor(const std::uint8_t* bgr, std::uint8_t* indices);

private:
    template <const TDitherKernel& K, class TLookupType>
    void DitherRowWith(TLookupType& lookup, const std::uint8_t* bgr, std::uint8_t* indices);

    const TDitherKernel& FKernel;
    std::vector<TErrorRow> FRows[3]; // per channel
    int FCursor;                     // index of the current column, the same in every row and channel
};

// The kernels over three error rows with margins of two columns.
class T5by3Ditherer : public TKernelDitherer {
public:
    // Spreads err of one channel from the three row cursors along the current scan direction.
    virtual void Spread(std::int32_t* row0, std::int32_t* row1, std::int32_t* row2, std::int32_t err);

protected:
    using TKernelDitherer::TKernelDitherer;
};

// An engine for one kernel table; TBase is the family the kernel belongs to.
template <const TDitherKernel& K, class TBase = TKernelDitherer>
class TTableDitherer final : public TBase {
    static_assert(!std::is_base_of_v<T5by3Ditherer, TBase> || (K.RowCount == 3 && K.Margin == 2));

public:
    TTableDitherer(int width, TColorLookup& lookup) : TBase(width, lookup, K) {}
    void DitherRow(const std::uint8_t* bgr, std::uint8_t* indices) override;
};

using TStuckiDitherer = TTableDitherer<StuckiKernel, T5by3Ditherer>;
using TSierraDitherer = TTableDitherer<SierraKernel, T5by3Ditherer>;
using TJaJuNiDitherer = TTableDitherer<JarvisJudiceNinkeKernel, T5by3Ditherer>;
using TSteveArcheDitherer = TTableDitherer<StevensonArceKernel>;
using TBurkesDitherer = TTableDitherer<BurkesKernel>;

extern template class TTableDitherer<StuckiKernel, T5by3Ditherer>;
extern template class TTableDitherer<SierraKernel, T5by3Ditherer>;
extern template class TTableDitherer<JarvisJudiceNinkeKernel, T5by3Ditherer>;
extern template class TTableDitherer<StevensonArceKernel>;
extern template class TTableDitherer<BurkesKernel>;

// The engine the dither kind selects, for rows of width pixels.
std::unique_ptr<TDitherEngine> CreateDitherEngine(TDitherKind kind, int width, TColorLookup& lookup);

} // namespace gif
