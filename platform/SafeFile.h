#pragma once
// Writing a file so that a failure never leaves it half-written or destroyed, and the temporary
// files that takes (or that a stream read into a file takes) gone however the program ends.
#include "platform/Streams.h"

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Calls write with a stream on a temporary file in the same folder as fileName, then puts the
// temporary file in fileName's place in one step. When write (or anything else) fails, the
// temporary file is removed, fileName is left as it was, and the error propagates. A file that
// is replaced keeps its permissions but the set-user-ID and set-group-ID bits, which a file we
// wrote must not carry. A symbolic link is followed: the file it points to is
// replaced (or made) and the link stays. A device or a pipe is written directly, and a name
// for a descriptor of this process (/dev/stdout, /dev/fd/N) through that descriptor, where the
// caller's redirection points it (appending, say).
void WriteFileSafely(const std::string& fileName, const std::function<void(TStream&)>& write);

// Makes the signals that end a process from outside it (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPIPE, and the resource limits' SIGXFSZ and
// SIGXCPU) remove the temporary files WriteFileSafely is writing before they end the process as
// they would have. A signal the process ignores stays ignored. For programs that let those
// signals end them (a command-line tool, not a window that handles them).
void RemoveTemporaryFilesOnSignals();

// What fileName gives, as a file that can be read from any place and whose size is known: the
// file itself when it is a regular file, else (a pipe, /dev/stdin, a terminal) a copy of all it
// gives in a new file of the temporary folder. A stream that gives more than maxBytes raises
// EReadError (kind ekRefusedBound) with tooLarge as its text, without reading further. The copy
// is removed when the object goes, and by the signals RemoveTemporaryFilesOnSignals handles.
class TSeekableInput {
public:
    TSeekableInput(const std::string& fileName, std::int64_t maxBytes, const std::string& tooLarge);
    ~TSeekableInput();
    TSeekableInput(const TSeekableInput&) = delete;
    TSeekableInput& operator=(const TSeekableInput&) = delete;

    // The name to read: fileName, or the copy.
    const std::string& FileName() const { return FFileName; }

private:
    void Release();

    std::string FFileName;
    bool FCopied = false;
    int FPendingSlot = -1; // where the signal handlers find the copy's name, when they do
};

} // namespace platform
