// What the main window remembers between sessions: the File menu's recent files, the window's
// place on the desktop, and the file named on the command line.
#include "UiTestSupport.h"

#include "app/SessionSettings.h"
#include "support/GifBuilder.h"
#include "platform/Services.h"
#include "platform/SettingsStore.h"
#include "ui/FileDialogs.h"
#include "ui/GifMainForm.h"
#include "ui/MainCommands.h"

#include <QAction>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;
using platform::TMsgDlgBtn;

// Store keys the program reads and writes: Stored() reads File1 to File8 under RecentKey, and the
// window's place is kept under WindowKey.
const char* const RecentKey = "Software\\Tollbeck Software\\Loopcraft\\Recent Files";
const char* const WindowKey = "Software\\Tollbeck Software\\Loopcraft\\Window";

// Save As answered with the names queued; Open is never asked here.
class SaveAsAnswers : public TFileDialogs {
public:
    std::vector<QString> Names;
    QStringList GetOpenFileNames(QWidget*, const TFileDialogRequest&) override { return {}; }
    QString GetSaveFileName(QWidget*, const TFileDialogRequest&) override
    {
        if (Names.empty())
            return {};
        QString name = Names.front();
        Names.erase(Names.begin());
        return name;
    }
};

// Members are built in declaration order, so the memory store, recording services and Save As
// answers are already installed when Start creates a window. The window therefore reads and writes
// only these test doubles.
class RecentFiles : public ::testing::Test {
protected:
    QTemporaryDir folder;
    platform::TMemorySettingsStore settings;
    platform::TScopedSettingsStore settingsScope{settings};
    platform::TRecordingServices services;
    platform::TScopedServices servicesScope{services};
    SaveAsAnswers saveAs;
    TScopedFileDialogs dialogsScope{saveAs};
    std::unique_ptr<TfrmGifMain> window;

    // Quit runs before the scopes are destroyed, so the window's closing still writes into this
    // fixture's store.
    ~RecentFiles() override { Quit(); }

    // A window as the program starts one, reading what the store holds now.
    TfrmGifMain& Start()
    {
        // Quitting any earlier window first makes its close write the recent list and window place
        // into the store before the new window reads them, as a program restart would.
        Quit();
        window = std::make_unique<TfrmGifMain>();
        return *window;
    }
    void Quit()
    {
        if (!window)
            return;
        // Clearing the modified flag keeps close from asking to save, which would record a message
        // and use up a queued answer.
        window->Model().SetModified(false); // closing asks nothing
        window->close();
        window.reset();
    }

    std::string Gif(const QString& name) const
    {
        // Each file is a one-frame 2x1 GIF with a two-grey global table, written into the
        // temporary folder; the full path is returned.
        testsupport::GifBuilder gif;
        gif.Screen(2, 1).GlobalTable(testsupport::Greys(2)).Image(0, 0, 2, 1, {0, 1});
        const std::string path = folder.filePath(name).toStdString();
        testsupport::WriteFile(path, gif.Trailer().Bytes());
        return path;
    }

    QMenu* Menu() const { return window->findChild<QMenu*>("mnuRecent"); }
    // The entries as the menu shows them: caption, then the status tip's full path.
    std::vector<std::pair<std::string, std::string>> Entries() const
    {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const QAction* action : Menu()->actions())
            entries.emplace_back(action->text().toStdString(), action->statusTip().toStdString());
        return entries;
    }
    std::vector<std::string> Stored() const
    {
        std::vector<std::string> files;
        // Slots run from File1 to File8; missing or empty slots are skipped, so the result holds
        // only the stored names, in slot order.
        for (int i = 1; i <= 8; ++i)
            if (const auto name = settings.Value(RecentKey, "File" + std::to_string(i)); name && !name->empty())
                files.push_back(*name);
        return files;
    }
    // at() throws when the entry does not exist, so choosing past the list's end fails the test
    // instead of reading out of range.
    void Choose(int entry) { Menu()->actions().at(entry)->trigger(); }
};

