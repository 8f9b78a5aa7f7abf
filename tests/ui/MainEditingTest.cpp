// Editing in the main window as a user does it: open a file, select frames, change the panel,
// insert, move and remove frames, save and read back what was written.
#include "UiTestSupport.h"

#include "support/GifBuilder.h"
#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "ui/FileDialogs.h"
#include "ui/FrameListView.h"
#include "ui/GifMainForm.h"
#include "ui/GifOptimizeForm.h"
#include "ui/GifPreviewForm.h"
#include "ui/ImageControl.h"
#include "ui/MainCommands.h"
#include "app/UndoHistory.h"

#include <QDir>
#include <QTest>
#include <QLocale>
#include <QGuiApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using namespace ui;
using platform::TMsgDlgBtn;
using testsupport::GifBuilder;
using testsupport::Greys;

// File dialogs answered from a queue, in order; an empty answer is Cancel.
class ScriptedDialogs : public TFileDialogs {
public:
    // Answers for open dialogs, taken front first; each answer is a list of file names.
    std::deque<QStringList> OpenAnswers;
    std::deque<QString> SaveAnswers;
    // Every request is kept, answered or not, so tests can read its filter and starting folder.
    std::vector<TFileDialogRequest> Requests;

    QStringList GetOpenFileNames(QWidget*, const TFileDialogRequest& request) override
    {
        Requests.push_back(request);
        // Running out of answers also gives Cancel, so an unexpected dialog returns at once
        // instead of waiting.
        if (OpenAnswers.empty())
            return {};
        QStringList answer = OpenAnswers.front();
        OpenAnswers.pop_front();
        return answer;
    }
    QString GetSaveFileName(QWidget*, const TFileDialogRequest& request) override
    {
        Requests.push_back(request);
        if (SaveAnswers.empty())
            return {};
        QString answer = SaveAnswers.front();
        SaveAnswers.pop_front();
        return answer;
    }
};

// Three 4 x 2 frames on a grey table, delays 10, 20 and 30, disposals 0, 1 and 2, and a loop
// record that stores 3.
testsupport::ByteVector ThreeFrames(bool withControl = true, bool loop = true)
{
    // Frame i gets delay 10 * (i + 1) and disposal i. Its top row shows index i + 1 over a bottom
    // row of 0. Passing withControl as false leaves out every control record; passing loop as
    // false leaves out the loop record.
    GifBuilder gif;
    gif.Screen(4, 2).GlobalTable(Greys(4));
    if (loop)
        gif.Loop(3);
    for (int i = 0; i < 3; ++i) {
        if (withControl)
            gif.Control(static_cast<uint16_t>(10 * (i + 1)), i);
        const uint8_t v = static_cast<uint8_t>(i + 1);
        gif.Image(0, 0, 4, 2, {v, v, v, v, 0, 0, 0, 0});
    }
    return gif.Trailer().Bytes();
}

// The services and file dialog scopes are declared before the window. The window is therefore
// built with the recording services and scripted dialogs in place, and destroyed before they go.
class MainEditing : public ::testing::Test {
protected:
    QTemporaryDir folder;
    platform::TRecordingServices services;
    platform::TScopedServices servicesScope{services};
    ScriptedDialogs dialogs;
    TScopedFileDialogs dialogsScope{dialogs};
    // This copies the shared main-window dialogs before the constructor replaces two of them. The
    // destructor puts the copy back so the next test starts with the same dialogs.
    TMainWindowDialogs savedDialogs = MainWindowDialogs();
    int wizardRuns = 0;
    TfrmGifMain window;

    MainEditing()
    {
        // The new-image wizard only counts its runs and answers Cancel.
        MainWindowDialogs().NewWizard = [this](QWidget*) -> std::optional<TNewWizardAnswer> {
            ++wizardRuns;
            return std::nullopt;
        };
        // Giving no answer means Cancel when a picture is larger than the animation.
        MainWindowDialogs().FrameSizeAction = [](QWidget*) -> std::optional<bool> { return std::nullopt; };
    }
    ~MainEditing() override
    {
        window.Model().SetModified(false); // closing asks nothing
        window.close();
        MainWindowDialogs() = savedDialogs;
    }

    std::string Path(const QString& name) const { return folder.filePath(name).toStdString(); }
    std::string WriteGif(const QString& name, const testsupport::ByteVector& bytes) const
    {
        testsupport::WriteFile(Path(name), bytes);
        return Path(name);
    }
    std::string WriteImage(const QString& name, int width, int height, QColor colour, const char* format) const
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(folder.filePath(name), format));
        return Path(name);
    }

    // The path is queued before Open runs, so the scripted dialog returns it.
    void Open(const std::string& file)
    {
        dialogs.OpenAnswers.push_back({QString::fromStdString(file)});
        window.Action(cmdOpen)->trigger();
    }
    void Select(std::initializer_list<int> indexes)
    {
        uitest::SelectRows(*window.lvFiles, std::vector<int>(indexes));
    }
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> captions;
        for (int i = 0; i < window.EntryCount(); ++i)
            captions.push_back(window.EntryText(i, 0).toStdString());
        return captions;
    }
    // Returns the frame's control record, or null when it has none, as with frames read from a
    // file without control records.
    gif::TGIFGraphicControlExtension* Record(int frame)
    {
        return app::FindControlRecord(*window.Model().Document().Frame(frame));
    }
};

