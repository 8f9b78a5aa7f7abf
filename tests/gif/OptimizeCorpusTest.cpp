// Optimizing never changes what an animation shows: for every animated sample that loads, the
// optimized file, written and read back, plays the same pictures for the same time as the
// original. Skipped when the sample folder is absent.
#include "ComposedPlayback.h"
#include "gif/Minimize.h"
#include "gif/Optimizer.h"
#include "platform/Streams.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;
using namespace gif;

namespace {

// Splits one line of index.csv; paths with commas are quoted.
std::vector<std::string> CsvFields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += line[++i];
            else
                quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The samples the index lists with more than one frame.
std::vector<fs::path> AnimatedSamples()
{
    std::vector<fs::path> files;
    const fs::path root(LOOPCRAFT_CORPUS_DIR);
    std::ifstream index(root / "index.csv");
    std::string line;
    std::getline(index, line); // the column names
    std::set<fs::path> seen;
    while (std::getline(index, line)) {
        const std::vector<std::string> fields = CsvFields(line);
        if (fields.size() < 8 || fields[7].empty() || std::stoi(fields[7]) < 2)
            continue;
        const fs::path path = root / fields[0] / fields[1];
        if (seen.insert(path).second)
            files.push_back(path);
    }
    return files;
}

std::string TestName(const fs::path& path)
{
    std::string name = fs::relative(path, LOOPCRAFT_CORPUS_DIR).string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

std::vector<std::uint8_t> Encode(TGIFImage& document)
{
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Bytes();
}

bool Load(TGIFImage& document, const std::vector<std::uint8_t>& bytes)
{
    platform::TMemoryStream stream(bytes);
    try {
        document.LoadFromStream(stream);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Whether one global table can hold every colour the frames show, with room left for the
// background's colour: then merging the tables loses nothing.
bool ColorsFitOneTable(const TGIFImage& document)
{
    std::set<TColor> colors;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        const TGIFSubImage& frame = *document.Frame(i);
        if (frame.IsEmpty())
            continue;
        const TGIFColorMap& map = *frame.EffectiveColorMap();
        if (map.ColorCount() == 0)
            return false; // pixels without any colours: the merged table would give them some
        const int transparent =
            frame.IsTransparent() && frame.ControlExt() != nullptr ? frame.ControlExt()->TransparentIndex() : -1;
        for (int k = 0; k < frame.PixelBytes(); ++k) {
            const int p = frame.Pixels()[k];
            if (p == transparent)
                continue;
            if (p >= map.ColorCount())
                return false;
            colors.insert(ColorOf(map.Triples()[p]));
        }
    }
    return colors.size() <= 254;
}

struct Configuration {
    const char* name;
    TOptimizeSteps steps;
    bool optimizePalettes;
    bool globalPalette;
    bool minimize = false;
};

// The optimization wizard's defaults, alone and minimized as `optimize` does by default, every
// step, and the frame steps alone on tables in the order the file has them.
const Configuration Configurations[] = {
    {"wizard defaults", stepSortColorMaps | stepTrimFrames | stepDuplicatesToTransparent, true, false},
    {"wizard defaults minimized", stepSortColorMaps | stepTrimFrames | stepDuplicatesToTransparent, true, false, true},
    {"every step and one global table",
     stepSortColorMaps | stepTrimFrames | stepDuplicatesToTransparent | stepDropInvisible | stepReduceColors, true,
     true},
    {"frame steps on unsorted tables", stepTrimFrames | stepDuplicatesToTransparent, false, false},
};

class OptimizeCorpus : public testing::TestWithParam<fs::path> {};

} // namespace

TEST(OptimizeCorpusIndex, ListsAnimatedSamples)
{
    if (!fs::is_directory(LOOPCRAFT_CORPUS_DIR))
        GTEST_SKIP() << "no sample folder at " << LOOPCRAFT_CORPUS_DIR;
    EXPECT_FALSE(AnimatedSamples().empty());
}

TEST_P(OptimizeCorpus, OptimizedAnimationPlaysTheSame)
{
    std::vector<std::uint8_t> original;
    {
        platform::TMemoryStream file;
        file.LoadFromFile(GetParam().string());
        original = file.Bytes();
    }
    TGIFImage reference;
    if (!Load(reference, original) || reference.Frames()->ItemCount() < 2)
        GTEST_SKIP() << "does not load as an animation";
    try {
        Encode(reference);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "the original cannot be written either: " << e.what();
    }
    const std::vector<ShownPicture> expected = MergeRepeats(PlayComposed(reference, false, 2));

    for (const Configuration& configuration : Configurations) {
        SCOPED_TRACE(configuration.name);
        TGIFImage document;
        ASSERT_TRUE(Load(document, original));
        const bool unify = configuration.globalPalette && ColorsFitOneTable(document);
        OptimizeDocument(document, configuration.steps, redKeepAll, 8, ditherNone);
        if (configuration.optimizePalettes)
            OptimizeColorMaps(document);
        if (unify)
            UnifyColorMaps(document);
        if (configuration.minimize)
            MinimizeDocument(document);
        const std::vector<std::uint8_t> optimized = Encode(document);
        TGIFImage reloaded;
        ASSERT_TRUE(Load(reloaded, optimized));
        const std::vector<ShownPicture> actual = MergeRepeats(PlayComposed(reloaded, false, 2));
        // The first difference tells the story; the pictures after it usually all differ. A
        // single picture stays on screen whatever its delay, so only its look counts.
        const bool still = expected.size() == 1;
        std::size_t k = 0;
        while (k < expected.size() && k < actual.size() && actual[k].hash == expected[k].hash &&
               (still ||
                (actual[k].delayCentis == expected[k].delayCentis && actual[k].delayUnits == expected[k].delayUnits)))
            ++k;
        if (k < expected.size() || k < actual.size())
            ADD_FAILURE() << expected.size() << " pictures shown, " << actual.size() << " after optimizing; picture "
                          << k << " differs: original "
                          << (k < expected.size() ? testing::PrintToString(expected[k]) : std::string("none"))
                          << ", optimized "
                          << (k < actual.size() ? testing::PrintToString(actual[k]) : std::string("none"));
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, OptimizeCorpus, testing::ValuesIn(AnimatedSamples()),
                         [](const testing::TestParamInfo<fs::path>& info) { return TestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OptimizeCorpus);
