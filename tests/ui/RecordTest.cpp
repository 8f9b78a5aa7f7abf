// The Record window as a user runs it, on pictures a test source makes (no screen is read on the
// offscreen platform): the region frame and its fields, the countdown, Stop and Cancel, a screen
// that cannot be opened, and the recording as the main window's new untitled document, one step
// of the history.
#include "UiTestSupport.h"

#include "app/ScreenRecorder.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "support/GifBuilder.h"
#include "ui/GifMainForm.h"
#include "ui/MainCommands.h"
#include "ui/RecordForm.h"
#include "ui/RecordRegionFrame.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {

using namespace ui;

// Pictures of the size asked, a different grey at every picture.
class CountingScreen : public app::IScreenSource {
public:
    CountingScreen(int width, int height) : FWidth(width), FHeight(height) {}
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    std::unique_ptr<app::TCaptureBuffer> NewBuffer() override { return app::NewHeapCaptureBuffer(FWidth, FHeight); }
    void Grab(app::TCaptureBuffer& buffer) override
    {
        // Every byte of the buffer, four per pixel over width times height, gets the grab count
        // times 16, kept to eight bits. Grabs 0, 1 and 2 give 0, 16 and 32, and grab 16 wraps back
        // to 0. The atomic post-increment gives each call its own count.
        std::memset(buffer.Pixels, (FGrabs++ * 16) & 0xff, static_cast<std::size_t>(FWidth) * FHeight * 4);
    }

private:
    int FWidth;
    int FHeight;
    std::atomic<int> FGrabs{0};
};

// Each test swaps in its own screen opener and puts the earlier one back afterwards, so no test
// sees another test's opener.
class RecordWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The current opener is kept before it is replaced, so TearDown can restore whatever was
        // installed before this test.
        FSavedOpener = ScreenOpener();
        // The replacement logs every request before anything else, so a refused open still counts
        // as one request. It throws ERecordError while Refuse is set. Otherwise it returns a
        // screen of the asked region's size, or 64 x 48 for the whole screen.
        ScreenOpener() = [this](const TRecordRequest& request) -> std::unique_ptr<app::IScreenSource> {
            Requests.push_back(request);
            if (Refuse)
                throw app::ERecordError("There is no screen here");
            // A 200 x 100 region gives a 200 x 100 source. The whole screen always gives 64 wide,
            // which the document test checks as the recording's width.
            return std::make_unique<CountingScreen>(request.WholeScreen ? 64 : request.Region.width(),
                                                    request.WholeScreen ? 48 : request.Region.height());
        };
    }
    void TearDown() override { ScreenOpener() = FSavedOpener; }

    // Records for a moment with no countdown and stops, as a user pressing Record, then Stop.
    static void RecordAndStop(TfrmRecord& window)
    {
        window.spinCountdown->setValue(0);
        window.btnRecord->click();
        ASSERT_EQ(window.State(), TfrmRecord::TState::Recording);
        // The predicate never holds, so WaitFor uses its whole 350 ms timeout. That pause falls
        // while the window is in the Recording state.
        uitest::WaitFor([] { return false; }, 350);
        window.btnStop->click();
    }

    std::vector<TRecordRequest> Requests;
    bool Refuse = false;
    platform::TRecordingServices FServices;
    // This is declared after FServices, so it is built after it and torn down before it. While a
    // test runs, message boxes land in FServices.Messages and their answers come from
    // FServices.Answers.
    platform::TScopedServices FServicesScope{FServices};

private:
    TOpenScreen FSavedOpener;
};

