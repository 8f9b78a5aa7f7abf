/*
 * Runs the Record dialog as a state machine of Ready, Counting, Recording and Making.
 * btnRecordClick starts a one-second countdown timer, or records at once when the countdown is
 * zero. StartRecording then opens the screen through ScreenOpener and starts an
 * app::TScreenRecorder, and a 200 ms timer polls its stats and its end. FinishRecording turns the
 * captured frames into a gif::TGIFImage kept in FDocument and accepts the dialog. SetState enables
 * the fields and buttons for each state and tells the region frame whether it counts down or
 * records, while the spin boxes and the frame mirror each other through FieldsChanged and
 * FrameMoved.
 */
#include "ui/RecordForm.h"

#include "app/ScreenRecorder.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "screencast/ScreenCast.h"
#include "ui/BuddyLabel.h"
#include "ui/GlobalStopKey.h"
#include "ui/RecordRegionFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

// Returns a reference to one function-local static opener, built on the first call; assigning
// through the reference changes what every later StartRecording uses.
TOpenScreen& ScreenOpener()
{
    static TOpenScreen opener = [](const TRecordRequest& request) -> std::unique_ptr<app::IScreenSource> {
        // On a Wayland desktop an X11 program sees only the other X11 programs' windows: the
        // portal is asked there even when Qt itself runs on Xwayland.
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || QGuiApplication::platformName().startsWith("wayland"))
            return screencast::OpenScreenCast(request.WholeScreen, request.Region, request.Cursor);
        // Past the Wayland test only the xcb platform is served; any other raises ERecordError as
        // ekUnsupported, which StartRecording catches and shows in a message box.
        if (QGuiApplication::platformName() != "xcb")
            throw app::ERecordError("Loopcraft records the screen of X11 and Wayland desktops, and this one (" +
                                        QGuiApplication::platformName().toStdString() + ") is neither",
                                    platform::TErrorKind::ekUnsupported);
        app::TX11Target target;
        target.Kind = request.WholeScreen ? app::TX11Target::TKind::Screen : app::TX11Target::TKind::Region;
        // The region is copied even when the kind is Screen.
        target.Region = {request.Region.x(), request.Region.y(), request.Region.width(), request.Region.height()};
        target.Cursor = request.Cursor;
        return app::OpenX11Screen(target);
    };
    return opener;
}