TEST_F(MainEditing, OpeningFillsTheListSelectsTheFirstFrameAndShowsItsProperties)
{
    const std::string file = WriteGif("three.gif", ThreeFrames());
    Open(file);
    EXPECT_EQ(window.windowTitle().toStdString(), "Tollbeck Loopcraft Version 7.0 - " + file);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Frame 1 - three.gif", "Frame 2 - three.gif", "Frame 3 - three.gif"}));
    // Column 1 of an entry gives the frame's size.
    EXPECT_EQ(window.EntryText(0, 1).toStdString(), "4 x 2");
    EXPECT_EQ(window.SelectedIndexes(), std::vector<int>{0});
    EXPECT_EQ(window.PreviewCaption().toStdString(), "Preview - Frame 1");
    EXPECT_DOUBLE_EQ(window.spinDelay->value(), 0.10);
    EXPECT_EQ(window.cboDisposal->currentIndex(), 0);
    EXPECT_TRUE(window.optLoopSpecified->isChecked());
    // The loop record stores 3 repeats: a browser plays it four times.
    EXPECT_EQ(window.spinPlayTimes->value(), 4);
    EXPECT_FALSE(window.Model().Modified()); // showing the file's loop setting is not an edit
    EXPECT_EQ(app::GetPlayCount(window.Model().Document()), 4);
    EXPECT_TRUE(window.Action(cmdPlay)->isEnabled());
    EXPECT_TRUE(window.Action(cmdSave)->isEnabled());
    EXPECT_NE(window.imgPreview->Picture().Graphic(), nullptr);

    Select({2});
    // Frame 3's record holds 30 hundredths and disposal 2, shown as 0.30 s and Background.
    EXPECT_DOUBLE_EQ(window.spinDelay->value(), 0.30);
    EXPECT_EQ(window.cboDisposal->currentText().toStdString(), "Background");
    EXPECT_EQ(window.PreviewCaption().toStdString(), "Preview - Frame 3");
    Select({0, 1});
    // With two frames selected, the caption names no single frame.
    EXPECT_EQ(window.PreviewCaption().toStdString(), "Preview - Multi-Select");
}

TEST_F(MainEditing, PanelEditsReachEverySelectedFrameAndSurviveSaving)
{
    Open(WriteGif("edit.gif", ThreeFrames(false, false)));
    // A frame without a control record shows as it plays, and selecting it writes nothing.
    EXPECT_EQ(Record(0), nullptr);
    EXPECT_DOUBLE_EQ(window.spinDelay->value(), 0.0);
    EXPECT_EQ(window.cboDisposal->currentText().toStdString(), "None");
    EXPECT_FALSE(window.Model().Modified());

    // Setting the delay with three frames selected gives each a new control record of 53
    // hundredths, while the disposal stays at none.
    Select({0, 1, 2});
    window.spinDelay->setValue(0.53);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Record(i)->DelayCentis(), 53) << i;
        EXPECT_EQ(Record(i)->DisposalMode(), gif::dispNone) << i; // only the delay changed
    }
    EXPECT_TRUE(window.Model().Modified());
    // Index 3 of the disposal list is restore to previous, and it is written to all three frames.
    window.cboDisposal->setCurrentIndex(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Record(i)->DisposalMode(), gif::dispPrevious) << i;
    // Frame 2 alone shows the shared 0.53, then takes 0.29 on its own. Frames 1 and 3 keep 53, as
    // read back below.
    Select({1});
    EXPECT_DOUBLE_EQ(window.spinDelay->value(), 0.53);
    window.spinDelay->setValue(0.29);
    EXPECT_EQ(Record(1)->DelayCentis(), 29);

    window.optLoopSpecified->click();
    window.spinPlayTimes->setValue(4);
    // The animation-wide transparency box turns transparency on in every frame's record.
    window.chkAnimationTrans->click();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Record(i)->HasTransparency()) << i;

    const std::string saved = Path("saved.gif");
    dialogs.SaveAnswers.push_back(QString::fromStdString(saved));
    // Save As with a scripted name writes the file, clears the modified mark, retitles the window
    // and selects the first frame again.
    window.Action(cmdSaveAs)->trigger();
    EXPECT_FALSE(window.Model().Modified());
    EXPECT_EQ(window.windowTitle().toStdString(), "Tollbeck Loopcraft Version 7.0 - " + saved);
    EXPECT_EQ(window.SelectedIndexes(), std::vector<int>{0});

    // Reading the saved file into a separate TGIFImage checks what was written, not what the
    // window holds.
    gif::TGIFImage reread;
    reread.LoadFromFile(saved);
    ASSERT_EQ(reread.Frames()->ItemCount(), 3);
    const int delays[] = {53, 29, 53};
    for (int i = 0; i < 3; ++i) {
        gif::TGIFGraphicControlExtension* record = app::FindControlRecord(*reread.Frame(i));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->DelayCentis(), delays[i]) << i;
        EXPECT_TRUE(record->HasTransparency()) << i;
        EXPECT_EQ(record->DisposalMode(), gif::dispBackground) << i; // transparency sets it
    }
    // Four plays: a new loop record stores the three repeats after the first.
    EXPECT_EQ(app::GetPlayCount(reread), 4);
    // This is the index of the loop extension in the first frame's list, or negative when there is
    // none.
    const int loop = app::FindLoopRecord(*reread.Frame(0));
    ASSERT_GE(loop, 0);
    EXPECT_EQ(static_cast<gif::TGIFAppExtNSLoop*>(reread.Frame(0)->ExtensionItems()->Extension(loop))->LoopCount, 3);
}

TEST_F(MainEditing, LoopChoicesStoreWhatThePlayCountMeans)
{
    Open(WriteGif("loop.gif", ThreeFrames()));
    // Forever writes a loop record whose play count reads as 0.
    window.optLoopForever->click();
    EXPECT_TRUE(window.Model().Modified()); // the user's loop change is an edit
    EXPECT_TRUE(app::HasLoopRecord(window.Model().Document()));
    EXPECT_EQ(app::GetPlayCount(window.Model().Document()), 0);
    window.optLoopSpecified->click();
    // The field counts plays, from one to the most a loop record holds plus the first play.
    EXPECT_EQ(window.spinPlayTimes->minimum(), 1);
    // 65536 is the 65535 repeats a loop record holds, plus the first play.
    EXPECT_EQ(window.spinPlayTimes->maximum(), 65536);
    window.spinPlayTimes->setValue(65536);
    EXPECT_EQ(app::GetPlayCount(window.Model().Document()), 65536);
    window.spinPlayTimes->setValue(2);
    EXPECT_EQ(app::GetPlayCount(window.Model().Document()), 2);
    window.spinPlayTimes->setValue(1);
    // One play needs no repeat, so the loop record is removed rather than set to 0, which reads as
    // forever.
    EXPECT_FALSE(app::HasLoopRecord(window.Model().Document()));
    window.spinPlayTimes->setValue(5);
    // Five plays bring a loop record back.
    EXPECT_EQ(app::GetPlayCount(window.Model().Document()), 5);
    EXPECT_FALSE(window.spinPlayTimes->isEnabled() && window.optLoopForever->isChecked());
}

