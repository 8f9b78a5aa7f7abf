/*
 * The Image menu's dialogs keep their spin boxes consistent with each other and with the
 * animation's screen while the user edits. Crop narrows the width and height limits whenever the
 * corner moves. Resize keeps width, height and percent in step through one guarded setter, so each
 * edit updates the other two fields only once. Caption rebuilds its answer and preview on every
 * control change, asks the callback for a frame's picture only when the first frame changes, and
 * lets a drag on the preview move the caption. ComposedPicture and WithCaption make the preview
 * images.
 */
#include "ui/ImageEditForms.h"

#include "app/GifRoutines.h"

#include "ui/DialogButtons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Builds a spin box owned by the dialog. The suffix defaults to a translated " px", and
// acceleration speeds up the steps while an arrow is held.
QSpinBox* NewSpin(QDialog* dialog, const char* name, int low, int high, const QString& suffix = QObject::tr(" px"))
{
    auto* spin = new QSpinBox(dialog);
    spin->setObjectName(name);
    spin->setRange(low, high);
    spin->setSuffix(suffix);
    spin->setAccelerated(true);
    return spin;
}

// A row of the buttons under a dialog's fields.
void AddButtons(QGridLayout* layout, int row, QPushButton* ok, QPushButton* cancel)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    // Spans every column the grid has when this is called, so the fields must already be placed.
    layout->addLayout(buttons, row, 0, 1, layout->columnCount());
}

} // namespace

// --- Crop

TfrmCrop::TfrmCrop(int screenWidth, int screenHeight, QWidget* parent)
    : QDialog(parent), FScreenWidth(std::max(screenWidth, 1)), FScreenHeight(std::max(screenHeight, 1))
{
    // The screen sides were raised to at least 1 in the initialiser, so ranges such as 0 to width
    // - 1 below never invert for an empty animation.
    setObjectName("frmCrop");
    setWindowTitle(tr("Crop"));
    // Left and top stop one pixel short of the far edge so at least one column and row remain. The
    // width and height maxima are narrowed later by LimitsChange.
    spinLeft = NewSpin(this, "spinLeft", 0, FScreenWidth - 1);
    spinTop = NewSpin(this, "spinTop", 0, FScreenHeight - 1);
    spinWidth = NewSpin(this, "spinWidth", 1, FScreenWidth);
    spinHeight = NewSpin(this, "spinHeight", 1, FScreenHeight);
    lblScreen = new QLabel(tr("The animation is %1 x %2 pixels; every frame is cut to the rectangle.")
                               .arg(FScreenWidth)
                               .arg(FScreenHeight),
                           this);
    lblScreen->setObjectName("lblScreen");
    lblScreen->setWordWrap(true);
    CreateOkCancelButtons(this, btnOk, btnCancel);

    auto* layout = new QGridLayout(this);
    const std::pair<const char*, QSpinBox*> fields[] = {
        {"&Left:", spinLeft}, {"&Top:", spinTop}, {"&Width:", spinWidth}, {"&Height:", spinHeight}};
    int row = 0;
    for (const auto& [caption, spin] : fields) {
        auto* label = new QLabel(tr(caption), this);
        label->setBuddy(spin);
        // Two fields share each grid row. Field index 0 to 3 gives rows 0, 0, 1, 1 and column
        // pairs 0/1, 2/3, so Height goes to row 1, label in column 2 and spin box in column 3.
        layout->addWidget(label, row / 2, (row % 2) * 2);
        layout->addWidget(spin, row / 2, (row % 2) * 2 + 1);
        ++row;
    }
    // The note spans all four columns under the fields. Row 3 takes any extra height, and the
    // buttons go in row 4.
    layout->addWidget(lblScreen, 2, 0, 1, 4);
    layout->setRowStretch(3, 1);
    AddButtons(layout, 4, btnOk, btnCancel);
    setMinimumWidth(360);

    SetRect({0, 0, FScreenWidth, FScreenHeight});
    for (QSpinBox* spin : {spinLeft, spinTop})
        connect(spin, &QSpinBox::valueChanged, this, &TfrmCrop::LimitsChange);
}

