#include "gif/SteadyPicture.h"

#include "gif/DIB.h"
#include "gif/PerceptualColor.h"
#include "gif/WuQuantizer.h"

#include <algorithm>
#include <limits>
#include <queue>
#include <stdexcept>
#include <unordered_map>

namespace gif {

namespace {

// Keeps the tolerance near black from falling to nothing (the stabilizing constant of the
// structural similarity's brightness term, (0.01 * 255)^2).
constexpr double DarkFloor = 6.5025;

std::uint32_t KeyOf(const platform::TPaletteEntry& e)
{
    return static_cast<std::uint32_t>(e.Red) << 16 | static_cast<std::uint32_t>(e.Green) << 8 | e.Blue;
}

int Distance(std::uint32_t a, std::uint32_t b)
{
    const int dr = static_cast<int>(a >> 16) - static_cast<int>(b >> 16);
    const int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
    const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    return dr * dr + dg * dg + db * db;
}

// Leaves at most limit of the colours: repeatedly the one whose pixels would lose least by going
// to their nearest other colour (pixel count times squared distance) goes there. Returns, for
// each colour, the colour it ends as (itself when kept).
std::vector<int> FitColors(const std::vector<std::uint32_t>& keys, const std::vector<std::uint64_t>& counts, int limit)
{
    const int n = static_cast<int>(keys.size());
    std::vector<int> target(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        target[static_cast<std::size_t>(i)] = i;
    if (n <= limit)
        return target;
    std::vector<bool> kept(static_cast<std::size_t>(n), true);
    std::vector<int> nearest(static_cast<std::size_t>(n), -1);
    const auto findNearest = [&](int i) {
        int best = -1, bestDistance = std::numeric_limits<int>::max();
        for (int j = 0; j < n; ++j)
            if (j != i && kept[static_cast<std::size_t>(j)]) {
                const int d = Distance(keys[static_cast<std::size_t>(i)], keys[static_cast<std::size_t>(j)]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = j;
                }
            }
        nearest[static_cast<std::size_t>(i)] = best;
        return static_cast<double>(counts[static_cast<std::size_t>(i)]) * bestDistance;
    };
    using Entry = std::pair<double, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    for (int i = 0; i < n; ++i)
        queue.push({findNearest(i), i});
    int left = n;
    while (left > limit && !queue.empty()) {
        const auto [cost, i] = queue.top();
        queue.pop();
        if (!kept[static_cast<std::size_t>(i)])
            continue;
        // The nearest colour may have gone since the cost was worked out: then look again.
        if (!kept[static_cast<std::size_t>(nearest[static_cast<std::size_t>(i)])]) {
            queue.push({findNearest(i), i});
            continue;
        }
        kept[static_cast<std::size_t>(i)] = false;
        target[static_cast<std::size_t>(i)] = nearest[static_cast<std::size_t>(i)];
        --left;
    }
    // A colour may have gone to one that went later: follow the chain to a kept one.
    for (int i = 0; i < n; ++i) {
        int t = target[static_cast<std::size_t>(i)];
        while (!kept[static_cast<std::size_t>(t)])
            t = target[static_cast<std::size_t>(t)];
        target[static_cast<std::size_t>(i)] = t;
    }
    return target;
}

// The kept colours, most used first (ties by colour, so that the result is the same however the
// colours were met), and for each colour its index among them.
std::vector<platform::TPaletteEntry> KeptTable(const std::vector<std::uint32_t>& keys,
                                               const std::vector<std::uint64_t>& counts, const std::vector<int>& target,
                                               std::vector<std::uint8_t>& indexOf)
{
    std::vector<std::uint64_t> finalCount(keys.size(), 0);
    for (std::size_t c = 0; c < keys.size(); ++c)
        finalCount[static_cast<std::size_t>(target[c])] += counts[c];
    std::vector<int> order;
    for (std::size_t c = 0; c < keys.size(); ++c)
        if (target[c] == static_cast<int>(c))
            order.push_back(static_cast<int>(c));
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const auto ca = finalCount[static_cast<std::size_t>(a)], cb = finalCount[static_cast<std::size_t>(b)];
        return ca != cb ? ca > cb : keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
    });
    std::vector<std::uint8_t> keptIndex(keys.size(), 0);
    std::vector<platform::TPaletteEntry> table;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint32_t key = keys[static_cast<std::size_t>(order[i])];
        keptIndex[static_cast<std::size_t>(order[i])] = static_cast<std::uint8_t>(i);
        table.push_back({static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>((key >> 8) & 0xFF),
                         static_cast<std::uint8_t>(key & 0xFF), 0});
    }
    indexOf.assign(keys.size(), 0);
    for (std::size_t c = 0; c < keys.size(); ++c)
        indexOf[c] = keptIndex[static_cast<std::size_t>(target[c])];
    return table;
}

