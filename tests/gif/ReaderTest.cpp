// Reading GIF files into the document model: structure, tolerance and strictness.
#include "LoadHelpers.h"
#include "support/GifBuilder.h"

#include <gtest/gtest.h>

using namespace gif;
using testsupport::ByteVector;
using testsupport::GifBuilder;
using testsupport::Greys;

namespace {

using Strings = std::vector<std::string>;

// A 4 x 2 screen with four greys. The first frame carries a loop extension and a graphic control
// block (delay 10, disposal 2, transparency on). The second, a 2 x 1 image at (1, 1), is preceded
// by a comment.
ByteVector TwoFrameFile()
{
    return GifBuilder()
        .Screen(4, 2)
        .GlobalTable(Greys(4))
        .Loop(0)
        .Control(10, 2, 3)
        .Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0})
        .Comment("second")
        .Image(1, 1, 2, 1, {1, 2})
        .Trailer()
        .Bytes();
}

// a is taken by value, so the caller's vector is left as it was.
ByteVector Concat(ByteVector a, const ByteVector& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A screen of 4 x 2 with 4 greys, ready for blocks.
GifBuilder Screen42()
{
    return std::move(GifBuilder().Screen(4, 2).GlobalTable(Greys(4)));
}

} // namespace

TEST(Reader, LoadsFramesExtensionsAndTables)
{
    TGIFImage document;
    const LoadResult r = LoadBytes(document, TwoFrameFile());
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(document.Width(), 4);
    EXPECT_EQ(document.GlobalColorMap()->ColorCount(), 4);
    ASSERT_EQ(document.Frames()->ItemCount(), 2);

    const TGIFSubImage& first = *document.Frame(0);
    // The loop extension and the graphic control block both attach to the next image, the loop one
    // first.
    ASSERT_EQ(first.ExtensionItems()->ItemCount(), 2);
    const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(first.ExtensionItems()->Extension(0));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->LoopCount, 0);
    ASSERT_NE(first.ControlExt(), nullptr);
    EXPECT_EQ(first.ControlExt()->DelayCentis(), 10);
    EXPECT_EQ(first.ControlExt()->DisposalMode(), 2);
    // Transparency comes from the graphic control block read before the image.
    EXPECT_TRUE(first.IsTransparent());
    EXPECT_EQ(FramePixels(first), (ByteVector{0, 1, 2, 3, 3, 2, 1, 0}));

    const TGIFSubImage& second = *document.Frame(1);
    EXPECT_EQ(second.Left(), 1);
    EXPECT_EQ(second.Top(), 1);
    // An extension read between two images belongs to the later one.
    const auto* comment = dynamic_cast<const TGIFCommentExtension*>(second.ExtensionItems()->Extension(0));
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->Lines(), Strings{"second"});
    EXPECT_EQ(FramePixels(second), (ByteVector{1, 2}));
    // A file with extensions needs 89a.
    EXPECT_EQ(document.RequiredVersion(), ver89a);
}

TEST(Reader, ToleratesSloppyFiles)
{
    const ByteVector good = TwoFrameFile();
    ByteVector lowerCase = good;
    lowerCase[0] = 'g';
    lowerCase[1] = 'i';
    lowerCase[2] = 'f';
    lowerCase[3] = 'x'; // the version text is not examined
    // Drops the trailer byte, so the data simply ends after the last frame.
    ByteVector noTrailer(good.begin(), good.end() - 1);
    // Three zero bytes between two image blocks; the second image must still be found.
    ByteVector zeros = Screen42().Image(0, 0, 1, 1, {1}).Raw({0, 0, 0}).Image(0, 0, 1, 1, {2}).Trailer().Bytes();

    const std::pair<const char*, ByteVector> cases[] = {
        {"4-byte prefix", Concat({1, 2, 3, 4}, good)},
        {"lower-case signature", lowerCase},
        {"no trailer", noTrailer},
    };
    for (const auto& [name, bytes] : cases) {
        TGIFImage document;
        const LoadResult r = LoadBytes(document, bytes);
        EXPECT_EQ(r.error, "") << name;
        EXPECT_TRUE(r.warnings.empty()) << name;
        ASSERT_EQ(document.Frames()->ItemCount(), 2) << name;
        EXPECT_EQ(FramePixels(*document.Frame(1)), (ByteVector{1, 2})) << name;
    }

    TGIFImage document;
    // The zero bytes produce neither an error nor a warning.
    EXPECT_EQ(LoadBytes(document, zeros).error, "");
    ASSERT_EQ(document.Frames()->ItemCount(), 2);
    EXPECT_EQ(document.Frame(1)->PixelAt(0, 0), 2);
}

