#pragma once
// Writing a file so that a failure never leaves it half-written or destroyed.
#include "platform/Streams.h"

#include <functional>
#include <string>

namespace platform {

// Calls write with a stream on a temporary file in the same folder as fileName, then puts the
// temporary file in fileName's place in one step. When write (or anything else) fails, the
// temporary file is removed, fileName is left as it was, and the error propagates. A file that
// is replaced keeps its permissions. A symbolic link is followed: the file it points to is
// replaced (or made) and the link stays. A device or a pipe is written directly, and a name
// for a descriptor of this process (/dev/stdout, /dev/fd/N) through that descriptor, where the
// caller's redirection points it (appending, say).
void WriteFileSafely(const std::string& fileName, const std::function<void(TStream&)>& write);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files WriteFileSafely is writing before
// they end the process as they would have. A signal the process ignores stays ignored. For
// programs that let those signals end them (a command-line tool, not a window that handles them).
void RemoveTemporaryFilesOnSignals();

} // namespace platform
