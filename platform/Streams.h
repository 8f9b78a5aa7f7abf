#pragma once
// Byte streams: the abstract stream and its memory and file implementations.
#include "platform/Object.h"

#include <cstdint>
#include <cstdio>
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

    // Checked read and write: fewer bytes than asked raise EReadError / EWriteError.
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);

    // Reads one byte; false when the data has ended.
    bool ReadByte(std::uint8_t& value) { return Read(&value, 1) == 1; }
    void WriteByte(std::uint8_t value) { WriteBuffer(&value, 1); }

    std::string ClassName() const override { return "TStream"; }
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> bytes) : FData(std::move(bytes)) {}

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }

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

class TFileStream : public TStream {
public:
    // Opens for reading (others may read but not write) or creates/truncates for writing.
    TFileStream(const std::string& fileName, TFileMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    // A file opened for reading keeps the size it had when opened.
    std::int64_t Size() override;

    const std::string& FileName() const { return FFileName; }
    std::string ClassName() const override { return "TFileStream"; }

private:
    std::string FFileName;
    std::FILE* FFile = nullptr;
    std::int64_t FReadSize = -1; // -1 when the file is written
};

} // namespace platform
