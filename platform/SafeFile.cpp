#include "platform/SafeFile.h"
#include "platform/Exceptions.h"
#include "platform/Folders.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <pthread.h>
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

// Writes all of bytes to fd; false, with errno set, when it cannot.
bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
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
    if (!WriteAll(fd, output.Bytes())) {
        const int error = errno;
        ::close(fd);
        errno = error;
        Fail("Cannot write", fileName);
    }
    if (::close(fd) != 0)
        Fail("Cannot write", fileName);
}

// The descriptor of this process a name such as /dev/stdout or /dev/fd/3 stands for, or -1.
// Such a name is a redirection the caller made, perhaps appending to a file: the output goes
// where the descriptor points, at its offset and with its flags, and nothing is replaced.
int DescriptorNamed(const std::string& fileName)
{
    if (fileName == "/dev/stdout")
        return STDOUT_FILENO;
    if (fileName == "/dev/stderr")
        return STDERR_FILENO;
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (fileName.size() <= prefix.size() || fileName.compare(0, prefix.size(), prefix) != 0 ||
            fileName.size() - prefix.size() > 9)
            continue;
        const std::string digits = fileName.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") == std::string::npos)
            return std::stoi(digits);
    }
    return -1;
}

// The file creation mask, read without changing it: umask() only reads it by setting it,
// which would hand a thread creating a file meanwhile a mask of 0.
mode_t CreationMask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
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

// The temporary files being written, for a signal handler to remove. A handler may only read
// memory and make async-signal-safe calls: the names sit in fixed buffers, and a slot's state,
// a lock-free atomic, says when its name may be read.
struct TPendingTemporary {
    enum : int { Free, Filling, Armed };
    std::atomic<int> State{Free};
    char Name[4096];
};
static_assert(std::atomic<int>::is_always_lock_free);
TPendingTemporary PendingTemporaries[16];

// Records name for the signal handler; nullptr when every slot is taken (or the name is too long
// to keep), and that file is then only removed by an orderly failure.
TPendingTemporary* Arm(const std::string& name)
{
    if (name.size() >= sizeof PendingTemporaries[0].Name)
        return nullptr;
    for (TPendingTemporary& slot : PendingTemporaries) {
        int expected = TPendingTemporary::Free;
        if (slot.State.compare_exchange_strong(expected, TPendingTemporary::Filling)) {
            std::memcpy(slot.Name, name.c_str(), name.size() + 1);
            slot.State.store(TPendingTemporary::Armed);
            return &slot;
        }
    }
    return nullptr;
}

void Disarm(TPendingTemporary* slot)
{
    if (slot != nullptr)
        slot->State.store(TPendingTemporary::Free);
}

// Every signal that ends the process by default and comes from outside it: a user or a
// program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2), a timer (SIGALRM, SIGVTALRM,
// SIGPROF), a reader gone from a pipe (SIGPIPE), a resource limit (SIGXFSZ for the file size,
// SIGXCPU). The faults the program itself would cause (SIGSEGV and the like) are left alone.
constexpr int CleanupSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGPIPE, SIGXFSZ, SIGXCPU};

extern "C" void RemoveTemporariesAndDie(int signal)
{
    const int savedErrno = errno;
    for (TPendingTemporary& slot : PendingTemporaries)
        if (slot.State.load() == TPendingTemporary::Armed)
            ::unlink(slot.Name);
    errno = savedErrno;
    // The handler was installed with SA_RESETHAND: the default action is back, and the signal,
    // blocked while the handler runs, ends the process as soon as the handler returns.
    ::raise(signal);
}

// Holds the cleanup signals back while it lives, so that a temporary file is never made
// without its name recorded.
class TCleanupSignalsBlocked {
public:
    TCleanupSignalsBlocked()
    {
        sigset_t signals;
        sigemptyset(&signals);
        for (const int signal : CleanupSignals)
            sigaddset(&signals, signal);
        ::pthread_sigmask(SIG_BLOCK, &signals, &FPrevious);
    }
    ~TCleanupSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr); }
    TCleanupSignalsBlocked(const TCleanupSignalsBlocked&) = delete;
    TCleanupSignalsBlocked& operator=(const TCleanupSignalsBlocked&) = delete;

