// Opening, showing, selecting and saving change nothing by themselves: a file opened through the
// window's Open, looked at frame by frame and written with Save As plays exactly as it did.
#include "UiTestSupport.h"

#include "../gif/ComposedPlayback.h"
#include "support/GifBuilder.h"
#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "ui/FileDialogs.h"
#include "ui/FrameListView.h"
#include "ui/GifMainForm.h"
#include "ui/MainCommands.h"
#include "app/UndoHistory.h"

#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace ui;
using testsupport::ByteVector;
using testsupport::GifBuilder;
using testsupport::Greys;
using testsupport::ImageOptions;

// Answers every open and save dialog from Answers, oldest first; once the queue is empty it gives
// back an empty result, as a dialog where nothing was chosen does.
class QueuedDialogs : public TFileDialogs {
public:
    // Open and Save As share one queue, so a test pushes each name just before the command that
    // will ask for it.
    std::deque<QString> Answers;
    QStringList GetOpenFileNames(QWidget*, const TFileDialogRequest&) override
    {
        if (Answers.empty())
            return {};
        const QString answer = Answers.front();
        Answers.pop_front();
        return {answer};
    }
    QString GetSaveFileName(QWidget*, const TFileDialogRequest&) override
    {
        if (Answers.empty())
            return {};
        const QString answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
};

// What a viewer sees of a file and what it keeps of its timing: each frame's delay and disposal,
// the loop count, and the screen after every frame over one pass.
struct TPlayedFile {
    int Frames = 0;
    int PlayCount = 0;
    // One entry per frame, read from the frame's control record, or 0 where the frame has none.
    std::vector<int> Delays;
    std::vector<int> Disposals;
    std::vector<ShownPicture> Pictures;
};

// Loads file and reads its frame count, loop count, each frame's delay and disposal and the
// composed pictures. A frame with no control record counts as delay 0 and disposal 0, so it
// compares equal to one whose record holds zeros. Exceptions from loading or playing reach the
// caller.
TPlayedFile Played(const std::string& file)
{
    gif::TGIFImage document;
    document.LoadFromFile(file);
    TPlayedFile played;
    played.Frames = document.Frames()->ItemCount();
    played.PlayCount = app::GetPlayCount(document);
    for (int i = 0; i < played.Frames; ++i) {
        const gif::TGIFGraphicControlExtension* record = document.Frame(i)->ControlExt();
        played.Delays.push_back(record != nullptr ? record->DelayCentis() : 0);
        played.Disposals.push_back(record != nullptr ? record->DisposalMode() : 0);
    }
    played.Pictures = PlayComposed(document, true);
    return played;
}

// A file that cannot be opened reads as an empty vector, because the iterator starts at
// end-of-stream.
ByteVector Bytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), {});
}

// Each scope member is declared after the object it takes, so it is built after it and destroyed
// before it.
class OpenSaveFidelity : public ::testing::Test {
protected:
    QTemporaryDir folder;
    platform::TRecordingServices services;
    platform::TScopedServices servicesScope{services};
    QueuedDialogs dialogs;
    TScopedFileDialogs dialogsScope{dialogs};

    // Files live in the temporary folder and go when the folder is destroyed at the end of the
    // test.
    std::string Path(const std::string& name) const { return folder.filePath(QString::fromStdString(name)).toStdString(); }

    // Opens file in a window, shows a few of its frames, saves it as a copy and closes the
    // window; the copy's name. Fails the test where the window took any of it for an edit.
    std::string OpenShowAndSaveAs(const std::string& file, const std::string& label)
    {
        // FCopies counts calls within one test, so each call writes a new file: copy-1.gif, then
        // copy-2.gif, and so on.
        const std::string copy = Path("copy-" + std::to_string(++FCopies) + ".gif");
        TfrmGifMain window;
        // Queued before the trigger, because the open dialog is asked while the command runs.
        dialogs.Answers.push_back(QString::fromStdString(file));
        window.Action(cmdOpen)->trigger();
        const int entries = window.EntryCount();
        EXPECT_GT(entries, 0) << label;
        // Last, middle and first entry: with 5 entries that is 4, 2, 0, and with 1 entry it is 0
        // three times.
        for (const int index : {entries - 1, entries / 2, 0})
            uitest::SelectRows(*window.lvFiles, {index});
        // Checked before Save As, so both flags show what opening and showing did and nothing
        // else.
        EXPECT_FALSE(window.Model().Modified()) << label;
        EXPECT_FALSE(window.UndoHistory().CanUndo()) << label;
        dialogs.Answers.push_back(QString::fromStdString(copy));
        window.Action(cmdSaveAs)->trigger();
        // Counted after saving, so only a message raised by close() makes the counts differ.
        const std::size_t questions = services.Messages.size();
        window.close();
        EXPECT_EQ(services.Messages.size(), questions) << label << ": closing asked something";
        return copy;
    }

