// Loading image files, adding frames with the palette policy, timing, loop records, moving,
// tidying and saving documents.
#include "AppTestSupport.h"
#include "app/GifRoutines.h"
#include "support/GifBuilder.h"

#include <algorithm>
#include <cmath>

using namespace app;
using gif::TGIFAppExtNSLoop;
using gif::TGIFGraphicControlExtension;
using gif::TGIFImage;
using gif::TGIFSubImage;
using platform::TBitmap;
using platform::TCursor;
using platform::TPixelFormat;
using testsupport::GifBuilder;
using testsupport::Greys;

namespace {

// Gathers the frame's extensions of type T in stored order; dynamic_cast skips every other kind,
// and the tests rely on that order, as when a new loop record must come first.
template <class T>
std::vector<T*> ExtensionsOf(const TGIFSubImage& frame)
{
    std::vector<T*> found;
    for (int i = 0; i < frame.ExtensionItems()->ItemCount(); ++i)
        if (auto* extension = dynamic_cast<T*>(frame.ExtensionItems()->Extension(i)))
            found.push_back(extension);
    return found;
}

// The loop count stored by each loop record on the frame, in stored order; empty when the frame
// has none.
std::vector<std::uint16_t> LoopCounts(const TGIFSubImage& frame)
{
    std::vector<std::uint16_t> counts;
    for (auto* record : ExtensionsOf<TGIFAppExtNSLoop>(frame))
        counts.push_back(record->LoopCount);
    return counts;
}

// A 24-bit picture of w x h distinct colours.
std::unique_ptr<TBitmap> TrueColour(int w, int h, int seed = 0)
{
    // Pixel (x, y) gets red 40x + seed and green 40y, each cut to a byte, so every pixel differs;
    // a 3 x 2 picture has six colours, which is why the tables checked below hold 6.
    auto bitmap = std::make_unique<TBitmap>(w, h, TPixelFormat::pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bitmap->SetPixelColor(x, y, platform::RGBColor(static_cast<std::uint8_t>(40 * x + seed),
                                                           static_cast<std::uint8_t>(40 * y), 200));
    return bitmap;
}

// A red and blue checkerboard in a 4-bit bitmap: (0, 0) is blue, because (0 + 0) % 2 is 0.
std::unique_ptr<TBitmap> FourBit(int w, int h)
{
    auto bitmap = std::make_unique<TBitmap>(w, h, TPixelFormat::pf4bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bitmap->SetPixelColor(x, y, (x + y) % 2 ? platform::RGBColor(255, 0, 0) : platform::RGBColor(0, 0, 255));
    return bitmap;
}

// Two 4 x 2 frames in grey; the first with a loop record storing loop.
std::vector<std::uint8_t> TwoFrames(int loop = -1)
{
    GifBuilder builder;
    builder.Screen(4, 2).GlobalTable(Greys(4));
    // A negative loop, the default, leaves the document with no loop record.
    if (loop >= 0)
        builder.Loop(static_cast<std::uint16_t>(loop));
    // The first frame gets a delay of 10 and the second 20, both covering the whole 4 x 2 screen.
    return builder.Control(10).Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0})
        .Control(20).Image(0, 0, 4, 2, {1, 1, 1, 1, 2, 2, 2, 2})
        .Trailer()
        .Bytes();
}

// The warning text the loaders give for a file that is missing or cannot be read; it carries the
// full path as passed in.
std::string LoadError(const std::string& name)
{
    return "Error loading " + name + "! Loopcraft does not support the file type or it is a corrupted file.";
}

class RoutinesTest : public apptest::AppTest {
protected:
    // The texts of the messages shown through services so far, in the order they appeared.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& message : services.Messages)
            texts.push_back(message.Text);
        return texts;
    }
};

// The extension after the last dot of the last path part, lowercased, picks the type:
// "archive.v2.png" reads as png and "folder.gif/file" as no extension; unknown extensions, none at
// all and a bare trailing dot all give 20.
TEST(ImageFileType, RecognisesTheTableByLowerCasedExtension)
{
    const struct {
        const char* name;
        int type;
    } cases[] = {{"Picture.GIF", 0},       {"a/b/photo.JPG", 1}, {"x.bmp", 2},       {"x.jif", 3},  {"x.Ljp", 8},
                 {"archive.v2.png", 11},   {"clip.avi", 18},     {"photo.jpeg", 20}, {"drawing.emf", 20},
                 {"scan.tiff", 20},        {"noextension", 20},  {"folder.gif/file", 20}, {"x.", 20}};
    for (const auto& c : cases)
        EXPECT_EQ(ImageFileType(c.name), c.type) << c.name;
}

