#include "gif/WuQuantizer.h"

#include "gif/DIB.h"
#include "gif/Dither.h"
#include "platform/Bitmap.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <stdexcept>

namespace gif {

using platform::TPaletteEntry;

namespace {

// ---------------------------------------------------------------------------------------------
// The picture's distinct colours with their pixel counts, ascending by 0xRRGGBB.

struct DistinctColors {
    std::vector<std::uint32_t> Key; // red << 16 | green << 8 | blue
    std::vector<std::uint32_t> Count;
};

constexpr int Red(std::uint32_t key) { return static_cast<int>(key >> 16); }
constexpr int Green(std::uint32_t key) { return static_cast<int>((key >> 8) & 0xFF); }
constexpr int Blue(std::uint32_t key) { return static_cast<int>(key & 0xFF); }

// One bit per possible colour (2 MiB) and a running count per 64 of them give each colour its
// rank among those present, so the counts need only as much memory as there are colours.
DistinctColors CountColors(const TPixelRows& picture)
{
    constexpr std::size_t Words = (std::size_t{1} << 24) / 64;
    std::vector<std::uint64_t> present(Words, 0);
    const auto key = [](const std::uint8_t* p) {
        return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
    };
    for (int y = 0; y < picture.Height; ++y) {
        const std::uint8_t* row = picture.Row(y);
        for (int x = 0; x < picture.Width; ++x) {
            const std::uint32_t k = key(row + 3 * x);
            present[k >> 6] |= std::uint64_t{1} << (k & 63);
        }
    }
    std::vector<std::uint32_t> rankBefore(Words);
    std::uint32_t total = 0;
    for (std::size_t w = 0; w < Words; ++w) {
        rankBefore[w] = total;
        total += static_cast<std::uint32_t>(std::popcount(present[w]));
    }
    DistinctColors colors;
    colors.Key.reserve(total);
    colors.Count.assign(total, 0);
    for (std::size_t w = 0; w < Words; ++w)
        for (std::uint64_t bits = present[w]; bits != 0; bits &= bits - 1)
            colors.Key.push_back(static_cast<std::uint32_t>(w * 64 + static_cast<unsigned>(std::countr_zero(bits))));
    for (int y = 0; y < picture.Height; ++y) {
        const std::uint8_t* row = picture.Row(y);
        for (int x = 0; x < picture.Width; ++x) {
            const std::uint32_t k = key(row + 3 * x);
            const std::uint64_t below = present[k >> 6] & ((std::uint64_t{1} << (k & 63)) - 1);
            ++colors.Count[rankBefore[k >> 6] + static_cast<std::uint32_t>(std::popcount(below))];
        }
    }
    return colors;
}

// ---------------------------------------------------------------------------------------------
// Wu's cuts: cumulative moments over a histogram of 32 levels a channel; each step cuts the box
// of the largest variance where the two halves' summed variances fall the most.

constexpr int HistBits = 6;
constexpr int Side = (1 << HistBits) + 1; // index 0 is the zero border of the cumulative sums

struct Moments {
    std::vector<std::int64_t> W, R, G, B;
    std::vector<double> Sq;
    Moments() : W(Side * Side * Side), R(W.size()), G(W.size()), B(W.size()), Sq(W.size()) {}
};

constexpr int At(int r, int g, int b) { return (r * Side + g) * Side + b; }

struct Box {
    int R0, R1, G0, G1, B0, B1; // lower bounds exclusive, upper inclusive
    int Volume() const { return (R1 - R0) * (G1 - G0) * (B1 - B0); }
};

template <class T>
T Vol(const Box& c, const std::vector<T>& m)
{
    return m[At(c.R1, c.G1, c.B1)] - m[At(c.R1, c.G1, c.B0)] - m[At(c.R1, c.G0, c.B1)] + m[At(c.R1, c.G0, c.B0)] -
           m[At(c.R0, c.G1, c.B1)] + m[At(c.R0, c.G1, c.B0)] + m[At(c.R0, c.G0, c.B1)] - m[At(c.R0, c.G0, c.B0)];
}

enum Axis { AxisRed, AxisGreen, AxisBlue };

// The part of Vol that does not depend on the cut position along the axis.
std::int64_t Bottom(const Box& c, Axis axis, const std::vector<std::int64_t>& m)
{
    switch (axis) {
    case AxisRed:
        return -m[At(c.R0, c.G1, c.B1)] + m[At(c.R0, c.G1, c.B0)] + m[At(c.R0, c.G0, c.B1)] - m[At(c.R0, c.G0, c.B0)];
    case AxisGreen:
        return -m[At(c.R1, c.G0, c.B1)] + m[At(c.R1, c.G0, c.B0)] + m[At(c.R0, c.G0, c.B1)] - m[At(c.R0, c.G0, c.B0)];
    default:
        return -m[At(c.R1, c.G1, c.B0)] + m[At(c.R1, c.G0, c.B0)] + m[At(c.R0, c.G1, c.B0)] - m[At(c.R0, c.G0, c.B0)];
    }
}

// The rest of Vol for a cut at pos.
std::int64_t Top(const Box& c, Axis axis, int pos, const std::vector<std::int64_t>& m)
{
    switch (axis) {
    case AxisRed:
        return m[At(pos, c.G1, c.B1)] - m[At(pos, c.G1, c.B0)] - m[At(pos, c.G0, c.B1)] + m[At(pos, c.G0, c.B0)];
    case AxisGreen:
        return m[At(c.R1, pos, c.B1)] - m[At(c.R1, pos, c.B0)] - m[At(c.R0, pos, c.B1)] + m[At(c.R0, pos, c.B0)];
    default:
        return m[At(c.R1, c.G1, pos)] - m[At(c.R1, c.G0, pos)] - m[At(c.R0, c.G1, pos)] + m[At(c.R0, c.G0, pos)];
    }
}

class WuCutter {
public:
    explicit WuCutter(const DistinctColors& colors)
    {
        constexpr int Shift = 8 - HistBits;
        for (std::size_t i = 0; i < colors.Key.size(); ++i) {
            const std::uint32_t k = colors.Key[i];
            const std::int64_t n = colors.Count[i];
            const int r = Red(k), g = Green(k), b = Blue(k);
            const int cell = At((r >> Shift) + 1, (g >> Shift) + 1, (b >> Shift) + 1);
            FM.W[cell] += n;
            FM.R[cell] += n * r;
            FM.G[cell] += n * g;
            FM.B[cell] += n * b;
            FM.Sq[cell] += static_cast<double>(n) * (r * r + g * g + b * b);
        }
        Accumulate();
    }

