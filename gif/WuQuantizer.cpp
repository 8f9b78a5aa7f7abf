/*
 * Turns full-colour pictures into palettes and maps pixels onto them. CountColors gathers each
 * distinct colour with its pixel count, sorted by key, and AddColorCounts merges such lists.
 * WuCutter splits the colours into boxes by summed squared error, and RefinePass runs weighted
 * k-means rounds over the box means; WuPalette and WuPaletteAround chain the two, the latter
 * around fixed entries. TNearestColorLookup answers nearest-entry queries from per-cell candidate
 * lists built on demand, plus a small cache of recent answers. ReduceBitmapWu and
 * MapBitmapToPalette read 24-bit rows, dither them through the lookup and write an 8-bit bitmap.
 */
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

using DistinctColors = TColorCounts;

// Keys are red << 16 | green << 8 | blue; Red assumes no bits above 23.
constexpr int Red(std::uint32_t key) { return static_cast<int>(key >> 16); }
constexpr int Green(std::uint32_t key) { return static_cast<int>((key >> 8) & 0xFF); }
constexpr int Blue(std::uint32_t key) { return static_cast<int>(key & 0xFF); }

} // namespace

// One bit per possible colour (2 MiB) and a running count per 64 of them give each colour its
// rank among those present, so the counts need only as much memory as there are colours.
TColorCounts CountColors(const TPixelRows& picture)
{
    // 2^24 bits in 64-bit words: 262144 words, 2 MiB.
    constexpr std::size_t Words = (std::size_t{1} << 24) / 64;
    std::vector<std::uint64_t> present(Words, 0);
    const auto key = [](const std::uint8_t* p) {
        // The 24-bit rows hold blue, green, red, so p[2] is red.
        return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
    };
    for (int y = 0; y < picture.Height; ++y) {
        const std::uint8_t* row = picture.Row(y);
        for (int x = 0; x < picture.Width; ++x) {
            const std::uint32_t k = key(row + 3 * x);
            // The first pass only marks which colours occur.
            present[k >> 6] |= std::uint64_t{1} << (k & 63);
        }
    }
    // rankBefore[w] counts the colours present in the words before w: if words 0 and 1 hold 3 and
    // 5 set bits, rankBefore[2] is 8.
    std::vector<std::uint32_t> rankBefore(Words);
    std::uint32_t total = 0;
    for (std::size_t w = 0; w < Words; ++w) {
        rankBefore[w] = total;
        total += static_cast<std::uint32_t>(std::popcount(present[w]));
    }
    DistinctColors colors;
    colors.Key.reserve(total);
    colors.Count.assign(total, 0);
    // Words are scanned in order and bits from the lowest, so Key comes out ascending;
    // AddColorCounts depends on that order.
    for (std::size_t w = 0; w < Words; ++w)
        for (std::uint64_t bits = present[w]; bits != 0; bits &= bits - 1)
            colors.Key.push_back(static_cast<std::uint32_t>(w * 64 + static_cast<unsigned>(std::countr_zero(bits))));
    for (int y = 0; y < picture.Height; ++y) {
        const std::uint8_t* row = picture.Row(y);
        for (int x = 0; x < picture.Width; ++x) {
            const std::uint32_t k = key(row + 3 * x);
            // A colour's rank adds the set bits below it in its word: k = 70 is word 1, bit 6, and
            // if bits 2 and 6 are set there, its index is rankBefore[1] + 1.
            const std::uint64_t below = present[k >> 6] & ((std::uint64_t{1} << (k & 63)) - 1);
            ++colors.Count[rankBefore[k >> 6] + static_cast<std::uint32_t>(std::popcount(below))];
        }
    }
    return colors;
}

void AddColorCounts(TColorCounts& into, const TColorCounts& more)
{
    // Merges two key lists sorted ascending, adding counts where a key is in both; the result
    // stays sorted.
    TColorCounts sum;
    sum.Key.reserve(into.Key.size() + more.Key.size());
    sum.Count.reserve(sum.Key.capacity());
    std::size_t i = 0, j = 0;
    while (i < into.Key.size() || j < more.Key.size()) {
        // into's key is taken when more is used up or into's key is smaller; the next branch
        // mirrors this, and equal keys fall to the last one.
        if (j == more.Key.size() || (i < into.Key.size() && into.Key[i] < more.Key[j])) {
            sum.Key.push_back(into.Key[i]);
            sum.Count.push_back(into.Count[i++]);
        } else if (i == into.Key.size() || more.Key[j] < into.Key[i]) {
            sum.Key.push_back(more.Key[j]);
            sum.Count.push_back(more.Count[j++]);
        } else {
            sum.Key.push_back(into.Key[i]);
            sum.Count.push_back(into.Count[i++] + more.Count[j++]);
        }
    }
    into = std::move(sum);
}

