// Undo and redo in the main window as a user meets them: every kind of edit taken back to the
// very bytes a save wrote before it and made again, the frame list and the modified mark
// following, and the history kept within its memory limit.
#include "AviWriter.h"
#include "UiTestSupport.h"

#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "support/GifBuilder.h"
#include "ui/FileDialogs.h"
#include "ui/FrameListView.h"
#include "ui/GifMainForm.h"
#include "ui/GifOptimizeForm.h"
#include "ui/GifPreviewForm.h"
#include "ui/ImageControl.h"
#include "ui/MainCommands.h"
#include "app/UndoHistory.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

namespace {

using namespace ui;
using testsupport::ByteVector;

// File dialogs answered from queues, in order; an empty queue is Cancel.
class QueuedDialogs : public TFileDialogs {
public:
    std::deque<QStringList> OpenAnswers;
    std::deque<QString> SaveAnswers;
    QStringList GetOpenFileNames(QWidget*, const TFileDialogRequest&) override { return Next(OpenAnswers); }
    QString GetSaveFileName(QWidget*, const TFileDialogRequest&) override { return Next(SaveAnswers); }

private:
    template <typename T>
    static T Next(std::deque<T>& answers)
    {
        if (answers.empty())
            return {};
        T answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Four 4 x 2 frames, each a picture of its own; delays 10 to 40, disposals 0 to 3, a loop record
// storing 3.
ByteVector FourFrames()
{
    testsupport::GifBuilder gif;
    gif.Screen(4, 2).GlobalTable(testsupport::Greys(4)).Loop(3);
    const std::uint8_t shades[] = {1, 2, 3, 0};
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t v = shades[i];
        gif.Control(static_cast<std::uint16_t>(10 * (i + 1)), i).Image(0, 0, 4, 2, {v, v, v, v, 0, 0, 0, 0});
    }
    return gif.Trailer().Bytes();
}

ByteVector FileBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), {});
}

// What the list shows: caption, size and mark of every entry, then the selection.
struct ListView {
    std::vector<std::string> Entries;
    std::vector<int> Selection;
    bool operator==(const ListView&) const = default;
};

// The edits of the case table reach the window and the helpers through it.
class Undo : public ::testing::Test {
public:
    QTemporaryDir folder;
    platform::TRecordingServices services;
    platform::TScopedServices servicesScope{services};
    QueuedDialogs dialogs;
    TScopedFileDialogs dialogsScope{dialogs};
    TMainWindowDialogs savedDialogs = MainWindowDialogs();
    TfrmGifMain window;

    Undo()
    {
        MainWindowDialogs().TransparentColor = [](QWidget*, gif::TGIFImage&, int, int, platform::TColor) {
            return std::optional<std::pair<int, platform::TColor>>(std::make_pair(2, platform::TColor{0x555555}));
        };
    }
    ~Undo() override
    {
        window.Model().SetModified(false); // closing asks nothing
        window.close();
        FreePreviewWindow();
        MainWindowDialogs() = savedDialogs;
    }

