#pragma once
// An LZW encoder whose string table is full may go on with the table as it stands, no longer
// adding strings, instead of clearing it. Where the picture goes on as it began (the same
// shapes in the next frame of a strip, flat areas), the full table's long strings beat a new
// table's short ones; where it changes, a new table fits it better. This tells the two apart.
#include <cstdint>

namespace gif {

class TLZWFullTable {
public:
    // The table has just filled: pixelsSinceClear pixels went into codesSinceClear codes since
    // the last clear, and pixelsLeft pixels are still to be coded.
    void Filled(std::int64_t pixelsSinceClear, std::int64_t codesSinceClear, std::int64_t pixelsLeft)
    {
        FAverage = codesSinceClear > 0 ? (pixelsSinceClear << Scale) / codesSinceClear : 0;
        FLeftAtLastCode = pixelsLeft;
    }

    // A code was sent from the full table and pixelsLeft pixels remain after it. True when the
    // table should be cleared now: the pixels per code of the last codes or so have fallen
    // below two, where 12-bit codes cost more than a new table's first ones would.
    bool ClearAfterCode(std::int64_t pixelsLeft)
    {
        const std::int64_t run = (FLeftAtLastCode - pixelsLeft) << Scale;
        FLeftAtLastCode = pixelsLeft;
        FAverage += (run - FAverage) / 16;
        return FAverage < (std::int64_t{2} << Scale);
    }

private:
    static constexpr int Scale = 8;
    std::int64_t FAverage = 0; // pixels per code, times 2^Scale, averaged over about 16 codes
    std::int64_t FLeftAtLastCode = 0;
};

} // namespace gif
