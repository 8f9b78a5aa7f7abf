/*
 * Delay arithmetic and frame reordering for GIF documents. The free functions turn typed seconds
 * into hundredths, scale delays by a speed, spread a frame rate over whole hundredths, and build
 * the index lists for reversing and yo-yo. ReorderFrames and InsertFrameCopies apply such lists to
 * a document's frame list. They move or strip the loop record so that only the first frame carries
 * it.
 */
#include "app/FrameTiming.h"

#include "app/GifRoutines.h"
#include "gif/GIFImage.h"

#include <algorithm>
#include <charconv>
#include <memory>

namespace app {

namespace {

// True when order holds each index from 0 to count - 1 exactly once. For count 3, {2, 0, 1}
// passes, {0, 0, 2} fails on the repeat and {0, 3, 1} fails on the range.
bool IsPermutation(const std::vector<int>& order, int count)
{
    if (static_cast<int>(order.size()) != count)
        return false;
    std::vector<bool> seen(order.size(), false);
    for (const int index : order) {
        if (index < 0 || index >= count || seen[static_cast<std::size_t>(index)])
            return false;
        seen[static_cast<std::size_t>(index)] = true;
    }
    return true;
}

} // namespace

// An extension belongs to its frame, so the record is made again on the new first frame, at
// the same place among its extensions.
void MoveLoopRecord(gif::TGIFSubImage& from, gif::TGIFSubImage& to)
{
    // A frame without a loop record moves nothing.
    const int index = FindLoopRecord(from);
    if (index < 0)
        return;
    const auto* record = static_cast<const gif::TGIFAppExtNSLoop*>(from.ExtensionItems()->Extension(index));
    auto moved = std::make_unique<gif::TGIFAppExtNSLoop>(&to);
    moved->AppId() = record->AppId();
    moved->LoopCount = record->LoopCount;
    moved->BufferingSize = record->BufferingSize;
    // The copy takes the source's index, or goes to the end when the target has fewer extensions.
    // The unique pointer frees the record if the insertion throws, and is released once the list
    // holds it.
    gif::TGIFExtensionList& target = *to.ExtensionItems();
    if (index >= target.ItemCount())
        target.Append(moved.get());
    else
        target.InsertAt(index, moved.get());
    moved.release();
    // The source's record is deleted only after the copy is in place, so a failure above leaves it
    // where it was.
    from.ExtensionItems()->DeleteAt(index);
}


std::uint16_t ScaleDelay(std::uint16_t delay, int percent)
{
    if (delay == 0)
        return 0;
    const std::int64_t speed = std::clamp(percent, MinSpeedPercent, MaxSpeedPercent);
    // Rounds delay * 100 / speed to the nearest hundredth, with halves up, by adding half the
    // divisor. Delay 3 at 200% gives (600 + 200) / 400 = 2; delay 10 at 300% gives 2300 / 600 = 3.
    const std::int64_t scaled = (std::int64_t{delay} * 100 * 2 + speed) / (speed * 2);
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(scaled, 1, 65535));
}

std::int64_t FrameRateTick(std::int64_t k, int rateCentis)
{
    // k * 100 hundredths / (rate / 100) frames per second.
    return k * 10000 / std::clamp(rateCentis, MinFrameRateCentis, MaxFrameRateCentis);
}

std::vector<std::uint16_t> FrameRateDelays(int count, int rateCentis)
{
    std::vector<std::uint16_t> delays;
    delays.reserve(static_cast<std::size_t>(std::max(count, 0)));
    std::int64_t previousEnd = 0;
    // Each delay is the difference of consecutive ticks, so the sum telescopes to the tick of
    // count. At 30 fps ticks 1 to 3 fall at 3, 6 and 10, giving delays 3, 3, 4. A count of 0 or
    // less gives no delays.
    for (std::int64_t k = 1; k <= count; ++k) {
        const std::int64_t end = FrameRateTick(k, rateCentis);
        delays.push_back(static_cast<std::uint16_t>(end - previousEnd));
        previousEnd = end;
    }
    return delays;
}