double LumaOf(std::uint32_t c)
{
    return 0.299 * static_cast<double>(c >> 16) + 0.587 * static_cast<double>((c >> 8) & 0xFF) +
           0.114 * static_cast<double>(c & 0xFF);
}

// The variance of the grain the picture carries, in squared levels of luma: the fine random
// variation that remains even where the picture is flattest. The energy of each 8 x 8 block under
// a Laplacian (whose squared weights add up to 36), the tenth lowest percent of the blocks: a
// picture of clean areas has some blocks without any, whatever its edges and texture elsewhere.
double GrainVariance(const TColorPicture& picture)
{
    const int w = picture.Width, h = picture.Height;
    if (w < 10 || h < 10)
        return 0;
    std::vector<float> luma(picture.Colors.size());
    for (std::size_t k = 0; k < luma.size(); ++k)
        luma[k] = static_cast<float>(LumaOf(picture.Colors[k]));
    std::vector<double> blocks;
    for (int by = 1; by + 8 < h; by += 8)
        for (int bx = 1; bx + 8 < w; bx += 8) {
            double energy = 0;
            for (int y = by; y < by + 8; ++y) {
                const float* up = luma.data() + static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(w);
                const float* at = up + w;
                const float* down = at + w;
                for (int x = bx; x < bx + 8; ++x) {
                    const float v = up[x - 1] - 2 * up[x] + up[x + 1] - 2 * at[x - 1] + 4 * at[x] - 2 * at[x + 1] +
                                    down[x - 1] - 2 * down[x] + down[x + 1];
                    energy += static_cast<double>(v) * v;
                }
            }
            blocks.push_back(energy / (64.0 * 36.0));
        }
    const auto tenth = blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() / 10);
    std::nth_element(blocks.begin(), tenth, blocks.end());
    return *tenth;
}

// Which pixels keep the screen's colour: within tolerance, in runs of at least MinKeptRun along
// their row, or repeating it exactly. Kept pixels strewn among changed ones would make a pattern
// of two kinds of colour that codes longer than either.
std::vector<std::uint8_t> KeptPixels(const TColorPicture& picture, const TScreenColors& screen,
                                     const TSteadyOptions& options, const TPerceptualSpace& space)
{
    const std::size_t size = picture.Colors.size();
    std::vector<std::uint8_t> kept(size, 0);
    const double dark = 2 * options.DarkLuma * options.DarkLuma + DarkFloor;
    const auto within = [&](std::uint32_t color, std::uint32_t under) {
        if (under == TScreenColors::NoColor)
            return false;
        if (under == color)
            return true;
        const double d = space.Distance(color, under);
        if (d > options.Tolerance)
            return false;
        const double y = (LumaOf(color) + LumaOf(under)) / 2;
        return d <= options.Tolerance * std::min(1.0, (2 * y * y + DarkFloor) / dark);
    };
    const int minRun = std::max(1, options.MinKeptRun);
    for (int y = 0; y < picture.Height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.Width);
        int runStart = 0;
        for (int x = 0; x <= picture.Width; ++x) {
            if (x < picture.Width && within(picture.Colors[row + static_cast<std::size_t>(x)],
                                            screen.Colors[row + static_cast<std::size_t>(x)]))
                continue;
            const bool keepRun = x - runStart >= minRun;
            for (int r = runStart; r < x; ++r) {
                const std::size_t k = row + static_cast<std::size_t>(r);
                if (keepRun || screen.Colors[k] == picture.Colors[k])
                    kept[k] = 1;
            }
            runStart = x + 1;
        }
    }
    return kept;
}