void TfrmCrop::LimitsChange()
{
    // The rectangle stays on the screen: a corner moved in leaves less room to the far edge.
    spinWidth->setMaximum(FScreenWidth - spinLeft->value());
    // For example, on a 320-pixel screen, left 100 leaves a width maximum of 220. QSpinBox lowers
    // a larger current value to the new maximum.
    spinHeight->setMaximum(FScreenHeight - spinTop->value());
}

platform::TRect TfrmCrop::Rect() const
{
    // Right and bottom are left + width and top + height, so the full screen is {0, 0, width,
    // height}, as the constructor passes it.
    return {spinLeft->value(), spinTop->value(), spinLeft->value() + spinWidth->value(),
            spinTop->value() + spinHeight->value()};
}

void TfrmCrop::SetRect(const platform::TRect& rect)
{
    spinLeft->setValue(rect.Left);
    spinTop->setValue(rect.Top);
    // The limits must follow the new left and top before width and height are set, or the old
    // maxima could clamp them. The explicit call also covers the constructor, which runs before
    // the connections exist, and a left or top that did not change and so sent no signal.
    LimitsChange();
    spinWidth->setValue(rect.Width());
    spinHeight->setValue(rect.Height());
}

// --- Resize

TfrmResize::TfrmResize(int screenWidth, int screenHeight, QWidget* parent)
    : QDialog(parent), FScreenWidth(std::max(screenWidth, 1)), FScreenHeight(std::max(screenHeight, 1))
{
    setObjectName("frmResize");
    setWindowTitle(tr("Resize"));
    // Both sides range up to app::MaxScreenSide whatever the current screen's size.
    spinWidth = NewSpin(this, "spinWidth", 1, app::MaxScreenSide);
    spinHeight = NewSpin(this, "spinHeight", 1, app::MaxScreenSide);
    spinPercent = new QDoubleSpinBox(this);
    spinPercent->setObjectName("spinPercent");
    spinPercent->setRange(1, 1000);
    spinPercent->setDecimals(1);
    spinPercent->setSuffix(tr("\u00a0%"));
    chkKeepAspect = new QCheckBox(tr("&Keep the aspect ratio"), this);
    chkKeepAspect->setObjectName("chkKeepAspect");
    chkKeepAspect->setChecked(true);
    cboFilter = new QComboBox(this);
    cboFilter->setObjectName("cboFilter");
    // Each filter is stored as the item's data, an int, and Answer casts it back.
    cboFilter->addItem(tr("Lanczos: smooth, new colours"), static_cast<int>(app::TResizeFilter::Lanczos));
    cboFilter->addItem(tr("Nearest neighbour: hard pixels, colours kept"), static_cast<int>(app::TResizeFilter::Nearest));
    CreateOkCancelButtons(this, btnOk, btnCancel);

    auto* layout = new QGridLayout(this);
    const std::pair<const char*, QWidget*> fields[] = {
        {"&Width:", spinWidth}, {"&Height:", spinHeight}, {"&Percent:", spinPercent}, {"&Filter:", cboFilter}};
    int row = 0;
    for (const auto& [caption, field] : fields) {
        auto* label = new QLabel(tr(caption), this);
        label->setBuddy(field);
        layout->addWidget(label, row, 0);
        layout->addWidget(field, row, 1);
        // The checkbox gets its own row under Height in the field column. Rows then run width 0,
        // height 1, checkbox 2, percent 3, filter 4, leaving row at 5 for the stretch and 6 for
        // the buttons.
        if (row == 1)
            layout->addWidget(chkKeepAspect, ++row, 1);
        ++row;
    }
    layout->setRowStretch(row, 1);
    layout->setColumnStretch(1, 1);
    AddButtons(layout, row + 1, btnOk, btnCancel);
    setMinimumWidth(380);

    // The fields start at the screen's size and 100%. The handlers are connected only afterwards.
    Show(FScreenWidth, FScreenHeight, 100);
    connect(spinWidth, &QSpinBox::valueChanged, this, &TfrmResize::spinWidthChange);
    connect(spinHeight, &QSpinBox::valueChanged, this, &TfrmResize::spinHeightChange);
    connect(spinPercent, &QDoubleSpinBox::valueChanged, this, &TfrmResize::spinPercentChange);
}

