#pragma once
// Where a screen recording's pictures come from: a source hands the recorder pictures of the
// region being recorded, on the recorder's capture thread, into buffers it made itself (an X11
// source's are shared-memory segments the X server writes into). The X11 source lives here;
// the Wayland source (the desktop portal and a PipeWire stream) needs Qt's D-Bus module and lives
// with the windows.
#include "platform/Exceptions.h"

#include <cstdint>
#include <memory>
#include <string>

namespace app {

// A screen that cannot be recorded, or that stopped giving pictures.
class ERecordError : public platform::Exception {
public:
    explicit ERecordError(std::string message, platform::TErrorKind kind = platform::TErrorKind::ekIOFailure)
        : platform::Exception(std::move(message), kind)
    {
    }
};

// A picture of the region: 4 bytes a pixel, blue, green, red and one unused byte, rows
// Width * 4 bytes apart.
class TCaptureBuffer {
public:
    virtual ~TCaptureBuffer() = default;
    std::uint8_t* Pixels = nullptr;
    int Width = 0;
    int Height = 0;
};

// A buffer in the process's own memory, for sources whose pictures are copied in.
std::unique_ptr<TCaptureBuffer> NewHeapCaptureBuffer(int width, int height);

class IScreenSource {
public:
    virtual ~IScreenSource() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // A buffer Grab fills; the recorder makes a few and reuses them.
    virtual std::unique_ptr<TCaptureBuffer> NewBuffer() = 0;
    // Fills buffer with the region as it shows now (with the pointer, when asked for). Called on
    // the capture thread only; raises ERecordError when the screen can no longer be read, of kind
    // ekAborted when the desktop ended the recording itself (the recording then ends as stopped).
    virtual void Grab(TCaptureBuffer& buffer) = 0;
};

// A rectangle of the screen, in its pixels from the top left corner.
struct TScreenRegion {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const TScreenRegion&) const = default;
};

// What of an X11 screen to record.
struct TX11Target {
    enum class TKind : std::uint8_t { Screen, Region, Window };
    std::string Display; // ":1"; empty for $DISPLAY
    TKind Kind = TKind::Screen;
    TScreenRegion Region;     // for Region
    std::uint32_t Window = 0; // for Window: where the window lies on the screen when recording starts
    bool Cursor = false;      // draw the pointer into the pictures (XFixes)
};

// Opens target's display and works out the region: the whole screen, the region given (which
// must lie on the screen), or the part of the window on screen. Pictures are read through the
// MIT shared-memory extension, or where the display has none (a remote one), by plain
// requests. Raises ERecordError for a display that cannot be opened, a screen whose pixels are
// not 24-bit true colour, or a region or window that cannot be recorded.
std::unique_ptr<IScreenSource> OpenX11Screen(const TX11Target& target);

// The size of the first screen of display (empty for $DISPLAY); raises ERecordError when it
// cannot be opened.
TScreenRegion X11ScreenSize(const std::string& display);

} // namespace app
