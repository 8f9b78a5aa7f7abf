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

#include <cstdint>
#include <memory>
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

// Kernels over two, three or four error rows with margins of two or three columns: the row
// being scanned and the rows below it. Each weight lands at its offset along the scan.
class TKernelDitherer : public TDitherEngine {
public:
    using TDitherEngine::MapPixel;
    std::uint8_t MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& chosenRed,
                          std::uint8_t& chosenGreen, std::uint8_t& chosenBlue) override;
    void EndRow() override;

    const TErrorRow& Errors(int channel, int row) const { return FRows[channel][row]; }
    int Cursor() const { return FCursor; }
    int Margin() const { return FMargin; }
    int RowCount() const { return FRowCount; }

protected:
    TKernelDitherer(int width, TColorLookup& lookup, int rowCount, int margin, int divisor);

    // Spreads err of one channel from the cursor; rows[k] is the cursor's address in row k.
    virtual void SpreadError(std::int32_t* const* rows, std::int32_t err) = 0;

    // Row k of every channel at the cursor.
    void CursorRows(int channel, std::int32_t** rows)
    {
        for (int k = 0; k < FRowCount; ++k)
            rows[k] = FRows[channel][k].data() + FCursor;
    }

    // The inlined per-row loop the kernels instantiate with their spread.
    template <class TKernel, class TLookupType>
    void DitherRowWith(TLookupType& lookup, const std::uint8_t* bgr, std::uint8_t* indices);
    template <class TKernel>
    void DitherRowKernel(const std::uint8_t* bgr, std::uint8_t* indices);

    std::vector<TErrorRow> FRows[3]; // per channel, row 0 = the row being scanned
    int FRowCount;
    int FMargin;
    int FDivisor;
    int FCursor; // index of the current column, the same in every row and channel
};

// Three error rows, margins of two columns.
class T5by3Ditherer : public TKernelDitherer {
public:
    // Spreads err of one channel from the three row cursors.
    virtual void Spread(std::int32_t* row0, std::int32_t* row1, std::int32_t* row2, std::int32_t err) = 0;

protected:
    T5by3Ditherer(int width, TColorLookup& lookup, int divisor) : TKernelDitherer(width, lookup, 3, 2, divisor) {}
    void SpreadError(std::int32_t* const* rows, std::int32_t err) final { Spread(rows[0], rows[1], rows[2], err); }
};

class TStuckiDitherer final : public T5by3Ditherer {
public:
    TStuckiDitherer(int width, TColorLookup& lookup) : T5by3Ditherer(width, lookup, 42) {}
    void Spread(std::int32_t* row0, std::int32_t* row1, std::int32_t* row2, std::int32_t err) override;
    void DitherRow(const std::uint8_t* bgr, std::uint8_t* indices) override;
};

class TSierraDitherer final : public T5by3Ditherer {
public:
    TSierraDitherer(int width, TColorLookup& lookup) : T5by3Ditherer(width, lookup, 32) {}
    void Spread(std::int32_t* row0, std::int32_t* row1, std::int32_t* row2, std::int32_t err) override;
    void DitherRow(const std::uint8_t* bgr, std::uint8_t* indices) override;
};

class TJaJuNiDitherer final : public T5by3Ditherer {
public:
    TJaJuNiDitherer(int width, TColorLookup& lookup) : T5by3Ditherer(width, lookup, 48) {}
    void Spread(std::int32_t* row0, std::int32_t* row1, std::int32_t* row2, std::int32_t err) override;
    void DitherRow(const std::uint8_t* bgr, std::uint8_t* indices) override;
};

// Four error rows, margins of three columns.
class TSteveArcheDitherer final : public TKernelDitherer {
public:
    TSteveArcheDitherer(int width, TColorLookup& lookup) : TKernelDitherer(width, lookup, 4, 3, 200) {}
    void DitherRow(const std::uint8_t* bgr, std::uint8_t* indices) override;

protected:
    void SpreadError(std::int32_t* const* rows, std::int32_t err) override;
};

// Two error rows, margins of two columns.
class TBurkesDitherer final : public TKernelDitherer {
public:
    TBurkesDitherer(int width, TColorLookup& lookup) : TKernelDitherer(width, lookup, 2, 2, 32) {}
    void DitherRow(const std::uint8_t* bgr, std::uint8_t* indices) override;

protected:
    void SpreadError(std::int32_t* const* rows, std::int32_t err) override;
};

// The engine the dither kind selects, for rows of width pixels.
std::unique_ptr<TDitherEngine> CreateDitherEngine(TDitherKind kind, int width, TColorLookup& lookup);

} // namespace gif
