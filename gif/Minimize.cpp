#include "gif/Minimize.h"

#include "gif/Document.h"
#include "gif/Encoders.h"
#include "gif/Extensions.h"
#include "gif/PlaybackRules.h"
#include "gif/SubImage.h"
#include "platform/Streams.h"
#include "platform/Threads.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <future>
#include <limits>
#include <thread>
#include <unordered_map>
#include <vector>

namespace gif {

namespace {

constexpr std::int32_t UnknownColor = -1;
// Whatever lies under the animation, which restoring to the background brings back: one thing
// per pixel for the whole of playback, never a colour of a table.
constexpr std::int32_t Backdrop = -2;

std::int32_t ColorKey(const TGIFColor& c)
{
    return c.Red | (c.Green << 8) | (c.Blue << 16);
}

int TransparentIndexOf(const TGIFSubImage& frame)
{
    return frame.IsTransparent() && frame.ControlExt() != nullptr ? frame.ControlExt()->TransparentIndex() : -1;
}

struct TArea {
    int Left = 0, Top = 0, Right = 0, Bottom = 0; // Right and Bottom exclusive
    bool Empty() const { return Left >= Right || Top >= Bottom; }
};

// What every pass of playback is known to show on each pixel of the screen before the next
// frame, as a colour key, Backdrop or UnknownColor. The first pass starts on the backdrop;
// later passes start over whatever the pass before left, so at the frame they start at only
// what both the first and a later pass show is known.
//
// Only the area the frames show on is held: outside it the backdrop stays all through, and a
// few small frames far apart on a large screen hold nothing for the pixels between them.
class TKnownScreen {
public:
    explicit TKnownScreen(const TGIFImage& document) : FWidth(document.Width()), FHeight(document.Height())
    {
        TArea box{FWidth, FHeight, 0, 0};
        for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
            const TArea area = Visible(*document.Frame(i));
            if (area.Empty())
                continue;
            box = {std::min(box.Left, area.Left), std::min(box.Top, area.Top), std::max(box.Right, area.Right),
                   std::max(box.Bottom, area.Bottom)};
        }
        if (box.Empty())
            return;
        const std::int64_t pixels = std::int64_t{box.Right - box.Left} * (box.Bottom - box.Top);
        if (pixels > std::max(document.PixelTotal(), HeldWithoutAsking))
            return;
        FBox = box;
        FColors.assign(static_cast<std::size_t>(pixels), Backdrop);
    }

    // False when the frames are spread over much more screen than they cover: then nothing is
    // known, and nothing is held.
    bool Held() const { return !FColors.empty(); }

    // Where this screen and other differ, neither is known.
    void KeepWhereSame(const TKnownScreen& other)
    {
        for (std::size_t k = 0; k < FColors.size(); ++k)
            if (FColors[k] != other.FColors[k])
                FColors[k] = UnknownColor;
    }

    TArea Visible(const TGIFSubImage& frame) const
    {
        return {std::min(frame.Left(), FWidth), std::min(frame.Top(), FHeight),
                std::min(frame.Left() + frame.Width(), FWidth), std::min(frame.Top() + frame.Height(), FHeight)};
    }

    // The pixels of row y from column x on; (x, y) lies in a frame's visible area.
    const std::int32_t* From(int x, int y) const { return FColors.data() + Offset(x, y); }

    // What the frame leaves on screen once the next one comes; keys holds the colour key of
    // each index of the frame's table.
    void Apply(const TGIFSubImage& frame, const std::array<std::int32_t, 256>& keys)
    {
        const int disposal = DisposalAfter(frame);
        if (disposal == dispPrevious)
            return; // drawn, then the picture before it comes back
        const TArea area = Visible(frame);
        if (area.Empty())
            return;
        if (disposal == dispBackground) {
            for (int y = area.Top; y < area.Bottom; ++y) {
                std::int32_t* out = FColors.data() + Offset(area.Left, y);
                std::fill(out, out + (area.Right - area.Left), Backdrop);
            }
            return;
        }
        const int t = TransparentIndexOf(frame);
        for (int y = area.Top; y < area.Bottom; ++y) {
            std::int32_t* out = FColors.data() + Offset(area.Left, y);
            const std::uint8_t* in = frame.Pixels() + static_cast<std::size_t>(y - frame.Top()) * frame.Width() +
                                     (area.Left - frame.Left());
            for (int x = 0; x < area.Right - area.Left; ++x) {
                const int p = in[x];
                if (p != t)
                    out[x] = keys[static_cast<std::size_t>(p)];
            }
        }
    }

private:
    // Screens up to this many pixels are held however little the frames cover.
    static constexpr std::int64_t HeldWithoutAsking = std::int64_t{1} << 22;

    std::size_t Offset(int x, int y) const
    {
        return static_cast<std::size_t>(y - FBox.Top) * static_cast<std::size_t>(FBox.Right - FBox.Left) +
               static_cast<std::size_t>(x - FBox.Left);
    }

    int FWidth, FHeight;
    TArea FBox;
    std::vector<std::int32_t> FColors;
};

// The rows of a frame in the order its image data holds them.
std::vector<int> EncodedRowOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    static constexpr int Start[] = {0, 4, 2, 1};
    static constexpr int Step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = Start[pass]; y < height; y += Step[pass])
            rows.push_back(y);
    return rows;
}

// Picks, for each pixel that has two possible values, the one that lets the LZW string being
// built grow: the same string table as the encoder's, walked greedily with a look at the next
// pixel. The walk emits the codes
// the LZW encoder would for the pixels chosen, at the same widths, so it also knows how many
// bits they take.
class TLZWChooser {
public:
    // The bits of the LZW code stream for out, from the first clear code to the end code.
    std::int64_t Choose(const std::uint8_t* first, const std::uint8_t* second, std::uint8_t* out, int width,
                        int height, bool interlaced, int bits)
    {
        FClear = 1 << std::max(bits, 2);
        FStartWidth = std::max(bits, 2) + 1;
        FBits = 0;
        FWidth = FStartWidth;
        Clear();
        int current = -1;
        int previous = -1;
        for (const int y : EncodedRowOrder(height, interlaced)) {
            const std::size_t row = static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                const int a = first[row + x];
                const int b = second[row + x];
                int value = a;
                if (current < 0) {
                    value = b == previous ? b : a;
                    out[row + x] = static_cast<std::uint8_t>(value);
                    current = value;
                    previous = value;
                    continue;
                }
                int next = Find(current, a);
                if (a != b) {
                    // A value scores two when it extends the string, and one more when the next
                    // pixel, with either of its values, can go on from where it leads. On a tie
                    // the pixel keeps its own colour unless only the other repeats the last value:
                    // the picture's own runs tend to come back in later rows.
                    const int other = Find(current, b);
                    int scoreA = next >= 0 ? 2 : 0;
                    int scoreB = other >= 0 ? 2 : 0;
                    if (x + 1 < width) {
                        const int nextA = first[row + x + 1];
                        const int nextB = second[row + x + 1];
                        const int fromA = next >= 0 ? next : a;
                        const int fromB = other >= 0 ? other : b;
                        scoreA += Find(fromA, nextA) >= 0 || (nextB != nextA && Find(fromA, nextB) >= 0) ? 1 : 0;
                        scoreB += Find(fromB, nextA) >= 0 || (nextB != nextA && Find(fromB, nextB) >= 0) ? 1 : 0;
                    }
                    if (scoreB > scoreA || (scoreB == scoreA && (b == previous || a != previous))) {
                        value = b;
                        next = other;
                    }
                }
                out[row + x] = static_cast<std::uint8_t>(value);
                previous = value;
                if (next >= 0) {
                    current = next;
                    continue;
                }
                Emit();
                if (FNextFree >= 4095) {
                    Clear();
                } else {
                    Store(current, value, FNextFree++);
                }
                current = value;
            }
        }
        if (current >= 0)
            Emit();
        return FBits + FWidth; // the end code
    }

