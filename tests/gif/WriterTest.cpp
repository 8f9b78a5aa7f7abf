// Writing documents as GIF files: header, tables, frames and extensions byte for byte.
#include "LoadHelpers.h"
#include "support/GifBuilder.h"
#include "support/GiflibReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

using namespace gif;
using testsupport::ByteVector;
using testsupport::GifBuilder;
using testsupport::Greys;

namespace {

ByteVector Save(TGIFImage& document)
{
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Bytes();
}

TGIFSubImage* NewFrame(TGIFImage& document, int width, int height)
{
    auto* frame = new TGIFSubImage(&document);
    document.Frames()->Append(frame);
    frame->SetFrameBounds(0, 0, width, height);
    return frame;
}

template <class T>
T* AddExtension(TGIFSubImage* frame)
{
    auto* extension = new T(frame);
    frame->ExtensionItems()->Append(extension);
    return extension;
}

void AddGreys(TGIFColorMap& map, int n)
{
    for (int i = 0; i < n; ++i)
        map.AddColor(platform::RGBColor(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                        static_cast<std::uint8_t>(i)));
}

bool Contains(const ByteVector& haystack, const ByteVector& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

ByteVector Text(const std::string& text)
{
    return ByteVector(text.begin(), text.end());
}

} // namespace

TEST(Writer, WritesTheSmallestFileExactly)
{
    TGIFImage document;
    AddGreys(*document.GlobalColorMap(), 2);
    NewFrame(document, 1, 1);
    const ByteVector expected = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 1, 1, 1,
                                 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    EXPECT_EQ(Save(document), expected);
    document.EncoderKind = encRLE;
    EXPECT_EQ(Save(document), expected);
}

TEST(Writer, VersionFollowsTheFramesNotTheHeader)
{
    TGIFImage document;
    AddGreys(*document.GlobalColorMap(), 2);
    document.GlobalColorMap()->SetSorted(true);
    TGIFSubImage* frame = NewFrame(document, 1, 1);
    ByteVector bytes = Save(document);
    EXPECT_EQ(ByteVector(bytes.begin(), bytes.begin() + 6), Text("GIF87a"));
    EXPECT_EQ(bytes[10] & 0x08, 0x08);

    AddExtension<TGIFGraphicControlExtension>(frame);
    bytes = Save(document);
    EXPECT_EQ(ByteVector(bytes.begin(), bytes.begin() + 6), Text("GIF89a"));
}

TEST(Writer, TablesArePaddedAndDescribedInThePackedByte)
{
    const struct {
        int global, local;
        std::uint8_t screenPacked;
        std::size_t globalBytes;
    } cases[] = {
        {5, 0, 0x80 | (2 << 4) | 2, 8 * 3},
        {1, 0, 0x80 | (0 << 4) | 0, 2 * 3},
        {16, 256, 0x80 | (7 << 4) | 3, 16 * 3},
        {0, 4, (1 << 4) | 1, 0}, // no global table: the size bits follow the largest local table
    };
    for (const auto& c : cases) {
        TGIFImage document;
        AddGreys(*document.GlobalColorMap(), c.global);
        TGIFSubImage* frame = NewFrame(document, 2, 1);
        AddGreys(*frame->LocalMap(), c.local);
        const ByteVector bytes = Save(document);
        EXPECT_EQ(bytes[10], c.screenPacked) << c.global << "/" << c.local;
        const std::size_t descriptorAt = 13 + c.globalBytes;
        ASSERT_EQ(bytes[descriptorAt], 0x2C) << c.global << "/" << c.local;
        if (c.global == 5) {
            // padding is black
            EXPECT_EQ(ByteVector(bytes.begin() + 13 + 15, bytes.begin() + 13 + 24), ByteVector(9, 0));
        }
    }
}

TEST(Writer, InterlaceSurvivesOnlyWithoutALocalTable)
{
    const ByteVector pixels = {0, 0, 1, 1, 2, 2}; // 2 x 3, rows 0, 1, 2
    for (const bool local : {false, true}) {
        testsupport::ImageOptions options = testsupport::ImageOptions().Interlaced();
        if (local)
            options.LocalTable(Greys(4));
        TGIFImage document;
        ASSERT_EQ(LoadBytes(document, GifBuilder().Screen(2, 3).GlobalTable(Greys(4)).Image(0, 0, 2, 3, pixels, options).Trailer().Bytes()).error, "");
        const ByteVector bytes = Save(document);
        const std::size_t descriptorAt = 13 + 12;
        ASSERT_EQ(bytes[descriptorAt], 0x2C);
        EXPECT_EQ((bytes[descriptorAt + 9] & 0x40) != 0, !local);

        // The data holds the rows in the order the descriptor announces: 0, 2, 1 when interlaced.
        TGIFImage reread;
        ASSERT_EQ(LoadBytes(reread, bytes).error, "");
        EXPECT_EQ(FramePixels(*reread.Frame(0)), pixels);
        auto codes = testsupport::LzwEncode(local ? pixels : ByteVector{0, 0, 2, 2, 1, 1}, 2);
        const ByteVector packed = testsupport::PackCodes(codes);
        const std::size_t dataAt = descriptorAt + 10 + (local ? 12 : 0);
        EXPECT_EQ(bytes[dataAt], 2);
        // Both encoders agree with a plain LZW encode on data this small.
        EXPECT_EQ(ByteVector(bytes.begin() + static_cast<std::ptrdiff_t>(dataAt) + 2,
                             bytes.begin() + static_cast<std::ptrdiff_t>(dataAt) + 2 + static_cast<std::ptrdiff_t>(packed.size())),
                  packed);
    }
}

TEST(Writer, ExtensionsAsHeld)
{
    TGIFImage document;
    AddGreys(*document.GlobalColorMap(), 2);
    TGIFSubImage* frame = NewFrame(document, 1, 1);
    AddExtension<TGIFAppExtNSLoop>(frame);
    auto* anim = AddExtension<TGIFAppExtNSLoop>(frame);
    anim->AppId() = MakeAppId("ANIMEXTS1.0");
    anim->LoopCount = 3;
    anim->BufferingSize = 0x01020304;
    auto* comment = AddExtension<TGIFCommentExtension>(frame);
    comment->Lines() = {"a", "", std::string(300, 'z')};
    auto* control = AddExtension<TGIFGraphicControlExtension>(frame);
    control->SetDisposalMode(5);
    control->SetDelayCentis(0x1234);
    auto* trailing = new TGIFSubImage(&document);
    document.Frames()->Append(trailing);
    AddExtension<TGIFCommentExtension>(trailing)->Lines() = {"end"};

    const ByteVector bytes = Save(document);
    ByteVector loop = {0x21, 0xFF, 0x0B};
    const ByteVector netscape = Text("NETSCAPE2.0");
    loop.insert(loop.end(), netscape.begin(), netscape.end());
    loop.insert(loop.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
    EXPECT_TRUE(Contains(bytes, loop));
    ByteVector animBytes = Text("ANIMEXTS1.0");
    animBytes.insert(animBytes.end(), {0x03, 0x01, 0x03, 0x00, 0x05, 0x02, 0x04, 0x03, 0x02, 0x01, 0x00});
    EXPECT_TRUE(Contains(bytes, animBytes));

    ByteVector commentBytes = {0x21, 0xFE, 0x01, 'a', 0xFF};
    commentBytes.insert(commentBytes.end(), 255, 'z');
    commentBytes.push_back(0x2D);
    commentBytes.insert(commentBytes.end(), 45, 'z');
    commentBytes.push_back(0x00);
    EXPECT_TRUE(Contains(bytes, commentBytes));
    EXPECT_TRUE(Contains(bytes, {0x21, 0xF9, 0x04, 5 << 2, 0x34, 0x12, 0x00, 0x00}));
    // the comment after the last image, then the trailer
    const ByteVector tail = {0x21, 0xFE, 0x03, 'e', 'n', 'd', 0x00, 0x3B};
    EXPECT_EQ(ByteVector(bytes.end() - 8, bytes.end()), tail);

    TGIFImage reread;
    ASSERT_EQ(LoadBytes(reread, bytes).error, "");
    ASSERT_EQ(reread.Frames()->ItemCount(), 2);
    const auto* lines = dynamic_cast<const TGIFCommentExtension*>(reread.Frame(0)->ExtensionItems()->Extension(2));
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->Lines(), (std::vector<std::string>{"a", std::string(255, 'z'), std::string(45, 'z')}));
    EXPECT_EQ(reread.Frame(0)->ControlExt()->DisposalMode(), 5);
}

TEST(Writer, TenByteApplicationIdIsWrittenWithEleven)
{
    const ByteVector bytes = GifBuilder()
                                 .Screen(1, 1)
                                 .GlobalTable(Greys(2))
                                 .Raw({0x21, 0xFF, 10, 'S', 'H', 'O', 'R', 'T', 'I', 'D', '1', '2', '3', 2, 'x', 'y', 0})
                                 .Image(0, 0, 1, 1, {0})
                                 .Trailer()
                                 .Bytes();
    TGIFImage document;
    ASSERT_EQ(LoadBytes(document, bytes).error, "");
    ByteVector expected = {0x21, 0xFF, 0x0B};
    const ByteVector id = Text("SHORTID123");
    expected.insert(expected.end(), id.begin(), id.end());
    expected.insert(expected.end(), {0x02, 0x02, 'x', 'y', 0x00});
    EXPECT_TRUE(Contains(Save(document), expected));
}

// A one-pixel file with the given extension bytes before its image.
ByteVector FileWithExtension(const ByteVector& extension)
{
    return GifBuilder().Screen(1, 1).GlobalTable(Greys(2)).Raw(extension).Image(0, 0, 1, 1, {0}).Trailer().Bytes();
}

template <class T>
const T* FirstExtension(const TGIFImage& document)
{
    return dynamic_cast<const T*>(document.Frame(0)->ExtensionItems()->Extension(0));
}

// Unregistered application extensions that the usual 11-byte block would turn into a loop
// extension on reading back, where their blocks are parsed as loop data (these would refuse
// the file); every other one keeps the usual form.
TEST(Writer, UnregisteredApplicationDataReadsBackUnregistered)
{
    auto bytesOf = [](const std::string& text) { return ByteVector(text.begin(), text.end()); };
    // Sub-blocks that fail as loop data: id 1 with no room for the count.
    const ByteVector blocks = {0x02, 0x01, 0x00, 0x03, 'a', 'b', 'c', 0x00};
    ByteVector longId = bytesOf("NETSCAPE2.0");
    longId.insert(longId.end(), {0x03, 0x01, 0x05, 0x00});
    struct Case {
        const char* name;
        ByteVector idBlock; // the size byte and the block
        ByteVector data;
        std::uint8_t writtenSize;
    };
    const Case cases[] = {
        {"15-byte block naming the loop", [&] { ByteVector b{15}; b.insert(b.end(), longId.begin(), longId.end()); return b; }(),
         blocks, 12},
        // The 10 bytes and the size of the first sub-block, '0', spell the loop's identifier.
        {"10-byte block", [&] { ByteVector b{10}; b.insert(b.end(), longId.begin(), longId.begin() + 10); return b; }(),
         [] { ByteVector d{'0'}; d.insert(d.end(), 48, 0x01); d.push_back(0x00); return d; }(), 12},
        {"first sub-block naming the loop", [&] { ByteVector b{12}; const ByteVector id = bytesOf("OTHERAPP1.0"); b.insert(b.end(), id.begin(), id.end()); b.push_back(0); return b; }(),
         [&] { ByteVector d{0x0B}; d.insert(d.end(), longId.begin(), longId.begin() + 11); d.insert(d.end(), blocks.begin(), blocks.end()); return d; }(), 12},
        {"unregistered", [&] { ByteVector b{11}; const ByteVector id = bytesOf("OTHERAPP1.0"); b.insert(b.end(), id.begin(), id.end()); return b; }(),
         blocks, 11},
    };
    auto check = [](const Case& c) {
        ByteVector raw = {0x21, 0xFF};
        raw.insert(raw.end(), c.idBlock.begin(), c.idBlock.end());
        raw.insert(raw.end(), c.data.begin(), c.data.end());
        TGIFImage document;
        ASSERT_EQ(LoadBytes(document, FileWithExtension(raw)).error, "");
        const auto* read = FirstExtension<TGIFUnknownAppExtension>(document);
        ASSERT_NE(read, nullptr);

        const ByteVector saved = Save(document);
        ByteVector written = {0x21, 0xFF, c.writtenSize};
        written.insert(written.end(), read->AppId().begin(), read->AppId().end());
        EXPECT_TRUE(Contains(saved, written));
        TGIFImage copy;
        ASSERT_EQ(LoadBytes(copy, saved).error, "");
        const auto* again = FirstExtension<TGIFUnknownAppExtension>(copy);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->AppId(), read->AppId());
        ASSERT_EQ(again->RawBlocks().size(), read->RawBlocks().size());
        for (std::size_t i = 0; i < read->RawBlocks().size(); ++i)
            EXPECT_EQ(again->RawBlocks()[i].Data, read->RawBlocks()[i].Data);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

// The class resolution reads on into a first sub-block of 11 bytes: one naming the loop makes
// a loop extension under another identifier, which must come back as one with its count.
TEST(Writer, LoopUnderAnUnregisteredIdentifierKeepsItsCount)
{
    // The identifier, the sub-block naming the loop, the loop count 7.
    ByteVector raw = {0x21, 0xFF, 0x0B};
    const ByteVector ids = Text("OTHERAPP1.0NETSCAPE2.0");
    raw.insert(raw.end(), ids.begin(), ids.begin() + 11);
    raw.push_back(0x0B);
    raw.insert(raw.end(), ids.begin() + 11, ids.end());
    raw.insert(raw.end(), {0x03, 0x01, 0x07, 0x00, 0x00});
    TGIFImage document;
    ASSERT_EQ(LoadBytes(document, FileWithExtension(raw)).error, "");
    const auto* read = FirstExtension<TGIFAppExtNSLoop>(document);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->LoopCount, 7);

    TGIFImage copy;
    ASSERT_EQ(LoadBytes(copy, Save(document)).error, "");
    const auto* again = FirstExtension<TGIFAppExtNSLoop>(copy);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->AppIdText(), "OTHERAPP1.0");
    EXPECT_EQ(again->LoopCount, 7);
}