void TfrmResize::Show(int width, int height, double percent)
{
    // setValue emits valueChanged, which would reach the change handlers and call Show again. The
    // flag makes those handlers return at once while the fields are being filled.
    FShowing = true;
    spinWidth->setValue(width);
    spinHeight->setValue(height);
    spinPercent->setValue(percent);
    FShowing = false;
}

void TfrmResize::spinWidthChange(int width)
{
    if (FShowing)
        return;
    // The percent always follows the width. Example on 320 x 240: width 160 gives 50%, and with
    // the aspect kept, height lround(160 * 240 / 320) = 120, clamped to 1..MaxScreenSide.
    const double percent = 100.0 * width / FScreenWidth;
    const int height = chkKeepAspect->isChecked()
                           ? std::clamp(static_cast<int>(std::lround(1.0 * width * FScreenHeight / FScreenWidth)), 1,
                                        app::MaxScreenSide)
                           : spinHeight->value();
    Show(width, height, percent);
}

void TfrmResize::spinHeightChange(int height)
{
    if (FShowing)
        return;
    const int width = chkKeepAspect->isChecked()
                          ? std::clamp(static_cast<int>(std::lround(1.0 * height * FScreenWidth / FScreenHeight)), 1,
                                       app::MaxScreenSide)
                          : spinWidth->value();
    // Example on 320 x 240: height 120 with the aspect kept gives width 160 and 50%. Without it
    // the width, and so the percent, stay as they were.
    Show(width, height, 100.0 * width / FScreenWidth);
}

void TfrmResize::spinPercentChange(double percent)
{
    if (FShowing)
        return;
    // Each side is the screen's side scaled and rounded, then clamped. For example, 33.3% of 320
    // is 106.56, which rounds to 107, and 1% of 50 rounds to 1.
    const auto side = [percent](int of) {
        return std::clamp(static_cast<int>(std::lround(of * percent / 100)), 1, app::MaxScreenSide);
    };
    Show(side(FScreenWidth), side(FScreenHeight), percent);
}

TResizeAnswer TfrmResize::Answer() const
{
    // Reads the fields as they stand, so it is meaningful only after the dialog was accepted.
    return {spinWidth->value(), spinHeight->value(), static_cast<app::TResizeFilter>(cboFilter->currentData().toInt())};
}

// --- Caption

QImage ComposedPicture(const gif::TGIFImage& document, int frame)
{
    // A frame index out of range or an empty screen gives a null image before any composing.
    if (frame < 0 || frame >= document.Frames()->ItemCount() || document.Width() <= 0 || document.Height() <= 0)
        return {};
    std::unique_ptr<platform::TBitmap> screen;
    try {
        screen = app::ComposedScreen(document, frame);
    } catch (const std::exception&) {
        return {}; // no preview of a frame playback cannot show; the edit reports its own errors
    }
    // Each screen pixel is four bytes: blue, green and red, then a byte that equals
    // gif::UndrawnMark where nothing was drawn. Those pixels become fully transparent and all
    // others opaque.
    QImage picture(screen->Width(), screen->Height(), QImage::Format_ARGB32);
    for (int y = 0; y < screen->Height(); ++y) {
        const std::uint8_t* in = screen->ScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < screen->Width(); ++x, in += 4)
            out[x] = in[3] == gif::UndrawnMark ? 0 : qRgb(in[2], in[1], in[0]);
    }
    return picture;
}

