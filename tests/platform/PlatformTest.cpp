// The platform base: streams, rounding and palettes.
#include "platform/Exceptions.h"
#include "platform/Geometry.h"
#include "platform/Palette.h"
#include "platform/SafeFile.h"
#include "platform/Streams.h"
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

using namespace platform;

TEST(MulDiv, RoundsHalvesAwayFromZero)
{
    const struct {
        int a, b, c, expected;
    } cases[] = {{5, 1, 2, 3}, {-5, 1, 2, -3}, {7, 3, 2, 11}, {10, 10, 3, 33}, {20, 10, 3, 67},
                 {1 << 30, 4, 8, 1 << 29}, {5, -1, 2, -3}, {1, 1, 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(MemoryStream, ReadsWritesAndSeeks)
{
    TMemoryStream stream;
    stream.WriteBuffer("abcdef", 6);
    EXPECT_EQ(stream.Size(), 6);
    stream.SetPosition(4);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 8), 2); // plain reads return what is there
    EXPECT_STREQ(buffer, "ef");
    stream.Seek(-3, TSeekOrigin::soEnd);
    EXPECT_THROW(stream.ReadBuffer(buffer, 4), EReadError); // checked reads insist
    stream.SetPosition(8);
    stream.WriteByte('z'); // writing past the end fills the gap with zeros
    EXPECT_EQ(stream.Bytes(), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 'z'}));
    std::uint8_t b = 0;
    EXPECT_FALSE(stream.ReadByte(b));
}

TEST(FileStream, RoundTripsAndReportsMissingFiles)
{
    const auto path = std::filesystem::temp_directory_path() / ("loopcraft-platform-" + std::to_string(::getpid()));
    {
        TFileStream out(path.string(), TFileMode::fmCreate);
        out.WriteBuffer("hello", 5);
    }
    {
        TFileStream in(path.string(), TFileMode::fmOpenRead);
        EXPECT_EQ(in.Size(), 5);
        in.Seek(1, TSeekOrigin::soBeginning);
        char buffer[4] = {};
        in.ReadBuffer(buffer, 3);
        EXPECT_STREQ(buffer, "ell");
        EXPECT_EQ(in.Position(), 4);
    }
    std::filesystem::remove(path);
    try {
        TFileStream missing(path.string(), TFileMode::fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos);
    }
}

// The stream keeps a window of the file and collects writes; every way in and out of those
// buffers must see the same bytes a plain file would.
TEST(FileStream, BufferedReadsAndWritesSeeTheFileAsItIs)
{
    const auto path = std::filesystem::temp_directory_path() / ("loopcraft-buffered-" + std::to_string(::getpid()));
    std::vector<std::uint8_t> bytes(200000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    {
        TFileStream out(path.string(), TFileMode::fmCreate);
        out.WriteBuffer(bytes.data(), 1000);                       // collected
        out.WriteBuffer(bytes.data() + 1000, 150000);              // larger than the buffer
        out.WriteBuffer(bytes.data() + 151000, 49000);
        EXPECT_EQ(out.Size(), 200000);
        out.SetPosition(10);
        out.WriteByte(0xAB); // overwrite behind the end
        bytes[10] = 0xAB;
        std::uint8_t back = 0;
        out.SetPosition(10);
        EXPECT_TRUE(out.ReadByte(back)); // reading sees the collected write
        EXPECT_EQ(back, 0xAB);
        out.Seek(100, TSeekOrigin::soEnd);
        EXPECT_FALSE(out.ReadByte(back)); // a read past the end finds nothing and adds nothing
        EXPECT_EQ(out.Size(), 200000);
        out.Seek(5, TSeekOrigin::soEnd);
        out.WriteByte(0xCD); // a gap past the end reads back as zeros
        bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0xCD});
        out.Flush();
    }
    TFileStream in(path.string(), TFileMode::fmOpenRead);
    ASSERT_EQ(in.Size(), static_cast<std::int64_t>(bytes.size()));
    std::vector<std::uint8_t> got(bytes.size());
    // Small reads across the window's edge, steps back over it, then one large read.
    const std::int64_t edge = 65536;
    in.SetPosition(edge - 3);
    in.ReadBuffer(got.data(), 6);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 6, bytes.begin() + (edge - 3)));
    in.Seek(-4, TSeekOrigin::soCurrent);
    std::uint8_t one = 0;
    ASSERT_TRUE(in.ReadByte(one));
    EXPECT_EQ(one, bytes[edge - 1]);
    in.SetPosition(0);
    EXPECT_EQ(in.Read(got.data(), static_cast<std::int64_t>(got.size()) + 10), static_cast<std::int64_t>(got.size()));
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(in.Position(), in.Size());
    EXPECT_FALSE(in.ReadByte(one));
    in.Seek(-1, TSeekOrigin::soEnd);
    ASSERT_TRUE(in.ReadByte(one));
    EXPECT_EQ(one, 0xCD);
    std::filesystem::remove(path);
}