namespace {

// The spin box belongs to parent through Qt's ownership; acceleration makes a held arrow step
// faster.
QSpinBox* SpinBox(const char* name, int low, int high, int value, const QString& tip, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(low, high);
    spin->setValue(value);
    spin->setToolTip(tip);
    spin->setAccelerated(true);
    return spin;
}

// Truncates to whole seconds and does not wrap minutes into hours: 125.7 gives "2:05", 3725 gives
// "62:05".
QString Clock(double seconds)
{
    const int whole = static_cast<int>(seconds);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TfrmRecord::TfrmRecord(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmRecord");
    setWindowTitle(tr("Record Screen"));

    auto* grpWhat = new QGroupBox(tr("What to record"), this);
    grpWhat->setObjectName("grpWhat");
    optWholeScreen = new QRadioButton(tr("Whole &screen"), grpWhat);
    optWholeScreen->setObjectName("optWholeScreen");
    optWholeScreen->setToolTip(tr("Record everything the screen shows"));
    optRegion = new QRadioButton(tr("A re&gion of it:"), grpWhat);
    optRegion->setObjectName("optRegion");
    optRegion->setToolTip(tr("Record the part of the screen inside the frame; drag the frame or type its place and size"));
    optRegion->setChecked(true);
    spinX = SpinBox("spinX", 0, 65535, 100, tr("The region's left edge, in pixels from the screen's left"), grpWhat);
    spinY = SpinBox("spinY", 0, 65535, 100, tr("The region's top edge, in pixels from the screen's top"), grpWhat);
    // Width and height cannot go below TRecordRegionFrame::MinimumSide, the same floor a drag of
    // the frame keeps.
    spinWidth = SpinBox("spinWidth", TRecordRegionFrame::MinimumSide, 65535, 640, tr("The region's width in pixels"),
                        grpWhat);
    spinHeight = SpinBox("spinHeight", TRecordRegionFrame::MinimumSide, 65535, 360, tr("The region's height in pixels"),
                         grpWhat);
    lblX = BuddyLabel(tr("&X:"), "lblX", spinX, grpWhat);
    lblY = BuddyLabel(tr("&Y:"), "lblY", spinY, grpWhat);
    lblWidth = BuddyLabel(tr("&Width:"), "lblWidth", spinWidth, grpWhat);
    lblHeight = BuddyLabel(tr("&Height:"), "lblHeight", spinHeight, grpWhat);
    auto* whatLayout = new QGridLayout(grpWhat);
    whatLayout->addWidget(optWholeScreen, 0, 0, 1, 4);
    whatLayout->addWidget(optRegion, 1, 0, 1, 4);
    whatLayout->addWidget(lblX, 2, 0);
    whatLayout->addWidget(spinX, 2, 1);
    whatLayout->addWidget(lblY, 2, 2);
    whatLayout->addWidget(spinY, 2, 3);
    whatLayout->addWidget(lblWidth, 3, 0);
    whatLayout->addWidget(spinWidth, 3, 1);
    whatLayout->addWidget(lblHeight, 3, 2);
    whatLayout->addWidget(spinHeight, 3, 3);
    whatLayout->setColumnStretch(1, 1);
    whatLayout->setColumnStretch(3, 1);

    auto* grpHow = new QGroupBox(tr("How"), this);
    grpHow->setObjectName("grpHow");
    // The recorder takes its rate in hundredths, so the top is MaxRecordRateCentis / 100;
    // StartRecording multiplies back, 10 becoming 1000.
    spinFps = SpinBox("spinFps", 1, app::MaxRecordRateCentis / 100, 10,
                      tr("Pictures taken a second: more play smoother and make larger files"), grpHow);
    // Zero shows the special text and is passed to the recorder as a Duration of 0.
    spinDuration = SpinBox("spinDuration", 0, 3600, 0, tr("Stop by itself after this many seconds"), grpHow);
    spinDuration->setSpecialValueText(tr("until stopped"));
    spinDuration->setSuffix(tr(" s"));
    spinCountdown = SpinBox("spinCountdown", 0, 10, 3, tr("Seconds to wait after Record before the first picture"),
                            grpHow);
    spinCountdown->setSuffix(tr(" s"));
    lblFps = BuddyLabel(tr("&Frames a second:"), "lblFps", spinFps, grpHow);
    lblDuration = BuddyLabel(tr("&Length:"), "lblDuration", spinDuration, grpHow);
    lblCountdown = BuddyLabel(tr("&Countdown:"), "lblCountdown", spinCountdown, grpHow);
    chkCursor = new QCheckBox(tr("Show the &pointer"), grpHow);
    chkCursor->setObjectName("chkCursor");
    chkCursor->setToolTip(tr("Draw the mouse pointer into the pictures"));
    auto* howLayout = new QGridLayout(grpHow);
    howLayout->addWidget(lblFps, 0, 0);
    howLayout->addWidget(spinFps, 0, 1);
    howLayout->addWidget(lblDuration, 0, 2);
    howLayout->addWidget(spinDuration, 0, 3);
    howLayout->addWidget(lblCountdown, 1, 0);
    howLayout->addWidget(spinCountdown, 1, 1);
    howLayout->addWidget(chkCursor, 1, 2, 1, 2);
    howLayout->setColumnStretch(1, 1);
    howLayout->setColumnStretch(3, 1);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setWordWrap(true);
    lblStatus->setMinimumHeight(fontMetrics().height() * 3);
    lblStatus->setAlignment(Qt::AlignCenter);

    btnRecord = new QPushButton(tr("&Record"), this);
    btnRecord->setObjectName("btnRecord");
    btnRecord->setDefault(true);
    btnRecord->setToolTip(tr("Count down, then record until Stop"));
    btnStop = new QPushButton(tr("S&top"), this);
    btnStop->setObjectName("btnStop");
    btnStop->setToolTip(tr("End the recording and open it as a new animation (%1)").arg(TGlobalStopKey::KeyText()));
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setToolTip(tr("Stop the countdown, or end the recording and keep nothing"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnRecord);
    buttons->addWidget(btnStop);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grpWhat);
    layout->addWidget(grpHow);
    layout->addWidget(lblStatus, 1);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    // The frame has no Qt parent, so it is a top-level window of its own; the destructor deletes
    // it.
    frmRegion = new TRecordRegionFrame;
    tmrCountdown = new QTimer(this);
    tmrCountdown->setObjectName("tmrCountdown");
    tmrCountdown->setInterval(1000);
    tmrRecording = new QTimer(this);
    tmrRecording->setObjectName("tmrRecording");
    // The countdown ticks once a second; the recording is polled five times a second.
    tmrRecording->setInterval(200);

    // The region starts in the middle of the screen the window opens on.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Each side is 640 x 360 or half the screen, whichever is smaller, centred. On a 1366 x
        // 768 screen this gives 640 x 360 with its top-left at (363, 204).
        const QSize size(std::min(640, area.width() / 2), std::min(360, area.height() / 2));
        frmRegion->SetRegion(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
    }
    // Copies the frame's region into the fields, so they match the frame even when there is no
    // primary screen and the frame keeps its own default.
    FrameMoved(frmRegion->Region());

    connect(btnRecord, &QPushButton::clicked, this, &TfrmRecord::btnRecordClick);
    connect(btnStop, &QPushButton::clicked, this, &TfrmRecord::btnStopClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmRecord::btnCancelClick);
    connect(tmrCountdown, &QTimer::timeout, this, &TfrmRecord::tmrCountdownTimer);
    connect(tmrRecording, &QTimer::timeout, this, &TfrmRecord::tmrRecordingTimer);
    connect(optWholeScreen, &QRadioButton::toggled, this, &TfrmRecord::ShowRegionFields);
    // A change in any of the four fields sends the whole rectangle to the frame.
    for (QSpinBox* spin : {spinX, spinY, spinWidth, spinHeight})
        connect(spin, &QSpinBox::valueChanged, this, &TfrmRecord::FieldsChanged);
    // The frame emits on every move and resize, including those SetRegion causes.
    connect(frmRegion, &TRecordRegionFrame::RegionChanged, this, &TfrmRecord::FrameMoved);
    // The stop key works while this window has the keyboard, and from anywhere where the desktop
    // lets a program take it.
    auto* stopShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), this);
    // In Ready, btnStopClick returns without doing anything, so the shortcut only acts during a
    // countdown or a recording.
    connect(stopShortcut, &QShortcut::activated, this, &TfrmRecord::btnStopClick);
    {
        // This stop key exists only to ask whether the key works globally and is destroyed at the
        // block's end; FGlobalStop only picks the Ready status text. The key that stops a
        // recording is made in StartRecording.
        const TGlobalStopKey probe;
        FGlobalStop = probe.Available();
    }
    SetState(TState::Ready);
}