TEST_F(RoutinesTest, MissingAndUnrecognisedFilesAreReportedInWarnings)
{
    TBitmap bitmap;
    const std::string missing = dir.File("missing.png");
    EXPECT_EQ(LoadImageFile(missing, bitmap, ImageFileType(missing)), -1);
    // An existing file of an unrecognised type gives -1 with a message naming only the file name,
    // while the missing-file message at 364 names the full path.
    for (const char* name : {"photo.jpeg", "drawing.emf", "notes.txt"}) {
        apptest::WriteBytes(dir.File(name), {1, 2, 3});
        EXPECT_EQ(LoadImageFile(dir.File(name), bitmap, ImageFileType(name)), -1) << name;
    }
    // A missing file of an unknown type is reported as missing.
    EXPECT_EQ(LoadImageFile(dir.File("gone.emf"), bitmap, ftUnknown), -1);
    // One warning for each failed load, in the order of the calls.
    EXPECT_EQ(Texts(), (std::vector<std::string>{LoadError(missing), "photo.jpeg is an unrecognized file type!",
                                                  "drawing.emf is an unrecognized file type!",
                                                  "notes.txt is an unrecognized file type!",
                                                  LoadError(dir.File("gone.emf"))}));
    for (const auto& message : services.Messages) {
        EXPECT_EQ(message.Kind, platform::TMsgDlgType::mtWarning);
        EXPECT_EQ(message.Buttons, platform::mbOKOnly);
    }
    // No failed load wrote anything into the bitmap.
    EXPECT_TRUE(bitmap.Empty());
}

TEST_F(RoutinesTest, UnreadableBitmapsFailSilentlyAndLeaveTheTargetAlone)
{
    // The target has a known size and pixel so that any change by a failed load would show.
    TBitmap bitmap(3, 2, TPixelFormat::pf24bit);
    bitmap.SetPixelColor(1, 1, 0x123456);
    apptest::WriteBytes(dir.File("bad.bmp"), {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40});
    apptest::WriteBytes(dir.File("bad.png"), {0x89, 'P', 'N', 'G', 0, 0});
    // Broken bitmap and PNG data fail without any message and leave the target as it was; 11 is
    // the type the table at 341 gives a ".png" name.
    EXPECT_EQ(LoadImageFile(dir.File("bad.bmp"), bitmap, ftBmp), -1);
    EXPECT_EQ(LoadImageFile(dir.File("bad.png"), bitmap, 11), -1);
    EXPECT_TRUE(services.Messages.empty());
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.PixelColor(1, 1), 0x123456u);

    TBitmap good(5, 4, TPixelFormat::pf24bit);
    good.SetPixelColor(4, 3, 0x00FF00);
    good.SaveToFile(dir.File("good.bmp"));
    // A readable bitmap replaces the target wholly, size included: 3 x 2 becomes 5 x 4.
    EXPECT_EQ(LoadImageFile(dir.File("good.bmp"), bitmap, ftBmp), 0);
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.PixelColor(4, 3), 0x00FF00u);
}

TEST_F(RoutinesTest, AGifOfOnePictureLoadsAsTheWholeScreen)
{
    // One frame smaller than the screen.
    const auto bytes = GifBuilder().Screen(6, 4, 3).GlobalTable(Greys(4)).Image(1, 1, 2, 2, {1, 2, 2, 1}).Trailer().Bytes();
    // The 2 x 2 frame sits at (1, 1) of a 6 x 4 screen; its indices {1, 2, 2, 1} put 1 at (1, 1)
    // and (2, 2) and 2 at (2, 1) and (1, 2), so the loaded screen-sized bitmap must keep that
    // pattern at the frame's offset.
    apptest::WriteBytes(dir.File("one.gif"), bytes);
    TBitmap bitmap;
    ASSERT_EQ(LoadImageFile(dir.File("one.gif"), bitmap, ftGif), 0);
    EXPECT_EQ(bitmap.Width(), 6);
    EXPECT_EQ(bitmap.Height(), 4);
    EXPECT_EQ(bitmap.PixelColor(1, 1), bitmap.PixelColor(2, 2));
    EXPECT_NE(bitmap.PixelColor(1, 1), bitmap.PixelColor(2, 1));
    EXPECT_TRUE(services.Messages.empty());
}

TEST_F(RoutinesTest, AGifOfSeveralPicturesLeavesTheTargetToTheCaller)
{
    apptest::WriteBytes(dir.File("two.gif"), TwoFrames());
    TBitmap bitmap(1, 1);
    // A GIF of several frames still loads with 0 but leaves the bitmap untouched, for the caller
    // to handle as a document.
    EXPECT_EQ(LoadImageFile(dir.File("two.gif"), bitmap, ftGif), 0);
    EXPECT_EQ(bitmap.Width(), 1);
    auto document = apptest::Document(TwoFrames());
    EXPECT_TRUE(HasSeveralFrames(*document));
    // After frame 1 is cleared and an empty frame added, three frames are listed but only one has
    // a picture, and HasSeveralFrames says no: empty frames do not count.
    document->Frame(1)->ClearFrame();
    document->AddFrame(new TGIFSubImage(document.get()));
    EXPECT_FALSE(HasSeveralFrames(*document));
}

