/*
 * Keeps a GIF colour table as up to 256 RGB triples in storage grown in steps, with FColorCount
 * marking the entries in use. Entries come from palettes, bitmap tables, quad or triple arrays or
 * a stream, and go out to a stream padded to a power of two or to a palette handle. Sorting by
 * usage counts the pixels of the frames that draw on the table, reorders the entries most used
 * first, rewrites those pixels and transparent indices to match and drops the unused tail. The
 * global and local subclasses differ only in which frames they count and remap and in which cached
 * palette they drop when the colours change.
 */
#include "gif/ColorMap.h"
#include "gif/Document.h"
#include "gif/Extensions.h"
#include "gif/GIFErrors.h"
#include "gif/SortLargestFirst.h"
#include "gif/SubImage.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace gif {

TGIFColor TripleOf(TColor color)
{
    return {platform::RedOf(color), platform::GreenOf(color), platform::BlueOf(color)};
}

TColor ColorOf(const TGIFColor& triple)
{
    return platform::RGBColor(triple.Red, triple.Green, triple.Blue);
}

void TGIFColorMap::Assign(const platform::TPersistent* source)
{
    // Copies storage size and sorted flag along with the triples, so the copy keeps FTriples at
    // its FAllocated size; other sources go to the base class.
    if (const auto* other = dynamic_cast<const TGIFColorMap*>(source)) {
        if (other == this)
            return;
        FColorCount = other->FColorCount;
        FAllocated = other->FAllocated;
        FSorted = other->FSorted;
        FTriples = other->FTriples;
        ColorsChanged();
        return;
    }
    TPersistent::Assign(source);
}

void TGIFColorMap::Destroy()
{
    ClearColors();
    ColorsChanged();
}

void TGIFColorMap::ClearColors()
{
    // Does not signal a change; callers that keep the table call ColorsChanged themselves.
    FTriples.clear();
    FTriples.shrink_to_fit();
    FColorCount = 0;
    FAllocated = 0;
    FSorted = false;
}

void TGIFColorMap::Reserve(int n)
{
    if (n < FAllocated)
        return;
    // Rounds up to at least 16 entries, then to multiples of 32, never past 256: 17 gives 32, 200
    // gives 224, 250 gives 256.
    FAllocated = n <= 16 ? 16 : (n + 31) / 32 * 32;
    FAllocated = std::min(FAllocated, 256);
    FTriples.resize(static_cast<std::size_t>(FAllocated));
}

TColor TGIFColorMap::ColorAt(int index)
{
    // Out of range falls back to entry 0 after a warning; only an empty table throws.
    if (index < 0 || index >= FColorCount) {
        ReportWarning(WarningSeverity, msg::InvalidColorIndex);
        if (FColorCount == 0)
            throw GIFException(msg::ColorTableEmpty);
        index = 0;
    }
    return ColorOf(FTriples[static_cast<std::size_t>(index)]);
}

void TGIFColorMap::SetColorAt(int index, TColor color)
{
    if (index < 0 || index >= FColorCount)
        throw GIFException(msg::InvalidColorIndex);
    FTriples[static_cast<std::size_t>(index)] = TripleOf(color);
    ColorsChanged();
}

int TGIFColorMap::AddColor(TColor color)
{
    // A GIF table cannot exceed 256 entries.
    if (FColorCount >= 256)
        throw GIFException(msg::ColorTableOverflow);
    if (FColorCount >= FAllocated)
        Reserve(FColorCount + 1);
    FTriples[static_cast<std::size_t>(FColorCount)] = TripleOf(color);
    ++FColorCount;
    // An entry appended at the end breaks the most-used-first order a sort made.
    FSorted = false;
    ColorsChanged();
    return FColorCount - 1;
}

int TGIFColorMap::AddColorUnique(TColor color)
{
    const int index = FindColor(color);
    return index >= 0 ? index : AddColor(color);
}

void TGIFColorMap::DeleteColor(int index)
{
    if (index < 0 || index >= FColorCount)
        throw GIFException(msg::InvalidColorIndex);
    // Entries above the deleted one each move down by one place; the storage keeps its size.
    std::copy(FTriples.begin() + index + 1, FTriples.begin() + FColorCount, FTriples.begin() + index);
    --FColorCount;
    FSorted = false;
    ColorsChanged();
}

int TGIFColorMap::FindColor(TColor color) const
{
    const TGIFColor wanted = TripleOf(color);
    if (FSorted) {
        // Sorted tables put the most used entry first, so the lowest match is the best.
        for (int i = 0; i < FColorCount; ++i)
            if (FTriples[static_cast<std::size_t>(i)] == wanted)
                return i;
    } else {
        // Unsorted tables are searched from the end, so a duplicate colour yields its highest
        // index.
        for (int i = FColorCount - 1; i >= 0; --i)
            if (FTriples[static_cast<std::size_t>(i)] == wanted)
                return i;
    }
    return -1;
}

