/*
 * Builds the Import Video dialog and drives it. OpenVideo probes the file and fills the fields.
 * After that, each change to the range, rate, size or limit fields runs UpdateEstimate, which
 * reads every field again through Options, marks the range on the slider and enables Import only
 * when the estimate allows it. Times sit on the slider in hundredths of a second, so 62.5 s is
 * slider value 6250. Moving the slider asks for a preview picture decoded on one worker thread at
 * a time; requests made meanwhile collapse into the latest. The width and height fields follow
 * each other through SideChosen, and btnImportClick keeps the imported document only when the work
 * ends Done.
 */
#include "ui/ImportVideoForm.h"

#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "ui/BuddyLabel.h"
#include "ui/ImageControl.h"
#include "ui/RangeSlider.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The picture shown of the clip fits this box.
constexpr int PreviewWidth = 384;
// With the width above, the box has a 16:9 shape; PreviewSize compares each clip's shape against
// it.
constexpr int PreviewHeight = 216;
// What a new import makes at most of a larger clip: GIF frames wider than this are rarely what
// anyone posts, and a minute of them still fits the size limit at 10 frames a second.
constexpr int DefaultWidth = 480;
// A rate in hundredths of a frame a second, the unit Options gets by multiplying spinFps by 100,
// so 1000 is 10 fps.
constexpr int DefaultRateCentis = 1000;
// The size fields' ceiling, the side a frame takes at most.
constexpr int MaxSide = 4096;

// "1:02.50": minutes, seconds and hundredths.
QString Clock(double seconds)
{
    // Negative input counts as zero and the time is rounded to the nearest hundredth. For 62.5 s:
    // centis 6250, minutes 6250/6000 = 1, seconds 62 % 60 = 2, hundredths 50, giving "1:02.50".
    const auto centis = static_cast<long long>(std::llround(std::max(seconds, 0.0) * 100));
    return QStringLiteral("%1:%2.%3")
        .arg(centis / 6000)
        .arg(centis / 100 % 60, 2, 10, QLatin1Char('0'))
        .arg(centis % 100, 2, 10, QLatin1Char('0'));
}

// No range is set here; OpenVideo sets both boxes' range once the clip's length is known.
QDoubleSpinBox* SecondsBox(const char* name, const QString& tip, QWidget* parent)
{
    auto* spin = new QDoubleSpinBox(parent);
    spin->setObjectName(name);
    spin->setDecimals(2);
    spin->setSingleStep(0.1);
    spin->setSuffix(QObject::tr(" s"));
    spin->setToolTip(tip);
    spin->setAccelerated(true);
    return spin;
}

// The 1 to MaxSide range keeps a typed side from reaching zero or exceeding 4096.
QSpinBox* SizeBox(const char* name, const QString& tip, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(1, MaxSide);
    spin->setSuffix(QObject::tr(" px"));
    spin->setToolTip(tip);
    spin->setAccelerated(true);
    return spin;
}

// The decoded size of a picture that fills the preview box, small clips enlarged: the side that
// touches the box is given, the other follows the picture's shape.
std::pair<int, int> PreviewSize(const app::TVideoInfo& info)
{
    // A clip with no known size gives {0, 0}.
    if (info.Width <= 0 || info.Height <= 0)
        return {0, 0};
    // Compares shapes by cross-multiplying in double, which avoids division. For 1920x1080:
    // 1920*216 = 414720 equals 1080*384, so the width is given as 384. For 1080x1920: 233280 <
    // 737280, so the height is given as 216. The other side is left 0.
    if (static_cast<double>(info.Width) * PreviewHeight >= static_cast<double>(info.Height) * PreviewWidth)
        return {PreviewWidth, 0};
    return {0, PreviewHeight};
}

} // namespace

// One decode result passed from the worker thread to the window thread; a non-empty Error means
// Image holds nothing usable.
struct TfrmImportVideo::TPreview {
    double Seconds = 0;
    QImage Image;
    std::string Error;
};