TEST_F(RoutinesTest, AnUnreadableGifBeepsWarnsAndRestoresTheCursor)
{
    apptest::WriteBytes(dir.File("broken.gif"), {'G', 'I', 'F', '8', '9', 'a', 1});
    TGIFImage document;
    EXPECT_FALSE(LoadGifFile(document, dir.File("broken.gif")));
    // Broken data is read and beeps once; the missing file at 428 adds no beep, but both give the
    // load warning.
    EXPECT_EQ(services.Beeps, 1);
    EXPECT_FALSE(LoadGifFile(document, dir.File("absent.gif")));
    EXPECT_EQ(services.Beeps, 1); // a missing file is not read, so nothing beeps
    EXPECT_EQ(Texts(), (std::vector<std::string>{LoadError(dir.File("broken.gif")), LoadError(dir.File("absent.gif"))}));
    // Each LoadGifFile call shows the hourglass and then puts the default cursor back, whether it
    // fails or not.
    EXPECT_EQ(services.Cursors, (std::vector<TCursor>{TCursor::crHourGlass, TCursor::crDefault, TCursor::crHourGlass,
                                                      TCursor::crDefault}));

    TBitmap bitmap;
    EXPECT_EQ(LoadImageFile(dir.File("broken.gif"), bitmap, ftGif), -1);
    // LoadImageFile on the broken GIF fails with -1 and adds exactly one message, which comes from
    // LoadGifFile.
    EXPECT_EQ(services.Messages.size(), 3u); // LoadGifFile's own, not a second one

    apptest::WriteBytes(dir.File("good.gif"), TwoFrames(2));
    EXPECT_TRUE(LoadGifFile(document, dir.File("good.gif")));
    EXPECT_EQ(document.Frames()->ItemCount(), 2);
    EXPECT_EQ(platform::ScreenCursor(), TCursor::crDefault);
}

TEST_F(RoutinesTest, TheFirstFrameOfAnEmptyDocumentStartsTheAnimation)
{
    TGIFImage document;
    auto bitmap = TrueColour(3, 2);
    // Into an empty document the frame goes at index 0 and gets what PrepareNewFrame gives a first
    // frame: a loop record storing 0, a control record with a delay of 100 and background
    // disposal.
    EXPECT_EQ(AddBitmapFrame(document, *bitmap, 0), 0);
    TGIFSubImage& frame = *document.Frame(0);
    EXPECT_EQ(LoopCounts(frame), std::vector<std::uint16_t>{0});
    ASSERT_NE(FindControlRecord(frame), nullptr);
    EXPECT_EQ(FindControlRecord(frame)->DelayCentis(), 100);
    EXPECT_EQ(FindControlRecord(frame)->DisposalMode(), gif::dispBackground);
    // The six colours of the picture fill the global table, and the reduction settings are octree,
    // Floyd-Steinberg and depth 8, read from settings opened once.
    EXPECT_EQ(document.GlobalColorMap()->ColorCount(), 6);
    EXPECT_EQ(document.ReductionMethod, gif::redOctree);
    EXPECT_EQ(document.DitherKind, gif::ditherFloydSteinberg);
    EXPECT_EQ(document.ReductionDepth(), 8);
    EXPECT_EQ(services.Cursors, (std::vector<TCursor>{TCursor::crHourGlass, TCursor::crDefault}));
    EXPECT_EQ(settings.OpenCount(), 1);

    // The second frame gets nothing from PrepareNewFrame, and keeps a table of its own.
    auto second = TrueColour(3, 2, 7);
    // Position 5 lies past the end, so the frame is appended at index 1.
    EXPECT_EQ(AddBitmapFrame(document, *second, 5), 1);
    EXPECT_EQ(FindControlRecord(*document.Frame(1)), nullptr);
    EXPECT_TRUE(ExtensionsOf<TGIFAppExtNSLoop>(*document.Frame(1)).empty());
    EXPECT_EQ(document.Frame(1)->LocalMap()->ColorCount(), 6);
    EXPECT_EQ(document.GlobalColorMap()->ColorCount(), 6);
}

// Forty pictures of more than 256 colours each, all different: a smooth field whose hues and
// slopes change from picture to picture, and a pattern over it.
std::unique_ptr<TBitmap> Scene(int i)
{
    // Red and blue slopes change with i mod 5 and i mod 4, green's with i mod 3, and each channel
    // is shifted by a multiple of i, so no two of the forty pictures are alike.
    auto bitmap = std::make_unique<TBitmap>(64, 48, TPixelFormat::pf24bit);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const int r = (x * (3 + i % 5) + y * 2 + 37 * i) % 256;
            // Green gains 60 on alternate 8 x 8 squares, the pattern laid over the smooth field.
            const int g = (y * (4 + i % 3) + 11 * i + ((x / 8 + y / 8) % 2) * 60) % 256;
            const int b = (x * 2 + y * 3 + 90 * (i % 4)) % 256;
            bitmap->SetPixelColor(x, y, platform::RGBColor(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                                           static_cast<std::uint8_t>(b)));
        }
    return bitmap;
}

// PSNR over red, green and blue of a frame's picture (its pixels through its table) against source.
double FramePsnr(const TGIFSubImage& frame, const TBitmap& source)
{
    // Pixel indices are read row by row with the frame's width, over the source's size; an index
    // past the table counts as black.
    const gif::TGIFColorMap& map = *frame.EffectiveColorMap();
    double squares = 0;
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x) {
            const int p = frame.Pixels()[static_cast<std::size_t>(y) * frame.Width() + x];
            const gif::TGIFColor c = p < map.ColorCount() ? map.Triples()[p] : gif::TGIFColor{};
            const platform::TColor want = source.PixelColor(x, y);
            for (const int d : {c.Red - platform::RedOf(want), c.Green - platform::GreenOf(want),
                                c.Blue - platform::BlueOf(want)})
                squares += d * d;
        }
    // Squared errors over three channels against 255² per channel; a picture off by 1 on every
    // channel gives squares = 3·W·H and so 10·log10(65025) ≈ 48.1 dB, and an exact match gives
    // 100.
    return squares == 0 ? 100.0 : 10 * std::log10(255.0 * 255.0 * 3 * source.Width() * source.Height() / squares);
}

