// Files from anywhere: every input kept in fuzz/regressions, every public sample file, and every
// truncated prefix of a few animated files either loads or fails with a library error, and what
// loads survives rendering (plain and dithered), playback onto a canvas, and a save whose copy
// loads back with the same images.
//
// Bounds, documented in README.md ("Limits on untrusted input"): each file, with everything
// done to it, takes less than MaxSecondsPerFile, and the process's peak resident memory stays
// below MaxResidentBytes. Both are generous on purpose - they hold under the sanitizer build on
// a busy two-core machine - and catch a hang or an allocation without bound, not slowness.
// They hold at the fuzzers' bound on a document's pixels, which fuzz/Exercise.h sets for every
// process that includes it; the default bound alone would allow more memory than that.
#include "fuzz/Exercise.h"
#include "fuzz/SeedFixtures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr double MaxSecondsPerFile = 60;
constexpr std::int64_t MaxResidentBytes = std::int64_t{4} << 30;

exercise::Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int64_t PeakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return std::int64_t{usage.ru_maxrss} * 1024; // kilobytes on Linux
}

struct Outcome {
    bool loaded = false;
    bool saved = false;
};

// Everything the editor may do with an opened file; faults become test failures naming what.
Outcome Exercise(const exercise::Bytes& bytes, const std::string& what)
{
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    try {
        gif::TGIFImage document;
        outcome.loaded = exercise::Load(document, bytes);
        if (outcome.loaded) {
            exercise::RenderFrames(document, gif::MaxFramePixels);
            exercise::Compose(document, platform::MaxBitmapPixels);
            const exercise::RoundTripResult copy = exercise::RoundTrip(document);
            outcome.saved = copy.saved;
            EXPECT_EQ(copy.problem, "") << what;
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": not a library error: " << e.what();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, MaxSecondsPerFile) << what;
    EXPECT_LT(PeakResidentBytes(), MaxResidentBytes) << what;
    return outcome;
}

std::vector<fs::path> FilesUnder(const fs::path& root, const std::set<std::string>& skipExtensions)
{
    std::vector<fs::path> files;
    if (!fs::is_directory(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || skipExtensions.count(entry.path().extension().string()) != 0)
            continue;
        const std::string name = entry.path().filename().string();
        if (name.rfind("LICENSE", 0) == 0 || name.rfind("COPYING", 0) == 0 || name.rfind("README", 0) == 0)
            continue;
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Loads every prefix of bytes shorter than the whole.
void ExerciseEveryPrefix(const exercise::Bytes& bytes, const std::string& what)
{
    int loaded = 0;
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        const exercise::Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        loaded += Exercise(prefix, what + " cut at " + std::to_string(length)).loaded ? 1 : 0;
        if (::testing::Test::HasFailure())
            return; // one failing prefix says it; the next hundred would say it again
    }
    std::cout << what << ": " << loaded << " of " << bytes.size() << " prefixes loaded\n";
}

} // namespace

TEST(Hostile, FuzzRegressionInputs)
{
    ASSERT_EQ(gif::MaxDocumentPixels, std::int64_t{1} << 29);
    const auto files = FilesUnder(LOOPCRAFT_FUZZ_REGRESSIONS_DIR, {".md", ".txt"});
    ASSERT_FALSE(files.empty()) << "no regression inputs in " << LOOPCRAFT_FUZZ_REGRESSIONS_DIR;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        if (name.rfind("import-", 0) == 0) {
            // The import fuzzer's inputs: two bytes of settings, then a bitmap, icon or metafile.
            EXPECT_EQ(exercise::Import(ReadAll(file), platform::MaxBitmapPixels), "") << name;
            continue;
        }
        if (name.rfind("optimize-", 0) == 0) {
            EXPECT_EQ(exercise::OptimizedPlaysTheSame(ReadAll(file), gif::MaxDocumentPixels), "") << name;
        }
        Exercise(ReadAll(file), name);
    }
}