TEST(Streams, ConcurrentReadersReadTheSameBytesAndLeaveTheStreamAlone)
{
    const auto path = std::filesystem::temp_directory_path() / ("loopcraft-readers-" + std::to_string(::getpid()));
    std::vector<std::uint8_t> bytes(200000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 253);
    TMemoryStream(bytes).SaveToFile(path.string());
    TFileStream file(path.string(), TFileMode::fmOpenRead);
    TMemoryStream memory(bytes);
    for (TStream* stream : {static_cast<TStream*>(&file), static_cast<TStream*>(&memory)}) {
        stream->SetPosition(70000);
        std::uint8_t one = 0;
        ASSERT_TRUE(stream->ReadByte(one)); // the stream has a window of its own by now
        auto first = stream->OpenConcurrentReader();
        auto second = stream->OpenConcurrentReader();
        ASSERT_TRUE(first && second) << stream->ClassName();
        EXPECT_EQ(first->Position(), 70001);
        EXPECT_EQ(first->Size(), static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(first->Write(bytes.data(), 1), 0);
        // Both read everything at once, in pieces across window edges and stepping back.
        auto readAll = [&](TStream& reader, std::vector<std::uint8_t>& got) {
            got.assign(bytes.size(), 0);
            reader.SetPosition(0);
            for (std::size_t at = 0; at < got.size(); at += 1000) {
                const auto n = std::min<std::int64_t>(1000, static_cast<std::int64_t>(got.size() - at));
                reader.ReadBuffer(got.data() + at, n);
                reader.Seek(-1, TSeekOrigin::soCurrent);
                reader.Seek(1, TSeekOrigin::soCurrent);
            }
        };
        std::vector<std::uint8_t> a;
        std::vector<std::uint8_t> b;
        std::thread other([&] { readAll(*second, b); });
        readAll(*first, a);
        other.join();
        EXPECT_EQ(a, bytes);
        EXPECT_EQ(b, bytes);
        EXPECT_EQ(stream->Position(), 70001);
        ASSERT_TRUE(stream->ReadByte(one));
        EXPECT_EQ(one, bytes[70001]);
    }
    // A pipe cannot be read at offsets of one's own.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        THandleStream pipe(ends[0]);
        EXPECT_EQ(pipe.OpenConcurrentReader(), nullptr);
    }
    ::close(ends[0]);
    ::close(ends[1]);
    std::filesystem::remove(path);
}

TEST(FileStream, AFailedWriteIsReportedNotLost)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TFileStream out("/dev/full", TFileMode::fmCreate);
    out.WriteBuffer("data", 4);
    EXPECT_THROW(out.Flush(), EWriteError);
    std::vector<std::uint8_t> big(200000);
    EXPECT_THROW(out.WriteBuffer(big.data(), static_cast<std::int64_t>(big.size())), EWriteError);

    // A call that writes what was collected on the way (Size, here) cannot report the failure
    // itself; the next Flush must.
    TFileStream later("/dev/full", TFileMode::fmCreate);
    later.WriteBuffer("data", 4);
    later.Size();
    EXPECT_THROW(later.Flush(), EWriteError);
    TMemoryStream memory;
    memory.WriteBuffer("data", 4);
    EXPECT_THROW(memory.SaveToFile("/dev/full"), EWriteError);
}

namespace {

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    WriteFileSafely(path.string(),
                    [&text](TStream& out) { out.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size())); });
}

std::string TextOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// Saving must not turn what stands at a name into something else: a link stays a link (its
// file gets the data), a pipe stays a pipe (its reader gets the data), and a name as long as a
// folder allows still gets its temporary file beside it.
TEST(SafeFile, WritesThroughLinksIntoPipesAndUnderLongNames)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("loopcraft-safefile-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    WriteText(dir / "sub" / "kept.gif", "old");
    fs::create_symlink("sub/kept.gif", dir / "link.gif");
    fs::create_symlink("link.gif", dir / "chain.gif");
    fs::create_symlink("sub/new.gif", dir / "dangling.gif");

    WriteText(dir / "chain.gif", "new");
    EXPECT_TRUE(fs::is_symlink(dir / "chain.gif"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.gif"));
    EXPECT_EQ(TextOf(dir / "sub" / "kept.gif"), "new");
    WriteText(dir / "dangling.gif", "made");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.gif"));
    EXPECT_EQ(TextOf(dir / "sub" / "new.gif"), "made");

    const fs::path pipe = dir / "pipe.gif";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    WriteText(pipe, "piped");
    char buffer[16] = {};
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "piped");
    ::close(reader);
    struct stat info {};
    ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // A link the system resolves to no path, as /dev/stdout is on a pipe.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    WriteText("/proc/self/fd/" + std::to_string(ends[1]), "fd");
    EXPECT_EQ(::read(ends[0], buffer, sizeof buffer), 2);
    ::close(ends[0]);
    ::close(ends[1]);

    const fs::path longName = dir / (std::string(250, 'x') + ".gif");
    WriteText(longName, "long");
    EXPECT_EQ(TextOf(longName), "long");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 6); // no temporary left
    fs::remove_all(dir);
}