void TGIFColorMap::ImportPaletteHandle(platform::HPALETTE palette)
{
    ClearColors();
    const auto& entries = platform::PaletteEntries(palette);
    // Entries past 256 are dropped; an empty palette leaves the table empty.
    const int n = std::min<int>(static_cast<int>(entries.size()), 256);
    if (n == 0)
        return;
    Reserve(n);
    for (int i = 0; i < n; ++i)
        FTriples[static_cast<std::size_t>(i)] = {entries[static_cast<std::size_t>(i)].Red,
                                                 entries[static_cast<std::size_t>(i)].Green,
                                                 entries[static_cast<std::size_t>(i)].Blue};
    FColorCount = n;
    ColorsChanged();
}

void TGIFColorMap::ImportQuads(const std::uint8_t* records, int n)
{
    ClearColors();
    n = std::clamp(n, 0, 256);
    if (n == 0)
        return;
    Reserve(n);
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* quad = records + 4 * i;
        // Each record is four bytes in blue, green, red, spare order; records must hold 4 * n
        // bytes after clamping.
        FTriples[static_cast<std::size_t>(i)] = {quad[2], quad[1], quad[0]};
    }
    FColorCount = n;
    ColorsChanged();
}

void TGIFColorMap::ImportTriples(const TGIFColor* triples, int n)
{
    n = std::clamp(n, 0, 256);
    // Copied first, so a table can import from its own storage.
    std::vector<TGIFColor> copy(triples, triples + n);
    ClearColors();
    if (n == 0)
        return;
    Reserve(n);
    std::copy(copy.begin(), copy.end(), FTriples.begin());
    FColorCount = n;
    ColorsChanged();
}

void TGIFColorMap::ImportBitmapTable(const platform::TBitmap& bitmap)
{
    ClearColors();
    const auto& table = bitmap.ColorTable();
    std::vector<std::uint8_t> quads;
    for (std::size_t i = 0; i < table.size() && i < 256; ++i)
        quads.insert(quads.end(), {table[i].Blue, table[i].Green, table[i].Red, 0});
    // Delegates to ImportQuads with the bitmap table converted to quads, at most 256 of them.
    ImportQuads(quads.data(), static_cast<int>(quads.size() / 4));
    ColorsChanged();
}

platform::HPALETTE TGIFColorMap::ExportPaletteHandle() const
{
    // An empty table yields no handle rather than an empty palette.
    if (FColorCount == 0)
        return nullptr;
    std::vector<platform::TPaletteEntry> entries;
    entries.reserve(static_cast<std::size_t>(FColorCount));
    for (int i = 0; i < FColorCount; ++i) {
        const TGIFColor& c = FTriples[static_cast<std::size_t>(i)];
        entries.push_back({c.Red, c.Green, c.Blue, platform::PC_NOCOLLAPSE});
    }
    return platform::CreatePalette(std::move(entries));
}

void TGIFColorMap::ReadTriples(platform::TStream& stream, int n)
{
    if (n < 0 || n > 256) // a table holds at most 256 entries
        throw GIFException(msg::ColorTableOverflow);
    ClearColors();
    Reserve(n);
    // Reserve has made room for at least n entries (16 even for n of 0) before the bytes are read
    // straight into storage.
    ReadChecked(stream, FTriples.data(), 3 * static_cast<std::int64_t>(n));
    FColorCount = n;
}

void TGIFColorMap::WriteTriples(platform::TStream& stream) const
{
    if (FColorCount == 0)
        return;
    std::vector<TGIFColor> padded(FTriples.begin(), FTriples.begin() + FColorCount);
    // The file's table size is a power of two, so entries past the count are written as zero
    // triples up to 1 << EntryBits().
    padded.resize(std::size_t{1} << EntryBits());
    stream.WriteBuffer(padded.data(), 3 * static_cast<std::int64_t>(padded.size()));
}

bool TGIFColorMap::SortByUsage()
{
    if (FColorCount <= 1)
        return false;
    // Marked sorted before the early return, so a table already in order also gets the
    // lowest-index search.
    FSorted = true;
    TUsageHistogram histogram{};
    CountUsage(histogram);
    // Only entries 0 to FColorCount - 1 take part; counts of pixel values past the count lie
    // outside the sort.
    SortLargestFirst(histogram, 0, FColorCount - 1, [](const TUsageRecord& r) { return r.Count; });

    bool inOrder = true;
    for (int k = 0; k < FColorCount; ++k)
        inOrder = inOrder && histogram[static_cast<std::size_t>(k)].Index == k;
    if (inOrder)
        return true;

    TColorRemap map{};
    for (int k = 0; k < FColorCount; ++k)
        map[static_cast<std::size_t>(histogram[static_cast<std::size_t>(k)].Index)] = static_cast<std::uint8_t>(k);
    RemapPixels(map);

    std::vector<TGIFColor> reordered(FTriples.size());
    for (int i = 0; i < FColorCount; ++i)
        reordered[map[static_cast<std::size_t>(i)]] = FTriples[static_cast<std::size_t>(i)];
    std::copy(reordered.begin(), reordered.begin() + FColorCount, FTriples.begin());

    // Sorted largest first, every entry after the first zero count is also unused, so the count is
    // cut there; with {3, 10, 0} it becomes 2. A table already in order keeps its unused entries.
    for (int k = 0; k < FColorCount; ++k)
        if (histogram[static_cast<std::size_t>(k)].Count == 0) {
            FColorCount = k;
            break;
        }
    ColorsChanged();
    return true;
}

