// The main window's AVI import as a user runs it: the file picked in the open dialog, the progress
// window with its Cancel, the refusals, and the result as an untitled animation.
#include "AviWriter.h"
#include "UiTestSupport.h"

#include "app/AVI.h"
#include "app/GifRoutines.h"
#include "app/SessionSettings.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "support/GifBuilder.h"
#include "ui/FileDialogs.h"
#include "ui/GifMainForm.h"
#include "ui/MainCommands.h"
#include "ui/ProgressForm.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace ui;
using platform::TMsgDlgType;

// The open dialog answers with Files every time.
class PickedFiles : public TFileDialogs {
public:
    QStringList Files;
    std::vector<TFileDialogRequest> Requests;
    QStringList GetOpenFileNames(QWidget*, const TFileDialogRequest& request) override
    {
        Requests.push_back(request);
        return Files;
    }
};

TfrmProgress* ProgressWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TfrmProgress*>(widget))
            return window;
    return nullptr;
}

// Serves window events as the editor does while the reader works, and looks at the windows then;
// PressCancel clicks the progress window's Cancel the first time it is served.
class ImportServices : public platform::TRecordingServices {
public:
    const TfrmGifMain* Main = nullptr;
    bool PressCancel = false;
    bool ProgressShown = false;
    bool MainEnabled = false;
    QString Status;
    QStringList Labels; // the progress window's status line each time events were served

    void ProcessMessages() override
    {
        TRecordingServices::ProcessMessages();
        if (TfrmProgress* window = ProgressWindow(); window != nullptr && window->isVisible()) {
            ProgressShown = true;
            Labels << window->lblFileName->text();
            if (PressCancel) {
                PressCancel = false;
                QTest::mouseClick(window->btnCancel, Qt::LeftButton);
            }
        }
        MainEnabled = MainEnabled || Main->isEnabled();
        Status = Main->StatusText(2);
        QApplication::processEvents();
    }
};

class MainImport : public ::testing::Test {
protected:
    QTemporaryDir folder;
    ImportServices services;
    platform::TScopedServices servicesScope{services};
    PickedFiles dialogs;
    TScopedFileDialogs dialogsScope{dialogs};
    TfrmGifMain window;
    std::string previous;

    MainImport()
    {
        services.Main = &window;
        window.show();
        // The document the import replaces: three frames from a file of their own.
        testsupport::GifBuilder gif;
        gif.Screen(4, 2).GlobalTable(testsupport::Greys(4));
        for (std::uint8_t v = 1; v <= 3; ++v)
            gif.Image(0, 0, 4, 2, {v, v, v, v, 0, 0, 0, 0});
        previous = Path("previous.gif");
        testsupport::WriteFile(previous, gif.Trailer().Bytes());
        window.LoadDocument(previous);
    }
    ~MainImport() override
    {
        window.Model().SetModified(false); // closing asks nothing
        window.close();
    }

    std::string Path(const char* name) const { return folder.filePath(name).toStdString(); }
    // Frames of 16 x 12 pixels at 15 frames a second.
    std::string Avi(const char* name, int frames)
    {
        avitest::TAviClip clip;
        clip.Frames = frames;
        clip.Colour = [](int f, int x, int y) {
            return static_cast<std::uint32_t>((x * 16) << 16 | (y * 20) << 8 | f * 40);
        };
        const std::string path = Path(name);
        if (const std::string failure = avitest::WriteAvi(path, clip); !failure.empty())
            throw std::runtime_error(failure);
        return path;
    }

    void ExpectPreviousDocument()
    {
        EXPECT_EQ(window.Model().Document().Frames()->ItemCount(), 3);
        EXPECT_EQ(window.EntryCount(), 3);
        EXPECT_EQ(window.Model().FileName(), previous);
        EXPECT_FALSE(window.Model().Modified());
        EXPECT_TRUE(window.isEnabled());
        EXPECT_FALSE(window.prgBar->isVisible());
        EXPECT_EQ(ProgressWindow(), nullptr);
    }
};