TEST_F(RecordWindow, TheFrameAndTheFieldsShowTheSameRegion)
{
    TfrmRecord window;
    window.show();
    ASSERT_TRUE(window.optRegion->isChecked());
    EXPECT_TRUE(window.frmRegion->isVisible());
    window.spinX->setValue(30);
    window.spinY->setValue(40);
    window.spinWidth->setValue(200);
    window.spinHeight->setValue(100);
    // The frame's region is exactly what the four spin boxes hold.
    EXPECT_EQ(window.frmRegion->Region(), QRect(30, 40, 200, 100));
    // The border and the label lie outside the region: they are never recorded.
    EXPECT_EQ(window.frmRegion->geometry(),
              QRect(30 - TRecordRegionFrame::Border, 40 - TRecordRegionFrame::Border - TRecordRegionFrame::LabelHeight,
                    200 + 2 * TRecordRegionFrame::Border,
                    100 + 2 * TRecordRegionFrame::Border + TRecordRegionFrame::LabelHeight));
    // The binding works both ways: moving the frame rewrites the spin boxes and the request.
    window.frmRegion->SetRegion(QRect(50, 60, 120, 90));
    EXPECT_EQ(window.spinX->value(), 50);
    EXPECT_EQ(window.spinHeight->value(), 90);
    EXPECT_EQ(window.Request().Region, QRect(50, 60, 120, 90));

    // Choosing the whole screen hides the frame, greys the region fields and marks the request as
    // whole-screen.
    window.optWholeScreen->setChecked(true);
    EXPECT_FALSE(window.frmRegion->isVisible());
    EXPECT_FALSE(window.spinX->isEnabled());
    EXPECT_TRUE(window.Request().WholeScreen);
}

TEST_F(RecordWindow, TheCountdownRunsBeforeTheFirstPictureAndStopEndsIt)
{
    TfrmRecord window;
    window.show();
    window.spinCountdown->setValue(2);
    window.btnRecord->click();
    // A countdown of 2 starts in the Counting state with the 2 shown. The screen is not opened
    // yet.
    EXPECT_EQ(window.State(), TfrmRecord::TState::Counting);
    EXPECT_TRUE(window.lblStatus->text().contains("2"));
    EXPECT_FALSE(window.btnRecord->isEnabled());
    EXPECT_TRUE(Requests.empty()); // nothing is read while counting down
    // The timer slot is called directly, so no real second passes. Each call counts down by one.
    window.tmrCountdownTimer();
    EXPECT_TRUE(window.lblStatus->text().contains("1"));
    EXPECT_EQ(window.State(), TfrmRecord::TState::Counting);
    // Stop during the countdown goes back without recording.
    window.btnStop->click();
    EXPECT_EQ(window.State(), TfrmRecord::TState::Ready);
    EXPECT_FALSE(window.tmrCountdown->isActive());
    EXPECT_TRUE(Requests.empty());

    // The countdown is still 2 from before, so two ticks reach Recording. The screen is opened
    // only then, once, with the region request.
    window.btnRecord->click();
    window.tmrCountdownTimer();
    window.tmrCountdownTimer();
    ASSERT_EQ(window.State(), TfrmRecord::TState::Recording);
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_FALSE(Requests[0].WholeScreen);
    EXPECT_TRUE(window.frmRegion->Recording());
    EXPECT_TRUE(window.btnStop->isEnabled());
    uitest::WaitFor([] { return false; }, 300);
    // After about 300 ms one recording tick puts the elapsed time in the status. It is under a
    // second, so it reads 0:00.
    window.tmrRecordingTimer();
    EXPECT_TRUE(window.lblStatus->text().startsWith("Recording 0:00")) << window.lblStatus->text().toStdString();
    window.btnStop->click();
    // Stop while recording accepts the dialog. TakeDocument then hands over the recording, with
    // its frames as wide as the region field.
    EXPECT_EQ(window.result(), QDialog::Accepted);
    const std::unique_ptr<gif::TGIFImage> document = window.TakeDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_GE(document->Frames()->ItemCount(), 2);
    EXPECT_EQ(document->Frame(0)->Width(), window.spinWidth->value());
}

