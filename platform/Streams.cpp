/*
 * Implements the stream types: a base whose checked reads and writes are built on the virtual
 * Read, Write and Seek, byte streams over vectors, and a buffered stream over a POSIX descriptor.
 * THandleStream keeps two buffers in step with one logical position, FPosition: a read window, and
 * a run of pending writes. The pending run reaches the file before any read, size query or write
 * elsewhere. FHandlePosition tracks the descriptor's own offset so that lseek is called only when
 * that offset differs. OpenReadStream chooses between a file stream and an in-memory copy for
 * pipes and devices.
 */
#include "platform/Streams.h"
#include "platform/SafeFile.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Where a seek from `position` leads; never before the start. The size is asked for only
// when the seek is from the end.
std::int64_t SeekTarget(TStream& stream, std::int64_t position, std::int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: position = offset; break;
    case TSeekOrigin::soCurrent: position += offset; break;
    case TSeekOrigin::soEnd: position = stream.Size() + offset; break;
    }
    // Seeking before the start clamps; seeking past the end does not. Example: -10 from position 4
    // gives 0, while +5 from the end of a 10-byte stream gives 15, and reads there return nothing.
    return std::max<std::int64_t>(position, 0);
}

} // namespace

// Seeks to the end and back, so the position is unchanged afterwards; this suits any stream whose
// Seek returns where it landed.
std::int64_t TStream::Size()
{
    const std::int64_t here = Seek(0, TSeekOrigin::soCurrent);
    const std::int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(here, TSeekOrigin::soBeginning);
    return end;
}

// A stream that fails to move bytes leaves errno as the failing system call set it; a stream
// that merely ran out of data or room of its own leaves it 0.
void TStream::ReadBuffer(void* buffer, std::int64_t count)
{
    // Cleared because an errno left by an earlier, unrelated call would otherwise be reported as
    // the reason.
    errno = 0;
    if (count == 0 || Read(buffer, count) == count)
        return;
    if (const int error = errno; error != 0)
        throw EReadError(std::string("Stream read error. ") + std::strerror(error));
    // The data ended early: the file is cut short rather than unreadable.
    throw EReadError("Stream read error", TErrorKind::ekDamagedData);
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count)
{
    errno = 0;
    if (count == 0 || Write(buffer, count) == count)
        return;
    if (const int error = errno; error != 0)
        throw EWriteError(std::string("Stream write error. ") + std::strerror(error));
    // Unlike a short read, a short write without a system error is not marked as damaged data.
    throw EWriteError("Stream write error");
}

namespace {

std::int64_t ReadBytes(const std::uint8_t* data, std::int64_t size, std::int64_t& position, void* buffer,
                       std::int64_t count)
{
    const std::int64_t available = size - position;
    // Example: size 10, position 8, count 5 copies 2 bytes and moves to 10; at position 12,
    // available is -2, clamped to 0, so nothing is copied and the position stays.
    const std::int64_t n = std::clamp<std::int64_t>(count, 0, std::max<std::int64_t>(available, 0));
    if (n > 0)
        std::memcpy(buffer, data + position, static_cast<std::size_t>(n));
    position += n;
    return n;
}

// Reads bytes another stream holds and keeps unchanged while this one lives.
class TBorrowedBytesStream : public TStream {
public:
    TBorrowedBytesStream(const std::uint8_t* data, std::int64_t size, std::int64_t position)
        : FData(data), FSize(size), FPosition(position)
    {
    }

    std::int64_t Read(void* buffer, std::int64_t count) override
    {
        return ReadBytes(FData, FSize, FPosition, buffer, count);
    }
    // Returning 0 makes WriteBuffer on this stream raise EWriteError.
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        FPosition = SeekTarget(*this, FPosition, offset, origin);
        return FPosition;
    }
    // The length is the one captured at opening, not read again from the data.
    std::int64_t Size() override { return FSize; }

private:
    const std::uint8_t* FData;
    std::int64_t FSize;
    std::int64_t FPosition;
};

} // namespace

TSharedBytesStream::TSharedBytesStream(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
    : FBytes(std::move(bytes))
{
}

std::int64_t TSharedBytesStream::Read(void* buffer, std::int64_t count)
{
    return ReadBytes(FBytes->data(), Size(), FPosition, buffer, count);
}

std::int64_t TSharedBytesStream::Write(const void*, std::int64_t)
{
    throw EStreamError("Invalid stream operation");
}

std::int64_t TSharedBytesStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    FPosition = SeekTarget(*this, FPosition, offset, origin);
    return FPosition;
}

