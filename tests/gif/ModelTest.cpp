// The document model: colour tables, frames, extensions, lists and registries.
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace gif;

namespace {

// Collects the text of each warning a document raises, in order, and fails the test if any warning
// has a severity other than 1.
struct WarningLog {
    std::vector<std::string> texts;
    // Replaces the document's OnWarning handler with one that captures this log by pointer, so the
    // log must exist whenever the document warns.
    void Attach(TGIFImage& document)
    {
        document.OnWarning = [this](platform::TObject*, std::uint8_t severity, const std::string& text) {
            EXPECT_EQ(severity, 1);
            texts.push_back(text);
        };
    }
};

// The frame is appended to the document's frame list before its bounds are set, and the tests
// below then see the screen grow to cover it.
TGIFSubImage* AddFrame(TGIFImage& document, int left, int top, int width, int height)
{
    auto* frame = new TGIFSubImage(&document);
    document.Frames()->Append(frame);
    frame->SetFrameBounds(left, top, width, height);
    return frame;
}

// Entry i gets red i and zero green and blue, so for n up to 256 all entries differ and a colour's
// red value names the index it was added at.
void AddColors(TGIFColorMap& map, int n)
{
    for (int i = 0; i < n; ++i)
        map.AddColor(platform::RGBColor(static_cast<std::uint8_t>(i), 0, 0));
}

} // namespace

// Each pair is an entry count and the bits needed to index it: 5 entries need 3 bits, 129 need 8,
// 0 gives 0, and 1 already gives 1.
TEST(ColorTable, EntryBitsOfCounts)
{
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {129, 8}, {256, 8}};
    for (const auto& [count, bits] : cases)
        EXPECT_EQ(EntryBitsOf(count), bits) << count;
}

// Reserve rounds up to a power of two of at least 16 (3 gives 16, 17 gives 32, 250 gives 256) and
// never shrinks the allocation.
TEST(ColorTable, ReserveRoundsAllocation)
{
    TGIFImage document;
    TGIFColorMap& map = *document.GlobalColorMap();
    map.Reserve(3);
    EXPECT_EQ(map.Allocated(), 16);
    map.Reserve(17);
    EXPECT_EQ(map.Allocated(), 32);
    map.Reserve(250);
    EXPECT_EQ(map.Allocated(), 256);
    map.Reserve(10); // below what is allocated: nothing happens
    EXPECT_EQ(map.Allocated(), 256);
}

// Adding to a full 256-entry table throws "Color table overflow" and leaves both the count and the
// sorted flag as they were.
TEST(ColorTable, AddColorOnFullTableOverflowsAndChangesNothing)
{
    TGIFImage document;
    TGIFColorMap& map = *document.GlobalColorMap();
    AddColors(map, 256);
    map.SetSorted(true);
    try {
        map.AddColor(0xFFFFFF);
        FAIL() << "no overflow";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Color table overflow");
    }
    EXPECT_EQ(map.ColorCount(), 256);
    EXPECT_TRUE(map.Sorted());

    // Nor can more than 256 entries be read into it.
    platform::TMemoryStream stream(std::vector<std::uint8_t>(3 * 300, 0));
    // The stream holds all 900 bytes that 300 triples need, so the refusal comes from the entry
    // limit, not short input, and no entry is appended first.
    EXPECT_THROW(map.ReadTriples(stream, 300), GIFException);
    EXPECT_EQ(map.ColorCount(), 256);
}

// With the colour at indices 2 and 5, an unsorted table reports the highest match (5), a sorted
// one the lowest (2), and an absent colour gives -1.
TEST(ColorTable, FindColorPrefersHighestUnsortedAndLowestSorted)
{
    TGIFImage document;
    TGIFColorMap& map = *document.GlobalColorMap();
    AddColors(map, 6);
    map.SetColorAt(2, 0x123456);
    map.SetColorAt(5, 0x123456);
    EXPECT_EQ(map.FindColor(0x123456), 5);
    map.SetSorted(true);
    EXPECT_EQ(map.FindColor(0x123456), 2);
    EXPECT_EQ(map.FindColor(0xABCDEF), -1);
}