    std::string Path(const QString& name) const { return folder.filePath(name).toStdString(); }
    void Open(const std::string& file)
    {
        dialogs.OpenAnswers.push_back({QString::fromStdString(file)});
        window.Action(cmdOpen)->trigger();
    }
    std::string OpenFourFrames()
    {
        const std::string file = Path("four.gif");
        testsupport::WriteFile(file, FourFrames());
        Open(file);
        return file;
    }
    // Saves under a new name; the bytes written.
    ByteVector SaveAs(const QString& name)
    {
        dialogs.SaveAnswers.push_back(folder.filePath(name));
        window.Action(cmdSaveAs)->trigger();
        return FileBytes(Path(name));
    }
    // What Save would write now, without saving.
    ByteVector WouldSave()
    {
        platform::TMemoryStream stream;
        window.Model().Document().SaveToStream(stream);
        return stream.Bytes();
    }
    void Select(std::initializer_list<int> indexes)
    {
        uitest::SelectRows(*window.lvFiles, std::vector<int>(indexes));
    }
    ListView List() const
    {
        ListView view;
        for (int i = 0; i < window.EntryCount(); ++i)
            view.Entries.push_back(window.EntryText(i, 0).toStdString() + " | " +
                                   window.EntryText(i, 1).toStdString() + " | " +
                                   std::to_string(window.Model().Frames()[static_cast<std::size_t>(i)].Mark));
        view.Selection = window.SelectedIndexes();
        return view;
    }
    std::string UndoText() const { return window.Action(cmdUndo)->text().toStdString(); }
    std::string RedoText() const { return window.Action(cmdRedo)->text().toStdString(); }
    int Delay(int frame) const { return app::FindControlRecord(*window.Model().Document().Frame(frame))->DelayCentis(); }
};

struct EditCase {
    const char* Name; // the change as the Undo command names it
    const char* Test; // the case's name in the test list
    std::function<void(Undo&)> Edit;
    // Run before the document is saved, when the edit needs a setting of its own first.
    std::function<void(Undo&)> Prepare = [](Undo&) {};
};

class UndoEachEdit : public Undo, public ::testing::WithParamInterface<EditCase> {};

const EditCase EditCases[] = {
    {"Change Delay", "Delay",
     [](Undo& t) {
         t.Select({1, 2});
         t.window.spinDelay->setValue(0.55);
     }},
    {"Change Disposal", "Disposal",
     [](Undo& t) {
         t.Select({0, 3});
         t.window.cboDisposal->setCurrentIndex(2);
     }},
    {"Change Loop", "Loop", [](Undo& t) { t.window.optLoopForever->click(); }},
    {"Change Transparency", "Transparency", [](Undo& t) { t.window.chkAnimationTrans->click(); }},
    // A frame other than the first gets the colour and its entry the mark.
    {"Change Transparent Color", "TransparentColor",
     [](Undo& t) {
         t.Select({2});
         t.window.btnSelectTransColor->click();
     },
     [](Undo& t) { t.window.chkAnimationTrans->setChecked(true); }},
    {"Insert Frame", "Insert",
     [](Undo& t) {
         QImage image(4, 2, QImage::Format_RGB32);
         image.fill(Qt::red);
         ASSERT_TRUE(image.save(t.folder.filePath("red.png")));
         t.Select({1});
         t.dialogs.OpenAnswers.push_back({t.folder.filePath("red.png")});
         t.window.Action(cmdFrameInsert)->trigger();
     }},
    {"Remove Frame", "Remove",
     [](Undo& t) {
         t.Select({1, 3});
         t.window.Action(cmdFrameRemove)->trigger();
     }},
    {"Move Frame", "Move",
     [](Undo& t) {
         t.Select({0});
         t.window.Action(cmdFrameDown)->trigger();
     }},
    {"Optimize", "Optimize",
     [](Undo& t) {
         uitest::AnswerNextDialog<TfrmGifOptimize>([](TfrmGifOptimize& wizard) {
             for (int page = 0; page < 4 && wizard.isVisible(); ++page)
                 wizard.btnNext->click();
         });
         t.window.Action(cmdOptimize)->trigger();
     }},
    {"Reverse Frames", "Reverse",
     [](Undo& t) {
         t.Select({0, 1, 2});
         t.window.Action(cmdTimingReverse)->trigger();
     }},
    {"Yo-yo", "Yoyo",
     [](Undo& t) {
         t.Select({1, 2, 3});
         t.window.Action(cmdTimingYoyo)->trigger();
     }},
    {"Import AVI", "ImportAvi",
     [](Undo& t) {
         avitest::TAviClip clip;
         clip.Frames = 3;
         clip.Colour = [](int f, int x, int y) { return static_cast<std::uint32_t>(x * 16 << 16 | y * 20 << 8 | f * 40); };
         const std::string avi = t.Path("clip.avi");
         ASSERT_EQ(avitest::WriteAvi(avi, clip), "");
         t.dialogs.OpenAnswers.push_back({QString::fromStdString(avi)});
         t.window.Action(cmdImportAVI)->trigger();
     }},
};