QImage WithCaption(const QImage& picture, const app::TOverlay& overlay)
{
    // Converts to a new ARGB32 image, so the caller's picture stays untouched and the painter
    // draws in a known format.
    QImage result = picture.convertToFormat(QImage::Format_ARGB32);
    // An overlay of another size is not laid over; the picture comes back unchanged.
    if (overlay.Width != result.width() || overlay.Height != result.height())
        return result;
    // Wraps the overlay's pixel buffer without copying it, as rows of Width * 4 bytes. The buffer
    // lives in overlay, which outlasts the painting.
    const QImage over(reinterpret_cast<const uchar*>(overlay.Pixels.data()), overlay.Width, overlay.Height,
                      overlay.Width * 4, QImage::Format_ARGB32);
    QPainter painter(&result);
    // The default source-over composition blends the overlay's transparent and partly transparent
    // pixels onto the picture.
    painter.drawImage(0, 0, over);
    return result;
}

TfrmCaption::TfrmCaption(int screenWidth, int screenHeight, int frames, int first, int last, TFramePicture picture,
                         QWidget* parent)
    : QDialog(parent), FScreenWidth(std::max(screenWidth, 1)), FScreenHeight(std::max(screenHeight, 1)),
      FPicture(std::move(picture))
{
    setObjectName("frmCaption");
    setWindowTitle(tr("Add Caption"));
    memText = new QPlainTextEdit(this);
    memText->setObjectName("memText");
    memText->setTabChangesFocus(true);
    // Three lines of text plus 12 pixels for the frame and margins.
    memText->setFixedHeight(memText->fontMetrics().lineSpacing() * 3 + 12);
    cboFont = new QFontComboBox(this);
    cboFont->setObjectName("cboFont");
    spinSize = NewSpin(this, "spinSize", 1, 1000);
    spinSize->setValue(captions::DefaultSize(FScreenHeight));
    // Colours are free text, parsed in Answer. Text that does not parse leaves the answer empty
    // and OK disabled.
    edtColor = new QLineEdit(QStringLiteral("white"), this);
    edtColor->setObjectName("edtColor");
    edtColor->setToolTip(tr("#RRGGBB or a colour name"));
    chkOutline = new QCheckBox(tr("O&utline:"), this);
    chkOutline->setObjectName("chkOutline");
    chkOutline->setChecked(true);
    edtOutline = new QLineEdit(QStringLiteral("black"), this);
    edtOutline->setObjectName("edtOutline");
    chkShadow = new QCheckBox(tr("S&hadow"), this);
    chkShadow->setObjectName("chkShadow");
    cboPosition = new QComboBox(this);
    cboPosition->setObjectName("cboPosition");
    cboPosition->addItem(tr("Bottom"), static_cast<int>(captions::TCaptionPlace::Bottom));
    cboPosition->addItem(tr("Top"), static_cast<int>(captions::TCaptionPlace::Top));
    cboPosition->addItem(tr("Center"), static_cast<int>(captions::TCaptionPlace::Center));
    cboPosition->addItem(tr("At X, Y"), static_cast<int>(captions::TCaptionPlace::At));
    spinX = NewSpin(this, "spinX", 0, FScreenWidth - 1);
    spinY = NewSpin(this, "spinY", 0, FScreenHeight - 1);
    // At least 1 so the range does not invert for an animation without frames. The frame numbers
    // carry no suffix.
    spinFirst = NewSpin(this, "spinFirst", 1, std::max(frames, 1), QString());
    spinLast = NewSpin(this, "spinLast", 1, std::max(frames, 1), QString());
    // The frames are passed from 0 but shown from 1.
    spinFirst->setValue(first + 1);
    spinLast->setValue(last + 1);
    lblPreview = new QLabel(this);
    lblPreview->setObjectName("lblPreview");
    lblPreview->setAlignment(Qt::AlignCenter);
    lblPreview->setMinimumSize(240, 160);
    // The picture fits the label, never the label the picture.
    lblPreview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    lblPreview->setFrameShape(QFrame::StyledPanel);
    lblPreview->setCursor(Qt::SizeAllCursor);
    lblPreview->setToolTip(tr("Drag the caption to place it"));
    // Routes the label's events through eventFilter, where the drag is handled.
    lblPreview->installEventFilter(this);
    CreateOkCancelButtons(this, btnOk, btnCancel);

    auto* fields = new QFormLayout;
    const auto add = [this, fields](const QString& caption, QWidget* field) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(field);
        fields->addRow(label, field);
    };
    add(tr("&Text:"), memText);
    add(tr("&Font:"), cboFont);
    add(tr("&Size:"), spinSize);
    add(tr("&Colour:"), edtColor);
    // The checkbox stands in as the outline field's label.
    fields->addRow(chkOutline, edtOutline);
    fields->addRow(QString(), chkShadow);
    add(tr("&Position:"), cboPosition);
    auto* place = new QHBoxLayout;
    place->addWidget(spinX);
    place->addWidget(spinY);
    fields->addRow(tr("X, Y:"), place);
    auto* range = new QHBoxLayout;
    range->addWidget(spinFirst);
    auto* to = new QLabel(tr("t&o"), this);
    to->setBuddy(spinLast);
    range->addWidget(to);
    range->addWidget(spinLast);
    auto* rangeLabel = new QLabel(tr("Fra&mes:"), this);
    rangeLabel->setBuddy(spinFirst);
    fields->addRow(rangeLabel, range);

    auto* layout = new QGridLayout(this);
    layout->addLayout(fields, 0, 0);
    layout->addWidget(lblPreview, 0, 1);
    layout->setColumnStretch(1, 1);
    AddButtons(layout, 1, btnOk, btnCancel);
    setMinimumWidth(640);

    connect(memText, &QPlainTextEdit::textChanged, this, &TfrmCaption::ControlsChange);
    connect(cboFont, &QFontComboBox::currentFontChanged, this, &TfrmCaption::ControlsChange);
    for (QSpinBox* spin : {spinSize, spinX, spinY, spinFirst, spinLast})
        connect(spin, &QSpinBox::valueChanged, this, &TfrmCaption::ControlsChange);
    for (QLineEdit* edit : {edtColor, edtOutline})
        connect(edit, &QLineEdit::textChanged, this, &TfrmCaption::ControlsChange);
    for (QCheckBox* box : {chkOutline, chkShadow})
        connect(box, &QCheckBox::toggled, this, &TfrmCaption::ControlsChange);
    connect(cboPosition, &QComboBox::currentIndexChanged, this, &TfrmCaption::ControlsChange);
    // Builds the first preview and sets OK's state before the dialog shows.
    ControlsChange();
}

