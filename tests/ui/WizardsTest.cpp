// The new animation wizard and the optimization wizard, driven through their buttons: pages,
// list rules, the answers handed to the main window, and what Finish and Cancel do to the
// document.
#include "DialogTestSupport.h"
#include "UiTestSupport.h"
#include "support/GifBuilder.h"

#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "ui/FileDialogs.h"
#include "ui/GifOptimizeForm.h"
#include "ui/ListBoxHrz.h"
#include "ui/NewGifWizardForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ui;
using testsupport::GifBuilder;
using testsupport::Greys;
using testsupport::ImageOptions;

// Answers every open dialog with the next list of files and remembers what was asked.
class TAnsweringDialogs : public TFileDialogs {
public:
    // Every call is recorded in Requests, even when no answer is queued. Answers are handed out
    // first in, first out. An empty queue gives an empty list, which stands for a cancelled
    // dialog.
    QStringList GetOpenFileNames(QWidget*, const TFileDialogRequest& request) override
    {
        Requests.push_back(request);
        if (Answers.empty())
            return {};
        QStringList answer = Answers.front();
        Answers.erase(Answers.begin());
        return answer;
    }
    // Queued answers: the front list goes to the next open dialog and is then dropped.
    std::vector<QStringList> Answers;
    // Every request made so far, in order, including those that got an empty answer.
    std::vector<TFileDialogRequest> Requests;
};

// The text of every line in the list, from top to bottom.
QStringList Lines(const TListBoxHrz& list)
{
    QStringList lines;
    for (int i = 0; i < list.count(); ++i)
        lines << list.item(i)->text();
    return lines;
}

// The row of the first selected item, or -1 when nothing is selected.
int SelectedRow(const TListBoxHrz& list)
{
    const auto selected = list.selectedItems();
    return selected.isEmpty() ? -1 : list.row(selected.constFirst());
}

class NewGifWizard : public uitest::DialogTest {
protected:
    // scopedDialogs holds dialogs by reference. Declaring dialogs first means it is constructed
    // before scopedDialogs and destroyed after it.
    TAnsweringDialogs dialogs;
    TScopedFileDialogs scopedDialogs{dialogs};
    TfrmNewGifWizard wizard;

    // Shown here so that the visibility checks after Finish, Escape or Cancel have a visible
    // dialog to hide.
    void SetUp() override { wizard.show(); }

    void AddImages(const QStringList& files)
    {
        // The answer is queued before the click, so the dialog that Add opens receives these
        // files.
        dialogs.Answers.push_back(files);
        wizard.btnImageAdd->click();
    }
    // Which of up, down and remove are enabled, as "udr" with '-' for a disabled one.
    QString ListButtons() const
    {
        // For example, on the first of several lines only down and remove are enabled, which gives
        // "-dr".
        return QString(wizard.btnMoveUp->isEnabled() ? "u" : "-") + (wizard.btnMoveDown->isEnabled() ? "d" : "-") +
               (wizard.btnImageRemove->isEnabled() ? "r" : "-");
    }
};