TEST_F(MainEditing, DelaysPastTheLargestAFrameHoldsStoreTheLargest)
{
    Open(WriteGif("long.gif", ThreeFrames()));
    window.spinDelay->setValue(700.0);
    // 700 s is 70000 hundredths, more than the 65535 a record holds, so the largest value is
    // stored.
    EXPECT_EQ(Record(0)->DelayCentis(), 65535);
    // 1.999 s gives 199, not 200: the leftover part of a hundredth is dropped rather than rounded
    // up. 1.05 s must still come to exactly 105.
    EXPECT_EQ(DelayCentisFromSeconds(1.999), 199);
    EXPECT_EQ(DelayCentisFromSeconds(1.05), 105);
    EXPECT_EQ(DelayCentisFromSeconds(0.0), 0);
}

TEST_F(MainEditing, InsertingPlacesFramesAfterTheSelectionAndAnimatedFilesWhole)
{
    Open(WriteGif("base.gif", ThreeFrames()));
    const std::string png = WriteImage("red.png", 4, 2, Qt::red, "PNG");
    const std::string bmp = WriteImage("blue.bmp", 4, 2, Qt::blue, "BMP");

    // After the first entry: right after it.
    Select({0});
    dialogs.OpenAnswers.push_back({QString::fromStdString(png)});
    window.Action(cmdFrameInsert)->trigger();
    EXPECT_EQ(Captions()[1], "Frame 2 - red.png");
    EXPECT_EQ(window.EntryCount(), 4);
    EXPECT_EQ(window.SelectedIndexes(), std::vector<int>{1});
    EXPECT_TRUE(window.Model().Modified());
    // The inserted still picture gets a record of its own with 100 hundredths, one second.
    EXPECT_EQ(Record(1)->DelayCentis(), 100);

    // With the second-to-last selected, position n - 1 appends.
    Select({2});
    dialogs.OpenAnswers.push_back({QString::fromStdString(bmp)});
    window.Action(cmdFrameInsert)->trigger();
    ASSERT_EQ(window.EntryCount(), 5);
    EXPECT_EQ(Captions()[4], "Frame 5 - blue.bmp");

    // An unrecognised extension is reported and the other files still go in.
    const std::string jpeg = Path("x.jpeg");
    // The file holds plain text under the .jpeg extension. The filter checked in a later test
    // offers *.jpg but not *.jpeg.
    std::ofstream(jpeg) << "not read";
    services.Messages.clear();
    dialogs.OpenAnswers.push_back({QString::fromStdString(jpeg), QString::fromStdString(WriteGif("anim.gif", ThreeFrames()))});
    window.Action(cmdFrameInsert)->trigger();
    ASSERT_FALSE(services.Messages.empty());
    EXPECT_EQ(services.Messages[0].Text, "x.jpeg is an unrecognized file type!");
    // The refused file adds nothing, and the animated file adds all three of its frames: 5 + 3 =
    // 8.
    ASSERT_EQ(window.EntryCount(), 8);
    EXPECT_EQ(Captions()[7], "Frame 8 - anim.gif");
    // Every entry is renumbered after the inserts. The prefix length is 6 plus the number's
    // digits, so entry 8 is checked as "Frame 8".
    for (int i = 0; i < window.EntryCount(); ++i)
        EXPECT_EQ(window.EntryText(i, 0).left(6 + QString::number(i + 1).size()).toStdString(),
                  "Frame " + std::to_string(i + 1)) << i;
}

TEST_F(MainEditing, InsertingIntoAnEmptyWindowMakesTheAnimatedFileTheDocument)
{
    const std::string anim = WriteGif("anim.gif", ThreeFrames());
    dialogs.OpenAnswers.push_back({QString::fromStdString(anim)});
    // With no document open, the inserted GIF is taken whole, with its own delays and its play
    // count of 4.
    window.Action(cmdFrameInsert)->trigger();
    ASSERT_EQ(window.EntryCount(), 3);
    EXPECT_TRUE(window.Model().HasDocument());
    EXPECT_EQ(Record(2)->DelayCentis(), 30); // the file's own delays
    EXPECT_EQ(app::GetPlayCount(window.Model().Document()), 4);
}

TEST_F(MainEditing, ALargerImageAsksAndCancelSkipsIt)
{
    Open(WriteGif("small.gif", ThreeFrames()));
    int asked = 0;
    // The size question is counted and answered Cancel, so a picture that needs the question is
    // skipped.
    MainWindowDialogs().FrameSizeAction = [&asked](QWidget*) -> std::optional<bool> {
        ++asked;
        return std::nullopt;
    };
    const std::string wider1 = WriteImage("wider1.png", 5, 2, Qt::green, "PNG");
    // The first one widens the animation to 5, so the second must be wider still.
    const std::string wider2 = WriteImage("wider2.png", 7, 2, Qt::green, "PNG");
    Select({0});
    dialogs.OpenAnswers.push_back({QString::fromStdString(wider1), QString::fromStdString(wider2)});
    window.Action(cmdFrameInsert)->trigger();
    EXPECT_EQ(asked, 1);            // one pixel wider goes in without asking
    EXPECT_EQ(window.EntryCount(), 4); // the other was cancelled
    // The dialog lists the pictures just inserted, and no type that inserting refuses.
    const QString filter = QtFilter(dialogs.Requests.back().Filter);
    EXPECT_TRUE(filter.startsWith("All Pictures (*.gif *.jpg *.bmp")) << filter.toStdString();
    for (const char* offered : {"*.png", "*.tif", "*.tga", "*.pcx"})
        EXPECT_TRUE(filter.contains(offered)) << offered;
    for (const char* refused : {"*.jpeg", "*.emf", "*.avi", "*.ljp"})
        EXPECT_FALSE(filter.contains(refused)) << refused;
}

