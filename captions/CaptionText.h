#pragma once
// Caption text as a picture to lay over frames (app/FrameOverlay.h), drawn with Qt's painter:
// the windows and the command line draw the very same text.
#include "app/FrameOverlay.h"
#include "platform/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace captions {

enum class TCaptionPlace : std::uint8_t { Top, Bottom, Center, At };

struct TCaptionStyle {
    std::string Text;           // lines break at "\n"
    std::string Font;           // a font family; empty: the desktop's sans-serif
    int SizePixels = 0;         // the text's height; 0: DefaultSize of the screen
    platform::TColor Color = 0xFFFFFF;
    std::optional<platform::TColor> Outline = platform::TColor{0}; // around each letter; none: none
    bool Shadow = false;        // a soft dark copy below and to the right
    TCaptionPlace Place = TCaptionPlace::Bottom;
    int X = 0;                  // TCaptionPlace::At: the text's top left corner on the screen
    int Y = 0;
};

// The text size a caption takes unless told: an eighth of the screen's height, at least 10.
int DefaultSize(int screenHeight);

// The caption drawn on a transparent picture of width x height; Top and Bottom centre it
// across the screen a little inside its edge. Makes the process's Qt application (offscreen)
// when there is none, so that fonts can be found.
app::TOverlay DrawCaption(const TCaptionStyle& style, int width, int height);

// The text's box on the screen (where DrawCaption puts it), for showing and dragging it.
platform::TRect CaptionBox(const TCaptionStyle& style, int width, int height);

// A colour as a user writes it: #RRGGBB, #RGB or a colour name ("white", "gold"); none when it
// is not one.
std::optional<platform::TColor> ParseColor(const std::string& text);

} // namespace captions