private:
    static constexpr int SlotCount = 8192;
    static constexpr std::uint32_t Empty = 0xFFFFFFFF;

    void Clear()
    {
        FBits += FWidth;
        FWidth = FStartWidth;
        FWidthMax = (1 << FStartWidth) - 1;
        FSlots.fill(Empty);
        FLastChild.fill(Empty);
        FNextFree = FClear + 2;
    }
    // A code goes out at the current width; the width grows once the code about to be assigned
    // no longer fits it, as the encoder's does.
    void Emit()
    {
        FBits += FWidth;
        if (FNextFree > FWidthMax) {
            ++FWidth;
            FWidthMax = FWidth == 12 ? 4096 : (1 << FWidth) - 1;
        }
    }
    static int Hash(std::uint32_t key) { return static_cast<int>((key * 0x9E3779B1u) >> 19); }
    // Flat areas extend a string the way they did last time: one load finds that.
    int Find(int code, int pixel)
    {
        std::uint32_t& last = FLastChild[static_cast<std::size_t>(code)];
        if ((last & 0xFF) == static_cast<std::uint32_t>(pixel) && last != Empty)
            return static_cast<int>(last >> 8);
        const std::uint32_t key = static_cast<std::uint32_t>(code) * 256 + static_cast<std::uint32_t>(pixel);
        for (int h = Hash(key);; h = (h + 1) & (SlotCount - 1)) {
            const std::uint32_t slot = FSlots[static_cast<std::size_t>(h)];
            if (slot == Empty)
                return -1;
            if ((slot >> 12) == key) {
                last = (slot & 0xFFF) << 8 | static_cast<std::uint32_t>(pixel);
                return static_cast<int>(slot & 0xFFF);
            }
        }
    }
    void Store(int code, int pixel, int newCode)
    {
        const std::uint32_t key = static_cast<std::uint32_t>(code) * 256 + static_cast<std::uint32_t>(pixel);
        int h = Hash(key);
        while (FSlots[static_cast<std::size_t>(h)] != Empty)
            h = (h + 1) & (SlotCount - 1);
        FSlots[static_cast<std::size_t>(h)] = key << 12 | static_cast<std::uint32_t>(newCode);
        FLastChild[static_cast<std::size_t>(code)] = static_cast<std::uint32_t>(newCode) << 8 |
                                                      static_cast<std::uint32_t>(pixel);
    }

    std::array<std::uint32_t, SlotCount> FSlots{};
    // Per code, the child last found or made: its code shifted left by 8, and the pixel.
    std::array<std::uint32_t, 4096> FLastChild{};
    int FClear = 4;
    int FNextFree = 6;
    int FStartWidth = 3;
    int FWidth = 0;
    int FWidthMax = 7;
    std::int64_t FBits = 0;
};

// One way of writing a frame: the part of its rectangle that is written, and those pixels.
struct TCandidate {
    std::vector<std::uint8_t> Kept;
    TArea Area;
    std::int64_t Bytes = 0;
};

void Crop(const std::vector<std::uint8_t>& pixels, int width, const TArea& area, std::vector<std::uint8_t>& out)
{
    const int w = area.Right - area.Left;
    out.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(area.Bottom - area.Top));
    for (int y = area.Top; y < area.Bottom; ++y)
        std::memcpy(out.data() + static_cast<std::size_t>(y - area.Top) * w,
                    pixels.data() + static_cast<std::size_t>(y) * width + area.Left, static_cast<std::size_t>(w));
}

// Colour key to the lowest index of a table holding it, leaving one index out: open addressing
// over twice the most entries a table has.
class TIndexOfColor {
public:
    void Build(const TGIFColorMap& map, int count, int skipped)
    {
        FSlots.fill(Empty);
        for (int p = count - 1; p >= 0; --p)
            if (p != skipped)
                Put(ColorKey(map.Triples()[p]), p);
    }
    // The index of key, or fallback when no entry holds it.
    int Find(std::int32_t key, int fallback) const
    {
        for (std::uint32_t h = Hash(key);; h = (h + 1) & (SlotCount - 1)) {
            const std::uint64_t slot = FSlots[h];
            if (slot == Empty)
                return fallback;
            if (static_cast<std::int32_t>(slot >> 8) == key)
                return static_cast<int>(slot & 0xFF);
        }
    }

private:
    static constexpr std::uint32_t SlotCount = 512;
    static constexpr std::uint64_t Empty = ~std::uint64_t{0};
    static std::uint32_t Hash(std::int32_t key) { return (static_cast<std::uint32_t>(key) * 0x9E3779B1u) >> 23; }
    void Put(std::int32_t key, int p)
    {
        std::uint32_t h = Hash(key);
        for (; FSlots[h] != Empty; h = (h + 1) & (SlotCount - 1))
            if (static_cast<std::int32_t>(FSlots[h] >> 8) == key) {
                FSlots[h] = static_cast<std::uint64_t>(key) << 8 | static_cast<std::uint64_t>(p); // a lower index
                return;
            }
        FSlots[h] = static_cast<std::uint64_t>(key) << 8 | static_cast<std::uint64_t>(p);
    }
    std::array<std::uint64_t, SlotCount> FSlots{};
};

// Counts what an encoder writes and stops it once the count passes a limit: a way of writing a
// frame that is already longer than the best one need not be coded to its end.
class TSizeCounter final : public platform::TStream {
public:
    struct TOverLimit {};

    void Start(std::int64_t limit)
    {
        FCount = 0;
        FLimit = limit;
    }
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void*, std::int64_t count) override
    {
        FCount += count;
        if (FCount > FLimit)
            throw TOverLimit{};
        return count;
    }
    std::int64_t Seek(std::int64_t, platform::TSeekOrigin) override { return FCount; }
    std::int64_t Size() override { return FCount; }

private:
    std::int64_t FCount = 0;
    std::int64_t FLimit = 0;
};

// Where a frame paints a colour of its table over whatever lies under it, and nothing it does
// after showing brings back what was there before it (restoring to the previous picture would).
class TOpaqueCover {
public:
    explicit TOpaqueCover(const TGIFSubImage* frame)
    {
        if (frame == nullptr || frame->IsEmpty() || frame->Pixels() == nullptr ||
            frame->EffectiveColorMap() == nullptr || DisposalAfter(*frame) == dispPrevious)
            return;
        FFrame = frame;
        FTransparent = TransparentIndexOf(*frame);
        FCount = frame->EffectiveColorMap()->ColorCount();
    }

    // False for no frame, one without pixels or one that restores the picture before it.
    bool Paints() const { return FFrame != nullptr; }

    // Whether the frame paints over screen pixel (x, y).
    bool Covers(int x, int y) const
    {
        if (FFrame == nullptr)
            return false;
        x -= FFrame->Left();
        y -= FFrame->Top();
        if (x < 0 || y < 0 || x >= FFrame->Width() || y >= FFrame->Height())
            return false;
        const int p = FFrame->Pixels()[static_cast<std::size_t>(y) * FFrame->Width() + x];
        return p != FTransparent && p < FCount;
    }

private:
    const TGIFSubImage* FFrame = nullptr;
    int FTransparent = -1;
    int FCount = 0;
};