namespace {

// ---------------------------------------------------------------------------------------------
// Wu's cuts: the box of colours with the largest summed squared error is cut across one axis
// where the two halves' errors add up least, from the moments (count, sums, sum of squares) of
// the colours on each side. The moments come from the exact colours, bucketed by the axis's 256
// values, so a cut can fall between any two levels: a coarse histogram would stop a gradient's
// boxes at its cells.

class WuCutter {
public:
    // FOrder indexes the colours; each box is a range of it, which Split rearranges in place.
    explicit WuCutter(const DistinctColors& colors) : FColors(colors), FOrder(colors.Key.size())
    {
        for (std::size_t i = 0; i < FOrder.size(); ++i)
            FOrder[i] = static_cast<std::uint32_t>(i);
    }

    // The mean colours of up to count boxes; fewer when no box can be cut further. errors, when
    // given, receives the boxes' summed error after each cut, from one box on.
    std::vector<TPaletteEntry> Cut(int count, std::vector<double>* errors = nullptr)
    {
        // The first box holds every colour.
        std::vector<ColourBox> parts{Measure(0, FOrder.size())};
        double total = parts[0].Error;
        if (errors != nullptr)
            errors->assign(1, total);
        while (static_cast<int>(parts.size()) < count) {
            std::size_t next = 0;
            // The box with the largest error is cut next; on a tie, the earlier one.
            for (std::size_t i = 1; i < parts.size(); ++i)
                if (parts[i].Error > parts[next].Error)
                    next = i;
            // When every box holds a single colour, all errors are 0 and cutting stops with fewer
            // than count boxes.
            if (parts[next].Error <= 0)
                break;
            // The total is updated by the cut box's change alone; max(0) keeps rounding from
            // reporting a negative error.
            total -= parts[next].Error;
            parts.push_back(Split(parts[next]));
            total += parts[next].Error + parts.back().Error;
            if (errors != nullptr)
                errors->push_back(std::max(0.0, total));
        }
        std::vector<TPaletteEntry> means;
        for (const ColourBox& part : parts) {
            // The mean is rounded to nearest: a sum of 5 over W = 2 gives 3.
            const auto mean = [&part](std::int64_t sum) { return static_cast<std::uint8_t>((sum + part.W / 2) / part.W); };
            means.push_back({mean(part.Sum[0]), mean(part.Sum[1]), mean(part.Sum[2]), 0});
        }
        return means;
    }

private:
    struct ColourBox {
        std::size_t Begin = 0, End = 0; // range of FOrder
        std::int64_t W = 0;
        std::int64_t Sum[3] = {0, 0, 0};
        double Squares = 0;
        double Error = 0;
    };

    // Axis 0 is red, 1 green, 2 blue.
    static int Component(std::uint32_t key, int axis) { return static_cast<int>((key >> (16 - 8 * axis)) & 0xFF); }

    static void SetError(ColourBox& part)
    {
        double s = 0;
        for (std::int64_t v : part.Sum)
            s += static_cast<double>(v) * static_cast<double>(v);
        // Sum of squares minus |sum|^2 / W is the weighted squared distance to the mean. Example:
        // one pixel each at red 0 and red 10 gives 100 - 100/2 = 50. A single-colour box is set to
        // 0 so rounding cannot make it look cuttable.
        part.Error = part.End - part.Begin > 1 ? part.Squares - s / static_cast<double>(part.W) : 0;
    }

    ColourBox Measure(std::size_t begin, std::size_t end) const
    {
        ColourBox part;
        part.Begin = begin;
        part.End = end;
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t k = FColors.Key[FOrder[i]];
            const std::int64_t n = FColors.Count[FOrder[i]];
            part.W += n;
            for (int c = 0; c < 3; ++c) {
                const std::int64_t v = Component(k, c);
                part.Sum[c] += n * v;
                part.Squares += static_cast<double>(n * v * v);
            }
        }
        SetError(part);
        return part;
    }