TEST(Hostile, EverySampleFile)
{
    const auto files = FilesUnder(LOOPCRAFT_CORPUS_DIR, {".md", ".txt", ".csv", ".rgb", ".map", ".dmp", ".png",
                                                         ".json", ".py", ".icc", ".ico"});
    if (files.empty())
        GTEST_SKIP() << "no sample folder at " << LOOPCRAFT_CORPUS_DIR;
    int loaded = 0;
    for (const fs::path& file : files)
        loaded += Exercise(ReadAll(file), file.string()).loaded ? 1 : 0;
    std::cout << files.size() << " sample files, " << loaded << " loaded\n";
}

TEST(Hostile, EveryPrefixOfBuiltFixtures)
{
    for (const auto& [name, bytes] : exercise::SeedFixtures())
        ExerciseEveryPrefix(bytes, name);
}

TEST(Hostile, EveryPrefixOfAnimatedSamples)
{
    // Real animations with disposal to previous, comments, local tables and frames off the
    // screen; small, so every one of their prefixes is tried.
    const char* const samples[] = {
        "libvips/test/test-suite/images/dispose-previous.gif",
        "pillow/Tests/images/multiple_comments.gif",
        "gif-stream/test/images/animated-gif-with-offsets.gif",
    };
    int tried = 0;
    for (const char* sample : samples) {
        const fs::path file = fs::path(LOOPCRAFT_CORPUS_DIR) / sample;
        if (!fs::is_regular_file(file))
            continue;
        ExerciseEveryPrefix(ReadAll(file), sample);
        ++tried;
    }
    if (tried == 0)
        GTEST_SKIP() << "no sample folder at " << LOOPCRAFT_CORPUS_DIR;
}

namespace {

// A screen of 1 x 1 pixels, count empty comment blocks (three bytes each), one pixel, the end.
// Comments of one letter, or without text (the smallest extension block a file can hold).
exercise::Bytes ManyComments(int count, bool withText = false)
{
    testsupport::GifBuilder builder;
    builder.Screen(1, 1).GlobalTable(testsupport::Greys(2));
    exercise::Bytes comments;
    comments.reserve(static_cast<std::size_t>(count) * 5);
    for (int i = 0; i < count; ++i) {
        if (withText)
            comments.insert(comments.end(), {0x21, 0xFE, 0x01, 'x', 0x00});
        else
            comments.insert(comments.end(), {0x21, 0xFE, 0x00});
    }
    builder.Raw(comments).Image(0, 0, 1, 1, {1}).Trailer();
    return builder.Bytes();
}

} // namespace

TEST(Hostile, ExtensionBlocksAreBounded)
{
    {
        gif::TGIFImage document;
        ASSERT_TRUE(exercise::Load(document, ManyComments(1000)));
        EXPECT_EQ(document.Frame(0)->ExtensionItems()->ItemCount(), 1000);
    }
    // One past the bound: refused with our own text. Freeing the million blocks read so far
    // also has to be quick: clearing a list must not cost the square of its length.
    gif::TGIFImage document;
    platform::TMemoryStream stream(ManyComments(gif::MaxExtensions + 1));
    try {
        document.LoadFromStream(stream);
        ADD_FAILURE() << "a file of more than MaxExtensions extension blocks loaded";
    } catch (const gif::GIFException& e) {
        EXPECT_EQ(std::string(e.what()), "The file holds more than 1000000 extension blocks, more than Loopcraft accepts");
    }
    // The bound is on a file: a document copied into again and again is not refused. (Copies
    // leave comments without text out.)
    gif::TGIFImage source;
    ASSERT_TRUE(exercise::Load(source, ManyComments(gif::MaxExtensions / 2 + 1, true)));
    gif::TGIFImage copy;
    for (int i = 0; i < 2; ++i)
        copy.Assign(&source);
    EXPECT_EQ(copy.Frame(0)->ExtensionItems()->ItemCount(), gif::MaxExtensions / 2 + 1);
}
