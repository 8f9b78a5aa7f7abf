// The frame exporter driven as a user drives it: picking frames and options, answering the
// save dialog, and finding the files on disk.
#include "DialogTestSupport.h"

#include "support/GifBuilder.h"
#include "ui/ExporterForm.h"
#include "ui/ImageControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace ui;
using testsupport::GifBuilder;
using testsupport::ImageOptions;

// Three frames of different sizes, so that the preview shows which one is current.
std::unique_ptr<gif::TGIFImage> ThreeFrames()
{
    // Builds an 8 x 8 screen with a two-colour global table and three frames of 2 x 2, 3 x 3 and 4
    // x 2, the last with a local table of its own. Because the widths differ (frame 1 is 3 wide,
    // frame 2 is 4 wide), a test can tell from the preview or from a written file which frame it
    // holds.
    return uitest::DocumentOf(GifBuilder()
                                  .Screen(8, 8)
                                  .GlobalTable({{0, 0, 0}, {255, 255, 255}})
                                  .Image(0, 0, 2, 2, {0, 1, 1, 0})
                                  .Image(0, 0, 3, 3, std::vector<std::uint8_t>(9, 1))
                                  .Image(0, 0, 4, 2, {1, 0, 1, 0, 0, 1, 0, 1}, ImageOptions().LocalTable({{255, 0, 0}, {0, 0, 255}}))
                                  .Trailer()
                                  .Bytes());
}

// Answers save dialogs with the next name (an empty one cancels) and keeps what was asked.
class TSaveAnswers : public TFileDialogs {
public:
    // The request is recorded before the answer is chosen, so a test can check the filter, folder
    // and overwrite flag even when the answer cancels. Names are used from the front, one per
    // dialog. Once they run out, an empty QString comes back, and the exporter takes that as a
    // cancel.
    QString GetSaveFileName(QWidget*, const TFileDialogRequest& request) override
    {
        Requests.push_back(request);
        if (Names.empty())
            return {};
        QString name = Names.front();
        Names.erase(Names.begin());
        return name;
    }
    // A test that expects the dialog twice, as after a refused first attempt, puts two names here.
    std::vector<QString> Names;
    std::vector<TFileDialogRequest> Requests;
};

// Holds only the entries directly in the folder, sorted so that comparisons do not depend on the
// order the file system yields them. Subfolders count as entries, which the failure tests rely on.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Members are built in declaration order. The document exists before the exporter that takes a
// reference to it, and the recording dialogs exist before scopedDialogs puts them in place for the
// code under test.
class ExporterWindow : public uitest::DialogTest {
protected:
    ExporterWindow()
    {
        // mkdtemp replaces the six trailing X's with a unique suffix, creates the folder, and
        // writes the result back into the buffer. That is why a writable std::string buffer is
        // passed. Each test writes into an empty folder of its own.
        std::string pattern = (std::filesystem::temp_directory_path() / "loopcraft-export-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        // One caption per frame of ThreeFrames, so that row n of the list is frame n of the
        // document.
        exporter.SetFrames({"Frame 1 - a.gif", "Frame 2 - a.gif", "Frame 3 - a.gif"}, {});
        exporter.SaveDialog.Title = "Save As";
        // The folder is handed to the save dialog so tests can check that it comes back in the
        // request.
        exporter.SaveDialog.Folder = QString::fromStdString(folder.string());
        exporter.show();
    }
    ~ExporterWindow() override
    {
        exporter.close();
        // Removes everything the test made, including the subfolders and symlinks that some tests
        // create.
        std::filesystem::remove_all(folder);
    }

    // The full path a user would type into the save dialog.
    QString Name(const char* file) const { return QString::fromStdString((folder / file).string()); }

    // Clicks the centre of the row in the viewport, where a list widget takes its mouse events.
    // Control adds the row to the selection, and Shift extends the selection from the last row
    // clicked.
    void ClickItem(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QListWidget* list = exporter.lbExport;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(list->item(row)).center());
    }

    std::unique_ptr<gif::TGIFImage> document = ThreeFrames();
    std::filesystem::path folder;
    TfrmExporter exporter{*document};
    TSaveAnswers dialogs;
    TScopedFileDialogs scopedDialogs{dialogs};
};