    // Cuts part in two; it keeps the colours at or below the cut and the other half is returned.
    ColourBox Split(ColourBox& part)
    {
        int bestAxis = -1, bestLevel = 0;
        double best = -1;
        for (int axis = 0; axis < 3; ++axis) {
            // Counts and component sums per level of this axis, so a cut can be scored for every
            // level in one sweep.
            std::int64_t w[256] = {}, sum[3][256] = {};
            for (std::size_t i = part.Begin; i < part.End; ++i) {
                const std::uint32_t k = FColors.Key[FOrder[i]];
                const std::int64_t n = FColors.Count[FOrder[i]];
                const int level = Component(k, axis);
                w[level] += n;
                for (int c = 0; c < 3; ++c)
                    sum[c][level] += n * Component(k, c);
            }
            std::int64_t lowW = 0, low[3] = {0, 0, 0};
            // Level 255 is not tried: a cut there leaves nothing above it.
            for (int level = 0; level < 255; ++level) {
                if (w[level] == 0)
                    continue;
                lowW += w[level];
                for (int c = 0; c < 3; ++c)
                    low[c] += sum[c][level];
                // Once all the weight is below, no upper half is left, and no later level can give
                // one.
                if (lowW == part.W)
                    break;
                double score = 0, rest = 0;
                for (int c = 0; c < 3; ++c) {
                    score += static_cast<double>(low[c]) * static_cast<double>(low[c]);
                    const double r = static_cast<double>(part.Sum[c] - low[c]);
                    rest += r * r;
                }
                // Sum of squares is fixed for the box, so maximising |low|^2/lowW + |rest|^2/restW
                // minimises the two halves' summed error.
                score = score / static_cast<double>(lowW) + rest / static_cast<double>(part.W - lowW);
                // A strictly larger score is needed, so ties keep the earliest axis (red first)
                // and the lowest level.
                if (score > best) {
                    best = score;
                    bestAxis = axis;
                    bestLevel = level;
                }
            }
        }
        // A part with error has colours that differ on some axis, so a cut exists.
        const auto middle = std::stable_partition(FOrder.begin() + static_cast<std::ptrdiff_t>(part.Begin),
                                                  FOrder.begin() + static_cast<std::ptrdiff_t>(part.End),
                                                  [&](std::uint32_t i) {
                                                      return Component(FColors.Key[i], bestAxis) <= bestLevel;
                                                  });
        // stable_partition keeps the colours' order within each half; cut is where the upper half
        // starts in FOrder.
        const std::size_t cut = static_cast<std::size_t>(middle - FOrder.begin());
        // Both halves are measured afresh from their colours.
        ColourBox other = Measure(cut, part.End);
        part = Measure(part.Begin, cut);
        return other;
    }

    const DistinctColors& FColors;
    std::vector<std::uint32_t> FOrder;
};

// ---------------------------------------------------------------------------------------------
// k-means over the distinct colours, weighted by their pixel counts.

int Distance(const TPaletteEntry& e, int r, int g, int b)
{
    // Plain squared RGB distance, unweighted.
    const int dr = e.Red - r, dg = e.Green - g, db = e.Blue - b;
    return dr * dr + dg * dg + db * db;
}