// Frames from this size on are measured as they stand on a second thread (TMinimizer::Rewrite).
constexpr std::int64_t MeasuredAtOncePixels = std::int64_t{1} << 16;

class TMinimizer {
public:
    TMinimizer(TGIFImage& document, const TMinimizeOptions& options)
        : FDocument(document), FOptions(options), FScreen(document),
          FDocumentBits(document.WriteLayout().DocumentBits)
    {
    }

    void Run()
    {
        if (FOptions.ChooseTransparency) {
            ChooseGlobalTable();
            RenumberGlobalTable();
        }
        int restart = FirstLoopingBlock(FDocument).Frame;
        for (int i = 0; i < FDocument.Frames()->ItemCount(); ++i) {
            TGIFSubImage& frame = *FDocument.Frame(i);
            // Playback ends its pass at an empty frame: nothing after it is ever shown.
            if (frame.IsEmpty())
                return;
            if (FOptions.ChooseTransparency)
                MoveToGlobalTable(frame);
            if (!FScreen.Held())
                continue;
            if (i == restart)
                FScreen.KeepWhereSame(PassEnd(i));
            const bool nextFollows = i + 1 < FDocument.Frames()->ItemCount() && i + 1 != restart;
            const bool showsNothingNew =
                Rewrite(frame, nextFollows ? FDocument.Frame(i + 1) : nullptr, FOptions.ChooseTransparency);
            // Before joining: a frame that restores stays on its own, unless it need not.
            if (FOptions.ChooseTransparency && nextFollows)
                KeepWhereCovered(frame, *FDocument.Frame(i + 1));
            if (showsNothingNew && FOptions.JoinRepeats && i > 0 && i != restart && CanJoin(i)) {
                TGIFGraphicControlExtension* previous = FDocument.Frame(i - 1)->ControlExt();
                previous->SetDelayCentis(previous->DelayCentis() + frame.ControlExt()->DelayCentis());
                FDocument.Frames()->DeleteAt(i);
                if (restart > i)
                    --restart;
                --i;
                continue;
            }
            const TGIFColorMap& map = *frame.EffectiveColorMap();
            FScreen.Apply(frame, KeysOf(frame, map, map.ColorCount()));
        }
    }

    // What the first pass leaves on screen at its end, going on from the screen as it is before
    // frame restart: what later passes start over.
    TKnownScreen PassEnd(int restart)
    {
        TKnownScreen end = FScreen;
        for (int i = restart; i < FDocument.Frames()->ItemCount(); ++i) {
            const TGIFSubImage& frame = *FDocument.Frame(i);
            if (frame.IsEmpty())
                break;
            const TGIFColorMap& map = *frame.EffectiveColorMap();
            end.Apply(frame, KeysOf(frame, map, map.ColorCount()));
        }
        return end;
    }

    // A frame that restores its area to the background need not where the next frame paints
    // over every pixel the restoring would change. Left in place, it is what the next frame's
    // repeated pixels repeat, and a next frame that then shows nothing new is joined to it.
    void KeepWhereCovered(TGIFSubImage& frame, const TGIFSubImage& next) const
    {
        TGIFGraphicControlExtension* control = frame.ControlExt();
        const TOpaqueCover cover(&next);
        if (control == nullptr || DisposalAfter(frame) != dispBackground || frame.Pixels() == nullptr ||
            !cover.Paints())
            return;
        // Off screen, restoring changes nothing.
        const TArea area = FScreen.Visible(frame);
        const int t = TransparentIndexOf(frame);
        for (int y = area.Top; y < area.Bottom && !area.Empty(); ++y) {
            const std::uint8_t* in = frame.Pixels() + static_cast<std::size_t>(y - frame.Top()) * frame.Width();
            const std::int32_t* under = FScreen.From(area.Left, y);
            for (int x = area.Left; x < area.Right; ++x) {
                // Restoring changes what the frame drew, and what it let show through unless
                // that was the backdrop already.
                if (in[x - frame.Left()] == t && under[x - area.Left] == Backdrop)
                    continue;
                if (!cover.Covers(x, y))
                    return;
            }
        }
        control->SetDisposalMode(dispKeep);
        if (DisposalAfter(frame) != dispKeep)
            control->SetDisposalMode(dispBackground); // a later control block decides
    }

private:
    // The colour key of each index of the frame's table; UnknownColor beyond its count. The
    // global table's keys are worked out once: nothing here changes a table.
    const std::array<std::int32_t, 256>& KeysOf(const TGIFSubImage& frame, const TGIFColorMap& map, int count)
    {
        const bool global = frame.LocalMap()->ColorCount() == 0;
        if (global && FGlobalKeysValid)
            return FGlobalKeys;
        std::array<std::int32_t, 256>& keys = global ? FGlobalKeys : FLocalKeys;
        keys.fill(UnknownColor);
        for (int p = 0; p < count && p < 256; ++p)
            keys[static_cast<std::size_t>(p)] = ColorKey(map.Triples()[p]);
        FGlobalKeysValid = FGlobalKeysValid || global;
        return keys;
    }

