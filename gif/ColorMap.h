#pragma once
// Colour tables: the global table of the logical screen and the local table of a frame.
#include "gif/GIFTypes.h"
#include "platform/Object.h"
#include "platform/Palette.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class TStream;
class TBitmap;
}

namespace gif {

class TGIFHeader;
class TGIFImage;
class TGIFSubImage;

// A colour-table entry in file order.
struct TGIFColor {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    bool operator==(const TGIFColor&) const = default;
};

TGIFColor TripleOf(TColor color);
TColor ColorOf(const TGIFColor& triple);

struct TUsageRecord {
    std::int32_t Count = 0;
    std::int32_t Index = 0;
};
using TUsageHistogram = std::array<TUsageRecord, 256>;
// Old entry index to new entry index.
using TColorRemap = std::array<std::uint8_t, 256>;

class TGIFColorMap : public platform::TPersistent {
public:
    TGIFColorMap() = default;
    TGIFColorMap(const TGIFColorMap&) = delete;
    TGIFColorMap& operator=(const TGIFColorMap&) = delete;
    // Subclasses call Destroy from their destructors, where ColorsChanged still reaches them.
    ~TGIFColorMap() override = default;

    void Assign(const platform::TPersistent* source) override;

    virtual void ReportWarning(std::uint8_t severity, const std::string& message) = 0;
    // Fills records 0 .. ColorCount-1 with their index and use count.
    virtual void CountUsage(TUsageHistogram& histogram) = 0;
    // Replaces every pixel that uses this table, and the transparent index of every frame
    // concerned, through map.
    virtual void RemapPixels(const TColorRemap& map) = 0;
    // Sorts the entries by decreasing use and drops unused ones; false when nothing was sorted.
    virtual bool SortColors() = 0;
    virtual void ColorsChanged() = 0;

    int ColorCount() const { return FColorCount; }
    int Allocated() const { return FAllocated; }
    bool Sorted() const { return FSorted; }
    void SetSorted(bool value) { FSorted = value; }
    const TGIFColor* Triples() const { return FTriples.data(); }

    void ClearColors();
    void Reserve(int n);
    TColor ColorAt(int index);
    void SetColorAt(int index, TColor color);
    int AddColor(TColor color);
    int AddColorUnique(TColor color);
    void DeleteColor(int index);
    int FindColor(TColor color) const;
    int EntryBits() const { return EntryBitsOf(FColorCount); }

    void ImportPaletteHandle(platform::HPALETTE palette);
    // records: n 4-byte records stored blue, green, red, reserved.
    void ImportQuads(const std::uint8_t* records, int n);
    // Takes the first n (at most 256) triples; the source may be this table's own storage.
    void ImportTriples(const TGIFColor* triples, int n);
    // The colour table of the bitmap a drawing surface holds (up to 256 records).
    void ImportBitmapTable(const platform::TBitmap& bitmap);
    platform::HPALETTE ExportPaletteHandle() const;
    void ReadTriples(platform::TStream& stream, int n);
    // Writes the entries padded with black to 2^EntryBits entries.
    void WriteTriples(platform::TStream& stream) const;

    std::string ClassName() const override { return "TGIFColorMap"; }

protected:
    // The sort shared by both table kinds.
    bool SortByUsage();
    // Clears the table and notifies, as destroying a table does.
    void Destroy();

private:
    std::vector<TGIFColor> FTriples; // size is FAllocated
    int FColorCount = 0;
    int FAllocated = 0;
    bool FSorted = false; // the GIF sort flag: ordered by decreasing use
};

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(TGIFHeader* header) : FHeader(header) {}
    ~TGIFGlobalColorMap() override { Destroy(); }

    void ReportWarning(std::uint8_t severity, const std::string& message) override;
    void CountUsage(TUsageHistogram& histogram) override;
    void RemapPixels(const TColorRemap& map) override;
    bool SortColors() override;
    void ColorsChanged() override;

    TGIFHeader* Header() const { return FHeader; }
    std::string ClassName() const override { return "TGIFGlobalColorMap"; }

private:
    TGIFImage* Document() const;
    // Calls fn for every frame whose effective table is this one.
    template <class Fn>
    void ForEachFrameUsingThis(Fn&& fn);

    TGIFHeader* FHeader;
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage* frame) : FFrame(frame) {}
    ~TGIFLocalColorMap() override { Destroy(); }

    void ReportWarning(std::uint8_t severity, const std::string& message) override;
    void CountUsage(TUsageHistogram& histogram) override;
    void RemapPixels(const TColorRemap& map) override;
    bool SortColors() override;
    void ColorsChanged() override;

    TGIFSubImage* Frame() const { return FFrame; }
    std::string ClassName() const override { return "TGIFLocalColorMap"; }

private:
    TGIFSubImage* FFrame;
};

} // namespace gif