TEST_F(MainEditing, MovingAndRemovingKeepEntriesWithTheirFrames)
{
    Open(WriteGif("move.gif", ThreeFrames()));
    Select({0});
    window.lvFilesDblClick(); // frame 1 has a colour of its own
    EXPECT_EQ(window.Model().Frames()[static_cast<std::size_t>(0)].Mark, 1);
    // Two moves down take frame 1 from index 0 to 2. Its mark and its 10-hundredth delay go with
    // it, while the captions stay numbered by position.
    window.Action(cmdFrameDown)->trigger();
    window.Action(cmdFrameDown)->trigger();
    EXPECT_EQ(window.SelectedIndexes(), std::vector<int>{2});
    EXPECT_EQ(window.Model().Frames()[static_cast<std::size_t>(2)].Mark, 1);
    EXPECT_EQ(window.Model().Frames()[static_cast<std::size_t>(0)].Mark, 0);
    EXPECT_EQ(Record(2)->DelayCentis(), 10);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Frame 1 - move.gif", "Frame 2 - move.gif", "Frame 3 - move.gif"}));
    EXPECT_EQ(app::GetPlayCount(window.Model().Document()), 4); // the loop record stays on the first frame
    EXPECT_TRUE(app::HasLoopRecord(window.Model().Document()));

    // The mark is cleared so the removal alone must set it again.
    window.Model().SetModified(false);
    Select({1, 2});
    window.Action(cmdFrameRemove)->trigger();
    // Removing two of three frames leaves one entry and one frame, which is selected.
    EXPECT_EQ(window.EntryCount(), 1);
    EXPECT_EQ(window.Model().Document().Frames()->ItemCount(), 1);
    EXPECT_EQ(window.SelectedIndexes(), std::vector<int>{0});
    EXPECT_TRUE(window.Model().Modified()); // a removal asks to be saved like any edit

    EXPECT_FALSE(window.Action(cmdFrameRemove)->isEnabled()) << "the last frame cannot be removed";
    // The model refuses it as well, for callers without the window's command.
    window.Model().RemoveFrames({0});
    ASSERT_FALSE(services.Messages.empty());
    EXPECT_EQ(services.Messages.back().Text, "The image must have at least one frame.");
    EXPECT_EQ(services.Messages.back().Caption, "Can't Delete Frame");
    // The refusal leaves the one entry in place.
    EXPECT_EQ(window.EntryCount(), 1);
}

TEST_F(MainEditing, OptimizingAwayFramesListsTheFramesLeft)
{
    // The first two frames show the same picture, so optimizing joins them into one.
    GifBuilder gif;
    gif.Screen(4, 2).GlobalTable(Greys(4)).Loop(0);
    const std::uint8_t values[] = {1, 1, 2};
    // Frames 1 and 2 both fill the screen with index 1, and frame 3 with index 2, all with delay
    // 10 and disposal 1.
    for (const std::uint8_t v : values) {
        gif.Control(10, 1);
        gif.Image(0, 0, 4, 2, std::vector<std::uint8_t>(8, v));
    }
    // The last one coded with wider codes than a save writes: the file is larger than a save.
    gif.Control(10, 1).ImageDescriptor(0, 0, 4, 2, 0).CodeStream(8, {256, 3, 3, 3, 3, 3, 3, 3, 3, 257});
    const testsupport::ByteVector file = gif.Trailer().Bytes();
    Open(WriteGif("joined.gif", file));
    ASSERT_EQ(window.EntryCount(), 4);
    // The file as read is what the current size means, not what a save would write.
    ASSERT_NE(app::EncodedSize(window.Model().Document()), static_cast<double>(file.size()));
    Select({0, 1, 2, 3});
    QString currentSize;
    // The wizard is driven with its own settings: Next is clicked up to four times while the
    // wizard is still shown.
    uitest::AnswerNextDialog<TfrmGifOptimize>([&currentSize](TfrmGifOptimize& wizard) {
        currentSize = wizard.lblCurrSize->text();
        for (int page = 0; page < 4 && wizard.isVisible(); ++page)
            wizard.btnNext->click();
    });
    window.Action(cmdOptimize)->trigger();
    EXPECT_EQ(currentSize, SizeText(static_cast<double>(file.size())));

    // The text after << is built only when the check fails, that is when the list is non-empty, so
    // front() is reached only then.
    EXPECT_TRUE(services.Messages.empty()) << services.Messages.front().Text;
    const int frames = window.Model().Document().Frames()->ItemCount();
    // Joining the twin frames leaves fewer than four. However many are left, each entry is
    // renumbered and named after the file.
    EXPECT_LT(frames, 4);
    ASSERT_EQ(window.EntryCount(), frames);
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ(window.EntryText(i, 0).toStdString(), "Frame " + std::to_string(i + 1) + " - joined.gif");
    EXPECT_EQ(window.SelectedIndexes(), std::vector<int>{0});
    EXPECT_TRUE(window.Model().Modified());
}

TEST_F(MainEditing, NewAsksToSaveAndClearsTheWindow)
{
    Open(WriteGif("new.gif", ThreeFrames()));
    // An empty file name makes the question speak of the UNTITLED image.
    window.Model().SetFileName("");
    window.Model().SetModified(true);
    services.Answers = {TMsgDlgBtn::mbCancel};
    // Cancel to the save question stops New, leaving the three frames and running no wizard.
    window.Action(cmdNew)->trigger();
    ASSERT_EQ(services.Messages.size(), 1u);
    EXPECT_EQ(services.Messages[0].Text, "Would you like to save the changes to the UNTITLED Image ?");
    EXPECT_EQ(services.Messages[0].Caption, "Confirm");
    EXPECT_EQ(window.EntryCount(), 3);
    EXPECT_EQ(wizardRuns, 0);

    // Yes opens the save dialog; cancelling it stops New.
    services.Answers = {TMsgDlgBtn::mbYes};
    // No save name is queued, so the save dialog returns empty, which counts as Cancel.
    window.Action(cmdNew)->trigger();
    EXPECT_EQ(window.EntryCount(), 3);
    EXPECT_EQ(wizardRuns, 0);

    services.Answers = {TMsgDlgBtn::mbNo};
    // No discards the changes. The wizard runs once, answers Cancel, and the window is left empty.
    window.Action(cmdNew)->trigger();
    EXPECT_EQ(wizardRuns, 1);
    EXPECT_EQ(window.EntryCount(), 0);
    EXPECT_FALSE(window.Model().Modified());
    // Nothing is left to save: the empty document is not offered for writing.
    EXPECT_FALSE(window.Model().HasDocument());
    EXPECT_FALSE(window.Action(cmdSave)->isEnabled());
    EXPECT_EQ(window.windowTitle().toStdString(), "Tollbeck Loopcraft Version 7.0 - [UNTITLED]");
}