TfrmRecord::~TfrmRecord()
{
    // The recorder is released first, while the frame still exists.
    FRecorder.reset();
    delete frmRegion;
}

TRecordRequest TfrmRecord::Request() const
{
    TRecordRequest request;
    request.WholeScreen = optWholeScreen->isChecked();
    // The fields are in the desktop's units; the screen is read in its own pixels.
    const double scale = frmRegion->devicePixelRatioF();
    request.Region = QRect(qRound(spinX->value() * scale), qRound(spinY->value() * scale),
                           qRound(spinWidth->value() * scale), qRound(spinHeight->value() * scale));
    request.Cursor = chkCursor->isChecked();
    return request;
}

std::unique_ptr<gif::TGIFImage> TfrmRecord::TakeDocument()
{
    // Moves the document out, so a second call returns null.
    return std::move(FDocument);
}

void TfrmRecord::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ShowRegionFields();
}

void TfrmRecord::hideEvent(QHideEvent* event)
{
    // The frame is a separate top-level window and stays on top, so it has to be hidden with the
    // dialog.
    frmRegion->hide();
    QDialog::hideEvent(event);
}

void TfrmRecord::ShowRegionFields()
{
    const bool region = optRegion->isChecked();
    for (QWidget* field : std::initializer_list<QWidget*>{lblX, spinX, lblY, spinY, lblWidth, spinWidth, lblHeight, spinHeight})
        field->setEnabled(region && FState == TState::Ready);
    // The frame shows only while the dialog is visible, so the call from the constructor through
    // SetState does not show it early.
    frmRegion->setVisible(region && isVisible());
}

void TfrmRecord::FieldsChanged()
{
    // Setting the frame's region moves and resizes it, which emits RegionChanged into FrameMoved.
    // Setting each spin box there calls this method again with a half-updated rectangle. The flag
    // cuts both echoes.
    if (FSyncing)
        return;
    FSyncing = true;
    frmRegion->SetRegion(QRect(spinX->value(), spinY->value(), spinWidth->value(), spinHeight->value()));
    FSyncing = false;
}

