/*
 * Finds, and adds where needed, indexes in one frame's colour table for colours drawn onto it.
 * IndexOf answers from FKnown when it can; otherwise it takes the nearest entry other than the
 * transparent one, appends the colour when no entry is exact and the table has room, and remembers
 * the answer. TransparentIndex gives the frame a transparent index, freeing one in a full table,
 * and empties FKnown because earlier answers may name that index.
 */
#include "app/FrameColors.h"

#include "app/GifRoutines.h"

#include <array>
#include <limits>

namespace app {

TFrameColors::TFrameColors(gif::TGIFSubImage& frame) : FFrame(frame) {}

std::optional<int> TFrameColors::Transparent() const
{
    const gif::TGIFGraphicControlExtension* record = FFrame.ControlExt();
    if (record == nullptr || !record->HasTransparency())
        return std::nullopt;
    return record->TransparentIndex();
}

// Uses squared RGB distance, and the strict < keeps the lowest index on a tie. Against (10, 0, 0),
// an entry (12, 0, 0) at 4 beats (0, 0, 0) at 100. Gives -1 when no entry other than skip exists.
int TFrameColors::Nearest(platform::TColor colour, std::optional<int> skip) const
{
    const gif::TGIFColorMap& table = Table();
    const gif::TGIFColor* entries = table.Triples();
    int best = -1;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < table.ColorCount(); ++i) {
        if (skip == i)
            continue;
        const int r = entries[i].Red - platform::RedOf(colour);
        const int g = entries[i].Green - platform::GreenOf(colour);
        const int b = entries[i].Blue - platform::BlueOf(colour);
        const int distance = r * r + g * g + b * b;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

std::uint8_t TFrameColors::IndexOf(platform::TColor colour)
{
    if (const auto known = FKnown.find(colour); known != FKnown.end())
        return known->second;
    gif::TGIFColorMap& table = Table();
    const std::optional<int> transparent = Transparent();
    int index = Nearest(colour, transparent);
    const bool exact = index >= 0 && gif::ColorOf(table.Triples()[index]) == colour;
    // A full table keeps the nearest entry as an approximation.
    if (!exact && table.ColorCount() < 256)
        index = table.AddColor(colour);
    const auto chosen = static_cast<std::uint8_t>(index);
    FKnown.emplace(colour, chosen);
    return chosen;
}

std::uint8_t TFrameColors::TransparentIndex()
{
    if (const std::optional<int> transparent = Transparent())
        return static_cast<std::uint8_t>(*transparent);
    gif::TGIFColorMap& table = Table();
    int index = 0;
    if (table.ColorCount() < 256) {
        index = table.AddColor(0);
    } else {
        // With a full table, the least-used entry, the lowest on a tie, is freed, and its pixels
        // move to the nearest other entry.
        std::array<int, 256> uses{};
        const std::uint8_t* pixels = FFrame.Pixels();
        for (int i = 0; i < FFrame.PixelBytes(); ++i)
            ++uses[pixels[i]];
        for (int i = 1; i < 256; ++i)
            if (uses[static_cast<std::size_t>(i)] < uses[static_cast<std::size_t>(index)])
                index = i;
        const auto moved = static_cast<std::uint8_t>(Nearest(gif::ColorOf(table.Triples()[index]), index));
        std::uint8_t* own = FFrame.Pixels();
        for (int i = 0; i < FFrame.PixelBytes(); ++i)
            if (own[i] == index)
                own[i] = moved;
    }
    // ChangeFrameDelay is relied on to create the control record that the next line dereferences.
    if (FindControlRecord(FFrame) == nullptr)
        ChangeFrameDelay(FFrame, 0);
    gif::TGIFGraphicControlExtension& record = *FindControlRecord(FFrame);
    record.SetTransparentIndex(index);
    record.SetHasTransparency(true);
    FKnown.clear();
    return static_cast<std::uint8_t>(index);
}

} // namespace app