std::vector<int> ReversedSlots(int count, const std::vector<int>& selected)
{
    std::vector<int> order(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        order[static_cast<std::size_t>(i)] = i;
    const std::size_t n = selected.size();
    // Slot i of the selection takes the frame from its mirror slot. Selected {1, 3, 4} of 5 gives
    // [0, 4, 2, 3, 1]. A pair with either index out of range is skipped, and those slots keep
    // their frames.
    for (std::size_t i = 0; i < n; ++i)
        if (selected[i] >= 0 && selected[i] < count && selected[n - 1 - i] >= 0 && selected[n - 1 - i] < count)
            order[static_cast<std::size_t>(selected[i])] = selected[n - 1 - i];
    return order;
}

std::vector<int> YoyoCopies(const std::vector<int>& selected, int count, bool loops)
{
    if (selected.size() < 2)
        return {};
    // Every selected frame but the last, backwards: {0, 1, 2, 3} gives {2, 1, 0}. With loops and
    // count 4 the trailing 0 is then dropped, leaving {2, 1}.
    std::vector<int> copies(selected.rbegin() + 1, selected.rend());
    if (loops && selected.front() == 0 && selected.back() == count - 1)
        copies.pop_back();
    return copies;
}

void ReorderFrames(gif::TGIFImage& document, const std::vector<int>& order)
{
    gif::TGIFImageList& frames = *document.Frames();
    const int count = frames.ItemCount();
    if (count == 0 || !IsPermutation(order, count))
        return;
    // Item pointers are taken before any move, since each move shifts the indexes of the items
    // after it.
    std::vector<gif::TGIFItem*> before(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        before[static_cast<std::size_t>(i)] = frames.Item(i);
    // The record leaves frame 0 for the frame that will be first before any move, while order[0]
    // still names that frame's index.
    if (order[0] != 0)
        MoveLoopRecord(*frames.Frame(0), *frames.Frame(order[0]));
    // Slots before slot already hold their frames, so the one wanted is at slot or after it.
    for (int slot = 0; slot < count; ++slot)
        frames.MoveItem(frames.IndexOf(before[static_cast<std::size_t>(order[static_cast<std::size_t>(slot)])]), slot);
    document.FreeDocumentBitmap();
}

void InsertFrameCopies(gif::TGIFImage& document, const std::vector<int>& copies, int after)
{
    gif::TGIFImageList& frames = *document.Frames();
    const int count = frames.ItemCount();
    if (after < 0 || after >= count)
        return;
    std::vector<std::unique_ptr<gif::TGIFSubImage>> made;
    made.reserve(copies.size());
    // Indexes outside the frames are skipped; the rest are copied from the frames as they stand
    // before any insertion.
    for (const int index : copies) {
        if (index < 0 || index >= count)
            continue;
        auto copy = std::make_unique<gif::TGIFSubImage>(&document);
        copy->Assign(frames.Frame(index));
        // Every loop record is removed from each copy, so no copy carries one into the middle of
        // the animation.
        for (int loop = FindLoopRecord(*copy); loop >= 0; loop = FindLoopRecord(*copy))
            copy->ExtensionItems()->DeleteAt(loop);
        made.push_back(std::move(copy));
    }
    int position = after + 1;
    // Each copy goes right after the previous one, so the copies keep their order. The list owns a
    // copy once it is added.
    for (auto& copy : made) {
        if (position >= frames.ItemCount())
            frames.Append(copy.get());
        else
            frames.InsertAt(position, copy.get());
        copy.release();
        ++position;
    }
    document.FreeDocumentBitmap();
}

std::optional<std::uint16_t> DelayFromSeconds(const std::string& text)
{
    constexpr long MaxCentis = 65535;
    long whole = 0;
    long fraction = 0;
    int decimals = 0;
    bool digits = false;
    bool point = false;
    for (const char c : text) {
        // Only the first point counts as the decimal point. A second one falls to the digit test
        // and fails the text.
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        digits = true;
        if (point) {
            // Digits past the second decimal are dropped, not rounded.
            if (decimals < 2)
                fraction = fraction * 10 + (c - '0');
            ++decimals;
        } else {
            whole = whole * 10 + (c - '0');
            if (whole > MaxCentis) // stops the growth long before a long could overflow
                return std::nullopt;
        }
    }
    if (!digits)
        return std::nullopt;
    // Pads the fraction to two digits: "2.5" gives 50 and then 250 in all, and ".75" gives 75.
    for (; decimals < 2; ++decimals)
        fraction *= 10;
    // Whole seconds up to 65535 pass the loop check, so the total is checked again: "656" gives
    // 65600 and fails.
    const long centis = whole * 100 + fraction;
    if (centis > MaxCentis)
        return std::nullopt;
    return static_cast<std::uint16_t>(centis);
}

std::uint16_t DelayCentisFromSeconds(double seconds)
{
    // The negated test also sends NaN and 0 to 0, since NaN compares false.
    if (!(seconds > 0))
        return 0;
    // Anything from 655.36 up exceeds what a delay holds. Below that, the text path still caps at
    // 65535 through value_or.
    if (seconds >= 655.36)
        return 65535;
    // Six decimals written out exactly as the digits a field shows: 0.29 is 0.28999... in
    // binary, but "0.290000" as text.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 6);
    return DelayFromSeconds(std::string(text, written.ptr)).value_or(65535);
}

} // namespace app