void TfrmRecord::FrameMoved(const QRect& region)
{
    if (FSyncing)
        return;
    FSyncing = true;
    // A frame dragged partly past the screen's left or top edge shows 0 here, as the fields start
    // at 0.
    spinX->setValue(std::max(0, region.x()));
    spinY->setValue(std::max(0, region.y()));
    spinWidth->setValue(region.width());
    spinHeight->setValue(region.height());
    FSyncing = false;
}

void TfrmRecord::SetState(TState state)
{
    FState = state;
    const bool ready = state == TState::Ready;
    for (QWidget* field : std::initializer_list<QWidget*>{optWholeScreen, optRegion, spinFps, spinDuration, spinCountdown,
                                                          chkCursor})
        field->setEnabled(ready);
    ShowRegionFields();
    btnRecord->setEnabled(ready);
    // Stop is enabled while counting too, where it only returns to Ready.
    btnStop->setEnabled(state == TState::Recording || state == TState::Counting);
    frmRegion->SetRecording(state == TState::Recording);
    if (state != TState::Counting)
        frmRegion->SetCountdown(0);
    QFont font = lblStatus->font();
    // Counting shows the seconds bold at 2.5 times the application's font size; every other state
    // restores the plain size. Only Ready sets its text here, and the other states' callers set
    // theirs after SetState.
    font.setPointSizeF(QApplication::font().pointSizeF() * (state == TState::Counting ? 2.5 : 1.0));
    font.setBold(state == TState::Counting);
    lblStatus->setFont(font);
    if (ready) {
        lblStatus->setText(tr("Record counts down, then records until you press Stop or %1 (%2).")
                               .arg(TGlobalStopKey::KeyText(),
                                    FGlobalStop ? tr("anywhere on the desktop") : tr("while this window has the keyboard")));
    }
}

void TfrmRecord::btnRecordClick()
{
    if (FState != TState::Ready)
        return;
    // A new attempt drops the previous document and dropped count.
    FDocument.reset();
    FDropped = 0;
    FSecondsLeft = spinCountdown->value();
    // A countdown of 0 skips Counting entirely.
    if (FSecondsLeft == 0) {
        StartRecording();
        return;
    }
    SetState(TState::Counting);
    lblStatus->setText(tr("Recording starts in %1").arg(FSecondsLeft));
    frmRegion->SetCountdown(FSecondsLeft);
    tmrCountdown->start();
}

void TfrmRecord::tmrCountdownTimer()
{
    // With a countdown of 3, Record shows 3, the first two ticks show 2 and 1, and the third
    // reaches 0 and starts recording, about three seconds after Record.
    if (--FSecondsLeft > 0) {
        lblStatus->setText(tr("Recording starts in %1").arg(FSecondsLeft));
        frmRegion->SetCountdown(FSecondsLeft);
        return;
    }
    tmrCountdown->stop();
    StartRecording();
}

void TfrmRecord::StartRecording()
{
    app::TRecordOptions options;
    options.FrameRateCentis = spinFps->value() * 100;
    options.Duration = spinDuration->value();
    try {
        // The request is read now, after the countdown. The frame can still be dragged while
        // counting, and FrameMoved keeps the disabled fields up to date.
        FRecorder = std::make_unique<app::TScreenRecorder>(ScreenOpener()(Request()), options);
    } catch (const std::exception& e) {
        SetState(TState::Ready);
        platform::MessageDlg(std::string("The screen cannot be recorded: ") + e.what(), platform::TMsgDlgType::mtError,
                             platform::mbOKOnly);
        return;
    }
    // The stop key lives only while recording; FinishRecording and Cancel destroy it.
    FStopKey = std::make_unique<TGlobalStopKey>();
    connect(FStopKey.get(), &TGlobalStopKey::Pressed, this, &TfrmRecord::btnStopClick);
    SetState(TState::Recording);
    lblStatus->setText(tr("Recording"));
    FRecorder->Start();
    tmrRecording->start();
}

void TfrmRecord::tmrRecordingTimer()
{
    // A tick queued before a state change is ignored.
    if (FState != TState::Recording || !FRecorder)
        return;
    const app::TRecordStats stats = FRecorder->Stats();
    lblStatus->setText(tr("Recording %1 \u2013 %2 pictures, %3 left out")
                           .arg(Clock(stats.Seconds))
                           .arg(stats.Captured)
                           .arg(stats.Dropped));
    // The recorder ended by itself, for example on reaching its Duration, a limit or a failure, so
    // the result is collected here without Stop.
    if (FRecorder->End() != app::TRecordEnd::Recording)
        FinishRecording();
}