std::optional<TCaptionAnswer> TfrmCaption::Answer() const
{
    TCaptionAnswer answer;
    captions::TCaptionStyle& style = answer.Style;
    style.Text = memText->toPlainText().toStdString();
    style.Font = cboFont->currentFont().family().toStdString();
    style.SizePixels = spinSize->value();
    const std::optional<platform::TColor> colour = captions::ParseColor(edtColor->text().trimmed().toStdString());
    const std::optional<platform::TColor> outline = captions::ParseColor(edtOutline->text().trimmed().toStdString());
    // The outline text counts only while its checkbox is ticked; unticked, a bad outline colour is
    // ignored.
    if (style.Text.empty() || !colour || (chkOutline->isChecked() && !outline))
        return std::nullopt;
    style.Color = *colour;
    style.Outline = chkOutline->isChecked() ? outline : std::nullopt;
    style.Shadow = chkShadow->isChecked();
    style.Place = static_cast<captions::TCaptionPlace>(cboPosition->currentData().toInt());
    style.X = spinX->value();
    style.Y = spinY->value();
    answer.First = spinFirst->value() - 1;
    answer.Last = spinLast->value() - 1;
    return answer;
}

QPoint TfrmCaption::ScreenPoint(QPoint labelPoint) const
{
    // The picture is scaled to fit the label and centred in it.
    const QSize room = lblPreview->minimumSize().expandedTo(lblPreview->size());
    const QSize shown = QSize(FScreenWidth, FScreenHeight).scaled(room, Qt::KeepAspectRatio);
    const QPoint offset((lblPreview->width() - shown.width()) / 2, (lblPreview->height() - shown.height()) / 2);
    const QPoint inside = labelPoint - offset;
    return QPoint(inside.x() * FScreenWidth / std::max(shown.width(), 1),
                  inside.y() * FScreenHeight / std::max(shown.height(), 1));
}