TEST(Reader, FailsWithClearErrors)
{
    const ByteVector good = TwoFrameFile();
    // Each file is paired by index with the error message at the same position in expected.
    const ByteVector cases[] = {
        ByteVector{'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        ByteVector(good.begin(), good.begin() + 11),
        Screen42().Extension(0xF8, {1, 2}).Image(0, 0, 1, 1, {0}).Trailer().Bytes(),
        Screen42().Raw({0x21, 0xFF, 5, 'A', 'B', 'C', 'D', 'E', 0}).Trailer().Bytes(),
        Screen42().Application("NETSCAPE2.0", {0x01, 0x01}).Trailer().Bytes(),
        Screen42().Application("NETSCAPE2.0", {0x02, 0x02, 0, 0}).Trailer().Bytes(),
    };
    const char* expected[] = {"Invalid GIF signature",
                              "Premature end of data",
                              "Unknown extension type",
                              "Unsupported Application Extension block size",
                              "Invalid GIF data",
                              "Invalid GIF data"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        TGIFImage document;
        const LoadResult r = LoadBytes(document, cases[i]);
        EXPECT_EQ(r.error, expected[i]) << i;
        // A failed load also moves the stream back to where the load began.
        EXPECT_EQ(r.endPosition, 0) << i; // the stream goes back to where the load began
    }
}

TEST(Reader, FailedLoadKeepsEarlierFramesAndReportsProgress)
{
    // One 1 x 1 image is read whole before the unknown extension stops the load.
    const ByteVector bytes = Screen42().Image(0, 0, 1, 1, {3}).Extension(0xF8, {}).Trailer().Bytes();
    TGIFImage document;
    std::vector<std::pair<int, int>> stages;
    // Records the stage and percentage of each progress report.
    document.OnProgress = [&](platform::TObject*, platform::TProgressStage stage, std::uint8_t percent, bool,
                              const platform::TRect&, const std::string& msg) {
        EXPECT_EQ(msg, "Loading...");
        stages.emplace_back(static_cast<int>(stage), percent);
    };
    EXPECT_EQ(LoadBytes(document, bytes).error, "Unknown extension type");
    // The frame read before the error stays in the document.
    ASSERT_EQ(document.Frames()->ItemCount(), 1);
    EXPECT_EQ(document.Frame(0)->PixelAt(0, 0), 3);
    // A failed load still ends with stage 2, at 0 percent.
    ASSERT_EQ(stages.size(), 3u);
    EXPECT_EQ(stages.front(), std::make_pair(0, 0));
    EXPECT_EQ(stages[1].first, 1);
    EXPECT_EQ(stages.back(), std::make_pair(2, 0));

    stages.clear();
    EXPECT_EQ(LoadBytes(document, TwoFrameFile()).error, "");
    // One report at the start (stage 0), one per frame (stage 1) and one at the end (stage 2).
    ASSERT_EQ(stages.size(), 4u);
    // The last frame ends a byte before the trailer.
    const int size = static_cast<int>(TwoFrameFile().size());
    // The percentage is the stream position over the file size, rounded to nearest by adding size
    // before halving. For a 50-byte file, ending at 49: (49*200 + 50) / 100 = 98.
    EXPECT_EQ(stages[2], std::make_pair(1, ((size - 1) * 200 + size) / (2 * size)));
    EXPECT_EQ(stages.back(), std::make_pair(2, 100));
    // Two frames, not four: the second load replaced the document's contents.
    EXPECT_EQ(document.Frames()->ItemCount(), 2); // a second load starts afresh
}

TEST(Reader, ApplicationExtensions)
{
    // ANIMEXTS1.0 carries two loop sub-blocks, the first with count 5 and the second with id 0x21
    // and count 7. NETSCAPE2.0 carries a buffering sub-block of four bytes. Then come a 10-byte
    // and a 12-byte identification block.
    const ByteVector bytes = Screen42()
                                 .Application("XMP DataXMP", {'a', 'b', 'c'})
                                 .Raw({0x21, 0xFF, 11})
                                 .RawText("ANIMEXTS1.0")
                                 .Raw({0x03, 0x01, 0x05, 0x00, 0x03, 0x21, 0x07, 0x00, 0x00})
                                 .Raw({0x21, 0xFF, 11})
                                 .RawText("NETSCAPE2.0")
                                 .Raw({0x05, 0x02, 0x10, 0x20, 0x30, 0x40, 0x00})
                                 .Raw({0x21, 0xFF, 10, 'S', 'H', 'O', 'R', 'T', 'I', 'D', '1', '2', '3', 1, 'x', 0})
                                 .Raw({0x21, 0xFF, 12, 'L', 'O', 'N', 'G', 'E', 'R', 'I', 'D', '1', '2', '3', '4', 1,
                                       'y', 0})
                                 .Image(0, 0, 1, 1, {0})
                                 .Trailer()
                                 .Bytes();
    TGIFImage document;
    const LoadResult r = LoadBytes(document, bytes);
    ASSERT_EQ(r.error, "");
    const TGIFExtensionList& list = *document.Frame(0)->ExtensionItems();
    // One item for each of the five application extensions.
    ASSERT_EQ(list.ItemCount(), 5);

    // An unregistered identifier is kept with its sub-blocks as they were.
    const auto* xmp = dynamic_cast<const TGIFUnknownAppExtension*>(list.Extension(0));
    ASSERT_NE(xmp, nullptr);
    EXPECT_EQ(xmp->AppIdText(), "XMP DataXMP");
    ASSERT_EQ(xmp->RawBlocks().size(), 1u);
    EXPECT_EQ(xmp->RawBlocks()[0].Data, (ByteVector{'a', 'b', 'c'}));

    // A count of 7 means the later loop sub-block overwrote the first.
    const auto* anim = dynamic_cast<const TGIFAppExtNSLoop*>(list.Extension(1));
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->AppIdText(), "ANIMEXTS1.0");
    EXPECT_EQ(anim->LoopCount, 0x0007); // id 0x21 has low bits 1: a loop count too

    const auto* buffered = dynamic_cast<const TGIFAppExtNSLoop*>(list.Extension(2));
    ASSERT_NE(buffered, nullptr);
    // The four bytes 0x10 0x20 0x30 0x40 are read little endian.
    EXPECT_EQ(buffered->BufferingSize, 0x40302010u);

    // A 10-byte identification block takes the byte after it into the identifier.
    const auto* shortId = dynamic_cast<const TGIFUnknownAppExtension*>(list.Extension(3));
    ASSERT_NE(shortId, nullptr);
    // Ten identifier bytes plus the 0x01 that followed them make the 11 characters.
    EXPECT_EQ(shortId->AppIdText(), std::string("SHORTID123\x01", 11));

    // A longer identification block is kept like an unregistered one, not refused.
    const auto* longId = dynamic_cast<const TGIFUnknownAppExtension*>(list.Extension(4));
    ASSERT_NE(longId, nullptr);
    // Only eleven of the twelve bytes form the identifier, and the 'y' sub-block is kept as data.
    EXPECT_EQ(longId->AppIdText(), "LONGERID123");
    ASSERT_EQ(longId->RawBlocks().size(), 1u);
    EXPECT_EQ(longId->RawBlocks()[0].Data, ByteVector{'y'});
}

