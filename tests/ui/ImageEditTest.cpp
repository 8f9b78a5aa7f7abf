// The Image menu as a user drives it: each dialog's fields, typed in, make the edit of the whole
// animation; Cancel and values that cannot apply change nothing.
#include "DialogTestSupport.h"
#include "UiTestSupport.h"
#include "app/EditModel.h"
#include "captions/CaptionText.h"
#include "support/GifBuilder.h"
#include "ui/CropRectangle.h"
#include "ui/FrameListView.h"
#include "ui/ImageControl.h"
#include "ui/GifMainForm.h"
#include "ui/ImageEditForms.h"
#include "ui/MainCommands.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace ui;
using testsupport::GifBuilder;
using testsupport::Greys;
using uitest::TDialogAnswer;

// Three 48 x 32 frames of their own shade, the second covering the left half only; the first
// frame's top left pixel is black.
testsupport::ByteVector Shades()
{
    // The first frame's pixels are index 3 except index 0 at pixel 0. The second frame is all
    // index 5 and the third all index 6. Delays are 10, 20 and 30, on a table of 8 greys.
    GifBuilder gif;
    gif.Screen(48, 32).GlobalTable(Greys(8)).Loop(0);
    std::vector<std::uint8_t> first(48 * 32, 3);
    first[0] = 0;
    gif.Control(10, 1).Image(0, 0, 48, 32, first);
    gif.Control(20, 1).Image(0, 0, 24, 32, std::vector<std::uint8_t>(24 * 32, 5));
    gif.Control(30, 1).Image(0, 0, 48, 32, std::vector<std::uint8_t>(48 * 32, 6));
    return gif.Trailer().Bytes();
}

// Each test starts with the shades file loaded into a fresh main window. The folder is declared
// before the window, so the window is destroyed before the temporary folder goes.
class ImageMenu : public uitest::DialogTest {
protected:
    QTemporaryDir folder;
    TfrmGifMain window;

    ImageMenu()
    {
        const std::string file = folder.filePath("shades.gif").toStdString();
        testsupport::WriteFile(file, Shades());
        EXPECT_TRUE(window.LoadDocument(file));
    }
    ~ImageMenu() override
    {
        // Clearing the modified mark lets close go through without a save question.
        window.Model().SetModified(false);
        window.close();
    }
    app::TEditModel& Model() { return window.Model(); }
    int Width() { return Model().Document().Width(); }
    int Height() { return Model().Document().Height(); }
};

TEST_F(ImageMenu, CropAndResizeTakeTheirFieldsAndCancelChangesNothing)
{
    {
        // Cancel after a change of Left must leave the size alone and put nothing on the undo
        // list. The braces end this answer before the next one is made.
        TDialogAnswer<TfrmCrop> cancel([](TfrmCrop& dialog) {
            dialog.spinLeft->setValue(5);
            dialog.btnCancel->click();
        });
        window.Action(cmdImageCrop)->trigger();
        EXPECT_TRUE(cancel.Seen());
    }
    EXPECT_EQ(Width(), 48);
    EXPECT_FALSE(Model().CanUndo());

    TDialogAnswer<TfrmCrop> crop([](TfrmCrop& dialog) {
        EXPECT_EQ(dialog.Rect(), (platform::TRect{0, 0, 48, 32}));
        // Left at 40 leaves 8 columns of the 48-wide screen, so Width can go no higher.
        dialog.spinLeft->setValue(40);
        // The rectangle cannot reach past the screen's edge.
        EXPECT_EQ(dialog.spinWidth->maximum(), 8);
        dialog.spinLeft->setValue(20);
        dialog.spinTop->setValue(2);
        // Left 20, Top 2, Width 10 and Height 6 cut the screen down to 10 x 6.
        dialog.spinWidth->setValue(10);
        dialog.spinHeight->setValue(6);
        dialog.btnOk->click();
    });
    window.Action(cmdImageCrop)->trigger();
    ASSERT_TRUE(crop.Seen());
    EXPECT_EQ(Width(), 10);
    EXPECT_EQ(Height(), 6);
    EXPECT_EQ(Model().UndoEdit(), app::TEditId::Crop);
    // Columns 20 to 23 of the second frame, its own shade; the rest cut away.
    EXPECT_EQ(Model().Document().Frame(1)->FrameRect(), (platform::TRect{0, 0, 4, 6}));

    window.Action(cmdUndo)->trigger();
    EXPECT_EQ(Width(), 48);

    TDialogAnswer<TfrmResize> resize([](TfrmResize& dialog) {
        EXPECT_TRUE(dialog.chkKeepAspect->isChecked());
        // With the aspect kept, widening from 48 to 96 doubles the height from 32 to 64, and the
        // percent shows 200.
        dialog.spinWidth->setValue(96);
        EXPECT_EQ(dialog.spinHeight->value(), 64); // the aspect kept
        EXPECT_DOUBLE_EQ(dialog.spinPercent->value(), 200);
        // 300 percent of 48 gives 144.
        dialog.spinPercent->setValue(300);
        EXPECT_EQ(dialog.spinWidth->value(), 144);
        dialog.chkKeepAspect->setChecked(false);
        // With the box unchecked, a new height leaves the width at 144.
        dialog.spinHeight->setValue(40);
        EXPECT_EQ(dialog.spinWidth->value(), 144);
        dialog.cboFilter->setCurrentIndex(1);
        dialog.btnOk->click();
    });
    window.Action(cmdImageResize)->trigger();
    ASSERT_TRUE(resize.Seen());
    EXPECT_EQ(Width(), 144);
    EXPECT_EQ(Height(), 40);
    // Nearest neighbour keeps the indices: the black pixel becomes a black block.
    const gif::TGIFSubImage& first = *Model().Document().Frame(0);
    // The width grows threefold, from 48 to 144. Columns 0 to 2 take the black source pixel, and
    // column 3 takes the next source pixel, index 3.
    EXPECT_EQ(first.Pixels()[0], 0);
    EXPECT_EQ(first.Pixels()[2], 0);
    EXPECT_EQ(first.Pixels()[3], 3);
    EXPECT_EQ(Model().UndoEdit(), app::TEditId::Resize);
}

