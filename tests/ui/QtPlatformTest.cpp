// The Qt side of the service hooks: message boxes, cursors, the settings store on QSettings, the
// painter's wake-up of the GUI thread, the clipboard mirror and the file dialog filters.
#include "UiTestSupport.h"

#include "app/Settings.h"
#include "gif/Document.h"
#include "platform/Clipboard.h"
#include "platform/Threads.h"
#include "ui/FileDialogs.h"
#include "ui/QtPlatform.h"

#include <QClipboard>
#include <QCursor>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace ui;
using platform::TMsgDlgBtn;
using platform::TMsgDlgType;

TEST(QtServices, MessageBoxShowsKindButtonsAndDefaultAndReturnsTheAnswer)
{
    TQtServices services;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption, text;
    QAbstractButton* defaultButton = nullptr;
    QAbstractButton* escapeButton = nullptr;
    QAbstractButton* noButton = nullptr;
    QAbstractButton* cancelButton = nullptr;
    int buttons = 0;
    // The handler records the box's icon, caption, text, buttons and its default and escape
    // buttons while the box is open, then clicks Yes, so the MessageBox call below returns only
    // after that click and its answer can be compared with what the box showed.
    uitest::AnswerNextDialog<QMessageBox>([&](QMessageBox& box) {
        icon = box.icon();
        caption = box.windowTitle();
        text = box.text();
        buttons = static_cast<int>(box.buttons().size());
        defaultButton = box.defaultButton();
        escapeButton = box.escapeButton();
        noButton = box.button(QMessageBox::No);
        cancelButton = box.button(QMessageBox::Cancel);
        box.button(QMessageBox::Yes)->click();
    });
    // mbNo is requested as the default button. The test expects the Yes/No/Cancel set to give
    // exactly three buttons, with No as the box's default and Cancel as its escape button.
    const TMsgDlgBtn answer =
        services.MessageBox("Would you like to save the changes to the UNTITLED Image ?", "Confirm",
                            TMsgDlgType::mtConfirmation, platform::mbYesNoCancel, TMsgDlgBtn::mbNo);
    EXPECT_EQ(answer, TMsgDlgBtn::mbYes);
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(caption.toStdString(), "Confirm");
    EXPECT_EQ(text.toStdString(), "Would you like to save the changes to the UNTITLED Image ?");
    EXPECT_EQ(buttons, 3);
    ASSERT_NE(defaultButton, nullptr);
    // Default and escape are compared by button pointer, so a default set on any other button
    // would fail here even with the right answer returned.
    EXPECT_EQ(defaultButton, noButton);
    EXPECT_EQ(escapeButton, cancelButton);

    // Escape answers Cancel.
    uitest::AnswerNextDialog<QMessageBox>([](QMessageBox& box) { box.reject(); });
    // reject() acts as Escape. With Yes/No/Cancel the result is mbCancel, not the mbYes passed as
    // the default.
    EXPECT_EQ(services.MessageBox("t", "c", TMsgDlgType::mtWarning, platform::mbYesNoCancel, TMsgDlgBtn::mbYes),
              TMsgDlgBtn::mbCancel);
    // A warning notice with OK only: its icon, and OK from Escape too.
    uitest::AnswerNextDialog<QMessageBox>([&icon](QMessageBox& box) {
        icon = box.icon();
        box.reject();
    });
    // With OK only, a rejected box still answers mbOK, and mtWarning maps to Qt's Warning icon.
    EXPECT_EQ(services.MessageBox("t", "c", TMsgDlgType::mtWarning, platform::mbOKOnly, TMsgDlgBtn::mbOK),
              TMsgDlgBtn::mbOK);
    EXPECT_EQ(icon, QMessageBox::Warning);
}

TEST(QtServices, BusyCursorsOverrideTheCursorUntilTheDefaultReturns)
{
    TQtServices services;
    // The scope installs the Qt services, so TCursorGuard reaches QApplication's override cursor;
    // without it the guards would not touch Qt.
    platform::TScopedServices scope(services);
    {
        platform::TCursorGuard busy;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            // The nested guard swaps in the app-start cursor, and its destruction restores the
            // outer WaitCursor rather than clearing the override. Only the outer guard's end
            // leaves no override cursor at all.
            platform::TCursorGuard starting(platform::TCursor::crAppStart);
            EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        }
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(QtSettingsStore, StringsPersistInTheFileAndOtherTypesReadAsUnreadable)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("settings.ini");
    // Only the last backslash-separated segment of this key names the INI group, as
    // SettingsGroupOf at the end checks.
    const std::string key = "Software\\Tollbeck Software\\Loopcraft\\Settings";
    {
        TQtSettingsStore store(file);
        auto opened = store.OpenKey(key, true);
        ASSERT_NE(opened, nullptr);
        EXPECT_TRUE(opened->WriteString("PaletteType", "2"));
        EXPECT_TRUE(opened->WriteString("ClipDefault", "1"));
    }
    {
        // The first store has been destroyed at the end of its block, so this raw reader sees its
        // writes in the file under "Settings/".
        QSettings raw(file, QSettings::IniFormat);
        EXPECT_EQ(raw.value("Settings/PaletteType").toString().toStdString(), "2");
        // A byte array is not a string value, so ReadString must report it as absent rather than
        // return its bytes as text.
        raw.setValue("Settings/MaxColorCount", QByteArray("\x01\x02", 2)); // not a string
    }
    TQtSettingsStore again(file);
    auto opened = again.OpenKey(key, false);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->ReadString("PaletteType"), std::optional<std::string>("2"));
    EXPECT_EQ(opened->ReadString("ClipDefault"), std::optional<std::string>("1"));
    EXPECT_EQ(opened->ReadString("MaxColorCount"), std::nullopt);
    EXPECT_EQ(opened->ReadString("DitherMethod"), std::nullopt);
    // A key that does not exist opens only with creation allowed.
    EXPECT_EQ(again.OpenKey("Software\\Tollbeck Software\\Loopcraft\\Elsewhere", false), nullptr);
    EXPECT_NE(again.OpenKey("Software\\Tollbeck Software\\Loopcraft\\Elsewhere", true), nullptr);
    EXPECT_EQ(SettingsGroupOf(key).toStdString(), "Settings");
}