TEST_P(UndoEachEdit, UndoGivesBackTheSavedBytesAndRedoTheEditedOnes)
{
    OpenFourFrames();
    EXPECT_EQ(UndoText(), "&Undo");
    EXPECT_FALSE(window.Action(cmdUndo)->isEnabled());
    GetParam().Prepare(*this);
    const ByteVector before = SaveAs("before.gif");
    const std::string beforeName = window.Model().FileName();
    const ListView listBefore = List();

    GetParam().Edit(*this);
    ASSERT_TRUE(window.Model().Modified());
    const std::string name = GetParam().Name;
    EXPECT_EQ(UndoText(), "&Undo " + name);
    EXPECT_TRUE(window.Action(cmdUndo)->isEnabled());
    EXPECT_EQ(RedoText(), "&Redo");
    EXPECT_FALSE(window.Action(cmdRedo)->isEnabled());
    const ByteVector after = WouldSave();
    ASSERT_NE(after, before);
    const ListView listAfter = List();
    const std::string afterName = window.Model().FileName();
    const std::string afterTitle = window.windowTitle().toStdString();

    window.Action(cmdUndo)->trigger();
    EXPECT_FALSE(window.Model().Modified()) << "back at the saved state";
    EXPECT_EQ(window.Model().FileName(), beforeName);
    EXPECT_EQ(List(), listBefore);
    EXPECT_EQ(RedoText(), "&Redo " + name);
    EXPECT_EQ(WouldSave(), before);
    EXPECT_EQ(SaveAs("undone.gif"), before);

    window.Action(cmdRedo)->trigger();
    EXPECT_TRUE(window.Model().Modified());
    EXPECT_EQ(window.Model().FileName(), afterName == beforeName ? Path("undone.gif") : afterName);
    if (afterName != beforeName) {
        EXPECT_EQ(window.windowTitle().toStdString(), afterTitle);
    }
    EXPECT_EQ(List(), listAfter);
    EXPECT_EQ(UndoText(), "&Undo " + name);
    EXPECT_EQ(SaveAs("redone.gif"), after);
}

INSTANTIATE_TEST_SUITE_P(Edits, UndoEachEdit, ::testing::ValuesIn(EditCases),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.Test); });

TEST_F(Undo, StepsGoBackAndForthInOrderAndTheModifiedMarkFollowsTheSave)
{
    OpenFourFrames();
    window.show();
    window.Action(cmdViewPreviewWindow)->trigger();
    TfrmGifPreview* preview = PreviewWindow();
    ASSERT_NE(preview, nullptr);
    const auto previewFrames = [preview] {
        auto* shown = dynamic_cast<gif::TGIFImage*>(preview->imgPreview->Picture().Graphic());
        return shown != nullptr ? shown->Frames()->ItemCount() : -1;
    };

    window.spinDelay->setValue(0.5);
    SaveAs("middle.gif");
    Select({3});
    window.Action(cmdFrameRemove)->trigger();
    EXPECT_EQ(previewFrames(), 3);
    EXPECT_EQ(UndoText(), "&Undo Remove Frame");

    window.Action(cmdPlay)->trigger();
    ASSERT_TRUE(window.FPlaying);
    window.Action(cmdUndo)->trigger();
    EXPECT_TRUE(window.FPlaying) << "playback starts again on the restored document";
    EXPECT_EQ(window.Model().Document().Frames()->ItemCount(), 4);
    EXPECT_EQ(previewFrames(), 4);
    EXPECT_FALSE(window.Model().Modified());
    EXPECT_EQ(UndoText(), "&Undo Change Delay");
    window.Action(cmdPause)->trigger();

    window.Action(cmdUndo)->trigger();
    EXPECT_TRUE(window.Model().Modified()) << "the file on disk holds the changed delay";
    EXPECT_EQ(Delay(0), 10);
    EXPECT_FALSE(window.Action(cmdUndo)->isEnabled());
    window.Action(cmdRedo)->trigger();
    EXPECT_FALSE(window.Model().Modified());
    EXPECT_EQ(Delay(0), 50);
    EXPECT_EQ(window.spinDelay->value(), 0.5) << "the panel shows the restored frame";
    EXPECT_EQ(RedoText(), "&Redo Remove Frame");

    // A new change drops what could have been redone.
    window.cboDisposal->setCurrentIndex(1);
    EXPECT_FALSE(window.Action(cmdRedo)->isEnabled());
    EXPECT_EQ(RedoText(), "&Redo");
    EXPECT_EQ(window.Model().Document().Frames()->ItemCount(), 4);

    // Opening a file starts its history afresh.
    window.Model().SetModified(false);
    OpenFourFrames();
    EXPECT_FALSE(window.Action(cmdUndo)->isEnabled());
    EXPECT_FALSE(window.Action(cmdRedo)->isEnabled());
}