TEST_F(MainEditing, AFailedOpenLeavesTheOpenDocument)
{
    Open(WriteGif("good.gif", ThreeFrames()));
    // One box each, naming the cause.
    const struct {
        const char* name;
        testsupport::ByteVector bytes;
        const char* cause;
    } failures[] = {
        {"bad.gif", {'G', 'I', 'F', '8', '9', 'a', 1}, "Premature end of data"},
        {"notes.gif", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, "Invalid GIF signature"},
    };
    // Seven bytes end right after the signature and version, and the text file fails on its first
    // six bytes. Both leave good.gif loaded with its three frames listed.
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        services.Messages.clear();
        const std::string bad = WriteGif(failure.name, failure.bytes);
        Open(bad);
        EXPECT_EQ(window.EntryCount(), 3);
        EXPECT_EQ(window.Model().Document().Frames()->ItemCount(), 3);
        EXPECT_EQ(window.Model().FileName(), Path("good.gif"));
        ASSERT_EQ(services.Messages.size(), 1u);
        EXPECT_EQ(services.Messages[0].Text, "Error Loading Image:\n\n" + bad + "\n\n" + failure.cause);
    }

    // A file cut off in its last frame opens with what could be read, and says it is damaged.
    services.Messages.clear();
    testsupport::ByteVector cut = ThreeFrames();
    cut.resize(cut.size() - 6);
    // The cut file becomes the document, with a warning box rather than an error.
    Open(WriteGif("cut.gif", cut));
    EXPECT_EQ(window.Model().FileName(), Path("cut.gif"));
    ASSERT_EQ(services.Messages.size(), 1u);
    EXPECT_EQ(services.Messages[0].Text, "cut.gif is damaged: what could be read of it is shown.\n\nPremature end of data");
    EXPECT_EQ(services.Messages[0].Kind, platform::TMsgDlgType::mtWarning);

    services.Messages.clear();
    // LoadDocument reports a missing file in a box of its own and returns false. The box text
    // breaks its lines with carriage return and line feed pairs.
    EXPECT_FALSE(window.LoadDocument(Path("missing.gif")));
    ASSERT_EQ(services.Messages.size(), 1u);
    EXPECT_EQ(services.Messages[0].Caption, "File Not Found");
    EXPECT_EQ(services.Messages[0].Text, "The following file could not be found:\r\n\r\n" + Path("missing.gif"));
}