private:
    sigset_t FPrevious;
};

} // namespace

void RemoveTemporaryFilesOnSignals()
{
    for (const int signal : CleanupSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue; // started ignoring it (nohup, a background job): keep ignoring it
        struct sigaction action {};
        action.sa_handler = RemoveTemporariesAndDie;
        sigemptyset(&action.sa_mask);
        for (const int other : CleanupSignals)
            sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}

TSeekableInput::TSeekableInput(const std::string& fileName, std::int64_t maxBytes, const std::string& tooLarge)
    : FFileName(fileName)
{
    struct stat info {};
    if (::stat(fileName.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return; // a regular file, or one whose reader will say why it cannot be read
    const int source = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return;
    std::string pattern = TempFolder() + "loopcraft-input-XXXXXX";
    int fd = -1;
    {
        const TCleanupSignalsBlocked blocked;
        fd = ::mkstemp(pattern.data());
        if (fd >= 0)
            if (TPendingTemporary* slot = Arm(pattern))
                FPendingSlot = static_cast<int>(slot - PendingTemporaries);
    }
    if (fd < 0) {
        const int error = errno;
        ::close(source);
        errno = error;
        throw EReadError("Cannot copy \"" + fileName + "\" to a temporary file. " + std::strerror(errno));
    }
    FFileName = pattern;
    FCopied = true;
    std::vector<std::uint8_t> chunk(64 * 1024);
    std::int64_t copied = 0;
    std::string failure;
    for (;;) {
        const ssize_t n = ::read(source, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failure = "Cannot read \"" + fileName + "\". " + std::strerror(errno);
            break;
        }
        if (n == 0)
            break;
        copied += n;
        if (copied > maxBytes) {
            failure = tooLarge;
            break;
        }
        chunk.resize(static_cast<std::size_t>(n));
        if (!WriteAll(fd, chunk)) {
            failure = "Cannot copy \"" + fileName + "\" to a temporary file. " + std::string(std::strerror(errno));
            break;
        }
        chunk.resize(64 * 1024);
    }
    ::close(source);
    if (::close(fd) != 0 && failure.empty())
        failure = "Cannot copy \"" + fileName + "\" to a temporary file. " + std::string(std::strerror(errno));
    if (!failure.empty()) {
        const bool refused = failure == tooLarge;
        Release();
        throw EReadError(failure, refused ? TErrorKind::ekRefusedBound : TErrorKind::ekIOFailure);
    }
}

TSeekableInput::~TSeekableInput() { Release(); }

void TSeekableInput::Release()
{
    if (FCopied)
        ::unlink(FFileName.c_str());
    if (FPendingSlot >= 0)
        Disarm(&PendingTemporaries[FPendingSlot]);
    FCopied = false;
    FPendingSlot = -1;
}

void WriteFileSafely(const std::string& fileName, const std::function<void(TStream&)>& write)
{
    if (const int descriptor = DescriptorNamed(fileName); descriptor >= 0 && ::fcntl(descriptor, F_GETFD) != -1) {
        TMemoryStream output;
        write(output);
        if (!WriteAll(descriptor, output.Bytes()))
            Fail("Cannot write", fileName);
        return;
    }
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
    TPendingTemporary* pending = nullptr;
    int fd = -1;
    {
        const TCleanupSignalsBlocked blocked;
        fd = ::mkstemp(name.data());
        if (fd >= 0)
            pending = Arm(name.data());
    }
    if (fd < 0)
        Fail("Cannot create a temporary file beside", fileName);
    const std::string tempName(name.data());
    bool open = true;
    try {
        mode_t mode = 0;
        if (exists) {
            // The new file is ours, not the one it replaces: a program or folder bit that ran as
            // the old file's owner or group would now run as whoever wrote it.
            mode = existing.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
        } else {
            mode = 0666 & ~CreationMask();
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
        Disarm(pending);
        throw;
    }
    if (::rename(tempName.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempName.c_str());
        Disarm(pending);
        errno = error;
        Fail("Cannot replace", fileName);
    }
    Disarm(pending);
}

} // namespace platform