    // Up to count boxes; fewer when no box can be cut further.
    std::vector<Box> Cut(int count)
    {
        std::vector<Box> boxes{{0, Side - 1, 0, Side - 1, 0, Side - 1}};
        std::vector<double> variance{0};
        std::size_t next = 0;
        while (static_cast<int>(boxes.size()) < count) {
            Box second{};
            if (Split(boxes[next], second)) {
                boxes.push_back(second);
                variance[next] = Variance(boxes[next]);
                variance.push_back(Variance(second));
            } else {
                variance[next] = 0;
            }
            next = static_cast<std::size_t>(std::max_element(variance.begin(), variance.end()) - variance.begin());
            if (variance[next] <= 0)
                break;
        }
        return boxes;
    }

    TPaletteEntry Mean(const Box& box) const
    {
        const std::int64_t w = Vol(box, FM.W);
        const auto mean = [w](std::int64_t sum) { return static_cast<std::uint8_t>((sum + w / 2) / w); };
        return {mean(Vol(box, FM.R)), mean(Vol(box, FM.G)), mean(Vol(box, FM.B)), 0};
    }

private:
    void Accumulate()
    {
        std::int64_t area[Side], areaR[Side], areaG[Side], areaB[Side];
        double areaSq[Side];
        for (int r = 1; r < Side; ++r) {
            std::fill(std::begin(area), std::end(area), 0);
            std::fill(std::begin(areaR), std::end(areaR), 0);
            std::fill(std::begin(areaG), std::end(areaG), 0);
            std::fill(std::begin(areaB), std::end(areaB), 0);
            std::fill(std::begin(areaSq), std::end(areaSq), 0.0);
            for (int g = 1; g < Side; ++g) {
                std::int64_t line = 0, lineR = 0, lineG = 0, lineB = 0;
                double lineSq = 0;
                for (int b = 1; b < Side; ++b) {
                    const int i = At(r, g, b), below = At(r - 1, g, b);
                    line += FM.W[i];
                    lineR += FM.R[i];
                    lineG += FM.G[i];
                    lineB += FM.B[i];
                    lineSq += FM.Sq[i];
                    area[b] += line;
                    areaR[b] += lineR;
                    areaG[b] += lineG;
                    areaB[b] += lineB;
                    areaSq[b] += lineSq;
                    FM.W[i] = FM.W[below] + area[b];
                    FM.R[i] = FM.R[below] + areaR[b];
                    FM.G[i] = FM.G[below] + areaG[b];
                    FM.B[i] = FM.B[below] + areaB[b];
                    FM.Sq[i] = FM.Sq[below] + areaSq[b];
                }
            }
        }
    }