bool TfrmCaption::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != lblPreview)
        return QDialog::eventFilter(watched, event);
    // Events that are not mouse events go on to the label unhandled.
    const auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (mouse == nullptr)
        return false;
    const std::optional<TCaptionAnswer> answer = Answer();
    // A drag starts only when the controls form an answer, because the caption's box needs its
    // style. The box's corner is taken wherever the current position puts it, so dragging a Bottom
    // or Center caption starts from where it shows.
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && answer) {
        const platform::TRect box = captions::CaptionBox(answer->Style, FScreenWidth, FScreenHeight);
        FDragStart = ScreenPoint(mouse->position().toPoint());
        FDragCorner = QPoint(box.Left, box.Top);
        return true;
    }
    if (event->type() == QEvent::MouseMove && FDragStart && (mouse->buttons() & Qt::LeftButton)) {
        // The new corner is the corner at the press moved by the pointer's travel, in screen
        // pixels.
        const QPoint corner = FDragCorner + ScreenPoint(mouse->position().toPoint()) - *FDragStart;
        // The position and the spin boxes are set with their signals blocked, then ControlsChange
        // runs once, so one move rebuilds the preview once instead of up to three times.
        const QSignalBlocker quiet(cboPosition);
        cboPosition->setCurrentIndex(cboPosition->findData(static_cast<int>(captions::TCaptionPlace::At)));
        {
            const QSignalBlocker x(spinX);
            const QSignalBlocker y(spinY);
            spinX->setValue(std::clamp(corner.x(), 0, FScreenWidth - 1));
            spinY->setValue(std::clamp(corner.y(), 0, FScreenHeight - 1));
        }
        ControlsChange();
        return true;
    }
    // A release ends the drag only if a press started one; otherwise it passes on.
    if (event->type() == QEvent::MouseButtonRelease && FDragStart) {
        FDragStart.reset();
        return true;
    }
    return false;
}

void TfrmCaption::ControlsChange()
{
    const bool at = static_cast<captions::TCaptionPlace>(cboPosition->currentData().toInt()) == captions::TCaptionPlace::At;
    spinX->setEnabled(at);
    spinY->setEnabled(at);
    edtOutline->setEnabled(chkOutline->isChecked());
    // A range runs forwards: the other end follows the one moved past it.
    if (sender() == spinFirst && spinLast->value() < spinFirst->value())
        spinLast->setValue(spinFirst->value());
    if (sender() == spinLast && spinFirst->value() > spinLast->value())
        spinFirst->setValue(spinLast->value());
    const std::optional<TCaptionAnswer> answer = Answer();
    btnOk->setEnabled(answer.has_value());
    // FPictureFrame starts at -1, so the first call always fetches a picture. Later calls fetch
    // only when the first frame changed, and a missing callback gives a null picture.
    if (FPictureFrame != spinFirst->value() - 1) {
        FPictureFrame = spinFirst->value() - 1;
        FFramePicture = FPicture ? FPicture(FPictureFrame) : QImage();
    }
    QImage picture = FFramePicture;
    // Without a frame picture, the caption is previewed on a transparent canvas of the screen's
    // size.
    if (picture.isNull()) {
        picture = QImage(FScreenWidth, FScreenHeight, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
    }
    FPreview = answer ? WithCaption(picture, captions::DrawCaption(answer->Style, FScreenWidth, FScreenHeight))
                      : picture.convertToFormat(QImage::Format_ARGB32);
    const QSize room = lblPreview->minimumSize().expandedTo(lblPreview->size());
    // The preview is scaled to fit the room, keeping its aspect. An enlargement of at least twice
    // uses nearest-pixel scaling so pixels stay hard; for example, a 100-wide picture in a 240
    // room gives 200 ≤ 240 and so fast scaling.
    lblPreview->setPixmap(QPixmap::fromImage(
        FPreview.scaled(room, Qt::KeepAspectRatio,
                        FPreview.width() * 2 <= room.width() ? Qt::FastTransformation : Qt::SmoothTransformation)));
}

} // namespace ui
