// The transparent colour picker: the swatch grid's geometry, clicks on swatches and on the
// image, the knocked-out image, and what OK and Cancel hand back.
#include "DialogTestSupport.h"

#include "support/GifBuilder.h"
#include "ui/PaletteForm.h"

#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace ui;
using testsupport::GifBuilder;
using testsupport::ImageOptions;
using testsupport::Rgb;

constexpr Rgb Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255}, Yellow{255, 255, 0};

// Red in the low byte, then green, then blue: Red gives 0x0000FF and Blue gives 0xFF0000.
constexpr platform::TColor ColorOf(Rgb c)
{
    return c.r | (c.g << 8) | (c.b << 16);
}

// One 6 x 4 frame of a local table in which red occurs twice: a blue rim (the picker draws its
// border over it) around the indices 0 1 2 3 / 2 2 1 0.
std::unique_ptr<gif::TGIFImage> LocalTableDocument(int transparentIndex = -1)
{
    // The global table holds only yellows, so any red, green or blue that shows proves the local
    // table was used. Index 3 (blue) is the rim. Given 1, the frame is opened on green by
    // ATransparentFrameOpensOnItsTransparentColour.
    return uitest::DocumentOf(GifBuilder()
                                  .Screen(6, 4)
                                  .GlobalTable({Yellow, Yellow})
                                  .Control(10, 0, transparentIndex)
                                  .Image(0, 0, 6, 4,
                                         {3, 3, 3, 3, 3, 3, //
                                          3, 0, 1, 2, 3, 3, //
                                          3, 2, 2, 1, 0, 3, //
                                          3, 3, 3, 3, 3, 3},
                                         ImageOptions().LocalTable({Red, Green, Red, Blue}))
                                  .Trailer()
                                  .Bytes());
}

void ClickAt(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(widget, button, Qt::NoModifier, at);
}

// A picker showing frame 0 of document, as the modal window shows it.
struct ShownPicker {
    // FrameIndex is set before show(), because the table and picture are checked right after
    // showing.
    explicit ShownPicker(gif::TGIFImage& document, int frameIndex = 0) : form(document)
    {
        form.FrameIndex = frameIndex;
        form.show();
    }
    ~ShownPicker() { form.close(); }
    // A pixel of the pattern inside the rim, as the image shows it.
    QRgb Inner(int x, int y) const { return form.pbImage->Rendered().pixel(x + 1, y + 1); }
    // Pixels knocked out of the image show this window colour.
    QRgb Background() const { return form.pbImage->palette().color(QPalette::Window).rgb(); }
    TfrmPalette form;
};