// The frames of a document in which every colour table holds the given colours only.
bool TablesWithin(const TGIFImage& document, const std::vector<platform::TPaletteEntry>& colours)
{
    // Each entry of a table is compared as a palette entry with a flag of 0; the global table and
    // every frame's local table must all pass.
    const auto within = [&](const gif::TGIFColorMap& map) {
        for (int i = 0; i < map.ColorCount(); ++i) {
            const platform::TPaletteEntry e{map.Triples()[i].Red, map.Triples()[i].Green, map.Triples()[i].Blue, 0};
            if (std::find(colours.begin(), colours.end(), e) == colours.end())
                return false;
        }
        return true;
    };
    if (!within(*document.GlobalColorMap()))
        return false;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i)
        if (!within(*document.Frame(i)->LocalMap()))
            return false;
    return true;
}

// Each policy as it was meant: the frames of forty pictures used to fall from about 40 dB each to
// 17 dB when every picture's 256 colours were merged into one table without dithering.
TEST_F(RoutinesTest, FortyPicturesBecomeFramesByThePalettePolicy)
{
    // Each scene on its own in a fresh document gives the quality that the per-frame policy is
    // compared with below.
    std::vector<std::unique_ptr<TBitmap>> scenes;
    std::vector<double> alone;
    for (int i = 0; i < 40; ++i) {
        scenes.push_back(Scene(i));
        TGIFImage single;
        auto copy = Scene(i);
        AddBitmapFrame(single, *copy, 0);
        alone.push_back(FramePsnr(*single.Frame(0), *scenes.back()));
        EXPECT_GT(alone.back(), 30.0) << i;
    }
    // build stores the policy in PaletteType, then adds the forty scenes at positions 0 to 39;
    // each position equals the frame count at that moment, so every scene is appended.
    const auto build = [&](const char* policy) {
        settings.SetValue(SettingsKeyPath, "PaletteType", policy);
        auto document = std::make_unique<TGIFImage>();
        for (int i = 0; i < 40; ++i) {
            auto copy = Scene(i);
            AddBitmapFrame(*document, *copy, i);
        }
        return document;
    };

    // A table for each frame: every frame as good as its picture made into a frame alone.
    auto local = build("2");
    for (int i = 0; i < 40; ++i) {
        EXPECT_GT(local->Frame(i)->LocalMap()->ColorCount(), 200) << i;
        EXPECT_GE(FramePsnr(*local->Frame(i), *scenes[static_cast<std::size_t>(i)]), alone[static_cast<std::size_t>(i)] - 1.0)
            << i;
    }

    // One table fitted to all: the frames share it, and lose less than merging their own tables
    // into one does.
    const auto meanPsnr = [&](const TGIFImage& document) {
        double total = 0;
        for (int i = 0; i < 40; ++i)
            total += FramePsnr(*document.Frame(i), *scenes[static_cast<std::size_t>(i)]);
        return total / 40;
    };
    // Policy "0": no frame keeps a local table, and the single global table holds at most 256
    // colours.
    auto global = build("0");
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(global->Frame(i)->LocalMap()->ColorCount(), 0) << i;
    EXPECT_LE(global->GlobalColorMap()->ColorCount(), 256);
    const double fitted = meanPsnr(*global);
    // MergeColorMaps changes local in place; the shared table fitted to all forty must beat the
    // merged per-frame tables by more than 1 dB on average.
    MergeColorMaps(*local);
    EXPECT_GT(fitted, meanPsnr(*local) + 1.0);

    // The web cube, dithered: a frame's colours are the cube's.
    auto web = build("1");
    // The palette handle is released once its entries are copied out.
    const platform::HPALETTE cube = gif::WebCubePalette();
    const std::vector<platform::TPaletteEntry> cubeColours = platform::PaletteEntries(cube);
    platform::DeletePalette(cube);
    EXPECT_TRUE(TablesWithin(*web, cubeColours));
    EXPECT_GT(FramePsnr(*web->Frame(0), *scenes[0]), 20.0);
}

