// Frames to bitmaps and back, drawing, trimming, merging, and the document's copies.
#include "LoadHelpers.h"
#include "gif/DIB.h"
#include "support/GifBuilder.h"
#include "platform/Clipboard.h"
#include "platform/Exceptions.h"
#include "platform/Picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

using namespace gif;
using platform::TBitmap;
using platform::TPixelFormat;
using platform::TRect;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Creates a frame, appends it to the document's frame list and copies the given indices row by row
// into its pixel buffer. The copy comes after SetFrameBounds, so the bytes go into a frame that
// already has its size. std::copy checks no bound, so the pixels must number no more than width
// times height. An empty vector copies nothing and leaves the buffer as it is.
TGIFSubImage* NewFrame(TGIFImage& document, int left, int top, int width, int height, const Bytes& pixels = {})
{
    auto* frame = new TGIFSubImage(&document);
    document.Frames()->Append(frame);
    frame->SetFrameBounds(left, top, width, height);
    std::copy(pixels.begin(), pixels.end(), frame->Pixels());
    return frame;
}

// Colours are appended in list order, so the first gets index 0. The index bytes the tests write
// into frames rely on that order.
void AddColors(TGIFColorMap& map, std::initializer_list<TColor> colors)
{
    for (const TColor c : colors)
        map.AddColor(c);
}

// Each call appends a new control block rather than changing an existing one, and the disposal
// tests depend on that. A negative index still adds a block carrying the disposal mode but turns
// transparency off, and it stores index 0 in place of the negative value.
TGIFGraphicControlExtension* MakeTransparent(TGIFSubImage* frame, int index, int disposal = 0)
{
    auto* control = new TGIFGraphicControlExtension(frame);
    frame->ExtensionItems()->Append(control);
    control->SetHasTransparency(index >= 0);
    control->SetTransparentIndex(index >= 0 ? index : 0);
    control->SetDisposalMode(disposal);
    return control;
}

TGIFImage& Plain(TGIFImage& document)
{
    // Sets the paint flags to paintTransparent alone, so no other flag stays set.
    document.SetPaintFlags(paintTransparent); // no dithering
    return document;
}

Bytes Pixels(const TGIFSubImage& frame)
{
    // Copies PixelBytes bytes out of the frame buffer so that whole frames can be compared with
    // EXPECT_EQ.
    return {frame.Pixels(), frame.Pixels() + frame.PixelBytes()};
}

} // namespace