TEST_F(RecentFiles, OpeningAndSavingPutTheFileFirstMovingItUpAndKeepingEight)
{
    TfrmGifMain& main = Start();
    EXPECT_FALSE(Menu()->menuAction()->isEnabled());
    std::vector<std::string> files;
    // "c&d.gif" checks escaping: the menu must show its "&" doubled so it is not taken as an
    // accelerator.
    for (const char* name : {"a.gif", "b.gif", "c&d.gif", "e.gif", "f.gif", "g.gif", "h.gif", "i.gif", "j.gif"})
        files.push_back(Gif(name));
    for (const std::string& file : files)
        ASSERT_TRUE(main.LoadDocument(file));
    // Nine opened, eight kept: the first one opened fell off the end.
    EXPECT_EQ(Stored(), (std::vector<std::string>{files[8], files[7], files[6], files[5], files[4], files[3],
                                                  files[2], files[1]}));
    // Trace: after nine loads the list is j,i,h,g,f,e,c&d,b. Reopening c&d gives
    // c&d,j,i,h,g,f,e,b; reopening j gives j,c&d,i,h,g,f,e,b. Save As then puts saved.gif first
    // and pushes b off the eighth place.
    ASSERT_TRUE(main.LoadDocument(files[2]));
    ASSERT_TRUE(main.LoadDocument(files[8]));
    const std::string saved = folder.filePath("saved.gif").toStdString();
    saveAs.Names = {QString::fromStdString(saved)};
    main.Action(cmdSaveAs)->trigger();
    EXPECT_EQ(main.Model().FileName(), saved);
    main.Action(cmdSave)->trigger(); // saving it again keeps one entry

    EXPECT_TRUE(Menu()->menuAction()->isEnabled());
    // Captions are "&N" plus the file name with "&" doubled; the status tip holds the full path.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"&1 saved.gif", saved},   {"&2 j.gif", files[8]}, {"&3 c&&d.gif", files[2]}, {"&4 i.gif", files[7]},
        {"&5 h.gif", files[6]},    {"&6 g.gif", files[5]}, {"&7 f.gif", files[4]},    {"&8 e.gif", files[3]},
    };
    EXPECT_EQ(Entries(), expected);

    // The next start shows the same list.
    Start();
    EXPECT_EQ(Entries(), expected);
}

TEST_F(RecentFiles, MissingFilesLeaveTheListWhenTheMenuIsBuiltAndWhenOneFailsToOpen)
{
    const std::string a = Gif("a.gif"), b = Gif("b.gif"), c = Gif("c.gif");
    const std::string gone = folder.filePath("gone.gif").toStdString();
    // The stored list holds a file that does not exist. Building the menu at start drops it from
    // the menu and rewrites the store without it.
    app::WriteRecentFiles({a, gone, b, c});

    Start();
    EXPECT_EQ(Entries(), (std::vector<std::pair<std::string, std::string>>{
                             {"&1 a.gif", a}, {"&2 b.gif", b}, {"&3 c.gif", c}}));
    EXPECT_EQ(Stored(), (std::vector<std::string>{a, b, c}));

    // Removed while the menu showed it: choosing it says so, and the entry goes.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(b)));
    // Entry 1 is b. Opening fails, one "File Not Found" message is recorded, no document is
    // loaded, and b leaves both the store and the menu.
    Choose(1);
    ASSERT_EQ(services.Messages.size(), 1u);
    EXPECT_EQ(services.Messages[0].Caption, "File Not Found");
    EXPECT_FALSE(window->Model().HasDocument());
    EXPECT_EQ(Stored(), (std::vector<std::string>{a, c}));
    EXPECT_EQ(Entries().size(), 2u);

    // Removed behind the menu's back: the File menu's opening rebuilds it.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(a)));
    ASSERT_TRUE(QFile::remove(QString::fromStdString(c)));
    // Emitting the File menu's aboutToShow rebuilds the recent list. With every file gone the list
    // empties and the submenu is disabled.
    emit window->findChild<QMenu*>("mnuFile")->aboutToShow();
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(Stored().empty());
    EXPECT_FALSE(Menu()->menuAction()->isEnabled());
}

TEST_F(RecentFiles, ChoosingAnEntryAsksToSaveFirstThenOpensIt)
{
    const std::string a = Gif("a.gif"), b = Gif("b.gif");
    TfrmGifMain& main = Start();
    ASSERT_TRUE(main.LoadDocument(a));
    ASSERT_TRUE(main.LoadDocument(b));
    // Changing the delay marks the document modified, so choosing an entry must first ask to save
    // b.
    main.spinDelay->setValue(0.5);
    ASSERT_TRUE(main.Model().Modified());

    // Cancel stops the switch: b stays open and still modified.
    services.Answers = {TMsgDlgBtn::mbCancel};
    Choose(1);
    ASSERT_EQ(services.Messages.size(), 1u);
    EXPECT_EQ(services.Messages[0].Text, "Would you like to save the changes to b.gif ?");
    EXPECT_EQ(main.Model().FileName(), b);
    EXPECT_TRUE(main.Model().Modified());

    // No discards the changes and opens entry 1, which is a because b is first. a then moves to
    // the top, giving a,b in the store.
    services.Answers = {TMsgDlgBtn::mbNo};
    Choose(1);
    EXPECT_EQ(main.Model().FileName(), a);
    EXPECT_FALSE(main.Model().Modified());
    EXPECT_EQ(main.EntryCount(), 1);
    EXPECT_EQ(main.windowTitle().toStdString(), "Tollbeck Loopcraft Version 7.0 - " + a);
    EXPECT_EQ(Stored(), (std::vector<std::string>{a, b}));
}

