#pragma once
// Making a document smaller without changing what it shows: merging all colour tables into one
// global table ordered by use, and the step-by-step document optimization.
#include "gif/ColorMap.h"
#include "gif/GIFTypes.h"
#include "gif/SortLargestFirst.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace gif {

class TGIFImage;
class TGIFSubImage;

// How much one entry of a colour table is used, and where it goes in the merged table.
struct TColorUsage {
    std::int32_t Uses = 0;
    std::int32_t OldIndex = 0;   // index in the histogram's source table
    std::int32_t NewIndex = 256; // index in the merged table; 256 until assigned
    // Red + 256 x green + 65536 x blue, the top byte zero.
    std::uint32_t EntryColor = 0;
    // Once merged into another record of the same colour: that record, which stands for both.
    TColorUsage* Representative = nullptr;
};

// The use of one colour table by the frames it serves, for the merge of all tables.
class THistogram {
public:
    explicit THistogram(TGIFColorMap& map);
    THistogram(const THistogram&) = delete;
    THistogram& operator=(const THistogram&) = delete;

    // Counts the pixels of frame; true when the frame's transparent index was met. A pixel
    // outside the table becomes 0, with the warning "Color not in color table". A transparent
    // frame whose transparent index occurs nowhere loses its transparency.
    bool CountFrame(TGIFSubImage& frame);
    // Ranks the records by use, most used first, drops the unused ones from the ranking and
    // returns how many remain.
    int Prune();
    // Rewrites the counted frames' pixels to the merged table; transparent pixels of a frame
    // that keeps its transparency go to newTransparentIndex.
    void ApplyMapping(bool keepTransparency, std::uint8_t newTransparentIndex);

    std::vector<TColorUsage>& Records() { return FRecords; }
    int EntryCount() const { return FEntryCount; }
    TGIFColorMap& SourceMap() const { return *FSourceMap; }
    std::vector<TColorUsage*>& Ranking() { return FRanking; }
    const std::vector<TGIFSubImage*>& CountedFrames() const { return FCountedFrames; }

private:
    std::vector<TColorUsage> FRecords;
    int FEntryCount = 0;
    TGIFColorMap* FSourceMap;
    std::vector<TColorUsage*> FRanking;
    std::vector<TGIFSubImage*> FCountedFrames;
};

// Replaces the global and every local colour table of a document by one global table of at
// most 256 entries: the colours actually used, duplicates merged, most used first, colours
// beyond the table's room mapped to the kept colour nearest by summed difference, and a black
// entry last for the transparent pixels when any frame shows some.
class TColorMapOptimizer {
public:
    explicit TColorMapOptimizer(TGIFImage& document) : FDocument(document) {}
    TColorMapOptimizer(const TColorMapOptimizer&) = delete;
    TColorMapOptimizer& operator=(const TColorMapOptimizer&) = delete;

    void Optimize();

    const std::vector<THistogram*>& Histograms() const { return FHistogramPointers; }
    int NewCount() const { return FNewCount; }
    bool KeepTransparency() const { return FKeepTransparency; }
    std::uint8_t NewTransparentIndex() const { return FNewTransparentIndex; }

private:
    void Gather();
    void FillPool();
    void MergeDuplicates();
    void AssignIndices();
    void Install();

    TGIFImage& FDocument;
    std::vector<std::unique_ptr<THistogram>> FHistograms;
    std::vector<THistogram*> FHistogramPointers;
    std::vector<TColorUsage*> FPool;
    TGIFColor FNewTable[256]{};
    int FNewCount = 0;
    bool FKeepTransparency = false;
    std::uint8_t FNewTransparentIndex = 0;
};

// Merges all colour tables of document into one global table (TColorMapOptimizer). Stops the
// document's painters and holds its painter list while it works.
void UnifyColorMaps(TGIFImage& document);

// Runs the chosen steps on document. Only stepReduceColors with redFixedPalette, without
// stepDropInvisible, fails ("Invalid reduction method"), after the other steps have run; no
// step reduces colours. Stops the document's painters and holds its painter list while it
// works; reports progress as "Optimizing...".
void OptimizeDocument(TGIFImage& document, TOptimizeSteps steps, TReductionMethod method, int depth,
                      TDitherKind dither);

// Sorts the global colour table and every local table of a non-empty frame by use, dropping
// the unused entries.
void OptimizeColorMaps(TGIFImage& document);

} // namespace gif