TEST_F(RecordWindow, CancelAndAScreenThatCannotBeOpenedLeaveNoRecording)
{
    TfrmRecord window;
    window.show();
    window.spinCountdown->setValue(0);
    window.btnRecord->click();
    ASSERT_EQ(window.State(), TfrmRecord::TState::Recording);
    // Cancel during recording drops what was taken and goes back to Ready. It leaves the window
    // open and has no document to take.
    window.btnCancel->click();
    EXPECT_EQ(window.State(), TfrmRecord::TState::Ready);
    EXPECT_EQ(window.TakeDocument(), nullptr);
    EXPECT_TRUE(window.isVisible());

    // With Refuse set the opener throws, so Record stays in Ready. The error's own text shows in
    // exactly one error box.
    Refuse = true;
    window.btnRecord->click();
    EXPECT_EQ(window.State(), TfrmRecord::TState::Ready);
    ASSERT_EQ(FServices.Messages.size(), 1u);
    EXPECT_NE(FServices.Messages[0].Text.find("There is no screen here"), std::string::npos);
    EXPECT_EQ(FServices.Messages[0].Kind, platform::TMsgDlgType::mtError);

    // Cancel with nothing under way closes the window.
    window.btnCancel->click();
    EXPECT_EQ(window.result(), QDialog::Rejected);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(RecordWindow, TheRecordingOpensAsANewUntitledDocumentThatUndoTakesBack)
{
    QTemporaryDir folder;
    const std::string file = folder.filePath("before.gif").toStdString();
    testsupport::GifBuilder gif;
    // The file is a one-frame 4 x 4 GIF with a two-grey table. Its width of 4 tells it apart from
    // the 64-wide recording after Undo.
    gif.Screen(4, 4).GlobalTable(testsupport::Greys(2)).Image(0, 0, 4, 4, testsupport::ByteVector(16, 1));
    testsupport::WriteFile(file, gif.Trailer().Bytes());
    TfrmGifMain main;
    ASSERT_TRUE(main.Model().Open(file));

    bool seen = false;
    // The handler answers the next TfrmRecord shown, and seen proves that it ran.
    uitest::AnswerNextDialog<TfrmRecord>(
        [](TfrmRecord& window) {
            window.optWholeScreen->setChecked(true);
            RecordAndStop(window);
        },
        &seen);
    main.ExecuteCommand(cmdRecord);
    ASSERT_TRUE(seen);
    app::TEditModel& model = main.Model();
    // An empty file name and the modified flag make the recording a new untitled document, not an
    // edit saved over the opened file.
    EXPECT_TRUE(model.FileName().empty());
    EXPECT_TRUE(model.Modified());
    ASSERT_GE(model.FrameCount(), 2);
    EXPECT_EQ(model.Document().Width(), 64);
    EXPECT_EQ(model.Frames()[0].Source, app::RecordingSourceName());
    // The whole recording is one history step, Record, so a single Undo takes it back.
    ASSERT_EQ(model.UndoEdit(), app::TEditId::Record);
    EXPECT_STREQ(app::EditName(app::TEditId::Record), "Record Screen");

    // Undo restores both the opened file's name and its 4-wide document. Redo brings the untitled
    // recording back.
    model.Undo();
    EXPECT_EQ(model.FileName(), file);
    EXPECT_EQ(model.Document().Width(), 4);
    model.Redo();
    EXPECT_TRUE(model.FileName().empty());
    EXPECT_EQ(model.Document().Width(), 64);

    // Cancelled, the document stays as it was (its changes are not saved first: No).
    const int frames = model.FrameCount();
    FServices.Answers.push_back(platform::TMsgDlgBtn::mbNo);
    bool asked = false;
    uitest::AnswerNextDialog<TfrmRecord>([](TfrmRecord& window) { window.btnCancel->click(); }, &asked);
    main.ExecuteCommand(cmdRecord);
    EXPECT_TRUE(asked);
    // The frame count and the last history step are unchanged, so a cancelled recording adds no
    // step.
    EXPECT_EQ(model.FrameCount(), frames);
    EXPECT_EQ(model.UndoEdit(), app::TEditId::Record);
}

} // namespace