// The colours of the pixels that are not kept, counted at their points of the perceptual space,
// with the sum of the colours met at each point and, for each such pixel, its point's place.
struct TChangedColors {
    TColorCounts Counts;
    std::vector<std::uint64_t> Red, Green, Blue; // sums per point
    std::vector<std::uint32_t> PointOf;          // per pixel; unused for kept ones
    std::uint64_t Pixels = 0;
};

TChangedColors CountChangedColors(const TColorPicture& picture, const std::vector<std::uint8_t>& kept,
                                  const TPerceptualSpace& space)
{
    // Point (high half) and pixel (low half), sorted: each point's pixels come together.
    std::vector<std::uint64_t> order;
    order.reserve(picture.Colors.size());
    for (std::size_t k = 0; k < picture.Colors.size(); ++k)
        if (!kept[k]) {
            const std::uint32_t c = picture.Colors[k];
            const std::uint32_t point = space.Key(static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                                  static_cast<std::uint8_t>(c));
            order.push_back(static_cast<std::uint64_t>(point) << 32 | k);
        }
    std::sort(order.begin(), order.end());
    TChangedColors changed;
    changed.PointOf.assign(picture.Colors.size(), 0);
    changed.Pixels = order.size();
    for (const std::uint64_t entry : order) {
        const auto point = static_cast<std::uint32_t>(entry >> 32);
        const auto k = static_cast<std::size_t>(entry & 0xFFFFFFFFu);
        if (changed.Counts.Key.empty() || changed.Counts.Key.back() != point) {
            changed.Counts.Key.push_back(point);
            changed.Counts.Count.push_back(0);
            changed.Red.push_back(0);
            changed.Green.push_back(0);
            changed.Blue.push_back(0);
        }
        const std::uint32_t c = picture.Colors[k];
        ++changed.Counts.Count.back();
        changed.Red.back() += c >> 16;
        changed.Green.back() += (c >> 8) & 0xFF;
        changed.Blue.back() += c & 0xFF;
        changed.PointOf[k] = static_cast<std::uint32_t>(changed.Counts.Key.size() - 1);
    }
    return changed;
}

platform::TPaletteEntry PointEntry(std::uint32_t point)
{
    return {static_cast<std::uint8_t>(point >> 16), static_cast<std::uint8_t>(point >> 8),
            static_cast<std::uint8_t>(point), 0};
}

// How many entries the changed pixels get besides the fixed ones: all that are left, or, where
// the grain allows it, as few as make a smaller table (127, 63 or 31 entries in all) while the
// error Wu's cuts leave stays within the allowance. k-means takes about a fifth off that error.
int FreeEntries(const TColorPicture& picture, const TChangedColors& changed, std::size_t fixed,
                const TSteadyOptions& options)
{
    const int free = options.MaxColors - static_cast<int>(fixed);
    if (free <= 0 || changed.Pixels == 0 || options.GrainAllowance <= 0 ||
        changed.Counts.Key.size() <= static_cast<std::size_t>(free))
        return std::max(free, 0);
    const double allowed = options.GrainAllowance * GrainVariance(picture);
    const std::vector<double> errors = WuCutErrors(changed.Counts, free);
    int chosen = free;
    for (int total = 127; total >= 31; total /= 2) {
        const int fewer = total - static_cast<int>(fixed);
        if (fewer < 1 || fewer >= chosen || static_cast<std::size_t>(fewer) > errors.size())
            break;
        if (0.8 * errors[static_cast<std::size_t>(fewer) - 1] / static_cast<double>(changed.Pixels) > allowed)
            break;
        chosen = fewer;
    }
    return chosen;
}

} // namespace

TColorPicture ColorPictureOf(platform::TBitmap& bitmap)
{
    TColorPicture picture;
    picture.Width = bitmap.Width();
    picture.Height = bitmap.Height();
    picture.Colors.reserve(static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height));
    TDIBReader reader(bitmap, platform::TPixelFormat::pf24bit);
    for (int y = 0; y < picture.Height; ++y) {
        const std::uint8_t* row = reader.RowAt(y);
        for (int x = 0; x < picture.Width; ++x, row += 3)
            picture.Colors.push_back(static_cast<std::uint32_t>(row[2]) << 16 | static_cast<std::uint32_t>(row[1]) << 8 |
                                     row[0]);
    }
    return picture;
}