TEST_F(Undo, TheMemoryLimitDropsTheOldestStepsAndSaysSo)
{
    OpenFourFrames();
    app::TUndoHistory& history = window.UndoHistory();
    // Every step changes every frame, so that no two states share one and each costs a whole
    // state; undo and redo end the typing run, so that no value joins the one typed before it.
    Select({0, 1, 2, 3});
    const auto step = [this](double seconds) {
        window.spinDelay->setValue(seconds);
        window.Action(cmdUndo)->trigger();
        window.Action(cmdRedo)->trigger();
    };
    step(0.15);
    const std::size_t state = history.HeldBytes() / 2;
    // Room for three states of about this size.
    history.SetLimit(state * 3 + state / 2);
    for (int i = 2; i <= 6; ++i)
        step(i / 10.0);
    EXPECT_LE(history.HeldBytes(), history.Limit());
    EXPECT_EQ(history.StateCount(), 3u);
    EXPECT_EQ(window.StatusText(2), "Undo memory full: the oldest steps were dropped");
    window.Action(cmdUndo)->trigger();
    window.Action(cmdUndo)->trigger();
    EXPECT_FALSE(window.Action(cmdUndo)->isEnabled());
    EXPECT_EQ(Delay(0), 40) << "the oldest state held";
    EXPECT_TRUE(window.Model().Modified()) << "the saved state was dropped";

    // A limit below one state holds nothing rather than more than the limit.
    history.SetLimit(state / 2);
    window.spinDelay->setValue(0.9);
    EXPECT_EQ(history.HeldBytes(), 0u);
    EXPECT_FALSE(window.Action(cmdUndo)->isEnabled());
    EXPECT_FALSE(window.Action(cmdRedo)->isEnabled());
}

