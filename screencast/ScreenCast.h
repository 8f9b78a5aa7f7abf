#pragma once
// Recording a Wayland desktop: the portal's screen cast of a monitor the user picks, as the
// recorder's source, cut to a region of it.
#include "app/ScreenCapture.h"

#include <QDBusConnection>
#include <QRect>

#include <memory>

namespace screencast {

// Asks the portal on connection for a monitor (the desktop asks the user which) and opens its
// stream; region is in the desktop's coordinates and is cut from the monitor's picture (the
// whole monitor when wholeScreen). Closing the source ends the portal's session. Raises
// app::ERecordError when the screen cannot be shared.
std::unique_ptr<app::IScreenSource> OpenScreenCast(bool wholeScreen, const QRect& region, bool cursor,
                                                   const QDBusConnection& connection = QDBusConnection::sessionBus());

} // namespace screencast