// Execute runs on the worker thread and hands the lambda to Synchronize. RanOn is written before
// the atomic Ran is set, so once the test sees Ran true and has joined the thread, RanOn holds the
// thread that served the call.
class SynchronizingThread : public platform::TThread {
public:
    std::atomic<bool> Ran{false};
    std::thread::id RanOn;

protected:
    void Execute() override
    {
        Synchronize([this] {
            RanOn = std::this_thread::get_id();
            Ran = true;
        });
    }
};

TEST(QtSettingsStore, TheProgramsSettingsReadBackThroughIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("Loopcraft.conf");
    {
        TQtSettingsStore store(file);
        platform::TScopedSettingsStore scope(store);
        // Nothing stored yet: the defaults.
        EXPECT_EQ(app::ReadPaletteSettings(), app::TPaletteSettings{});
        app::WritePaletteSettings(app::TPaletteSettings{0, 64, 1, 128, true});
        app::WriteFrameSizeSettings(app::TFrameSizeSettings{true, true});
    }
    // Strings exactly as the store encodes them, in group "Settings".
    QSettings raw(file, QSettings::IniFormat);
    // Numbers are stored as decimal strings and true as "1": the written 64 appears as "64" and
    // the true flags as "1".
    EXPECT_EQ(raw.value("Settings/PaletteType").toString().toStdString(), "0");
    EXPECT_EQ(raw.value("Settings/MaxColorCount").toString().toStdString(), "64");
    EXPECT_EQ(raw.value("Settings/PaletteDefaults").toString().toStdString(), "1");
    EXPECT_EQ(raw.value("Settings/ClipDefault").toString().toStdString(), "1");
    // The raw writer overwrites two values with text the readers must reject, and sync() flushes
    // the file before the second store opens it.
    raw.setValue("Settings/DitherMethod", "abc");
    raw.setValue("Settings/ClipFrame", "True");
    raw.sync();

    TQtSettingsStore again(file);
    platform::TScopedSettingsStore scope(again);
    const app::TPaletteSettings read = app::ReadPaletteSettings();
    EXPECT_EQ(read.PaletteType, 0);
    EXPECT_EQ(read.MaxColorCount, 64);
    EXPECT_EQ(read.DitherMethod, 0); // not a number: the default
    EXPECT_EQ(read.MaxImportCount, 128);
    EXPECT_TRUE(read.PaletteDefaults);
    const app::TFrameSizeSettings frameSize = app::ReadFrameSizeSettings();
    EXPECT_TRUE(frameSize.ClipDefault);
    EXPECT_FALSE(frameSize.ClipFrame); // only "1" reads as true
}

TEST(QtPlatform, SynchronizedCallsFromAnotherThreadRunOnTheGuiThread)
{
    SynchronizingThread worker;
    worker.Start();
    // The worker waits inside Synchronize until the GUI thread's event loop serves the call:
    // only the queued wake-up brings it there, nothing here calls CheckSynchronize.
    EXPECT_TRUE(uitest::WaitFor([&] { return worker.Ran.load(); }));
    // WaitFor here joins the worker, so RanOn is read only after the thread has finished writing
    // it.
    worker.WaitFor();
    // The call ran on the test's own thread, the GUI thread, not on the worker.
    EXPECT_EQ(worker.RanOn, std::this_thread::get_id());
}

TEST(QtPlatform, TheGifClipboardFormatIsMirroredAsImageGif)
{
    const std::vector<std::uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3};
    // Setting data in the GIF clipboard format must also place the same bytes under the
    // "image/gif" MIME type on the Qt clipboard, byte for byte.
    ASSERT_TRUE(platform::Clipboard().SetData(gif::GifClipboardFormat(), bytes));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasFormat("image/gif"));
    const QByteArray mirrored = data->data("image/gif");
    EXPECT_EQ(std::vector<std::uint8_t>(mirrored.begin(), mirrored.end()), bytes);
}

// QtFilter turns "description|patterns" pairs into Qt's "description (patterns)" entries joined by
// ";;". A description that already ends in its patterns is not repeated, semicolons between
// patterns become spaces, a trailing "|" adds no empty entry, and an empty filter stays empty. For
// example "A|*.a|B|*.b" gives "A (*.a);;B (*.b)".
TEST(FileDialogs, FiltersBecomeQtFilters)
{
    struct Case {
        const char* filter;
        const char* expected;
    } cases[] = {
        {"A|*.a|B|*.b", "A (*.a);;B (*.b)"},
        {"Gif Files (*.gif)|*.gif", "Gif Files (*.gif)"},
        {"All (*.gif;*.jpg)|*.gif;*.jpg|GIF Image (*.gif)|*.gif|", "All (*.gif *.jpg);;GIF Image (*.gif)"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtFilter(c.filter).toStdString(), c.expected) << c.filter;
}

} // namespace