// An index outside a non-empty table warns "Invalid color index" and yields entry 0; an empty
// table warns too, then throws.
TEST(ColorTable, ColorAtOutsideWarnsThenFallsBackOrFails)
{
    TGIFImage document;
    WarningLog log;
    log.Attach(document);
    TGIFColorMap& map = *document.GlobalColorMap();
    AddColors(map, 3);
    map.SetColorAt(0, 0x0000FF);
    EXPECT_EQ(map.ColorAt(-1), 0x0000FFu);
    EXPECT_EQ(log.texts, std::vector<std::string>{"Invalid color index"});

    map.ClearColors();
    // The inner handler checks the message and rethrows, so EXPECT_THROW still sees the
    // GIFException.
    EXPECT_THROW(
        {
            try {
                map.ColorAt(0);
            } catch (const GIFException& e) {
                EXPECT_STREQ(e.what(), "Color table is empty");
                throw;
            }
        },
        GIFException);
    // Two warnings: one for index -1 and one raised before the empty-table exception.
    EXPECT_EQ(log.texts.size(), 2u);
}

// With 3 entries, index 3 and -1 are refused; deleting entry 0 shifts the rest down and clears the
// sorted flag.
TEST(ColorTable, SetAndDeleteCheckIndex)
{
    TGIFImage document;
    TGIFColorMap& map = *document.GlobalColorMap();
    AddColors(map, 3);
    EXPECT_THROW(map.SetColorAt(3, 0), GIFException);
    EXPECT_THROW(map.DeleteColor(-1), GIFException);
    map.SetSorted(true);
    map.DeleteColor(0);
    EXPECT_EQ(map.ColorCount(), 2);
    EXPECT_EQ(map.ColorAt(0), platform::RGBColor(1, 0, 0));
    EXPECT_FALSE(map.Sorted());
}

// Quads are read blue, green, red, then an ignored byte, so bytes 30, 20, 10, 0 become RGB(10, 20,
// 30).
TEST(ColorTable, ImportsAndExport)
{
    TGIFImage document;
    TGIFColorMap& map = *document.GlobalColorMap();
    const std::uint8_t quads[] = {3, 2, 1, 0, 30, 20, 10, 0};
    map.ImportQuads(quads, 2);
    ASSERT_EQ(map.ColorCount(), 2);
    EXPECT_EQ(map.ColorAt(1), platform::RGBColor(10, 20, 30));

    // Importing from its own storage must not read freed memory.
    map.ImportTriples(map.Triples(), 2);
    // Importing from its own storage keeps entry 0 as RGB(1, 2, 3).
    EXPECT_EQ(map.ColorAt(0), platform::RGBColor(1, 2, 3));

    // The exported palette has one entry per colour; the caller frees it with DeletePalette after
    // importing it into another table.
    platform::HPALETTE palette = map.ExportPaletteHandle();
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(platform::PaletteEntries(palette).size(), 2u);
    EXPECT_EQ(platform::PaletteEntries(palette)[1].Blue, 30);
    TGIFImage other;
    other.GlobalColorMap()->ImportPaletteHandle(palette);
    EXPECT_EQ(other.GlobalColorMap()->ColorAt(1), platform::RGBColor(10, 20, 30));
    platform::DeletePalette(palette);

    platform::TBitmap bitmap(1, 1, platform::TPixelFormat::pf4bit);
    // The 4-bit bitmap's 16-entry table replaces the two existing entries rather than adding to
    // them.
    map.ImportBitmapTable(bitmap);
    EXPECT_EQ(map.ColorCount(), 16);
    EXPECT_EQ(map.ColorAt(9), platform::RGBColor(255, 0, 0));

    map.ClearColors();
    // An empty table exports no palette at all.
    EXPECT_EQ(map.ExportPaletteHandle(), nullptr);
}

// Sorting by use: each case gives the use counts of the entries in index order.
struct SortCase {
    // Use count of each entry, in index order.
    std::vector<int> counts;
    bool rewritten;
    // Entries left after sorting.
    int finalCount;
    std::vector<int> newIndexOfOld; // where each old entry ends up (-1 dropped)
};