TEST_F(ImageMenu, RotateAndFlipTurnThePictureOneStepEach)
{
    // Rotating the 48 x 32 picture right makes it 32 x 48.
    window.Action(cmdImageRotateRight)->trigger();
    EXPECT_EQ(Width(), 32);
    EXPECT_EQ(Height(), 48);
    // The top left corner went to the top right.
    EXPECT_EQ(Model().Document().Frame(0)->Pixels()[31], 0);
    window.Action(cmdImageFlipHorizontal)->trigger();
    // The horizontal flip moves the black pixel from column 31 back to column 0.
    EXPECT_EQ(Model().Document().Frame(0)->Pixels()[0], 0);
    window.Action(cmdImageFlipVertical)->trigger();
    window.Action(cmdImageRotate180)->trigger();
    // The black pixel, traced: the vertical flip takes it to (0, 47), the half turn to (31, 0),
    // and the left turn back to (0, 0) in a 48 x 32 picture.
    window.Action(cmdImageRotateLeft)->trigger();
    EXPECT_EQ(Width(), 48);
    EXPECT_EQ(Model().Document().Frame(0)->Pixels()[0], 0);
    EXPECT_EQ(Model().UndoEdit(), app::TEditId::Rotate);
    // Five undos, one for each of the five edits, leave nothing to undo and restore the first
    // height, 32.
    for (int step = 0; step < 5; ++step)
        window.Action(cmdUndo)->trigger();
    EXPECT_FALSE(Model().CanUndo());
    EXPECT_EQ(Height(), 32);
}

TEST_F(ImageMenu, ACaptionGoesOnTheFramesChosenInItsDialog)
{
    // Composed pictures of each frame before the caption, so that later checks can tell which
    // frames it changed.
    std::vector<QImage> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(ComposedPicture(Model().Document(), i));
    uitest::SelectRows(*window.lvFiles, {1, 2});
    TDialogAnswer<TfrmCaption> caption([&before](TfrmCaption& dialog) {
        // The selected frames, numbered as the list numbers them.
        EXPECT_EQ(dialog.spinFirst->value(), 2);
        EXPECT_EQ(dialog.spinLast->value(), 3);
        EXPECT_FALSE(dialog.btnOk->isEnabled()); // no text yet
        dialog.memText->setPlainText("Hi");
        // A text that names no colour disables OK, just as an empty text does.
        dialog.edtColor->setText("nonsense");
        EXPECT_FALSE(dialog.btnOk->isEnabled());
        dialog.edtColor->setText("#ff0000");
        dialog.spinSize->setValue(16);
        dialog.cboPosition->setCurrentIndex(2); // Center
        // Center places the text by itself, so the X field is disabled.
        EXPECT_FALSE(dialog.spinX->isEnabled());
        // Narrowing Last to 2 leaves frame 2, index 1, as the only frame captioned.
        dialog.spinLast->setValue(2);
        ASSERT_TRUE(dialog.btnOk->isEnabled());
        // The preview shows the text on the first frame chosen.
        EXPECT_NE(dialog.PreviewPicture(), before[1].convertToFormat(QImage::Format_ARGB32));
        dialog.btnOk->click();
    });
    window.Action(cmdImageCaption)->trigger();
    ASSERT_TRUE(caption.Seen());
    EXPECT_EQ(Model().UndoEdit(), app::TEditId::Caption);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ComposedPicture(Model().Document(), i) == before[static_cast<std::size_t>(i)], i != 1) << i;
}