// After an extension any byte may stand where the separator belongs, and loading keeps it; the
// frame is written with the separator, so that it still reads back once that extension is gone.
TEST(Writer, FramesAreWrittenWithTheSeparatorWhateverWasRead)
{
    const ByteVector file = GifBuilder()
                                .Screen(2, 1)
                                .GlobalTable(Greys(2))
                                .Comment("before")
                                .Raw({0x25, 0, 0, 0, 0, 2, 0, 1, 0, 0})
                                .CodeStream(2, {4, 1, 0, 5})
                                .Raw({0})
                                .Trailer()
                                .Bytes();
    TGIFImage document;
    ASSERT_EQ(LoadBytes(document, file).error, "");
    ASSERT_EQ(document.Frames()->ItemCount(), 1);
    document.Frame(0)->ExtensionItems()->ClearItems();
    TGIFImage copy;
    const LoadResult reloaded = LoadBytes(copy, Save(document));
    EXPECT_EQ(reloaded.error, "");
    EXPECT_TRUE(reloaded.warnings.empty());
    ASSERT_EQ(copy.Frames()->ItemCount(), 1);
    EXPECT_EQ(copy.Frame(0)->Pixels()[0], 1);
    EXPECT_EQ(copy.Frame(0)->Pixels()[1], 0);
}

