#include "gif/Optimizer.h"
#include "gif/Document.h"
#include "gif/Extensions.h"
#include "gif/GIFErrors.h"
#include "gif/Header.h"
#include "gif/Painter.h"
#include "gif/PlaybackRules.h"
#include "gif/SubImage.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

namespace gif {

using platform::TProgressStage;
using platform::TRect;

namespace {

constexpr const char* OptimizingText = "Optimizing...";

std::uint32_t ColorKey(const TGIFColor& c)
{
    return c.Red + 256u * c.Green + 65536u * c.Blue;
}

TGIFColor ColorOfKey(std::uint32_t key)
{
    return {static_cast<std::uint8_t>(key & 0xFF), static_cast<std::uint8_t>((key >> 8) & 0xFF),
            static_cast<std::uint8_t>((key >> 16) & 0xFF)};
}

// The frame's transparent index, or -1 when it draws every pixel.
int TransparentIndexOf(const TGIFSubImage& frame)
{
    return frame.IsTransparent() && frame.ControlExt() != nullptr ? frame.ControlExt()->TransparentIndex() : -1;
}

int ControlBlockCount(const TGIFSubImage& frame)
{
    int count = 0;
    for (int i = 0; i < frame.ExtensionItems()->ItemCount(); ++i)
        if (dynamic_cast<const TGIFGraphicControlExtension*>(frame.ExtensionItems()->Extension(i)) != nullptr)
            ++count;
    return count;
}

bool PixelsContain(const TGIFSubImage& frame, int index)
{
    if (index < 0 || index > 255 || frame.Pixels() == nullptr)
        return false;
    const std::uint8_t* begin = frame.Pixels();
    return std::find(begin, begin + frame.PixelBytes(), static_cast<std::uint8_t>(index)) != begin + frame.PixelBytes();
}

// Whether some pixel indexes past the first count entries of a table.
bool PixelsBeyond(const TGIFSubImage& frame, int count)
{
    const std::uint8_t* pixels = frame.Pixels();
    return pixels != nullptr &&
           std::any_of(pixels, pixels + frame.PixelBytes(), [count](std::uint8_t p) { return p >= count; });
}

bool AllPixelsAre(const TGIFSubImage& frame, int index)
{
    const std::uint8_t* begin = frame.Pixels();
    return std::all_of(begin, begin + frame.PixelBytes(), [index](std::uint8_t p) { return p == index; });
}

bool Contains(const TRect& outer, const TRect& inner)
{
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
           inner.Bottom <= outer.Bottom;
}

bool Overlap(const TRect& a, const TRect& b)
{
    return std::max(a.Left, b.Left) < std::min(a.Right, b.Right) &&
           std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
}

// --- the background colour
//
// Playback clears the screen to the colour at the header's background index (ScreenFillColor,
// UntabledScreenColor without a global table). Sorting or replacing the global table moves or
// drops that entry, which would change the picture wherever the background shows.

// Whether the background is ever seen: the first frame leaves some of the screen uncovered or
// restores the empty screen after it, or a frame restores its area to the background.
bool BackgroundShows(const TGIFImage& document)
{
    if (document.Frames()->ItemCount() == 0)
        return false;
    const TGIFSubImage& first = *document.Frame(0);
    if (first.IsEmpty() || first.IsTransparent() ||
        first.FrameRect() != TRect{0, 0, document.Width(), document.Height()} ||
        DisposalAfter(first) == dispPrevious)
        return true;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i)
        if (DisposalAfter(*document.Frame(i)) == dispBackground)
            return true;
    return false;
}

// The lone frame's table that playback makes the global one, whose entry at the background
// index then fills the screen; none when there is no such table.
const TGIFColorMap* TableTakingOver(const TGIFImage& document)
{
    if (!document.LocalTableBecomesGlobal())
        return nullptr;
    const TGIFColorMap* local = document.Frame(0)->LocalMap();
    return local->ColorCount() > 0 ? local : nullptr;
}

std::optional<TColor> VisibleBackground(const TGIFImage& document)
{
    if (!BackgroundShows(document))
        return std::nullopt;
    const TGIFColorMap* table = document.GlobalColorMap();
    if (table->ColorCount() == 0)
        table = TableTakingOver(document);
    if (table == nullptr)
        return UntabledScreenColor;
    int index = document.ScreenHeader()->BackgroundIndex();
    if (index >= table->ColorCount())
        index = 0; // where the header's colour lookup falls back to
    return ColorOf(table->Triples()[index]);
}

// Points the background index at the colour the background had; adds the colour (at the end,
// where an unused entry belongs in a table ordered by use) when the table lost it. Trimming
// may leave a lone frame, and sorting may empty the global table: the table that takes over
// may then hold the colour, or else the global table gets it and stays.
void KeepBackground(TGIFImage& document, std::optional<TColor> background)
{
    TGIFGlobalColorMap& global = *document.GlobalColorMap();
    TLogicalScreenDescriptor& screen = document.ScreenHeader()->ScreenDescriptor();
    if (!background) {
        if (screen.BackgroundIndex >= global.ColorCount())
            screen.BackgroundIndex = 0;
        return;
    }
    if (global.ColorCount() == 0) {
        if (const TGIFColorMap* local = TableTakingOver(document)) {
            const int index = local->FindColor(*background);
            if (index >= 0) {
                screen.BackgroundIndex = static_cast<std::uint8_t>(index);
                return;
            }
        } else if (*background == UntabledScreenColor) {
            return;
        }
    }
    int index = global.FindColor(*background);
    if (index < 0) {
        if (global.ColorCount() >= 256)
            return; // no room: the nearest we can do is leave the index where it is
        const bool sorted = global.Sorted();
        index = global.AddColor(*background);
        global.SetSorted(sorted);
    }
    screen.BackgroundIndex = static_cast<std::uint8_t>(index);
}

// Whether the frame takes its colours from map.
bool Serves(const TGIFColorMap& map, const TGIFSubImage& frame)
{
    return frame.EffectiveColorMap() == &map;
}

// The highest pixel value of a frame without a table of its own; -1 for one with a table or
// without pixels.
int HighestTablelessPixel(const TGIFSubImage& frame)
{
    if (frame.LocalMap()->ColorCount() != 0 || frame.Pixels() == nullptr || frame.PixelBytes() <= 0)
        return -1;
    return *std::max_element(frame.Pixels(), frame.Pixels() + frame.PixelBytes());
}

// The highest pixel value of the frames without a table of their own, looked up at the first
// question and kept: its owner asks only while those frames stay as they are. A walk over all
// frames for every table asked about made sorting a document of many local tables quadratic.
class TTablelessPixels {
public:
    explicit TTablelessPixels(const TGIFImage& document) : FDocument(document) {}

