// Every public sample file loads or fails with a library error, and what loads matches giflib.
// Skipped when the sample folder is absent.
#include "gif/GIFImage.h"
#include "gif/Painter.h"
#include "gif/PlaybackRules.h"
#include "support/GiflibReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// Collects every regular file under the corpus folder, recursively, except known non-sample
// extensions and licence or readme files. The list is sorted so every run visits the files in the
// same order. A missing folder gives an empty list, which the tests turn into a skip.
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
        // rfind with position 0 matches only at the start, so these are prefix tests: any name
        // beginning with LICENSE, COPYING or README is skipped, whatever follows.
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
    // If index.csv cannot be opened, the first read fails and the set stays empty, so no file is
    // excluded.
    std::ifstream index(fs::path(LOOPCRAFT_CORPUS_DIR) / "index.csv");
    std::string line;
    while (std::getline(index, line)) {
        // Only lines that mention lzw_invalid_code anywhere are used.
        if (line.find("lzw_invalid_code") == std::string::npos)
            continue;
        // The path is the corpus root joined with the first two comma-separated fields; it must
        // compare equal to a path from CorpusFiles for that file to be excluded.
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
    // slowest and slowestFile track the longest single load, which is printed with the totals.
    double slowest = 0;
    fs::path slowestFile;
    int loaded = 0;
    for (const fs::path& file : files) {
        gif::TGIFImage document;
        const auto start = std::chrono::steady_clock::now();
        // Library errors are caught before any other std::exception, so the second handler reports
        // only failures of another kind.
        try {
            document.LoadFromFile(file.string());
            ++loaded;
        } catch (const platform::Exception&) {
            // a clear library error is a fine outcome for a damaged file
        } catch (const std::exception& e) {
            ADD_FAILURE() << file << ": not a library error: " << e.what();
        }
        // Time is measured whether the load succeeded or threw.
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
        // Files in the invalid-code list and files giflib cannot decode are left out; only what
        // giflib decodes serves as a reference.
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
        // Empty frames hold no image, so only non-empty frames are matched, in order, against
        // giflib's images.
        std::vector<const gif::TGIFSubImage*> images;
        for (int i = 0; i < document.Frames()->ItemCount(); ++i)
            if (!document.Frame(i)->IsEmpty())
                images.push_back(document.Frame(i));
        if (images.size() != reference->size()) {
            ADD_FAILURE() << file << ": " << images.size() << " images, giflib " << reference->size();
            continue;
        }
        for (std::size_t i = 0; i < images.size(); ++i) {
            // Compares the raw index bytes, PixelBytes of them, with giflib's decoded image.
            const std::vector<std::uint8_t> ours(images[i]->Pixels(), images[i]->Pixels() + images[i]->PixelBytes());
            EXPECT_EQ(ours, (*reference)[i]) << file << " image " << i;
        }
        ++compared;
    }
    std::cout << compared << " files compared with giflib\n";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes SaveBytes(gif::TGIFImage& document)
{
    // Saves into memory with the document's current settings, EncoderKind included, and returns
    // the bytes.
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Bytes();
}

// The table as written: its entries, padded with black to a power of two.
std::vector<gif::TGIFColor> Padded(const gif::TGIFColorMap& map)
{
    std::vector<gif::TGIFColor> entries(map.Triples(), map.Triples() + map.ColorCount());
    // An empty table stays empty; otherwise it grows to 1 << EntryBits entries, the new ones
    // default colours. With EntryBits 3, a 5-entry table becomes 8 entries.
    if (!entries.empty())
        entries.resize(std::size_t{1} << map.EntryBits());
    return entries;
}

std::vector<gif::TGIFColor> Entries(const gif::TGIFColorMap& map)
{
    return {map.Triples(), map.Triples() + map.ColorCount()};
}

// A frame's local table as written: padded with black entries up to a power of two and, where
// its pixels index past it, as far as they reach.
std::vector<gif::TGIFColor> WrittenLocal(const gif::TGIFSubImage& frame)
{
    std::vector<gif::TGIFColor> entries = Padded(*frame.LocalMap());
    // Without a table or without pixels there is nothing to extend.
    if (entries.empty() || frame.PixelBytes() == 0)
        return entries;
    // used is the highest pixel index plus one. The table grows to 1 << EntryBitsOf(used) only
    // when that is larger than the padded size, and it never shrinks.
    const int used = *std::max_element(frame.Pixels(), frame.Pixels() + frame.PixelBytes()) + 1;
    entries.resize(std::max(entries.size(), std::size_t{1} << gif::EntryBitsOf(used)));
    return entries;
}

// The global table as written: padded, perhaps further where frames without a table of their
// own index past it; only with black entries.
bool WrittenGlobal(const std::vector<gif::TGIFColor>& written, const gif::TGIFColorMap& own)
{
    // True when the written table starts with the padded own table and every entry after it is a
    // default colour; a written table shorter than the padded one fails.
    const std::vector<gif::TGIFColor> padded = Padded(own);
    return written.size() >= padded.size() && std::equal(padded.begin(), padded.end(), written.begin()) &&
           std::all_of(written.begin() + static_cast<std::ptrdiff_t>(padded.size()), written.end(),
                       [](const gif::TGIFColor& entry) { return entry == gif::TGIFColor{}; });
}

// What an extension holds, as one comparable text.
std::string Describe(const gif::TGIFExtension& extension)
{
    // Starts from the class name and appends each field after a |; extension kinds not matched
    // below are described by their class name alone.
    std::string text = extension.ClassName();
    auto add = [&text](const auto& value) { text += "|" + std::to_string(value); };
    if (const auto* control = dynamic_cast<const gif::TGIFGraphicControlExtension*>(&extension)) {
        // The size and terminator bytes are written as the format fixes them, not as read.
        const auto& block = control->ControlBlock();
        add(block.Packed);
        add(block.Delay);
        add(block.TransparentIndex);
    } else if (const auto* loop = dynamic_cast<const gif::TGIFAppExtNSLoop*>(&extension)) {
        text += "|" + loop->AppIdText();
        add(loop->LoopCount);
        add(loop->BufferingSize);
    } else if (const auto* app = dynamic_cast<const gif::TGIFUnknownAppExtension*>(&extension)) {
        text += "|" + app->AppIdText();
        // Raw sub-blocks are appended as text, so their bytes are compared exactly.
        for (const gif::TGIFBlock& block : app->RawBlocks())
            text += "|" + std::string(block.Data.begin(), block.Data.end());
    } else if (const auto* comment = dynamic_cast<const gif::TGIFCommentExtension*>(&extension)) {
        for (const std::string& line : comment->Lines())
            if (!line.empty()) // an empty line writes nothing
                text += "|" + line;
    } else if (const auto* plain = dynamic_cast<const gif::TGIFTextExtension*>(&extension)) {
        const auto& block = plain->TextBlock();
        for (const int value : {int(block.Left), int(block.Top), int(block.Width), int(block.Height),
                                int(block.CellWidth), int(block.CellHeight), int(block.ForegroundIndex),
                                int(block.BackgroundIndex)})
            add(value);
        for (const std::string& line : plain->Lines())
            if (!line.empty())
                text += "|" + line;
    }
    return text;
}

// A document as a file shows it: each image with the extensions written before it (an empty
// frame contributes only its extensions, which the next image then carries), and the
// extensions after the last image.
struct Group {
    std::vector<std::string> extensions;
    const gif::TGIFSubImage* image = nullptr;
};

std::vector<Group> Groups(const gif::TGIFImage& document)
{
    // Starts with one open group. Each non-empty frame claims the open group and opens a new one,
    // so the last group never has an image and holds only what follows the final image.
    std::vector<Group> groups(1);
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        const gif::TGIFSubImage& frame = *document.Frame(i);
        for (int e = 0; e < frame.ExtensionItems()->ItemCount(); ++e) {
            const std::string described = Describe(*frame.ExtensionItems()->Extension(e));
            // A comment without text is not written: giflib-based readers refuse such a block.
            if (described != "TGIFCommentExtension")
                groups.back().extensions.push_back(described);
        }
        if (!frame.IsEmpty()) {
            groups.back().image = &frame;
            groups.emplace_back();
        }
    }
    return groups;
}

