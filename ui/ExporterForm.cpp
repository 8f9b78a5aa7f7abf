/*
 * Shows the frames as a list with a preview of the current one and a choice of GIF, JPEG or bitmap
 * with each format's options, then exports the selected frames as separate files. ShowExporter
 * builds the dialog, hands it the save-dialog settings, the source file and the frames, and runs
 * it modally. Accepting goes through done, which calls Export: it asks for a base name, computes
 * every file name, lets the app layer refuse, asks before replacing files, then writes with a
 * progress bar while FExporting keeps the dialog from closing. The preview is first drawn when the
 * dialog is shown (FActivated).
 */
#include "ui/DialogButtons.h"
#include "ui/ExporterForm.h"

#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "ui/ImageControl.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>

namespace ui {

namespace {

// The scroll bar margin of the preview: a frame larger than the view keeps this much room
// around it.
constexpr int PreviewMargin = 10;

// tag becomes the button's id in the group, which idClicked delivers to the handlers.
QRadioButton* AddOption(QButtonGroup* group, const QString& caption, const char* name, int tag, QWidget* parent)
{
    auto* option = new QRadioButton(caption, parent);
    option->setObjectName(name);
    group->addButton(option, tag);
    return option;
}

} // namespace

TfrmExporter::TfrmExporter(gif::TGIFImage& document, QWidget* parent) : QDialog(parent), FDocument(document)
{
    setObjectName("frmExporter");
    setWindowTitle(tr("Export Images"));

    lblInstructions = new QLabel(tr("To export any or all the frames as individual image files simply select the "
                                    "from the list and choose the image format options, then press OK."),
                                 this);
    lblInstructions->setObjectName("lblInstructions");
    lblInstructions->setWordWrap(true);

    lbExport = new QListWidget(this);
    lbExport->setObjectName("lbExport");
    lbExport->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbExport->setToolTip(tr("The frames to export; Ctrl and Shift select several"));
    lbExport->setMinimumSize(160, 120);
    // The preview follows the current row, not the selection.
    connect(lbExport, &QListWidget::currentRowChanged, this, &TfrmExporter::UpdatePreview);

    sbPreview = new QScrollArea(this);
    sbPreview->setObjectName("sbPreview");
    sbPreview->setAlignment(Qt::AlignCenter);
    sbPreview->setMinimumSize(220, 200);
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(PreviewMargin, PreviewMargin, PreviewMargin, PreviewMargin);
    imgPreview = new TImageControl(holder);
    imgPreview->setObjectName("imgPreview");
    holderLayout->addWidget(imgPreview);
    sbPreview->setWidget(holder);

    // The format.
    lblFormat = new QLabel(tr("Export Image(s) as"), this);
    // Ids 0 to 2 index the panels array in optFormatClick.
    FFormats = new QButtonGroup(this);
    optGIF = AddOption(FFormats, tr("&Gif Image (*.gif)"), "optGIF", 0, this);
    optJpeg = AddOption(FFormats, tr("&Jpeg Image (*.jpg)"), "optJpeg", 1, this);
    optBitmap = AddOption(FFormats, tr("&Bitmap Image (*.bmp)"), "optBitmap", 2, this);
    optGIF->setChecked(true);
    connect(FFormats, &QButtonGroup::idClicked, this, &TfrmExporter::optFormatClick);

    // GIF.
    pnlGIF = new QGroupBox(tr("Color Palette"), this);
    pnlGIF->setObjectName("pnlGIF");
    FPalettes = new QButtonGroup(this);
    // Ids 0 to 4 are stored in FPaletteChoice and cast straight to app::TExportPalette in Options.
    optGIFNetscape = AddOption(FPalettes, tr("&Netscape (216 colors)"), "optGIFNetscape", 0, pnlGIF);
    optGIFGray = AddOption(FPalettes, tr("G&rayscale (255 shades)"), "optGIFGray", 1, pnlGIF);
    optGIFMonochrome = AddOption(FPalettes, tr("&Monochrome (b&&w)"), "optGIFMonochrome", 2, pnlGIF);
    optGIFWindows = AddOption(FPalettes, tr("&Windows"), "optGIFWindows", 3, pnlGIF);
    optGIFWinSys20 = AddOption(FPalettes, tr("Windows &System (20 colors)"), "optGIFWinSys20", 4, pnlGIF);
    optGIFNetscape->setChecked(true);
    connect(FPalettes, &QButtonGroup::idClicked, this, &TfrmExporter::optGIFPaletteClick);
    cbGIFColors = new QComboBox(pnlGIF);
    cbGIFColors->setObjectName("cbGIFColors");
    // Options reads the chosen count back by parsing the item's text.
    cbGIFColors->addItems({"256", "128", "64", "32", "16", "8"});
    cbGIFColors->setCurrentIndex(0);
    cbGIFColors->setToolTip(tr("How many colors the Windows palette keeps"));
    chkGIFOptimized = new QCheckBox(tr("&Optimized"), pnlGIF);
    chkGIFOptimized->setObjectName("chkGIFOptimized");
    chkGIFOptimized->setChecked(true);
    chkGIFOptimized->setToolTip(tr("Merge the colour tables into one global table"));
    auto* windowsRow = new QHBoxLayout;
    windowsRow->addWidget(optGIFWindows);
    windowsRow->addWidget(cbGIFColors);
    windowsRow->addWidget(new QLabel(tr("(colors)"), pnlGIF));
    windowsRow->addStretch();
    auto* gifLayout = new QVBoxLayout(pnlGIF);
    gifLayout->addWidget(optGIFNetscape);
    gifLayout->addWidget(optGIFGray);
    gifLayout->addWidget(optGIFMonochrome);
    gifLayout->addLayout(windowsRow);
    gifLayout->addWidget(optGIFWinSys20);
    gifLayout->addSpacing(6);
    gifLayout->addWidget(chkGIFOptimized);
    gifLayout->addStretch();

    // JPEG.
    pnlJPEG = new QWidget(this);
    pnlJPEG->setObjectName("pnlJPEG");
    auto* display = new QGroupBox(tr("Display"), pnlJPEG);
    chkJProgress = new QCheckBox(tr("&Progressive Display"), display);
    chkJProgress->setObjectName("chkJProgress");
    chkJSmooth = new QCheckBox(tr("S&moothing"), display);
    chkJSmooth->setObjectName("chkJSmooth");
    // Enabled only while Progressive Display is checked; see chkJProgressClick.
    chkJSmooth->setEnabled(false);
    chkJGrayscale = new QCheckBox(tr("G&rayscale"), display);
    chkJGrayscale->setObjectName("chkJGrayscale");
    connect(chkJProgress, &QCheckBox::clicked, this, &TfrmExporter::chkJProgressClick);
    auto* displayLayout = new QVBoxLayout(display);
    displayLayout->addWidget(chkJProgress);
    displayLayout->addWidget(chkJSmooth);
    displayLayout->addWidget(chkJGrayscale);
    auto* performance = new QGroupBox(tr("Performance"), pnlJPEG);
    optJBestQuality = new QRadioButton(tr("Best &Quality"), performance);
    optJBestQuality->setObjectName("optJBestQuality");
    optJBestQuality->setChecked(true);
    optJSpdQuality = new QRadioButton(tr("Best &Speed"), performance);
    optJSpdQuality->setObjectName("optJSpdQuality");
    auto* performanceLayout = new QVBoxLayout(performance);
    performanceLayout->addWidget(optJBestQuality);
    performanceLayout->addWidget(optJSpdQuality);
    auto* quality = new QGroupBox(tr("&Compresson Quality"), pnlJPEG);
    trackbar = new QSlider(Qt::Vertical, quality);
    trackbar->setObjectName("trackbar");
    // Five positions, starting in the middle; Options passes the position, not a quality value.
    trackbar->setRange(0, 4);
    trackbar->setPageStep(1);
    trackbar->setValue(2);
    trackbar->setTickPosition(QSlider::TicksRight);
    trackbar->setTickInterval(1);
    // Position 0, the best quality, at the top.
    trackbar->setInvertedAppearance(true);
    // Inverted controls keep the keys and wheel moving the way the inverted slider looks.
    trackbar->setInvertedControls(true);
    trackbar->setMinimumHeight(90);
    trackbar->setToolTip(tr("JPEG quality: 100, 75, 50, 25 or 1 from top to bottom"));
    auto* qualityLayout = new QGridLayout(quality);
    qualityLayout->addWidget(trackbar, 0, 0, 3, 1);
    qualityLayout->addWidget(new QLabel(tr("Excellent"), quality), 0, 1, Qt::AlignTop);
    qualityLayout->addWidget(new QLabel(tr("Poor"), quality), 2, 1, Qt::AlignBottom);
    qualityLayout->setRowStretch(1, 1);
    auto* jpegLayout = new QGridLayout(pnlJPEG);
    jpegLayout->setContentsMargins(0, 0, 0, 0);
    jpegLayout->addWidget(display, 0, 0);
    jpegLayout->addWidget(performance, 1, 0);
    jpegLayout->addWidget(quality, 0, 1, 2, 1);
    jpegLayout->setRowStretch(2, 1);

    // BMP.
    pnlBitmap = new QGroupBox(tr("Bitmap"), this);
    pnlBitmap->setObjectName("pnlBitmap");
    chkBMono = new QCheckBox(tr("&Monochrome (b&&w)"), pnlBitmap);
    chkBMono->setObjectName("chkBMono");
    chkBMono->setToolTip(tr("Black where a pixel is darker than middle gray, white elsewhere"));
    auto* bitmapLayout = new QVBoxLayout(pnlBitmap);
    bitmapLayout->addWidget(chkBMono);
    bitmapLayout->addStretch();

    Progress = new QProgressBar(this);
    Progress->setObjectName("Progress");
    Progress->setTextVisible(false);
    // Hidden until an export runs.
    Progress->hide();
    // OK accepts, which reaches done, where the export happens.
    CreateOkCancelButtons(this, btnOk, btnCancel);

    // Frames on the left, the preview in the middle, the format and its options on the right.
    auto* formats = new QVBoxLayout;
    formats->addWidget(lblFormat);
    formats->addWidget(optGIF);
    formats->addWidget(optJpeg);
    formats->addWidget(optBitmap);
    formats->addSpacing(6);
    // One panel shows at a time; the column keeps the room of the largest, so that switching
    // the format never squeezes a panel or moves the others.
    FPanels = new QStackedWidget(this);
    FPanels->addWidget(pnlGIF);
    FPanels->addWidget(pnlJPEG);
    FPanels->addWidget(pnlBitmap);
    formats->addWidget(FPanels);
    formats->addStretch();
    auto* views = new QHBoxLayout;
    views->addWidget(lbExport, 2);
    views->addWidget(sbPreview, 3);
    views->addLayout(formats);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Progress, 1);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblInstructions);
    layout->addLayout(views, 1);
    layout->addLayout(buttons);
}