TEST_F(RoutinesTest, AFourBitFrameKeepsTheReductionAndItsOwnTable)
{
    TGIFImage document;
    // Settings these frames must not change, since 4-bit pictures keep the document's reduction
    // and dithering.
    document.ReductionMethod = gif::redGray256;
    document.DitherKind = gif::ditherStucki;
    auto first = FourBit(2, 2);
    auto second = FourBit(2, 2);
    AddBitmapFrame(document, *first, 0);
    AddBitmapFrame(document, *second, 1);
    EXPECT_EQ(document.ReductionMethod, gif::redGray256);
    EXPECT_EQ(document.DitherKind, gif::ditherStucki);
    // The second 4-bit frame keeps a table of its own, and adding these frames changed the cursor
    // at no point.
    EXPECT_GT(document.Frame(1)->LocalMap()->ColorCount(), 0);
    EXPECT_TRUE(services.Cursors.empty());

    // With a global palette chosen, the same frames are merged.
    settings.SetValue(SettingsKeyPath, "PaletteType", "0");
    auto third = FourBit(2, 2);
    AddBitmapFrame(document, *third, 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(document.Frame(i)->LocalMap()->ColorCount(), 0) << i;
}

TEST_F(RoutinesTest, PositionsBeforeTheLastInsertAndTheRestAppend)
{
    auto document = apptest::Document(TwoFrames());
    TGIFSubImage* first = document->Frame(0);
    TGIFSubImage* second = document->Frame(1);
    // With settings unable to open, defaults apply and no message is shown.
    settings.FailOpen = true; // the defaults apply
    auto a = FourBit(4, 2);
    // With two frames, position 1 (the last index) appends at 2, leaving the old frames in place.
    EXPECT_EQ(AddBitmapFrame(*document, *a, 1), 2); // n - 1 appends
    EXPECT_EQ(document->Frame(0), first);
    EXPECT_EQ(document->Frame(1), second);
    auto b = FourBit(4, 2);
    // Position 0 inserts in front, so the old first frame moves to index 1.
    EXPECT_EQ(AddBitmapFrame(*document, *b, 0), 0);
    EXPECT_EQ(document->Frame(1), first);
    EXPECT_EQ(document->Frames()->ItemCount(), 4);
    EXPECT_TRUE(services.Messages.empty());
}

TEST(ApplyPalettePolicy, SetsTheReductionFromThePaletteVocabulary)
{
    const struct {
        int policy, dither, colours;
        gif::TReductionMethod method;
        int depth;
        gif::TDitherKind kind;
        bool merge;
    } cases[] = {
        {0, 1, 256, gif::redOctree, 8, gif::ditherFloydSteinberg, true},
        {0, 0, 8, gif::redOctree, 3, gif::ditherNone, true},
        {0, 0, 100, gif::redOctree, 5, gif::ditherNone, true}, // other counts keep the depth
        {1, 1, 16, gif::redWebCube216, 8, gif::ditherFloydSteinberg, true},
        {2, 0, 64, gif::redOctree, 6, gif::ditherNone, false},
        {3, 2, 8, gif::redGray256, 5, gif::ditherStucki, false}, // unknown values change nothing
    };
    for (const auto& c : cases) {
        TGIFImage document;
        document.ReductionMethod = gif::redGray256;
        document.SetReductionDepth(5);
        document.DitherKind = gif::ditherStucki;
        // Dither 1 chooses Floyd-Steinberg and 0 none; 256 colours give depth 8, 64 give 6 and 8
        // give 3, while 100 keeps the depth as set; policies 0 and 1 return true for merging into
        // one table, 2 returns false.
        EXPECT_EQ(ApplyPalettePolicy(document, c.policy, c.dither, c.colours), c.merge) << c.policy;
        EXPECT_EQ(document.ReductionMethod, c.method) << c.policy;
        EXPECT_EQ(document.ReductionDepth(), c.depth) << c.policy << " " << c.colours;
        EXPECT_EQ(document.DitherKind, c.kind) << c.policy;
    }
}

TEST(PrepareNewFrame, FillsAnEmptyGlobalTableWithTheWebCube)
{
    TGIFImage document;
    auto* frame = new TGIFSubImage(&document);
    document.AddFrame(frame);
    // An empty global table is filled with the 216 web-cube colours; 3 plays are stored as a loop
    // count of 2, and the delay 40 goes on a new control record.
    PrepareNewFrame(*frame, 3, 40);
    EXPECT_EQ(document.GlobalColorMap()->ColorCount(), 216);
    EXPECT_EQ(LoopCounts(*frame), std::vector<std::uint16_t>{2});
    EXPECT_EQ(FindControlRecord(*frame)->DelayCentis(), 40);

    // Once the document has a loop record nothing at all happens.
    PrepareNewFrame(*frame, 0, 90);
    EXPECT_EQ(FindControlRecord(*frame)->DelayCentis(), 40);
    EXPECT_EQ(LoopCounts(*frame), std::vector<std::uint16_t>{2});
}

TEST(FrameRecords, DelayDisposalAndComments)
{
    auto document = apptest::Document(GifBuilder().Screen(2, 1).GlobalTable(Greys(2)).Image(0, 0, 2, 1, {0, 1}).Trailer().Bytes());
    TGIFSubImage& frame = *document->Frame(0);
    // Disposal and delay both land on the frame's one control record; 65535 is kept as given.
    SetFrameDisposal(frame, gif::dispPrevious);
    SetFrameDelay(frame, 65535);
    auto records = ExtensionsOf<TGIFGraphicControlExtension>(frame);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->DisposalMode(), gif::dispPrevious);
    EXPECT_EQ(records[0]->DelayCentis(), 65535);

    TGIFSubImage& other = *new TGIFSubImage(document.get());
    document->AddFrame(&other);
    // A frame without a control record gets one from SetFrameDelay, with background disposal;
    // SetFrameDisposal then reuses it rather than adding a second.
    SetFrameDelay(other, 5);
    EXPECT_EQ(FindControlRecord(other)->DisposalMode(), gif::dispBackground);
    SetFrameDisposal(other, gif::dispKeep);
    EXPECT_EQ(ExtensionsOf<TGIFGraphicControlExtension>(other).size(), 1u);

    // CR LF, LF and a lone CR all split lines, with no empty line after the final CR; empty text
    // still adds a comment, one without lines, appended last in the frame's extensions.
    AddComment(frame, "first\r\nsecond\nthird\r");
    AddComment(frame, "");
    auto comments = ExtensionsOf<gif::TGIFCommentExtension>(frame);
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_EQ(comments[0]->Lines(), (gif::TLines{"first", "second", "third"}));
    EXPECT_TRUE(comments[1]->Lines().empty());
    EXPECT_EQ(frame.ExtensionItems()->Extension(frame.ExtensionItems()->ItemCount() - 1), comments[1]);
}

