// The frame list as a user works with it: files dragged from elsewhere onto the list or onto an
// empty window, entries dragged to another place, and the pictures of the frames beside them.
#include "UiTestSupport.h"

#include "support/GifBuilder.h"
#include "support/HostileFiles.h"
#include "app/GifRoutines.h"
#include "app/Settings.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "platform/SettingsStore.h"
#include "ui/FileDialogs.h"
#include "ui/FrameListView.h"
#include "ui/GifMainForm.h"
#include "ui/MainCommands.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;
using testsupport::GifBuilder;
using testsupport::Rgb;

const std::vector<Rgb> Colours{{255, 255, 255}, {255, 0, 0}, {0, 160, 0}, {0, 0, 255}};

// n frames of 4 x 2, frame i all of colour (i % 3) + 1, the first with a loop record storing 3.
testsupport::ByteVector Frames(int n)
{
    GifBuilder gif;
    gif.Screen(4, 2).GlobalTable(Colours).Loop(3);
    for (int i = 0; i < n; ++i) {
        const auto v = static_cast<uint8_t>(i % 3 + 1);
        gif.Control(static_cast<uint16_t>(10 * (i + 1)), 1).Image(0, 0, 4, 2, std::vector<uint8_t>(8, v));
    }
    return gif.Trailer().Bytes();
}

// A red frame over the whole screen that goes away as disposal says, then a green square over
// its right half.
testsupport::ByteVector RedThenGreenSquare(int disposal)
{
    return GifBuilder()
        .Screen(4, 2)
        .GlobalTable(Colours)
        .Control(10, disposal)
        .Image(0, 0, 4, 2, std::vector<uint8_t>(8, 1))
        .Control(10, 1)
        .Image(2, 0, 2, 2, std::vector<uint8_t>(4, 2))
        .Trailer()
        .Bytes();
}

class FrameList : public ::testing::Test {
protected:
    QTemporaryDir folder;
    platform::TRecordingServices services;
    platform::TScopedServices servicesScope{services};
    platform::TMemorySettingsStore settings;
    platform::TScopedSettingsStore settingsScope{settings};
    std::unique_ptr<TfrmGifMain> window = std::make_unique<TfrmGifMain>();

    FrameList()
    {
        MainWindowDialogs().FrameSizeAction = [](QWidget*) -> std::optional<bool> { return std::nullopt; };
        window->show();
    }
    ~FrameList() override
    {
        window->Model().SetModified(false); // closing asks nothing
        window->close();
    }

    QString Write(const QString& name, const testsupport::ByteVector& bytes) const
    {
        testsupport::WriteFile(folder.filePath(name).toStdString(), bytes);
        return folder.filePath(name);
    }
    QString WritePicture(const QString& name, QColor colour) const
    {
        QImage image(4, 2, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(folder.filePath(name)));
        return folder.filePath(name);
    }
    TFrameListView& List() const { return *window->FrameList(); }
    QWidget* ListArea() const { return List().viewport(); }

    // A point in the upper half of entry row, or below the last entry for the entry count.
    QPoint RowPoint(int row) const
    {
        const int count = window->EntryCount();
        if (count == 0)
            return {10, 5};
        if (row < count) {
            const QRect rect = List().visualRect(List().model()->index(row, 0));
            return {rect.center().x(), rect.top() + 1};
        }
        return {10, List().visualRect(List().model()->index(count - 1, 0)).bottom() + 4};
    }