TEST(Reader, LoopDataEndingEarlyStopsAtTheEnd)
{
    // cut ends just after a sub-block length of 3. skipped declares a 9-byte sub-block with id 7
    // but gives it one more byte only.
    const ByteVector cut = Screen42().Raw({0x21, 0xFF, 11}).RawText("NETSCAPE2.0").Raw({0x03}).Bytes();
    const ByteVector skipped = Screen42().Raw({0x21, 0xFF, 11}).RawText("NETSCAPE2.0").Raw({0x09, 0x07, 1}).Bytes();
    for (const ByteVector& bytes : {cut, skipped}) {
        TGIFImage document;
        const LoadResult r = LoadBytes(document, bytes);
        EXPECT_EQ(r.error, "");
        ASSERT_EQ(document.Frames()->ItemCount(), 1);
        // The extension still makes a frame, one without an image.
        EXPECT_TRUE(document.Frame(0)->IsEmpty());
    }
}

TEST(Reader, CommentAndTextLines)
{
    const std::string long300(300, 'x');
    // A comment with a zero byte inside, a 300-character comment, and a plain text extension. Its
    // 12-byte header reads as left 1, top 2, width 30, height 8, cells of 6 x 8 and colours 1 and
    // 0, and its text sub-block is "hi". Then one image and a comment after it.
    const ByteVector bytes = Screen42()
                                 .Extension(0xFE, {'a', 'b', 0, 'c', 'd'})
                                 .Comment(long300)
                                 .Raw({0x21, 0x01, 12, 1, 0, 2, 0, 30, 0, 8, 0, 6, 8, 1, 0, 2, 'h', 'i', 0})
                                 .Image(0, 0, 1, 1, {0})
                                 .Comment("after")
                                 .Trailer()
                                 .Bytes();
    TGIFImage document;
    ASSERT_EQ(LoadBytes(document, bytes).error, "");
    ASSERT_EQ(document.Frames()->ItemCount(), 2);
    const TGIFExtensionList& list = *document.Frame(0)->ExtensionItems();
    // The comment text stops at the zero byte, so "cd" is dropped.
    EXPECT_EQ(dynamic_cast<const TGIFCommentExtension*>(list.Extension(0))->Lines(), Strings{"ab"});
    // The 300 characters arrive as sub-blocks of 255 and 45 bytes, and each sub-block comes back
    // as its own line.
    EXPECT_EQ(dynamic_cast<const TGIFCommentExtension*>(list.Extension(1))->Lines(),
              (Strings{std::string(255, 'x'), std::string(45, 'x')}));
    const auto* text = dynamic_cast<const TGIFTextExtension*>(list.Extension(2));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->TextBlock().Width, 30);
    EXPECT_EQ(text->TextBlock().CellWidth, 6);
    EXPECT_EQ(text->TextBlock().CellHeight, 8);
    EXPECT_EQ(text->Lines(), Strings{"hi"});

    // Extensions after the last image make a frame without an image.
    const TGIFSubImage& trailing = *document.Frame(1);
    EXPECT_TRUE(trailing.IsEmpty());
    EXPECT_EQ(trailing.Width(), 0);
    EXPECT_EQ(dynamic_cast<const TGIFCommentExtension*>(trailing.ExtensionItems()->Extension(0))->Lines(),
              Strings{"after"});
}