    int Highest()
    {
        if (!FHighest) {
            int highest = -1;
            for (int i = 0; i < FDocument.Frames()->ItemCount(); ++i)
                highest = std::max(highest, HighestTablelessPixel(*FDocument.Frame(i)));
            FHighest = highest;
        }
        return *FHighest;
    }

private:
    const TGIFImage& FDocument;
    std::optional<int> FHighest;
};

// Frames without a table of their own are written at the depth of the document's deepest
// table. When their pixels reach past what the global table alone is deep enough for (a
// damaged file, or one without a global table), that depth may come from this local table,
// which must then keep its size: shrunk or gone, the file could no longer be written.
// highest gives the highest pixel value of those frames; it is asked only when it matters.
template <class HighestFn>
bool LendsDepthToTablelessFrames(TGIFImage& document, const TGIFColorMap& map, HighestFn&& highest)
{
    // Only a table deeper than the global one can lend depth; the pixels are looked at then.
    const int globalBits = document.ScreenHeader()->EntryBits();
    if (&map == document.GlobalColorMap() || map.ColorCount() == 0 || map.EntryBits() <= globalBits)
        return false;
    const int value = highest();
    return value >= (1 << globalBits) && value < (1 << map.EntryBits());
}

// Sorts a colour table by use; served are the frames that take their colours from it. The sort
// maps pixels and transparent indices outside the table to entry 0, which would change what
// they show: a transparent index outside the table that no pixel uses is switched off first (it
// hides nothing), and a table some of whose frames use indices outside it is left as it is, as
// is one whose depth frames without a table need.
void SortColorMap(TGIFImage& document, TGIFColorMap& map, const std::vector<TGIFSubImage*>& served,
                  TTablelessPixels& tableless)
{
    if (LendsDepthToTablelessFrames(document, map, [&tableless] { return tableless.Highest(); }))
        return;
    const int count = map.ColorCount();
    for (const TGIFSubImage* frame : served)
        if (PixelsBeyond(*frame, count))
            return;
    for (TGIFSubImage* frame : served)
        if (TransparentIndexOf(*frame) >= count)
            frame->ControlExt()->SetHasTransparency(false);
    map.SortColors();
}

void SortGlobalColorMap(TGIFImage& document)
{
    TGIFGlobalColorMap& global = *document.GlobalColorMap();
    if (global.ColorCount() == 0)
        return;
    std::vector<TGIFSubImage*> served;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i)
        if (Serves(global, *document.Frame(i)))
            served.push_back(document.Frame(i));
    TTablelessPixels tableless(document);
    SortColorMap(document, global, served, tableless);
}

