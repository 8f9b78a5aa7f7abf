#pragma once
// Colour indices for pixels an edit paints into a frame that keeps its colour table: the
// table's own entry where it has the colour, a new entry while the table has room, otherwise
// the nearest entry it has.
#include "gif/GIFImage.h"
#include "platform/Geometry.h"

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace app {

class TFrameColors {
public:
    explicit TFrameColors(gif::TGIFSubImage& frame);

    // The index that shows colour; never the frame's transparent index.
    std::uint8_t IndexOf(platform::TColor colour);
    // The frame's transparent index, made when it has none: a new entry where the table has
    // room, else the entry the frame uses least, its pixels moved to their nearest other entry.
    std::uint8_t TransparentIndex();

private:
    gif::TGIFColorMap& Table() const { return *FFrame.EffectiveColorMap(); }
    std::optional<int> Transparent() const;
    // The entry nearest to colour by squared distance, other than skip.
    int Nearest(platform::TColor colour, std::optional<int> skip) const;

    gif::TGIFSubImage& FFrame;
    // The answers given so far: painted pixels repeat few colours.
    std::unordered_map<platform::TColor, std::uint8_t> FKnown;
};

} // namespace app