    // Summed squared error of the box around its mean; 0 for one cell, which cannot be cut.
    double Variance(const Box& box) const
    {
        if (box.Volume() <= 1)
            return 0;
        const double r = static_cast<double>(Vol(box, FM.R)), g = static_cast<double>(Vol(box, FM.G)),
                     b = static_cast<double>(Vol(box, FM.B));
        return Vol(box, FM.Sq) - (r * r + g * g + b * b) / static_cast<double>(Vol(box, FM.W));
    }

    // The best cut along the axis between first and last (exclusive) and its score, the sum of
    // the halves' squared sums over weights (larger means less error left); -1 when none.
    double Maximize(const Box& box, Axis axis, int first, int last, int& cut, std::int64_t wholeR,
                    std::int64_t wholeG, std::int64_t wholeB, std::int64_t wholeW) const
    {
        const std::int64_t baseR = Bottom(box, axis, FM.R), baseG = Bottom(box, axis, FM.G),
                           baseB = Bottom(box, axis, FM.B), baseW = Bottom(box, axis, FM.W);
        double best = -1;
        cut = -1;
        for (int i = first; i < last; ++i) {
            const std::int64_t halfW = baseW + Top(box, axis, i, FM.W);
            if (halfW == 0 || halfW == wholeW)
                continue;
            const double halfR = static_cast<double>(baseR + Top(box, axis, i, FM.R)),
                         halfG = static_cast<double>(baseG + Top(box, axis, i, FM.G)),
                         halfB = static_cast<double>(baseB + Top(box, axis, i, FM.B));
            const double restR = static_cast<double>(wholeR) - halfR, restG = static_cast<double>(wholeG) - halfG,
                         restB = static_cast<double>(wholeB) - halfB;
            const double score = (halfR * halfR + halfG * halfG + halfB * halfB) / static_cast<double>(halfW) +
                                 (restR * restR + restG * restG + restB * restB) /
                                     static_cast<double>(wholeW - halfW);
            if (score > best) {
                best = score;
                cut = i;
            }
        }
        return best;
    }

    bool Split(Box& first, Box& second) const
    {
        const std::int64_t wholeR = Vol(first, FM.R), wholeG = Vol(first, FM.G), wholeB = Vol(first, FM.B),
                           wholeW = Vol(first, FM.W);
        int cutR, cutG, cutB;
        const double maxR = Maximize(first, AxisRed, first.R0 + 1, first.R1, cutR, wholeR, wholeG, wholeB, wholeW);
        const double maxG = Maximize(first, AxisGreen, first.G0 + 1, first.G1, cutG, wholeR, wholeG, wholeB, wholeW);
        const double maxB = Maximize(first, AxisBlue, first.B0 + 1, first.B1, cutB, wholeR, wholeG, wholeB, wholeW);
        second = first;
        if (maxR >= maxG && maxR >= maxB) {
            if (cutR < 0)
                return false;
            first.R1 = second.R0 = cutR;
        } else if (maxG >= maxR && maxG >= maxB) {
            first.G1 = second.G0 = cutG;
        } else {
            first.B1 = second.B0 = cutB;
        }
        return true;
    }