// Each case fills one row with runs: entry i repeated counts[i] times, so for {0, 5, 9, 0} pixels
// 0 to 4 are 1 and 5 to 13 are 2; sorting then moves old 2 to 0, old 1 to 1 and drops old 0 and 3.
TEST(ColorTable, SortColorsByUse)
{
    const SortCase cases[] = {
        {{9, 5, 0}, false, 3, {0, 1, 2}},
        {{9, 5, 0, 0}, true, 2, {0, 1, -1, -1}},
        {{0, 5, 9, 0}, true, 2, {-1, 1, 0, -1}},
    };
    for (const SortCase& c : cases) {
        TGIFImage document;
        const int n = static_cast<int>(c.counts.size());
        AddColors(*document.GlobalColorMap(), n);
        int total = 0;
        for (int count : c.counts)
            total += count;
        // Height 1 and width equal to the total count make pixel index equal to run position x.
        TGIFSubImage* frame = AddFrame(document, 0, 0, total, 1);
        int x = 0;
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < c.counts[static_cast<std::size_t>(i)]; ++k)
                frame->Pixels()[x++] = static_cast<std::uint8_t>(i);

        // In every case SortColors reports a change and marks the table sorted; the first case
        // still keeps its unused third entry.
        EXPECT_TRUE(document.GlobalColorMap()->SortColors());
        EXPECT_TRUE(document.GlobalColorMap()->Sorted());
        EXPECT_EQ(document.GlobalColorMap()->ColorCount(), c.finalCount);
        x = 0;
        for (int i = 0; i < n; ++i) {
            const int target = c.newIndexOfOld[static_cast<std::size_t>(i)];
            if (target < 0)
                continue;
            EXPECT_EQ(document.GlobalColorMap()->ColorAt(target), platform::RGBColor(static_cast<std::uint8_t>(i), 0, 0));
            for (int k = 0; k < c.counts[static_cast<std::size_t>(i)]; ++k)
                EXPECT_EQ(frame->Pixels()[x++], target);
        }
    }
}

// With no frames SortColors returns false and the table stays unsorted.
TEST(ColorTable, SortRemapsTransparentIndexAndSkipsFramelessDocument)
{
    TGIFImage document;
    AddColors(*document.GlobalColorMap(), 2);
    EXPECT_FALSE(document.GlobalColorMap()->SortColors());
    EXPECT_FALSE(document.GlobalColorMap()->Sorted());

    TGIFSubImage* frame = AddFrame(document, 0, 0, 3, 1);
    auto* control = new TGIFGraphicControlExtension(frame);
    frame->ExtensionItems()->Append(control);
    control->SetHasTransparency(true);
    control->SetTransparentIndex(0);
    frame->Pixels()[0] = 0;
    frame->Pixels()[1] = 1;
    frame->Pixels()[2] = 1;
    // Entry 1 is used twice and entry 0 once, so they swap: the transparent index follows to 1 and
    // pixel 0 is rewritten to 1.
    EXPECT_TRUE(document.GlobalColorMap()->SortColors());
    EXPECT_EQ(control->TransparentIndex(), 1);
    EXPECT_EQ(frame->Pixels()[0], 1);

    // A local table of one entry is never sorted.
    frame->LocalMap()->AddColor(0);
    EXPECT_FALSE(frame->LocalMap()->SortColors());
    EXPECT_FALSE(frame->LocalMap()->Sorted());
}