// One pass: every colour to its nearest entry, every entry to the mean of its colours. Entries
// no colour chose are dropped. With grow, free places go to the colours farthest from their
// entries in the clusters of the largest error, one a cluster. The first fixed entries neither
// move nor go. True when the palette grew.
bool RefinePass(const DistinctColors& colors, std::vector<TPaletteEntry>& palette, int limit, bool grow,
                std::size_t fixed = 0)
{
    struct Cluster {
        std::int64_t W = 0, R = 0, G = 0, B = 0, Error = 0;
        int Farthest = -1;
        std::uint32_t FarthestKey = 0;
    };
    // One cluster per entry, indexed like the palette; the lookup is built on the palette as it
    // stands before this pass.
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
        // Farthest starts at -1, so even a colour at distance 0 is recorded.
        if (d > c.Farthest) {
            c.Farthest = d;
            c.FarthestKey = k;
        }
    }
    // Fixed entries are copied first and unchanged, whether or not any colour chose them.
    std::vector<TPaletteEntry> next(palette.begin(), palette.begin() + static_cast<std::ptrdiff_t>(fixed));
    next.reserve(static_cast<std::size_t>(limit));
    for (std::size_t j = fixed; j < clusters.size(); ++j)
        if (const Cluster& c = clusters[j]; c.W > 0) {
            const auto mean = [&c](std::int64_t sum) { return static_cast<std::uint8_t>((sum + c.W / 2) / c.W); };
            next.push_back({mean(c.R), mean(c.G), mean(c.B), 0});
        }
    bool grew = false;
    if (grow && static_cast<int>(next.size()) < limit) {
        std::vector<std::size_t> order;
        for (std::size_t j = 0; j < clusters.size(); ++j)
            if (clusters[j].Farthest > 0)
                order.push_back(j);
        // Largest error first; a stable sort keeps palette order among equal errors.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return clusters[a].Error > clusters[b].Error; });
        for (std::size_t j : order) {
            if (static_cast<int>(next.size()) >= limit)
                break;
            // The new entry is the farthest colour itself, which then starts its own cluster in
            // the next pass.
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
    // The count is checked before the empty-picture case, so a bad count throws even for an empty
    // picture.
    if (colors < 1 || colors > platform::MaxPaletteEntries)
        throw std::invalid_argument("WuPalette: colours must be 1 to 256");
    if (picture.Width <= 0 || picture.Height <= 0)
        return {};
    return WuPalette(CountColors(picture), colors, refinePasses);
}

std::vector<TPaletteEntry> WuPalette(const TColorCounts& distinct, int colors, int refinePasses)
{
    if (colors < 1 || colors > platform::MaxPaletteEntries)
        throw std::invalid_argument("WuPalette: colours must be 1 to 256");
    if (distinct.Key.empty())
        return {};
    std::vector<TPaletteEntry> palette;
    // With no more distinct colours than places, the palette is the colours themselves, in key
    // order.
    if (distinct.Key.size() <= static_cast<std::size_t>(colors)) {
        for (std::uint32_t k : distinct.Key)
            palette.push_back({static_cast<std::uint8_t>(Red(k)), static_cast<std::uint8_t>(Green(k)),
                               static_cast<std::uint8_t>(Blue(k)), 0});
        return palette;
    }
    palette = WuCutter(distinct).Cut(colors);
    // Passes that give free places a centre do not count against the refinement, up to a bound
    // that lets the palette double eight times.
    int growthLeft = 8;
    // A pass that grew the palette is repeated without counting, up to 8 times. The last pass
    // never grows, so the result is the means of clusters: with refinePasses 1 there is one plain
    // pass and no growth.
    for (int pass = 0; pass < refinePasses;) {
        const bool last = pass + 1 == refinePasses;
        const bool grew = RefinePass(distinct, palette, colors, !last && growthLeft > 0);
        if (grew && growthLeft-- > 0)
            continue;
        ++pass;
    }
    // Two means can round to the same colour; the second copy would never be chosen.
    std::vector<TPaletteEntry> unique;
    // Removing duplicates is quadratic, over at most 256 entries.
    for (const TPaletteEntry& e : palette)
        if (std::find(unique.begin(), unique.end(), e) == unique.end())
            unique.push_back(e);
    return unique;
}

std::vector<double> WuCutErrors(const TColorCounts& colors, int count)
{
    std::vector<double> errors;
    if (!colors.Key.empty())
        WuCutter(colors).Cut(count, &errors);
    return errors;
}

std::vector<TPaletteEntry> WuPaletteAround(const TColorCounts& colors, const std::vector<TPaletteEntry>& fixed,
                                           int count, int refinePasses)
{
    // The fixed entries must fit within count.
    if (count < 1 || count > platform::MaxPaletteEntries || fixed.size() > static_cast<std::size_t>(count))
        throw std::invalid_argument("WuPaletteAround: colours must be 1 to 256, the fixed ones among them");
    std::vector<TPaletteEntry> palette = fixed;
    const int free = count - static_cast<int>(fixed.size());
    // With no colours, or no free place, the fixed entries are the whole palette.
    if (colors.Key.empty() || free == 0)
        return palette;
    // The cut runs over all colours, including those near fixed entries; the passes below then
    // hand those colours to the fixed entries.
    const std::vector<TPaletteEntry> cut = WuCutter(colors).Cut(free);
    palette.insert(palette.end(), cut.begin(), cut.end());
    int growthLeft = 8;
    for (int pass = 0; pass < refinePasses;) {
        const bool last = pass + 1 == refinePasses;
        // Passing fixed.size() keeps the fixed entries first and in place through every pass.
        const bool grew = RefinePass(colors, palette, count, !last && growthLeft > 0, fixed.size());
        if (grew && growthLeft-- > 0)
            continue;
        ++pass;
    }
    // A free entry that came to equal another would never be chosen.
    std::vector<TPaletteEntry> result(palette.begin(), palette.begin() + static_cast<std::ptrdiff_t>(fixed.size()));
    for (std::size_t i = fixed.size(); i < palette.size(); ++i)
        if (std::find(result.begin(), result.end(), palette[i]) == result.end())
            result.push_back(palette[i]);
    return result;
}

// ---------------------------------------------------------------------------------------------

TNearestColorLookup::TNearestColorLookup(std::vector<TPaletteEntry> entries)
    : TColorLookup(static_cast<int>(std::min<std::size_t>(entries.size(), platform::MaxPaletteEntries))),
      FEntries(std::move(entries)), FCellStart(CellCount, -1), FCellCount(CellCount, 0),
      FRecentKey(std::size_t{1} << RecentBits, 0), FRecentIndex(std::size_t{1} << RecentBits, 0)
{
    // Only the first 256 entries are kept, matching the size given to TColorLookup.
    if (FEntries.size() > platform::MaxPaletteEntries)
        FEntries.resize(platform::MaxPaletteEntries);
    // An empty palette gets one black entry, so Nearest always has an entry to return.
    if (FEntries.empty())
        FEntries.push_back({0, 0, 0, 0});
}

TNearestColorLookup::TNearestColorLookup(platform::HPALETTE palette)
    : TNearestColorLookup(platform::PaletteEntries(palette))
{
}

// The entries that can be nearest to some colour of the cell: those whose nearest point of the
// cell is no farther than the best entry's farthest point.
const TNearestColorLookup::Candidate* TNearestColorLookup::Candidates(int cell, int& count)
{
    const std::size_t c = static_cast<std::size_t>(cell);
    if (FCellStart[c] < 0) {
        // With 5 bits a channel there are 32 levels per axis and 32768 cells, each 8 levels wide
        // (Span 7).
        constexpr int Span = (1 << CellShift) - 1;
        // The cell number holds red in bits 0-4, green in 5-9 and blue in 10-14, as Nearest builds
        // it.
        const int low[3] = {(cell & 31) << CellShift, ((cell >> 5) & 31) << CellShift, (cell >> 10) << CellShift};
        // PaletteSize() is 0 for an empty palette, whose one entry is the black that was added.
        const int n = PaletteSize() == 0 ? 1 : PaletteSize();
        int nearest[256];
        int bound = std::numeric_limits<int>::max();
        for (int i = 0; i < n; ++i) {
            const TPaletteEntry& e = FEntries[static_cast<std::size_t>(i)];
            const int v[3] = {e.Red, e.Green, e.Blue};
            int lowSum = 0, highSum = 0;
            for (int k = 0; k < 3; ++k) {
                // inside is the entry's distance from the cell along this axis (0 within it);
                // across is its distance to the cell's farther face.
                const int below = low[k] - v[k], above = v[k] - (low[k] + Span);
                const int inside = std::max({below, above, 0});
                const int across = std::max(v[k] - low[k], low[k] + Span - v[k]);
                lowSum += inside * inside;
                highSum += across * across;
            }
            nearest[i] = lowSum;
            // bound is the smallest worst-case distance over all entries. An entry whose nearest
            // point of the cell lies beyond it loses at every colour of the cell, so the list is
            // never empty: the entry that sets bound passes its own test.
            bound = std::min(bound, highSum);
        }
        // Each cell's list is built on first use and appended to the shared pool, then reused.
        FCellStart[c] = static_cast<std::int32_t>(FCandidates.size());
        for (int i = 0; i < n; ++i)
            if (nearest[i] <= bound)
                FCandidates.push_back({nearest[i], i});
        // Sorted by reach, so the search can stop at the first candidate beyond the best distance
        // found; ties go to the lower index.
        std::sort(FCandidates.begin() + FCellStart[c], FCandidates.end(), [](const Candidate& x, const Candidate& y) {
            return x.Reach != y.Reach ? x.Reach < y.Reach : x.Index < y.Index;
        });
        // At most 256 candidates, which fits 16 bits.
        FCellCount[c] = static_cast<std::uint16_t>(FCandidates.size() - static_cast<std::size_t>(FCellStart[c]));
    }
    count = FCellCount[c];
    return FCandidates.data() + FCellStart[c];
}

std::uint8_t TNearestColorLookup::Nearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    const std::uint32_t key = static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 | blue;
    // Multiplicative hashing to a 12-bit slot (4096 slots). Slots store key + 1, so zeroed slots
    // never match black, whose key is 0.
    const std::size_t slot = (key * 2654435761u) >> (32 - RecentBits);
    if (FRecentKey[slot] == key + 1)
        return FRecentIndex[slot];
    const int cell = (blue >> CellShift) << (2 * CellBits) | (green >> CellShift) << CellBits | (red >> CellShift);
    int count;
    const Candidate* candidates = Candidates(cell, count);
    int best = candidates[0].Index;
    int bestDistance = Distance(FEntries[static_cast<std::size_t>(best)], red, green, blue);
    // A candidate's reach is no more than its distance, so once reach exceeds bestDistance no
    // later one can win. Ties go to the lower index, as a full scan would give.
    for (int i = 1; i < count && candidates[i].Reach <= bestDistance; ++i) {
        const int index = candidates[i].Index;
        const int d = Distance(FEntries[static_cast<std::size_t>(index)], red, green, blue);
        if (d < bestDistance || (d == bestDistance && index < best)) {
            bestDistance = d;
            best = index;
        }
    }
    FRecentKey[slot] = key + 1;
    FRecentIndex[slot] = static_cast<std::uint8_t>(best);
    return static_cast<std::uint8_t>(best);
}