TEST_F(RecentFiles, TheWindowsPlaceIsStoredOnClosingAndRestoredOnScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    TfrmGifMain& first = Start();
    // No place is stored until a shown window closes.
    EXPECT_FALSE(settings.KeyExists(WindowKey)); // nothing stored: the designed size, centred
    first.show();
    const QRect place(screen.left() + 20, screen.top() + 10, 560, 450);
    first.setGeometry(place);
    Quit();
    EXPECT_EQ(settings.Value(WindowKey, "Left"), std::to_string(place.left()));
    EXPECT_EQ(settings.Value(WindowKey, "Width"), "560");
    EXPECT_EQ(settings.Value(WindowKey, "Maximized"), "0");
    // The next start restores exactly the stored place.
    EXPECT_EQ(Start().geometry(), place);

    // Maximized: the normal place is kept for when it is restored.
    window->show();
    // Maximized, the stored width is still 560, so the normal place survives for when the window
    // is restored.
    window->showMaximized();
    ASSERT_TRUE(uitest::WaitFor([&] { return window->isMaximized(); }));
    Quit();
    EXPECT_EQ(settings.Value(WindowKey, "Maximized"), "1");
    EXPECT_EQ(settings.Value(WindowKey, "Width"), "560");
    EXPECT_TRUE(Start().windowState() & Qt::WindowMaximized);
    Quit();

    // A place on a screen that is gone comes back onto the one there is.
    app::WriteWindowPlacement({screen.right() + 3000, screen.top() + 40, 560, 450, false});
    EXPECT_TRUE(screen.contains(Start().geometry()));
    EXPECT_EQ(window->size(), QSize(560, 450));
    Quit();
    // A window never shown leaves the stored place alone.
    app::WriteWindowPlacement({screen.left() + 7, screen.top() + 9, 560, 450, false});
    // This window is never shown, so its close must leave the stored left edge untouched.
    Start().setGeometry(screen.left() + 30, screen.top() + 30, 600, 500);
    Quit();
    EXPECT_EQ(settings.Value(WindowKey, "Left"), std::to_string(screen.left() + 7));
}

TEST(WindowPlacement, ASavedPlaceIsKeptWholeOnAScreen)
{
    const QList<QRect> screens = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
    struct Case {
        const char* name;
        QRect saved;
        QRect placed;
    };
    // Traces: "past the right edge" ends at 3600 against the second screen's right edge of 3200,
    // so it moves left to 2600. "Across both" overlaps the primary by 120 and the second by 480,
    // so it moves onto the second at 1920. "Taller" is cut to 1024. "On no screen" is centred on
    // the first: (1920-600)/2 = 660 and (1040-500)/2 = 270.
    const Case cases[] = {
        {"on the primary", QRect(100, 50, 600, 500), QRect(100, 50, 600, 500)},
        {"on the second", QRect(2000, 100, 600, 500), QRect(2000, 100, 600, 500)},
        {"past the right edge", QRect(3000, 100, 600, 500), QRect(2600, 100, 600, 500)},
        {"above the top", QRect(100, -300, 600, 500), QRect(100, 0, 600, 500)},
        {"across both, mostly the second", QRect(1800, 100, 600, 500), QRect(1920, 100, 600, 500)},
        {"taller than its screen", QRect(2000, 0, 600, 1500), QRect(2000, 0, 600, 1024)},
        {"on no screen", QRect(-5000, -5000, 600, 500), QRect(660, 270, 600, 500)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceOnScreens(c.saved, screens), c.placed) << c.name;
}

TEST_F(RecentFiles, TheFileNamedOnTheCommandLineOpensRelativeToTheCurrentFolder)
{
    const std::string file = Gif("start.gif");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    // The first argument is the program, and the second is resolved against the current folder
    // into a full path. With the program name alone there is no document.
    const std::optional<std::string> named = CommandLineDocument({"loopcraft", "start.gif"});
    // The folder is restored before any assertion can end the test, so a failure does not leave
    // the process in the temporary folder.
    QDir::setCurrent(before);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(*named, file);
    EXPECT_FALSE(CommandLineDocument({"loopcraft"}).has_value());

    TfrmGifMain& main = Start();
    ASSERT_TRUE(main.LoadDocument(*named));
    EXPECT_EQ(main.windowTitle().toStdString(), "Tollbeck Loopcraft Version 7.0 - " + file);
    // Loading the named file also records it as the only recent file.
    EXPECT_EQ(Stored(), std::vector<std::string>{file});
    // The window wears the program's own icon, drawn from its SVG picture.
    EXPECT_FALSE(main.windowIcon().pixmap(32, 32).isNull());
}

} // namespace
