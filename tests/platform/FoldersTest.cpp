// Folders and files of the running program: trailing separators, file sizes, temporary names.
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform;

// mkdtemp fills in the XXXXXX in place and creates the folder; the result ends in "/" so file
// names can be appended directly, and an empty string marks failure, which each caller asserts
// against.
std::string MakeFolder()
{
    char pattern[] = "/tmp/lc-folders-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made != nullptr ? std::string(made) + "/" : std::string();
}

TEST(Folders, TrailingSeparatorAndTheProgramsOwnFolder)
{
    // An empty path stays empty rather than becoming "/", and a separator already present is not
    // doubled.
    EXPECT_EQ(WithTrailingBackslash(""), "");
    EXPECT_EQ(WithTrailingBackslash("/tmp"), "/tmp/");
    EXPECT_EQ(WithTrailingBackslash("/tmp/"), "/tmp/");
    const std::string module = ModuleFolder();
    ASSERT_FALSE(module.empty());
    EXPECT_EQ(module.back(), '/');
    struct stat info {};
    EXPECT_EQ(stat(module.c_str(), &info), 0);
    EXPECT_EQ(AppFolder(), module);
    EXPECT_EQ(TempFolder().back(), '/');
}

// The build tree keeps help/ and Images/ beside the executable; an installed program finds them
// in share/loopcraft/ beside its bin/; with neither, the executable's folder stays the answer.
TEST(Folders, ProgramFilesBesideTheExecutableOrInTheInstalledLayout)
{
    const std::string root = MakeFolder();
    ASSERT_FALSE(root.empty());
    struct Case {
        const char* name;
        std::vector<std::string> folders; // made under the case's own prefix
        const char* expected;             // relative to that prefix
    };
    // The second case shows that Images alone keeps bin/ even when share/loopcraft exists; in the
    // last, share exists but holds no loopcraft, so bin/ stays.
    const Case cases[] = {
        {"build tree, help", {"bin", "bin/help", "share/loopcraft"}, "bin/"},
        {"build tree, images only", {"bin", "bin/Images", "share/loopcraft"}, "bin/"},
        {"installed", {"bin", "share/loopcraft/help"}, "share/loopcraft/"},
        {"neither", {"bin", "share"}, "bin/"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case builds under its own numbered prefix, root + "0/", "1/" and so on, so one
        // case's folders cannot change another's answer.
        const std::string prefix = root + std::to_string(n++) + "/";
        for (const std::string& folder : c.folders)
            std::filesystem::create_directories(prefix + folder);
        EXPECT_EQ(ProgramFilesFolder(prefix + "bin"), prefix + c.expected) << c.name;
        // With or without the trailing separator the answer is the same, e.g. prefix +
        // "share/loopcraft/" for the installed case.
        EXPECT_EQ(ProgramFilesFolder(prefix + "bin/"), prefix + c.expected) << c.name;
    }
    EXPECT_EQ(ProgramFilesFolder(""), "");
    std::filesystem::remove_all(root);
}

TEST(Folders, FileSizeOfAFileAPatternAndNothing)
{
    const std::string folder = MakeFolder();
    ASSERT_FALSE(folder.empty());
    std::ofstream(folder + "clip.avi") << std::string(1234, 'x');
    EXPECT_EQ(FileSizeOf(folder + "clip.avi"), 1234u);
    // The pattern matches clip.avi, the only file in the folder, so its size comes back.
    EXPECT_EQ(FileSizeOf(folder + "*.avi"), 1234u);
    EXPECT_EQ(FileSizeOf(folder + "missing.avi"), 0u);
    EXPECT_EQ(FileSizeOf(folder), 0u);

    // Past 32 bits the size saturates instead of wrapping to a small number (a sparse file).
    const std::string big = folder + "big.avi";
    std::ofstream(big).close();
    // truncate makes a sparse file of 2^32 + 10 bytes without writing data; its low 32 bits alone
    // would read as 10.
    ASSERT_EQ(truncate(big.c_str(), (off_t{1} << 32) + 10), 0);
    EXPECT_EQ(FileSizeOf(big), 0xFFFFFFFFu);
    std::remove(big.c_str());
    std::remove((folder + "clip.avi").c_str());
    rmdir(folder.c_str());
}

TEST(Folders, TempFileNamesAreCreatedAndUniqueAcrossThreads)
{
    const std::string folder = MakeFolder();
    ASSERT_FALSE(folder.empty());
    constexpr int threads = 4;
    constexpr int perThread = 50;
    std::vector<std::vector<std::string>> names(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                names[t].push_back(TempFileName(folder, "~LC"));
        });
    for (std::thread& worker : workers)
        worker.join();
    std::set<std::string> unique;
    for (const auto& list : names)
        for (const std::string& name : list) {
            // rfind at position 0 tests only that the name starts with folder + "~LC".
            EXPECT_EQ(name.rfind(folder + "~LC", 0), 0u) << name;
            struct stat info {};
            // A successful stat shows the name's file already exists, not just that a name was
            // chosen.
            EXPECT_EQ(stat(name.c_str(), &info), 0) << name;
            unique.insert(name);
        }
    // 4 threads times 50 names is 200; a smaller set means two names collided.
    EXPECT_EQ(unique.size(), std::size_t{threads * perThread});
    for (const std::string& name : unique)
        std::remove(name.c_str());
    rmdir(folder.c_str());

    // A folder that does not exist yields an empty name.
    EXPECT_EQ(TempFileName("/nonexistent/folder", "~LC"), "");
}

} // namespace