void ExpectSameDocument(gif::TGIFImage& original, gif::TGIFImage& copy, const std::string& where)
{
    // The copy's global table must be the original's padded table, extended only with default
    // entries.
    EXPECT_TRUE(WrittenGlobal(Entries(*copy.GlobalColorMap()), *original.GlobalColorMap())) << where;
    EXPECT_EQ(gif::ScreenFillColor(copy), gif::ScreenFillColor(original)) << where;
    EXPECT_EQ(copy.Width(), original.Width()) << where;
    EXPECT_EQ(copy.Height(), original.Height()) << where;
    const auto expected = Groups(original);
    const auto actual = Groups(copy);
    // An ASSERT here returns from this helper, not from the calling test, so the next encoder or
    // file still runs.
    ASSERT_EQ(actual.size(), expected.size()) << where;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const std::string group = where + " image " + std::to_string(i);
        EXPECT_EQ(actual[i].extensions, expected[i].extensions) << group;
        const gif::TGIFSubImage* a = expected[i].image;
        const gif::TGIFSubImage* b = actual[i].image;
        // Both groups must agree on having an image; a group without one, the trailing group, is
        // compared by its extensions only.
        ASSERT_EQ(a == nullptr, b == nullptr) << group;
        if (a == nullptr)
            continue;
        EXPECT_EQ(b->FrameRect(), a->FrameRect()) << group;
        ASSERT_EQ(b->PixelBytes(), a->PixelBytes()) << group;
        EXPECT_TRUE(std::equal(a->Pixels(), a->Pixels() + a->PixelBytes(), b->Pixels())) << group;
        // The copy's local table must equal what writing the original's table gives: padded, and
        // extended as far as its pixels reach.
        EXPECT_EQ(Entries(*b->LocalMap()), WrittenLocal(*a)) << group;
        // A frame with a local table is written without interlacing.
        EXPECT_EQ(b->IsInterlaced(), a->IsInterlaced() && a->LocalMap()->ColorCount() == 0) << group;
    }
}

} // namespace