TEST_F(ExporterWindow, PickedFramesGoToFilesNamedByTheirIndex)
{
    // The preview follows the list: frame 2 is 4 x 2.
    ClickItem(0);
    // Frames 0 and 2 are picked; the preview shows the frame clicked last.
    ClickItem(2, Qt::ControlModifier);
    EXPECT_EQ(exporter.imgPreview->Snapshot().size(), QSize(4, 2));
    exporter.optJpeg->click();
    exporter.chkJGrayscale->click();
    dialogs.Names = {Name("pic.jpg")};
    // Each frame gets a file named after the base with a suffix ending in its zero-based index. So
    // pic.jpg gives picLC10.jpg for frame 0 and picLC12.jpg for frame 2.
    exporter.btnOk->click();

    EXPECT_FALSE(exporter.isVisible());
    EXPECT_EQ(exporter.result(), QDialog::Accepted);
    ASSERT_EQ(dialogs.Requests.size(), 1u);
    EXPECT_EQ(dialogs.Requests[0].Filter, "Jpg Images|*.jpg");
    EXPECT_EQ(dialogs.Requests[0].Folder, QString::fromStdString(folder.string()));
    EXPECT_FALSE(dialogs.Requests[0].ConfirmOverwrite); // the name picked is never written
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"picLC10.jpg", "picLC12.jpg"}));
    // The progress bar ends at the number of files written, one step per picked frame.
    EXPECT_EQ(exporter.Progress->value(), 2);
    EXPECT_TRUE(services.Messages.empty());
}

TEST_F(ExporterWindow, GifExportTakesItsExtensionAndTheOptionsOfThePanel)
{
    ClickItem(1);
    // One click clears the optimize box, so it starts checked; that is why Optimized is false
    // below.
    exporter.chkGIFOptimized->click();
    exporter.optGIFWindows->click();
    exporter.cbGIFColors->setCurrentText("16");
    // Options are read from the controls before OK is pressed, so this checks the panel itself
    // rather than what the export does with it.
    const app::TExportOptions options = exporter.Options();
    EXPECT_EQ(options.Format, app::TExportFormat::Gif);
    EXPECT_EQ(options.Palette, app::TExportPalette::Windows);
    EXPECT_EQ(options.WindowsColors, 16);
    EXPECT_FALSE(options.Optimized);
    dialogs.Names = {Name("typed.png")};
    exporter.btnOk->click();
    EXPECT_EQ(dialogs.Requests.at(0).Filter, "GIF Images|*.gif");
    // The typed .png is replaced by the format's own extension, and index 1 gives the suffix LC11.
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"typedLC11.gif"});
    gif::TGIFImage written;
    written.LoadFromFile((folder / "typedLC11.gif").string());
    // A width of 3 confirms that the written file holds frame 1.
    EXPECT_EQ(written.Frame(0)->Width(), 3);
    // Not optimized: the frame's colours stay in a local table.
    EXPECT_GT(written.Frame(0)->LocalMap()->ColorCount(), 0);
}

TEST_F(ExporterWindow, PanelsAndOptionsFollowTheirControls)
{
    // The defaults are the GIF panel, 256 colours and quality slider position 2.
    EXPECT_TRUE(exporter.pnlGIF->isVisible());
    EXPECT_FALSE(exporter.pnlJPEG->isVisible());
    EXPECT_EQ(exporter.cbGIFColors->currentText(), "256");
    EXPECT_EQ(exporter.trackbar->value(), 2);
    exporter.optBitmap->click();
    EXPECT_TRUE(exporter.pnlBitmap->isVisible());
    EXPECT_FALSE(exporter.pnlGIF->isVisible());
    exporter.optJpeg->click();
    EXPECT_TRUE(exporter.pnlJPEG->isVisible());
    EXPECT_FALSE(exporter.pnlBitmap->isVisible());

    // Smoothing only with progressive display, and cleared when that goes.
    EXPECT_FALSE(exporter.chkJSmooth->isEnabled());
    // Smoothing becomes available only once progressive display is checked. Unchecking progressive
    // both disables and unchecks smoothing, so it cannot stay on unseen.
    exporter.chkJProgress->click();
    ASSERT_TRUE(exporter.chkJSmooth->isEnabled());
    exporter.chkJSmooth->click();
    exporter.chkJProgress->click();
    EXPECT_FALSE(exporter.chkJSmooth->isEnabled());
    EXPECT_FALSE(exporter.chkJSmooth->isChecked());

    exporter.trackbar->setFocus();
    // End takes the slider to its last position, 4, which app::JpegQuality maps to 1.
    QTest::keyClick(exporter.trackbar, Qt::Key_End);
    EXPECT_EQ(exporter.Options().QualityPosition, 4);
    EXPECT_EQ(app::JpegQuality(exporter.Options().QualityPosition), 1);
}