TEST_F(MainEditing, AFailedSaveKeepsTheOldFileAndTheModifiedMark)
{
    const std::string file = WriteGif("keep.gif", ThreeFrames());
    Open(file);
    std::ifstream in(file, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    Select({0});
    window.spinDelay->setValue(2.0);
    ASSERT_TRUE(window.Model().Modified());
    // The folder refuses new files, so the temporary file beside the target cannot be made.
    ASSERT_EQ(chmod(folder.path().toLocal8Bit().constData(), 0500), 0);
    // The folder may still take files, as it does for root, whose rights pass over permission
    // bits; in that case writing is made to fail another way.
    if (::access(folder.filePath("probe").toLocal8Bit().constData(), F_OK) == 0 || geteuid() == 0) {
        chmod(folder.path().toLocal8Bit().constData(), 0700);
        // As root the folder stays writable: make the target a folder's name instead.
        window.Model().SetFileName(Path("sub/"));
        std::filesystem::create_directory(Path("sub"));
    }
    services.Messages.clear();
    window.Action(cmdSave)->trigger();
    // Write access is restored before any assertion can end the test early, so the temporary
    // folder can still be removed.
    chmod(folder.path().toLocal8Bit().constData(), 0700);
    EXPECT_TRUE(window.Model().Modified());
    ASSERT_FALSE(services.Messages.empty());
    EXPECT_NE(services.Messages.back().Text.find("Error saving file!"), std::string::npos);
    std::ifstream again(file, std::ios::binary);
    // The file on disk still holds the bytes read before the edit.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
}

TEST_F(MainEditing, SaveAsksBeforeReplacingAFileAnotherProgramChanged)
{
    const std::string file = WriteGif("shared.gif", ThreeFrames());
    Open(file);
    Select({0});
    window.spinDelay->setValue(2.0);
    // Another program writes the file meanwhile.
    const testsupport::ByteVector theirs = ThreeFrames(false, false);
    testsupport::WriteFile(file + ".new", theirs);
    // Writing beside the file and renaming over it replaces the file as a whole, as another
    // program saving it would.
    std::filesystem::rename(file + ".new", file);

    services.Messages.clear();
    services.Answers.push_back(TMsgDlgBtn::mbNo);
    // With No as the answer to replacing the file, SaveDocument returns false, the other program's
    // bytes stay on disk and the modified mark stays.
    EXPECT_FALSE(window.SaveDocument());
    ASSERT_EQ(services.Messages.size(), 1u);
    EXPECT_NE(services.Messages[0].Text.find("changed by another program"), std::string::npos);
    std::ifstream kept(file, std::ios::binary);
    EXPECT_EQ(testsupport::ByteVector(std::istreambuf_iterator<char>(kept), {}), theirs);
    EXPECT_TRUE(window.Model().Modified());

    services.Answers.push_back(TMsgDlgBtn::mbYes);
    // Yes writes over their file and clears the mark.
    EXPECT_TRUE(window.SaveDocument());
    EXPECT_FALSE(window.Model().Modified());
    // Once written here, the file is the document's own again: the next save asks nothing.
    services.Messages.clear();
    window.spinDelay->setValue(3.0);
    EXPECT_TRUE(window.SaveDocument());
    EXPECT_TRUE(services.Messages.empty());
}

TEST_F(MainEditing, AFailedSaveAsKeepsTheDocumentsName)
{
    const std::string file = WriteGif("named.gif", ThreeFrames());
    Open(file);
    Select({0});
    window.spinDelay->setValue(2.0);
    dialogs.SaveAnswers.push_back(QString::fromStdString(Path("no-such-folder/copy.gif")));
    // The folder does not exist, so Save As fails.
    window.Action(cmdSaveAs)->trigger();
    // Save As starts at the document's own name; Open in the document's folder.
    EXPECT_EQ(dialogs.Requests.back().Folder.toStdString(), file);
    // After the failure the document keeps its old name, title and modified mark.
    EXPECT_EQ(window.Model().FileName(), file);
    EXPECT_EQ(window.windowTitle().toStdString(), "Tollbeck Loopcraft Version 7.0 - " + file);
    EXPECT_TRUE(window.Model().Modified());
    // Save goes on to the document's own file.
    EXPECT_TRUE(window.SaveDocument());
    // No open answer is queued, so Open cancels once its request, with the document's folder, is
    // recorded.
    window.Action(cmdOpen)->trigger();
    EXPECT_EQ(QDir(dialogs.Requests.back().Folder).absolutePath(), QFileInfo(QString::fromStdString(file)).absolutePath());
    gif::TGIFImage reread;
    reread.LoadFromFile(file);
    // 2.0 s was written as 200 hundredths to the original file.
    EXPECT_EQ(app::FindControlRecord(*reread.Frame(0))->DelayCentis(), 200);
}

TEST_F(MainEditing, TheFirstEditUndoesEvenWhenTheFileWentAwayAfterOpening)
{
    const std::string file = WriteGif("gone.gif", ThreeFrames());
    Open(file);
    // The file is removed before the first edit, showing that undo does not need to read it again.
    std::filesystem::remove(file);
    Select({1});
    window.spinDelay->setValue(1.5);
    ASSERT_TRUE(window.UndoHistory().CanUndo());
    window.UndoChange();
    // Undo brings back the 20 hundredths read from the file and, being back at the opened state,
    // clears the modified mark.
    EXPECT_EQ(Record(1)->DelayCentis(), 20);
    EXPECT_FALSE(window.Model().Modified());
}

TEST_F(MainEditing, PickingTheAnimationsColourSparesFramesWithTheirOwn)
{
    Open(WriteGif("pick.gif", ThreeFrames()));
    // Transparency is turned on for the whole animation before the colour is picked.
    window.chkAnimationTrans->click();
    std::optional<std::pair<int, platform::TColor>> answer = std::make_pair(2, platform::TColor{0x555555});
    // The colour picker answers with whatever answer holds when the button is clicked: first table
    // index 2 and its colour.
    MainWindowDialogs().TransparentColor = [&answer](QWidget*, gif::TGIFImage&, int, int, platform::TColor) {
        return answer;
    };
    Select({2});
    window.lvFilesDblClick(); // frame 3 keeps a colour of its own
    Select({0});
    window.btnSelectTransColor->click();
    // Frames 1 and 2 take the picked colour. Frame 3 keeps its own colour, so its index is not the
    // picked one.
    EXPECT_EQ(window.TransparentSwatchIndex(), 2);
    EXPECT_EQ(Record(0)->TransparentRGB(), 0x555555u);
    EXPECT_EQ(Record(1)->TransparentRGB(), 0x555555u);
    EXPECT_NE(Record(2)->TransparentIndex(), 2);

    // A colour the table lacks (-1) changes nothing.
    Select({1});
    const int before = Record(1)->TransparentIndex();
    // Index -1 stands for a colour the table lacks.
    answer = std::make_pair(-1, platform::TColor{0x123456});
    window.Model().SetModified(false);
    window.btnSelectTransColor->click();
    EXPECT_EQ(Record(1)->TransparentIndex(), before);
    EXPECT_FALSE(window.Model().Modified());
}

TEST_F(MainEditing, PlaybackRunsThroughTheFramesAndEndsByItselfAfterItsPasses)
{
    // Two passes of three frames of 1/100 s each.
    GifBuilder gif;
    // Loop(1) stores one repeat, giving two passes of three frames of one hundredth each.
    gif.Screen(4, 2).GlobalTable(Greys(4)).Loop(1);
    for (int i = 0; i < 3; ++i)
        gif.Control(1, 1).Image(0, 0, 4, 2, {1, 1, 1, 1, 2, 2, 2, 2});
    Open(WriteGif("play.gif", gif.Trailer().Bytes()));
    window.show();
    std::set<std::string> captions;
    window.Action(cmdPlay)->trigger();
    // Play sets FPlaying at once and swaps which of Play and Pause is enabled.
    EXPECT_TRUE(window.FPlaying);
    EXPECT_TRUE(window.Action(cmdPause)->isEnabled());
    EXPECT_FALSE(window.Action(cmdPlay)->isEnabled());
    // Captions are gathered while waiting up to 10000 ms for playback to end on its own.
    const bool ended = uitest::WaitFor(
        [&] {
            captions.insert(window.PreviewCaption().toStdString());
            return !window.FPlaying;
        },
        10000);
    EXPECT_TRUE(ended);
    // Polling can miss a frame this short, so two of the three playing captions are enough.
    EXPECT_TRUE(captions.count("Playing Frame 1 of 3") + captions.count("Playing Frame 2 of 3") +
                    captions.count("Playing Frame 3 of 3") >= 2);
    // After its passes, the preview goes back to the first frame.
    EXPECT_EQ(window.PreviewCaption().toStdString(), "Preview - Frame 1");
    EXPECT_TRUE(window.imgPreview->isVisible() || !window.isVisible());

    // Forever: plays until paused; pausing holds the picture on screen, as a player does, and
    // Goto First Frame is there to leave it.
    window.optLoopForever->click();
    window.Action(cmdPlay)->trigger();
    // With Forever chosen, playback runs until Pause; one playing caption is enough to go on.
    EXPECT_TRUE(uitest::WaitFor([&] { return window.PreviewCaption().startsWith("Playing Frame"); }));
    window.Action(cmdPause)->trigger();
    EXPECT_FALSE(window.FPlaying);
    EXPECT_TRUE(window.PreviewCaption().startsWith("Paused at Frame ")) << window.PreviewCaption().toStdString();
    EXPECT_TRUE(window.PreviewCaption().endsWith(" of 3"));
    const auto* held = dynamic_cast<const platform::TBitmap*>(window.imgPreview->Picture().Graphic());
    ASSERT_NE(held, nullptr) << "the composed screen, not the selected frame";
    EXPECT_EQ(held->Width(), 4);
    EXPECT_TRUE(window.Action(cmdRewind)->isEnabled());
    EXPECT_TRUE(window.Action(cmdPlay)->isEnabled());
    // Rewind leaves the paused picture and shows frame 1.
    window.Action(cmdRewind)->trigger();
    EXPECT_EQ(window.PreviewCaption().toStdString(), "Preview - Frame 1");
}

TEST_F(MainEditing, ThePreviewCaptionNamesTheFrameShownAfterAnEdit)
{
    Open(WriteGif("caption.gif", ThreeFrames()));
    Select({2});
    // An edit of the selected frame keeps the caption on frame 3.
    window.spinDelay->setValue(0.5);
    EXPECT_EQ(window.PreviewCaption().toStdString(), "Preview - Frame 3");
    Select({0, 2});
    // An edit of two frames keeps the multi-select caption; selecting one frame names it again.
    window.cboDisposal->setCurrentIndex(1);
    EXPECT_EQ(window.PreviewCaption().toStdString(), "Preview - Multi-Select");
    Select({1});
    EXPECT_EQ(window.PreviewCaption().toStdString(), "Preview - Frame 2");
}

TEST_F(MainEditing, DelaysThatDifferShowAsMixedUntilOneIsTyped)
{
    Open(WriteGif("mixed.gif", ThreeFrames()));
    // Column 2 shows 20 hundredths as 0.20 s.
    EXPECT_EQ(window.EntryText(1, 2).toStdString(), "0.20 s") << "the list's Delay column";
    Select({0, 1});
    // Frames 1 and 2 hold 10 and 20 hundredths, so the field shows the word mixed instead of
    // either value.
    EXPECT_EQ(window.spinDelay->text().toStdString(), "mixed");
    EXPECT_FALSE(window.lblDelayWarning->isVisible());
    EXPECT_FALSE(window.Model().Modified()) << "showing the mix writes nothing";
    Select({1});
    EXPECT_DOUBLE_EQ(window.spinDelay->value(), 0.20);

    Select({0, 1, 2});
    window.spinDelay->setFocus();
    window.spinDelay->selectAll();
    // Each key is written at once. After "0.4", all three frames hold 40 hundredths, and the
    // list's Delay column follows.
    QTest::keyClicks(window.spinDelay, "0.4");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Record(i)->DelayCentis(), 40) << i;
    EXPECT_EQ(window.spinDelay->text().toStdString(), "0.4") << "what is typed stays as typed";
    EXPECT_EQ(window.EntryText(2, 2).toStdString(), "0.40 s");
    QTest::keyClick(window.spinDelay, Qt::Key_Return);
    // Return formats the field to two decimals.
    EXPECT_EQ(window.spinDelay->text().toStdString(), "0.40");
    EXPECT_GE(window.spinDelay->minimum(), 0.0) << "no word below the range once a delay is typed";
}