// Each broken file must load with exactly these warnings, in this order.
TEST(Reader, RepairsWithWarnings)
{
    struct Case {
        const char* name;
        ByteVector bytes;
        Strings warnings;
    };
    const Case cases[] = {
        {"zero width takes the screen",
         GifBuilder().Screen(100, 50).GlobalTable(Greys(2)).ImageDescriptor(0, 0, 0, 7).CodeStream(2, {4, 5}).Trailer().Bytes(),
         {"Image exceeds Logical Screen size"}},
        {"graphic control cut short", Screen42().Raw({0x21, 0xF9, 4, 1, 0}).Bytes(), {"Premature end of data"}},
        {"unknown block type", Screen42().Image(0, 0, 1, 1, {0}).Raw({0x99, 0x3B}).Bytes(),
         {"Unknown GIF block type", "Invalid Image trailer"}},
        {"stray byte before an image",
         Screen42().Comment("c").Raw({0x07}).Image(0, 0, 1, 1, {0}).Trailer().Bytes(),
         {"Invalid extension introducer"}},
    };
    for (const Case& c : cases) {
        TGIFImage document;
        const LoadResult r = LoadBytes(document, c.bytes);
        EXPECT_EQ(r.warnings, c.warnings) << c.name;
    }

    TGIFImage document;
    LoadBytes(document, cases[0].bytes);
    // The repaired frame takes the whole 100 x 50 screen.
    EXPECT_EQ(document.Frame(0)->Width(), 100);
    EXPECT_EQ(document.Frame(0)->Height(), 50);
}

TEST(Reader, DisposalValuesAboveThreeSurvive)
{
    TGIFImage document;
    ASSERT_EQ(LoadBytes(document, Screen42().Control(0, 7).Image(0, 0, 1, 1, {0}).Bytes()).error, "");
    // Disposal 7 is kept as read, not clamped to 3.
    EXPECT_EQ(document.Frame(0)->ControlExt()->DisposalMode(), 7);
}