TEST_F(NewGifWizard, PagesAndButtonsFollowTheWizardsSteps)
{
    EXPECT_EQ(wizard.windowTitle(), "Animation Wizard");
    // The wizard opens on the loop page, where Back has nowhere to go and the loop count is off
    // while infinite looping is chosen.
    EXPECT_EQ(wizard.pcPages->currentWidget(), wizard.pnlLoop);
    EXPECT_FALSE(wizard.btnBack->isEnabled());
    EXPECT_TRUE(wizard.btnNext->isEnabled());
    EXPECT_TRUE(wizard.optLoopInfinite->isChecked());
    EXPECT_FALSE(wizard.spinLoop->isEnabled());

    wizard.btnNext->click();
    EXPECT_EQ(wizard.pcPages->currentWidget(), wizard.pnlImages);
    EXPECT_TRUE(wizard.btnBack->isEnabled());
    EXPECT_FALSE(wizard.btnNext->isEnabled()) << "no file listed yet";
    EXPECT_EQ(ListButtons(), "---");

    // A cancelled file dialog adds nothing and leaves Next disabled.
    wizard.btnImageAdd->click();
    // No answer was queued, so this request got an empty list, and no line was added.
    ASSERT_EQ(dialogs.Requests.size(), 1u);
    const TFileDialogRequest& request = dialogs.Requests.front();
    EXPECT_TRUE(request.MultiSelect);
    EXPECT_TRUE(request.Folder.endsWith("/Images/")) << request.Folder.toStdString();
    EXPECT_EQ(request.Filter, PictureFilesFilter()) << "the same pictures as Insert Frame";
    EXPECT_FALSE(wizard.btnNext->isEnabled());

    AddImages({"/pics/a.gif"});
    EXPECT_TRUE(wizard.btnNext->isEnabled());
    wizard.btnNext->click();
    // On the last page Next is relabelled Finish, and Back restores the label.
    EXPECT_EQ(wizard.pcPages->currentWidget(), wizard.pnlFinish);
    EXPECT_EQ(wizard.btnNext->text(), "Finish");
    wizard.btnBack->click();
    EXPECT_EQ(wizard.pcPages->currentWidget(), wizard.pnlImages);
    EXPECT_EQ(wizard.btnNext->text(), "Next");
    wizard.btnBack->click();
    // PageIndex counts from 1, so the loop page reads as 1.
    EXPECT_EQ(wizard.PageIndex(), 1);
    EXPECT_FALSE(wizard.btnBack->isEnabled());

    wizard.btnNext->click();
    // Two clicks reach the finish page. The third click, on Finish, closes the dialog as Accepted.
    wizard.btnNext->click();
    EXPECT_TRUE(wizard.isVisible());
    wizard.btnNext->click();
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    // Images returns the listed files in list order.
    EXPECT_EQ(wizard.Images(), QStringList{"/pics/a.gif"});
}

TEST_F(NewGifWizard, TheListKeepsItsSelectionAndButtonsInStep)
{
    wizard.btnNext->click();
    AddImages({"/p/a.gif", "/p/b.jpg"});
    EXPECT_EQ(SelectedRow(*wizard.lbImages), 0) << "the first line is selected after adding";
    // The same file can be listed twice; the new line goes to the end.
    AddImages({"/p/a.gif"});
    EXPECT_EQ(Lines(*wizard.lbImages), (QStringList{"/p/a.gif", "/p/b.jpg", "/p/a.gif"}));
    EXPECT_EQ(SelectedRow(*wizard.lbImages), 0) << "adding keeps a selection";
    EXPECT_EQ(ListButtons(), "-dr");

    // Moving a line swaps it with its neighbour, and the selection follows the moved line to row
    // 1.
    wizard.btnMoveDown->click();
    EXPECT_EQ(Lines(*wizard.lbImages), (QStringList{"/p/b.jpg", "/p/a.gif", "/p/a.gif"}));
    EXPECT_EQ(SelectedRow(*wizard.lbImages), 1);
    EXPECT_EQ(ListButtons(), "udr");
    wizard.btnMoveDown->click();
    EXPECT_EQ(SelectedRow(*wizard.lbImages), 2);
    EXPECT_EQ(ListButtons(), "u-r") << "the last line cannot move down";
    wizard.btnMoveUp->click();
    // Two moves up bring the first a.gif back to row 0, so the list is back in its original order.
    wizard.btnMoveUp->click();
    EXPECT_EQ(Lines(*wizard.lbImages), (QStringList{"/p/a.gif", "/p/b.jpg", "/p/a.gif"}));
    EXPECT_EQ(ListButtons(), "-dr") << "the first line cannot move up";

    // A click in the list refreshes the buttons too.
    const QRect lastLine = wizard.lbImages->visualItemRect(wizard.lbImages->item(2));
    // Clicks the centre of the third line's rectangle inside the viewport, as a user would.
    QTest::mouseClick(wizard.lbImages->viewport(), Qt::LeftButton, {}, lastLine.center());
    EXPECT_EQ(SelectedRow(*wizard.lbImages), 2);
    EXPECT_EQ(ListButtons(), "u-r");

    // Removing a later line selects the one above it; removing the first selects the new first.
    wizard.btnImageRemove->click();
    // Removing row 2 leaves two lines and selects row 1, the one above the removed line.
    EXPECT_EQ(Lines(*wizard.lbImages), (QStringList{"/p/a.gif", "/p/b.jpg"}));
    EXPECT_EQ(SelectedRow(*wizard.lbImages), 1);
    // Selecting row 0 with setCurrentRow must also update the buttons, because the next click
    // removes the selection.
    wizard.lbImages->setCurrentRow(0);
    wizard.btnImageRemove->click();
    EXPECT_EQ(Lines(*wizard.lbImages), QStringList{"/p/b.jpg"});
    EXPECT_EQ(SelectedRow(*wizard.lbImages), 0);
    // With a single line, both moves are disabled but remove stays enabled.
    EXPECT_EQ(ListButtons(), "--r") << "one line cannot move";
    EXPECT_TRUE(wizard.btnNext->isEnabled());

    wizard.btnImageRemove->click();
    EXPECT_EQ(wizard.lbImages->count(), 0);
    EXPECT_EQ(ListButtons(), "---");
    EXPECT_FALSE(wizard.btnNext->isEnabled()) << "an empty list cannot be finished";
}