    Moments FM;
};

// ---------------------------------------------------------------------------------------------
// k-means over the distinct colours, weighted by their pixel counts.

int Distance(const TPaletteEntry& e, int r, int g, int b)
{
    const int dr = e.Red - r, dg = e.Green - g, db = e.Blue - b;
    return dr * dr + dg * dg + db * db;
}

// One pass: every colour to its nearest entry, every entry to the mean of its colours. Entries
// no colour chose are dropped. With grow, free places go to the colours farthest from their
// entries in the clusters of the largest error, one a cluster. True when the palette grew.
bool RefinePass(const DistinctColors& colors, std::vector<TPaletteEntry>& palette, int limit, bool grow)
{
    struct Cluster {
        std::int64_t W = 0, R = 0, G = 0, B = 0, Error = 0;
        int Farthest = -1;
        std::uint32_t FarthestKey = 0;
    };
    std::vector<Cluster> clusters(palette.size());
    TNearestColorLookup lookup(palette);
    for (std::size_t i = 0; i < colors.Key.size(); ++i) {
        const std::uint32_t k = colors.Key[i];
        const int r = Red(k), g = Green(k), b = Blue(k);
        const std::uint8_t j = lookup.Nearest(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                              static_cast<std::uint8_t>(b));
        Cluster& c = clusters[j];
        const std::int64_t n = colors.Count[i];
        c.W += n;
        c.R += n * r;
        c.G += n * g;
        c.B += n * b;
        const int d = Distance(palette[j], r, g, b);
        c.Error += n * d;
        if (d > c.Farthest) {
            c.Farthest = d;
            c.FarthestKey = k;
        }
    }
    std::vector<TPaletteEntry> next;
    next.reserve(static_cast<std::size_t>(limit));
    for (const Cluster& c : clusters)
        if (c.W > 0) {
            const auto mean = [&c](std::int64_t sum) { return static_cast<std::uint8_t>((sum + c.W / 2) / c.W); };
            next.push_back({mean(c.R), mean(c.G), mean(c.B), 0});
        }
    bool grew = false;
    if (grow && static_cast<int>(next.size()) < limit) {
        std::vector<std::size_t> order;
        for (std::size_t j = 0; j < clusters.size(); ++j)
            if (clusters[j].Farthest > 0)
                order.push_back(j);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return clusters[a].Error > clusters[b].Error; });
        for (std::size_t j : order) {
            if (static_cast<int>(next.size()) >= limit)
                break;
            const std::uint32_t k = clusters[j].FarthestKey;
            next.push_back({static_cast<std::uint8_t>(Red(k)), static_cast<std::uint8_t>(Green(k)),
                            static_cast<std::uint8_t>(Blue(k)), 0});
            grew = true;
        }
    }
    palette = std::move(next);
    return grew;
}

struct PaletteDeleter {
    void operator()(const platform::TPaletteObject* palette) const { platform::DeletePalette(palette); }
};

constexpr int CellBits = 5;
constexpr int CellCount = 1 << (3 * CellBits);
constexpr int CellShift = 8 - CellBits;
constexpr int RecentBits = 12;

} // namespace

std::vector<TPaletteEntry> WuPalette(const TPixelRows& picture, int colors, int refinePasses)
{
    if (colors < 1 || colors > platform::MaxPaletteEntries)
        throw std::invalid_argument("WuPalette: colours must be 1 to 256");
    if (picture.Width <= 0 || picture.Height <= 0)
        return {};
    const DistinctColors distinct = CountColors(picture);
    std::vector<TPaletteEntry> palette;
    if (distinct.Key.size() <= static_cast<std::size_t>(colors)) {
        for (std::uint32_t k : distinct.Key)
            palette.push_back({static_cast<std::uint8_t>(Red(k)), static_cast<std::uint8_t>(Green(k)),
                               static_cast<std::uint8_t>(Blue(k)), 0});
        return palette;
    }
    WuCutter cutter(distinct);
    for (const Box& box : cutter.Cut(colors))
        palette.push_back(cutter.Mean(box));
    // Cuts end at cells of 8 x 8 x 8 colours, so a picture whose colours lie along a line (a
    // gradient, a blurred edge) can leave places free; passes that fill them do not count
    // against the refinement, up to a bound that lets the palette double eight times.
    int growthLeft = 8;
    for (int pass = 0; pass < refinePasses;) {
        const bool last = pass + 1 == refinePasses;
        const bool grew = RefinePass(distinct, palette, colors, !last && growthLeft > 0);
        if (grew && growthLeft-- > 0)
            continue;
        ++pass;
    }
    // Two means can round to the same colour; the second copy would never be chosen.
    std::vector<TPaletteEntry> unique;
    for (const TPaletteEntry& e : palette)
        if (std::find(unique.begin(), unique.end(), e) == unique.end())
            unique.push_back(e);
    return unique;
}

// ---------------------------------------------------------------------------------------------

TNearestColorLookup::TNearestColorLookup(std::vector<TPaletteEntry> entries)
    : TColorLookup(static_cast<int>(std::min<std::size_t>(entries.size(), platform::MaxPaletteEntries))),
      FEntries(std::move(entries)), FCellStart(CellCount, -1), FCellCount(CellCount, 0),
      FRecentKey(std::size_t{1} << RecentBits, 0), FRecentIndex(std::size_t{1} << RecentBits, 0)
{
    if (FEntries.size() > platform::MaxPaletteEntries)
        FEntries.resize(platform::MaxPaletteEntries);
    if (FEntries.empty())
        FEntries.push_back({0, 0, 0, 0});
}

TNearestColorLookup::TNearestColorLookup(platform::HPALETTE palette)
    : TNearestColorLookup(platform::PaletteEntries(palette))
{
}