TfrmExporter::~TfrmExporter() = default;

void TfrmExporter::SetFrames(const QStringList& captions, const QList<int>& selectedFrames)
{
    // Blocks the list's signals so clearing, filling and setting the current row do not each call
    // UpdatePreview.
    const QSignalBlocker quiet(lbExport);
    lbExport->clear();
    lbExport->addItems(captions);
    int first = -1;
    for (const int index : selectedFrames)
        if (QListWidgetItem* item = lbExport->item(index)) {
            item->setSelected(true);
            // Tracks the lowest index whatever the given order: {5, 2, 9} starts the preview on
            // row 2.
            if (first < 0 || index < first)
                first = index;
        }
    // The preview starts on the first selected frame, or the first frame.
    if (lbExport->count() > 0)
        lbExport->setCurrentRow(first >= 0 ? first : 0, QItemSelectionModel::NoUpdate);
    // Before the first show, showEvent draws the preview instead.
    if (FActivated)
        UpdatePreview();
}

app::TExportOptions TfrmExporter::Options() const
{
    app::TExportOptions options;
    // GIF when neither of the other two is checked.
    options.Format = optJpeg->isChecked()     ? app::TExportFormat::Jpeg
                     : optBitmap->isChecked() ? app::TExportFormat::Bitmap
                                              : app::TExportFormat::Gif;
    options.Palette = static_cast<app::TExportPalette>(FPaletteChoice);
    // Left at the options' default when no count is current.
    if (cbGIFColors->currentIndex() >= 0)
        options.WindowsColors = cbGIFColors->currentText().toInt();
    options.Optimized = chkGIFOptimized->isChecked();
    options.QualityPosition = trackbar->value();
    options.Grayscale = chkJGrayscale->isChecked();
    options.Monochrome = chkBMono->isChecked();
    // A file manager then lists the frames in their order.
    options.IndexDigits = app::IndexDigitsFor(lbExport->count());
    return options;
}