// Changing the width of a 20×10 frame to 30 reallocates 300 bytes, all zero; the 7 written before
// is gone.
TEST(Frame, ResizingReallocatesZeroedPixels)
{
    TGIFImage document;
    TGIFSubImage* frame = AddFrame(document, 0, 0, 20, 10);
    frame->Pixels()[5] = 7;
    frame->SetWidth(30);
    ASSERT_EQ(frame->PixelBytes(), 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(frame->Pixels()[i], 0);
}

// A size past what a frame may hold is refused and leaves the frame, its pixels and the screen
// as they were.
TEST(Frame, ARefusedSizeChangesNothing)
{
    // A 60000×60000 frame is refused; width, height, the 16 pixel bytes, the 7 at index 5, the
    // screen width and PixelTotal all stay as before.
    TGIFImage document;
    TGIFSubImage* frame = AddFrame(document, 0, 0, 4, 4);
    frame->Pixels()[5] = 7;
    EXPECT_THROW(frame->SetFrameBounds(0, 0, 60000, 60000), GIFException);
    EXPECT_EQ(frame->Width(), 4);
    EXPECT_EQ(frame->Height(), 4);
    ASSERT_EQ(frame->PixelBytes(), 16);
    EXPECT_EQ(frame->Pixels()[5], 7);
    EXPECT_EQ(document.Width(), 4);
    EXPECT_EQ(document.PixelTotal(), 16);
}

// The second frame spans 10 to 30, so the screen widens from 25 to 30 with two warnings in this
// order; a width below 30 is then refused.
TEST(Frame, BoundsGrowTheScreen)
{
    TGIFImage document;
    WarningLog log;
    log.Attach(document);
    AddFrame(document, 0, 0, 25, 5);
    EXPECT_TRUE(log.texts.empty()); // a screen of width 0 grows silently
    EXPECT_EQ(document.Width(), 25);

    AddFrame(document, 10, 0, 20, 5);
    EXPECT_EQ(document.Width(), 30);
    EXPECT_EQ(log.texts, (std::vector<std::string>{"Image width too small for contained frames",
                                                   "Image exceeds Logical Screen size"}));
    EXPECT_THROW(document.SetWidth(29), GIFException);
    EXPECT_EQ(document.Width(), 30);
}

// FrameRow(2)[3] and PixelAt(3, 2) reach the same byte; x = 4 or row 3 on a 4×3 frame throws, and
// a 0×0 frame cannot get pixels.
TEST(Frame, PixelAccessChecksCoordinates)
{
    TGIFImage document;
    TGIFSubImage* frame = AddFrame(document, 0, 0, 4, 3);
    frame->FrameRow(2)[3] = 9;
    EXPECT_EQ(frame->PixelAt(3, 2), 9);
    EXPECT_THROW(frame->PixelAt(4, 0), GIFException);
    EXPECT_THROW(frame->FrameRow(3), GIFException);
    frame->SetFrameBounds(0, 0, 0, 0);
    try {
        frame->EnsurePixels();
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Image is empty");
    }
}

// The frame has no local table, so the index is checked against the global one: empty accepts 7
// silently, four entries turn 7 into 0 with a warning.
TEST(Frame, TransparentIndexIsCheckedAgainstEffectiveTable)
{
    TGIFImage document;
    WarningLog log;
    log.Attach(document);
    TGIFSubImage* frame = AddFrame(document, 0, 0, 1, 1);
    auto* control = new TGIFGraphicControlExtension(frame);
    frame->ExtensionItems()->Append(control);
    control->SetTransparentIndex(7); // empty table: anything goes
    EXPECT_EQ(control->TransparentIndex(), 7);
    EXPECT_TRUE(log.texts.empty());
    AddColors(*document.GlobalColorMap(), 4);
    control->SetTransparentIndex(7);
    EXPECT_EQ(control->TransparentIndex(), 0);
    EXPECT_EQ(log.texts, std::vector<std::string>{"Invalid color index"});
}

// ControlExt is the first control extension; after deleting it, the second one is not taken in its
// place, so the frame is no longer transparent.
TEST(Frame, ControlExtIsTheFirstAndForgottenWhenDeleted)
{
    TGIFImage document;
    TGIFSubImage* frame = AddFrame(document, 0, 0, 1, 1);
    auto* first = new TGIFGraphicControlExtension(frame);
    frame->ExtensionItems()->Append(first);
    auto* second = new TGIFGraphicControlExtension(frame);
    frame->ExtensionItems()->Append(second);
    first->SetHasTransparency(true);
    EXPECT_EQ(frame->ControlExt(), first);
    EXPECT_TRUE(frame->IsTransparent());
    delete first; // freeing detaches it from the list
    EXPECT_EQ(frame->ExtensionItems()->ItemCount(), 1);
    EXPECT_EQ(frame->ControlExt(), nullptr);
    EXPECT_FALSE(frame->IsTransparent());
}

// The disposal mode sits at bit 2 upward: 6 is ORed in as 6 << 2 while the other bits of 0xE3
// stay, which is why WaitForInput is still true.
TEST(Frame, DisposalKeepsOtherBits)
{
    TGIFImage document;
    TGIFSubImage* frame = AddFrame(document, 0, 0, 1, 1);
    TGIFGraphicControlExtension control(frame);
    control.ControlBlock().Packed = 0xE3;
    control.SetDisposalMode(6);
    EXPECT_EQ(control.DisposalMode(), 6);
    EXPECT_EQ(control.ControlBlock().Packed, 0xE3 | (6 << 2));
    EXPECT_TRUE(control.WaitForInput());
}

// An empty document needs no known version, one frame needs 87a, and a comment extension raises
// frame and document to 89a; the sorted header's 89a is not counted.
TEST(Versions, FollowFramesAndExtensions)
{
    TGIFImage document;
    EXPECT_EQ(document.RequiredVersion(), verUnknown);
    TGIFSubImage* frame = AddFrame(document, 0, 0, 1, 1);
    EXPECT_EQ(document.RequiredVersion(), ver87a);
    document.GlobalColorMap()->AddColor(0);
    document.GlobalColorMap()->SetSorted(true);
    EXPECT_EQ(document.ScreenHeader()->RequiredVersion(), ver89a);
    EXPECT_EQ(document.RequiredVersion(), ver87a); // the header does not count
    auto* comment = new TGIFCommentExtension(frame);
    frame->ExtensionItems()->Append(comment);
    EXPECT_EQ(frame->RequiredVersion(), ver89a);
    EXPECT_EQ(document.RequiredVersion(), ver89a);
}

// MoveItem(0, 2) orders the frames b, c, a; deleting b detaches it, and Detach removes a without
// freeing it, so it is deleted by hand.
TEST(Lists, OwnAndDetachTheirItems)
{
    TGIFImage document;
    TGIFSubImage* a = AddFrame(document, 0, 0, 1, 1);
    TGIFSubImage* b = AddFrame(document, 0, 0, 1, 1);
    TGIFSubImage* c = AddFrame(document, 0, 0, 1, 1);
    document.Frames()->MoveItem(0, 2);
    EXPECT_EQ(document.Frame(0), b);
    EXPECT_EQ(document.Frame(2), a);
    delete b;
    EXPECT_EQ(document.Frames()->ItemCount(), 2);
    EXPECT_EQ(document.Frame(0), c);
    EXPECT_THROW(document.Frames()->Item(2), platform::EListError);
    EXPECT_THROW(document.Frames()->DeleteAt(-1), platform::EListError);
    document.Frames()->Detach(a);
    EXPECT_EQ(document.Frames()->ItemCount(), 1);
    delete a;
}

// Registering 0xF9 again replaces its class; FreeExtensionRegistries brings back the built-in
// mapping, so this global change does not leak into other tests. Application ids match
// case-sensitively.
TEST(Registries, LaterRegistrationWins)
{
    EXPECT_EQ(FindExtensionClass(0xF9), &TGIFGraphicControlExtension::Class());
    EXPECT_EQ(FindExtensionClass(0xF8), nullptr);
    EXPECT_EQ(FindAppExtensionClass(MakeAppId("ANIMEXTS1.0")), &TGIFAppExtNSLoop::Class());
    EXPECT_EQ(FindAppExtensionClass(MakeAppId("netscape2.0")), nullptr); // case matters

    RegisterExtension(0xF9, &TGIFCommentExtension::Class());
    EXPECT_EQ(FindExtensionClass(0xF9), &TGIFCommentExtension::Class());
    FreeExtensionRegistries();
    EXPECT_EQ(FindExtensionClass(0xF9), &TGIFGraphicControlExtension::Class());
}

// Dithering gives a 216-entry palette whether or not tables exist; index 36*5 + 6*1 + 2 = 188 is
// expected to have green 51.
TEST(Document, PaletteQuery)
{
    TGIFImage document;
    document.SetPaintFlags(paintDither); // dithers whatever the tables hold
    platform::HPALETTE palette = document.Palette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(platform::PaletteEntries(palette).size(), 216u);
    EXPECT_EQ(platform::PaletteEntries(palette)[36 * 5 + 6 * 1 + 2].Green, 51);

    // Without dithering, a document whose only frame lacks any table throws; once the frame's
    // local table has a colour, the palette comes from it.
    TGIFImage plain;
    plain.SetPaintFlags(0);
    AddFrame(plain, 0, 0, 1, 1);
    try {
        plain.Palette();
        FAIL() << "expected the query to come back to itself";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "No global or local color table defined");
    }
    plain.Frame(0)->LocalMap()->AddColor(0x00FF00);
    ASSERT_NE(plain.Palette(), nullptr);
    EXPECT_EQ(platform::PaletteEntries(plain.Palette())[0].Green, 255);
}

// Reduction depths from 3 to 8 are accepted; 2 and 9 throw.
TEST(Document, ReductionDepthIsChecked)
{
    TGIFImage document;
    EXPECT_THROW(document.SetReductionDepth(2), GIFException);
    EXPECT_THROW(document.SetReductionDepth(9), GIFException);
    document.SetReductionDepth(3);
    document.SetReductionDepth(8);
    EXPECT_EQ(document.ReductionDepth(), 8);
}

// Setting the width it already has does not fire OnChange, so only the first call counts.
TEST(Document, SameWidthSignalsNoChange)
{
    TGIFImage document;
    int changes = 0;
    document.OnChange = [&](platform::TObject*) { ++changes; };
    document.SetWidth(10);
    document.SetWidth(10);
    EXPECT_EQ(changes, 1);
}