// A frame's own table serves that frame alone, but for the first frame's when there is no
// global table. Sorting it changes no frame without a table (emptied, the table leaves a frame
// without pixels), so tableless may be kept across frames.
void SortLocalColorMap(TGIFImage& document, TGIFSubImage& frame, TTablelessPixels& tableless)
{
    // Without a global table, restoring a frame's area to the background fills it with the
    // colour drawing the frame left on the canvas, which comes from the frame's own table:
    // sorting that table would change the colour.
    if (document.GlobalColorMap()->ColorCount() == 0 && DisposalAfter(frame) == dispBackground)
        return;
    // Without a global table, frames without one draw with the first frame's table: they
    // would keep their indices into a table whose order changed.
    if (document.GlobalColorMap()->ColorCount() == 0 && &frame == document.Frame(0) && tableless.Highest() >= 0)
        return;
    SortColorMap(document, *frame.LocalMap(), {&frame}, tableless);
}

// Holds a document still for a document-wide change: its painters stopped and none started
// until the change ends.
class TPainterFreeze {
public:
    explicit TPainterFreeze(TGIFImage& document) : FLock(Stopped(document)) {}

private:
    static platform::TThreadList<TGIFPainter>& Stopped(TGIFImage& document)
    {
        document.StopAllPainters();
        return document.PainterList();
    }

    platform::TListLock<TGIFPainter> FLock;
};

} // namespace

// --- THistogram

THistogram::THistogram(TGIFColorMap& map) : FSourceMap(&map)
{
    const int n = map.ColorCount();
    FRecords.resize(static_cast<std::size_t>(n));
    FRanking.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        TColorUsage& record = FRecords[static_cast<std::size_t>(k)];
        record.OldIndex = k;
        record.EntryColor = ColorKey(map.Triples()[k]);
        FRanking.push_back(&record);
    }
    FEntryCount = n;
}

bool THistogram::CountFrame(TGIFSubImage& frame)
{
    if (frame.IsEmpty())
        return false;
    FCountedFrames.push_back(&frame);
    const int transparent = TransparentIndexOf(frame);
    bool met = false;
    std::uint8_t* pixels = frame.Pixels();
    for (int k = 0; k < frame.PixelBytes(); ++k) {
        if (pixels[k] == transparent) {
            met = true;
            continue;
        }
        if (pixels[k] >= FEntryCount) {
            pixels[k] = 0;
            frame.ReportWarning(WarningSeverity, msg::ColorNotInColorTable);
            if (FRecords.empty())
                continue; // an empty table has no entry 0 to count
        }
        std::int32_t& uses = FRecords[pixels[k]].Uses;
        if (uses == std::numeric_limits<std::int32_t>::max())
            break;
        ++uses;
    }
    if (transparent >= 0 && !met) {
        frame.ControlExt()->SetTransparentIndex(0);
        frame.ControlExt()->SetHasTransparency(false);
    }
    return met;
}

int THistogram::Prune()
{
    if (FRanking.empty())
        return 0;
    SortLargestFirst(FRanking, 0, static_cast<int>(FRanking.size()) - 1, [](const TColorUsage* r) { return r->Uses; });
    for (std::size_t k = 0; k < FRanking.size(); ++k)
        if (FRanking[k]->Uses == 0) {
            for (std::size_t rest = k; rest < FRanking.size(); ++rest)
                FRanking[rest]->Uses = -1;
            FRanking.resize(k);
            break;
        }
    FEntryCount = static_cast<int>(FRanking.size());
    return FEntryCount;
}

void THistogram::ApplyMapping(bool keepTransparency, std::uint8_t newTransparentIndex)
{
    TColorRemap table{};
    for (const TColorUsage* record : FRanking)
        table[static_cast<std::size_t>(record->OldIndex)] = static_cast<std::uint8_t>(record->NewIndex);
    for (TGIFSubImage* frame : FCountedFrames) {
        int transparent = -1;
        if (keepTransparency && TransparentIndexOf(*frame) >= 0) {
            transparent = TransparentIndexOf(*frame);
            frame->ControlExt()->SetTransparentIndex(newTransparentIndex);
        }
        std::uint8_t* pixels = frame->Pixels();
        for (int k = 0; k < frame->PixelBytes(); ++k)
            pixels[k] = pixels[k] == transparent ? newTransparentIndex : table[pixels[k]];
    }
}

// --- TColorMapOptimizer

