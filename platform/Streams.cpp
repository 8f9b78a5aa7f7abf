#include "platform/Streams.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace platform {

std::int64_t TStream::Size()
{
    const std::int64_t here = Seek(0, TSeekOrigin::soCurrent);
    const std::int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(here, TSeekOrigin::soBeginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count)
{
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count)
{
    const std::int64_t available = Size() - FPosition;
    const std::int64_t n = std::clamp<std::int64_t>(count, 0, std::max<std::int64_t>(available, 0));
    if (n > 0)
        std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    const auto end = static_cast<std::size_t>(FPosition + count);
    if (end > FData.size())
        FData.resize(end);
    std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition += count;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition += offset; break;
    case TSeekOrigin::soEnd: FPosition = Size() + offset; break;
    }
    FPosition = std::max<std::int64_t>(FPosition, 0);
    return FPosition;
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    TFileStream file(fileName, TFileMode::fmOpenRead);
    const std::int64_t size = file.Size();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.ReadBuffer(bytes.data(), size);
    FData = std::move(bytes);
    FPosition = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) const
{
    TFileStream file(fileName, TFileMode::fmCreate);
    file.WriteBuffer(FData.data(), static_cast<std::int64_t>(FData.size()));
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : FFileName(fileName)
{
    FFile = std::fopen(fileName.c_str(), mode == TFileMode::fmCreate ? "w+b" : "rb");
    if (FFile == nullptr) {
        const std::string reason = std::strerror(errno);
        if (mode == TFileMode::fmCreate)
            throw EFOpenError("Cannot create file \"" + fileName + "\". " + reason);
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
    }
    struct stat info {};
    if (fstat(fileno(FFile), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(FFile);
        FFile = nullptr;
        throw EFOpenError("Cannot open file \"" + fileName + "\". Is a directory");
    }
    if (mode == TFileMode::fmOpenRead && S_ISREG(info.st_mode))
        FReadSize = static_cast<std::int64_t>(info.st_size);
}

std::int64_t TFileStream::Size()
{
    // Asking a buffered stream for its end discards the buffer it has read ahead.
    return FReadSize >= 0 ? FReadSize : TStream::Size();
}

TFileStream::~TFileStream()
{
    if (FFile != nullptr)
        std::fclose(FFile);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    return static_cast<std::int64_t>(std::fread(buffer, 1, static_cast<std::size_t>(count), FFile));
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    return static_cast<std::int64_t>(std::fwrite(buffer, 1, static_cast<std::size_t>(count), FFile));
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    if (!(origin == TSeekOrigin::soCurrent && offset == 0))
        fseeko(FFile, static_cast<off_t>(offset), whence);
    return static_cast<std::int64_t>(ftello(FFile));
}

} // namespace platform