TEST_F(ExporterWindow, ACancelledSaveDialogKeepsTheWindowAndNoSelectionWritesNothing)
{
    // OK without a selected frame closes without asking.
    exporter.btnOk->click();
    EXPECT_FALSE(exporter.isVisible());
    EXPECT_TRUE(dialogs.Requests.empty());

    // Shown again, because the first OK closed the window.
    exporter.show();
    ClickItem(0);
    exporter.optBitmap->click();
    exporter.btnOk->click(); // no name: cancelled
    EXPECT_TRUE(exporter.isVisible());
    // Only the cancelled dialog was asked; the first OK never opened one.
    EXPECT_EQ(dialogs.Requests.size(), 1u);
    // After a cancel, the selection and the chosen format are kept, so the user can try again.
    EXPECT_TRUE(exporter.lbExport->item(0)->isSelected());
    EXPECT_TRUE(exporter.optBitmap->isChecked());
    EXPECT_TRUE(FolderEntries(folder).empty());

    // Escape closes without exporting.
    QTest::keyClick(&exporter, Qt::Key_Escape);
    EXPECT_FALSE(exporter.isVisible());
    EXPECT_EQ(exporter.result(), QDialog::Rejected);
    // Escape rejects the dialog without opening the save dialog a second time.
    EXPECT_EQ(dialogs.Requests.size(), 1u);
}

// The base name is never written, so nothing asks about it; the files that would be replaced
// are asked about, and No keeps every one of them and the window open.
TEST_F(ExporterWindow, TheQuestionNamesTheFilesReplaced)
{
    // A helper that creates or overwrites a file in the test folder with the given text.
    const auto write = [this](const char* name, const char* text) { std::ofstream(folder / name) << text; };
    write("pic.gif", "base");
    ClickItem(0);
    ClickItem(2, Qt::ControlModifier);
    // Frames 0 and 2 are picked. pic.gif already exists, but only the suffixed names are written,
    // so there is no question and pic.gif keeps its content.
    dialogs.Names = {Name("pic.gif")};
    exporter.btnOk->click();
    EXPECT_TRUE(services.Messages.empty());
    EXPECT_FALSE(exporter.isVisible());
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"pic.gif", "picLC10.gif", "picLC12.gif"}));

    exporter.show();
    write("picLC10.gif", "old 0");
    write("picLC12.gif", "old 2");
    std::filesystem::create_directory(folder / "picLC11.gif"); // not replaced: its frame fails
    ClickItem(0);
    // Shift extends the selection to frames 0, 1 and 2.
    ClickItem(2, Qt::ShiftModifier);
    // There are two names because No leaves the window open, and the second OK opens the save
    // dialog again.
    dialogs.Names = {Name("pic.gif"), Name("pic.gif")};
    // The answer is taken by the first question, so No keeps both old files untouched.
    services.Answers = {platform::TMsgDlgBtn::mbNo};
    exporter.btnOk->click();
    ASSERT_EQ(services.Messages.size(), 1u);
    EXPECT_EQ(services.Messages[0].Text,
              "These files already exist:\n\npicLC10.gif\npicLC12.gif\n\nDo you want to replace them?");
    EXPECT_EQ(services.Messages[0].Buttons, platform::mbYesNo);
    EXPECT_EQ(services.Messages[0].DefaultButton, platform::TMsgDlgBtn::mbNo);
    EXPECT_TRUE(exporter.isVisible());
    std::ifstream kept(folder / "picLC10.gif");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old 0");

    services.Answers = {platform::TMsgDlgBtn::mbYes};
    exporter.btnOk->click();
    // The count of three includes the earlier question answered No, since the messages were not
    // cleared in between.
    EXPECT_EQ(services.Messages.size(), 3u); // the question, and the failed frame's report
    gif::TGIFImage written;
    written.LoadFromFile((folder / "picLC12.gif").string());
    // After Yes, the old text in picLC12.gif is replaced by frame 2, which is 4 wide.
    EXPECT_EQ(written.Frame(0)->Width(), 4);
}