void TColorMapOptimizer::Gather()
{
    FKeepTransparency = false;
    TGIFImage& document = FDocument;
    const int frames = document.Frames()->ItemCount();
    if (document.GlobalColorMap()->ColorCount() > 0) {
        auto histogram = std::make_unique<THistogram>(*document.GlobalColorMap());
        bool counted = false;
        for (int i = 0; i < frames; ++i) {
            TGIFSubImage& frame = *document.Frame(i);
            if (frame.IsEmpty() || frame.LocalMap()->ColorCount() > 0)
                continue;
            FKeepTransparency = histogram->CountFrame(frame) || FKeepTransparency;
            counted = true;
        }
        if (counted)
            FHistograms.push_back(std::move(histogram));
    }
    for (int i = 0; i < frames; ++i) {
        TGIFSubImage& frame = *document.Frame(i);
        if (frame.IsEmpty() || frame.LocalMap()->ColorCount() == 0)
            continue;
        auto histogram = std::make_unique<THistogram>(*frame.LocalMap());
        FKeepTransparency = histogram->CountFrame(frame) || FKeepTransparency;
        FHistograms.push_back(std::move(histogram));
    }
    for (const auto& histogram : FHistograms)
        FHistogramPointers.push_back(histogram.get());
}

void TColorMapOptimizer::FillPool()
{
    std::size_t total = 0;
    for (const auto& histogram : FHistograms)
        total += static_cast<std::size_t>(histogram->Prune());
    FPool.reserve(total);
    for (const auto& histogram : FHistograms)
        FPool.insert(FPool.end(), histogram->Ranking().begin(), histogram->Ranking().end());
}

void TColorMapOptimizer::MergeDuplicates()
{
    if (FPool.empty())
        return;
    SortLargestFirst(FPool, 0, static_cast<int>(FPool.size()) - 1, [](const TColorUsage* r) { return r->EntryColor; });
    TColorUsage* representative = FPool[0];
    for (std::size_t k = 1; k < FPool.size(); ++k) {
        TColorUsage* record = FPool[k];
        if (record->EntryColor != representative->EntryColor) {
            representative = record;
            continue;
        }
        const std::int64_t sum = std::int64_t{representative->Uses} + record->Uses;
        representative->Uses =
            static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
        record->Uses = 0;
        record->Representative = representative;
    }
}

void TColorMapOptimizer::AssignIndices()
{
    FNewCount = 0;
    if (FPool.empty())
        return;
    const int n = static_cast<int>(FPool.size());
    SortLargestFirst(FPool, 0, n - 1, [](const TColorUsage* r) { return r->Uses; });
    const int limit = FKeepTransparency ? 255 : 256;
    FNewCount = n;
    for (int k = 0; k < n; ++k)
        if (k >= limit || FPool[static_cast<std::size_t>(k)]->Uses == 0) {
            FNewCount = k;
            break;
        }
    for (int k = 0; k < FNewCount; ++k) {
        TColorUsage* record = FPool[static_cast<std::size_t>(k)];
        record->NewIndex = k;
        FNewTable[k] = ColorOfKey(record->EntryColor);
    }
    for (int k = FNewCount; k < n; ++k) {
        TColorUsage* record = FPool[static_cast<std::size_t>(k)];
        if (record->Uses == 0 && record->Representative != nullptr) {
            record->NewIndex = record->Representative->NewIndex;
            continue;
        }
        // A colour beyond the table's room: the kept colour whose components add up nearest.
        const TGIFColor color = ColorOfKey(record->EntryColor);
        int best = 765;
        int bestIndex = 0;
        for (int kept = 0; kept < FNewCount; ++kept) {
            const TGIFColor& candidate = FNewTable[kept];
            const int difference =
                std::abs((color.Red - candidate.Red) + (color.Green - candidate.Green) + (color.Blue - candidate.Blue));
            if (difference < best) {
                best = difference;
                bestIndex = kept;
            }
        }
        record->NewIndex = bestIndex;
    }
}

void TColorMapOptimizer::Install()
{
    TGIFImage& document = FDocument;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i)
        document.Frame(i)->LocalMap()->ClearColors();
    document.GlobalColorMap()->ImportTriples(FNewTable, FNewCount);
    document.GlobalColorMap()->SetSorted(true);
}

