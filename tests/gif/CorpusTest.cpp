// Every public sample file loads or fails with a library error, and what loads matches giflib.
// Skipped when the sample folder is absent.
#include "gif/GIFImage.h"
#include "support/GiflibReference.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> CorpusFiles()
{
    std::vector<fs::path> files;
    const fs::path root(LOOPCRAFT_CORPUS_DIR);
    if (!fs::is_directory(root))
        return files;
    // Licences, indexes and the reference dumps beside the samples are not GIF files.
    const std::set<std::string> notSamples{".md", ".txt", ".csv", ".rgb", ".map", ".dmp", ".png", ".json", ".py"};
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        const std::string name = entry.path().filename().string();
        if (notSamples.count(entry.path().extension().string()) != 0 || name.rfind("LICENSE", 0) == 0 ||
            name.rfind("COPYING", 0) == 0 || name.rfind("README", 0) == 0)
            continue;
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Files whose LZW data holds codes beyond the table. Decoders disagree on what such a code
// stands for (ours repeats the previous string plus its first pixel), so giflib is no
// reference for them.
std::set<fs::path> FilesWithInvalidCodes()
{
    std::set<fs::path> files;
    std::ifstream index(fs::path(LOOPCRAFT_CORPUS_DIR) / "index.csv");
    std::string line;
    while (std::getline(index, line)) {
        if (line.find("lzw_invalid_code") == std::string::npos)
            continue;
        const auto first = line.find(',');
        const auto second = line.find(',', first + 1);
        files.insert(fs::path(LOOPCRAFT_CORPUS_DIR) / line.substr(0, first) / line.substr(first + 1, second - first - 1));
    }
    return files;
}

} // namespace

TEST(Corpus, EveryFileLoadsOrFailsWithALibraryError)
{
    const auto files = CorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no sample folder at " << LOOPCRAFT_CORPUS_DIR;
    double slowest = 0;
    fs::path slowestFile;
    int loaded = 0;
    for (const fs::path& file : files) {
        gif::TGIFImage document;
        const auto start = std::chrono::steady_clock::now();
        try {
            document.LoadFromFile(file.string());
            ++loaded;
        } catch (const platform::Exception&) {
            // a clear library error is a fine outcome for a damaged file
        } catch (const std::exception& e) {
            ADD_FAILURE() << file << ": not a library error: " << e.what();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > slowest) {
            slowest = seconds;
            slowestFile = file;
        }
    }
    std::cout << files.size() << " files, " << loaded << " loaded; slowest " << slowest << " s: " << slowestFile
              << "\n";
}

TEST(Corpus, FramesMatchGiflib)
{
    const auto files = CorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no sample folder at " << LOOPCRAFT_CORPUS_DIR;
    const auto invalidCodes = FilesWithInvalidCodes();
    int compared = 0;
    for (const fs::path& file : files) {
        if (invalidCodes.count(file) != 0)
            continue;
        const auto reference = testsupport::GiflibDecode(file.string(), nullptr);
        if (!reference)
            continue;
        gif::TGIFImage document;
        try {
            document.LoadFromFile(file.string());
        } catch (const std::exception& e) {
            ADD_FAILURE() << file << ": giflib decodes it, we fail: " << e.what();
            continue;
        }
        std::vector<const gif::TGIFSubImage*> images;
        for (int i = 0; i < document.Frames()->ItemCount(); ++i)
            if (!document.Frame(i)->IsEmpty())
                images.push_back(document.Frame(i));
        if (images.size() != reference->size()) {
            ADD_FAILURE() << file << ": " << images.size() << " images, giflib " << reference->size();
            continue;
        }
        for (std::size_t i = 0; i < images.size(); ++i) {
            const std::vector<std::uint8_t> ours(images[i]->Pixels(), images[i]->Pixels() + images[i]->PixelBytes());
            EXPECT_EQ(ours, (*reference)[i]) << file << " image " << i;
        }
        ++compared;
    }
    std::cout << compared << " files compared with giflib\n";
}