TEST(Corpus, CopiesRoundTrip)
{
    const auto files = CorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no sample folder at " << LOOPCRAFT_CORPUS_DIR;
    int copied = 0;
    // One temporary file per process is reused for every copy so giflib can read it from disk; it
    // is removed after the loop.
    const fs::path written = fs::temp_directory_path() / ("loopcraft-roundtrip-" + std::to_string(::getpid()) + ".gif");
    for (const fs::path& file : files) {
        gif::TGIFImage original;
        try {
            original.LoadFromFile(file.string());
        } catch (const std::exception&) {
            continue;
        }
        if (original.Empty())
            continue; // a document without frames has no version to be written as
        // giflib is a reference for the copy where it can read the original.
        const bool giflibReadsOriginal = testsupport::GiflibDecode(file.string(), nullptr).has_value();
        for (const gif::TEncoderKind encoder : {gif::encLZW, gif::encRLE}) {
            const std::string where = file.string() + (encoder == gif::encLZW ? " (lzw)" : " (rle)");
            // Set on the original itself, so each pass saves it with LZW and then with RLE.
            original.EncoderKind = encoder;
            Bytes bytes;
            try {
                bytes = SaveBytes(original);
            } catch (const gif::GIFException& e) {
                // Whatever loads saves, pixels past their colour table included.
                ADD_FAILURE() << where << ": " << e.what();
                continue;
            }
            gif::TGIFImage copy;
            platform::TMemoryStream stream(bytes);
            try {
                copy.LoadFromStream(stream);
            } catch (const std::exception& e) {
                ADD_FAILURE() << where << ": the copy does not load: " << e.what();
                continue;
            }
            ExpectSameDocument(original, copy, where);

            // The saved bytes overwrite the previous copy in the temporary file, for giflib to
            // read.
            std::ofstream(written, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
            ++copied;
            // Copies of files giflib cannot read are still compared with the original, only not
            // with giflib.
            if (!giflibReadsOriginal)
                continue;
            std::string error;
            const auto reference = testsupport::GiflibDecode(written.string(), &error);
            std::vector<const gif::TGIFSubImage*> images;
            for (int i = 0; i < copy.Frames()->ItemCount(); ++i)
                if (!copy.Frame(i)->IsEmpty())
                    images.push_back(copy.Frame(i));
            if (!reference) {
                ADD_FAILURE() << where << ": giflib does not decode the copy: " << error;
                continue;
            }
            // giflib must find as many images in the copy as the copy has non-empty frames.
            ASSERT_EQ(reference->size(), images.size()) << where;
            for (std::size_t i = 0; i < images.size(); ++i)
                EXPECT_TRUE(std::equal(images[i]->Pixels(), images[i]->Pixels() + images[i]->PixelBytes(),
                                       (*reference)[i].begin(), (*reference)[i].end()))
                    << where << " image " << i;
        }
    }
    fs::remove(written);
    std::cout << copied << " copies checked\n";
}

TEST(Corpus, RenderingShowsTheTableColours)
{
    const auto files = CorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no sample folder at " << LOOPCRAFT_CORPUS_DIR;
    int rendered = 0;
    int withoutTables = 0;
    for (const fs::path& file : files) {
        // Only files giflib decodes are rendered, so a load failure here is already reported by
        // the giflib comparison.
        if (!testsupport::GiflibDecode(file.string(), nullptr))
            continue;
        gif::TGIFImage document;
        try {
            document.LoadFromFile(file.string());
        } catch (const std::exception&) {
            continue; // the comparison with giflib reports these
        }
        // Dithering is switched off so that each pixel must show its table colour exactly.
        document.SetPaintFlags(document.PaintFlags() & static_cast<gif::TPaintFlags>(~gif::paintDither));
        for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
            gif::TGIFSubImage& frame = *document.Frame(i);
            if (frame.IsEmpty())
                continue;
            if (frame.EffectiveColorMap()->ColorCount() == 0) {
                ++withoutTables; // no colours to show
                continue;
            }
            const platform::TBitmap* bitmap = frame.FrameBitmap();
            ASSERT_NE(bitmap, nullptr) << file;
            ASSERT_EQ(bitmap->Width(), frame.Width()) << file;
            ASSERT_EQ(bitmap->Height(), frame.Height()) << file;
            const gif::TGIFColorMap& map = *frame.EffectiveColorMap();
            int wrong = 0;
            // The loop stops at the first wrong pixel: the break leaves the row and wrong != 0
            // ends the outer loop, so a bad frame adds one failure.
            for (int y = 0; y < frame.Height() && wrong == 0; ++y)
                for (int x = 0; x < frame.Width(); ++x) {
                    const int index = frame.Pixels()[static_cast<std::size_t>(y) * frame.Width() + x];
                    // An index past the table is expected to show as a default TGIFColor.
                    const gif::TGIFColor expected = index < map.ColorCount() ? map.Triples()[index] : gif::TGIFColor{};
                    if (bitmap->PixelColor(x, y) != gif::ColorOf(expected)) {
                        ++wrong;
                        break;
                    }
                }
            EXPECT_EQ(wrong, 0) << file << " frame " << i;
            ++rendered;
            // Releases each frame's bitmap once it has been checked, before the next frame is
            // rendered.
            frame.ReleaseBitmap();
        }
    }
    std::cout << rendered << " frames rendered; " << withoutTables << " frames have no colour table\n";
}

