#include "platform/SafeFile.h"
#include "platform/Exceptions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& fileName)
{
    throw EWriteError(what + " \"" + fileName + "\". " + std::strerror(errno));
}

// The file a name stands for, its symbolic links followed to the end: saving through a link
// replaces the file it points to and keeps the link.
std::filesystem::path FollowLinks(const std::string& fileName)
{
    std::filesystem::path path(fileName);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)))
            return path;
        const std::filesystem::path next = std::filesystem::read_symlink(path, error);
        if (error)
            return path;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    errno = ELOOP;
    Fail("Cannot write", fileName);
}

// A device or a pipe cannot be replaced, and holds nothing a failed write could destroy: it
// is written directly, the whole output at once.
void WriteInPlace(const std::string& fileName, const std::function<void(TStream&)>& write)
{
    TMemoryStream output;
    write(output);
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("Cannot write", fileName);
    const std::vector<std::uint8_t>& bytes = output.Bytes();
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            errno = error;
            Fail("Cannot write", fileName);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        Fail("Cannot write", fileName);
}

// The temporary file's name: the target's with a dot before and a random suffix after, cut
// so that it stays within the longest name a folder takes.
std::string TemporaryPattern(const std::filesystem::path& target)
{
    constexpr std::size_t MaxName = 255;
    constexpr std::size_t Added = 8; // "." before, ".XXXXXX" after
    std::string name = target.filename().string();
    if (name.size() > MaxName - Added)
        name.resize(MaxName - Added);
    const std::filesystem::path folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    return folder / ("." + name + ".XXXXXX");
}

} // namespace

void WriteFileSafely(const std::string& fileName, const std::function<void(TStream&)>& write)
{
    // Asked before following links ourselves: the system also resolves links that name no
    // path, such as /dev/stdout on a pipe.
    struct stat existing {};
    const bool exists = ::stat(fileName.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        WriteInPlace(fileName, write);
        return;
    }
    const std::filesystem::path target = FollowLinks(fileName);
    const std::string pattern = TemporaryPattern(target);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        Fail("Cannot create a temporary file beside", fileName);
    const std::string tempName(name.data());
    bool open = true;
    try {
        mode_t mode = 0;
        if (exists) {
            mode = existing.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::fchmod(fd, mode);
        THandleStream stream(fd);
        write(stream);
        stream.Flush();
        if (::fsync(fd) != 0)
            Fail("Cannot write", fileName);
        open = false;
        if (::close(fd) != 0)
            Fail("Cannot write", fileName);
    } catch (...) {
        if (open)
            ::close(fd);
        ::unlink(tempName.c_str());
        throw;
    }
    if (::rename(tempName.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempName.c_str());
        errno = error;
        Fail("Cannot replace", fileName);
    }
}

} // namespace platform
