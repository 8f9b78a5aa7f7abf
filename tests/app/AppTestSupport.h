#pragma once
// What the app suites share: a private folder per test, the services and settings replaced
// by recording ones for the test's scope, and documents built from GIF bytes.
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "platform/SettingsStore.h"
#include "platform/Streams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace apptest {

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "loopcraft-app-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        FPath = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Loads a document from bytes; the test fails when they do not load.
inline std::unique_ptr<gif::TGIFImage> Document(const std::vector<std::uint8_t>& bytes)
{
    auto document = std::make_unique<gif::TGIFImage>();
    platform::TMemoryStream stream(bytes);
    document->LoadFromStream(stream);
    return document;
}

// A test with the message boxes, cursors and settings of its own.
class AppTest : public ::testing::Test {
protected:
    platform::TRecordingServices services;
    platform::TMemorySettingsStore settings;
    TempDir dir;

private:
    platform::TScopedServices FScopedServices{services};
    platform::TScopedSettingsStore FScopedSettings{settings};
};

} // namespace apptest