// The entries that can be nearest to some colour of the cell: those whose nearest point of the
// cell is no farther than the best entry's farthest point.
const std::uint8_t* TNearestColorLookup::Candidates(int cell, int& count)
{
    if (FCellStart[static_cast<std::size_t>(cell)] < 0) {
        constexpr int Span = (1 << CellShift) - 1;
        const int low[3] = {(cell & 31) << CellShift, ((cell >> 5) & 31) << CellShift, (cell >> 10) << CellShift};
        const auto reach = [&](const TPaletteEntry& e, bool farthest) {
            const int v[3] = {e.Red, e.Green, e.Blue};
            int sum = 0;
            for (int c = 0; c < 3; ++c) {
                const int lo = low[c], hi = low[c] + Span;
                const int d = farthest ? std::max(v[c] - lo, hi - v[c]) : (v[c] < lo ? lo - v[c] : (v[c] > hi ? v[c] - hi : 0));
                sum += d * d;
            }
            return sum;
        };
        const int n = PaletteSize() == 0 ? 1 : PaletteSize();
        int bound = std::numeric_limits<int>::max();
        for (int i = 0; i < n; ++i)
            bound = std::min(bound, reach(FEntries[static_cast<std::size_t>(i)], true));
        FCellStart[static_cast<std::size_t>(cell)] = static_cast<std::int32_t>(FCandidates.size());
        int found = 0;
        for (int i = 0; i < n; ++i)
            if (reach(FEntries[static_cast<std::size_t>(i)], false) <= bound) {
                FCandidates.push_back(static_cast<std::uint8_t>(i));
                ++found;
            }
        // 256 candidates are stored as 0: the whole palette.
        FCellCount[static_cast<std::size_t>(cell)] = static_cast<std::uint8_t>(found);
    }
    count = FCellCount[static_cast<std::size_t>(cell)];
    if (count == 0)
        count = 256;
    return FCandidates.data() + FCellStart[static_cast<std::size_t>(cell)];
}

std::uint8_t TNearestColorLookup::Nearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    const std::uint32_t key = static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 | blue;
    const std::size_t slot = (key * 2654435761u) >> (32 - RecentBits);
    if (FRecentKey[slot] == key + 1)
        return FRecentIndex[slot];
    const int cell = (blue >> CellShift) << (2 * CellBits) | (green >> CellShift) << CellBits | (red >> CellShift);
    int count;
    const std::uint8_t* candidates = Candidates(cell, count);
    std::uint8_t best = candidates[0];
    int bestDistance = Distance(FEntries[best], red, green, blue);
    for (int i = 1; i < count; ++i) {
        const int d = Distance(FEntries[candidates[i]], red, green, blue);
        if (d < bestDistance) { // candidates ascend, so the lowest index wins ties
            bestDistance = d;
            best = candidates[i];
        }
    }
    FRecentKey[slot] = key + 1;
    FRecentIndex[slot] = best;
    return best;
}

std::uint8_t TNearestColorLookup::FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                            std::uint8_t& chosenRed, std::uint8_t& chosenGreen,
                                            std::uint8_t& chosenBlue)
{
    const std::uint8_t index = Nearest(red, green, blue);
    const TPaletteEntry& e = FEntries[index];
    chosenRed = e.Red;
    chosenGreen = e.Green;
    chosenBlue = e.Blue;
    return index;
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<platform::TBitmap> ReduceBitmapWu(platform::TBitmap& source, int colors, TDitherKind ditherKind)
{
    if (colors < 1 || colors > platform::MaxPaletteEntries)
        throw std::invalid_argument("ReduceBitmapWu: colours must be 1 to 256");
    auto result = std::make_unique<platform::TBitmap>();
    const int width = source.Width();
    const int height = source.Height();
    if (width <= 0 || height <= 0)
        return result;
    TDIBReader reader(source, platform::TPixelFormat::pf24bit);
    TPixelRows rows;
    rows.Width = width;
    rows.Height = height;
    rows.Row = [&reader](int y) -> const std::uint8_t* { return reader.RowAt(y); };
    std::vector<TPaletteEntry> entries = WuPalette(rows, colors);
    const std::unique_ptr<const platform::TPaletteObject, PaletteDeleter> palette(platform::CreatePalette(entries));
    TNearestColorLookup lookup(std::move(entries));
    std::unique_ptr<TDitherEngine> engine = CreateDitherEngine(ditherKind, width, lookup);
    TDIBWriter writer(*result, palette.get(), height, width, platform::TPixelFormat::pf8bit);
    for (int y = 0; y < height; ++y)
        engine->DitherRow(reader.RowAt(y), writer.RowAt(y));
    engine.reset();
    writer.Release();
    return result;
}

} // namespace gif