    // A load or play error in either file gives one failure naming label and ends the comparison,
    // because nothing was played to compare.
    void ExpectSamePlay(const std::string& original, const std::string& copy, const std::string& label)
    {
        TPlayedFile before;
        TPlayedFile after;
        try {
            before = Played(original);
            after = Played(copy);
        } catch (const std::exception& error) {
            ADD_FAILURE() << label << ": " << error.what();
            return;
        }
        EXPECT_EQ(after.Frames, before.Frames) << label;
        EXPECT_EQ(after.PlayCount, before.PlayCount) << label;
        EXPECT_EQ(after.Delays, before.Delays) << label;
        EXPECT_EQ(after.Disposals, before.Disposals) << label;
        // If the counts differ, ASSERT leaves this helper, which keeps the loop below inside both
        // vectors.
        ASSERT_EQ(after.Pictures.size(), before.Pictures.size()) << label;
        for (std::size_t i = 0; i < before.Pictures.size(); ++i)
            EXPECT_TRUE(after.Pictures[i].SameLook(before.Pictures[i])) << label << ": picture " << i;
    }

private:
    // Used only to number the copies.
    int FCopies = 0;
};

struct TFixture {
    // Labels the failures; its first 12 characters also name the written file.
    const char* Name;
    ByteVector Bytes;
};

std::vector<TFixture> Fixtures()
{
    // A 4 x 2 pattern of indices 1 and 2, used as a whole first frame by several fixtures.
    const ByteVector full = {1, 2, 1, 2, 2, 1, 2, 1};
    std::vector<TFixture> fixtures;
    {
        // Every frame transparent, each with another disposal: opening once forced Background on all.
        GifBuilder gif;
        gif.Screen(4, 2).GlobalTable(Greys(4)).Loop(0);
        gif.Control(10, 1, 0).Image(0, 0, 4, 2, {1, 1, 0, 0, 1, 1, 0, 0});
        gif.Control(20, 3, 0).Image(1, 0, 2, 2, {2, 0, 0, 2});
        gif.Control(30, 0, 0).Image(0, 0, 4, 2, {0, 3, 3, 0, 0, 3, 3, 0});
        fixtures.push_back({"transparent frames with their own disposals", gif.Trailer().Bytes()});
    }
    {
        // As optimizers write: an opaque first frame, later frames only what changed, transparent.
        GifBuilder gif;
        gif.Screen(4, 2).GlobalTable(Greys(4)).Loop(0);
        gif.Control(10, 1).Image(0, 0, 4, 2, full);
        gif.Control(10, 1, 0).Image(1, 0, 2, 1, {3, 0});
        gif.Control(10, 1, 0).Image(2, 1, 2, 1, {0, 3});
        fixtures.push_back({"optimized, opaque first frame", gif.Trailer().Bytes()});
    }
    {
        GifBuilder gif;
        gif.Screen(4, 2).GlobalTable(Greys(4));
        gif.Image(0, 0, 4, 2, full).Image(0, 0, 2, 2, {3, 3, 3, 3});
        fixtures.push_back({"no control records, plays once", gif.Trailer().Bytes()});
    }
    // 65535 is the largest value a std::uint16_t loop count can hold.
    for (const std::uint16_t loop : {1, 500, 65535}) {
        GifBuilder gif;
        gif.Screen(4, 2).GlobalTable(Greys(4)).Loop(loop);
        gif.Control(5, 2).Image(0, 0, 4, 2, full).Control(5, 2).Image(0, 0, 4, 2, {3, 3, 3, 3, 3, 3, 3, 3});
        fixtures.push_back({loop == 1 ? "loop count 1" : loop == 500 ? "loop count 500" : "loop count 65535",
                            gif.Trailer().Bytes()});
    }
    {
        GifBuilder gif;
        gif.Screen(4, 2);
        gif.Control(7, 0, 1).Image(0, 0, 4, 2, full, ImageOptions().LocalTable(Greys(4)));
        gif.Control(9, 0, 2).Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}, ImageOptions().LocalTable(Greys(4)));
        fixtures.push_back({"no global table, local tables", gif.Trailer().Bytes()});
    }
    {
        // No colour table anywhere: nothing can draw it, and showing it must not fail.
        GifBuilder gif;
        // Screen without GlobalTable and images without a local table give a file with no colour
        // table at all.
        gif.Screen(2, 1).Image(0, 0, 2, 1, {0, 1}).Image(0, 0, 2, 1, {1, 0});
        fixtures.push_back({"no colour table at all", gif.Trailer().Bytes()});
    }
    return fixtures;
}