// Rows in ascending order, whatever order they were selected in.
std::vector<int> TfrmExporter::SelectedFrames() const
{
    std::vector<int> frames;
    for (int row = 0; row < lbExport->count(); ++row)
        if (lbExport->item(row)->isSelected())
            frames.push_back(row);
    return frames;
}

QString TfrmExporter::ExportFilter(app::TExportFormat format)
{
    switch (format) {
    case app::TExportFormat::Gif: return tr("GIF Images|*.gif");
    case app::TExportFormat::Jpeg: return tr("Jpg Images|*.jpg");
    case app::TExportFormat::Bitmap: return tr("Bitmap Images|*.bmp");
    }
    // A format outside the switch gets an empty filter.
    return {};
}

void TfrmExporter::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, e.g. on restore; only the first show
    // the program causes draws the first preview.
    if (!FActivated && !event->spontaneous()) {
        FActivated = true;
        UpdatePreview();
    }
}

void TfrmExporter::optFormatClick(int tag)
{
    QWidget* const panels[] = {pnlGIF, pnlJPEG, pnlBitmap};
    // Ids outside 0 to 2 leave the panel as it is.
    if (tag >= 0 && tag < 3)
        FPanels->setCurrentWidget(panels[tag]);
}

void TfrmExporter::optGIFPaletteClick(int tag)
{
    FPaletteChoice = tag;
}

