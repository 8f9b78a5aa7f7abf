#pragma once
// A PipeWire video stream as the screen recorder's source: the stream's newest picture, cut to a
// region, is what each tick takes. The stream runs on PipeWire's own thread; a picture is copied
// out of the stream's buffer as it arrives, so the compositor gets its buffers back at once.
#include "app/ScreenCapture.h"

#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>

namespace screencast {

// Connects to the PipeWire remote fd (taken over, closed with the source) and to the stream
// node on it, and waits up to waitMilliseconds for the stream's picture size. cut is the region in
// the stream's pixels; an empty one takes the whole picture. onClose runs when the source goes
// (to end the portal's session). Raises app::ERecordError when no stream comes; Grab raises it
// with kind ekAborted once the desktop has ended the stream (a recording then just ends).
std::unique_ptr<app::IScreenSource> OpenPipeWireStream(int fd, std::uint32_t node, const QRect& cut,
                                                       std::function<void()> onClose = {},
                                                       int waitMilliseconds = 10000);

} // namespace screencast