    // Makes the global table hold the colours of the longest run of frames they fit in (256
    // colours) where that saves the most table bytes: those frames drop their own tables, and
    // frames outside the run that used the old global table get it as their own. Done only
    // when the tables written shrink; the pictures stay the same.
    void ChooseGlobalTable()
    {
        TGIFColorMap* global = FDocument.GlobalColorMap();
        const int n = FDocument.Frames()->ItemCount();
        if (global == nullptr || n < 2)
            return;
        const int oldCount = global->ColorCount();
        if (oldCount == 0)
            return;
        // Without a table of their own no frame has table bytes to save. A table deeper than
        // the global one may be what lets frames on the global table write pixels past its end.
        bool ownTables = false;
        for (int i = 0; i < n; ++i) {
            const int local = FDocument.Frame(i)->LocalMap()->ColorCount();
            if (EntryBitsOf(local) > EntryBitsOf(oldCount))
                return;
            ownTables = ownTables || local > 0;
        }
        if (!ownTables)
            return;
        const std::int64_t oldGlobalBytes = oldCount > 0 ? 3 * (std::int64_t{1} << EntryBitsOf(oldCount)) : 0;
        // Per frame: the colours its pixels show, as ids, and the bytes of its own table.
        std::vector<std::vector<int>> shown(static_cast<std::size_t>(n));
        std::vector<std::int64_t> ownBytes(static_cast<std::size_t>(n), 0);
        std::vector<bool> outOfRuns(static_cast<std::size_t>(n), false);
        std::vector<std::int32_t> colorOfId;
        std::unordered_map<std::int32_t, int> idOfColor;
        for (int i = 0; i < n; ++i) {
            const TGIFSubImage& frame = *FDocument.Frame(i);
            const TGIFColorMap* map = frame.EffectiveColorMap();
            if (frame.IsEmpty() || frame.Pixels() == nullptr || map == nullptr)
                return;
            const int count = map->ColorCount();
            const int local = frame.LocalMap()->ColorCount();
            if (local > 0)
                ownBytes[static_cast<std::size_t>(i)] = 3 * (std::int64_t{1} << EntryBitsOf(local));
            else if (count == 0)
                return;
            std::array<bool, 256> used{};
            const std::size_t size = static_cast<std::size_t>(frame.Width()) * static_cast<std::size_t>(frame.Height());
            for (std::size_t k = 0; k < size; ++k)
                used[frame.Pixels()[k]] = true;
            const int t = TransparentIndexOf(frame);
            // Kept out of every run: a transparent index past the table, moved into the new one,
            // changed the first picture of a fuzzed file
            // (fuzz/regressions/optimize-transparent-past-table.gif), not understood yet.
            outOfRuns[static_cast<std::size_t>(i)] = t >= count;
            for (int p = 0; p < 256; ++p) {
                if (!used[static_cast<std::size_t>(p)] || p == t)
                    continue;
                if (p >= count)
                    return; // a damaged frame: playback says so, and nothing is renumbered
                const std::int32_t key = ColorKey(map->Triples()[p]);
                const auto [it, added] = idOfColor.emplace(key, static_cast<int>(colorOfId.size()));
                if (added)
                    colorOfId.push_back(key);
                shown[static_cast<std::size_t>(i)].push_back(it->second);
            }
            if (t >= 0 && shown[static_cast<std::size_t>(i)].size() >= 256)
                return;
        }
        // For each first frame the run goes as far as its colours fit; the run that saves the
        // most bytes of tables wins.
        std::vector<int> inRun(colorOfId.size(), 0);
        int distinct = 0;
        std::int64_t globalUsers = 0;
        for (int i = 0; i < n; ++i)
            globalUsers += ownBytes[static_cast<std::size_t>(i)] == 0;
        int bestFirst = 0, bestEnd = 0;
        std::int64_t bestSaving = 0;
        std::int64_t runOwnBytes = 0, runGlobalUsers = 0;
        for (int first = 0, end = 0; first < n; ++first) {
            if (end < first)
                end = first;
            for (; end < n && !outOfRuns[static_cast<std::size_t>(end)]; ++end) {
                int added = 0;
                for (const int id : shown[static_cast<std::size_t>(end)])
                    added += inRun[static_cast<std::size_t>(id)] == 0;
                if (distinct + added > 256)
                    break;
                for (const int id : shown[static_cast<std::size_t>(end)])
                    distinct += inRun[static_cast<std::size_t>(id)]++ == 0;
                runOwnBytes += ownBytes[static_cast<std::size_t>(end)];
                runGlobalUsers += ownBytes[static_cast<std::size_t>(end)] == 0;
            }
            if (end == first)
                continue; // a frame kept out of runs
            const std::int64_t newGlobalBytes = distinct > 0 ? 3 * (std::int64_t{1} << EntryBitsOf(distinct)) : 0;
            const std::int64_t saving =
                runOwnBytes - (globalUsers - runGlobalUsers) * oldGlobalBytes - (newGlobalBytes - oldGlobalBytes);
            if (saving > bestSaving) {
                bestSaving = saving;
                bestFirst = first;
                bestEnd = end;
            }
            for (const int id : shown[static_cast<std::size_t>(first)])
                distinct -= --inRun[static_cast<std::size_t>(id)] == 0;
            runOwnBytes -= ownBytes[static_cast<std::size_t>(first)];
            runGlobalUsers -= ownBytes[static_cast<std::size_t>(first)] == 0;
        }
        // A run that keeps the table as it is gains nothing.
        if (bestEnd - bestFirst < 2 || bestSaving <= 0)
            return;
        // The new table: the colours shown by most frames of the run first, so that frames
        // showing only common colours use low indices and narrower codes.
        std::vector<int> frames(colorOfId.size(), 0);
        std::vector<int> ids;
        for (int i = bestFirst; i < bestEnd; ++i)
            for (const int id : shown[static_cast<std::size_t>(i)])
                if (frames[static_cast<std::size_t>(id)]++ == 0)
                    ids.push_back(id);
        std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
            return frames[static_cast<std::size_t>(a)] > frames[static_cast<std::size_t>(b)];
        });
        // Playback clears the screen to the background entry: that colour keeps one.
        const bool fillFromTable = FDocument.ClearColor == NoColor;
        const auto backgroundKey = static_cast<std::int32_t>(ScreenFillColor(FDocument));
        std::vector<TGIFColor> table;
        std::vector<int> newIndex(colorOfId.size(), -1);
        int background = -1;
        for (const int id : ids) {
            newIndex[static_cast<std::size_t>(id)] = static_cast<int>(table.size());
            if (fillFromTable && colorOfId[static_cast<std::size_t>(id)] == backgroundKey)
                background = static_cast<int>(table.size());
            const std::int32_t key = colorOfId[static_cast<std::size_t>(id)];
            table.push_back({static_cast<std::uint8_t>(key & 0xFF), static_cast<std::uint8_t>((key >> 8) & 0xFF),
                             static_cast<std::uint8_t>((key >> 16) & 0xFF)});
        }
        if (fillFromTable && background < 0) {
            if (table.size() >= 256)
                return;
            background = static_cast<int>(table.size());
            table.push_back({platform::RedOf(static_cast<TColor>(backgroundKey)),
                             platform::GreenOf(static_cast<TColor>(backgroundKey)),
                             platform::BlueOf(static_cast<TColor>(backgroundKey))});
        }
        // Each frame of the run renumbered to the new table, its transparent pixels to the
        // first index its colours leave free.
        const int runLength = bestEnd - bestFirst;
        std::vector<std::array<std::uint8_t, 256>> remaps(static_cast<std::size_t>(runLength));
        std::vector<int> transparent(static_cast<std::size_t>(runLength), -1);
        for (int i = bestFirst; i < bestEnd; ++i) {
            const TGIFSubImage& frame = *FDocument.Frame(i);
            const TGIFColorMap& map = *frame.EffectiveColorMap();
            const int t = TransparentIndexOf(frame);
            std::array<std::uint8_t, 256>& remap = remaps[static_cast<std::size_t>(i - bestFirst)];
            remap.fill(0);
            std::array<bool, 256> taken{};
            for (int p = 0; p < map.ColorCount() && p < 256; ++p) {
                if (p == t)
                    continue;
                const auto it = idOfColor.find(ColorKey(map.Triples()[p]));
                if (it == idOfColor.end() || newIndex[static_cast<std::size_t>(it->second)] < 0)
                    continue; // an entry no pixel shows
                remap[static_cast<std::size_t>(p)] =
                    static_cast<std::uint8_t>(newIndex[static_cast<std::size_t>(it->second)]);
            }
            for (const int id : shown[static_cast<std::size_t>(i)])
                taken[static_cast<std::size_t>(newIndex[static_cast<std::size_t>(id)])] = true;
            if (t >= 0) {
                int free = 0;
                while (taken[static_cast<std::size_t>(free)])
                    ++free;
                remap[static_cast<std::size_t>(t)] = static_cast<std::uint8_t>(free);
                transparent[static_cast<std::size_t>(i - bestFirst)] = free;
            }
        }
        // The tables' bytes leave out what the codes of the run's frames gain or lose at their
        // new depth: measured, frame by frame.
        std::int64_t saving = bestSaving;
        TFrameCoding newCoding;
        newCoding.Bits = std::max(FDocumentBits, EntryBitsOf(static_cast<int>(table.size())));
        newCoding.ColorLimit = 1 << newCoding.Bits;
        TFrameCoding oldGlobalCoding;
        oldGlobalCoding.Bits = FDocumentBits;
        oldGlobalCoding.ColorLimit = 1 << FDocumentBits;
        for (int i = bestFirst; i < bestEnd; ++i) {
            const TGIFSubImage& frame = *FDocument.Frame(i);
            const std::size_t size = static_cast<std::size_t>(frame.Width()) * static_cast<std::size_t>(frame.Height());
            const std::array<std::uint8_t, 256>& remap = remaps[static_cast<std::size_t>(i - bestFirst)];
            FRemapped.resize(size);
            for (std::size_t k = 0; k < size; ++k)
                FRemapped[k] = remap[frame.Pixels()[k]];
            const bool interlaced = frame.IsInterlaced();
            const TFrameCoding oldCoding = frame.LocalMap()->ColorCount() > 0 ? FrameCoding(frame) : oldGlobalCoding;
            saving += EncodedSize(frame.Pixels(), frame.Width(), frame.Height(), interlaced, oldCoding,
                                  std::numeric_limits<std::int64_t>::max()) -
                      EncodedSize(FRemapped.data(), frame.Width(), frame.Height(), interlaced, newCoding,
                                  std::numeric_limits<std::int64_t>::max());
        }
        if (saving <= 0)
            return;
        const std::vector<TGIFColor> oldTable(global->Triples(), global->Triples() + oldCount);
        for (int i = 0; i < n; ++i) {
            TGIFSubImage& frame = *FDocument.Frame(i);
            if (i < bestFirst || i >= bestEnd) {
                if (frame.LocalMap()->ColorCount() == 0) {
                    frame.LocalMap()->ImportTriples(oldTable.data(), oldCount);
                    frame.LocalMap()->ColorsChanged();
                }
                continue;
            }
            const std::array<std::uint8_t, 256>& remap = remaps[static_cast<std::size_t>(i - bestFirst)];
            const std::size_t size = static_cast<std::size_t>(frame.Width()) * static_cast<std::size_t>(frame.Height());
            std::uint8_t* pixels = frame.Pixels();
            for (std::size_t k = 0; k < size; ++k)
                pixels[k] = remap[pixels[k]];
            if (transparent[static_cast<std::size_t>(i - bestFirst)] >= 0)
                frame.ControlExt()->SetTransparentIndex(transparent[static_cast<std::size_t>(i - bestFirst)]);
            if (frame.LocalMap()->ColorCount() > 0) {
                frame.LocalMap()->ClearColors();
                frame.LocalMap()->ColorsChanged();
            }
            frame.ReleaseBitmap();
            frame.ReleaseMask();
        }
        global->ImportTriples(table.data(), static_cast<int>(table.size()));
        global->ColorsChanged();
        if (background >= 0)
            FDocument.ScreenHeader()->SetBackgroundIndex(background);
        FDocumentBits = FDocument.WriteLayout().DocumentBits;
        FGlobalKeysValid = false;
        FGlobalIndexOfValid = false;
    }

    // Puts the global table's colours in the order of how many frames show them, where that
    // narrows the codes of more pixels than it widens: a frame's codes start at the width its
    // largest index needs.
    void RenumberGlobalTable()
    {
        TGIFColorMap* global = FDocument.GlobalColorMap();
        const int count = global != nullptr ? global->ColorCount() : 0;
        if (count < 2)
            return;
        const int n = FDocument.Frames()->ItemCount();
        std::vector<std::array<bool, 256>> used(static_cast<std::size_t>(n));
        std::array<int, 256> frames{};
        for (int i = 0; i < n; ++i) {
            const TGIFSubImage& frame = *FDocument.Frame(i);
            if (frame.LocalMap()->ColorCount() > 0)
                continue;
            if (frame.IsEmpty() || frame.Pixels() == nullptr)
                return;
            std::array<bool, 256>& shows = used[static_cast<std::size_t>(i)];
            const std::size_t size = static_cast<std::size_t>(frame.Width()) * static_cast<std::size_t>(frame.Height());
            for (std::size_t k = 0; k < size; ++k)
                shows[frame.Pixels()[k]] = true;
            const int t = TransparentIndexOf(frame);
            // Left alone: the corpus has a case where renumbering around such an index changes
            // what is shown, not understood yet.
            if (t >= count)
                return;
            for (int p = 0; p < 256; ++p)
                if (shows[static_cast<std::size_t>(p)] && p != t) {
                    if (p >= count)
                        return; // a damaged frame: playback says so, and nothing is renumbered
                    ++frames[static_cast<std::size_t>(p)];
                }
        }
        // The order is filled from the end: the colour the fewest frames still in the running
        // show goes last, and the frames showing it drop out, since their codes are as wide as
        // its index anyway. What is left at the front serves whole frames.
        std::vector<int> order(static_cast<std::size_t>(count));
        std::array<bool, 256> placed{};
        std::vector<bool> running(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            running[static_cast<std::size_t>(i)] = FDocument.Frame(i)->LocalMap()->ColorCount() == 0;
        for (int position = count - 1; position >= 0; --position) {
            int last = -1;
            for (int p = count - 1; p >= 0; --p)
                if (!placed[static_cast<std::size_t>(p)] &&
                    (last < 0 || frames[static_cast<std::size_t>(p)] < frames[static_cast<std::size_t>(last)]))
                    last = p;
            placed[static_cast<std::size_t>(last)] = true;
            order[static_cast<std::size_t>(position)] = last;
            for (int i = 0; i < n; ++i) {
                const std::array<bool, 256>& shows = used[static_cast<std::size_t>(i)];
                if (!running[static_cast<std::size_t>(i)] || !shows[static_cast<std::size_t>(last)] ||
                    last == TransparentIndexOf(*FDocument.Frame(i)))
                    continue;
                running[static_cast<std::size_t>(i)] = false;
                const int t = TransparentIndexOf(*FDocument.Frame(i));
                for (int p = 0; p < count; ++p)
                    if (shows[static_cast<std::size_t>(p)] && p != t)
                        --frames[static_cast<std::size_t>(p)];
            }
        }
        std::array<std::uint8_t, 256> newIndex{};
        for (int k = 0; k < count; ++k)
            newIndex[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])] = static_cast<std::uint8_t>(k);
        // Each frame's new transparent index: the first its colours leave free.
        std::vector<int> transparent(static_cast<std::size_t>(n), -1);
        std::int64_t narrowed = 0; // pixels times the bits their codes start narrower
        for (int i = 0; i < n; ++i) {
            const TGIFSubImage& frame = *FDocument.Frame(i);
            if (frame.LocalMap()->ColorCount() > 0)
                continue;
            const std::array<bool, 256>& shows = used[static_cast<std::size_t>(i)];
            const int t = TransparentIndexOf(frame);
            std::array<bool, 256> taken{};
            int oldHighest = 0, newHighest = 0;
            for (int p = 0; p < 256; ++p) {
                if (!shows[static_cast<std::size_t>(p)])
                    continue;
                oldHighest = p;
                if (p != t) {
                    taken[newIndex[static_cast<std::size_t>(p)]] = true;
                    newHighest = std::max<int>(newHighest, newIndex[static_cast<std::size_t>(p)]);
                }
            }
            if (t >= 0) {
                int free = 0;
                while (free < 255 && taken[static_cast<std::size_t>(free)])
                    ++free;
                transparent[static_cast<std::size_t>(i)] = free;
                if (shows[static_cast<std::size_t>(t)])
                    newHighest = std::max(newHighest, free);
            }
            const int oldBits = std::max(EntryBitsOf(oldHighest + 1), 2);
            const int newBits = std::max(EntryBitsOf(newHighest + 1), 2);
            narrowed += static_cast<std::int64_t>(frame.Width()) * frame.Height() * (oldBits - newBits);
        }
        if (narrowed <= 0)
            return;
        std::vector<TGIFColor> table(static_cast<std::size_t>(count));
        for (int p = 0; p < count; ++p)
            table[newIndex[static_cast<std::size_t>(p)]] = global->Triples()[p];
        const int background = FDocument.ScreenHeader()->BackgroundIndex();
        for (int i = 0; i < n; ++i) {
            TGIFSubImage& frame = *FDocument.Frame(i);
            if (frame.LocalMap()->ColorCount() > 0)
                continue;
            const int t = TransparentIndexOf(frame);
            std::array<std::uint8_t, 256> remap = newIndex;
            if (t >= 0) {
                remap[static_cast<std::size_t>(t)] = static_cast<std::uint8_t>(transparent[static_cast<std::size_t>(i)]);
                frame.ControlExt()->SetTransparentIndex(transparent[static_cast<std::size_t>(i)]);
            }
            const std::size_t size = static_cast<std::size_t>(frame.Width()) * static_cast<std::size_t>(frame.Height());
            std::uint8_t* pixels = frame.Pixels();
            for (std::size_t k = 0; k < size; ++k)
                pixels[k] = remap[pixels[k]];
            frame.ReleaseBitmap();
            frame.ReleaseMask();
        }
        global->ImportTriples(table.data(), count);
        global->ColorsChanged();
        if (background < count)
            FDocument.ScreenHeader()->SetBackgroundIndex(newIndex[static_cast<std::size_t>(background)]);
        FGlobalKeysValid = false;
        FGlobalIndexOfValid = false;
    }

    // Drops the frame's own table where every colour its pixels show is in the global table
    // and that writes fewer bytes: the table's entries against what the deeper codes of the
    // global table may cost. The pictures stay the same.
    void MoveToGlobalTable(TGIFSubImage& frame)
    {
        TGIFLocalColorMap& local = *frame.LocalMap();
        const TGIFColorMap* global = FDocument.GlobalColorMap();
        const int localCount = local.ColorCount();
        if (localCount == 0 || global == nullptr || global->ColorCount() == 0 || frame.Pixels() == nullptr)
            return;
        // A deeper table than the global one may be what lets frames on the global table
        // write pixels past its end.
        if (EntryBitsOf(localCount) > EntryBitsOf(global->ColorCount()))
            return;
        if (!FGlobalIndexOfValid) {
            FGlobalIndexOf.Build(*global, global->ColorCount(), -1);
            FGlobalIndexOfValid = true;
        }
        const std::size_t size = static_cast<std::size_t>(frame.Width()) * static_cast<std::size_t>(frame.Height());
        const std::uint8_t* pixels = frame.Pixels();
        std::array<bool, 256> used{};
        for (std::size_t k = 0; k < size; ++k)
            used[pixels[k]] = true;
        const int t = TransparentIndexOf(frame);
        std::array<std::uint8_t, 256> remap{};
        std::array<bool, 256> taken{};
        for (int p = 0; p < 256; ++p) {
            if (!used[static_cast<std::size_t>(p)] || p == t)
                continue;
            if (p >= localCount)
                return;
            const int g = FGlobalIndexOf.Find(ColorKey(local.Triples()[p]), -1);
            if (g < 0)
                return;
            remap[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(g);
            taken[static_cast<std::size_t>(g)] = true;
        }
        if (t >= 0) {
            int free = 0;
            while (free < global->ColorCount() && taken[static_cast<std::size_t>(free)])
                ++free;
            if (free == global->ColorCount())
                return;
            remap[static_cast<std::size_t>(t)] = static_cast<std::uint8_t>(free);
        }
        FRemapped.resize(size);
        for (std::size_t k = 0; k < size; ++k)
            FRemapped[k] = remap[pixels[k]];
        TFrameCoding globalCoding;
        globalCoding.Bits = FDocumentBits;
        globalCoding.ColorLimit = 1 << FDocumentBits;
        const bool interlaced = frame.IsInterlaced();
        const std::int64_t before = 3 * (std::int64_t{1} << EntryBitsOf(localCount)) +
                                    EncodedSize(pixels, frame.Width(), frame.Height(), interlaced, FrameCoding(frame),
                                                std::numeric_limits<std::int64_t>::max());
        if (EncodedSize(FRemapped.data(), frame.Width(), frame.Height(), interlaced, globalCoding, before - 1) >= before)
            return;
        std::memcpy(frame.Pixels(), FRemapped.data(), size);
        local.ClearColors();
        local.ColorsChanged();
        if (t >= 0)
            frame.ControlExt()->SetTransparentIndex(remap[static_cast<std::size_t>(t)]);
        frame.ReleaseBitmap();
        frame.ReleaseMask();
    }

    // Chooses the frame's pixels when change is set; true when the frame shows nothing that is
    // not on screen already. next is the frame drawn after it in every pass, if any.
    bool Rewrite(TGIFSubImage& frame, const TGIFSubImage* next, bool change)
    {
        TGIFGraphicControlExtension* control = frame.ControlExt();
        const TGIFColorMap& map = *frame.EffectiveColorMap();
        const int count = map.ColorCount();
        if (control == nullptr || count == 0)
            return false;
        const int width = frame.Width();
        const int height = frame.Height();
        const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        const std::uint8_t* pixels = frame.Pixels();
        int t = TransparentIndexOf(frame);
        std::array<bool, 256> used{};
        for (std::size_t k = 0; k < size; ++k)
            used[pixels[k]] = true;
        for (int p = 0; p < 256; ++p)
            if (used[static_cast<std::size_t>(p)] && p >= count && p != t)
                return false; // playback refuses it; leave it to say so
        const bool hadTransparency = t >= 0;
        if (!hadTransparency) {
            // An index no pixel uses can stand for the pixels that stay as they are; past a
            // table that uses all its entries, the first index its code size still holds (its
            // entry is written as the black padding a table gets up to a power of two anyway).
            for (int p = 0; p < count && t < 0; ++p)
                if (!used[static_cast<std::size_t>(p)])
                    t = p;
            if (t < 0 && count < 256 && EntryBitsOf(count + 1) == EntryBitsOf(count))
                t = count;
        }
        const std::array<std::int32_t, 256>& keys = KeysOf(frame, map, count);
        // A transparent pixel leaves whatever is there, known or not. Pixels whose index stands
        // for no colour of the table never match what is on screen.
        const auto isFree = [&](std::int32_t under, int p) {
            return p == t || (under != UnknownColor && keys[static_cast<std::size_t>(p)] == under);
        };
        const int top = frame.Top(), left = frame.Left();
        const int rowsOnScreen = std::clamp(FDocument.Height() - top, 0, height);
        const int columnsOnScreen = std::clamp(FDocument.Width() - left, 0, width);
        const bool offScreen = rowsOnScreen < height || columnsOnScreen < width;

        if (!change || t < 0) {
            // No pixel can become transparent: whether every pixel shows what is there already,
            // and when change is set, the frame cut to the rectangle of those that do not.
            if (offScreen)
                return false;
            TArea changed{width, height, 0, 0};
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* in = pixels + static_cast<std::size_t>(y) * width;
                const std::int32_t* under = FScreen.From(left, top + y);
                for (int x = 0; x < width; ++x)
                    if (!isFree(under[x], in[x])) {
                        if (!change)
                            return false;
                        changed.Left = std::min(changed.Left, x);
                        changed.Right = std::max(changed.Right, x + 1);
                        changed.Top = std::min(changed.Top, y);
                        changed.Bottom = y + 1;
                    }
            }
            if (changed.Empty())
                return true;
            // Restoring after the frame would clear its whole rectangle; where the next frame paints
            // over all of that, it is left in place first (as it would be once rewritten).
            if (change && next != nullptr && DisposalAfter(frame) == dispBackground)
                KeepWhereCovered(frame, *next);
            if (change && LeavesFrameInPlace(DisposalAfter(frame)))
                CutToChange(frame, changed);
            return false;
        }

        FIndexOf.Build(map, count, t);
        // first: the pixel as it must be, or the transparent index where it may be either;
        // second: the pixel's own colour where it may be either.
        FFirst.assign(pixels, pixels + size);
        FSecond.assign(pixels, pixels + size);
        FTrimmable.assign(size, 0); // may be left out of the frame's rectangle
        const bool restores = DisposalAfter(frame) == dispBackground;
        const TOpaqueCover nextCover(restores ? next : nullptr);
        std::size_t freeCount = 0;
        std::int32_t lastColor = UnknownColor; // the colour last looked up, and its index
        int lastIndex = t; // no entry holds an unknown colour
        for (int y = 0; y < (columnsOnScreen > 0 ? rowsOnScreen : 0); ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * width;
            const std::int32_t* screen = FScreen.From(left, top + y);
            for (int x = 0; x < columnsOnScreen; ++x) {
                const std::int32_t under = screen[x];
                if (!isFree(under, pixels[row + x]))
                    continue;
                ++freeCount;
                const std::size_t k = row + static_cast<std::size_t>(x);
                FFirst[k] = static_cast<std::uint8_t>(t);
                // Restoring after this frame brings the backdrop back only inside its
                // rectangle: outside it what was there stays, which is as good where the next
                // frame paints over it.
                FTrimmable[k] = !restores || under == Backdrop || nextCover.Covers(left + x, top + y) ? 1 : 0;
                if (under != lastColor) {
                    lastColor = under;
                    lastIndex = FIndexOf.Find(under, t);
                }
                FSecond[k] = static_cast<std::uint8_t>(lastIndex);
            }
        }
        const bool allFree = freeCount == size;

        // Trying costs a walk and up to three encodings of the frame; a few scattered pixels cannot
        // repay them.
        if (freeCount * 32 < size)
            return allFree;
        const bool interlaced = frame.IsInterlaced();
        // Pixels only move to indices below the table's count or to t, so the depth stays
        // (checked below).
        TFrameCoding coding = CodingOf(frame);
        if (t >= coding.ColorLimit) {
            // The file's transparent index lies past the frame's table (a table made smaller keeps
            // it). Pixels may take it only while the code size holds it: a deeper one would
            // change how this frame, or every frame on the global table, is written.
            if (EntryBitsOf(t + 1) > coding.Bits)
                return allFree;
            coding.LocalCount = t + 1;
            coding.ColorLimit = t + 1;
        }
        // The walk covers only what is left of the frame once every pixel that may go is
        // transparent and trimmed: beyond that, a pixel it kept in its own colour would only
        // widen the frame. Outside, the pick is the transparent index.
        TArea walked = Needed(FFirst, FTrimmable, width, height, t);
        if (walked.Empty())
            walked = {0, 0, 1, 1};
        const int walkedWidth = walked.Right - walked.Left;
        const int walkedHeight = walked.Bottom - walked.Top;
        Crop(FFirst, width, walked, FWalkFirst);
        Crop(FSecond, width, walked, FWalkSecond);
        Crop(FTrimmable, width, walked, FWalkTrimmable);
        FWalkChosen.resize(FWalkFirst.size());
        const std::int64_t chosenBits = FChooser.Choose(FWalkFirst.data(), FWalkSecond.data(), FWalkChosen.data(),
                                                        walkedWidth, walkedHeight, interlaced, coding.Bits);
        // The walk's bits are the LZW encoder's for the area it walked, when it takes every pixel
        // value chosen (these are table indices or t) rather than refusing one.
        const int valueLimit = std::min(coding.ColorLimit, 1 << std::max(coding.Bits, 2));
        const bool walkSized =
            FDocument.EncoderKind != encRLE && coding.Bits <= 8 && std::max(count - 1, t) < valueLimit;
        // Three ways of writing the frame: as it stands, every pixel that may be transparent made
        // so, and the LZW coder's pick; the first of the smallest in that order wins. The pick is
        // usually the smallest, so it is measured first and the others only up to its size.
        TCandidate& chosen = FCandidates[1];
        TCandidate& first = FCandidates[0];
        // Both ways of writing the walked area are trimmed within it: outside it every pixel is
        // transparent and may go.
        const auto measure = [&](const std::vector<std::uint8_t>& walkedPixels, TCandidate& candidate,
                                 std::int64_t limit, std::int64_t walkBits) {
            TArea area = Needed(walkedPixels, FWalkTrimmable, walkedWidth, walkedHeight, t);
            if (area.Empty())
                area = {0, 0, 1, 1};
            Crop(walkedPixels, walkedWidth, area, candidate.Kept);
            candidate.Area = {walked.Left + area.Left, walked.Top + area.Top, walked.Left + area.Right,
                              walked.Top + area.Bottom};
            const bool asWalked =
                area.Left == 0 && area.Top == 0 && area.Right == walkedWidth && area.Bottom == walkedHeight;
            if (walkBits >= 0 && asWalked &&
                std::max(CodeBits(candidate.Kept.data(), walkedWidth, walkedHeight, coding), 2) ==
                    std::max(coding.Bits, 2)) {
                candidate.Bytes = ImageDataBytes(walkBits);
                return;
            }
            candidate.Bytes = EncodedSize(candidate.Kept.data(), area.Right - area.Left, area.Bottom - area.Top,
                                          interlaced, coding, limit);
        };
        measure(FWalkChosen, chosen, std::numeric_limits<std::int64_t>::max(), walkSized ? chosenBits : -1);
        // A large frame as it stands is measured on a thread of its own meanwhile, up to the
        // pick's size, which is never below the smallest.
        std::future<std::int64_t> standing;
        if (static_cast<std::int64_t>(size) >= MeasuredAtOncePixels && std::thread::hardware_concurrency() > 1)
            standing = std::async(std::launch::async, [&, limit = chosen.Bytes] {
                return EncodedSize(FStandingCounter, FDocument.EncoderKind, pixels, width, height, interlaced, coding,
                                   limit);
            });
        measure(FWalkFirst, first, chosen.Bytes, -1);
        const std::int64_t smallest = std::min(first.Bytes, chosen.Bytes);
        const std::int64_t asItStands =
            standing.valid() ? standing.get() : EncodedSize(pixels, width, height, interlaced, coding, smallest);
        if (asItStands > smallest)
            Install(frame, first.Bytes <= chosen.Bytes ? first : chosen, t, !hadTransparency);
        return allFree;
    }

    // A frame whose pixels outside area all show what is on screen already, and that stays in
    // place after it is shown, cut to area where that writes fewer bytes: frames whose table has
    // no index left for transparency, such as the pieces of a picture of many colours, each with a
    // table of its own, that have been spread over the whole screen.
    void CutToChange(TGIFSubImage& frame, const TArea& area)
    {
        const int width = frame.Width(), height = frame.Height();
        if (area.Left == 0 && area.Top == 0 && area.Right == width && area.Bottom == height)
            return;
        const TFrameCoding coding = CodingOf(frame);
        const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        FFirst.assign(frame.Pixels(), frame.Pixels() + size);
        TCandidate& cut = FCandidates[0];
        cut.Area = area;
        Crop(FFirst, width, area, cut.Kept);
        const bool interlaced = frame.IsInterlaced();
        cut.Bytes = EncodedSize(cut.Kept.data(), area.Right - area.Left, area.Bottom - area.Top, interlaced, coding,
                                std::numeric_limits<std::int64_t>::max());
        if (EncodedSize(frame.Pixels(), width, height, interlaced, coding, cut.Bytes) > cut.Bytes)
            Install(frame, cut, -1, false);
    }

    // How the frame's image data is coded. The depth of the frames on the global table is worked
    // out once: for every frame it would look at all the others' pixels.
    TFrameCoding CodingOf(const TGIFSubImage& frame) const
    {
        TFrameCoding coding;
        if (frame.LocalMap()->ColorCount() > 0) {
            coding = FrameCoding(frame);
        } else {
            coding.Bits = FDocumentBits;
            coding.ColorLimit = 1 << FDocumentBits;
        }
        return coding;
    }

    // The smallest area holding every pixel that is not a transparent one that may be left out.
    static TArea Needed(const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& trimmable, int width,
                        int height, int t)
    {
        TArea area{width, height, 0, 0};
        for (int y = 0; y < height; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * width;
            const auto out = [&](int x) { return pixels[row + x] == t && trimmable[row + x]; };
            int x = 0;
            while (x < width && out(x))
                ++x;
            if (x == width)
                continue;
            int right = width;
            while (out(right - 1))
                --right;
            area.Left = std::min(area.Left, x);
            area.Right = std::max(area.Right, right);
            area.Top = std::min(area.Top, y);
            area.Bottom = y + 1;
        }
        return area;
    }

    // The bytes of image data holding a code stream of the given bits: the minimum code size,
    // the stream in sub-blocks of up to 255 bytes after their size byte, and the terminator.
    static std::int64_t ImageDataBytes(std::int64_t bits)
    {
        const std::int64_t data = (bits + 7) / 8;
        return 1 + data + (data + 254) / 255 + 1;
    }

    // The depth the LZW encoder codes these pixels at when they are saved (EncodeFrame).
    static int CodeBits(const std::uint8_t* pixels, int width, int height, const TFrameCoding& coding)
    {
        return CodeBitsFor(pixels, static_cast<std::int64_t>(width) * height, coding.Bits);
    }

    // The bytes of the frame's image data, or more than limit once they pass it.
    std::int64_t EncodedSize(const std::uint8_t* pixels, int width, int height, bool interlaced,
                             const TFrameCoding& coding, std::int64_t limit)
    {
        return EncodedSize(FCounter, FDocument.EncoderKind, pixels, width, height, interlaced, coding, limit);
    }

    static std::int64_t EncodedSize(TSizeCounter& counter, TEncoderKind kind, const std::uint8_t* pixels, int width,
                                    int height, bool interlaced, const TFrameCoding& coding, std::int64_t limit)
    {
        counter.Start(limit);
        try {
            if (kind == encRLE) {
                TRLEEncoder encoder;
                encoder.EncodeRaster(counter, coding.Bits, coding.ColorLimit, pixels, interlaced, height, width);
            } else {
                TLZWEncoder encoder;
                encoder.EncodeRaster(counter, CodeBits(pixels, width, height, coding), coding.ColorLimit, pixels,
                                     interlaced, height, width);
            }
        } catch (const TSizeCounter::TOverLimit&) {
            return limit + 1;
        }
        return counter.Size();
    }

    static void Install(TGIFSubImage& frame, const TCandidate& candidate, int t, bool addTransparency)
    {
        const TArea& area = candidate.Area;
        // The frame only shrinks, within whatever screen it had, so its place is set directly.
        frame.Descriptor().Left = static_cast<std::uint16_t>(frame.Left() + area.Left);
        frame.Descriptor().Top = static_cast<std::uint16_t>(frame.Top() + area.Top);
        frame.Descriptor().Width = static_cast<std::uint16_t>(area.Right - area.Left);
        frame.Descriptor().Height = static_cast<std::uint16_t>(area.Bottom - area.Top);
        frame.AllocPixelsUncleared();
        std::memcpy(frame.Pixels(), candidate.Kept.data(), candidate.Kept.size());
        if (addTransparency) {
            // The index past a full table gets the entry the table is padded with when written.
            TGIFColorMap& map = *frame.EffectiveColorMap();
            if (t >= map.ColorCount())
                map.AddColor(0);
            frame.ControlExt()->SetHasTransparency(true);
            frame.ControlExt()->SetTransparentIndex(t);
        }
        frame.ReleaseBitmap();
        frame.ReleaseMask();
    }

    // Whether frame i, which shows nothing new, can give its time to the frame before it and
    // go: the picture stays the same, and the delays add up exactly wherever they are played.
    bool CanJoin(int i) const
    {
        const TGIFSubImage& frame = *FDocument.Frame(i);
        const TGIFSubImage& previous = *FDocument.Frame(i - 1);
        const TGIFGraphicControlExtension* control = frame.ControlExt();
        const TGIFGraphicControlExtension* previousControl = previous.ControlExt();
        if (control == nullptr || previousControl == nullptr || previous.IsEmpty() || control->WaitForInput() ||
            previousControl->WaitForInput())
            return false;
        // Its own table may set the depth the frames without one are written at.
        if (frame.LocalMap()->ColorCount() > 0 || frame.ExtensionItems()->ItemCount() != 1)
            return false;
        if (!LeavesFrameInPlace(DisposalAfter(previous)) || DisposalAfter(frame) == dispBackground)
            return false;
        const int delay = control->DelayCentis();
        const int previousDelay = previousControl->DelayCentis();
        return delay >= MinimumDelayUnits && previousDelay >= MinimumDelayUnits &&
               delay + previousDelay <= MaximumDelayUnits;
    }

    TGIFImage& FDocument;
    TMinimizeOptions FOptions;
    TKnownScreen FScreen;
    int FDocumentBits;
    TLZWChooser FChooser;
    TSizeCounter FCounter, FStandingCounter;
    // Kept from frame to frame so that large frames do not allocate afresh each time.
    std::vector<std::uint8_t> FFirst, FSecond, FTrimmable, FWalkFirst, FWalkSecond, FWalkTrimmable, FWalkChosen;
    std::array<TCandidate, 2> FCandidates;
    TIndexOfColor FIndexOf, FGlobalIndexOf;
    bool FGlobalIndexOfValid = false;
    std::vector<std::uint8_t> FRemapped;
    std::array<std::int32_t, 256> FGlobalKeys{}, FLocalKeys{};
    bool FGlobalKeysValid = false;
};