TEST(PlayCount, PlaysAreStoredAsTheRepeatsAfterTheFirst)
{
    // The same whether the document has a loop record (storing 7) or not.
    const struct {
        int plays;
        std::vector<std::uint16_t> stored;
    } cases[] = {{1, {}}, {0, {0}}, {2, {1}}, {5, {4}}, {65536, {65535}}};
    for (const auto& c : cases) {
        for (const bool hadRecord : {false, true}) {
            auto document = apptest::Document(hadRecord ? TwoFrames(7) : TwoFrames());
            SetPlayCount(*document, c.plays);
            EXPECT_EQ(LoopCounts(*document->Frame(0)), c.stored) << c.plays << " " << hadRecord;
            EXPECT_EQ(GetPlayCount(*document), c.plays) << c.plays << " " << hadRecord;
        }
        auto fresh = apptest::Document(TwoFrames());
        // AddLoopRecord on frame 0 stores the same values as SetPlayCount.
        AddLoopRecord(*fresh, 0, c.plays);
        EXPECT_EQ(LoopCounts(*fresh->Frame(0)), c.stored) << c.plays;
    }
    // Out of range: nothing changes.
    auto document = apptest::Document(TwoFrames(7));
    // 65537 and -1 are out of range and leave the record storing 7, which reads back as 8 plays.
    SetPlayCount(*document, 65537);
    SetPlayCount(*document, -1);
    EXPECT_EQ(LoopCounts(*document->Frame(0)), std::vector<std::uint16_t>{7});
    EXPECT_EQ(GetPlayCount(*document), 8);

    // A document without frames has no loop record and reports 1 play; setting plays or adding a
    // record to frame 3 does nothing and raises no error.
    TGIFImage empty;
    EXPECT_FALSE(HasLoopRecord(empty));
    EXPECT_EQ(GetPlayCount(empty), 1);
    SetPlayCount(empty, 4);
    AddLoopRecord(empty, 3, 4); // no such frame: nothing, no error
}

TEST(PlayCount, TheNewRecordGoesFirstAndTheLastOneCounts)
{
    auto document = apptest::Document(GifBuilder().Screen(2, 1).GlobalTable(Greys(2)).Comment("c").Control(3)
                                          .Image(0, 0, 2, 1, {0, 1}).Trailer().Bytes());
    // Each new record goes in front of the frame's extensions, before the comment there; after
    // storing 8 and then 3 the order is {3, 8}, and GetPlayCount reads the last, 8 + 1 = 9.
    AddLoopRecord(*document, 0, 9);
    AddLoopRecord(*document, 0, 4);
    TGIFSubImage& frame = *document->Frame(0);
    EXPECT_NE(dynamic_cast<TGIFAppExtNSLoop*>(frame.ExtensionItems()->Extension(0)), nullptr);
    EXPECT_EQ(LoopCounts(frame), (std::vector<std::uint16_t>{3, 8}));
    EXPECT_EQ(GetPlayCount(*document), 9);
    // Playing once leaves no record that would make a browser repeat.
    SetPlayCount(*document, 1);
    EXPECT_TRUE(LoopCounts(frame).empty());
}

TEST(MoveFrame, TheLoopRecordStaysOnTheFirstFrame)
{
    auto document = apptest::Document(TwoFrames(3));
    TGIFSubImage* first = document->Frame(0);
    TGIFSubImage* second = document->Frame(1);
    // Moving frame 1 to 0 carries the loop record to the new first frame, placed first among its
    // extensions, and leaves the old first frame without one.
    MoveFrame(1, 0, document.get());
    EXPECT_EQ(document->Frame(0), second);
    EXPECT_EQ(LoopCounts(*second), std::vector<std::uint16_t>{3});
    EXPECT_NE(dynamic_cast<TGIFAppExtNSLoop*>(second->ExtensionItems()->Extension(0)), nullptr);
    EXPECT_TRUE(LoopCounts(*first).empty());

    // A move that fails leaves the list, and puts the record back on the first frame.
    MoveFrame(0, 9, document.get());
    EXPECT_EQ(document->Frame(0), second);
    EXPECT_EQ(LoopCounts(*second), std::vector<std::uint16_t>{3});

    // A negative index and a null document are both ignored.
    MoveFrame(-1, 0, document.get());
    MoveFrame(0, 1, nullptr);
    EXPECT_EQ(document->Frame(0), second);

    // Moves that do not touch the top leave the record where it is.
    auto three = apptest::Document(GifBuilder().Screen(1, 1).GlobalTable(Greys(2)).Loop(0).Image(0, 0, 1, 1, {0})
                                       .Image(0, 0, 1, 1, {1}).Image(0, 0, 1, 1, {0}).Trailer().Bytes());
    TGIFSubImage* top = three->Frame(0);
    // Swapping frames 1 and 2 leaves frame 0 and its record as they were.
    MoveFrame(2, 1, three.get());
    EXPECT_EQ(three->Frame(0), top);
    EXPECT_EQ(LoopCounts(*top), std::vector<std::uint16_t>{0});
}