std::unique_ptr<TStream> TSharedBytesStream::OpenConcurrentReader()
{
    // The reader holds a raw pointer into the vector and no share of it, so the bytes must stay
    // owned elsewhere while it lives.
    return std::make_unique<TBorrowedBytesStream>(FBytes->data(), Size(), FPosition);
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count)
{
    return ReadBytes(FData.data(), Size(), FPosition, buffer, count);
}

std::unique_ptr<TStream> TMemoryStream::OpenConcurrentReader()
{
    // The pointer is into FData, which a resizing Write may move, so the reader is valid only
    // while this stream is not written.
    return std::make_unique<TBorrowedBytesStream>(FData.data(), Size(), FPosition);
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    // Writing past the end grows the vector, and resize zero-fills the gap. Example: size 4,
    // position 6, 3 bytes written gives size 9 with bytes 4 and 5 zero.
    const auto end = static_cast<std::size_t>(FPosition + count);
    if (end > FData.size())
        FData.resize(end);
    std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition += count;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    FPosition = SeekTarget(*this, FPosition, offset, origin);
    return FPosition;
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    FData = ReadFileBytes(fileName);
    FPosition = 0;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName)
{
    // For a pipe, OpenReadStream already returns a memory copy, so Size is known here too.
    const std::unique_ptr<TStream> file = OpenReadStream(fileName);
    const std::int64_t size = file->Size();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // If fewer bytes arrive than the size promised, ReadBuffer raises EReadError.
    file->ReadBuffer(bytes.data(), size);
    return bytes;
}

void TMemoryStream::SaveToFile(const std::string& fileName) const
{
    WriteFileSafely(fileName, [this](TStream& file) {
        file.WriteBuffer(FData.data(), static_cast<std::int64_t>(FData.size()));
    });
}

namespace {

// Size of the read window, and the threshold above which reads and writes bypass the buffers;
// pending writes are also written out once they reach it.
constexpr std::size_t WindowCapacity = 64 * 1024;

int OpenFile(const std::string& fileName, TFileMode mode)
{
    // Created files get mode 0666, narrowed by the process umask; O_CLOEXEC keeps the descriptor
    // out of child processes.
    const int handle = mode == TFileMode::fmCreate
                           ? ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)
                           : ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        // Taken at once, before any further call can overwrite errno.
        const std::string reason = std::strerror(errno);
        if (mode == TFileMode::fmCreate)
            throw EFOpenError("Cannot create file \"" + fileName + "\". " + reason);
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
    }
    struct stat info {};
    // Opening a directory read-only succeeds on POSIX, so it is refused here instead.
    if (::fstat(handle, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(handle);
        throw EFOpenError("Cannot open file \"" + fileName + "\". Is a directory");
    }
    return handle;
}

} // namespace

THandleStream::THandleStream(int handle) : FHandle(handle)
{
    const off_t here = ::lseek(handle, 0, SEEK_CUR);
    // lseek fails on a pipe, and the start is then taken as 0; all three positions begin equal, so
    // the empty window and the descriptor agree.
    FPosition = FHandlePosition = FWindowStart = here > 0 ? here : 0;
}

// FHandlePosition stays unused here, since every read goes through pread and Size returns the size
// given.
THandleStream::THandleStream(int handle, TPositional, std::int64_t position, std::int64_t size)
    : FHandle(handle), FPositional(true), FPosition(position), FWindowStart(position), FKnownSize(size)
{
}