TEST_F(MainEditing, TheStatusBarTellsFramesRunningTimeSizeAndFileSize)
{
    const std::string file = WriteGif("facts.gif", ThreeFrames());
    Open(file);
    const QString size = QLocale().formattedDataSize(QFileInfo(QString::fromStdString(file)).size(), 1,
                                                     QLocale::DataSizeTraditionalFormat);
    // The status shows 3 frames running 10 + 20 + 30 = 60 hundredths, the 4 × 2 screen, and the
    // file's size as the locale writes it with one decimal.
    EXPECT_EQ(window.stbDocument->text(), QStringLiteral("3 frames   0.60 s   4 × 2   ") + size);
    Select({0});
    window.Action(cmdDuplicate)->trigger();
    // Duplicating frame 1 adds its 10 hundredths, giving 4 frames and 0.70 s.
    EXPECT_TRUE(window.stbDocument->text().startsWith(QStringLiteral("4 frames   0.70 s")))
        << window.stbDocument->text().toStdString();
}

TEST_F(MainEditing, FramesTravelThroughTheClipboardWithinAndBetweenWindows)
{
    Open(WriteGif("clip.gif", ThreeFrames()));
    Select({1});
    EXPECT_TRUE(window.Action(cmdCopy)->isEnabled());
    window.Action(cmdCopy)->trigger();
    EXPECT_TRUE(window.Action(cmdPaste)->isEnabled());
    Select({2});
    // Pasting after the selected frame 3 adds the copy at index 3, with its 20 hundredths, and
    // selects it.
    window.Action(cmdPaste)->trigger();
    ASSERT_EQ(window.EntryCount(), 4);
    EXPECT_EQ(window.Model().Document().Frame(3)->Pixels()[0], 2) << "the copy of frame 2 comes after frame 3";
    EXPECT_EQ(Record(3)->DelayCentis(), 20);
    EXPECT_EQ(window.SelectedIndexes(), std::vector<int>{3});
    EXPECT_EQ(Captions()[3], "Frame 4 - clip.gif");

    // Cutting the first frame keeps the animation's play count on the frame that is first now.
    Select({0});
    window.Action(cmdCut)->trigger();
    ASSERT_EQ(window.EntryCount(), 3);
    EXPECT_EQ(app::GetPlayCount(window.Model().Document()), 4);
    // The undo command names the cut.
    EXPECT_EQ(window.Action(cmdUndo)->text().toStdString(), "&Undo Cut");

    // Another window, empty, takes the cut frame as its animation.
    TfrmGifMain other;
    // The empty window builds its document from the cut frame, whose top-left index is 1 and width
    // 4.
    other.Action(cmdPaste)->trigger();
    ASSERT_EQ(other.EntryCount(), 1);
    EXPECT_EQ(other.Model().Document().Frame(0)->Pixels()[0], 1);
    EXPECT_EQ(other.Model().Document().Width(), 4);

    // A picture copied in another program comes in as Insert Frame brings it.
    QImage red(4, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The system clipboard now holds a picture rather than frames, so Paste inserts it after the
    // selected frame, at index 1.
    QGuiApplication::clipboard()->setImage(red);
    Select({0});
    window.Action(cmdPaste)->trigger();
    ASSERT_EQ(window.EntryCount(), 4);
    EXPECT_EQ(window.SelectedIndexes(), std::vector<int>{1});
    // The mark on the other window is cleared, as the fixture does for the main window, before it
    // goes out of scope.
    other.Model().SetModified(false);
}

TEST_F(MainEditing, AnEditWhilePlayingRestartsPlaybackAndReloadsThePreviewWindow)
{
    Open(WriteGif("restart.gif", ThreeFrames()));
    window.show();
    // The preview window is shown, and it holds a picture before playback starts.
    window.Action(cmdViewPreviewWindow)->trigger();
    TfrmGifPreview* preview = PreviewWindow();
    ASSERT_NE(preview, nullptr);
    const platform::TGraphic* shownBefore = preview->imgPreview->Picture().Graphic();
    ASSERT_NE(shownBefore, nullptr);

    window.Action(cmdPlay)->trigger();
    ASSERT_TRUE(window.FPlaying);
    // An edit to 0.5 s while playing gives the player and the preview window each a copy with 50
    // hundredths for frame 1.
    window.spinDelay->setValue(0.5);
    // Still playing, on a fresh copy that holds the edit (the old one had 10); the preview
    // window got one too.
    EXPECT_TRUE(window.FPlaying);
    auto* playing = dynamic_cast<gif::TGIFImage*>(window.ImageGIF->Picture().Graphic());
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(app::FindControlRecord(*playing->Frame(0))->DelayCentis(), 50);
    auto* previewCopy = dynamic_cast<gif::TGIFImage*>(preview->imgPreview->Picture().Graphic());
    ASSERT_NE(previewCopy, nullptr);
    EXPECT_EQ(app::FindControlRecord(*previewCopy->Frame(0))->DelayCentis(), 50);

    // Hiding the preview window empties it.
    window.Action(cmdViewPreviewWindow)->trigger();
    // Hiding the preview window leaves it with no picture.
    EXPECT_EQ(preview->imgPreview->Picture().Graphic(), nullptr);
    window.Action(cmdPause)->trigger();
    EXPECT_FALSE(window.FPlaying);
    // The preview window reached through PreviewWindow() is freed before the test ends.
    FreePreviewWindow();
}

} // namespace