void TfrmRecord::btnStopClick()
{
    if (FState == TState::Counting) {
        // Stopped before it began: nothing to keep, the window stays for another try.
        tmrCountdown->stop();
        SetState(TState::Ready);
        return;
    }
    if (FState != TState::Recording)
        return;
    // Stop ends the capture before FinishRecording reads the recorder's end and recording.
    FRecorder->Stop();
    FinishRecording();
}

void TfrmRecord::FinishRecording()
{
    // The poll timer and the stop key go first, so neither can call back into a recorder about to
    // be released.
    tmrRecording->stop();
    FStopKey.reset();
    const app::TRecordEnd end = FRecorder->End();
    if (end == app::TRecordEnd::Failed) {
        // The message is copied before reset destroys the recorder.
        const std::string error = FRecorder->Error();
        FRecorder.reset();
        SetState(TState::Ready);
        platform::MessageDlg("The recording failed: " + error, platform::TMsgDlgType::mtError, platform::mbOKOnly);
        return;
    }
    app::TRecording recording = FRecorder->TakeRecording();
    FRecorder.reset();
    // The dropped count comes from the final stats, so DroppedFrames stays valid after the
    // recorder is gone.
    FDropped = recording.Stats.Dropped;
    if (recording.Frames.empty()) {
        SetState(TState::Ready);
        lblStatus->setText(tr("Nothing was recorded."));
        return;
    }
    // In Making, Cancel only sets FCancelMaking.
    SetState(TState::Making);
    FCancelMaking = false;
    auto document = std::make_unique<gif::TGIFImage>();
    try {
        // The busy cursor is restored when the try block ends, also on an exception.
        platform::TCursorGuard busy(platform::TCursor::crHourGlass);
        // Each progress call updates the status and serves events so a Cancel click can land. The
        // callback returns false once FCancelMaking is set, and an EAbort from the conversion is
        // treated as that cancel.
        app::RecordingToDocument(recording, *document, gif::DefaultQuality, [this](std::int64_t done, std::int64_t total) {
            lblStatus->setText(tr("Making frames: %1 of %2").arg(done).arg(total));
            QApplication::processEvents();
            return !FCancelMaking;
        });
    } catch (const platform::EAbort&) {
        SetState(TState::Ready);
        lblStatus->setText(tr("The recording was cancelled."));
        return;
    } catch (const std::exception& e) {
        SetState(TState::Ready);
        platform::MessageDlg(std::string("The recording cannot be made into frames: ") + e.what(),
                             platform::TMsgDlgType::mtError, platform::mbOKOnly);
        return;
    }
    // A recording cut short by a limit is still kept; the message only tells why it ended.
    if (end == app::TRecordEnd::MemoryFull || end == app::TRecordEnd::DocumentFull)
        platform::MessageDlg(end == app::TRecordEnd::MemoryFull
                                 ? "The recording reached the 1 GiB its pictures may take, and ended there."
                                 : "The recording reached the most pixels an animation holds, and ended there.",
                             platform::TMsgDlgType::mtInformation, platform::mbOKOnly);
    // FDocument is set only on success, just before accept.
    FDocument = std::move(document);
    accept();
}

void TfrmRecord::btnCancelClick()
{
    // Cancel undoes one step. From Ready it closes the dialog, and in other states it returns to
    // Ready with the dialog still open.
    switch (FState) {
    case TState::Ready: QDialog::reject(); break;
    case TState::Counting:
        tmrCountdown->stop();
        SetState(TState::Ready);
        break;
    case TState::Recording:
        tmrRecording->stop();
        FStopKey.reset();
        // The recorder is told to cancel and released without TakeRecording, so nothing is kept.
        FRecorder->Cancel();
        FRecorder.reset();
        SetState(TState::Ready);
        lblStatus->setText(tr("The recording was cancelled."));
        break;
    // The flag takes effect at the conversion's next progress call.
    case TState::Making: FCancelMaking = true; break;
    }
}

// Cancelling a countdown or a recording leaves the dialog open in Ready, so a second Escape closes
// it.
void TfrmRecord::reject()
{
    // Escape and the window's close button act as Cancel: a running recording is let go first.
    if (FState == TState::Ready)
        QDialog::reject();
    else
        btnCancelClick();
}

} // namespace ui