std::unique_ptr<TStream> THandleStream::OpenConcurrentReader()
{
    struct stat info {};
    // Pending writes go out first so that the reader sees them, and the size is taken afterwards;
    // a write error, or a file that is not regular, gives none.
    if (!WritePending() || ::fstat(FHandle, &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    return std::unique_ptr<TStream>(
        new THandleStream(FHandle, TPositional{}, FPosition, static_cast<std::int64_t>(info.st_size)));
}

std::int64_t THandleStream::ReadAt(std::int64_t position, std::uint8_t* bytes, std::int64_t count)
{
    if (!FPositional && !MoveHandleTo(position))
        return -1;
    std::int64_t done = 0;
    // read and pread may return fewer bytes than asked, so the loop repeats, and EINTR retries.
    while (done < count) {
        const ssize_t n = FPositional ? ::pread(FHandle, bytes + done, static_cast<std::size_t>(count - done),
                                                static_cast<off_t>(position + done))
                                      : ::read(FHandle, bytes + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // An error or the end before any byte returns the call's own -1 or 0; after some
            // bytes, what arrived is returned and the error waits for the next call.
            if (done == 0)
                return n;
            break;
        }
        done += n;
    }
    // Only plain reads move the descriptor's own offset.
    if (!FPositional)
        FHandlePosition += done;
    return done;
}

THandleStream::~THandleStream()
{
    FlushQuietly();
}

void THandleStream::FlushQuietly() noexcept
{
    WritePending();
}

void THandleStream::Flush()
{
    if (!WritePending())
        throw EWriteError(std::string("Stream write error. ") + std::strerror(FWriteError));
}

bool THandleStream::WritePending()
{
    if (!FPending.empty()) {
        // The buffer is dropped even on failure, so the bytes are not retried; the error stays in
        // FWriteError, and every later call reports it.
        const bool written = WriteAt(FPendingStart, FPending.data(), static_cast<std::int64_t>(FPending.size()));
        // Falls back to EIO when errno is 0, because 0 would read as no error.
        if (!written && FWriteError == 0)
            FWriteError = errno != 0 ? errno : EIO;
        FPending.clear();
    }
    return FWriteError == 0;
}

std::int64_t THandleStream::WriteFailed()
{
    if (FWriteError == 0)
        FWriteError = errno != 0 ? errno : EIO;
    // Left in errno so that WriteBuffer, seeing the short write, reports this error.
    errno = FWriteError;
    return 0;
}

bool THandleStream::MoveHandleTo(std::int64_t position)
{
    // A value of -1, left after a failed write, never matches a position, so the next access seeks
    // first.
    if (FHandlePosition == position)
        return true;
    if (::lseek(FHandle, static_cast<off_t>(position), SEEK_SET) < 0)
        return false;
    FHandlePosition = position;
    return true;
}

bool THandleStream::WriteAt(std::int64_t position, const std::uint8_t* bytes, std::int64_t count)
{
    bool written = MoveHandleTo(position);
    std::int64_t done = 0;
    while (written && done < count) {
        const ssize_t n = ::write(FHandle, bytes + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            written = false;
        else
            done += n;
    }
    if (written) {
        FHandlePosition = position + count;
    } else {
        // Where the descriptor stands is unknown now; the next access seeks first. Flush
        // reports errno, so it stays the failed call's.
        const int error = errno;
        FHandlePosition = -1;
        errno = error;
    }
    return written;
}

bool THandleStream::FillWindow()
{
    if (!FWindow)
        FWindow = std::make_unique_for_overwrite<std::uint8_t[]>(WindowCapacity);
    // Emptied first so that a failed read leaves no stale bytes counted as held.
    FWindowLength = 0;
    const std::int64_t n = ReadAt(FPosition, FWindow.get(), static_cast<std::int64_t>(WindowCapacity));
    FWindowStart = FPosition;
    FWindowLength = std::max<std::int64_t>(n, 0);
    return FWindowLength > 0;
}

std::int64_t THandleStream::Read(void* buffer, std::int64_t count)
{
    if (count <= 0 || !WritePending())
        return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        // Example: with a window starting at 1000 and holding 500 bytes, position 1200 gives
        // offset 200, so up to 300 bytes are copied from memory; a step back to 990 gives -10 and
        // refills the window.
        const std::int64_t offset = FPosition - FWindowStart;
        if (offset >= 0 && offset < FWindowLength) {
            const std::int64_t n = std::min(count - done, FWindowLength - offset);
            std::memcpy(out + done, FWindow.get() + offset, static_cast<std::size_t>(n));
            done += n;
            FPosition += n;
        } else if (count - done >= static_cast<std::int64_t>(WindowCapacity)) {
            // Large reads go straight to the caller's buffer.
            const std::int64_t n = ReadAt(FPosition, out + done, count - done);
            if (n <= 0)
                break;
            done += n;
            FPosition += n;
        } else if (!FillWindow()) {
            break;
        }
    }
    return done;
}

std::int64_t THandleStream::Write(const void* buffer, std::int64_t count)
{
    // Positional readers never write; returning 0 makes WriteBuffer raise.
    if (count <= 0 || FPositional)
        return 0;
    // Any write makes the read window stale, since the file's bytes may now differ from it.
    FWindowLength = 0;
    // Pending bytes must form one contiguous run; a write elsewhere, after a Seek, first writes
    // out what was collected.
    if (!FPending.empty() && FPendingStart + static_cast<std::int64_t>(FPending.size()) != FPosition &&
        !WritePending())
        return WriteFailed();
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (count >= static_cast<std::int64_t>(WindowCapacity)) {
        // Large writes go straight to the file, after what was collected before them.
        if (!WritePending() || !WriteAt(FPosition, bytes, count))
            return WriteFailed();
        FPosition += count;
        return count;
    }
    // A new run starts at the current position; appending then extends it, since contiguity was
    // checked above.
    if (FPending.empty())
        FPendingStart = FPosition;
    FPending.insert(FPending.end(), bytes, bytes + count);
    FPosition += count;
    // Writing the run out once it reaches the window size keeps the buffer bounded.
    if (FPending.size() >= WindowCapacity && !WritePending())
        return WriteFailed();
    return count;
}

std::int64_t THandleStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    // Only FPosition moves, so the window stays usable for a step back; a seek from the end
    // flushes pending writes through Size.
    FPosition = SeekTarget(*this, FPosition, offset, origin);
    return FPosition;
}

std::int64_t THandleStream::Size()
{
    // A stream opened for reading answers with the size kept at opening, skipping the flush and
    // fstat.
    if (FKnownSize >= 0)
        return FKnownSize;
    // Pending writes go out first so that fstat counts them; a failure is kept for Flush.
    WritePending();
    struct stat info {};
    if (::fstat(FHandle, &info) == 0 && S_ISREG(info.st_mode))
        return static_cast<std::int64_t>(info.st_size); // reading past the end does not grow it
    // A pipe has no size of its own: what has come through so far is all that is known.
    return FHandlePosition;
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode)
    : THandleStream(OpenFile(fileName, mode)), FFileName(fileName)
{
    struct stat info {};
    // Only a regular file opened for reading keeps its size, since a created file grows as it is
    // written.
    if (mode == TFileMode::fmOpenRead && ::fstat(Handle(), &info) == 0 && S_ISREG(info.st_mode))
        KeepSize(static_cast<std::int64_t>(info.st_size));
}

TFileStream::~TFileStream()
{
    // Flushed here because the base destructor runs only after the descriptor is closed.
    FlushQuietly();
    ::close(Handle());
}

std::unique_ptr<TStream> OpenReadStream(const std::string& fileName)
{
    auto file = std::make_unique<TFileStream>(fileName, TFileMode::fmOpenRead);
    struct stat info {};
    // A regular file is read in place; anything else is copied into memory so that readers can
    // seek in it and ask its size.
    if (::fstat(file->Handle(), &info) == 0 && S_ISREG(info.st_mode))
        return file;
    auto whole = std::make_unique<TMemoryStream>();
    std::vector<std::uint8_t> chunk(64 * 1024);
    for (;;) {
        const std::int64_t n = file->Read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
        if (n <= 0)
            break;
        // Checked before each chunk is stored, so the copy stays within MaxPipedBytes; 1 << 30
        // shifted right by 20 gives 1024 in the message.
        if (whole->Size() + n > MaxPipedBytes)
            throw EReadError("\"" + fileName + "\" gives more than " + std::to_string(MaxPipedBytes >> 20) +
                                 " MiB; save it to a file first",
                             TErrorKind::ekRefusedBound);
        whole->WriteBuffer(chunk.data(), n);
    }
    // Rewound so that the caller reads from the first byte.
    whole->SetPosition(0);
    return whole;
}

std::int64_t TCancellableStream::Read(void* buffer, std::int64_t count)
{
    // Checked once per call, so a cancel takes effect at the next Read, not during one already
    // running.
    if (FCancel)
        throw Exception("Reading was cancelled");
    return FSource.Read(buffer, count);
}

std::int64_t TCancellableStream::Write(const void*, std::int64_t)
{
    throw Exception("Invalid stream operation");
}

} // namespace platform