void TColorMapOptimizer::Optimize()
{
    TPainterFreeze freeze(FDocument);
    const std::optional<TColor> background = VisibleBackground(FDocument);
    Gather();
    FillPool();
    MergeDuplicates();
    AssignIndices();
    // The background's colour needs an entry of its own when no frame uses it; it goes before
    // the transparent entry, which stays last.
    if (background && FNewCount < (FKeepTransparency ? 255 : 256)) {
        const TGIFColor wanted = TripleOf(*background);
        const bool kept = std::find(FNewTable, FNewTable + FNewCount, wanted) != FNewTable + FNewCount;
        const bool isTransparentBlack = FKeepTransparency && wanted == TGIFColor{};
        if (!kept && !isTransparentBlack)
            FNewTable[FNewCount++] = wanted;
    }
    if (FKeepTransparency) {
        FNewTransparentIndex = static_cast<std::uint8_t>(FNewCount);
        FNewTable[FNewCount++] = TGIFColor{};
    }
    Install();
    for (const auto& histogram : FHistograms)
        histogram->ApplyMapping(FKeepTransparency, FNewTransparentIndex);
    KeepBackground(FDocument, background);
    for (int i = 0; i < FDocument.Frames()->ItemCount(); ++i) {
        FDocument.Frame(i)->ReleaseBitmap();
        FDocument.Frame(i)->SetFramePalette(nullptr);
    }
}

void UnifyColorMaps(TGIFImage& document)
{
    TColorMapOptimizer optimizer(document);
    optimizer.Optimize();
}

// --- OptimizeDocument

namespace {

// The highest pixel value of the frames without a table of their own, for a pass from the last
// frame to the first that changes or deletes only the frame it is at: the frames before that
// one are as they were, those after it as they stay. Both sides are looked at on the first
// question only; from then on each frame passed adds itself as it was left.
class TTablelessPixelsBehind {
public:
    explicit TTablelessPixelsBehind(const TGIFImage& document) : FDocument(document) {}

    // With the frame at index as it is now.
    int Highest(int index)
    {
        if (!FStarted) {
            FStarted = true;
            FBefore.assign(static_cast<std::size_t>(index) + 1, -1);
            for (int i = 0; i < index; ++i)
                FBefore[static_cast<std::size_t>(i) + 1] =
                    std::max(FBefore[static_cast<std::size_t>(i)], HighestTablelessPixel(*FDocument.Frame(i)));
            for (int i = index + 1; i < FDocument.Frames()->ItemCount(); ++i)
                FAfter = std::max(FAfter, HighestTablelessPixel(*FDocument.Frame(i)));
        }
        return std::max({FBefore[static_cast<std::size_t>(index)], HighestTablelessPixel(*FDocument.Frame(index)),
                         FAfter});
    }
    // The pass is done with frame; nullptr when it deleted the frame.
    void Passed(const TGIFSubImage* frame)
    {
        if (FStarted && frame != nullptr)
            FAfter = std::max(FAfter, HighestTablelessPixel(*frame));
    }

private:
    const TGIFImage& FDocument;
    bool FStarted = false;
    std::vector<int> FBefore; // [k]: of the frames before the k-th
    int FAfter = -1;
};

// Whether a frame's transparent index may be shared by a frame that gains transparency.
bool LendsTransparency(const TGIFSubImage& frame)
{
    return frame.IsTransparent() && frame.LocalMap()->ColorCount() == 0 && frame.ControlExt() != nullptr;
}

class TDocumentOptimizer {
public:
    TDocumentOptimizer(TGIFImage& document, TOptimizeSteps steps)
        : FDocument(document), FSteps(steps), FTotal(6 * document.Frames()->ItemCount())
    {
    }

    void SortColorMaps();
    void DropUnusedTransparency();
    void SimplifyDisposals();
    void DuplicatesToTransparent();
    void TrimFrames();
    void DropInvisibleBlocks();

    void Skip(int frames) { FCounter += frames; }
    int FrameCount() const { return FDocument.Frames()->ItemCount(); }

private:
    void Report()
    {
        FDocument.Progress(&FDocument, TProgressStage::psRunning,
                           static_cast<std::uint8_t>(platform::MulDiv(FCounter, 100, std::max(FTotal, 1))), false,
                           TRect{}, OptimizingText);
    }
    void MergeWithPrevious(TGIFSubImage& frame, TGIFSubImage& previous, const TGIFSubImage* lender);
    bool CanDropInvisibleFrame(int index, TTablelessPixelsBehind& tableless) const;