TSteadyOptions SteadyOptionsForQuality(int quality)
{
    if (quality < 1 || quality > 100)
        throw std::invalid_argument("The quality must be 1 to 100");
    TSteadyOptions options;
    // A change of d levels of grey is d^2 away; at the default a pixel stays through changes of
    // about 5 levels, at 1 through about 40.
    const int levels = (100 - quality) * 2 / 5 + (quality < 100 ? 1 : 0);
    options.Tolerance = levels * levels;
    options.MaxColors = quality >= 50 ? 255 : std::max(16, 255 * quality / 50);
    options.MinKeptRun = quality >= 100 ? 1 : 16;
    options.GrainAllowance = (100 - quality) * 0.16;
    return options;
}

std::vector<platform::TPaletteEntry> SharedPalette(const std::vector<TIndexedPicture>& pictures, int limit)
{
    if (limit < 1 || limit > platform::MaxPaletteEntries)
        throw std::invalid_argument("SharedPalette: the colours must be 1 to 256");
    std::unordered_map<std::uint32_t, int> slot;
    std::vector<std::uint32_t> keys;
    std::vector<std::uint64_t> counts;
    for (const TIndexedPicture& picture : pictures) {
        std::vector<std::uint64_t> uses(256, 0);
        for (const std::uint8_t p : picture.Pixels)
            ++uses[p];
        for (std::size_t i = 0; i < picture.Table.size() && i < 256; ++i) {
            if (uses[i] == 0)
                continue;
            const std::uint32_t key = KeyOf(picture.Table[i]);
            const auto [it, added] = slot.try_emplace(key, static_cast<int>(keys.size()));
            if (added) {
                keys.push_back(key);
                counts.push_back(0);
            }
            counts[static_cast<std::size_t>(it->second)] += uses[i];
        }
    }
    // The order colours were met in must not decide which go: sort them first.
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::uint32_t> sortedKeys;
    std::vector<std::uint64_t> sortedCounts;
    for (const std::size_t i : order) {
        sortedKeys.push_back(keys[i]);
        sortedCounts.push_back(counts[i]);
    }
    std::vector<std::uint8_t> indexOf;
    return KeptTable(sortedKeys, sortedCounts, FitColors(sortedKeys, sortedCounts, limit), indexOf);
}