// A replaced file keeps its permissions, but not the set-user-ID and set-group-ID bits: the new
// file is ours, and a program bit of someone else's file must not come to run as us. A new file
// gets what the creation mask allows.
TEST(SafeFile, AReplacedFileKeepsItsPermissionsButNotSetIdBits)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("loopcraft-safemode-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "a.gif";
    const struct {
        mode_t before;
        mode_t after;
    } cases[] = {
        {06755, 0755}, {04750, 0750}, {02711, 0711}, {01644, 01644}, {0600, 0600}, {0640, 0640},
    };
    for (const auto& c : cases) {
        WriteText(file, "old");
        ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
        WriteText(file, "new");
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.after) << std::oct << c.before;
        EXPECT_EQ(TextOf(file), "new");
    }
    fs::remove(file);
    const mode_t mask = ::umask(027);
    WriteText(file, "fresh");
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    fs::remove_all(dir);
}

// A thread deleted on the main thread after its work is done, before its termination step
// ran, must not wait forever for a step only the main thread can run: deleting it runs the
// step. The step runs from the base destructor, after the subclass is gone, so it is seen in
// the queue of synchronized calls rather than in an override.
TEST(Thread, DeletedAfterItsWorkRunsItsTerminationStep)
{
    struct TRecord {
        std::mutex Mutex;
        std::condition_variable Changed;
        int StepsQueued = 0;
        int Deletions = 0;
        bool StepPendingWhenDeleted = false;
        bool DeleteReturned = false;

        bool WaitFor(const std::function<bool()>& condition)
        {
            std::unique_lock<std::mutex> lock(Mutex);
            return Changed.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::seconds(10), condition);
        }
    };
    struct TWorker : TThread {
        explicit TWorker(TRecord& record) : FRecord(record) {}
        ~TWorker() override
        {
            std::lock_guard<std::mutex> lock(FRecord.Mutex);
            ++FRecord.Deletions;
            FRecord.StepPendingWhenDeleted = FRecord.StepsQueued == 1 && !Finished();
        }
        void Execute() override {}
        TRecord& FRecord;
    };
    SetMainThread();
    while (CheckSynchronize()) {
    }
    // Left allocated when the test gives up early, so that a late worker still finds it.
    auto* record = new TRecord;
    const auto savedWake = WakeMainThread;
    WakeMainThread = [record] {
        std::lock_guard<std::mutex> lock(record->Mutex);
        ++record->StepsQueued;
        record->Changed.notify_all();
    };
    auto* worker = new TWorker(*record);
    worker->Start();
    ASSERT_TRUE(record->WaitFor([record] { return record->StepsQueued > 0; }))
        << "the worker never asked for its termination step";

    // A deletion that waits for a step nobody runs never returns: end the suite with a failure
    // rather than let it hang.
    std::thread watchdog([record] {
        if (!record->WaitFor([record] { return record->DeleteReturned; })) {
            std::fprintf(stderr, "Deleting a finished thread did not return\n");
            std::_Exit(1);
        }
    });
    delete worker;
    {
        std::lock_guard<std::mutex> lock(record->Mutex);
        record->DeleteReturned = true;
        record->Changed.notify_all();
    }
    watchdog.join();
    WakeMainThread = savedWake;

    EXPECT_EQ(record->Deletions, 1);
    EXPECT_TRUE(record->StepPendingWhenDeleted);
    EXPECT_EQ(record->StepsQueued, 1);
    EXPECT_FALSE(CheckSynchronize()) << "the termination step was left in the queue";
    delete record;
}

TEST(Palette, KeepsAtMost256Entries)
{
    HPALETTE palette = CreatePalette(std::vector<TPaletteEntry>(300, TPaletteEntry{1, 2, 3, 0}));
    EXPECT_EQ(PaletteEntries(palette).size(), 256u);
    DeletePalette(palette);
    EXPECT_TRUE(PaletteEntries(nullptr).empty());
}