// The animation's own file is never replaced by one of its frames, however it is named, and a
// base that names a folder has no name to give the files: nothing is written.
TEST_F(ExporterWindow, TheAnimationsOwnFileAndFolderNamesAreRefused)
{
    std::ofstream(folder / "xLC10.gif") << "the animation";
    // The link's suffixed name leads to the source file, so the check must compare where names
    // lead, not only their spelling.
    std::filesystem::create_symlink(folder / "xLC10.gif", folder / "linkLC10.gif");
    // The exporter is told that the animation itself lives in xLC10.gif, which the base x.gif
    // would produce for frame 0.
    exporter.SourceFile = QString::fromStdString((folder / "xLC10.gif").string());
    ClickItem(0);
    const struct {
        std::string base;
        std::string message;
    } cases[] = {
        {(folder / "x.gif").string(), (folder / "xLC10.gif").string() + " is the animation's own file " +
                                          (folder / "xLC10.gif").string() +
                                          ": exporting would replace the animation with one of its frames"},
        {(folder / "link.gif").string(), (folder / "linkLC10.gif").string() + " is the animation's own file " +
                                             (folder / "xLC10.gif").string() +
                                             ": exporting would replace the animation with one of its frames"},
        {(folder / "..").string(), "\"" + (folder / "..").string() +
                                       "\" names a folder; the frames' files are named after a file name, such as \"" +
                                       (folder / "..").string() + "/frame.gif\""},
        {folder.string() + "/", "\"" + folder.string() + "/\" names a folder; the frames' files are named after a file "
                                                         "name, such as \"" + folder.string() + "/frame.gif\""},
    };
    // Messages are cleared and a name is supplied for each case, because each click uses up one
    // name and adds one message.
    for (const auto& c : cases) {
        services.Messages.clear();
        dialogs.Names = {QString::fromStdString(c.base)};
        exporter.btnOk->click();
        ASSERT_EQ(services.Messages.size(), 1u) << c.base;
        EXPECT_EQ(services.Messages[0].Text, c.message);
        EXPECT_EQ(services.Messages[0].Kind, platform::TMsgDlgType::mtError);
        // A refusal is an error message that leaves the window open, like a cancel.
        EXPECT_TRUE(exporter.isVisible());
    }
    std::ifstream kept(folder / "xLC10.gif");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the animation");
    // Without the refusals the last two would have written .LC10.gif and LC10.gif here.
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"linkLC10.gif", "xLC10.gif"}));
}

TEST_F(ExporterWindow, FailuresAreReportedOnceAfterTheOthersAreWritten)
{
    // Directories stand in the way of frames 0 and 1, so only frame 2 can be written.
    std::filesystem::create_directory(folder / "picLC10.bmp");
    std::filesystem::create_directory(folder / "picLC11.bmp");
    exporter.optBitmap->click();
    exporter.chkBMono->click();
    ClickItem(0);
    ClickItem(2, Qt::ShiftModifier);
    dialogs.Names = {Name("pic.bmp")};
    exporter.btnOk->click();
    // The dialog is still accepted: the failures are reported after the other files are written,
    // not by staying open.
    EXPECT_EQ(exporter.result(), QDialog::Accepted);
    ASSERT_EQ(services.Messages.size(), 1u);
    EXPECT_EQ(services.Messages[0].Text, "An error occurred exporting one or more images.");
    EXPECT_EQ(services.Messages[0].Kind, platform::TMsgDlgType::mtInformation);
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"picLC10.bmp", "picLC11.bmp", "picLC12.bmp"}));
    platform::TBitmap mono;
    mono.LoadFromFile((folder / "picLC12.bmp").string());
    // The mono box checked earlier gives a 1-bit bitmap.
    EXPECT_EQ(mono.PixelFormat(), platform::TPixelFormat::pf1bit);
}

} // namespace