TEST_F(OpenSaveFidelity, BuiltAnimationsPlayTheSameAfterOpenShowAndSaveAs)
{
    for (const TFixture& fixture : Fixtures()) {
        // The 12-character prefixes are all different, e.g. "loop count 1", "loop count 5" and
        // "loop count 6", so no fixture overwrites another.
        const std::string original = Path(std::string(fixture.Name).substr(0, 12) + ".gif");
        testsupport::WriteFile(original, fixture.Bytes);
        ExpectSamePlay(original, OpenShowAndSaveAs(original, fixture.Name), fixture.Name);
    }
}

TEST_F(OpenSaveFidelity, OpeningAndShowingThenClosingAsksNothing)
{
    for (const TFixture& fixture : Fixtures()) {
        // One name for every fixture: each pass writes over the last one's file.
        const std::string original = Path("shown.gif");
        testsupport::WriteFile(original, fixture.Bytes);
        services.Messages.clear();
        {
            TfrmGifMain window;
            dialogs.Answers.push_back(QString::fromStdString(original));
            window.Action(cmdOpen)->trigger();
            // Walks every entry from last to first, then Select All, so each kind of selection has
            // happened before the close.
            for (int i = window.EntryCount() - 1; i >= 0; --i)
                window.SelectOnly(i);
            window.Action(cmdSelectAll)->trigger();
            // close() returning true means the window let itself be closed.
            EXPECT_TRUE(window.close()) << fixture.Name;
        }
        EXPECT_TRUE(services.Messages.empty()) << fixture.Name;
        std::ifstream file(original, std::ios::binary);
        // The file on disk still holds exactly the fixture's bytes, so nothing was written back to
        // the opened file.
        EXPECT_EQ(ByteVector(std::istreambuf_iterator<char>(file), {}), fixture.Bytes) << fixture.Name;
    }
}

TEST_F(OpenSaveFidelity, AnEmptyCommentIsWrittenAsNoBlock)
{
    GifBuilder gif;
    gif.Screen(2, 1).GlobalTable(Greys(2)).Comment("").Image(0, 0, 2, 1, {0, 1});
    const std::string original = Path("comment.gif");
    testsupport::WriteFile(original, gif.Trailer().Bytes());
    const std::string copy = OpenShowAndSaveAs(original, "empty comment");
    const ByteVector written = Bytes(copy);
    const ByteVector emptyComment = {0x21, 0xFE, 0x00};
    // std::search returns end() only when the block occurs nowhere in the written copy.
    EXPECT_EQ(std::search(written.begin(), written.end(), emptyComment.begin(), emptyComment.end()), written.end());
    ExpectSamePlay(original, copy, "empty comment");
}

// The public samples beside the project: every animation that loads plays the same after the
// window opened, showed and saved it.
TEST_F(OpenSaveFidelity, SampleAnimationsPlayTheSameAfterOpenShowAndSaveAs)
{
    const std::filesystem::path corpus = LOOPCRAFT_CORPUS_DIR;
    // The first line is read and dropped before the loop, as a header row.
    std::ifstream index(corpus / "index.csv");
    if (!index)
        GTEST_SKIP() << "no sample folder at " << corpus;
    std::string line;
    std::getline(index, line);
    int compared = 0;
    while (std::getline(index, line)) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        // Rows with fewer than 8 fields, a field 7 below 2, or a field 3 above 2 << 20 = 2,097,152
        // are skipped.
        if (fields.size() < 8 || std::atoi(fields[7].c_str()) < 2 || std::atoll(fields[3].c_str()) > (2 << 20))
            continue;
        // Fields 0 and 1 give the folder and the file name under the corpus.
        const std::string file = (corpus / fields[0] / fields[1]).string();
        gif::TGIFImage probe;
        // Played runs here as well, so a file that loads but cannot be played is skipped too.
        try {
            probe.LoadFromFile(file);
            Played(file);
        } catch (const std::exception&) {
            continue; // a file the library refuses or cannot play is held to that elsewhere
        }
        // Counts frames with pixels; fewer than two are skipped, since the copy would not have the
        // same frames.
        int withPixels = 0;
        for (int i = 0; i < probe.Frames()->ItemCount(); ++i)
            withPixels += !probe.Frame(i)->IsEmpty();
        if (withPixels < 2)
            continue; // not an animation: frames without pixels are not written
        ExpectSamePlay(file, OpenShowAndSaveAs(file, file), file);
        // Drops this file's messages before the next row.
        services.Messages.clear();
        ++compared;
    }
    // When the corpus is present, a run that skipped every row fails here.
    EXPECT_GT(compared, 0);
}

} // namespace