TEST_F(RoutinesTest, NormalizingLeavesOneLoopRecordAndOneControlRecordPerFrame)
{
    auto document = apptest::Document(GifBuilder()
                                          .Screen(4, 2)
                                          .Control(10, 1).Control(30, 1)
                                          .Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}, {Greys(4)})
                                          .Loop(6).Control(20, 1, 3)
                                          .Image(0, 0, 4, 2, {1, 1, 1, 1, 2, 2, 2, 2}, {Greys(4)})
                                          .Loop(2).Control(20, 1, 3)
                                          .Image(0, 0, 2, 2, {1, 1, 3, 3}, {Greys(4)})
                                          .Trailer()
                                          .Bytes());
    // The frames carry only local tables, so the global table starts empty.
    ASSERT_EQ(document->GlobalColorMap()->ColorCount(), 0);
    // Frame 0 starts with two control records (delays 10 and 30) and no loop record, while frames
    // 1 and 2 each carry one loop record and a control record with a third argument.
    NormalizeDocument(*document, false);
    TGIFSubImage& first = *document->Frame(0);
    // Frame 0 gets the single record, storing 0, and the records of later frames are removed.
    EXPECT_EQ(LoopCounts(first), std::vector<std::uint16_t>{0}); // a stray record gives loop forever
    EXPECT_TRUE(LoopCounts(*document->Frame(1)).empty());
    EXPECT_TRUE(LoopCounts(*document->Frame(2)).empty());
    auto records = ExtensionsOf<TGIFGraphicControlExtension>(first);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->DelayCentis(), 30); // the later record stays
    // ControlExt points at the record that stayed.
    EXPECT_EQ(first.ControlExt(), records[0]);
    // A transparent frame covering the screen clears to the background; a smaller one does not.
    EXPECT_EQ(FindControlRecord(*document->Frame(1))->DisposalMode(), gif::dispBackground);
    EXPECT_EQ(FindControlRecord(*document->Frame(2))->DisposalMode(), gif::dispKeep);
    EXPECT_EQ(FindControlRecord(first)->DisposalMode(), gif::dispKeep);
    // The empty global table is filled with the 216 web-cube colours, with the hourglass shown
    // while the document is normalized.
    EXPECT_EQ(document->GlobalColorMap()->ColorCount(), 216);
    EXPECT_EQ(services.Cursors, (std::vector<TCursor>{TCursor::crHourGlass, TCursor::crDefault}));

    // The first frame's own loop record is kept as it is.
    auto kept = apptest::Document(GifBuilder().Screen(1, 1).GlobalTable(Greys(2)).Loop(4).Image(0, 0, 1, 1, {0})
                                      .Loop(1).Image(0, 0, 1, 1, {1}).Trailer().Bytes());
    // Here the first frame's own record storing 4 stays, and frame 1's is removed.
    NormalizeDocument(*kept, true);
    EXPECT_EQ(LoopCounts(*kept->Frame(0)), std::vector<std::uint16_t>{4});
    EXPECT_TRUE(LoopCounts(*kept->Frame(1)).empty());

    TGIFImage empty;
    // A document without frames keeps its empty global table.
    NormalizeDocument(empty, true);
    EXPECT_EQ(empty.GlobalColorMap()->ColorCount(), 0);
}

TEST(NormalizeDocument, ASmallTransparentFirstFrameShowsTheTransparentColourAround)
{
    // Table indices 0 to 3 are black, (10, 20, 30), red (250, 0, 0) and blue (0, 0, 250); the
    // frame's control record names index 2, the red.
    std::vector<testsupport::Rgb> colours = {{0, 0, 0}, {10, 20, 30}, {250, 0, 0}, {0, 0, 250}};
    auto document = apptest::Document(GifBuilder()
                                          .Screen(4, 4)
                                          .GlobalTable(colours)
                                          .Control(10, 2, 2)
                                          .Image(1, 1, 2, 2, {1, 2, 2, 1})
                                          .Trailer()
                                          .Bytes());
    ASSERT_NE(document->BackgroundColor(), platform::RGBColor(250, 0, 0));
    // With false the background index becomes 0.
    NormalizeDocument(*document, false);
    EXPECT_EQ(document->ScreenHeader()->BackgroundIndex(), 0);
    // With true the background becomes red, the colour at the index the control record names.
    NormalizeDocument(*document, true);
    EXPECT_EQ(document->BackgroundColor(), platform::RGBColor(250, 0, 0));
    // A given colour wins, and the background index becomes 3, where blue sits in the table.
    NormalizeDocument(*document, true, platform::RGBColor(0, 0, 250));
    EXPECT_EQ(document->ScreenHeader()->BackgroundIndex(), 3);
}

