#pragma once
// The Record window: what to record (the whole screen or a region, shown by a frame around it on
// the screen), how many pictures a second, for how long, with or without the pointer; then a
// countdown, the recording with its time and the pictures left out, Stop, and the recording made
// into frames. The window runs the recorder of the app layer; the frames become the main window's
// new document.
#include "app/ScreenCapture.h"
#include "app/ScreenRecorder.h"

#include <QDialog>
#include <QRect>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

namespace gif {
class TGIFImage;
}

namespace ui {

class TGlobalStopKey;
class TRecordRegionFrame;

// What to record, as the window's fields say.
struct TRecordRequest {
    bool WholeScreen = true;
    QRect Region; // in the screen's pixels
    bool Cursor = false;
};

// Opens the screen as the request says; raises app::ERecordError when it cannot be recorded.
using TOpenScreen = std::function<std::unique_ptr<app::IScreenSource>(const TRecordRequest&)>;
// The opener the Record window uses: the X11 display the program runs on, or on a Wayland desktop
// the desktop portal's screen cast. Tests replace it.
TOpenScreen& ScreenOpener();

class TfrmRecord : public QDialog {
    Q_OBJECT
public:
    enum class TState { Ready, Counting, Recording, Making };

    explicit TfrmRecord(QWidget* parent = nullptr);
    ~TfrmRecord() override;

    TState State() const { return FState; }
    // Once accepted: the recording as a document, which the caller takes.
    std::unique_ptr<gif::TGIFImage> TakeDocument();
    // The pictures the last recording left out.
    int DroppedFrames() const { return FDropped; }
    TRecordRequest Request() const;

    QRadioButton* optWholeScreen;
    QRadioButton* optRegion;
    QLabel* lblX;
    QSpinBox* spinX;
    QLabel* lblY;
    QSpinBox* spinY;
    QLabel* lblWidth;
    QSpinBox* spinWidth;
    QLabel* lblHeight;
    QSpinBox* spinHeight;
    QLabel* lblFps;
    QSpinBox* spinFps;
    QLabel* lblDuration;
    QSpinBox* spinDuration;
    QLabel* lblCountdown;
    QSpinBox* spinCountdown;
    QCheckBox* chkCursor;
    QLabel* lblStatus;
    QPushButton* btnRecord;
    QPushButton* btnStop;
    QPushButton* btnCancel;
    TRecordRegionFrame* frmRegion;
    QTimer* tmrCountdown;
    QTimer* tmrRecording;

    // The handlers, as the buttons and timers call them.
    void btnRecordClick();
    void btnStopClick();
    void btnCancelClick();
    void tmrCountdownTimer();
    void tmrRecordingTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reject() override;

private:
    void SetState(TState state);
    void ShowRegionFields();
    void FieldsChanged();
    void FrameMoved(const QRect& region);
    void StartRecording();
    void FinishRecording();

    TState FState = TState::Ready;
    int FSecondsLeft = 0;
    int FDropped = 0;
    bool FCancelMaking = false;
    bool FSyncing = false;
    bool FGlobalStop = false; // the stop key works anywhere on the desktop
    std::unique_ptr<app::TScreenRecorder> FRecorder;
    std::unique_ptr<gif::TGIFImage> FDocument;
    std::unique_ptr<TGlobalStopKey> FStopKey;
};

} // namespace ui