TEST_F(NewGifWizard, AnswersReachTheMainWindowAsTyped)
{
    // The decimal point is taken from the spin box's own locale, so the typed text parses whatever
    // the test machine's locale is.
    const QChar point = wizard.spinDelay->locale().decimalPoint().front();
    struct Case {
        QString typed;
        std::uint16_t centis;
    };
    // Seconds become hundredths: 2.50 gives 250 and 100 gives 10000, which still fits a 16-bit
    // value. In doubles 0.29 × 100 is just under 29, so the expected 29 shows that DelayCentis
    // rounds rather than truncates.
    for (const Case& c : {Case{QString("2") + point + "50", 250}, Case{QString("0") + point + "29", 29},
                          Case{QString("0") + point + "01", 1}, Case{QString("100"), 10000}}) {
        // selectAll makes the typed text replace the previous value instead of adding to it.
        wizard.spinDelay->selectAll();
        QTest::keyClicks(wizard.spinDelay, c.typed);
        EXPECT_EQ(wizard.DelayCentis(), c.centis) << c.typed.toStdString();
    }

    // Choosing a counted loop enables the count box, and a count of 0 is accepted as typed.
    QTest::mouseClick(wizard.optLoopPlay, Qt::LeftButton);
    EXPECT_TRUE(wizard.spinLoop->isEnabled());
    wizard.spinLoop->selectAll();
    QTest::keyClicks(wizard.spinLoop, "0");
    EXPECT_FALSE(wizard.LoopInfinite());
    EXPECT_EQ(wizard.LoopCount(), 0);
    QTest::mouseClick(wizard.optLoopInfinite, Qt::LeftButton);
    EXPECT_FALSE(wizard.spinLoop->isEnabled());
    EXPECT_TRUE(wizard.LoopInfinite());

    // Escape rejects the wizard and hides it.
    QTest::keyClick(&wizard, Qt::Key_Escape);
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
    EXPECT_FALSE(wizard.isVisible());
}

// --- The optimization wizard ---------------------------------------------------------------

