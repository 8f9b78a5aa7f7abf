#pragma once
// What the routines need of a scrolling view and of the picture it holds. The windows
// implement these on their widgets; nothing here knows a toolkit.
#include "platform/Geometry.h"

namespace app {

class IScrollBox {
public:
    virtual ~IScrollBox() = default;
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    virtual void SetHorzScrollPosition(int position) = 0;
    virtual void SetVertScrollPosition(int position) = 0;
    // The space each scroll bar keeps around the content when it scrolls.
    virtual int HorzScrollMargin() const = 0;
    virtual int VertScrollMargin() const = 0;
    // Switches the box's redrawing off or on; while off, changes to it and its children are
    // not painted.
    virtual void SetRedraw(bool enabled) = 0;
    // Repaints the box with its frame and all its children, erasing the background first.
    virtual void RedrawAll() = 0;
};

// A child control's place in its parent's client area.
class IPlacedControl {
public:
    virtual ~IPlacedControl() = default;
    virtual platform::TRect Bounds() const = 0;
    virtual void SetBounds(const platform::TRect& bounds) = 0;
};

} // namespace app