TEST(Writer, EmptyDocumentIsRefusedBeforeWriting)
{
    TGIFImage document;
    std::vector<std::pair<int, int>> stages;
    document.OnProgress = [&](platform::TObject*, platform::TProgressStage stage, std::uint8_t percent, bool,
                              const platform::TRect&, const std::string& msg) {
        EXPECT_EQ(msg, "Saving...");
        stages.emplace_back(static_cast<int>(stage), percent);
    };
    platform::TMemoryStream stream;
    try {
        document.SaveToStream(stream);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Unsupported GIF version");
    }
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stages, (std::vector<std::pair<int, int>>{{0, 0}, {2, 0}}));

    stages.clear();
    AddGreys(*document.GlobalColorMap(), 2);
    for (int i = 0; i < 3; ++i)
        NewFrame(document, 1, 1);
    Save(document);
    EXPECT_EQ(stages, (std::vector<std::pair<int, int>>{{0, 0}, {1, 33}, {1, 67}, {1, 100}, {2, 100}}));
}

// Entries of a table as read back from a written file.
std::vector<TGIFColor> Entries(const TGIFColorMap& map)
{
    return {map.Triples(), map.Triples() + map.ColorCount()};
}

// Pixels that index past the table their frame uses load (the file's code size covered them),
// so they must save: the file gets that table padded with black, the document keeps its own.
TEST(Writer, PixelsPastTheirTableAreWrittenWithThatTablePadded)
{
    using testsupport::ImageOptions;
    const struct {
        const char* name;
        ByteVector file;
        int writtenGlobal;      // entries of the global table in the file written
        bool tablesCoverPixels; // in the file written
    } cases[] = {
        {"transparent index past a local table, damaged pixel past the global one",
         GifBuilder()
             .Screen(4, 2)
             .GlobalTable(Greys(2))
             .Control(5, 0, 6)
             .Image(0, 0, 4, 2, {0, 1, 2, 3, 6, 6, 1, 0}, ImageOptions().LocalTable(Greys(4)))
             .Image(0, 0, 4, 2, {0, 1, 1, 9, 0, 0, 1, 1})
             .Trailer()
             .Bytes(),
         16, true},
        {"no colour table at all", GifBuilder().Screen(2, 2).Image(0, 0, 2, 2, {0, 1, 2, 3}).Trailer().Bytes(), 0,
         false},
        // A deeper local table already gives frames without one the code size they need; the
        // global table is written as it is, as before.
        {"depth lent by a local table",
         GifBuilder()
             .Screen(2, 1)
             .GlobalTable(Greys(2))
             .Image(0, 0, 2, 1, {0, 15}, ImageOptions().LocalTable(Greys(16)))
             .Image(0, 0, 2, 1, {9, 1})
             .Trailer()
             .Bytes(),
         2, false},
    };
    const auto path = std::filesystem::temp_directory_path() / ("loopcraft-padded-" + std::to_string(::getpid()) + ".gif");
    for (const auto& c : cases) {
        for (const TEncoderKind encoder : {encLZW, encRLE}) {
            SCOPED_TRACE(std::string(c.name) + (encoder == encLZW ? " (lzw)" : " (rle)"));
            TGIFImage original;
            ASSERT_EQ(LoadBytes(original, c.file).error, "");
            original.EncoderKind = encoder;
            std::vector<int> ownCounts{original.GlobalColorMap()->ColorCount()};
            for (int i = 0; i < original.Frames()->ItemCount(); ++i)
                ownCounts.push_back(original.Frame(i)->LocalMap()->ColorCount());
            const ByteVector bytes = Save(original);
            EXPECT_EQ((bytes[10] & 0x80) != 0 ? 2 << (bytes[10] & 7) : 0, c.writtenGlobal);
            // The document is left as it was.
            EXPECT_EQ(Save(original), bytes);
            std::vector<int> countsAfter{original.GlobalColorMap()->ColorCount()};
            for (int i = 0; i < original.Frames()->ItemCount(); ++i)
                countsAfter.push_back(original.Frame(i)->LocalMap()->ColorCount());
            EXPECT_EQ(countsAfter, ownCounts);
            const std::uint8_t screenPacked = original.ScreenHeader()->ScreenDescriptor().Packed;
            if (original.GlobalColorMap()->ColorCount() > 0) {
                EXPECT_EQ(screenPacked & 7, original.GlobalColorMap()->EntryBits() - 1);
            }

            TGIFImage copy;
            ASSERT_EQ(LoadBytes(copy, bytes).error, "");
            ASSERT_EQ(copy.Frames()->ItemCount(), original.Frames()->ItemCount());
            const auto expectPaddedCopy = [](const TGIFColorMap& own, const TGIFColorMap& written) {
                const std::vector<TGIFColor> entries = Entries(written);
                ASSERT_GE(entries.size(), static_cast<std::size_t>(own.ColorCount()));
                EXPECT_EQ(std::vector<TGIFColor>(entries.begin(), entries.begin() + own.ColorCount()), Entries(own));
                EXPECT_TRUE(std::all_of(entries.begin() + own.ColorCount(), entries.end(),
                                        [](const TGIFColor& entry) { return entry == TGIFColor{}; }));
            };
            expectPaddedCopy(*original.GlobalColorMap(), *copy.GlobalColorMap());
            for (int i = 0; i < copy.Frames()->ItemCount(); ++i) {
                EXPECT_EQ(FramePixels(*copy.Frame(i)), FramePixels(*original.Frame(i))) << "frame " << i;
                expectPaddedCopy(*original.Frame(i)->LocalMap(), *copy.Frame(i)->LocalMap());
                const ByteVector pixels = FramePixels(*copy.Frame(i));
                if (c.tablesCoverPixels) {
                    EXPECT_LT(*std::max_element(pixels.begin(), pixels.end()), copy.Frame(i)->EffectiveColorMap()->ColorCount())
                        << "frame " << i;
                }
            }

            // Another reader takes the file as written.
            platform::TMemoryStream(bytes).SaveToFile(path.string());
            std::string error;
            const auto reference = testsupport::GiflibDecode(path.string(), &error);
            ASSERT_TRUE(reference.has_value()) << error;
            ASSERT_EQ(reference->size(), static_cast<std::size_t>(original.Frames()->ItemCount()));
            for (int i = 0; i < original.Frames()->ItemCount(); ++i)
                EXPECT_EQ((*reference)[static_cast<std::size_t>(i)], FramePixels(*original.Frame(i))) << "frame " << i;
        }
    }
    std::filesystem::remove(path);
}