TEST(OptimizeTexts, SizesSavingsAndTimesReadAsTheWizardShowsThem)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct SizeCase {
        double bytes;
        QLocale locale;
        const char* text;
    };
    // English groups digits with commas and German with periods. The C locale also gives a comma
    // here, and zero still reads "0 bytes".
    for (const SizeCase& c : {SizeCase{12345, english, "12,345 bytes"}, SizeCase{999, english, "999 bytes"},
                              SizeCase{1234567, german, "1.234.567 bytes"}, SizeCase{1234, QLocale::c(), "1,234 bytes"},
                              SizeCase{0, english, "0 bytes"}})
        EXPECT_EQ(SizeText(c.bytes, c.locale), c.text) << c.text;

    struct SavingsCase {
        double current, optimized;
        QLocale locale;
        const char* text;
    };
    // The saving is current minus optimized, as a share of current: 8192 − 7168 = 1024, which is
    // 12.5%. 300 of 12000 is 2.5%, padded with a leading space. 2000 of 3000 rounds to 66.7%. An
    // equal or larger optimized size reads "None".
    for (const SavingsCase& c :
         {SavingsCase{8192, 7168, english, "1,024 bytes (12.5%)"}, SavingsCase{12000, 11700, english, "300 bytes ( 2.5%)"},
          SavingsCase{12000, 11700, german, "300 bytes ( 2,5%)"}, SavingsCase{1000, 1000, english, "None"},
          SavingsCase{1000, 1200, english, "None"}, SavingsCase{20000, 0, english, "20,000 bytes (100.0%)"},
          SavingsCase{3000, 1000, english, "2,000 bytes (66.7%)"}})
        EXPECT_EQ(SavingsText(c.current, c.optimized, c.locale), c.text) << c.text;

    struct TimeCase {
        double size;
        int speed;
        const char* text;
    };
    // Indexes 0 and -1 give the same time for the same size, and 0 bytes takes no time. At one
    // speed the time grows with size: 36,000,000 bytes is 3600 times 10,000 bytes, and 2.77778 ×
    // 3600 = 10000. Times always show five decimals.
    for (const TimeCase& c : {TimeCase{10000, 0, "2.77778 secs with a"}, TimeCase{10000, -1, "2.77778 secs with a"},
                              TimeCase{56600, 1, "8.00000 secs with a"}, TimeCase{1600002, 2, "0.10000 secs with a"},
                              TimeCase{100000000, 3, "0.80000 secs with a"}, TimeCase{0, 1, "0.00000 secs with a"},
                              TimeCase{36000000, 0, "10000.00000 secs with a"}})
        EXPECT_EQ(DownloadTimeText(DownloadSeconds(c.size, c.speed), english), c.text) << c.text;
}

// Eight by eight frames on a grey global table in which only a corner changes from frame to
// frame, with a comment: every frame step has something to take away.
std::vector<std::uint8_t> SmallAnimation()
{
    // Sixty-four pixels, all using palette index 1.
    std::vector<std::uint8_t> still(64, 1);
    std::vector<std::uint8_t> moved = still;
    // The moved frame differs from the still frame only in its first two pixels, which use index
    // 2.
    moved[0] = moved[1] = 2;
    // Three frames, still, moved, still, with the same delay each, so the second and third frames
    // differ from their predecessor only in the corner.
    return GifBuilder()
        .Screen(8, 8)
        .GlobalTable(Greys(16))
        .Loop(0)
        .Comment("made for the optimizer")
        .Control(10)
        .Image(0, 0, 8, 8, still)
        .Control(10)
        .Image(0, 0, 8, 8, moved)
        .Control(10)
        .Image(0, 0, 8, 8, still)
        .Trailer()
        .Bytes();
}

// Two frames with tables of their own and no global table.
std::vector<std::uint8_t> LocalTablesAnimation()
{
    // The first frame uses only indexes 0 and 1 of its four-entry table, leaving two entries
    // unused. Together the frames use three distinct colours: red, blue and green.
    return GifBuilder()
        .Screen(2, 2)
        .Control(5)
        .Image(0, 0, 2, 2, {0, 1, 1, 0}, ImageOptions().LocalTable({{255, 0, 0}, {0, 0, 255}, {9, 9, 9}, {7, 7, 7}}))
        .Control(5)
        .Image(0, 0, 2, 2, {1, 1, 0, 0}, ImageOptions().LocalTable({{0, 255, 0}, {255, 0, 0}}))
        .Trailer()
        .Bytes();
}

// The document as it would be saved, so that states can be compared byte for byte.
std::vector<std::uint8_t> Encoded(gif::TGIFImage& document)
{
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Bytes();
}

class OptimizeWizard : public uitest::DialogTest {
protected:
    void ToResults(TfrmGifOptimize& wizard)
    {
        // Clicks Next until the results page, which is page 3 when counting from 1, then checks
        // that this page is showing.
        while (wizard.PageIndex() < 3)
            wizard.btnNext->click();
        ASSERT_EQ(wizard.pcPages->currentWidget(), wizard.pnlOpt3);
    }
};