TEST(DIBWriter, ProducesTheBMPLayout)
{
    TBitmap target;
    const platform::HPALETTE palette = platform::CreatePalette({{1, 2, 3, 0}, {4, 5, 6, 0}});
    {
        TDIBWriter writer(target, palette, 2, 3, TPixelFormat::pf8bit);
        writer.RowAt(0)[2] = 1;
        const Bytes file = writer.FileImage();
        // The expected size is 14 header bytes, plus a 40-byte info header and 256 four-byte
        // palette entries (40 + 1024 = 1064), plus 2 rows of 3 pixels, each padded to 4 bytes.
        ASSERT_EQ(file.size(), 14u + 1064 + 2 * 4);
        EXPECT_EQ(file[0] | (file[1] << 8), 19778);
        // The size field holds the whole file, 1086 bytes. The offset field read below points just
        // past the palette, at 1078.
        EXPECT_EQ(file[2] | (file[3] << 8), 14 + 1064 + 8);
        EXPECT_EQ(file[10] | (file[11] << 8), 14 + 1064);
        const std::uint8_t* info = file.data() + 14;
        // Reads the info header at these offsets: header size 40, width 3 at 4, height 2 at 8,
        // planes 1 at 12 and 8 bits per pixel at 14.
        EXPECT_EQ(info[0], 40);
        EXPECT_EQ(info[4], 3);
        EXPECT_EQ(info[8], 2); // positive height: bottom-up rows
        EXPECT_EQ(info[12], 1);
        EXPECT_EQ(info[14], 8);
        EXPECT_EQ(info[16] | info[20], 0); // no compression, image size 0
        // The colours-used field gives the full 256 even though the palette has only two entries.
        EXPECT_EQ(info[32] | (info[33] << 8), 256);
        EXPECT_EQ(info[36], 2); // important colours: the palette's entries
        // The palette was given as red, green, blue and flags, and the file stores it as blue,
        // green, red and zero. So {1,2,3} becomes 3,2,1, and the second entry is (4,5,6), as the
        // pixel check below confirms.
        EXPECT_EQ((Bytes(info + 40, info + 48)), (Bytes{3, 2, 1, 0, 6, 5, 4, 0}));
        // Palette slots past the given entries are expected to be zero; only the first byte of
        // slot 2 is checked.
        EXPECT_EQ(info[48], 0);
        // row 0 is the last stored row; rows are 4 bytes
        EXPECT_EQ(file[14 + 1064 + 4 + 2], 1);
        // Rows run from 0 to height minus 1, so row 2 of a 2-row writer is refused.
        EXPECT_THROW(writer.RowAt(2), platform::EInvalidGraphicOperation);
    }
    // These checks come after the writer's scope closes. Pixel (2,0) was set to index 1 and is
    // expected to read back as palette entry (4,5,6).
    EXPECT_EQ(target.Width(), 3);
    EXPECT_EQ(target.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(target.PixelColor(2, 0), platform::RGBColor(4, 5, 6));
    platform::DeletePalette(palette);

    // A writer that is only built and destroyed leaves its target's 5-pixel width alone.
    TBitmap untouched(5, 5);
    { TDIBWriter unused(untouched, nullptr, 1, 1, TPixelFormat::pf24bit); }
    EXPECT_EQ(untouched.Width(), 5);

    // Fields are in the writer's argument order: height, then width. The cases cover a 4-bit
    // format and a zero height or width. Each message is compared exactly.
    const struct {
        int height, width;
        TPixelFormat format;
        const char* error;
    } bad[] = {{1, 1, TPixelFormat::pf4bit, "Unsupported PixelFormat"},
               {0, 3, TPixelFormat::pf8bit, "Invalid image dimensions"},
               {3, 0, TPixelFormat::pf24bit, "Invalid image dimensions"}};
    // Each case must throw a GIFException from the constructor; ADD_FAILURE runs only if
    // construction succeeds.
    for (const auto& c : bad) {
        try {
            TDIBWriter writer(target, nullptr, c.height, c.width, c.format);
            ADD_FAILURE() << c.error;
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(Rendering, CopiesIndicesAndBuildsMasksAtOddWidths)
{
    TGIFImage document;
    Plain(document);
    AddColors(*document.GlobalColorMap(), {0x000000, 0x0000FF, 0x00FF00});
    // With 17 columns, x = 16 is the first bit of a row's second 16-bit mask word. Making pixels 0
    // and 16 transparent therefore tests both words of row 0.
    const int width = 17; // mask rows are padded to 16 bits
    Bytes pixels(width * 2, 1);
    pixels[0] = 2;
    pixels[16] = 2;
    // Pixel width + 9 = 26 is row 1, column 9.
    pixels[width + 9] = 2;
    TGIFSubImage* frame = NewFrame(document, 0, 0, width, 2, pixels);
    MakeTransparent(frame, 2);
    TBitmap* bitmap = frame->FrameBitmap();
    ASSERT_NE(bitmap, nullptr);
    // The 8-bit bitmap keeps the frame's raw indices. Even the transparent pixel at (0,0) still
    // holds index 2, while (1,0) shows colour index 1.
    EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap->PixelColor(1, 0), 0x0000FFu);
    EXPECT_EQ(bitmap->ScanLine(0)[0], 2);
    ASSERT_NE(frame->FrameMask(), nullptr);
    const TBitmap& mask = *frame->FrameMask();
    // The mask must be set exactly where the index is 2 and clear everywhere else, across both
    // rows.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(mask.PixelColor(x, y) != 0, pixels[static_cast<std::size_t>(y * width + x)] == 2) << x << "," << y;
    EXPECT_TRUE(frame->HasMaskNow());

    // A transparent frame that never uses its transparent index has no mask.
    TGIFSubImage* opaque = NewFrame(document, 0, 0, 3, 1, {0, 1, 0});
    // This frame uses only indices 0 and 1 while its transparent index is 2. It is expected to
    // have no mask but still to render a bitmap.
    MakeTransparent(opaque, 2);
    EXPECT_FALSE(opaque->HasMaskNow());
    EXPECT_NE(opaque->FrameBitmap(), nullptr);
}

TEST(Rendering, DitheredToTheWebCubeWithMaskFiller)
{
    TGIFImage document;
    document.SetPaintFlags(paintDither);
    AddColors(*document.GlobalColorMap(), {0x000000, 0xFFFFFF, platform::RGBColor(102, 153, 51)});
    TGIFSubImage* frame = NewFrame(document, 0, 0, 3, 2, {1, 2, 0, 0, 2, 1});
    MakeTransparent(frame, 2);
    // The dithering palette has 216 entries, a 6 × 6 × 6 cube, whatever the global table holds.
    EXPECT_EQ(platform::PaletteEntries(frame->FramePaletteQuery()).size(), 216u);
    TBitmap* bitmap = frame->FrameBitmap();
    ASSERT_NE(bitmap, nullptr);
    // Colours on the cube dither to themselves; transparent pixels hold the filler index,
    // the cube entry after the transparent colour's.
    const int filler = (36 * 2 + 6 * 3 + 1 + 1) % 256;
    // White is expected at the last cube entry, 215, and black at 0. The transparent pixels at
    // (1,0) and (1,1) hold the filler.
    const Bytes expected = {215, static_cast<std::uint8_t>(filler), 0, 0, static_cast<std::uint8_t>(filler), 215};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(bitmap->ScanLine(y)[x], expected[static_cast<std::size_t>(y * 3 + x)]) << x << "," << y;
    ASSERT_NE(frame->FrameMask(), nullptr);
    // The mask is set at the two transparent pixels and clear at the black pixel (0,1).
    EXPECT_NE(frame->FrameMask()->PixelColor(1, 0), 0u);
    EXPECT_NE(frame->FrameMask()->PixelColor(1, 1), 0u);
    EXPECT_EQ(frame->FrameMask()->PixelColor(0, 1), 0u);
}

TEST(Rendering, AbortedByProgressGivesNoBitmapAndNoError)
{
    TGIFImage document;
    Plain(document);
    AddColors(*document.GlobalColorMap(), {0, 0xFFFFFF});
    TGIFSubImage* frame = NewFrame(document, 0, 0, 4, 40);
    std::vector<int> stages;
    // Each call is recorded as stage × 1000 + percent, so 1080 means running at 80 %. Every
    // rendering report must carry the text "Rendering...".
    document.OnProgress = [&](platform::TObject*, platform::TProgressStage stage, std::uint8_t percent, bool,
                              const TRect&, const std::string& msg) {
        EXPECT_EQ(msg, "Rendering...");
        stages.push_back(static_cast<int>(stage) * 1000 + percent);
        // Row 32 of 40 is 80 %, the first report above 50 %, so the abort happens there, before
        // the frame is finished.
        if (stage == platform::TProgressStage::psRunning && percent > 50)
            throw platform::EAbort();
    };
    // The handler is installed before the control block is added. Rendering happens on demand in
    // FrameBitmap, so the abort falls inside that call.
    MakeTransparent(frame, 0);
    // The abort is swallowed: FrameBitmap returns null instead of letting the exception escape.
    // The list shows an end report at 0 % after the abort.
    EXPECT_EQ(frame->FrameBitmap(), nullptr);
    EXPECT_EQ(stages, (std::vector<int>{0, 1000, 1080, 2000})); // rows 0 and 32 of 40, then the end at 0 %
    // The mask it never finished comes with the next rendering.
    document.OnProgress = nullptr;
    // With the handler cleared, the same frame renders fully and gets its mask.
    ASSERT_NE(frame->FrameBitmap(), nullptr);
    EXPECT_NE(frame->FrameMask(), nullptr);
}

TEST(Import, IndexedBitmapsKeepTheirIndicesAndTables)
{
    TGIFImage document;
    // The bytes 0x12, 0x30, 0x2F give nibbles 1,2,3,0,2, reading the high nibble first. The 0xF
    // left over is past the width and must be ignored.
    TBitmap four(5, 1, TPixelFormat::pf4bit); // odd width: the last pixel is a high nibble
    four.SetColorTable({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}});
    four.ScanLine(0)[0] = 0x12;
    four.ScanLine(0)[1] = 0x30;
    four.ScanLine(0)[2] = 0x2F; // low nibble beyond the width
    TBitmap one(9, 1, TPixelFormat::pf1bit);
    // 0xA0 gives bits 1,0,1,0,0,0,0,0 and 0x80 gives a leading 1 for the ninth pixel.
    one.ScanLine(0)[0] = 0xA0;
    one.ScanLine(0)[1] = 0x80;
    const struct {
        TBitmap* bitmap;
        Bytes pixels;
        int colors;
    } cases[] = {{&four, {1, 2, 3, 0, 2}, 4}, {&one, {1, 0, 1, 0, 0, 0, 0, 0, 1}, 2}};
    for (const auto& c : cases) {
        // Each frame names the document as its parent but is never appended to its list. It is
        // destroyed at the end of its loop pass, yet the screen width still grows to 9.
        TGIFSubImage frame(&document);
        frame.Assign(c.bitmap);
        EXPECT_EQ(Pixels(frame), c.pixels);
        EXPECT_EQ(frame.LocalMap()->ColorCount(), c.colors);
    }
    EXPECT_EQ(document.Width(), 9); // frames grow the screen
}

// A frame drawn before holds a palette of its own; taking a bitmap's colours into its table
// must neither free the bitmap it is reading nor count as a palette change.
TEST(Import, FrameDrawnBeforeTakesANewBitmap)
{
    TGIFImage document;
    Plain(document);
    TGIFSubImage* frame = NewFrame(document, 0, 0, 2, 1, {0, 1});
    AddColors(*frame->LocalMap(), {0x0000FF, 0x00FF00});
    // Asking for the palette and the bitmap first puts the frame in the "drawn before" state this
    // test needs.
    ASSERT_NE(frame->FramePaletteQuery(), nullptr);
    ASSERT_NE(frame->FrameBitmap(), nullptr);
    // The flag is cleared so that the check at the end sees only what Assign did.
    document.SetPaletteModified(false);

    TBitmap eight(3, 1, TPixelFormat::pf8bit);
    eight.SetColorTable({{0, 0, 0, 0}, {10, 20, 30, 0}, {40, 50, 60, 0}});
    eight.ScanLine(0)[0] = 2;
    eight.ScanLine(0)[1] = 0;
    eight.ScanLine(0)[2] = 1;
    frame->Assign(&eight);

    // The indices 2,0,1 come over unchanged, and the local table takes all three table entries.
    EXPECT_EQ(Pixels(*frame), (Bytes{2, 0, 1}));
    ASSERT_EQ(frame->LocalMap()->ColorCount(), 3);
    EXPECT_EQ(frame->LocalMap()->ColorAt(2), platform::RGBColor(40, 50, 60));
    EXPECT_FALSE(document.PaletteModified());
}

// Importing starts by freeing what the frame or document holds; a source among it is read from
// a copy.
TEST(Import, AFrameOrDocumentTakesBackWhatItHolds)
{
    const struct {
        const char* name;
        std::function<void(TGIFImage&)> take;
        Bytes pixels; // of the one frame left
    } cases[] = {
        {"a frame's bitmap set back", [](TGIFImage& d) { d.Frame(0)->SetFrameBitmap(d.Frame(0)->FrameBitmap()); },
         {0, 1}},
        {"a frame assigned its bitmap", [](TGIFImage& d) { d.Frame(0)->Assign(d.Frame(0)->FrameBitmap()); }, {0, 1}},
        {"a document assigned its frame", [](TGIFImage& d) { d.Assign(d.Frame(1)); }, {1, 0}},
        {"a document assigned a frame's bitmap", [](TGIFImage& d) { d.Assign(d.Frame(1)->FrameBitmap()); }, {1, 0}},
        {"a document assigned its document bitmap", [](TGIFImage& d) { d.Assign(d.DocumentBitmap()); }, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage document;
        Plain(document);
        AddColors(*document.GlobalColorMap(), {0x0000FF, 0x00FF00});
        // Cases named with "document" get a second frame {1,0}, so they start with two frames.
        // Taking one back must leave exactly one frame.
        NewFrame(document, 0, 0, 2, 1, {0, 1});
        if (std::string(c.name).find("document") != std::string::npos)
            NewFrame(document, 0, 0, 2, 1, {1, 0});
        // Each case hands an object that the document or frame already owns back to it.
        c.take(document);
        ASSERT_EQ(document.Frames()->ItemCount(), 1);
        // Assigning frame 1 or its bitmap keeps {1,0}. The document-bitmap case expects the first
        // frame's {0,1}.
        EXPECT_EQ(Pixels(*document.Frame(0)), c.pixels);
    }
}

// A frame lives in one list: adding a listed frame, or another document's, would free it twice.
TEST(Import, AFrameAlreadyListedIsNotAddedAgain)
{
    TGIFImage document, other;
    AddColors(*document.GlobalColorMap(), {0, 0xFFFFFF});
    NewFrame(document, 0, 0, 2, 1, {0, 1});
    NewFrame(other, 0, 0, 2, 1, {0, 1});
    // Both refused additions must leave each list with its single frame.
    EXPECT_THROW(document.AddFrame(document.Frame(0)), GIFException);
    EXPECT_THROW(document.AddFrame(other.Frame(0)), GIFException);
    EXPECT_EQ(document.Frames()->ItemCount(), 1);
    EXPECT_EQ(other.Frames()->ItemCount(), 1);
}

// A frame keeps its size in 16 bits; a picture past them is refused, not cut to the remainder.
TEST(Import, PicturesLargerThanAFrameCanBeAreRefused)
{
    // 70000 would become 4464 if kept in 16 bits, and 65536 would become 0. Both must be refused
    // with a message naming 65535.
    for (const auto& [width, height] : {std::pair{70000, 1}, std::pair{1, 65536}}) {
        TGIFImage document;
        TBitmap picture(width, height, TPixelFormat::pf8bit);
        picture.SetColorTable({{0, 0, 0, 0}, {255, 255, 255, 0}});
        try {
            document.AddFrame(&picture);
            ADD_FAILURE() << width << " x " << height << " was imported";
        } catch (const GIFException& e) {
            EXPECT_NE(std::string(e.what()).find("65535"), std::string::npos) << e.what();
        }
        // A refused import adds no frame.
        EXPECT_EQ(document.Frames()->ItemCount(), 0);
    }
}

// A fixed-palette reduction without a palette finds no colours: the import fails and no frame
// is added, rather than a blank one.
TEST(Import, ReductionWithoutColoursFails)
{
    TGIFImage document;
    // The fixed-palette method is chosen without any palette being given.
    document.ReductionMethod = redFixedPalette;
    TBitmap picture(4, 2, TPixelFormat::pf24bit);
    EXPECT_THROW(document.AddFrame(&picture), platform::EInvalidGraphicOperation);
    EXPECT_EQ(document.Frames()->ItemCount(), 0);
}

TEST(Import, TrueColourTablesStopAt256Colours)
{
    for (const int colors : {256, 257}) {
        TGIFImage document;
        // redKeepAll keeps every distinct colour, so the table has to hold them all.
        document.ReductionMethod = redKeepAll;
        TBitmap bitmap(colors, 1, TPixelFormat::pf24bit);
        for (int x = 0; x < colors; ++x)
            bitmap.SetPixelColor(x, 0, platform::RGBColor(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x / 256), 7));
        TGIFSubImage frame(&document);
        if (colors == 256) {
            frame.Assign(&bitmap);
            ASSERT_EQ(frame.LocalMap()->ColorCount(), 256);
            // Pixel 200 must map back through the table to (200,0,7).
            EXPECT_EQ(frame.LocalMap()->ColorAt(frame.PixelAt(200, 0)), platform::RGBColor(200, 0, 7));
        } else {
            try {
                frame.Assign(&bitmap);
                FAIL();
            } catch (const GIFException& e) {
                EXPECT_STREQ(e.what(), "Color table overflow");
            }
        }
    }
}

TEST(Import, RecentColoursAndTransparentBitmaps)
{
    TGIFImage document;
    document.ReductionMethod = redKeepAll;
    TBitmap bitmap(6, 1, TPixelFormat::pf24bit);
    const TColor row[] = {0x0000FF, 0x00FF00, 0x0000FF, 0xFF0000, 0x00FF00, 0x0000FF};
    for (int x = 0; x < 6; ++x)
        bitmap.SetPixelColor(x, 0, row[x]);
    // With a fixed transparent colour of 0xFF0000, only column 3 should become the transparent
    // index.
    bitmap.SetTransparent(true);
    bitmap.TransparentMode = platform::TTransparentMode::tmFixed;
    bitmap.TransparentColorValue = 0xFF0000;
    const int index = document.AddFrame(&bitmap);
    TGIFSubImage& frame = *document.Frame(index);
    ASSERT_TRUE(frame.IsTransparent());
    const int t = frame.ControlExt()->TransparentIndex();
    // Repeated colours must map to table entries holding their own colour.
    for (int x = 0; x < 6; ++x) {
        if (row[x] == 0xFF0000)
            EXPECT_EQ(frame.PixelAt(x, 0), t);
        else
            EXPECT_EQ(frame.LocalMap()->ColorAt(frame.PixelAt(x, 0)), row[x]);
    }

    // A full table cannot take a transparent colour: the mask changes nothing.
    TGIFSubImage full(&document);
    // 256 distinct colours, with pixel i using entry i, fill the table and leave no entry unused.
    full.SetFrameBounds(0, 0, 256, 1);
    for (int i = 0; i < 256; ++i) {
        full.LocalMap()->AddColor(platform::RGBColor(static_cast<std::uint8_t>(i), 1, 1));
        full.Pixels()[i] = static_cast<std::uint8_t>(i);
    }
    TBitmap mask(256, 1, TPixelFormat::pf1bit);
    mask.SetPixelColor(0, 0, 0xFFFFFF);
    // The mask sets only pixel (0,0).
    full.ApplyMask(mask);
    EXPECT_FALSE(full.IsTransparent());
    EXPECT_EQ(full.LocalMap()->ColorCount(), 256);

    // With unused entries the sort makes room first.
    full.Pixels()[1] = 0;
    full.ApplyMask(mask);
    EXPECT_TRUE(full.IsTransparent());
    EXPECT_EQ(full.LocalMap()->ColorCount(), 256);
}

TEST(Import, IconsAndMetafilesBringTheirTransparency)
{
    TBitmap image(2, 1, TPixelFormat::pf24bit);
    image.SetPixelColor(0, 0, 0x0000FF);
    TBitmap iconMask(2, 1, TPixelFormat::pf1bit);
    // The icon mask is set only at column 1. The metafile draws only column 0, leaving column 1
    // undrawn.
    iconMask.SetPixelColor(1, 0, 0xFFFFFF);
    platform::TIcon icon(image, iconMask);
    platform::TMetafile metafile;
    metafile.SetSize(2, 1);
    metafile.AddRect({0, 0, 1, 1}, 0x00FF00);
    for (platform::TGraphic* graphic : {static_cast<platform::TGraphic*>(&icon), static_cast<platform::TGraphic*>(&metafile)}) {
        TGIFImage document;
        document.ReductionMethod = redKeepAll;
        TGIFSubImage frame(&document);
        frame.Assign(graphic);
        // ClassName tells which of the two graphics failed.
        ASSERT_TRUE(frame.IsTransparent()) << graphic->ClassName();
        EXPECT_EQ(frame.PixelAt(1, 0), frame.ControlExt()->TransparentIndex()) << graphic->ClassName();
        EXPECT_NE(frame.PixelAt(0, 0), frame.ControlExt()->TransparentIndex()) << graphic->ClassName();
    }
}

TEST(Drawing, ScalesAndTiles)
{
    TGIFImage document;
    Plain(document);
    AddColors(*document.GlobalColorMap(), {0x000000, 0x0000FF});
    document.SetWidth(4);
    document.SetHeight(2);
    TGIFSubImage* frame = NewFrame(document, 2, 0, 2, 2, {1, 1, 1, 1});
    // The 8 × 4 rectangle is twice the 4 × 2 screen. Frame left 2 maps to 10 + 2·2 = 14 and right
    // 4 maps to 10 + 4·2 = 18. Top 0 and bottom 2 map to 10 and 14.
    EXPECT_EQ(frame->ScaleRect({10, 10, 18, 14}), (TRect{14, 10, 18, 14}));

    TBitmap target(10, 2, TPixelFormat::pf24bit);
    // The white fill makes any pixel the draw leaves alone read 0xFFFFFF.
    target.Canvas().BrushColor = 0xFFFFFF;
    target.Canvas().FillRect({0, 0, 10, 2});
    frame->Draw(target.Canvas(), {0, 0, 5, 2}, true, false);
    // tiles at 2, 6 (left edges left of 5... 6 is not): only one copy, at columns 2 and 3
    EXPECT_EQ(target.PixelColor(2, 0), 0x0000FFu);
    // Both frame rows are drawn at column 3, while columns 1 and 6 stay white.
    EXPECT_EQ(target.PixelColor(3, 1), 0x0000FFu);
    EXPECT_EQ(target.PixelColor(6, 0), 0xFFFFFFu);
    EXPECT_EQ(target.PixelColor(1, 0), 0xFFFFFFu);
}

TEST(Trim, CropsToVisiblePixels)
{
    TGIFImage document;
    AddColors(*document.GlobalColorMap(), {0, 0xFFFFFF, 0x0000FF});
    // The frame sits at (5,5) and is 4 × 3. Only (1,1) and (2,1) are not index 2.
    TGIFSubImage* frame = NewFrame(document, 5, 5, 4, 3, {2, 2, 2, 2, 2, 1, 0, 2, 2, 2, 2, 2});
    MakeTransparent(frame, 2);
    frame->Trim();
    // The visible pixels at columns 1–2 of row 1 give left 6, top 6, right 8 and bottom 7. Only
    // their indices 1 and 0 remain.
    EXPECT_EQ(frame->FrameRect(), (TRect{6, 6, 8, 7}));
    EXPECT_EQ(Pixels(*frame), (Bytes{1, 0}));

    TGIFSubImage* opaque = NewFrame(document, 0, 0, 2, 1, {2, 2});
    opaque->Trim();
    EXPECT_EQ(opaque->Width(), 2); // not transparent: untouched

    TGIFSubImage* invisible = NewFrame(document, 1, 1, 2, 2, {2, 2, 2, 2});
    MakeTransparent(invisible, 2);
    // A colour is added so that the trim can be seen clearing the local table.
    invisible->LocalMap()->AddColor(0);
    invisible->Trim();
    // A frame with no visible pixel is emptied: zero size, no extensions and an empty local table.
    EXPECT_TRUE(invisible->IsEmpty());
    EXPECT_EQ(invisible->Width(), 0);
    EXPECT_EQ(invisible->ExtensionItems()->ItemCount(), 0);
    EXPECT_EQ(invisible->LocalMap()->ColorCount(), 0);

    // Visible only below the last position a descriptor can name: cropped, it would wrap to
    // the top of the screen.
    TGIFImage far;
    ASSERT_EQ(LoadBytes(far, testsupport::GifBuilder()
                                 .Screen(1, 1)
                                 .GlobalTable(testsupport::Greys(2))
                                 .Control(10, 0, 0)
                                 .Image(0, 65534, 1, 3, {0, 0, 1})
                                 .Trailer()
                                 .Bytes())
                  .error,
              "");
    far.Frame(0)->Trim();
    // Trim leaves such a frame at its loaded top and height.
    EXPECT_EQ(far.Frame(0)->Top(), 65534);
    EXPECT_EQ(far.Frame(0)->Height(), 3);
}

TEST(Merge, TurnsRepeatedPixelsTransparent)
{
    TGIFImage document;
    AddColors(*document.GlobalColorMap(), {0x000000, 0xFFFFFF, 0x0000FF});
    TGIFSubImage* first = NewFrame(document, 0, 0, 3, 1, {0, 1, 2});
    TGIFSubImage* second = NewFrame(document, 1, 0, 3, 1, {1, 0, 0});
    // Frame two covers x = 1..3. At x = 1 both frames hold 1, so that pixel becomes transparent.
    // At x = 2, 0 differs from 2, and x = 3 lies outside the first frame.
    second->Merge(first);
    ASSERT_TRUE(second->IsTransparent());
    const int d = second->ControlExt()->TransparentIndex();
    // The table was full with 3 entries in use, so the transparent colour takes new index 3.
    EXPECT_EQ(d, 3); // black was appended to the global table
    EXPECT_EQ(Pixels(*second), (Bytes{static_cast<std::uint8_t>(d), 0, 0}));

    // An opaque frame using the global table reuses another frame's transparent index.
    TGIFSubImage* third = NewFrame(document, 0, 0, 1, 1, {0});
    TGIFSubImage* fourth = NewFrame(document, 0, 0, 1, 1, {0});
    // Both frames hold 0 at the same spot, so fourth's pixel becomes transparent using index 3
    // again. No fifth entry is added.
    fourth->Merge(third);
    EXPECT_EQ(fourth->ControlExt()->TransparentIndex(), d);
    EXPECT_EQ(document.GlobalColorMap()->ColorCount(), 4);

    // Nothing happens after a frame that is restored to the background.
    TGIFSubImage* restored = NewFrame(document, 0, 0, 1, 1, {1});
    // This frame has no transparency, only background disposal.
    MakeTransparent(restored, -1, dispBackground);
    TGIFSubImage* after = NewFrame(document, 0, 0, 1, 1, {1});
    after->Merge(restored);
    EXPECT_FALSE(after->IsTransparent());
    // The pixel keeps index 1 even though it matches the frame before.
    EXPECT_EQ(after->PixelAt(0, 0), 1);
}

// Of a frame's several control blocks playback obeys the last one's disposal, and so does the
// merge: merging under a frame that playback clears away would show the background through.
TEST(Merge, FollowsTheLastControlBlocksDisposal)
{
    const struct {
        int firstDisposal, lastDisposal;
        bool merges;
    } cases[] = {{dispBackground, dispKeep, true}, {dispKeep, dispBackground, false}, {dispKeep, dispPrevious, false}};
    for (const auto& c : cases) {
        TGIFImage document;
        AddColors(*document.GlobalColorMap(), {0x000000, 0xFFFFFF});
        TGIFSubImage* previous = NewFrame(document, 0, 0, 2, 1, {0, 1});
        MakeTransparent(previous, -1, c.firstDisposal);
        MakeTransparent(previous, -1, c.lastDisposal);
        TGIFSubImage* frame = NewFrame(document, 0, 0, 2, 1, {0, 0});
        frame->Merge(previous);
        EXPECT_EQ(frame->IsTransparent(), c.merges) << c.firstDisposal << " then " << c.lastDisposal;
        // When merged, pixel 0 matches and is replaced by an index other than 0. Pixel 1 differs
        // (1 against 0) and keeps index 0 either way.
        EXPECT_EQ(frame->PixelAt(0, 0) != 0, c.merges) << c.firstDisposal << " then " << c.lastDisposal;
        EXPECT_EQ(frame->PixelAt(1, 0), 0) << c.firstDisposal << " then " << c.lastDisposal;
    }
}

TEST(Document, CopiesWithProgressAndOwnSettings)
{
    TGIFImage source;
    AddColors(*source.GlobalColorMap(), {0, 0xFFFFFF});
    for (int i = 0; i < 3; ++i)
        NewFrame(source, 0, 0, 2, 1, {static_cast<std::uint8_t>(i % 2), 1});
    // A fourth frame with no bounds or pixels, carrying only a comment, is copied as well.
    auto* trailing = new TGIFSubImage(&source);
    source.Frames()->Append(trailing);
    auto* comment = new TGIFCommentExtension(trailing);
    trailing->ExtensionItems()->Append(comment);
    comment->Lines() = {"kept"};
    source.SetPaintFlags(paintLoop);
    source.SetReductionDepth(4);
    std::vector<int> stages;
    source.OnProgress = [&](platform::TObject*, platform::TProgressStage stage, std::uint8_t percent, bool,
                            const TRect&, const std::string& msg) {
        // Only the copy's reports are kept, as stage × 1000 + percent.
        if (msg == "Copying...")
            stages.push_back(static_cast<int>(stage) * 1000 + percent);
    };
    TGIFImage copy;
    copy.Assign(&source);
    // With four frames, each copied frame adds 25 %: a start at 0, running at 25, 50, 75 and 100,
    // then an end at 100.
    EXPECT_EQ(stages, (std::vector<int>{0, 1025, 1050, 1075, 1100, 2100}));
    EXPECT_EQ(copy.PaintFlags(), paintLoop);
    // The reduction depth of 4 is not copied; the copy keeps its own 8. The handler is not copied
    // either.
    EXPECT_EQ(copy.ReductionDepth(), 8);
    EXPECT_FALSE(copy.OnProgress);
    ASSERT_EQ(copy.Frames()->ItemCount(), 4);
    // Frame 2 was built with 2 % 2 = 0, so it holds {0,1}.
    EXPECT_EQ(Pixels(*copy.Frame(2)), (Bytes{0, 1}));
    // The trailing comment frame keeps its comment.
    ASSERT_EQ(copy.Frame(3)->ExtensionItems()->ItemCount(), 1);
}

TEST(Document, FramesFromBitmapsAndBitmapsFromDocuments)
{
    TGIFImage document;
    Plain(document);
    TBitmap bitmap(3, 2, TPixelFormat::pf8bit);
    bitmap.SetColorTable({{0, 0, 0, 0}, {255, 255, 255, 0}});
    bitmap.ScanLine(1)[2] = 1;
    // AddFrame returns the new frame's index and grows the screen to the bitmap's width.
    EXPECT_EQ(document.AddFrame(&bitmap), 0);
    EXPECT_EQ(document.Width(), 3);
    TBitmap out;
    out.Assign(&document);
    EXPECT_EQ(out.Width(), 3);
    // Assigning the document to a bitmap renders it, so the one set pixel at (2,1) comes out
    // white.
    EXPECT_EQ(out.PixelColor(2, 1), 0xFFFFFFu);
    EXPECT_EQ(document.AddFrame(&bitmap), 1);

    TGIFImage fromBitmap;
    fromBitmap.Assign(&bitmap);
    EXPECT_EQ(fromBitmap.Frames()->ItemCount(), 1);

    try {
        // A colour map is not a graphic, so it is refused with the exact message below.
        document.AddFrame(document.ScreenHeader()->GlobalMap());
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Object type not supported for operation");
    }
}

TEST(Document, ClipboardHoldsTheFileAndTheBitmap)
{
    TGIFImage empty;
    unsigned format = 0;
    Bytes data;
    platform::HPALETTE palette = nullptr;
    // Clearing first means only the empty document's save could put the GIF format on the
    // clipboard, and an empty document must put nothing there.
    platform::Clipboard().Clear();
    empty.SaveToClipboardFormat(format, data, palette);
    EXPECT_FALSE(platform::Clipboard().HasFormat(GifClipboardFormat()));

    TGIFImage document;
    Plain(document);
    AddColors(*document.GlobalColorMap(), {0, 0xFFFFFF});
    NewFrame(document, 0, 0, 2, 2, {0, 1, 1, 0});
    // The bitmap format is returned through the arguments, and any palette handed back is deleted
    // by the caller. The GIF bytes go onto the clipboard under their own format.
    document.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, platform::CF_BITMAP);
    if (palette != nullptr)
        platform::DeletePalette(palette);
    const auto gifBytes = platform::Clipboard().GetData(GifClipboardFormat());
    ASSERT_TRUE(gifBytes.has_value());

    TGIFImage pasted;
    // Empty data with the GIF format reads the bytes from the clipboard itself.
    pasted.LoadFromClipboardFormat(GifClipboardFormat(), {}, nullptr);
    EXPECT_EQ(Pixels(*pasted.Frame(0)), (Bytes{0, 1, 1, 0}));
    TGIFImage fromBitmap;
    fromBitmap.LoadFromClipboardFormat(platform::CF_BITMAP, data, nullptr);
    EXPECT_EQ(fromBitmap.Width(), 2);
    // A format that is neither GIF nor bitmap is refused.
    EXPECT_THROW(fromBitmap.LoadFromClipboardFormat(12345, {1}, nullptr), GIFException);

    // A store hook returning false makes the save fail with the message below. It is cleared
    // afterwards so later tests use the default store.
    platform::Clipboard().OnStore = [](platform::TClipboardFormat, const Bytes&) { return false; };
    try {
        document.SaveToClipboardFormat(format, data, palette);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Failed to store GIF on clipboard");
    }
    platform::Clipboard().OnStore = nullptr;
    if (palette != nullptr)
        platform::DeletePalette(palette);
}

TEST(Document, RegisteredWithThePictureContainer)
{
    const std::string path = ::testing::TempDir() + "registered.gif";
    TGIFImage document;
    AddColors(*document.GlobalColorMap(), {0, 0xFFFFFF});
    NewFrame(document, 0, 0, 1, 1, {1});
    // Loading through the generic picture container must produce a TGIFImage, which shows the
    // format is registered with it. The file is removed at the end.
    document.SaveToFile(path);
    platform::TPicture picture;
    picture.LoadFromFile(path);
    EXPECT_NE(dynamic_cast<TGIFImage*>(picture.Graphic()), nullptr);
    EXPECT_TRUE(platform::TPicture::SupportsClipboardFormat(GifClipboardFormat()));
    std::remove(path.c_str());
}
