/*
 * Finds the program's executable and data folders, stats files for size, identity and change
 * stamps, and makes temporary file names, all with POSIX calls. Failures come back as empty text,
 * a zero size or no value.
 */
#include "platform/Folders.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <vector>

namespace platform {

namespace {

std::string FolderOf(const std::string& path)
{
    // Keeps everything up to and including the last slash; a name with no slash gives empty text.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return WithTrailingBackslash(path.substr(0, slash + 1));
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string ModuleFolder()
{
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no terminator and may truncate, so a result that fills the buffer is taken as
    // failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
        return std::string();
    return FolderOf(std::string(buffer.data(), static_cast<std::size_t>(length)));
}

std::string AppFolder()
{
    std::string folder = ModuleFolder();
    if (!folder.empty())
        return ProgramFilesFolder(folder);
    char resolved[PATH_MAX];
    // Falls back to the name the program was started by, resolved to an absolute path.
    if (program_invocation_name != nullptr && realpath(program_invocation_name, resolved) != nullptr)
        return ProgramFilesFolder(FolderOf(resolved));
    return std::string();
}

std::string ProgramFilesFolder(const std::string& executableFolder)
{
    const std::string folder = WithTrailingBackslash(executableFolder);
    // Empty stays empty, so help and Images are never looked for in the current directory.
    if (folder.empty() || IsFolder(folder + "help") || IsFolder(folder + "Images"))
        return folder;
    // bin/ and share/ side by side under one prefix, as `cmake --install` lays them out.
    char resolved[PATH_MAX];
    if (realpath((folder + "../share/loopcraft").c_str(), resolved) != nullptr && IsFolder(resolved))
        return WithTrailingBackslash(resolved);
    return folder;
}

std::string WithTrailingBackslash(const std::string& folder)
{
    if (folder.empty() || folder.back() == '/')
        return folder;
    return folder + '/';
}

bool SameFile(const std::string& first, const std::string& second)
{
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

std::uint32_t FileSizeOf(const std::string& path)
{
    std::string match = path;
    struct stat info {};
    if (stat(match.c_str(), &info) != 0) {
        glob_t found{};
        // When the name itself is not found it is taken as a pattern; with GLOB_NOSORT the first
        // match is whichever glob returns first.
        if (glob(path.c_str(), GLOB_NOSORT, nullptr, &found) != 0 || found.gl_pathc == 0) {
            globfree(&found);
            return 0;
        }
        match = found.gl_pathv[0];
        globfree(&found);
        if (stat(match.c_str(), &info) != 0)
            return 0;
    }
    // A folder has no file size, so it reads as 0.
    if (S_ISDIR(info.st_mode))
        return 0;
    constexpr auto largest = std::numeric_limits<std::uint32_t>::max();
    return info.st_size > static_cast<off_t>(largest) ? largest : static_cast<std::uint32_t>(info.st_size);
}

std::optional<TFileStamp> FileStampOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    TFileStamp stamp;
    stamp.Size = static_cast<std::int64_t>(info.st_size);
    // Seconds and nanoseconds of the last write, joined into one count of nanoseconds.
    stamp.WrittenNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.Device = static_cast<std::uint64_t>(info.st_dev);
    stamp.Inode = static_cast<std::uint64_t>(info.st_ino);
    return stamp;
}

std::string TempFolder()
{
    const char* dir = std::getenv("TMPDIR");
    struct stat info {};
    // TMPDIR is used only when set, non-empty and an existing folder.
    if (dir != nullptr && *dir != '\0' && stat(dir, &info) == 0 && S_ISDIR(info.st_mode))
        return WithTrailingBackslash(dir);
    return "/tmp/";
}

std::string TempFileName(const std::string& folder, const std::string& prefix)
{
    // An empty folder means the current directory; the six X's become the unique part, and .tmp is
    // the kept suffix of 4 characters.
    std::string pattern = WithTrailingBackslash(folder.empty() ? "." : folder) + prefix + "XXXXXX.tmp";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemps creates the file exclusively, so no other process can take the same name; the
    // descriptor is closed and the empty file stays.
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0)
        return std::string();
    close(fd);
    return std::string(name.data());
}

} // namespace platform
