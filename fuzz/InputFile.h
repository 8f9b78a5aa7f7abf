#pragma once
// An input of a fuzz target written to a file in the temporary folder, for readers that open a
// file by name; removed again when done.
#include "platform/Folders.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

class TInputFile {
public:
    TInputFile(const std::uint8_t* data, std::size_t size, const char* prefix)
        : FName(platform::TempFileName(platform::TempFolder(), prefix))
    {
        if (FName.empty()) {
            std::fprintf(stderr, "no temporary file\n");
            std::abort();
        }
        std::ofstream out(FName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", FName.c_str());
            std::abort();
        }
    }
    ~TInputFile() { std::remove(FName.c_str()); }
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;
    const std::string& Name() const { return FName; }

private:
    std::string FName;
};