TEST_F(MainImport, PickedFileBecomesAnUntitledModifiedAnimation)
{
    dialogs.Files = {QString::fromStdString(Avi("clip.avi", 4))};
    // Each frame's conversion moves the bar, which then shows in the status bar.
    int barMovesShown = 0;
    QObject::connect(window.prgBar, &QProgressBar::valueChanged, [this, &barMovesShown](int value) {
        barMovesShown += value > 0 && window.prgBar->isVisible() && window.prgBar->parentWidget() == window.statusBar();
    });
    window.ExecuteCommand(cmdImportAVI);

    ASSERT_EQ(dialogs.Requests.size(), 1u);
    EXPECT_EQ(dialogs.Requests[0].Filter, "AVI Animations (*.avi)|*.avi");
    EXPECT_TRUE(services.Messages.empty());
    // While converting: the progress window up, the main window closed to input.
    EXPECT_TRUE(services.ProgressShown);
    EXPECT_FALSE(services.MainEnabled);
    EXPECT_GT(barMovesShown, 0);
    EXPECT_FALSE(window.prgBar->isVisible());
    EXPECT_EQ(services.Status, "Preparing clip.avi for AVI to GIF import...");
    EXPECT_TRUE(services.Labels.contains("Creating GIF frame 3...")) << services.Labels.join(" | ").toStdString();

    ASSERT_EQ(window.Model().Document().Frames()->ItemCount(), 4);
    EXPECT_EQ(window.EntryCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(app::FindControlRecord(*window.Model().Document().Frame(i))->DelayCentis(), 7); // 1/15 s
    EXPECT_TRUE(window.Model().FileName().empty());
    EXPECT_TRUE(window.windowTitle().endsWith(" - [UNTITLED]"));
    // Named after the video, not the temporary file the result was read from, which is not a
    // recent file either.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(window.EntryText(i, 0), QStringLiteral("Frame %1 - clip.avi").arg(i + 1));
    for (const std::string& recent : app::ReadRecentFiles())
        EXPECT_EQ(recent.find("~LC"), std::string::npos) << recent;
    EXPECT_TRUE(window.Model().Modified());
    EXPECT_TRUE(window.EntrySelected(0));
    EXPECT_DOUBLE_EQ(window.spinDelay->value(), 0.07);
    EXPECT_TRUE(window.isEnabled());
    EXPECT_TRUE(window.StatusText(2).isEmpty());
    EXPECT_EQ(ProgressWindow(), nullptr);

    // The import replaces a modified document only after the save question.
    services.Answers = {platform::TMsgDlgBtn::mbCancel};
    window.ExecuteCommand(cmdImportAVI);
    ASSERT_EQ(services.Messages.size(), 1u);
    EXPECT_EQ(services.Messages[0].Text, "Would you like to save the changes to the UNTITLED Image ?");
    EXPECT_EQ(dialogs.Requests.size(), 1u);
    EXPECT_EQ(window.Model().Document().Frames()->ItemCount(), 4);
}

TEST_F(MainImport, CancelKeepsTheDocument)
{
    const std::string path = Avi("long.avi", 12);
    services.PressCancel = true;
    EXPECT_FALSE(window.ImportAviFile(path));
    // Cancel came while the frames were read, and ended the reading there.
    EXPECT_EQ(services.Labels.first(), "Creating GIF frame 0...");
    EXPECT_FALSE(services.Labels.contains("Creating GIF frame 2..."));
    ASSERT_EQ(services.Messages.size(), 1u);
    EXPECT_EQ(services.Messages[0].Text, app::AviCancelledText);
    EXPECT_EQ(services.Messages[0].Kind, TMsgDlgType::mtInformation);
    ExpectPreviousDocument();
    EXPECT_TRUE(window.StatusText(2).isEmpty());
}

TEST_F(MainImport, RefusedAndFailedFilesKeepTheDocument)
{
    struct TCase {
        const char* Name;
        long ZeroBytes; // -1: a video without frames
        const char* Text;
        TMsgDlgType Kind;
        bool Converts; // whether the reader reached its frames
    };
    const TCase cases[] = {
        {"at-limit.avi", 500000, app::AviSizeLimitText, TMsgDlgType::mtInformation, false},
        {"under-limit.avi", 499999, "Failed to open AVI file", TMsgDlgType::mtError, false},
        {"empty.avi", -1, nullptr, TMsgDlgType::mtError, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string path = Path(c.Name);
        if (c.ZeroBytes >= 0)
            std::ofstream(path, std::ios::binary) << std::string(static_cast<std::size_t>(c.ZeroBytes), '\0');
        else
            path = Avi(c.Name, 0);
        services.Messages.clear();
        services.ProgressShown = false;
        EXPECT_FALSE(window.ImportAviFile(path));
        ASSERT_EQ(services.Messages.size(), 1u);
        EXPECT_EQ(services.Messages[0].Text, c.Text != nullptr ? c.Text : app::AviImportErrorText(path));
        EXPECT_EQ(services.Messages[0].Kind, c.Kind);
        EXPECT_EQ(services.ProgressShown, c.Converts);
        ExpectPreviousDocument();
    }
}

} // namespace
