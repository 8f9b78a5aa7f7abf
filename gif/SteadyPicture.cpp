#include "gif/SteadyPicture.h"

#include <algorithm>
#include <limits>
#include <queue>
#include <stdexcept>
#include <unordered_map>

namespace gif {

namespace {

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

} // namespace

TSteadyOptions SteadyOptionsForQuality(int quality)
{
    if (quality < 1 || quality > 100)
        throw std::invalid_argument("The quality must be 1 to 100");
    TSteadyOptions options;
    // A change of d levels on every channel is 3 d^2 away; at the default a pixel stays through
    // changes of about 3 levels, at 1 through about 40.
    const int levels = (100 - quality) * 2 / 5 + (quality < 100 ? 1 : 0);
    options.Tolerance = 3 * levels * levels;
    options.MaxColors = quality >= 50 ? 255 : std::max(16, 255 * quality / 50);
    // Runs of 8 and more: on a zooming fractal, a slow gradient and a moving test picture this
    // gives higher SSIM and, on the gradient, a quarter fewer bytes than keeping every such pixel.
    options.MinKeptRun = quality >= 100 ? 1 : 8;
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

TIndexedPicture SteadyPicture(const TIndexedPicture& picture, const TScreenColors* screen, const TSteadyOptions& options)
{
    if (options.MaxColors < 1 || options.MaxColors > platform::MaxPaletteEntries)
        throw std::invalid_argument("SteadyPicture: the colours must be 1 to 256");
    const std::size_t size = static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height);
    if (picture.Pixels.size() != size || (screen != nullptr && screen->Colors.size() != size))
        throw std::invalid_argument("SteadyPicture: the pictures' sizes differ");
    std::vector<std::uint32_t> tableKeys(picture.Table.size());
    for (std::size_t i = 0; i < picture.Table.size(); ++i)
        tableKeys[i] = KeyOf(picture.Table[i]);

    // Each pixel's colour as it will be shown, before the table is fitted. A pixel keeps what is
    // on screen only within a run of such pixels along its row: kept pixels strewn among changed
    // ones would make a pattern of two kinds of colour that codes longer than either.
    std::vector<std::uint32_t> shown(size);
    const int minRun = std::max(1, options.MinKeptRun);
    for (int y = 0; y < picture.Height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.Width);
        int runStart = 0;
        for (int x = 0; x <= picture.Width; ++x) {
            bool within = false;
            if (x < picture.Width) {
                const std::size_t k = row + static_cast<std::size_t>(x);
                const std::uint8_t index = picture.Pixels[k];
                if (index >= tableKeys.size())
                    throw std::invalid_argument("SteadyPicture: a pixel lies outside the table");
                shown[k] = tableKeys[index];
                const std::uint32_t under = screen != nullptr ? screen->Colors[k] : TScreenColors::NoColor;
                within = under != TScreenColors::NoColor &&
                         (under == shown[k] || Distance(shown[k], under) <= options.Tolerance);
            }
            if (within)
                continue;
            // The run of pixels within tolerance that ends here; exact repeats stay whatever the run.
            const bool keepRun = x - runStart >= minRun;
            for (int r = runStart; r < x; ++r) {
                const std::size_t k = row + static_cast<std::size_t>(r);
                const std::uint32_t under = screen->Colors[k];
                if (keepRun || under == shown[k])
                    shown[k] = under;
            }
            runStart = x + 1;
        }
    }

    std::unordered_map<std::uint32_t, int> slot;
    std::vector<std::uint32_t> keys;
    std::vector<std::uint64_t> counts;
    std::vector<int> colorOf(size);
    for (std::size_t k = 0; k < size; ++k) {
        const auto [it, added] = slot.try_emplace(shown[k], static_cast<int>(keys.size()));
        if (added) {
            keys.push_back(shown[k]);
            counts.push_back(0);
        }
        ++counts[static_cast<std::size_t>(it->second)];
        colorOf[k] = it->second;
    }
    const std::vector<int> target = FitColors(keys, counts, options.MaxColors);
    std::vector<std::uint8_t> indexOf;
    TIndexedPicture result;
    result.Width = picture.Width;
    result.Height = picture.Height;
    result.Table = KeptTable(keys, counts, target, indexOf);
    result.Pixels.resize(size);
    for (std::size_t k = 0; k < size; ++k)
        result.Pixels[k] = indexOf[static_cast<std::size_t>(colorOf[k])];
    return result;
}

} // namespace gif