void TfrmExporter::chkJProgressClick(bool checked)
{
    // Unchecking Progressive Display also clears Smoothing, which only applies with it.
    if (!checked)
        chkJSmooth->setChecked(false);
    chkJSmooth->setEnabled(checked);
}

void TfrmExporter::UpdatePreview()
{
    const int index = lbExport->currentRow();
    if (index < 0)
        return;
    // Updates stay off while the graphic is swapped and the holder resized, so the old and new
    // sizes are not painted in between.
    sbPreview->setUpdatesEnabled(false);
    // A frame that cannot be shown leaves the picture that was there.
    try {
        // An index past the frames or a frame without a bitmap also leaves the old picture.
        if (index < FDocument.Frames()->ItemCount())
            if (const platform::TBitmap* bitmap = FDocument.Frame(index)->FrameBitmap()) {
                // The preview gets its own copy, so it does not hold the document's bitmap.
                auto copy = std::make_unique<platform::TBitmap>();
                copy->Assign(bitmap);
                imgPreview->SetGraphic(std::move(copy));
            }
    } catch (const std::exception&) {
    }
    // Resizes the holder to the new graphic so the scroll ranges fit it, then scrolls back to the
    // top left.
    sbPreview->widget()->adjustSize();
    sbPreview->setUpdatesEnabled(true);
    sbPreview->horizontalScrollBar()->setValue(0);
    sbPreview->verticalScrollBar()->setValue(0);
    sbPreview->update();
}

void TfrmExporter::done(int result)
{
    // Every close is ignored while an export runs, including Cancel and Escape.
    if (FExporting)
        return;
    // OK with frames selected closes only when Export goes ahead; with none selected it closes
    // without writing.
    if (result == QDialog::Accepted && !SelectedFrames().empty() && !Export())
        return;
    QDialog::done(result);
}

