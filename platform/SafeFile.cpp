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

} // namespace

void WriteFileSafely(const std::string& fileName, const std::function<void(TStream&)>& write)
{
    const std::filesystem::path target(fileName);
    std::string pattern = (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) /
                          ("." + target.filename().string() + ".XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        Fail("Cannot create a temporary file beside", fileName);
    const std::string tempName(name.data());
    bool open = true;
    try {
        struct stat existing {};
        mode_t mode = 0;
        if (::stat(fileName.c_str(), &existing) == 0) {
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
    if (::rename(tempName.c_str(), fileName.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempName.c_str());
        errno = error;
        Fail("Cannot replace", fileName);
    }
}

} // namespace platform