TEST(Writer, AFrameBuiltWithPixelsPastItsTableIsSavedWhole)
{
    TGIFImage document;
    TGIFSubImage* frame = NewFrame(document, 2, 1);
    AddGreys(*frame->LocalMap(), 5);
    frame->Pixels()[1] = 5;
    const ByteVector bytes = Save(document);
    // The 5 entries padded to 8, as a 5-entry table always was; index 5 is now a colour.
    EXPECT_EQ(bytes[13 + 9], 0x82);
    TGIFImage copy;
    ASSERT_EQ(LoadBytes(copy, bytes).error, "");
    EXPECT_EQ(FramePixels(*copy.Frame(0)), (ByteVector{0, 5}));
    EXPECT_EQ(frame->LocalMap()->ColorCount(), 5);

    // Saved on its own the frame is padded just the same, and a save refused to a path leaves
    // the file that was there.
    const auto path = std::filesystem::temp_directory_path() / ("loopcraft-frame-" + std::to_string(::getpid()) + ".gif");
    platform::TMemoryStream(ByteVector{'o', 'l', 'd'}).SaveToFile(path.string());
    TGIFImage empty;
    EXPECT_THROW(empty.ScreenHeader()->SaveToPath(path.string()), GIFException);
    platform::TMemoryStream kept;
    kept.LoadFromFile(path.string());
    EXPECT_EQ(kept.Bytes(), (ByteVector{'o', 'l', 'd'}));
    frame->SaveToPath(path.string());
    kept.LoadFromFile(path.string());
    EXPECT_EQ(kept.Bytes(), ByteVector(bytes.begin() + 13, bytes.end() - 1));
    std::filesystem::remove(path);
}