TEST_F(OptimizeWizard, ShowsTheSizesOfTheDocumentAndItsOptimizedCopyAndFinishInstallsTheCopy)
{
    auto document = uitest::DocumentOf(SmallAnimation());
    // Taken before the wizard exists, so it is the document's untouched encoding.
    const auto before = Encoded(*document);
    TfrmGifOptimize wizard(*document);
    wizard.show();
    EXPECT_EQ(wizard.windowTitle(), "GIF Optimization Wizard");
    // Cancel is the default button, which is why Enter cancels in the test below.
    EXPECT_TRUE(wizard.btnCancel->isDefault());
    EXPECT_FALSE(wizard.btnBack->isEnabled());
    EXPECT_TRUE(wizard.chkOptAll->isEnabled()) << "the document has a global table";
    EXPECT_FALSE(wizard.chkRemoveLocal->isEnabled()) << "no frame has a table of its own";
    // The first page shows the size of the current encoding.
    EXPECT_EQ(wizard.lblCurrSize->text(), SizeText(before.size()));
    EXPECT_EQ(wizard.cbBps->currentText(), "56.6");

    wizard.btnNext->click();
    EXPECT_EQ(wizard.pcPages->currentWidget(), wizard.pnlOpt2);
    EXPECT_TRUE(wizard.btnBack->isEnabled());
    wizard.btnNext->click();
    EXPECT_EQ(wizard.pcPages->currentWidget(), wizard.pnlOpt3);
    EXPECT_EQ(wizard.btnNext->text(), "Finish");
    EXPECT_TRUE(wizard.btnBack->isEnabled());
    // The results page values are saved here to compare with what Finish later installs.
    const QString optimized = wizard.lblOptimizedSize->text();
    const QString savings = wizard.lblTotal->text();
    EXPECT_NE(savings, "None");
    EXPECT_EQ(Encoded(*document), before) << "computing the results leaves the document alone";
    const QString estimate = wizard.lblDLTime->text();
    // The estimate is for the current size, not the optimized one, at the speed selected in the
    // combo box, index 1.
    EXPECT_EQ(estimate, DownloadTimeText(DownloadSeconds(before.size(), 1)));
    wizard.cbBps->setCurrentIndex(0);
    // Changing the speed updates the estimate at once.
    EXPECT_EQ(wizard.lblDLTime->text(), DownloadTimeText(DownloadSeconds(before.size(), 0)));
    wizard.cbBps->setCurrentIndex(1);

    wizard.btnNext->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    // Only Finish changes the document: it becomes smaller and keeps all three frames.
    EXPECT_TRUE(wizard.Modified());
    const auto after = Encoded(*document);
    EXPECT_LT(after.size(), before.size());
    // The label text read before Finish matches the size actually installed.
    EXPECT_EQ(optimized, SizeText(after.size())) << "the size shown is the size Finish installs";
    EXPECT_EQ(savings, SavingsText(before.size(), after.size()));
    EXPECT_EQ(document->Frames()->ItemCount(), 3);
}

TEST_F(OptimizeWizard, ResultsAreRecomputedFromTheUnchangedDocumentAfterBack)
{
    auto document = uitest::DocumentOf(SmallAnimation());
    TfrmGifOptimize wizard(*document);
    wizard.show();
    ToResults(wizard);
    const QString full = wizard.lblOptimizedSize->text();
    const QString estimate = wizard.lblDLTime->text();

    // Back to the frame steps page to turn every frame step off, then back again to turn off
    // palette sorting.
    wizard.btnBack->click();
    // Minimizing alone finds what the steps would; it is cleared with them.
    for (QCheckBox* box : {wizard.chkTrim, wizard.chkDupPixels, wizard.chkNonVisible, wizard.chkMinimize})
        box->setChecked(false);
    wizard.btnBack->click();
    wizard.chkPaletteSort->setChecked(false);
    ToResults(wizard);
    const QString light = wizard.lblOptimizedSize->text();
    EXPECT_NE(light, full);
    // The optimized size changed, but the estimate stayed the same, because it depends only on the
    // current size.
    EXPECT_EQ(wizard.lblDLTime->text(), estimate) << "the estimate is of the current size";

    // Once more with every step: the first result again, not a second optimization of the first.
    wizard.btnBack->click();
    for (QCheckBox* box : {wizard.chkTrim, wizard.chkDupPixels, wizard.chkNonVisible, wizard.chkMinimize})
        box->setChecked(true);
    wizard.btnBack->click();
    wizard.chkPaletteSort->setChecked(true);
    ToResults(wizard);
    wizard.btnBack->click();
    // With every step on except the non-visible one, minimizing still reaches the full result. The
    // result is also computed from the original document, not from the copy made earlier.
    wizard.chkNonVisible->setChecked(false);
    wizard.btnNext->click();
    EXPECT_EQ(wizard.lblOptimizedSize->text(), full);

    wizard.btnNext->click();
    // Finish installs a document whose encoded size matches the first full result.
    EXPECT_EQ(full, SizeText(app::EncodedSize(*document)));
}