// A step holds what its change touched: the frames it left alone are shared with the state before,
// and a save after it takes them from there too, with the bytes of a whole save.
TEST_F(Undo, AStepHoldsOnlyTheFramesItsChangeTouched)
{
    testsupport::GifBuilder gif;
    gif.Screen(64, 64).GlobalTable(testsupport::Greys(256));
    constexpr int frames = 20;
    for (int f = 0; f < frames; ++f) {
        // Noise: frames that do not compress, so that each is worth far more than the list's
        // entry for it.
        ByteVector pixels(64 * 64);
        std::uint32_t noise = 12345u + static_cast<std::uint32_t>(f);
        for (std::uint8_t& pixel : pixels) {
            noise = noise * 1103515245u + 12345u;
            pixel = static_cast<std::uint8_t>(noise >> 16);
        }
        gif.Control(10).Image(0, 0, 64, 64, pixels);
    }
    const std::string file = Path("twenty.gif");
    testsupport::WriteFile(file, gif.Trailer().Bytes());
    Open(file);
    app::TUndoHistory& history = window.UndoHistory();
    const auto step = [this](int frame, double seconds) {
        Select({frame});
        window.spinDelay->setValue(seconds);
        window.Action(cmdUndo)->trigger(); // ends the typing run: the step is encoded now
        window.Action(cmdRedo)->trigger();
    };
    step(3, 0.2);
    const std::size_t before = history.HeldBytes();
    const std::size_t frameShare = before / frames;
    step(7, 0.5);
    EXPECT_LT(history.HeldBytes() - before, 2 * frameShare) << "one frame more, not a whole document";

    const ByteVector expected = WouldSave();
    EXPECT_EQ(SaveAs("saved.gif"), expected);
    window.Action(cmdUndo)->trigger();
    EXPECT_EQ(Delay(7), 10);
    window.Action(cmdRedo)->trigger();
    EXPECT_EQ(WouldSave(), expected);
}

// A delay typed key by key is one step, encoded once; a command coming before the typing pauses
// joins that step rather than losing the state between them.
TEST_F(Undo, ADelayTypedKeyByKeyIsOneStep)
{
    OpenFourFrames();
    Select({1});
    const ByteVector opened = WouldSave();
    for (const double seconds : {0.0, 0.2, 0.25})
        window.spinDelay->setValue(seconds);
    EXPECT_EQ(Delay(1), 25);
    const ByteVector typed = WouldSave();
    window.Action(cmdUndo)->trigger();
    EXPECT_EQ(WouldSave(), opened);
    EXPECT_FALSE(window.Action(cmdUndo)->isEnabled()) << "the keys made one step";
    window.Action(cmdRedo)->trigger();
    EXPECT_EQ(WouldSave(), typed) << "the step holds the last value typed";

    window.Action(cmdFrameDown)->trigger(); // a command is a step of its own
    Select({2});
    for (const double seconds : {0.0, 0.3})
        window.spinDelay->setValue(seconds);
    window.Action(cmdFrameRemove)->trigger();
    const ByteVector removed = WouldSave();
    window.Action(cmdUndo)->trigger();
    EXPECT_EQ(Delay(2), 25) << "typing and the removal that followed it at once are undone together";
    EXPECT_EQ(window.Model().Document().Frames()->ItemCount(), 4);
    EXPECT_EQ(UndoText(), "&Undo Move Frame");
    window.Action(cmdRedo)->trigger();
    EXPECT_EQ(WouldSave(), removed);
}

// Saving names every state since the last import: undoing the import gives back the old name.
TEST(UndoHistory, SavingRenamesOnlyTheStatesOfTheSavedFile)
{
    const auto state = [](std::optional<app::TEditId> change, const char* file, bool startsFile) {
        app::TUndoState s;
        s.Document.Head.assign(10, 0);
        s.Change = change;
        s.FileName = file;
        s.StartsFile = startsFile;
        return s;
    };
    app::TUndoHistory history;
    history.Reset(state(std::nullopt, "a.gif", false), true);
    history.Record(state(app::TEditId::Delay, "a.gif", false));
    history.Record(state(app::TEditId::AviImport, "", true));
    history.Record(state(app::TEditId::Move, "", false));
    history.Undo();
    history.MarkSaved(state(std::nullopt, "b.gif", false));
    EXPECT_TRUE(history.AtSaved());
    EXPECT_EQ(history.UndoEdit(), app::TEditId::AviImport) << "saving keeps the change that led to the state";
    EXPECT_EQ(history.Redo().FileName, "b.gif");
    history.Undo();
    EXPECT_EQ(history.Undo().FileName, "a.gif");
    EXPECT_FALSE(history.AtSaved());
    EXPECT_EQ(history.Undo().FileName, "a.gif");
}

} // namespace
