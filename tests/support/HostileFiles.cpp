#include "support/HostileFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// A record: its type, its length (one byte below 255, else 255 and 16 bits), its data.
void AppendWpgRecord(ByteVector& bytes, std::uint8_t type, const ByteVector& data)
{
    bytes.push_back(type);
    // Sizes 0 to 254 fit in one length byte. 255 is the marker for the long form, so a size of
    // exactly 255 takes three bytes: FF FF 00.
    if (data.size() < 0xFF) {
        bytes.push_back(static_cast<std::uint8_t>(data.size()));
    } else {
        if (data.size() >= 0x8000)
            throw std::invalid_argument("a WPG record of this builder holds less than 32 KiB");
        // The marker is followed by the size, low byte first: 300 bytes of data give FF 2C 01.
        bytes.push_back(0xFF);
        bytes.push_back(static_cast<std::uint8_t>(data.size()));
        bytes.push_back(static_cast<std::uint8_t>(data.size() >> 8));
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
}

// The 16-byte file header (level 1, records from offset 16) and the start record.
ByteVector WpgStart()
{
    ByteVector bytes = {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0};
    AppendWpgRecord(bytes, 0x0F, {1, 0, 0, 0, 0, 0});
    return bytes;
}

void AppendWpgEnd(ByteVector& bytes) { AppendWpgRecord(bytes, 0x10, {}); }

constexpr const char* Programs[] = {
    "gs", "gsx", "gsc", "rsvg", "rsvg-convert", "inkscape", "convert", "magick", "gm", "curl", "wget",
    "xdg-open", "ralcgm", "fig2dev", "dvips", "hp2xx", "html2ps", "dcraw", "mpeg2decode", "pdftoppm",
    "ilbmtoppm", "dot",
};

// Sets the variable back to value if it was set before, and removes it if it was not.
void Restore(const char* variable, bool had, const std::string& value)
{
    if (had)
        ::setenv(variable, value.c_str(), 1);
    else
        ::unsetenv(variable);
}

} // namespace

ByteVector WpgWithPostScriptRecord(const std::string& payload)
{
    ByteVector bytes = WpgStart();
    // Eight bytes of the record's own header, then the PostScript.
    ByteVector record(8, 0);
    record.insert(record.end(), payload.begin(), payload.end());
    // The record's data is 8 + payload size bytes, so any payload of 247 bytes or more takes the
    // three-byte length form.
    AppendWpgRecord(bytes, 0x11, record);
    AppendWpgEnd(bytes);
    return bytes;
}

ByteVector WpgBitmap()
{
    ByteVector bytes = WpgStart();
    AppendWpgRecord(bytes, 0x0E, {0, 0, 3, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255});
    // Width, height, bits per pixel, no resolution; then each row as one literal run of 4.
    AppendWpgRecord(bytes, 0x0B, {4, 0, 2, 0, 8, 0, 0, 0, 0, 0, 4, 0, 0, 1, 1, 4, 0, 2, 1, 1});
    AppendWpgEnd(bytes);
    return bytes;
}

std::string LoopingPostScript()
{
    return "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 10 10\n%%Pages: 1\n%%EndComments\n{} loop\nshowpage\n";
}

std::string SvgEmbedding(const std::string& privateFile, const std::string& url)
{
    return "<?xml version=\"1.0\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "width=\"8\" height=\"8\">\n"
           "<image x=\"0\" y=\"0\" width=\"4\" height=\"8\" xlink:href=\"" +
           privateFile +
           "\"/>\n"
           "<image x=\"4\" y=\"0\" width=\"4\" height=\"8\" xlink:href=\"" +
           url + "\"/>\n</svg>\n";
}

TEscapeWatch::TEscapeWatch()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "loopcraft-escape-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the name of the folder it
    // created.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder for the escape watch");
    FFolder = pattern;
    const std::filesystem::path folder(FFolder);
    std::filesystem::create_directories(folder / "bin");
    std::filesystem::create_directories(folder / "tmp");
    const std::string log = (folder / "ran.log").string();
    for (const char* program : Programs) {
        const std::filesystem::path script = folder / "bin" / program;
        std::ofstream(script) << "#!/bin/sh\necho " << program << " >> '" << log << "'\nexit 1\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    FPrivateFile = (folder / "private.png").string();
    std::ofstream(FPrivateFile, std::ios::binary) << "\x89PNG\r\n\x1a\n not to be read";

    // Non-blocking, so PrivateFileOpened returns at once when no event has arrived.
    FInotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FInotify < 0 || ::inotify_add_watch(FInotify, FPrivateFile.c_str(), IN_OPEN | IN_ACCESS) < 0)
        throw std::runtime_error("cannot watch the private file");

    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address is bound with port 0, so the kernel picks a free loopback port. getsockname then
    // writes the chosen port back into address.
    socklen_t length = sizeof address;
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FListener, 8) != 0 || ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on a local port");
    FPort = ntohs(address.sin_port);

    // Old values are kept only when the variable is set, so the destructor can tell an unset
    // variable from an empty one.
    if (const char* path = std::getenv("PATH")) {
        FHadPath = true;
        FOldPath = path;
    }
    if (const char* tmpdir = std::getenv("TMPDIR")) {
        FHadTmpdir = true;
        FOldTmpdir = tmpdir;
    }
    ::setenv("PATH", ((folder / "bin").string() + (FHadPath ? ":" + FOldPath : "")).c_str(), 1);
    ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
}

TEscapeWatch::~TEscapeWatch()
{
    Restore("PATH", FHadPath, FOldPath);
    Restore("TMPDIR", FHadTmpdir, FOldTmpdir);
    ::close(FInotify);
    ::close(FListener);
    std::error_code ignored;
    // The error_code overload keeps removal errors from throwing out of the destructor.
    std::filesystem::remove_all(FFolder, ignored);
}

std::string TEscapeWatch::Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/picture.png"; }

std::vector<std::string> TEscapeWatch::ProgramsRun() const
{
    std::ifstream log(std::filesystem::path(FFolder) / "ran.log");
    std::vector<std::string> names;
    for (std::string name; std::getline(log, name);)
        names.push_back(name);
    return names;
}

bool TEscapeWatch::PrivateFileOpened()
{
    alignas(inotify_event) char events[4096];
    // A failed non-blocking read (no events queued) gives false. Events that are read are removed
    // from the queue, so a later call only sees events that came after.
    return ::read(FInotify, events, sizeof events) > 0;
}

bool TEscapeWatch::ConnectionMade()
{
    pollfd pending{FListener, POLLIN, 0};
    // The timeout is zero, so this never waits. Connections are never accepted, so once one is
    // queued every later call also returns true.
    return ::poll(&pending, 1, 0) == 1;
}

std::vector<std::string> TEscapeWatch::TemporaryFilesLeft() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(FFolder) / "tmp"))
        names.push_back(entry.path().filename().string());
    // Sorted, because directory iteration order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testsupport