// Drops each control block that plays as no block at all: no delay, no transparency, no wait
// for input, and the frame left in place. Frames with several keep them all: the last decides
// the disposal, the first the rest.
void DropSilentControlBlocks(TGIFImage& document)
{
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        TGIFSubImage& frame = *document.Frame(i);
        const TGIFGraphicControlExtension* control = frame.ControlExt();
        if (frame.IsEmpty() || control == nullptr || control->DelayCentis() != 0 || control->HasTransparency() ||
            control->WaitForInput() || !LeavesFrameInPlace(control->DisposalMode()))
            continue;
        TGIFExtensionList& extensions = *frame.ExtensionItems();
        int found = -1, blocks = 0;
        for (int e = 0; e < extensions.ItemCount(); ++e)
            if (dynamic_cast<const TGIFGraphicControlExtension*>(extensions.Extension(e)) != nullptr) {
                found = e;
                ++blocks;
            }
        if (blocks == 1)
            extensions.DeleteAt(found);
    }
}

} // namespace

void MinimizeDocument(TGIFImage& document, const TMinimizeOptions& options)
{
    if (document.Frames()->ItemCount() == 0 || document.Width() <= 0 || document.Height() <= 0)
        return;
    document.StopAllPainters();
    platform::TListLock<TGIFPainter> lock(document.PainterList());
    // The sizes the stage weighs its choices by are those of this coding.
    document.MinimalCoding = true;
    TMinimizer(document, options).Run();
    DropSilentControlBlocks(document);
}

} // namespace gif