// A drag with the left button held, as the mouse makes it.
void Drag(QWidget& widget, QPoint from, QPoint to)
{
    // Press, move and release are sent straight to the widget with sendEvent, which delivers each
    // one at once. The move carries Left as the held button, not as the button that changed.
    QMouseEvent press(QEvent::MouseButtonPress, from, widget.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent move(QEvent::MouseMove, to, widget.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, widget.mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

TEST(CaptionDialog, DraggingOnThePreviewPlacesTheCaption)
{
    // Every frame the preview asks for is a white 64 x 48 picture, so only the caption marks the
    // preview.
    TfrmCaption dialog(64, 48, 3, 0, 0, [](int) {
        QImage white(64, 48, QImage::Format_ARGB32);
        white.fill(Qt::white);
        return white;
    });
    dialog.resize(700, 420);
    dialog.show();
    // Showing the dialog and running pending events gives the label its final size before the
    // scale is worked out from it.
    QApplication::processEvents();
    dialog.memText->setPlainText("Hi");
    dialog.spinSize->setValue(10);
    dialog.cboPosition->setCurrentIndex(2); // Center
    const std::optional<TCaptionAnswer> centred = dialog.Answer();
    ASSERT_TRUE(centred.has_value());
    // This is where the centred caption sits in the 64 x 48 picture; the drag is measured from
    // there.
    const platform::TRect box = captions::CaptionBox(centred->Style, 64, 48);
    const QImage before = dialog.PreviewPicture();

    // The picture fills the label's height or width, whichever comes first.
    QLabel& preview = *dialog.lblPreview;
    // For example, a 640 x 360 label gives min(10, 7.5) = 7.5 label pixels per picture pixel.
    const double scale = std::min(preview.width() / 64.0, preview.height() / 48.0);
    const QPoint middle(preview.width() / 2, preview.height() / 2);
    // The drag goes from the label's middle by 10 right and 5 up in picture pixels. The offsets
    // are cut to whole label pixels, hence the tolerance of 1 below.
    Drag(preview, middle, middle + QPoint(static_cast<int>(10 * scale), static_cast<int>(-5 * scale)));

    const std::optional<TCaptionAnswer> dragged = dialog.Answer();
    ASSERT_TRUE(dragged.has_value());
    // The drag switches the place from Center to At, which enables the X field again.
    EXPECT_EQ(dragged->Style.Place, captions::TCaptionPlace::At);
    EXPECT_NEAR(dragged->Style.X, box.Left + 10, 1);
    EXPECT_NEAR(dragged->Style.Y, box.Top - 5, 1);
    EXPECT_TRUE(dialog.spinX->isEnabled());
    EXPECT_NE(dialog.PreviewPicture(), before);
}

TEST_F(ImageMenu, TheCropRectangleOnThePreviewIsDraggedAtAnyZoomAndEnterCrops)
{
    // At 200 percent, view points and picture points differ; ViewPoint turns picture coordinates
    // into the tool's own.
    window.resize(900, 700);
    window.show();
    window.ExecuteCommand(cmdZoom200);
    QApplication::processEvents();
    // The tool is looked up afresh each time, because it is removed and made again.
    const auto tool = [this] { return window.imgPreview->viewport()->findChild<TCropRectangle*>(); };

    // Escape takes the rectangle away and crops nothing.
    window.Action(cmdImageCropPreview)->trigger();
    ASSERT_NE(tool(), nullptr);
    QTest::keyClick(tool(), Qt::Key_Escape);
    QApplication::processEvents();
    // Posted deletions are run here so the removed tool no longer appears as a child.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tool(), nullptr);
    EXPECT_FALSE(Model().CanUndo());

    window.Action(cmdImageCropPreview)->trigger();
    TCropRectangle* rectangle = tool();
    ASSERT_NE(rectangle, nullptr);
    // The first rectangle lies 4 columns and 3 rows inside each edge of the 48 x 32 screen.
    EXPECT_EQ(rectangle->Rect(), (platform::TRect{4, 3, 44, 29}));
    // The bottom right handle drawn in, then the whole rectangle moved.
    Drag(*rectangle, rectangle->ViewPoint(44, 29), rectangle->ViewPoint(40, 20));
    EXPECT_EQ(rectangle->Rect(), (platform::TRect{4, 3, 40, 20}));
    // A drag that starts inside moves the whole rectangle by the drag, 2 right and 1 down.
    Drag(*rectangle, rectangle->ViewPoint(20, 10), rectangle->ViewPoint(22, 11));
    EXPECT_EQ(rectangle->Rect(), (platform::TRect{6, 4, 42, 21}));
    // Outside it, a new one is drawn.
    Drag(*rectangle, rectangle->ViewPoint(1, 30), rectangle->ViewPoint(0, 31));
    EXPECT_EQ(rectangle->Rect(), (platform::TRect{0, 30, 1, 31}));
    rectangle->SetRect({6, 4, 42, 21});
    QTest::keyClick(rectangle, Qt::Key_Return);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Cropping keeps 42 - 6 = 36 columns and 21 - 4 = 17 rows.
    EXPECT_EQ(Width(), 36);
    EXPECT_EQ(Height(), 17);
    EXPECT_EQ(Model().UndoEdit(), app::TEditId::Crop);
    EXPECT_EQ(tool(), nullptr);

    // A change of the frames under it takes it away.
    window.Action(cmdImageCropPreview)->trigger();
    ASSERT_NE(tool(), nullptr);
    // Undo changes the frames under the tool, which removes it, and the width is back to 48.
    window.Action(cmdUndo)->trigger();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tool(), nullptr);
    EXPECT_EQ(Width(), 48);
}

} // namespace