TEST_F(OptimizeWizard, CancelAndEnterLeaveTheDocumentByteForByte)
{
    for (const bool byEnter : {false, true}) {
        auto document = uitest::DocumentOf(SmallAnimation());
        const auto before = Encoded(*document);
        TfrmGifOptimize wizard(*document);
        wizard.show();
        ToResults(wizard);
        // Enter activates the default button, Cancel, so both ways must reject the wizard and
        // leave the document unchanged.
        if (byEnter)
            QTest::keyClick(&wizard, Qt::Key_Return);
        else
            wizard.btnCancel->click();
        EXPECT_EQ(wizard.result(), QDialog::Rejected);
        EXPECT_FALSE(wizard.isVisible());
        EXPECT_FALSE(wizard.Modified());
        EXPECT_EQ(Encoded(*document), before);
    }
}

TEST_F(OptimizeWizard, LocalTablesAreSortedAndCanBeMergedIntoOneGlobalTable)
{
    for (const bool merge : {false, true}) {
        auto document = uitest::DocumentOf(LocalTablesAnimation());
        TfrmGifOptimize wizard(*document);
        wizard.show();
        // Without a global table, the option that applies to it is disabled but left checked.
        EXPECT_FALSE(wizard.chkOptAll->isEnabled());
        EXPECT_TRUE(wizard.chkOptAll->isChecked());
        ASSERT_TRUE(wizard.chkRemoveLocal->isEnabled());
        wizard.chkRemoveLocal->setChecked(merge);
        // Without the frame steps no pixel turns transparent, so no entry is added for that.
        wizard.btnNext->click();
        // Trimming and duplicate-pixel removal are turned off, as the comment above requires.
        wizard.chkTrim->setChecked(false);
        wizard.chkDupPixels->setChecked(false);
        ToResults(wizard);
        wizard.btnNext->click();
        ASSERT_TRUE(wizard.Modified());
        gif::TGIFImage& result = *document;
        if (merge) {
            // Merging keeps just the colours in use, red, blue and green, in one global table, and
            // no frame keeps a table of its own.
            EXPECT_EQ(result.GlobalColorMap()->ColorCount(), 3);
            for (int i = 0; i < result.Frames()->ItemCount(); ++i)
                EXPECT_EQ(result.Frame(i)->LocalMap()->ColorCount(), 0) << i;
        } else {
            // Without merging, no global table is created, and each frame keeps a table of its
            // own.
            EXPECT_EQ(result.GlobalColorMap()->ColorCount(), 0);
            // The unused entries of the first frame's table are gone.
            EXPECT_EQ(result.Frame(0)->LocalMap()->ColorCount(), 2);
        }
    }
}

TEST_F(OptimizeWizard, FinishReplacesTheDocumentEvenWhenNothingWasSaved)
{
    // One pixel in a two-entry table: nothing left to take away.
    auto document = uitest::DocumentOf(
        GifBuilder().Screen(1, 1).GlobalTable(Greys(2)).Image(0, 0, 1, 1, {0}).Trailer().Bytes());
    TfrmGifOptimize wizard(*document);
    wizard.show();
    ToResults(wizard);
    // A one-pixel image in a two-entry table has nothing to save, so the savings read "None".
    EXPECT_EQ(wizard.lblTotal->text(), "None");
    wizard.btnNext->click();
    // Finish still installs the copy and marks the document modified, and the size shown matches
    // what was installed.
    EXPECT_TRUE(wizard.Modified());
    EXPECT_EQ(wizard.lblOptimizedSize->text(), SizeText(app::EncodedSize(*document)));
}

} // namespace
