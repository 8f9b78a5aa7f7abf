#pragma once
// Byte streams: the abstract stream and its memory and file implementations.
#include "platform/Object.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
    // Plain read: returns how many bytes arrived, which may be fewer than count.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    virtual std::int64_t Size();

    // Checked read and write: fewer bytes than asked raise EReadError / EWriteError, with the
    // system's reason when a system call failed.
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);

    // Reads one byte; false when the data has ended.
    bool ReadByte(std::uint8_t& value) { return Read(&value, 1) == 1; }
    void WriteByte(std::uint8_t value) { WriteBuffer(&value, 1); }

    // A second reader of the same bytes, starting at this stream's position, that another
    // thread may use while this stream is only read and outlives it. Nullptr where the stream
    // cannot offer one.
    virtual std::unique_ptr<TStream> OpenConcurrentReader() { return nullptr; }

    std::string ClassName() const override { return "TStream"; }
};

// Reads bytes that others share and only read too, so that one reading of a file can serve
// several readers, on several threads, without a copy. Read-only.
class TSharedBytesStream : public TStream {
public:
    explicit TSharedBytesStream(std::shared_ptr<const std::vector<std::uint8_t>> bytes);

    std::int64_t Read(void* buffer, std::int64_t count) override;
    // Raises "Invalid stream operation".
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FBytes->size()); }
    std::unique_ptr<TStream> OpenConcurrentReader() override;

    std::string ClassName() const override { return "TSharedBytesStream"; }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> FBytes;
    std::int64_t FPosition = 0;
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> bytes) : FData(std::move(bytes)) {}

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }

    std::unique_ptr<TStream> OpenConcurrentReader() override;

    const std::vector<std::uint8_t>& Bytes() const { return FData; }
    void Clear() { FData.clear(); FPosition = 0; }
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

    std::string ClassName() const override { return "TMemoryStream"; }

private:
    std::vector<std::uint8_t> FData;
    std::int64_t FPosition = 0;
};

enum class TFileMode { fmOpenRead, fmCreate };

// A buffered stream on an open descriptor, which it does not close. Reading keeps a window of
// the file, so that the small reads and short steps back of a parser cost no system call;
// writes are collected and reach the descriptor at Flush, when the buffer fills, or before
// anything else touches the file.
class THandleStream : public TStream {
public:
    explicit THandleStream(int handle);
    ~THandleStream() override;
    THandleStream(const THandleStream&) = delete;
    THandleStream& operator=(const THandleStream&) = delete;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override;

    // Hands collected writes to the descriptor; EWriteError when they cannot all be written.
    void Flush();
    int Handle() const { return FHandle; }

    // Offered for regular files: it reads at offsets of its own and never moves the
    // descriptor's.
    std::unique_ptr<TStream> OpenConcurrentReader() override;

protected:
    // A stream only ever read keeps the size the file had when it was opened.
    void KeepSize(std::int64_t size) { FKnownSize = size; }
    // Destructors of derived streams flush before closing; errors there have no one to reach.
    void FlushQuietly() noexcept;

private:
    struct TPositional {};
    // A reader that never writes and reads with pread, leaving the descriptor's offset alone.
    THandleStream(int handle, TPositional, std::int64_t position, std::int64_t size);

    // Writes what was collected; false when it could not, which Flush then reports even if a
    // call in between (Size, Read) had no way to.
    bool WritePending();
    // Keeps the first write error for Flush and leaves it in errno for the caller; returns 0.
    std::int64_t WriteFailed();
    // Puts the descriptor's own offset at position; a system call only when it is elsewhere.
    bool MoveHandleTo(std::int64_t position);
    // Reads until count bytes arrived or the data ends; -1 on an error before any byte.
    std::int64_t ReadAt(std::int64_t position, std::uint8_t* bytes, std::int64_t count);
    bool WriteAt(std::int64_t position, const std::uint8_t* bytes, std::int64_t count);
    bool FillWindow();

    int FHandle;
    bool FPositional = false;
    std::int64_t FPosition = 0;       // where the next read or write happens
    std::int64_t FHandlePosition = 0; // where the descriptor's own offset is
    std::unique_ptr<std::uint8_t[]> FWindow; // allocated by the first read
    std::int64_t FWindowStart = 0;           // file offset of FWindow[0]
    std::int64_t FWindowLength = 0;          // bytes of the file it holds
    std::vector<std::uint8_t> FPending;
    std::int64_t FPendingStart = 0; // file offset of FPending[0]
    std::int64_t FKnownSize = -1;
    int FWriteError = 0; // errno of the first collected write that failed
};

class TFileStream : public THandleStream {
public:
    // Opens for reading (others may read but not write) or creates/truncates for writing.
    TFileStream(const std::string& fileName, TFileMode mode);
    ~TFileStream() override;

    const std::string& FileName() const { return FFileName; }
    std::string ClassName() const override { return "TFileStream"; }

private:
    std::string FFileName;
};

// What a file is read from: the file itself, or, for a pipe or a device, which can neither
// step back nor tell its size as readers need, all it gives (at most MaxPipedBytes) read
// first.
constexpr std::int64_t MaxPipedBytes = std::int64_t{1} << 30;
std::unique_ptr<TStream> OpenReadStream(const std::string& fileName);
// The whole of what OpenReadStream gives.
std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName);

// Reads another stream until cancel is set, then raises an Exception: a reader on a thread of
// its own that another thread may stop without waiting for a file of hundreds of megabytes to
// be read to its end. Read only.
class TCancellableStream : public TStream {
public:
    TCancellableStream(TStream& source, const std::atomic<bool>& cancel) : FSource(source), FCancel(cancel) {}

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return FSource.Seek(offset, origin); }
    std::int64_t Size() override { return FSource.Size(); }
    std::unique_ptr<TStream> OpenConcurrentReader() override { return FSource.OpenConcurrentReader(); }

    std::string ClassName() const override { return "TCancellableStream"; }

private:
    TStream& FSource;
    const std::atomic<bool>& FCancel;
};

} // namespace platform
