#include "screencast/ScreenCast.h"

#include "screencast/PipeWireSource.h"
#include "screencast/ScreenCastPortal.h"

namespace screencast {

std::unique_ptr<app::IScreenSource> OpenScreenCast(bool wholeScreen, const QRect& region, bool cursor,
                                                   const QDBusConnection& connection)
{
    const TScreenCastStream stream = StartScreenCast(connection, cursor);
    // The region is where it lies on the desktop; the stream's pixels start at its monitor's corner.
    const QRect cut = wholeScreen ? QRect() : region.translated(-stream.Area.topLeft());
    return OpenPipeWireStream(stream.Fd, stream.Node, cut,
                              [connection, session = stream.Session] { CloseScreenCast(connection, session); });
}

} // namespace screencast