    TGIFImage& FDocument;
    TOptimizeSteps FSteps;
    int FTotal;
    int FCounter = 0;
};

void TDocumentOptimizer::SortColorMaps()
{
    SortGlobalColorMap(FDocument);
    TTablelessPixels tableless(FDocument);
    for (int i = 0; i < FrameCount(); ++i) {
        ++FCounter;
        TGIFSubImage& frame = *FDocument.Frame(i);
        if (frame.LocalMap()->ColorCount() > 0) {
            SortLocalColorMap(FDocument, frame, tableless);
            Report();
        }
    }
}

void TDocumentOptimizer::DropUnusedTransparency()
{
    for (int i = 0; i < FrameCount(); ++i) {
        ++FCounter;
        TGIFSubImage& frame = *FDocument.Frame(i);
        const int transparent = TransparentIndexOf(frame);
        if (transparent >= 0 && !PixelsContain(frame, transparent)) {
            frame.ControlExt()->SetHasTransparency(false);
            Report();
        }
    }
}

// Restoring a frame's area is needless when the next frame paints over all of it: the earlier
// frame's rectangle must lie inside the later one's. (A later frame that merely lies inside
// the earlier one would leave the rest of the earlier frame on screen instead of the restored
// background.) The later frame must not restore to what was before it either, since that
// would bring back the earlier frame's pixels.
void TDocumentOptimizer::SimplifyDisposals()
{
    for (int i = 0; i + 1 < FrameCount(); ++i) {
        ++FCounter;
        TGIFSubImage& frame = *FDocument.Frame(i);
        const TGIFSubImage& next = *FDocument.Frame(i + 1);
        TGIFGraphicControlExtension* control = frame.ControlExt();
        if (control == nullptr || LeavesFrameInPlace(control->DisposalMode()))
            continue;
        if (next.IsTransparent() || !Overlap(frame.FrameRect(), next.FrameRect()))
            continue;
        if (Contains(next.FrameRect(), frame.FrameRect()) && !next.IsEmpty() && ControlBlockCount(frame) == 1 &&
            DisposalAfter(next) != dispPrevious)
            control->SetDisposalMode(dispNone);
        Report();
    }
}

// Merge hands an opaque frame that uses the global table the transparent index of another
// frame. That index may be a colour this frame shows, or lie outside the table after a sort
// dropped it, and the frame's own pixels of that index would vanish or be written outside the
// table. Such a frame gets a fresh entry for its transparency instead, taken back when no
// pixel needed it. lender is the first other frame whose transparent index can be shared
// (LendsTransparency), or none.
void TDocumentOptimizer::MergeWithPrevious(TGIFSubImage& frame, TGIFSubImage& previous, const TGIFSubImage* lender)
{
    if (!LeavesFrameInPlace(DisposalAfter(previous)))
        return;
    // Pixels past the frame's table show black, and the entry added for transparency below
    // would take the first of their indices, hiding them: such a frame is left as it is.
    const TGIFColorMap* map = frame.EffectiveColorMap();
    if (map == nullptr || PixelsBeyond(frame, map->ColorCount()))
        return;
    TGIFGlobalColorMap& global = *FDocument.GlobalColorMap();
    int transparent = TransparentIndexOf(frame);
    if (transparent >= map->ColorCount()) {
        // An index outside the table, which no pixel uses (none lies past the table): merging
        // would write it into the pixels.
        frame.ControlExt()->SetHasTransparency(false);
        transparent = -1;
    }
    int reserved = -1;
    bool createdControl = false;
    const bool sorted = global.Sorted();
    if (transparent < 0 && frame.LocalMap()->ColorCount() == 0 && global.ColorCount() >= 1 &&
        global.ColorCount() <= 255) {
        const int borrowed = lender != nullptr ? lender->ControlExt()->TransparentIndex() : -1;
        if (borrowed >= 0 && (borrowed >= global.ColorCount() || PixelsContain(frame, borrowed))) {
            reserved = global.AddColor(0);
            if (frame.ControlExt() == nullptr) {
                frame.ExtensionItems()->Append(new TGIFGraphicControlExtension(&frame));
                createdControl = true;
            }
            frame.ControlExt()->SetHasTransparency(true);
            frame.ControlExt()->SetTransparentIndex(reserved);
        }
    }
    frame.Merge(&previous, lender);
    if (reserved >= 0 && !PixelsContain(frame, reserved)) {
        if (createdControl)
            delete frame.ControlExt();
        else
            frame.ControlExt()->SetHasTransparency(false);
        global.DeleteColor(reserved);
        global.SetSorted(sorted);
    }
}

void TDocumentOptimizer::DuplicatesToTransparent()
{
    // Later passes start at the frame with the looping block, over the last frame's picture:
    // no frame before it is what that frame, or one shown on top of it, is drawn over then.
    const int restart = FirstLoopingBlock(FDocument).Frame;
    // Going from the last frame to the first, the step changes only the frame it is at: what
    // it needs of the frames before that one is known from the start, and of those after it
    // from when it passed them. Looked up for every frame, both made the step quadratic.
    const int count = FrameCount();
    // The frame each one is drawn over: the nearest before it that does not restore what was
    // there before it, or the first.
    std::vector<int> drawnOver(static_cast<std::size_t>(std::max(count, 1)), 0);
    for (int i = 1, over = 0; i < count; ++i) {
        if (i - 1 == 0 || DisposalAfter(*FDocument.Frame(i - 1)) != dispPrevious)
            over = i - 1;
        drawnOver[static_cast<std::size_t>(i)] = over;
    }
    int firstLender = -1;
    for (int i = 0; i < count && firstLender < 0; ++i)
        if (LendsTransparency(*FDocument.Frame(i)))
            firstLender = i;
    const TGIFSubImage* nearestLenderPassed = nullptr;
    for (int i = count - 1; i >= 1; --i) {
        ++FCounter;
        const int j = drawnOver[static_cast<std::size_t>(i)];
        TGIFSubImage& frame = *FDocument.Frame(i);
        if (restart <= 0 || i < restart || j >= restart) {
            const TGIFSubImage* lender =
                firstLender >= 0 && firstLender < i ? FDocument.Frame(firstLender) : nearestLenderPassed;
            MergeWithPrevious(frame, *FDocument.Frame(j), lender);
        }
        if (LendsTransparency(frame))
            nearestLenderPassed = &frame;
        Report();
    }
}

// A frame that shows nothing can go when the frame before it stays on screen for its time: the
// earlier frame then shows for both delays. Only delays the painter and other players take as
// they stand (3 and more) add up exactly, and only within 16 bits; an unthreaded painter, which
// cuts every wait at MaximumDelayUnits, may play a long sum shorter. A frame that restores its
// area to the background does visible work and stays, as does one that waits for the user or
// carries blocks the optimization was not asked to drop.
bool TDocumentOptimizer::CanDropInvisibleFrame(int index, TTablelessPixelsBehind& tableless) const
{
    if (index == 0)
        return false;
    const TGIFSubImage& frame = *FDocument.Frame(index);
    const TGIFSubImage& previous = *FDocument.Frame(index - 1);
    // Its table may give the document the depth other frames are written at.
    if (LendsDepthToTablelessFrames(FDocument, *frame.LocalMap(), [&tableless, index] { return tableless.Highest(index); }))
        return false;
    const TGIFGraphicControlExtension* control = frame.ControlExt();
    const TGIFGraphicControlExtension* previousControl = previous.ControlExt();
    if (control == nullptr || previousControl == nullptr || previous.IsEmpty() || control->WaitForInput())
        return false;
    if (!LeavesFrameInPlace(DisposalAfter(previous)) || DisposalAfter(frame) == dispBackground)
        return false;
    const int delay = control->DelayCentis();
    const int previousDelay = previousControl->DelayCentis();
    if (delay < MinimumDelayUnits || previousDelay < MinimumDelayUnits || delay + previousDelay > 0xFFFF)
        return false;
    for (int k = 0; k < frame.ExtensionItems()->ItemCount(); ++k) {
        const TGIFExtension* extension = frame.ExtensionItems()->Extension(k);
        if (dynamic_cast<const TGIFGraphicControlExtension*>(extension) != nullptr)
            continue;
        const bool droppable = dynamic_cast<const TGIFCommentExtension*>(extension) != nullptr ||
                               dynamic_cast<const TGIFTextExtension*>(extension) != nullptr ||
                               dynamic_cast<const TGIFUnknownAppExtension*>(extension) != nullptr;
        if (!droppable || (FSteps & stepDropInvisible) == 0)
            return false;
    }
    return true;
}

void TDocumentOptimizer::TrimFrames()
{
    TTablelessPixelsBehind tableless(FDocument);
    for (int i = FrameCount() - 1; i >= 0; --i) {
        ++FCounter;
        TGIFSubImage* passed = FDocument.Frame(i);
        TGIFSubImage& frame = *passed;
        const int transparent = TransparentIndexOf(frame);
        // Restoring to the background covers the frame's whole rectangle; a smaller one would
        // leave behind what lies under the trimmed border.
        if (!frame.IsEmpty() && transparent >= 0 && DisposalAfter(frame) != dispBackground) {
            if (!AllPixelsAre(frame, transparent)) {
                frame.Trim();
            } else if (CanDropInvisibleFrame(i, tableless)) {
                TGIFGraphicControlExtension* previous = FDocument.Frame(i - 1)->ControlExt();
                previous->SetDelayCentis(previous->DelayCentis() + frame.ControlExt()->DelayCentis());
                FDocument.Frames()->DeleteAt(i);
                passed = nullptr;
            } else if (frame.Width() != 1 || frame.Height() != 1) {
                // It keeps its place and time with a single transparent pixel. (Set directly, as
                // trimming does: the frame only shrinks, within whatever screen it had.)
                frame.Descriptor().Width = 1;
                frame.Descriptor().Height = 1;
                frame.AllocPixels();
                frame.Pixels()[0] = static_cast<std::uint8_t>(transparent);
                frame.ReleaseBitmap();
                frame.ReleaseMask();
            }
        }
        tableless.Passed(passed);
        Report();
    }
}

void TDocumentOptimizer::DropInvisibleBlocks()
{
    // The one the painter obeys is kept even off the first frame.
    const TGIFAppExtNSLoop* firstLoop = FirstLoopingBlock(FDocument).Block;
    for (int i = FrameCount() - 1; i >= 0; --i) {
        TGIFSubImage& frame = *FDocument.Frame(i);
        const bool single = FrameCount() == 1;
        TGIFExtensionList& extensions = *frame.ExtensionItems();
        for (int k = extensions.ItemCount() - 1; k >= 0; --k) {
            TGIFExtension* extension = extensions.Extension(k);
            const bool loop = dynamic_cast<TGIFAppExtNSLoop*>(extension) != nullptr;
            if (dynamic_cast<TGIFCommentExtension*>(extension) != nullptr ||
                dynamic_cast<TGIFTextExtension*>(extension) != nullptr ||
                dynamic_cast<TGIFUnknownAppExtension*>(extension) != nullptr ||
                (loop && (single || extension != firstLoop)))
                extensions.DeleteAt(k);
        }
        // Of the codes that leave a frame in place only the defined ones go with their block:
        // players differ in what they make of an undefined one, so it stays as written.
        TGIFGraphicControlExtension* control = frame.ControlExt();
        if (control != nullptr && (control->DelayCentis() == 0 || single) && !frame.IsTransparent() &&
            !control->WaitForInput() &&
            (control->DisposalMode() == dispNone || control->DisposalMode() == dispKeep || single) &&
            ControlBlockCount(frame) == 1)
            delete control;
        // An empty frame ends the painter's pass, so one before others must stay; the last one
        // (blocks left after the last picture) can go, unless it is all there is.
        if (frame.IsEmpty() && extensions.ItemCount() == 0 && i == FrameCount() - 1 && !single)
            FDocument.Frames()->DeleteAt(i);
    }
    Report();
}

} // namespace