namespace {

TEST_F(MainEditing, ThePreviewShowsAFrameOverTheFramesBeforeItWithItsRectangleOutlined)
{
    // An optimized animation: a red screen, then only the two pixels that turn green.
    GifBuilder gif;
    // Index 0 is red and index 1 green. The first frame fills the screen with red; the second
    // covers only the 2 x 1 block at (2, 1).
    gif.Screen(4, 2).GlobalTable({{255, 0, 0}, {0, 255, 0}}).Loop(0);
    gif.Control(10, 1).Image(0, 0, 4, 2, std::vector<std::uint8_t>(8, 0));
    gif.Control(10, 1).Image(2, 1, 2, 1, {1, 1});
    Open(WriteGif("optimized.gif", gif.Trailer().Bytes()));
    // Composed frames is on from the start.
    ASSERT_TRUE(window.Action(cmdComposedFrames)->isChecked());
    Select({1});
    // The snapshot is the whole 4 x 2 screen: frame 1's red around it, frame 2's green at (3, 1),
    // and an outline on frame 2's own rectangle.
    QImage shown = window.imgPreview->Snapshot();
    ASSERT_EQ(shown.size(), QSize(4, 2));
    EXPECT_EQ(QColor(shown.pixel(0, 0)), QColor(Qt::red)) << "the frame before shows around it";
    EXPECT_EQ(QColor(shown.pixel(3, 1)), QColor(Qt::green));
    EXPECT_EQ(window.imgPreview->Outline(), QRect(2, 1, 2, 1));

    window.Action(cmdComposedFrames)->trigger();
    // With composing off, the snapshot is the 2 x 1 frame alone, and switching the view is no
    // edit.
    shown = window.imgPreview->Snapshot();
    EXPECT_EQ(shown.size(), QSize(2, 1)) << "the frame alone";
    EXPECT_TRUE(window.imgPreview->Outline().isEmpty());
    EXPECT_FALSE(window.Model().Modified());
    // Composing is switched back on for the rest of the test.
    window.Action(cmdComposedFrames)->trigger();

    // Removing the first frame would leave the patch on nothing: the window offers to make
    // the frames whole first. Cancel changes nothing; Yes makes them whole, then removes.
    Select({0});
    services.Answers = {TMsgDlgBtn::mbCancel};
    // Cancel to the question leaves both frames.
    window.Action(cmdFrameRemove)->trigger();
    EXPECT_EQ(window.EntryCount(), 2);
    EXPECT_NE(services.Messages.back().Text.find("Make every frame whole first?"), std::string::npos);
    services.Answers = {TMsgDlgBtn::mbYes};
    // Yes makes the frames whole, then removes frame 1. The one frame left still shows red with
    // green at (3, 1).
    window.Action(cmdFrameRemove)->trigger();
    ASSERT_EQ(window.EntryCount(), 1);
    shown = window.imgPreview->Snapshot();
    ASSERT_EQ(shown.size(), QSize(4, 2));
    EXPECT_EQ(QColor(shown.pixel(0, 0)), QColor(Qt::red)) << "the frame left shows what it showed";
    EXPECT_EQ(QColor(shown.pixel(3, 1)), QColor(Qt::green));
    EXPECT_EQ(window.Action(cmdUndo)->text().toStdString(), "&Undo Remove Frame");
    // The removal and the making whole are two undo steps, so undoing the removal leaves
    // Unoptimize next.
    window.Action(cmdUndo)->trigger();
    EXPECT_EQ(window.Action(cmdUndo)->text().toStdString(), "&Undo Unoptimize");
}

} // namespace