TIndexedPicture SteadyPicture(const TColorPicture& picture, const TScreenColors* screen, const TSteadyOptions& options)
{
    if (options.MaxColors < 1 || options.MaxColors > platform::MaxPaletteEntries)
        throw std::invalid_argument("SteadyPicture: the colours must be 1 to 256");
    const std::size_t size = static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height);
    if (picture.Colors.size() != size || (screen != nullptr && screen->Colors.size() != size))
        throw std::invalid_argument("SteadyPicture: the pictures' sizes differ");
    const TPerceptualSpace space(options.ChromaWeight);
    std::vector<std::uint8_t> kept =
        screen != nullptr ? KeptPixels(picture, *screen, options, space) : std::vector<std::uint8_t>(size, 0);

    // The screen's colours that kept pixels show, most used first. One keeps its entry while it
    // serves at least a twentieth of the pixels an entry serves on average; below that its pixels
    // are better served by colours chosen for them.
    std::unordered_map<std::uint32_t, std::uint32_t> keptUses;
    std::size_t released = 0;
    for (std::size_t k = 0; k < size; ++k) {
        if (kept[k])
            ++keptUses[screen->Colors[k]];
        else
            ++released;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keptColors(keptUses.begin(), keptUses.end());
    std::sort(keptColors.begin(), keptColors.end(),
              [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    std::size_t fixedCount = std::min(keptColors.size(), static_cast<std::size_t>(options.MaxColors));
    for (std::size_t i = fixedCount; i < keptColors.size(); ++i)
        released += keptColors[i].second;
    while (fixedCount > 0 && released > 0) {
        const std::size_t free = static_cast<std::size_t>(options.MaxColors) - fixedCount;
        if (free > 0 && 20.0 * keptColors[fixedCount - 1].second * static_cast<double>(free) >= static_cast<double>(released))
            break;
        released += keptColors[--fixedCount].second;
    }
    if (fixedCount < keptColors.size()) {
        std::unordered_map<std::uint32_t, bool> given;
        for (std::size_t i = fixedCount; i < keptColors.size(); ++i)
            given.emplace(keptColors[i].first, true);
        keptColors.resize(fixedCount);
        for (std::size_t k = 0; k < size; ++k)
            if (kept[k] && given.count(screen->Colors[k]) != 0)
                kept[k] = 0;
    }

    const TChangedColors changed = CountChangedColors(picture, kept, space);
    std::vector<platform::TPaletteEntry> fixed;
    for (const auto& [color, uses] : keptColors)
        fixed.push_back(PointEntry(space.Key(static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
                                             static_cast<std::uint8_t>(color))));
    const int free = FreeEntries(picture, changed, fixed.size(), options);
    const std::vector<platform::TPaletteEntry> centres =
        WuPaletteAround(changed.Counts, fixed, static_cast<int>(fixed.size()) + free);

    // Each point goes to its nearest centre; a free centre's colour is the mean of the colours at
    // its points, exact in full colour, a fixed one's the screen's colour it stands for.
    TNearestColorLookup nearest(centres);
    std::vector<std::uint8_t> centreOfPoint(changed.Counts.Key.size());
    std::vector<std::uint64_t> n(centres.size(), 0), r(centres.size(), 0), g(centres.size(), 0), b(centres.size(), 0);
    for (std::size_t i = 0; i < changed.Counts.Key.size(); ++i) {
        const std::uint32_t point = changed.Counts.Key[i];
        const std::uint8_t j = nearest.Nearest(static_cast<std::uint8_t>(point >> 16), static_cast<std::uint8_t>(point >> 8),
                                               static_cast<std::uint8_t>(point));
        centreOfPoint[i] = j;
        n[j] += changed.Counts.Count[i];
        r[j] += changed.Red[i];
        g[j] += changed.Green[i];
        b[j] += changed.Blue[i];
    }
    std::vector<std::uint32_t> colorOfCentre(centres.size(), TScreenColors::NoColor);
    for (std::size_t j = 0; j < centres.size(); ++j) {
        if (j < keptColors.size()) {
            colorOfCentre[j] = keptColors[j].first;
        } else if (n[j] > 0) {
            const auto mean = [&](std::uint64_t sum) { return static_cast<std::uint32_t>((sum + n[j] / 2) / n[j]); };
            colorOfCentre[j] = mean(r[j]) << 16 | mean(g[j]) << 8 | mean(b[j]);
        }
    }

    // The pixels' colours; then the table, every colour once, most used first.
    std::vector<std::uint32_t> shown(size);
    for (std::size_t k = 0; k < size; ++k)
        shown[k] = kept[k] ? screen->Colors[k] : colorOfCentre[centreOfPoint[changed.PointOf[k]]];
    std::unordered_map<std::uint32_t, std::uint64_t> uses;
    for (const std::uint32_t c : shown)
        ++uses[c];
    std::vector<std::pair<std::uint32_t, std::uint64_t>> byUse(uses.begin(), uses.end());
    std::sort(byUse.begin(), byUse.end(),
              [](const auto& x, const auto& y) { return x.second != y.second ? x.second > y.second : x.first < y.first; });
    std::unordered_map<std::uint32_t, std::uint8_t> indexOf;
    TIndexedPicture result;
    result.Width = picture.Width;
    result.Height = picture.Height;
    for (const auto& [color, count] : byUse) {
        indexOf.emplace(color, static_cast<std::uint8_t>(result.Table.size()));
        result.Table.push_back({static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>((color >> 8) & 0xFF),
                                static_cast<std::uint8_t>(color & 0xFF), 0});
    }
    result.Pixels.resize(size);
    for (std::size_t k = 0; k < size; ++k)
        result.Pixels[k] = indexOf.at(shown[k]);
    return result;
}

} // namespace gif