TEST(Writer, RoundTripsFixtures)
{
    const ByteVector files[] = {
        GifBuilder()
            .Screen(40, 30, 3, 49)
            .GlobalTable(Greys(16), true)
            .Loop(2)
            .Control(5, 1, 4)
            .Image(0, 0, 40, 30, ByteVector(1200, 4))
            .Control(9, 3)
            .Application("XMP DataXMP", {1, 2, 3})
            .Image(5, 6, 7, 8, ByteVector(56, 9), testsupport::ImageOptions().LocalTable(Greys(10)))
            .Comment("bye")
            .Trailer()
            .Bytes(),
    };
    for (const ByteVector& file : files) {
        for (const TEncoderKind encoder : {encLZW, encRLE}) {
            TGIFImage original;
            ASSERT_EQ(LoadBytes(original, file).error, "");
            original.EncoderKind = encoder;
            TGIFImage copy;
            ASSERT_EQ(LoadBytes(copy, Save(original)).error, "");
            ASSERT_EQ(copy.Frames()->ItemCount(), original.Frames()->ItemCount());
            EXPECT_EQ(copy.ScreenHeader()->ScreenDescriptor().AspectRatio, 49);
            EXPECT_EQ(copy.ScreenHeader()->BackgroundIndex(), 3);
            // The sort flag is not taken from the file, so it is not written back either.
            EXPECT_EQ(copy.ScreenHeader()->ScreenDescriptor().Packed & 0x08, 0);
            for (int i = 0; i < copy.Frames()->ItemCount(); ++i) {
                EXPECT_EQ(FramePixels(*copy.Frame(i)), FramePixels(*original.Frame(i)));
                EXPECT_EQ(copy.Frame(i)->FrameRect(), original.Frame(i)->FrameRect());
                EXPECT_EQ(copy.Frame(i)->ExtensionItems()->ItemCount(), original.Frame(i)->ExtensionItems()->ItemCount());
            }
            EXPECT_EQ(copy.Frame(1)->LocalMap()->ColorCount(), 16); // read back padded
            EXPECT_EQ(copy.Frame(1)->ControlExt()->DisposalMode(), 3);
        }
    }
}