TEST(Reader, RefusesFramesBeyondThePixelBound)
{
    // 20-odd bytes that declare a 65535 x 65535 frame.
    const ByteVector huge = Screen42().ImageDescriptor(0, 0, 65535, 65535).CodeStream(2, {4, 5}).Trailer().Bytes();
    TGIFImage document;
    const LoadResult r = LoadBytes(document, huge);
    // The size check fails the load rather than allocating.
    EXPECT_NE(r.error.find("larger than Loopcraft accepts"), std::string::npos) << r.error;

    // Many frames that each take the whole screen add up too; at a bound set lower than the
    // default, which the test would otherwise have to allocate first.
    const std::int64_t defaultBound = MaxDocumentPixels;
    // 2^29 pixels. The screen is 16384 x 8192 = 2^27, and zero-sized descriptors take the screen,
    // so the six frames need 6 * 2^27 and pass the bound from the fifth.
    MaxDocumentPixels = std::int64_t{1} << 29;
    GifBuilder many;
    many.Screen(16384, 8192).GlobalTable(Greys(2));
    for (int i = 0; i < 6; ++i)
        many.ImageDescriptor(0, 0, 0, 0).CodeStream(1, {2, 3});
    TGIFImage second;
    const LoadResult r2 = LoadBytes(second, many.Trailer().Bytes());
    // The default is restored before any check that could end the test.
    MaxDocumentPixels = defaultBound;
    EXPECT_NE(r2.error.find("pixels in all"), std::string::npos) << r2.error;
}

TEST(Reader, GraphicControlBlocksOfOtherSizesAreReadAsTheirSizeSays)
{
    // Each block before a 2 x 1 image; the fields come from the block's first bytes, and the
    // image after it is the frame's whatever the block's length.
    ByteVector payload255 = {0x21, 0xF9, 255, 0x09, 50, 0, 1};
    payload255.insert(payload255.end(), 251, 0x2C);
    payload255.push_back(0);
    struct Case {
        const char* name;
        ByteVector block;
        int delay;
        int disposal;
        bool transparent;
        int index;
    };
    // Disposal sits in bits 2 to 4 of the flags byte and transparency in bit 0, so 0x08 gives
    // disposal 2 and 0x05 gives disposal 1 with transparency. The size 5 case ignores its extra
    // 0x99, and the size 2 case has sub-blocks holding 0x2C, 0x3B and 0x21 that must be skipped,
    // not read as blocks.
    const Case cases[] = {
        {"size 3", {0x21, 0xF9, 3, 0x08, 10, 0, 0}, 10, 2, false, 0},
        {"size 3, transparent, index missing", {0x21, 0xF9, 3, 0x01, 10, 0, 0}, 10, 0, true, 0},
        {"size 0, its own terminator", {0x21, 0xF9, 0}, 0, 0, false, 0},
        {"size 5", {0x21, 0xF9, 5, 0x05, 7, 0, 3, 0x99, 0}, 7, 1, true, 3},
        {"size 255", payload255, 50, 2, true, 1},
        {"size 2, then sub-blocks", {0x21, 0xF9, 2, 0x04, 9, 2, 0x2C, 0x3B, 1, 0x21, 0}, 9, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage document;
        const LoadResult r = LoadBytes(document, Screen42().Raw(c.block).Image(0, 0, 2, 1, {2, 3}).Trailer().Bytes());
        EXPECT_EQ(r.error, "");
        // Every size other than the usual one gives the same single warning.
        EXPECT_EQ(r.warnings, Strings{"Invalid graphic control block size"});
        ASSERT_EQ(document.Frames()->ItemCount(), 1);
        const TGIFSubImage& frame = *document.Frame(0);
        EXPECT_EQ(FramePixels(frame), (ByteVector{2, 3}));
        ASSERT_EQ(frame.ExtensionItems()->ItemCount(), 1);
        ASSERT_NE(frame.ControlExt(), nullptr);
        EXPECT_EQ(frame.ControlExt()->DelayCentis(), c.delay);
        EXPECT_EQ(frame.ControlExt()->DisposalMode(), c.disposal);
        EXPECT_EQ(frame.IsTransparent(), c.transparent);
        EXPECT_EQ(frame.ControlExt()->TransparentIndex(), c.index);
    }

    // Cut short inside such a block: both warnings, and the load ends there.
    for (const ByteVector& cut : {ByteVector{0x21, 0xF9, 3, 0x01}, ByteVector{0x21, 0xF9, 3, 0x01, 2, 0},
                                  ByteVector{0x21, 0xF9, 6, 0x01, 2, 0, 0, 9}}) {
        TGIFImage document;
        const LoadResult r = LoadBytes(document, Screen42().Raw(cut).Bytes());
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.warnings, (Strings{"Invalid graphic control block size", "Premature end of data"}));
        ASSERT_EQ(document.Frames()->ItemCount(), 1);
        EXPECT_TRUE(document.Frame(0)->IsEmpty());
        EXPECT_FALSE(document.Frame(0)->IsTransparent());
        // Reading stops exactly at the end of the data: the screen bytes plus the cut block.
        EXPECT_EQ(r.endPosition, static_cast<std::int64_t>(Screen42().Size() + cut.size()));
    }
}