// All fields are created here but hold no clip until OpenVideo fills them.
TfrmImportVideo::TfrmImportVideo(QWidget* parent) : TWorkDialog(parent)
{
    setObjectName("frmImportVideo");
    setWindowTitle(tr("Import Video"));

    imgPreview = new QLabel(this);
    imgPreview->setObjectName("imgPreview");
    imgPreview->setMinimumSize(PreviewWidth, PreviewHeight);
    imgPreview->setAlignment(Qt::AlignCenter);
    imgPreview->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    imgPreview->setStyleSheet(QStringLiteral("QLabel#imgPreview { background: #202020; color: #e0e0e0; }"));
    imgPreview->setWordWrap(true);

    sldPosition = new TRangeSlider(this);
    sldPosition->setObjectName("sldPosition");
    sldPosition->setToolTip(tr("Move through the clip; the picture above shows the frame at this place"));
    sldPosition->setSingleStep(10);
    sldPosition->setPageStep(100);
    lblPosition = new QLabel(this);
    lblPosition->setObjectName("lblPosition");
    btnSetStart = new QPushButton(tr("Set &Start"), this);
    btnSetStart->setObjectName("btnSetStart");
    btnSetStart->setToolTip(tr("Start the range at the slider's place"));
    btnSetEnd = new QPushButton(tr("Set &End"), this);
    btnSetEnd->setObjectName("btnSetEnd");
    btnSetEnd->setToolTip(tr("End the range at the slider's place"));
    auto* positionRow = new QHBoxLayout;
    positionRow->addWidget(lblPosition, 1);
    positionRow->addWidget(btnSetStart);
    positionRow->addWidget(btnSetEnd);

    auto* grpRange = new QGroupBox(tr("Range"), this);
    grpRange->setObjectName("grpRange");
    spinFrom = SecondsBox("spinFrom", tr("Where the range starts, in seconds from the start of the clip"), grpRange);
    spinTo = SecondsBox("spinTo", tr("Where the range ends, in seconds from the start of the clip"), grpRange);
    spinTo->setSpecialValueText(tr("end of the clip"));
    lblFrom = BuddyLabel(tr("&From:"), "lblFrom", spinFrom, grpRange);
    lblTo = BuddyLabel(tr("&To:"), "lblTo", spinTo, grpRange);
    auto* rangeLayout = new QGridLayout(grpRange);
    rangeLayout->addWidget(lblFrom, 0, 0);
    rangeLayout->addWidget(spinFrom, 0, 1);
    rangeLayout->addWidget(lblTo, 0, 2);
    rangeLayout->addWidget(spinTo, 0, 3);
    rangeLayout->setColumnStretch(1, 1);
    rangeLayout->setColumnStretch(3, 1);

    auto* grpFrames = new QGroupBox(tr("Frames"), this);
    grpFrames->setObjectName("grpFrames");
    spinFps = new QDoubleSpinBox(grpFrames);
    spinFps->setObjectName("spinFps");
    // The minimum 0 shows the special text set in OpenVideo, and Options then sends 0 as the rate.
    spinFps->setRange(0, app::MaxVideoImportRateCentis / 100.0);
    spinFps->setDecimals(2);
    spinFps->setSingleStep(1);
    spinFps->setSuffix(tr(" fps"));
    spinFps->setToolTip(tr("Frames a second: the frame on screen at each tick is kept, the others left out. "
                           "Fewer make a smaller file"));
    spinWidth = SizeBox("spinWidth", tr("The frames' width; the height follows the picture's shape"), grpFrames);
    spinHeight = SizeBox("spinHeight", tr("The frames' height; the width follows the picture's shape"), grpFrames);
    spinQuality = new QSpinBox(grpFrames);
    spinQuality->setObjectName("spinQuality");
    spinQuality->setRange(1, 100);
    spinQuality->setValue(gif::DefaultQuality);
    spinQuality->setToolTip(tr("1 to 100: how large a change from the frame before is still invisible, and below 50 "
                               "how few colours a frame holds. Lower makes a smaller file"));
    lblFps = BuddyLabel(tr("Frame &rate:"), "lblFps", spinFps, grpFrames);
    lblWidth = BuddyLabel(tr("&Width:"), "lblWidth", spinWidth, grpFrames);
    lblHeight = BuddyLabel(tr("&Height:"), "lblHeight", spinHeight, grpFrames);
    lblQuality = BuddyLabel(tr("&Quality:"), "lblQuality", spinQuality, grpFrames);
    chkNoSizeLimit = new QCheckBox(tr("Import past the size &limit"), grpFrames);
    chkNoSizeLimit->setObjectName("chkNoSizeLimit");
    chkNoSizeLimit->setToolTip(tr("Import more than %L1 pixels (frames x width x height), which is refused otherwise")
                                   .arg(static_cast<qlonglong>(app::VideoImportPixelBudget)));
    auto* framesLayout = new QGridLayout(grpFrames);
    framesLayout->addWidget(lblFps, 0, 0);
    framesLayout->addWidget(spinFps, 0, 1);
    framesLayout->addWidget(lblQuality, 0, 2);
    framesLayout->addWidget(spinQuality, 0, 3);
    framesLayout->addWidget(lblWidth, 1, 0);
    framesLayout->addWidget(spinWidth, 1, 1);
    framesLayout->addWidget(lblHeight, 1, 2);
    framesLayout->addWidget(spinHeight, 1, 3);
    framesLayout->addWidget(chkNoSizeLimit, 2, 0, 1, 4);
    framesLayout->setColumnStretch(1, 1);
    framesLayout->setColumnStretch(3, 1);

    lblEstimate = new QLabel(this);
    lblEstimate->setObjectName("lblEstimate");
    lblEstimate->setWordWrap(true);
    // Keeps room for a two-line estimate so the layout does not jump as the text wraps.
    lblEstimate->setMinimumHeight(fontMetrics().height() * 2);
    prgImport = NewWorkBar("prgImport");

    btnImport = new QPushButton(tr("&Import"), this);
    btnImport->setObjectName("btnImport");
    btnImport->setDefault(true);
    btnImport->setToolTip(tr("Make the range into a new animation"));
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setToolTip(tr("Stop the import, or close the window and import nothing"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(prgImport, 1);
    buttons->addWidget(btnImport);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(imgPreview, 1);
    layout->addWidget(sldPosition);
    layout->addLayout(positionRow);
    layout->addWidget(grpRange);
    layout->addWidget(grpFrames);
    layout->addWidget(lblEstimate);
    layout->addLayout(buttons);

    connect(sldPosition, &TRangeSlider::valueChanged, this, &TfrmImportVideo::sldPositionChange);
    connect(btnSetStart, &QPushButton::clicked, this, &TfrmImportVideo::btnSetStartClick);
    connect(btnSetEnd, &QPushButton::clicked, this, &TfrmImportVideo::btnSetEndClick);
    // A time typed shows its picture.
    connect(spinFrom, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        sldPosition->setValue(static_cast<int>(std::lround(seconds * 100)));
        UpdateEstimate();
    });
    connect(spinTo, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        // A 0 end means "end of the clip", so the slider is not moved to second 0 for it.
        if (seconds > 0)
            sldPosition->setValue(static_cast<int>(std::lround(seconds * 100)));
        UpdateEstimate();
    });
    connect(spinFps, &QDoubleSpinBox::valueChanged, this, &TfrmImportVideo::UpdateEstimate);
    connect(spinWidth, &QSpinBox::valueChanged, this, &TfrmImportVideo::spinWidthChange);
    connect(spinHeight, &QSpinBox::valueChanged, this, &TfrmImportVideo::spinHeightChange);
    connect(chkNoSizeLimit, &QCheckBox::toggled, this, &TfrmImportVideo::UpdateEstimate);
    connect(btnImport, &QPushButton::clicked, this, &TfrmImportVideo::btnImportClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmImportVideo::btnCancelClick);
}