std::uint8_t TNearestColorLookup::FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                            std::uint8_t& chosenRed, std::uint8_t& chosenGreen,
                                            std::uint8_t& chosenBlue)
{
    const std::uint8_t index = Nearest(red, green, blue);
    // The entry's own colour is returned alongside its index.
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
    const int width = source.Width();
    const int height = source.Height();
    // An empty bitmap is returned for a picture with no area.
    if (width <= 0 || height <= 0)
        return std::make_unique<platform::TBitmap>();
    // The reader gives the source's rows at 24 bits; the same reader serves both counting and
    // mapping.
    TDIBReader reader(source, platform::TPixelFormat::pf24bit);
    TPixelRows rows;
    rows.Width = width;
    rows.Height = height;
    rows.Row = [&reader](int y) -> const std::uint8_t* { return reader.RowAt(y); };
    return MapBitmapToPalette(reader, width, height, WuPalette(rows, colors), ditherKind);
}

std::unique_ptr<platform::TBitmap> MapBitmapToPalette(platform::TBitmap& source,
                                                      std::vector<TPaletteEntry> entries, TDitherKind ditherKind)
{
    if (entries.empty() || entries.size() > platform::MaxPaletteEntries)
        throw std::invalid_argument("MapBitmapToPalette: the palette must hold 1 to 256 entries");
    const int width = source.Width();
    const int height = source.Height();
    if (width <= 0 || height <= 0)
        return std::make_unique<platform::TBitmap>();
    TDIBReader reader(source, platform::TPixelFormat::pf24bit);
    return MapBitmapToPalette(reader, width, height, std::move(entries), ditherKind);
}

std::unique_ptr<platform::TBitmap> MapBitmapToPalette(TDIBReader& reader, int width, int height,
                                                      std::vector<TPaletteEntry> entries, TDitherKind ditherKind)
{
    auto result = std::make_unique<platform::TBitmap>();
    // The palette object is made from entries before they move into the lookup, and PaletteDeleter
    // deletes it on return, after the writer is released.
    const std::unique_ptr<const platform::TPaletteObject, PaletteDeleter> palette(platform::CreatePalette(entries));
    TNearestColorLookup lookup(std::move(entries));
    // The dither engine maps each row through lookup.
    std::unique_ptr<TDitherEngine> engine = CreateDitherEngine(ditherKind, width, lookup);
    TDIBWriter writer(*result, palette.get(), height, width, platform::TPixelFormat::pf8bit);
    for (int y = 0; y < height; ++y)
        engine->DitherRow(reader.RowAt(y), writer.RowAt(y));
    engine.reset();
    // Release comes after the last row is written and the engine is gone, and before the bitmap is
    // returned.
    writer.Release();
    return result;
}

} // namespace gif
