#pragma once
// Folders and files of the running program: where it lives, where temporary files go, and a
// file's size. Failures show as an empty text or a zero size, never as an exception.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The folder of the program's own executable, ending in "/", or empty when it cannot be had.
std::string ModuleFolder();
// The folder of the program's own files (help/ and Images/), ending in "/": ProgramFilesFolder of
// ModuleFolder, or of the folder of the name the program was started by.
std::string AppFolder();
// Where a program whose executable lies in executableFolder keeps its files: that folder itself
// when it holds help/ or Images/ (the build tree), else the installed layout's
// executableFolder/../share/loopcraft/ when that exists, else executableFolder unchanged.
std::string ProgramFilesFolder(const std::string& executableFolder);
// An empty text stays empty; otherwise "/" is appended unless the text ends in it.
std::string WithTrailingBackslash(const std::string& folder);

// Size of the file in bytes; 0 when nothing matches. The path may hold wildcards; the first
// match counts. Sizes past 32 bits read as the largest 32-bit size rather than wrapping, so that
// a size limit cannot be passed by a file of 4 GiB and a little.
std::uint32_t FileSizeOf(const std::string& path);

// What tells a file that changed since it was last seen, short of reading it: its size, when it
// was last written, and which file the name leads to (one put in its place is another file).
struct TFileStamp {
    std::int64_t Size = 0;
    std::int64_t WrittenNs = 0;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool operator==(const TFileStamp&) const = default;
};
// None when the file cannot be reached.
std::optional<TFileStamp> FileStampOf(const std::string& path);

// Whether the two names stand for one file (the same device and inode: links and other
// spellings of a name count); false when either cannot be found.
bool SameFile(const std::string& first, const std::string& second);

// The system's folder for temporary files ($TMPDIR, else /tmp), ending in "/".
std::string TempFolder();
// Creates a new empty file with a unique name in folder, starting with prefix, and returns its
// name; empty on failure. Unique also against other processes making names at the same time.
std::string TempFileName(const std::string& folder, const std::string& prefix);

} // namespace platform