// The reader takes a graphic control block of size 4 at six bytes without looking at its
// terminator, and a plain-text block at thirteen without looking at its size byte; written back
// as read, a damaged block would put every other decoder out of step.
TEST(Writer, FixedBlockSizesAreWrittenWhateverWasRead)
{
    const ByteVector badTerminator = {0x21, 0xF9, 4, 5 << 2, 0x34, 0x12, 7, 0x55};
    const ByteVector shortControl = {0x21, 0xF9, 3, 1 << 2, 0x20, 0x00, 0x00};
    const ByteVector badText = {0x21, 0x01, 0x0B, 1, 0, 2, 0, 30, 0, 8, 0, 6, 8, 1, 0, 2, 'h', 'i', 0};
    struct Case {
        const char* name;
        ByteVector read;
        ByteVector written;
    };
    const Case cases[] = {
        {"control block with a terminator other than 0", badTerminator, {0x21, 0xF9, 4, 5 << 2, 0x34, 0x12, 7, 0x00}},
        {"control block of size 3", shortControl, {0x21, 0xF9, 4, 1 << 2, 0x20, 0x00, 0x00, 0x00}},
        {"text block of size 11", badText, {0x21, 0x01, 0x0C, 1, 0, 2, 0, 30, 0, 8, 0, 6, 8, 1, 0, 2, 'h', 'i', 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage document;
        ASSERT_EQ(LoadBytes(document, FileWithExtension(c.read)).error, "");
        const ByteVector saved = Save(document);
        EXPECT_TRUE(Contains(saved, c.written));
        TGIFImage copy;
        const LoadResult reloaded = LoadBytes(copy, saved);
        EXPECT_EQ(reloaded.error, "");
        EXPECT_TRUE(reloaded.warnings.empty());
        ASSERT_EQ(copy.Frames()->ItemCount(), 1);
        EXPECT_EQ(copy.Frame(0)->Width(), 1);
    }
}

// A background index past the global table shows entry 0, pixels past it black; when the table
// is padded for those pixels as far as the background index, both must keep their colours.
TEST(Writer, BackgroundIndexPastThePaddedTableKeepsItsColour)
{
    using testsupport::Rgb;
    const ByteVector file = GifBuilder()
                                .Screen(4, 1, 3)
                                .GlobalTable({Rgb{200, 10, 10}, Rgb{10, 200, 10}})
                                .Image(0, 0, 4, 1, {0, 1, 2, 3}) // damaged: pixels past the table
                                .Trailer()
                                .Bytes();
    TGIFImage original;
    ASSERT_EQ(LoadBytes(original, file).error, "");
    ASSERT_EQ(original.GlobalColorMap()->ColorCount(), 2);
    const TColor background = original.BackgroundColor();
    const ByteVector bytes = Save(original);
    TGIFImage copy;
    ASSERT_EQ(LoadBytes(copy, bytes).error, "");
    ASSERT_EQ(copy.GlobalColorMap()->ColorCount(), 4) << "padded for the pixels";
    EXPECT_EQ(copy.BackgroundColor(), background);
    EXPECT_EQ(Entries(*copy.GlobalColorMap())[2], TGIFColor{}) << "padding is black";
    EXPECT_EQ(Entries(*copy.GlobalColorMap())[3], TGIFColor{}) << "pixels at the background index stay black";
}

// Saving in pieces gives the bytes of a whole save, and takes again exactly the frames whose
// bytes would come out the same: a piece taken wrongly would put another frame into a file.
TEST(Writer, PiecesJoinToTheSavedFileAndOnlyUnchangedFramesAreTakenAgain)
{
    const ByteVector file = GifBuilder()
                                .Screen(8, 4)
                                .GlobalTable(Greys(4))
                                .Loop(0)
                                .Control(9, 0)
                                .Image(0, 0, 8, 4, ByteVector(32, 2))
                                .Control(5, 1)
                                .Image(0, 0, 8, 4, ByteVector(32, 1))
                                .Control(5, 1)
                                .Image(0, 0, 8, 4, ByteVector(32, 1))
                                .Control(7, 2)
                                .Image(2, 1, 4, 2, ByteVector(8, 3), testsupport::ImageOptions().LocalTable(Greys(4)))
                                .Trailer()
                                .Bytes();
    TGIFImage document;
    ASSERT_EQ(LoadBytes(document, file).error, "");
    const TSavedDocument first = document.SaveInPieces(nullptr);
    ASSERT_EQ(first.Frames.size(), 4u);
    EXPECT_EQ(first.Bytes(), Save(document));
    EXPECT_EQ(first.Frames[1]->Digest, first.Frames[2]->Digest) << "identical frames are written alike";

    // Which frames a save takes from the first one, after a change made by edit.
    const auto taken = [&first](TGIFImage& changed) {
        std::vector<int> found;
        const TSavedDocument again = changed.SaveInPieces([&](const TFrameDigest& digest) -> TSavedFramePtr {
            for (std::size_t i = 0; i < first.Frames.size(); ++i)
                if (first.Frames[i]->Digest == digest) {
                    found.push_back(static_cast<int>(i));
                    return first.Frames[i];
                }
            return nullptr;
        });
        EXPECT_EQ(again.Bytes(), Save(changed));
        return found;
    };
    const struct {
        const char* change;
        std::function<void(TGIFImage&)> edit;
        std::vector<int> taken; // first frame of the first save with the same digest, per frame taken
    } cases[] = {
        {"nothing", [](TGIFImage&) {}, {0, 1, 1, 3}},
        {"a delay", [](TGIFImage& d) { d.Frame(0)->ControlExt()->SetDelayCentis(10); }, {1, 1, 3}},
        {"a pixel", [](TGIFImage& d) { d.Frame(2)->Pixels()[31] = 2; }, {0, 1, 3}},
        {"a local colour", [](TGIFImage& d) { d.Frame(3)->LocalMap()->SetColorAt(1, platform::RGBColor(200, 1, 1)); }, {0, 1, 1}},
        {"the place", [](TGIFImage& d) { d.Frame(3)->Descriptor().Left = 3; }, {0, 1, 1}},
        {"the encoder", [](TGIFImage& d) { d.EncoderKind = encRLE; }, {}},
        // A deeper global table changes the code size of every frame that uses it.
        {"the document's depth",
         [](TGIFImage& d) {
             for (int i = 4; i < 16; ++i)
                 d.GlobalColorMap()->AddColor(platform::RGBColor(9, 9, static_cast<std::uint8_t>(i)));
         },
         {3}},
    };
    for (const auto& c : cases) {
        TGIFImage changed;
        ASSERT_EQ(LoadBytes(changed, file).error, "");
        c.edit(changed);
        EXPECT_EQ(taken(changed), c.taken) << c.change;
    }
}

// A loader reads the pieces as one file: forwards, back, across empty pieces, from a second
// reader, and stops at the trailer.
TEST(Writer, SavedPiecesReadAsTheirJoinedBytes)
{
    TSavedDocument saved;
    saved.Head = {'G', 'I', 'F'};
    for (const ByteVector& bytes : {ByteVector{1, 2}, ByteVector{}, ByteVector{3, 4, 5}, ByteVector{}})
        saved.Frames.push_back(std::make_shared<TSavedFrame>(TSavedFrame{{}, bytes}));
    const ByteVector joined = saved.Bytes();
    ASSERT_EQ(joined, (ByteVector{'G', 'I', 'F', 1, 2, 3, 4, 5, 0x3B}));

    TSavedDocumentStream stream(saved);
    EXPECT_EQ(stream.Size(), 9);
    for (const std::int64_t chunk : {1, 2, 4, 9, 20}) {
        stream.Seek(0, platform::TSeekOrigin::soBeginning);
        ByteVector read;
        ByteVector buffer(static_cast<std::size_t>(chunk));
        while (const std::int64_t n = stream.Read(buffer.data(), chunk))
            read.insert(read.end(), buffer.begin(), buffer.begin() + n);
        EXPECT_EQ(read, joined) << "chunks of " << chunk;
    }
    for (const std::int64_t at : {0, 3, 4, 5, 7, 8, 9, 12}) {
        stream.Seek(at, platform::TSeekOrigin::soBeginning);
        stream.Seek(-1, platform::TSeekOrigin::soCurrent);
        const std::int64_t from = std::max<std::int64_t>(std::min<std::int64_t>(at, 9) - 1, 0);
        const std::unique_ptr<platform::TStream> second = stream.OpenConcurrentReader();
        for (platform::TStream* reader : {static_cast<platform::TStream*>(&stream), second.get()}) {
            std::uint8_t byte = 0;
            if (at - 1 >= 9) {
                EXPECT_FALSE(reader->ReadByte(byte));
                continue;
            }
            ASSERT_TRUE(reader->ReadByte(byte)) << at;
            EXPECT_EQ(byte, joined[static_cast<std::size_t>(from)]) << "at " << at;
        }
    }
    std::uint8_t byte = 0;
    EXPECT_THROW(stream.WriteByte(byte), platform::Exception);

    // A whole document loads from its pieces.
    TGIFImage document;
    ASSERT_EQ(LoadBytes(document, GifBuilder().Screen(2, 1).GlobalTable(Greys(2)).Image(0, 0, 2, 1, {0, 1}).Trailer().Bytes()).error, "");
    TSavedDocumentStream pieces(document.SaveInPieces(nullptr));
    TGIFImage loaded;
    loaded.LoadFromStream(pieces);
    EXPECT_EQ(Save(loaded), Save(document));
}
// A minimized document's frames whose string table fills are coded twice (clearing it, and
// going on with it full), a large one's two codings at once; whichever is kept reads back as
// the same pixels, on frames too small to fill the table, large enough, and larger.
TEST(Writer, MinimalCodingOfLargeFramesReadsBack)
{
    for (const int side : {40, 120, 300}) {
        SCOPED_TRACE(side);
        ByteVector pixels(static_cast<std::size_t>(side) * side);
        std::uint32_t seed = 7;
        for (std::size_t k = 0; k < pixels.size(); ++k) {
            seed = seed * 1103515245 + 12345;
            // Noise in the top half fills the table; flat runs below favour keeping it.
            pixels[k] = k < pixels.size() / 2 ? static_cast<std::uint8_t>(seed >> 16) : static_cast<std::uint8_t>(k / 500);
        }
        const auto width = static_cast<std::uint16_t>(side);
        const ByteVector file =
            GifBuilder().Screen(width, width).GlobalTable(Greys(256)).Image(0, 0, width, width, pixels).Trailer().Bytes();
        TGIFImage document, reloaded;
        ASSERT_EQ(LoadBytes(document, file).error, "");
        document.MinimalCoding = true;
        ASSERT_EQ(LoadBytes(reloaded, Save(document)).error, "");
        const TGIFSubImage& frame = *reloaded.Frame(0);
        EXPECT_TRUE(ByteVector(frame.Pixels(), frame.Pixels() + pixels.size()) == pixels);
    }
}

// With the minimizing stage's coding, image data starts at the code size the frame's largest
// pixel value needs, not at the depth of its table, and reads back as the same pixels; without
// it, at the table's depth, as every save writes it.
TEST(Writer, MinimalCodingSizesCodesByTheLargestPixelValue)
{
    using testsupport::ImageOptions;
    const struct {
        const char* name;
        ByteVector pixels;
        ImageOptions options;
        int codeSize;
    } cases[] = {
        {"values below 4 of 256", {0, 1, 2, 3, 3, 2, 1, 0}, {}, 2},
        {"value 4 of 256", {0, 4, 0, 4, 0, 4, 0, 4}, {}, 3},
        {"value 200 of 256", {0, 200, 1, 2, 3, 4, 5, 6}, {}, 8},
        {"values below 2 of a local 16", {0, 1, 1, 0, 1, 0, 0, 1}, ImageOptions().LocalTable(Greys(16)), 2},
        {"value 9 of a local 16", {9, 1, 1, 0, 1, 0, 0, 1}, ImageOptions().LocalTable(Greys(16)), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVector file = GifBuilder()
                                    .Screen(4, 2)
                                    .GlobalTable(Greys(256))
                                    .Image(0, 0, 4, 2, c.pixels, c.options)
                                    .Trailer()
                                    .Bytes();
        for (const bool minimal : {false, true}) {
            TGIFImage document, reloaded;
            ASSERT_EQ(LoadBytes(document, file).error, "");
            document.MinimalCoding = minimal;
            const ByteVector written = Save(document);
            // The code size byte follows the descriptor and the local table, if any.
            const auto descriptor = std::find(written.begin() + 13 + 3 * 256, written.end(), 0x2C);
            ASSERT_NE(descriptor, written.end());
            const std::size_t local = c.options.localTable.empty() ? 0 : 3 * 16;
            const int tableDepth = local == 0 ? 8 : 4;
            EXPECT_EQ(*(descriptor + 10 + static_cast<std::ptrdiff_t>(local)), minimal ? c.codeSize : tableDepth)
                << (minimal ? "minimal" : "classic");
            ASSERT_EQ(LoadBytes(reloaded, written).error, "");
            const TGIFSubImage& frame = *reloaded.Frame(0);
            EXPECT_TRUE(ByteVector(frame.Pixels(), frame.Pixels() + 8) == c.pixels);
        }
    }
}