// The preview thread must be joined before its std::thread member is destroyed; destroying a
// joinable std::thread calls std::terminate.
TfrmImportVideo::~TfrmImportVideo() { JoinPreview(); }

bool TfrmImportVideo::OpenVideo(const std::string& fileName)
{
    app::TVideoProbe probe;
    try {
        platform::TCursorGuard busy;
        // Probes the header and the picture at second 0.
        probe = app::ProbeVideo(fileName, 0);
    } catch (const std::exception& e) {
        platform::MessageDlg("The video " + fileName + " cannot be imported:\n\n" + e.what(),
                             platform::TMsgDlgType::mtError, platform::mbOKOnly);
        // On failure nothing from the earlier clip is changed.
        return false;
    }
    FFileName = fileName;
    FInfo = probe.Info;
    const QString name = QString::fromStdString(fileName);
    // section('/', -1) keeps what follows the last slash: "/clips/a.mp4" gives "a.mp4".
    setWindowTitle(tr("Import Video - %1").arg(name.section('/', -1)));

    // The first picture is scaled to fit the preview box, keeping its shape.
    FPreview = ToImage(*probe.Picture).scaled(PreviewWidth, PreviewHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    FPreviewSeconds = 0.0;
    imgPreview->setPixmap(QPixmap::fromImage(FPreview));

    const bool known = FInfo.Duration > 0;
    // Without a length in its headers the clip is taken to its end, from a start typed.
    const double longest = known ? FInfo.Duration : 24 * 3600.0;
    {
        // FFileName is already set, so an unblocked valueChanged here would start a decode of the
        // second already shown.
        const QSignalBlocker quiet(sldPosition);
        // A length of 62.5 s gives the range 0..6250; an unknown length gives 0..0, and
        // EnableFields then disables the slider.
        sldPosition->setRange(0, known ? static_cast<int>(std::lround(FInfo.Duration * 100)) : 0);
        sldPosition->setValue(0);
    }
    EnableFields(true);
    // Blocked so that changing the range neither moves the slider nor runs UpdateEstimate on
    // half-filled fields.
    for (QDoubleSpinBox* spin : {spinFrom, spinTo}) {
        const QSignalBlocker quiet(spin);
        spin->setRange(0, longest);
    }
    {
        const QSignalBlocker quiet(spinTo);
        // An unknown length leaves To at 0, shown as "end of the clip".
        spinTo->setValue(known ? FInfo.Duration : 0);
    }
    // The clip's own rate where it is no more than the usual rate of an animation.
    spinFps->setSpecialValueText(FInfo.FrameRate > 0 ? tr("the clip's (%1)").arg(FInfo.FrameRate, 0, 'g', 4)
                                                     : tr("the clip's own"));
    {
        const QSignalBlocker quiet(spinFps);
        // A clip of 8 fps (800 <= 1000) keeps its own rate, shown through the 0 special text. A
        // clip of 30 fps (3000) gets 10.00.
        const bool slow = FInfo.FrameRate > 0 && FInfo.FrameRate * 100 <= DefaultRateCentis;
        spinFps->setValue(slow ? 0 : DefaultRateCentis / 100.0);
    }
    // A new clip starts with the width as the chosen side.
    FHeightChosen = false;
    {
        const QSignalBlocker quiet(spinWidth);
        // A 1920-wide clip gets 480, a 320-wide one keeps 320, and a width of 0 becomes 1.
        spinWidth->setValue(std::clamp(FInfo.Width, 1, DefaultWidth));
    }
    // The width's signal was blocked, so the height and the estimate are brought up to date here.
    spinWidthChange();
    ShowPosition();
    return true;
}

app::TVideoImportOptions TfrmImportVideo::Options() const
{
    app::TVideoImportOptions options;
    options.From = spinFrom->value();
    // A 0 end leaves To empty, which means to the end of the clip.
    if (spinTo->value() > 0)
        options.To = spinTo->value();
    options.FrameRateCentis = static_cast<int>(std::lround(spinFps->value() * 100));
    // Only the chosen side is sent; the other stays unset for the import to derive.
    if (FHeightChosen)
        options.Height = spinHeight->value();
    else
        options.Width = spinWidth->value();
    options.Quality = spinQuality->value();
    options.SizeLimited = !chkNoSizeLimit->isChecked();
    return options;
}

// Moving out leaves FDocument null, so a second call returns null.
std::unique_ptr<gif::TGIFImage> TfrmImportVideo::TakeDocument() { return std::move(FDocument); }

double TfrmImportVideo::SliderSeconds() const { return sldPosition->value() / 100.0; }

void TfrmImportVideo::sldPositionChange()
{
    ShowPosition();
    // Before a clip is open there is nothing to decode.
    if (!FFileName.empty())
        RequestPreview(SliderSeconds());
}

void TfrmImportVideo::ShowPosition()
{
    lblPosition->setText(FInfo.Duration > 0 ? tr("%1 of %2").arg(Clock(SliderSeconds()), Clock(FInfo.Duration))
                                            : tr("The clip does not say how long it is"));
}

void TfrmImportVideo::btnSetStartClick() { spinFrom->setValue(SliderSeconds()); }

void TfrmImportVideo::btnSetEndClick() { spinTo->setValue(SliderSeconds()); }

void TfrmImportVideo::spinWidthChange() { SideChosen(false); }

void TfrmImportVideo::spinHeightChange() { SideChosen(true); }

void TfrmImportVideo::SideChosen(bool heightChosen)
{
    // Setting the other box below fires its own valueChanged; this guard drops that echo, so
    // FHeightChosen keeps the side the user chose.
    if (FSizing)
        return;
    FHeightChosen = heightChosen;
    int width = 0;
    int height = 0;
    try {
        // Options reads the FHeightChosen just set, so only the chosen side is passed in.
        app::ImportFrameSize(FInfo, Options(), width, height);
        FSizing = true;
        if (heightChosen)
            spinWidth->setValue(width);
        else
            spinHeight->setValue(height);
        // If ImportFrameSize throws, FSizing has not been set yet and stays false.
        FSizing = false;
    } catch (const app::EVideoError&) {
        // The estimate says why the size cannot be made.
    }
    UpdateEstimate();
}

void TfrmImportVideo::UpdateEstimate()
{
    // Before a file is open, the fields describe no clip.
    if (Working() || FFileName.empty())
        return;
    const app::TVideoImportOptions options = Options();
    // With no end set, the band runs to the slider's maximum.
    sldPosition->SetBand(static_cast<int>(std::lround(options.From * 100)),
                         options.To ? static_cast<int>(std::lround(*options.To * 100)) : sldPosition->maximum());
    // From 5 s with To 5 s is refused here, before any estimate. A 0 end never reaches this check,
    // since To is then empty.
    if (options.To && *options.To <= options.From) {
        lblEstimate->setText(tr("The range is empty: its end must come after its start."));
        btnImport->setEnabled(false);
        return;
    }
    app::TImportEstimate estimate;
    try {
        estimate = app::EstimateImport(FInfo, options);
    } catch (const app::EVideoError& e) {
        lblEstimate->setText(QString::fromStdString(e.what()));
        btnImport->setEnabled(false);
        return;
    }
    // A known length caps the end. From 2 with To 100 over a 62.5 s clip shows 60.50 seconds. With
    // no end, the clip's length is used.
    const double end = options.To ? (FInfo.Duration > 0 ? std::min(*options.To, FInfo.Duration) : *options.To)
                                  : FInfo.Duration;
    // When the estimate counts no frames, only the frame size is shown.
    QString text = estimate.Frames > 0 ? tr("%1 seconds: up to %2 frames of %3 x %4 pixels.")
                                             .arg(end - options.From, 0, 'f', 2)
                                             .arg(estimate.Frames)
                                             .arg(estimate.Width)
                                             .arg(estimate.Height)
                                       : tr("Frames of %1 x %2 pixels.").arg(estimate.Width).arg(estimate.Height);
    if (estimate.TooLarge)
        text += ' ' + (options.SizeLimited
                           ? tr("That is past the size limit: choose a shorter range, fewer frames a second or a "
                                "smaller size, or lift the limit.")
                           : tr("That is past the size limit, which is lifted: it may take long and much memory."));
    lblEstimate->setText(text);
    // Import is refused only when the size is too large and the limit is on; a lifted limit just
    // adds the warning.
    btnImport->setEnabled(!(estimate.TooLarge && options.SizeLimited));
}

void TfrmImportVideo::EnableFields(bool enabled)
{
    // The slider and the Set buttons need a known length to seek in, so they stay off for clips
    // without one.
    const bool seekable = enabled && FInfo.Duration > 0;
    for (QWidget* control : std::initializer_list<QWidget*>{sldPosition, btnSetStart, btnSetEnd})
        control->setEnabled(seekable);
    for (QWidget* control : std::initializer_list<QWidget*>{spinFrom, spinTo, spinFps, spinWidth, spinHeight, spinQuality,
                                                            chkNoSizeLimit, btnImport})
        control->setEnabled(enabled);
}

void TfrmImportVideo::btnImportClick()
{
    if (Working() || FFileName.empty())
        return;
    // The options are read before the fields are disabled, and the work lambda uses this copy.
    const app::TVideoImportOptions options = Options();
    auto document = std::make_unique<gif::TGIFImage>();
    EnableFields(false);
    lblEstimate->setText(tr("Importing..."));
    std::string error;
    const TWorkEnd end = RunWork(
        *prgImport,
        [this, &document, &options](const app::TVideoProgress& progress) {
            try {
                app::ImportVideo(*document, FFileName, options, progress);
            } catch (const app::EVideoTooLarge& e) {
                throw app::EVideoError(std::string(e.what()) +
                                       ".\n\nTick \"Import past the size limit\" to import it anyway.");
            }
            // As the command line writes it: the frames' records in the places a file has them.
            app::NormalizeDocument(*document, false);
        },
        [this](std::int64_t done, std::int64_t total) {
            // Progress arrives in hundredths of a second; a total of 0 means the length is
            // unknown, so only the time done is shown.
            lblEstimate->setText(total > 0 ? tr("Importing: %1 of %2").arg(Clock(done / 100.0), Clock(total / 100.0))
                                           : tr("Importing: %1").arg(Clock(done / 100.0)));
        },
        error);
    // Runs for every outcome, so the fields and estimate come back even after a cancel or failure.
    EnableFields(true);
    UpdateEstimate();
    switch (end) {
    case TWorkEnd::Done:
        // The document is kept for TakeDocument only when the work finished.
        FDocument = std::move(document);
        accept();
        break;
    // UpdateEstimate has just refreshed the label, so the cancel note is put before the current
    // estimate.
    case TWorkEnd::Cancelled: lblEstimate->setText(tr("The import was cancelled. %1").arg(lblEstimate->text())); break;
    case TWorkEnd::Failed:
        platform::MessageDlg("The video " + FFileName + " cannot be imported:\n\n" + error, platform::TMsgDlgType::mtError,
                             platform::mbOKOnly);
        break;
    }
}

void TfrmImportVideo::btnCancelClick() { reject(); }

void TfrmImportVideo::RequestPreview(double seconds)
{
    // While a decode runs, only the latest request is kept. Dragging through 1, 2 and 3 s while
    // 0.5 s decodes leaves only 3 s to decode next.
    if (FDecoding) {
        FWaitingPreview = seconds;
        return;
    }
    StartPreview(seconds);
}

void TfrmImportVideo::StartPreview(double seconds)
{
    // The previous thread has to be joined before FPreviewThread is assigned again; assigning to a
    // joinable std::thread calls std::terminate.
    JoinPreview();
    FDecoding = true;
    const auto [width, height] = PreviewSize(FInfo);
    // The thread gets its own copy of the file name rather than reading FFileName.
    FPreviewThread = std::thread([this, fileName = FFileName, seconds, width, height] {
        auto preview = std::make_shared<TPreview>();
        preview->Seconds = seconds;
        try {
            const app::TVideoProbe probe = app::ProbeVideo(fileName, seconds, width, height);
            preview->Image = ToImage(*probe.Picture);
        } catch (const std::exception& e) {
            preview->Error = e.what();
        }
        // Delivered on the window's thread; a window closed meanwhile has joined this thread
        // first and drops the call with its other events.
        QMetaObject::invokeMethod(this, [this, preview] { PreviewDecoded(preview); }, Qt::QueuedConnection);
    });
}

void TfrmImportVideo::PreviewDecoded(const std::shared_ptr<TPreview>& preview)
{
    // The result is posted as the thread's last step, so the join right after returns once it
    // finishes.
    FDecoding = false;
    JoinPreview();
    if (preview->Error.empty()) {
        FPreview = preview->Image;
        FPreviewSeconds = preview->Seconds;
        imgPreview->setPixmap(QPixmap::fromImage(FPreview));
    } else {
        FPreview = QImage();
        FPreviewSeconds.reset();
        imgPreview->setText(tr("No picture at %1: %2").arg(Clock(preview->Seconds), QString::fromStdString(preview->Error)));
    }
    // A request that waited during this decode starts only after this result has been shown.
    if (FWaitingPreview) {
        const double seconds = *FWaitingPreview;
        FWaitingPreview.reset();
        StartPreview(seconds);
    }
}

void TfrmImportVideo::JoinPreview()
{
    // Returns at once when no thread was started or it was already joined.
    if (FPreviewThread.joinable())
        FPreviewThread.join();
}

} // namespace ui