TEST_F(RoutinesTest, SavingWritesOnlyOverAnExistingFile)
{
    auto document = apptest::Document(GifBuilder().Screen(1, 1).GlobalTable(Greys(2)).Image(0, 0, 1, 1, {0})
                                          .Loop(3).Image(0, 0, 1, 1, {1}).Trailer().Bytes());
    const std::string absent = dir.File("absent.gif");
    // A path where no file exists is refused: false, a warning, and no file is made.
    EXPECT_FALSE(SaveGifFile(*document, absent));
    EXPECT_FALSE(std::filesystem::exists(absent));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Error saving file! Unable to save " + absent + " to disk."});
    EXPECT_EQ(services.Messages[0].Kind, platform::TMsgDlgType::mtWarning);

    const std::string target = dir.File("target.gif");
    apptest::WriteBytes(target, {'o', 'l', 'd'});
    // An existing file is overwritten; the loop record storing 3 on the second frame does not
    // reach the saved file, whose first frame carries a record storing 0 and whose size equals
    // EncodedSize.
    EXPECT_TRUE(SaveGifFile(*document, target));
    EXPECT_EQ(services.Messages.size(), 1u);
    auto saved = apptest::Document(apptest::ReadBytes(target));
    ASSERT_EQ(saved->Frames()->ItemCount(), 2);
    EXPECT_EQ(LoopCounts(*saved->Frame(0)), std::vector<std::uint16_t>{0});
    EXPECT_TRUE(LoopCounts(*saved->Frame(1)).empty());
    EXPECT_EQ(EncodedSize(*document), apptest::ReadBytes(target).size());

    // A document that cannot be written leaves the file as it was.
    TGIFImage empty;
    // A document without frames fails with a second warning and leaves the earlier file at its
    // full size.
    EXPECT_FALSE(SaveGifFile(empty, target));
    EXPECT_EQ(services.Messages.size(), 2u);
    EXPECT_EQ(apptest::ReadBytes(target).size(), EncodedSize(*document));
}

// Records what the routines ask of a scroll box.
class FakeScrollBox : public IScrollBox {
public:
    int ClientWidth() const override { return Client.Width(); }
    int ClientHeight() const override { return Client.Height(); }
    void SetHorzScrollPosition(int position) override { Calls.push_back("horz " + std::to_string(position)); }
    void SetVertScrollPosition(int position) override { Calls.push_back("vert " + std::to_string(position)); }
    // Fixed margins of 3 across and 5 down, so a test can tell which side used its margin.
    int HorzScrollMargin() const override { return 3; }
    int VertScrollMargin() const override { return 5; }
    void SetRedraw(bool enabled) override { Calls.push_back(enabled ? "redraw on" : "redraw off"); }
    void RedrawAll() override { Calls.push_back("redraw all"); }

    // The client area the box reports; each test sets it.
    platform::TRect Client;
    // Every scroll and redraw request, in order, as text.
    std::vector<std::string> Calls;
};

class FakeControl : public IPlacedControl {
public:
    platform::TRect Bounds() const override { return Rect; }
    // Keeps whatever bounds are set, so the test reads the placement back from Rect.
    void SetBounds(const platform::TRect& bounds) override { Rect = bounds; }
    platform::TRect Rect;
};

TEST(ScrollBox, CentresWhatFitsAndPutsTheRestAtTheMargin)
{
    const struct {
        int clientW, clientH, imageW, imageH;
        platform::TRect expected;
    } cases[] = {
        {100, 80, 40, 30, {30, 25, 70, 55}},
        {101, 80, 40, 30, {30, 25, 70, 55}}, // an odd free width halves toward zero
        {30, 80, 40, 30, {3, 25, 43, 55}},
        {100, 20, 40, 30, {30, 5, 70, 35}},
        {40, 30, 40, 30, {0, 0, 40, 30}},
    };
    for (const auto& c : cases) {
        FakeScrollBox box;
        box.Client = {0, 0, c.clientW, c.clientH};
        FakeControl image;
        image.Rect = {7, 9, 7 + c.imageW, 9 + c.imageH};
        // Both scroll positions go to 0; each side that fits is centred as (client − image) / 2,
        // e.g. (100 − 40) / 2 = 30 and (80 − 30) / 2 = 25, and a side that does not fit starts at
        // the margin, 3 or 5; the size stays, the old position does not.
        CenterInScrollBox(box, image);
        EXPECT_EQ(image.Rect, c.expected) << c.clientW << "x" << c.clientH;
        EXPECT_EQ(box.Calls, (std::vector<std::string>{"horz 0", "vert 0"}));
    }
}

TEST(ScrollBox, RedrawIsSwitchedOffAndBackOnWithAFullRepaint)
{
    // A null box is ignored.
    SuspendRedraw(nullptr, true);
    FakeScrollBox box;
    SuspendRedraw(&box, true);
    EXPECT_EQ(box.Calls, std::vector<std::string>{"redraw off"});
    SuspendRedraw(&box, false);
    // Switching redraw back on also asks for a full repaint.
    EXPECT_EQ(box.Calls, (std::vector<std::string>{"redraw off", "redraw on", "redraw all"}));
}

TEST(CmdColorMap, AFreeTableThatIgnoresNotifications)
{
    auto document = apptest::Document(TwoFrames());
    TCmdColorMap map;
    // Assign copies the document's four colours; later changes stay in the copy.
    map.Assign(document->GlobalColorMap());
    EXPECT_EQ(map.ColorCount(), 4);
    map.SetColorAt(0, 0x0000FF);
    map.AddColor(0x00FF00);
    // SortColors reports false, and the colours stay where they were set, the added one at index
    // 4.
    EXPECT_FALSE(map.SortColors());
    EXPECT_EQ(map.ColorAt(0), 0x0000FFu);
    EXPECT_EQ(map.ColorAt(4), 0x00FF00u);
    // The document's own table still holds four colours, with 0 at index 0.
    EXPECT_EQ(document->GlobalColorMap()->ColorCount(), 4);
    EXPECT_EQ(document->GlobalColorMap()->ColorAt(0), 0u);
}

} // namespace
