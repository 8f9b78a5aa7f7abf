#pragma once
// The desktop portal's screen cast (org.freedesktop.portal.ScreenCast), the way a sandboxed or
// Wayland program is let see the screen: a session is made, the user picks a monitor in the
// desktop's own dialog, and the portal hands over a PipeWire stream of it. Qt's D-Bus module
// carries the calls; each call's answer comes back as the Response signal of a request object,
// which is listened for before the call is made.
#include "app/ScreenCapture.h"

#include <QDBusConnection>
#include <QRect>
#include <QString>

#include <cstdint>

namespace screencast {

// The stream the portal handed over, with the session it belongs to.
struct TScreenCastStream {
    int Fd = -1;            // the PipeWire remote to connect to; the receiver closes it
    std::uint32_t Node = 0; // the stream's node on that remote
    QRect Area;             // where the monitor lies on the desktop (position 0,0 when the portal does not say)
    QString Session;        // the session's object path: closing it ends the cast
};

// Runs the portal's handshake on connection: CreateSession, SelectSources (one monitor, the
// pointer drawn in when cursor and the portal offers that), Start (the user chooses), and
// OpenPipeWireRemote. Raises app::ERecordError when there is no portal, the user declines, or the
// portal fails; answerMilliseconds bounds the wait for each answer (Start waits for the user).
TScreenCastStream StartScreenCast(const QDBusConnection& connection, bool cursor, int answerMilliseconds = 300000);

// Ends a session the portal started.
void CloseScreenCast(const QDBusConnection& connection, const QString& session);

} // namespace screencast