    static std::unique_ptr<QMimeData> FilesData(const QStringList& files)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& file : files)
            urls << QUrl::fromLocalFile(file);
        data->setUrls(urls);
        return data;
    }

    // Enters, moves over and drops at pos, as a drag does; whether the drop was taken. What the
    // drop does happens once the event loop runs, as after a real drop.
    static bool Drop(QWidget* target, QPoint pos, const QMimeData& data)
    {
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(pos, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(pos, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(pos), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QApplication::processEvents();
        return drop.isAccepted();
    }

    std::vector<std::string> Captions() const
    {
        std::vector<std::string> captions;
        for (int i = 0; i < window->EntryCount(); ++i)
            captions.push_back(window->EntryText(i, 0).toStdString());
        return captions;
    }
    QByteArray Saved(const QString& name) const
    {
        window->StopPlayback(true);
        EXPECT_TRUE(window->Model().Save(folder.filePath(name).toStdString()));
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    bool ThumbnailsDone() const { return uitest::WaitFor([this] { return !window->ThumbnailsPending(); }); }
    QColor ThumbnailPixel(int row, int x, int y) const
    {
        return List().model()->index(row, 0).data(Qt::DecorationRole).value<QPixmap>().toImage().pixelColor(x, y);
    }
};

TEST_F(FrameList, DroppedFilesGoInAtTheDropRow)
{
    const QString red = WritePicture("red.png", Qt::red);
    const QString blue = WritePicture("blue.bmp", Qt::blue);
    const QString anim = Write("anim.gif", Frames(2));
    struct Case {
        QStringList files;
        int row;
        std::vector<std::string> captions;
    };
    const std::vector<Case> cases{
        {{red, blue}, 0, {"red.png", "blue.bmp", "base.gif", "base.gif", "base.gif"}},
        {{red}, 1, {"base.gif", "red.png", "base.gif", "base.gif"}},
        // Before the last entry, where Insert's own position would append.
        {{red, blue}, 2, {"base.gif", "base.gif", "red.png", "blue.bmp", "base.gif"}},
        {{blue}, 3, {"base.gif", "base.gif", "base.gif", "blue.bmp"}},
        {{anim, red}, 1, {"base.gif", "anim.gif", "anim.gif", "red.png", "base.gif", "base.gif"}},
    };
    const QString base = Write("base.gif", Frames(3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(window->LoadDocument(base.toStdString()));
        window->ExecuteCommand(cmdPlay); // a drop while playing stops it and plays the result
        ASSERT_TRUE(Drop(ListArea(), RowPoint(c.row), *FilesData(c.files)));
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < c.captions.size(); ++i)
            expected.push_back("Frame " + std::to_string(i + 1) + " - " + c.captions[i]);
        EXPECT_EQ(Captions(), expected);
        EXPECT_EQ(window->Model().Document().Frames()->ItemCount(), static_cast<int>(expected.size()));
        EXPECT_EQ(window->SelectedIndexes(), std::vector<int>{c.row + static_cast<int>(c.files.size()) - 1 +
                                                             (c.files.front() == anim ? 1 : 0)});
        EXPECT_TRUE(window->Model().Modified());
        EXPECT_TRUE(window->FPlaying);
        // A frame dropped first takes the loop record with it.
        EXPECT_TRUE(app::HasLoopRecord(window->Model().Document()));
        EXPECT_EQ(app::GetPlayCount(window->Model().Document()), 4);
        window->StopPlayback(true);
    }

    // Files the list cannot insert are refused before they are dropped.
    const QString text = folder.filePath("notes.txt");
    QFile(text).open(QIODevice::WriteOnly);
    EXPECT_FALSE(Drop(ListArea(), RowPoint(0), *FilesData({text})));
}

// Insert and a drop read pictures through the same reader as the command line: a WordPerfect
// graphic holding PostScript or an SVG drawing adds no frame and starts, opens and fetches nothing.
TEST_F(FrameList, HostilePicturesInsertedOrDroppedAddNothingAndStartNothing)
{
    testsupport::TEscapeWatch watch;
    const QStringList hostile = {
        Write("ps.wpg", testsupport::WpgWithPostScriptRecord(testsupport::LoopingPostScript())),
        Write("svg.wpg", testsupport::WpgWithPostScriptRecord(testsupport::SvgEmbedding(watch.PrivateFile(), watch.Url()))),
    };
    ASSERT_TRUE(window->LoadDocument(Write("base.gif", Frames(2)).toStdString()));

    class TPicked : public TFileDialogs {
    public:
        QStringList Files;
        QStringList GetOpenFileNames(QWidget*, const TFileDialogRequest&) override { return Files; }
    } dialogs;
    dialogs.Files = hostile;
    const TScopedFileDialogs dialogsScope(dialogs);
    window->ExecuteCommand(cmdFrameInsert);
    Drop(ListArea(), RowPoint(1), *FilesData(hostile));

    EXPECT_EQ(window->Model().Document().Frames()->ItemCount(), 2);
    EXPECT_EQ(window->EntryCount(), 2);
    EXPECT_EQ(watch.ProgramsRun(), std::vector<std::string>{});
    EXPECT_FALSE(watch.PrivateFileOpened());
    EXPECT_FALSE(watch.ConnectionMade());
    EXPECT_EQ(watch.TemporaryFilesLeft(), std::vector<std::string>{});
}

TEST_F(FrameList, AGifDroppedOnAnEmptyWindowOpensIt)
{
    const QString anim = Write("anim.gif", Frames(3));
    const QString red = WritePicture("red.png", Qt::red);
    // Only a GIF file opens; the window takes nothing else.
    EXPECT_FALSE(Drop(window.get(), {20, 20}, *FilesData({red})));
    EXPECT_FALSE(Drop(window.get(), {20, 20}, *FilesData({anim, anim})));

    ASSERT_TRUE(Drop(window.get(), {20, 20}, *FilesData({anim})));
    EXPECT_EQ(window->Model().FileName(), anim.toStdString());
    EXPECT_EQ(window->EntryCount(), 3);
    EXPECT_FALSE(window->Model().Modified());
    // With a document open the window refuses further files; the list inserts them.
    EXPECT_FALSE(Drop(window.get(), {20, 20}, *FilesData({anim})));

    // Onto the empty list as well.
    window->ClearDocument();
    window->Model().SetHasDocument(false);
    ASSERT_TRUE(Drop(ListArea(), RowPoint(0), *FilesData({anim})));
    EXPECT_EQ(window->Model().FileName(), anim.toStdString());
    EXPECT_FALSE(window->Model().Modified());
}

TEST_F(FrameList, PicturesThenAnAnimationIntoAnEmptyWindowKeepEveryFrame)
{
    window->ClearDocument();
    const QString red = WritePicture("red.png", Qt::red);
    ASSERT_TRUE(Drop(ListArea(), RowPoint(0), *FilesData({red, Write("anim.gif", Frames(2))})));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Frame 1 - red.png", "Frame 2 - anim.gif", "Frame 3 - anim.gif"}));
    EXPECT_EQ(window->Model().Document().Frames()->ItemCount(), 3);
    EXPECT_TRUE(window->Model().HasDocument());
}

TEST_F(FrameList, DraggingEntriesSavesWhatTheSameMovesUpAndDownSave)
{
    struct Case {
        QList<int> dragged;
        int row;
        std::vector<std::pair<int, int>> moves; // (entry to select, command)
    };
    const std::vector<Case> cases{
        {{0}, 4, {{0, cmdFrameDown}, {1, cmdFrameDown}, {2, cmdFrameDown}}},
        {{2}, 0, {{2, cmdFrameUp}, {1, cmdFrameUp}}},
        {{3}, 1, {{3, cmdFrameUp}, {2, cmdFrameUp}}},
        {{0, 2}, 4, {{2, cmdFrameDown}, {0, cmdFrameDown}, {1, cmdFrameDown}}},
        {{1, 3}, 0, {{1, cmdFrameUp}, {3, cmdFrameUp}, {2, cmdFrameUp}}},
    };
    const std::string file = Write("four.gif", Frames(4)).toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(window->LoadDocument(file));
        window->ExecuteCommand(cmdPlay);
        std::unique_ptr<QMimeData> data(List().EntriesMimeData(c.dragged));
        ASSERT_TRUE(Drop(ListArea(), RowPoint(c.row), *data));
        EXPECT_TRUE(window->Model().Modified());
        EXPECT_TRUE(window->FPlaying);
        EXPECT_EQ(window->SelectedIndexes().size(), static_cast<std::size_t>(c.dragged.size()));
        const QByteArray dragged = Saved("dragged.gif");

        ASSERT_TRUE(window->LoadDocument(file));
        for (const auto& [entry, command] : c.moves) {
            window->SelectOnly(entry);
            window->ExecuteCommand(command);
        }
        EXPECT_EQ(dragged, Saved("moved.gif"));
        EXPECT_EQ(app::GetPlayCount(window->Model().Document()), 4);
    }

    // Dropped back where they are: no edit.
    ASSERT_TRUE(window->LoadDocument(file));
    std::unique_ptr<QMimeData> data(List().EntriesMimeData({1, 2}));
    Drop(ListArea(), RowPoint(2), *data);
    EXPECT_FALSE(window->Model().Modified());
    // Rows from another list, or no longer there, move nothing.
    auto foreign = std::make_unique<QMimeData>();
    foreign->setData("application/x-loopcraft-frame-entries", "1:2;0");
    EXPECT_FALSE(Drop(ListArea(), RowPoint(3), *foreign));
    std::unique_ptr<QMimeData> stale(List().EntriesMimeData({7}));
    EXPECT_FALSE(Drop(ListArea(), RowPoint(3), *stale));
    EXPECT_FALSE(window->Model().Modified());
}

TEST_F(FrameList, ThumbnailsShowEachFrameComposedAsPlaybackShowsIt)
{
    // Small: 32 pixels square, the 4 x 2 screen 32 x 16 in its middle rows.
    ASSERT_EQ(window->ThumbnailSize(), 32);
    struct Case {
        int disposal;
        QColor leftOfSecond; // where the second frame leaves the first one's place
    };
    for (const Case& c : {Case{1, Qt::red}, Case{2, Qt::white}}) {
        SCOPED_TRACE(c.disposal);
        ASSERT_TRUE(window->LoadDocument(Write("two.gif", RedThenGreenSquare(c.disposal)).toStdString()));
        ASSERT_TRUE(ThumbnailsDone());
        EXPECT_EQ(ThumbnailPixel(0, 8, 16), QColor(Qt::red));
        EXPECT_EQ(ThumbnailPixel(0, 24, 16), QColor(Qt::red));
        EXPECT_EQ(ThumbnailPixel(1, 8, 16), c.leftOfSecond);
        EXPECT_EQ(ThumbnailPixel(1, 24, 16), QColor(0, 160, 0));
        EXPECT_EQ(ThumbnailPixel(1, 16, 2).alpha(), 0); // outside the screen
    }

    // An edit makes them again: the square first, on the screen's own colour.
    window->SelectOnly(1);
    window->ExecuteCommand(cmdFrameUp);
    ASSERT_TRUE(ThumbnailsDone());
    EXPECT_EQ(ThumbnailPixel(0, 8, 16), QColor(Qt::white));
    EXPECT_EQ(ThumbnailPixel(0, 24, 16), QColor(0, 160, 0));
    EXPECT_EQ(ThumbnailPixel(1, 8, 16), QColor(Qt::red));

    // The pictures come from the document, not its file: deleting the file while it is open,
    // editing, and saving again all keep them.
    ASSERT_TRUE(QFile::remove(folder.filePath("two.gif")));
    window->SelectOnly(0);
    window->ExecuteCommand(cmdFrameDown);
    ASSERT_TRUE(ThumbnailsDone());
    EXPECT_EQ(ThumbnailPixel(0, 8, 16), QColor(Qt::red));
    Saved("two.gif");
    window->SelectOnly(1);
    window->ExecuteCommand(cmdFrameUp);
    ASSERT_TRUE(ThumbnailsDone());
    EXPECT_EQ(ThumbnailPixel(0, 24, 16), QColor(0, 160, 0));
    EXPECT_EQ(ThumbnailPixel(1, 8, 16), QColor(Qt::red));
    window->Action(cmdUndo)->trigger();
    ASSERT_TRUE(ThumbnailsDone());
    EXPECT_EQ(ThumbnailPixel(0, 8, 16), QColor(Qt::red));
}

TEST_F(FrameList, ThumbnailSizeAppliesAndIsRemembered)
{
    ASSERT_TRUE(window->LoadDocument(Write("three.gif", Frames(3)).toStdString()));
    EXPECT_TRUE(window->Action(cmdThumbnailsSmall)->isChecked());

    window->Action(cmdThumbnailsLarge)->trigger();
    EXPECT_TRUE(window->Action(cmdThumbnailsLarge)->isChecked());
    EXPECT_FALSE(window->Action(cmdThumbnailsSmall)->isChecked());
    EXPECT_EQ(List().iconSize(), QSize(96, 96));
    ASSERT_TRUE(ThumbnailsDone());
    EXPECT_EQ(ThumbnailPixel(2, 48, 48), QColor(0, 0, 255));
    EXPECT_GE(List().visualRect(List().model()->index(0, 0)).height(), 96);
    EXPECT_EQ(settings.Value(app::SettingsKeyPath, "ThumbnailSize"), "96");

    window->Action(cmdThumbnailsNone)->trigger();
    EXPECT_TRUE(List().model()->index(0, 0).data(Qt::DecorationRole).value<QPixmap>().isNull());
    EXPECT_FALSE(window->ThumbnailsPending());
    EXPECT_LT(List().visualRect(List().model()->index(0, 0)).height(), 32);

    // A new window starts with the remembered choice; a value no choice has gives the default.
    const struct {
        const char* stored;
        int tag;
        int size;
    } remembered[] = {{"0", cmdThumbnailsNone, 0}, {"64", cmdThumbnailsMedium, 64}, {"50", cmdThumbnailsSmall, 32}};
    for (const auto& r : remembered) {
        settings.SetValue(app::SettingsKeyPath, "ThumbnailSize", r.stored);
        TfrmGifMain next;
        EXPECT_TRUE(next.Action(r.tag)->isChecked()) << r.stored;
        EXPECT_EQ(next.ThumbnailSize(), r.size) << r.stored;
    }
}

} // namespace