void OptimizeDocument(TGIFImage& document, TOptimizeSteps steps, TReductionMethod method, [[maybe_unused]] int depth,
                      [[maybe_unused]] TDitherKind dither)
{
    if (document.Empty())
        return;
    TPainterFreeze freeze(document);
    document.Progress(&document, TProgressStage::psStarting, 0, false, TRect{}, OptimizingText);
    // Sorting drops the background's entry, a transparent colour added to the global table can
    // land where an index outside the table pointed: the background keeps the colour it had.
    const std::optional<TColor> background = VisibleBackground(document);
    try {
        TDocumentOptimizer optimizer(document, steps);
        if ((steps & stepSortColorMaps) != 0)
            optimizer.SortColorMaps();
        else
            optimizer.Skip(optimizer.FrameCount());
        if ((steps & stepDropInvisible) != 0) {
            optimizer.DropUnusedTransparency();
            optimizer.SimplifyDisposals();
        } else {
            optimizer.Skip(2 * optimizer.FrameCount());
        }
        if ((steps & stepDuplicatesToTransparent) != 0)
            optimizer.DuplicatesToTransparent();
        else
            optimizer.Skip(optimizer.FrameCount());
        if ((steps & stepTrimFrames) != 0)
            optimizer.TrimFrames();
        else
            optimizer.Skip(optimizer.FrameCount());
        optimizer.Skip(optimizer.FrameCount());
        if ((steps & stepDropInvisible) != 0)
            optimizer.DropInvisibleBlocks();
        KeepBackground(document, background);
        if ((steps & stepDropInvisible) == 0 && (steps & stepReduceColors) != 0 && method == redFixedPalette)
            throw GIFException(msg::InvalidReductionMethod);
    } catch (...) {
        document.Progress(&document, TProgressStage::psEnding, 0, true, TRect{}, OptimizingText);
        throw;
    }
    document.Progress(&document, TProgressStage::psEnding, 100, true, TRect{}, OptimizingText);
}

void OptimizeColorMaps(TGIFImage& document)
{
    TPainterFreeze freeze(document);
    const std::optional<TColor> background = VisibleBackground(document);
    SortGlobalColorMap(document);
    TTablelessPixels tableless(document);
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        TGIFSubImage& frame = *document.Frame(i);
        if (!frame.IsEmpty() && frame.LocalMap()->ColorCount() > 0)
            SortLocalColorMap(document, frame, tableless);
    }
    KeepBackground(document, background);
}

} // namespace gif