// A hit counts cells 15 pixels wide from 3, 16 to a row. For example, (62, 3) with 4 entries gives
// (62 - 3) / 15 = 3, the last entry; (63, 3) gives 4, which is past the table, so -1. With 0
// entries every point gives -1.
TEST(PaletteGrid, HitTestCountsCellsFromThreePixelsIn)
{
    struct Case {
        QPoint at;
        int count;
        int expected;
    } cases[] = {
        {{2, 10}, 256, -1},   {{10, 2}, 256, -1},  {{3, 3}, 256, 0},     {{17, 17}, 256, 0},
        {{18, 3}, 256, 1},    {{3, 18}, 256, 16},  {{242, 242}, 256, 255}, {{243, 3}, 256, 16},
        {{244, 3}, 256, -1},  {{3, 244}, 256, -1}, {{62, 3}, 4, 3},       {{63, 3}, 4, -1},
        {{3, 18}, 4, -1},     {{3, 3}, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPaletteGrid::HitTest(c.at, c.count), c.expected)
            << c.at.x() << "," << c.at.y() << " of " << c.count;

    // The outline covers a cell where it is painted, from (1, 1).
    EXPECT_EQ(TPaletteGrid::CellRect(0), QRect(1, 1, 15, 15));
    // Steps of 15 from (1, 1): cell 17 is row 1, column 1, at (16, 16), and cell 255 is at 1 + 15
    // * 15 = 226.
    EXPECT_EQ(TPaletteGrid::CellRect(17), QRect(16, 16, 15, 15));
    EXPECT_EQ(TPaletteGrid::CellRect(255), QRect(226, 226, 15, 15));
}

TEST(TransparentColorPicker, SwatchClicksChooseFromTheFramesOwnTableAndKnockOutTheImage)
{
    auto document = LocalTableDocument();
    ShownPicker picker(*document);
    TfrmPalette& form = picker.form;

    // The frame's local table of four, not the global two.
    ASSERT_EQ(form.ColorMap().ColorCount(), 4);
    EXPECT_EQ(form.SelectedIndex, 0);
    EXPECT_TRUE(form.shpPicker->isVisible());
    // The outline starts at CellRect(0).
    EXPECT_EQ(form.shpPicker->pos(), QPoint(1, 1));
    EXPECT_EQ(form.pbImage->size(), QSize(6, 4));

    // (40 - 3) / 15 = 2 in row 0, which is entry 2.
    ClickAt(form.pbPalette, {40, 10}); // third swatch: the second red
    EXPECT_EQ(form.SelectedIndex, 2);
    EXPECT_EQ(form.SelectedColor, ColorOf(Red));
    // Entry 2 is at 1 + 2 * 15 = 31.
    EXPECT_EQ(form.shpPicker->pos(), QPoint(31, 1));
    // Every red pixel, whichever entry drew it, goes; the rest stays, inside a black border.
    EXPECT_EQ(picker.Inner(0, 0), picker.Background());
    // Inner(2, 0) is drawn by entry 2, Inner(0, 0) and Inner(1, 1) by entry 0: both are red, and
    // both are knocked out.
    EXPECT_EQ(picker.Inner(2, 0), picker.Background());
    EXPECT_EQ(picker.Inner(1, 1), picker.Background());
    EXPECT_EQ(picker.Inner(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(picker.Inner(2, 1), qRgb(0, 255, 0));
    EXPECT_EQ(picker.Inner(3, 0), qRgb(0, 0, 255));
    const QImage image = form.pbImage->Rendered();
    // These rim pixels were blue, entry 3; they read black because the border is painted over
    // them.
    for (const QPoint corner : {QPoint(0, 0), QPoint(5, 0), QPoint(5, 3), QPoint(0, 3), QPoint(3, 3)})
        EXPECT_EQ(image.pixel(corner), qRgb(0, 0, 0));

    // Past the table, a right click and the margin above the hit origin change nothing.
    for (const auto& [at, button] : {std::pair{QPoint(70, 10), Qt::LeftButton}, std::pair{QPoint(10, 30), Qt::LeftButton},
                                     std::pair{QPoint(50, 10), Qt::RightButton}, std::pair{QPoint(2, 10), Qt::LeftButton}})
        ClickAt(form.pbPalette, at, button);
    // (70, 10) falls on cell 4 and (10, 30) on cell 16, both past four entries; the right click
    // and x = 2 are ignored.
    EXPECT_EQ(form.SelectedIndex, 2);
    EXPECT_EQ(form.shpPicker->pos(), QPoint(31, 1));

    // (55 - 3) / 15 = 3, blue.
    ClickAt(form.pbPalette, {55, 10});
    EXPECT_EQ(form.SelectedIndex, 3);
    EXPECT_EQ(form.SelectedColor, ColorOf(Blue));
}

TEST(TransparentColorPicker, ImageClicksTakeThePixelsColourAndItsFirstEntry)
{
    auto document = LocalTableDocument();
    ShownPicker picker(*document);
    TfrmPalette& form = picker.form;

    ClickAt(form.pbImage, {1, 2}); // drawn with entry 2, red, which entry 0 holds first
    EXPECT_EQ(form.SelectedIndex, 0);
    EXPECT_EQ(form.SelectedColor, ColorOf(Red));
    // Outline at cell 0, the entry the index now names, not at cell 2.
    EXPECT_EQ(form.shpPicker->pos(), QPoint(1, 1));
    EXPECT_EQ(picker.Inner(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(picker.Inner(0, 1), picker.Background());

    // Image (4, 1) is pattern pixel (3, 0), which is entry 3.
    ClickAt(form.pbImage, {4, 1});
    EXPECT_EQ(form.SelectedIndex, 3);
    EXPECT_EQ(form.SelectedColor, ColorOf(Blue));
    EXPECT_EQ(form.shpPicker->pos(), QPoint(46, 1));
    EXPECT_EQ(picker.Inner(3, 0), picker.Background());
    // The new choice replaces the old one: red shows again.
    EXPECT_EQ(picker.Inner(0, 1), qRgb(255, 0, 0));
    // The table is the window's own copy: nothing here changes the frame.
    EXPECT_EQ(document->Frame(0)->LocalMap()->ColorCount(), 4);
}

TEST(TransparentColorPicker, AColourTheTableLacksGivesIndexMinusOneAndLeavesTheOutline)
{
    // Entries 2 and 3 lie past a table of two: the frame draws them black.
    auto document = uitest::DocumentOf(GifBuilder()
                                           .Screen(2, 2)
                                           .Image(0, 0, 2, 2, {0, 1, 3, 1}, ImageOptions().LocalTable({Red, Green}))
                                           .Trailer()
                                           .Bytes());
    ShownPicker picker(*document);
    TfrmPalette& form = picker.form;
    ASSERT_EQ(form.ColorMap().ColorCount(), 2);
    // (20 - 3) / 15 = 1, green.
    ClickAt(form.pbPalette, {20, 5});
    ASSERT_EQ(form.SelectedIndex, 1);

    ClickAt(form.pbImage, {0, 1});
    // Pattern index 3 draws black, which the two-entry table lacks, so the index is -1 and the
    // colour 0.
    EXPECT_EQ(form.SelectedIndex, -1);
    EXPECT_EQ(form.SelectedColor, 0u);
    // The outline stays on cell 1, the last swatch chosen.
    EXPECT_EQ(form.shpPicker->pos(), QPoint(16, 1));
}

TEST(TransparentColorPicker, WithoutALocalTableTheGlobalOneIsShown)
{
    auto document = uitest::DocumentOf(GifBuilder()
                                           .Screen(2, 1)
                                           .GlobalTable({Blue, Green, Red, Yellow, Red, Red, Red, Red})
                                           .Image(0, 0, 2, 1, {3, 1})
                                           .Trailer()
                                           .Bytes());
    ShownPicker picker(*document);
    EXPECT_EQ(picker.form.ColorMap().ColorCount(), 8);
    // Entry 1 of the eight-entry global table.
    ClickAt(picker.form.pbPalette, {19, 5});
    EXPECT_EQ(picker.form.SelectedColor, ColorOf(Green));
}

TEST(TransparentColorPicker, ATransparentFrameOpensOnItsTransparentColour)
{
    auto document = LocalTableDocument(1);
    TfrmPalette form(*document);
    form.FrameIndex = 0;
    form.SelectedIndex = 3; // the caller's animation-wide colour gives way to the frame's own
    form.SelectedColor = ColorOf(Blue);
    form.show();
    // Index 1 comes from the frame's control record and replaces the 3 set above.
    EXPECT_EQ(form.SelectedIndex, 1);
    EXPECT_EQ(form.SelectedColor, ColorOf(Green));
    EXPECT_EQ(form.shpPicker->pos(), QPoint(16, 1));
    const QImage image = form.pbImage->Rendered();
    const QRgb background = form.pbImage->palette().color(QPalette::Window).rgb();
    EXPECT_EQ(image.pixel(2, 1), background); // green
    // Image (3, 2) is pattern pixel (2, 1), also entry 1.
    EXPECT_EQ(image.pixel(3, 2), background);
    EXPECT_EQ(image.pixel(1, 1), qRgb(255, 0, 0));
    form.close();
}

TEST(TransparentColorPicker, AFrameThatCannotBeShownLeavesNoSwatchesAndOKGivesTheInitialChoice)
{
    auto document = LocalTableDocument();
    // The document has one frame, so -1, 1 and 7 are all out of range.
    for (const int frameIndex : {-1, 1, 7}) {
        TfrmPalette form(*document);
        form.FrameIndex = frameIndex;
        form.SelectedIndex = 5;
        form.SelectedColor = 0x123456;
        form.show();
        EXPECT_EQ(form.ColorMap().ColorCount(), 0) << frameIndex;
        EXPECT_TRUE(form.pbImage->Rendered().isNull());
        EXPECT_FALSE(form.shpPicker->isVisible());
        // On cell 0, but with no entries HitTest gives -1, so the choice set before show() stands.
        ClickAt(form.pbPalette, {10, 10});
        EXPECT_EQ(form.SelectedIndex, 5);
        EXPECT_EQ(form.SelectedColor, 0x123456u);
        form.close();
    }
}

TEST(TransparentColorPicker, OKHandsBackTheChoiceAndCancelNothing)
{
    auto document = LocalTableDocument();

    // The lambda acts on the picker that PickTransparentColor opens; Seen() tells whether it ran.
    uitest::TDialogAnswer<TfrmPalette> ok([](TfrmPalette& form) {
        // (25 - 3) / 15 = 1, green.
        ClickAt(form.pbPalette, {25, 10});
        form.btnOK->click();
    });
    const auto chosen = PickTransparentColor(*document, 0, TColorChoice{3, ColorOf(Blue)});
    ASSERT_TRUE(ok.Seen());
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->Index, 1);
    EXPECT_EQ(chosen->Color, ColorOf(Green));

    uitest::TDialogAnswer<TfrmPalette> untouched([](TfrmPalette& form) { form.btnOK->click(); });
    // The frame is not transparent, so the given choice {3, Blue} stands, and OK untouched returns
    // it.
    const auto initial = PickTransparentColor(*document, 0, TColorChoice{3, ColorOf(Blue)});
    ASSERT_TRUE(initial.has_value());
    EXPECT_EQ(initial->Index, 3);
    EXPECT_EQ(initial->Color, ColorOf(Blue));

    uitest::TDialogAnswer<TfrmPalette> cancel([](TfrmPalette& form) {
        ClickAt(form.pbImage, {2, 1});
        form.btnCancel->click();
    });
    // Cancel returns nothing even after a pixel was chosen.
    EXPECT_FALSE(PickTransparentColor(*document, 0, std::nullopt).has_value());
    EXPECT_TRUE(cancel.Seen());
}

} // namespace