namespace {

// Asks before files of names are replaced: true when none exists or the user agrees. A folder
// at a name is not replaced (writing that frame fails), so it is not asked about.
bool ReplaceExistingFiles(const std::vector<std::string>& names)
{
    // At most ten names are listed: 13 existing files list ten and "... and 3 more".
    constexpr std::size_t MaxNamesListed = 10;
    std::vector<std::string> existing;
    for (const std::string& name : names)
        if (QFileInfo(QString::fromStdString(name)).isFile())
            existing.push_back(QFileInfo(QString::fromStdString(name)).fileName().toStdString());
    if (existing.empty())
        return true;
    std::string text;
    if (existing.size() == 1) {
        text = existing.front() + " already exists.\nDo you want to replace it?";
    } else {
        text = "These files already exist:\n";
        for (std::size_t i = 0; i < existing.size() && i < MaxNamesListed; ++i)
            text += "\n" + existing[i];
        if (existing.size() > MaxNamesListed)
            text += "\n... and " + std::to_string(existing.size() - MaxNamesListed) + " more";
        text += "\n\nDo you want to replace them?";
    }
    // No is the default button, so Enter keeps existing files.
    return platform::Services().MessageBox(text, platform::MessageCaption(platform::TMsgDlgType::mtConfirmation),
                                           platform::TMsgDlgType::mtConfirmation, platform::mbYesNo,
                                           platform::TMsgDlgBtn::mbNo) == platform::TMsgDlgBtn::mbYes;
}

} // namespace

bool TfrmExporter::Export()
{
    const app::TExportOptions options = Options();
    // Starts from the settings ShowExporter gave, then sets the chosen format's filter and
    // extension.
    TFileDialogRequest request = SaveDialog;
    request.Filter = ExportFilter(options.Format);
    // mid(1) drops the first character of ExportExtension's result before it becomes the default
    // extension.
    request.DefaultExtension = QString::fromStdString(app::ExportExtension(options.Format)).mid(1);
    // The name picked is only what the files are named after: the question is asked below, about
    // the files written.
    request.ConfirmOverwrite = false;
    const QString baseName = FileDialogs().GetSaveFileName(this, request);
    if (baseName.isEmpty())
        return false;
    const std::vector<int> frames = SelectedFrames();
    // The exact file names are worked out before anything is written, so the refusal and replace
    // checks cover the very files ExportFrames writes.
    const std::vector<std::string> names = app::ExportFileNames(baseName.toStdString(), options.Format, frames, options.IndexDigits);
    // A non-empty refusal, judged with the source file's path, stops the export and keeps the
    // dialog open.
    if (const std::string refusal = app::ExportRefusal(baseName.toStdString(), names, SourceFile.toStdString());
        !refusal.empty()) {
        platform::MessageDlg(refusal, platform::TMsgDlgType::mtError, platform::mbOKOnly);
        return false;
    }
    if (!ReplaceExistingFiles(names))
        return false;

    // Set before the writing starts, so done ignores closes that processEvents might deliver
    // meanwhile.
    FExporting = true;
    app::TExportResult result;
    {
        // The busy cursor lasts for this block only, i.e. while the frames are written.
        platform::TCursorGuard busy;
        // The range is the number of selected frames, and each callback sets done + 1.
        Progress->setRange(0, static_cast<int>(frames.size()));
        Progress->setValue(0);
        Progress->show();
        result = app::ExportFrames(
            FDocument, frames, baseName.toStdString(), options,
            [this](int done, int) {
                Progress->setValue(done + 1);
                // Keeps the window painted; the user's clicks wait until the export is over.
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            },
            SourceFile.toStdString());
    }
    FExporting = false;
    // Failed frames are reported, but true is still returned, so the dialog closes.
    if (result.Failed())
        platform::MessageDlg(app::ExportFailedMessage, platform::TMsgDlgType::mtInformation, platform::mbOKOnly);
    return true;
}

bool ShowExporter(gif::TGIFImage& document, const QString& sourceFile, const QStringList& captions,
                  const QList<int>& selectedFrames, const TFileDialogRequest& saveDialog, QWidget* parent)
{
    // SaveDialog and SourceFile are set before exec because Export reads them; the preview waits
    // for the dialog to be shown.
    TfrmExporter exporter(document, parent);
    exporter.SaveDialog = saveDialog;
    exporter.SourceFile = sourceFile;
    exporter.SetFrames(captions, selectedFrames);
    // True only when the dialog closed through OK, which happens only when Export went ahead or no
    // frames were selected.
    return exporter.exec() == QDialog::Accepted;
}

} // namespace ui