// giflib's screen dumps show every image laid over the screen in turn, without disposal or
// transparency; where the last image is opaque, our composed last picture must agree.
TEST(Corpus, ComposedPicturesMatchGiflibScreenDumps)
{
    // Dumps live in giflib/tests under the corpus root, and each one names its picture as
    // giflib/pic/<stem>.gif.
    const fs::path dumps = fs::path(LOOPCRAFT_CORPUS_DIR) / "giflib" / "tests";
    if (!fs::is_directory(dumps))
        GTEST_SKIP() << "no giflib screen dumps at " << dumps;
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(dumps)) {
        if (entry.path().extension() != ".rgb")
            continue;
        const fs::path gif = dumps.parent_path() / "pic" / (entry.path().stem().string() + ".gif");
        if (!fs::exists(gif))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        gif::TGIFImage document;
        // The load is not guarded here; a picture with a dump is expected to load.
        document.LoadFromFile(gif.string());
        document.SetPaintFlags(document.PaintFlags() & static_cast<gif::TPaintFlags>(~gif::paintDither));
        platform::TBitmap screen;
        int last = -1;
        // last ends as the index of the last frame PlayOnce drew; PlayOnce must report success and
        // must draw at least one frame.
        ASSERT_TRUE(gif::PlayOnce(document, screen, [&](int frame) { last = frame; })) << gif;
        ASSERT_GE(last, 0) << gif;
        // The dump holds 3 bytes per screen pixel (red, green, blue), so its size must match the
        // played screen.
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(screen.Width()) * screen.Height() * 3) << gif;
        const gif::TGIFSubImage& image = *document.Frame(last);
        // The value is −1 when the frame is not transparent or has no control block; pixel bytes
        // are 0–255, so then no pixel matches and all are checked.
        const int transparent = image.IsTransparent() && image.ControlExt() != nullptr ? image.ControlExt()->TransparentIndex() : -1;
        int differing = 0;
        int checked = 0;
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x) {
                const int sx = image.Left() + x;
                const int sy = image.Top() + y;
                // Transparent pixels show what lies underneath after our composing, which giflib's
                // overlay does not model, and pixels off the screen have no place in the dump.
                if (image.Pixels()[static_cast<std::size_t>(y) * image.Width() + x] == transparent || sx >= screen.Width() ||
                    sy >= screen.Height())
                    continue;
                // A screen pixel (sx, sy) starts at byte (sy × width + sx) × 3 of the dump; on a
                // 10-wide screen, (2, 1) starts at byte 36.
                const std::uint8_t* expected = reference.data() + (static_cast<std::size_t>(sy) * screen.Width() + sx) * 3;
                ++checked;
                if (screen.PixelColor(sx, sy) != platform::RGBColor(expected[0], expected[1], expected[2]))
                    ++differing;
            }
        EXPECT_EQ(differing, 0) << gif << ": " << checked << " opaque pixels checked";
        ++compared;
    }
    // Once the dump folder exists, at least one dump must have a picture to compare with.
    EXPECT_GT(compared, 0);
}