namespace {

void CountFramePixels(const TGIFSubImage& frame, TUsageHistogram& histogram)
{
    const std::uint8_t* pixels = frame.Pixels();
    if (pixels == nullptr)
        return;
    // Four tallies taken in turn: runs of one value would otherwise wait on the count they
    // have just raised.
    std::array<std::array<std::uint32_t, 256>, 4> tallies{};
    // Tallies run four pixels at a time, and the loop after them takes the one to three pixels
    // left over.
    const int n = frame.PixelBytes();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        ++tallies[0][pixels[i]];
        ++tallies[1][pixels[i + 1]];
        ++tallies[2][pixels[i + 2]];
        ++tallies[3][pixels[i + 3]];
    }
    for (; i < n; ++i)
        ++tallies[0][pixels[i]];
    for (std::size_t v = 0; v < 256; ++v)
        histogram[v].Count += static_cast<std::int32_t>(tallies[0][v] + tallies[1][v] + tallies[2][v] + tallies[3][v]);
}

void RemapFrame(TGIFSubImage& frame, const TColorRemap& map)
{
    std::uint8_t* pixels = frame.Pixels();
    if (pixels != nullptr)
        for (int i = 0; i < frame.PixelBytes(); ++i)
            pixels[i] = map[pixels[i]];
    // The transparent index moves with its colour, so the same entry stays transparent after the
    // reorder.
    if (frame.IsTransparent() && frame.ControlExt() != nullptr)
        frame.ControlExt()->SetTransparentIndex(map[static_cast<std::size_t>(frame.ControlExt()->TransparentIndex())]);
}

void PrepareHistogram(TUsageHistogram& histogram, int count)
{
    // Entries past count get index 0, but they lie outside the sort range and are never mapped.
    for (int i = 0; i < 256; ++i)
        histogram[static_cast<std::size_t>(i)] = {0, i < count ? i : 0};
}

} // namespace

// --- global table

void TGIFGlobalColorMap::ReportWarning(std::uint8_t severity, const std::string& message)
{
    if (FHeader != nullptr && FHeader->Document() != nullptr)
        FHeader->Document()->Warning(this, severity, message);
}

template <class Fn>
void TGIFGlobalColorMap::ForEachFrameUsingThis(Fn&& fn)
{
    TGIFImage* document = Document();
    if (document == nullptr)
        return;
    for (int i = 0; i < document->Frames()->ItemCount(); ++i) {
        TGIFSubImage* frame = document->Frame(i);
        // Only frames that draw on this table are counted or remapped; frames with a table of
        // their own are left alone.
        if (frame->EffectiveColorMap() == this)
            fn(*frame);
    }
}

TGIFImage* TGIFGlobalColorMap::Document() const
{
    return FHeader != nullptr ? FHeader->Document() : nullptr;
}

void TGIFGlobalColorMap::CountUsage(TUsageHistogram& histogram)
{
    PrepareHistogram(histogram, ColorCount());
    ForEachFrameUsingThis([&histogram](TGIFSubImage& frame) { CountFramePixels(frame, histogram); });
}

void TGIFGlobalColorMap::RemapPixels(const TColorRemap& map)
{
    ForEachFrameUsingThis([&map](TGIFSubImage& frame) { RemapFrame(frame, map); });
}

bool TGIFGlobalColorMap::SortColors()
{
    TGIFImage* document = Document();
    // With no frames there is no usage to sort by.
    if (document == nullptr || document->Frames()->ItemCount() == 0)
        return false;
    return SortByUsage();
}

void TGIFGlobalColorMap::ColorsChanged()
{
    // Drops the document's cached palette so that it is built again from the new colours.
    if (FHeader != nullptr && FHeader->Document() != nullptr)
        FHeader->Document()->SetPalette(nullptr);
}

// --- local table

void TGIFLocalColorMap::ReportWarning(std::uint8_t severity, const std::string& message)
{
    if (FFrame != nullptr && FFrame->Document() != nullptr)
        FFrame->Document()->Warning(this, severity, message);
}

void TGIFLocalColorMap::CountUsage(TUsageHistogram& histogram)
{
    PrepareHistogram(histogram, ColorCount());
    if (FFrame != nullptr)
        CountFramePixels(*FFrame, histogram);
}

void TGIFLocalColorMap::RemapPixels(const TColorRemap& map)
{
    if (FFrame != nullptr)
        RemapFrame(*FFrame, map);
}

bool TGIFLocalColorMap::SortColors()
{
    return SortByUsage();
}

void TGIFLocalColorMap::ColorsChanged()
{
    // Drops only this frame's cached palette; the document's stays as it is.
    if (FFrame != nullptr)
        FFrame->SetFramePalette(nullptr);
}

} // namespace gif
