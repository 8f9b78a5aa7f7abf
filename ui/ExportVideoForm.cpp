/*
 * Collects an export's file name, format, quality, lossless choice and MP4 background, then runs
 * app::ExportVideo through the work dialog's RunWork with a progress bar. The name and the format
 * combo are kept in step both ways: typing a known extension selects its format, and choosing a
 * format rewrites the name's extension, with FNaming stopping the second step while the first
 * runs. ShowFormat derives which fields apply to the chosen format and whether work is running.
 * FileName turns the typed text into the absolute path written, resolving relative names against
 * the folder of the name first offered.
 */
#include "ui/ExportVideoForm.h"

#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "ui/FileDialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>

namespace ui {

namespace {

// One row per format: what the combo shows, the extension appended, the patterns for the file
// dialog and the explanation shown under the fields.
struct TFormatEntry {
    app::TVideoFormat Format;
    const char* Caption;
    const char* Extension; // the one added to a name that has none of the format's own
    const char* Patterns;  // as the file dialog's filter lists them
    const char* Notes;
};

// QT_TRANSLATE_NOOP only marks the strings for translation under the dialog's context; Translated
// looks them up when shown. The order is the combo's and file dialog's order, and the first entry
// is EntryOf's fallback.
const std::array<TFormatEntry, 4> Formats{{
    {app::TVideoFormat::WebP, QT_TRANSLATE_NOOP("ui::TfrmExportVideo", "Animated WebP"), ".webp", "*.webp",
     QT_TRANSLATE_NOOP("ui::TfrmExportVideo",
                       "Animated WebP keeps transparency and how often the animation plays; lossy, or lossless "
                       "with the quality setting the effort spent on a smaller file.")},
    {app::TVideoFormat::Apng, QT_TRANSLATE_NOOP("ui::TfrmExportVideo", "Animated PNG"), ".png", "*.png;*.apng",
     QT_TRANSLATE_NOOP("ui::TfrmExportVideo",
                       "Animated PNG is always lossless and keeps transparency and how often the animation plays.")},
    {app::TVideoFormat::Mp4, QT_TRANSLATE_NOOP("ui::TfrmExportVideo", "MP4 video (H.264)"), ".mp4", "*.mp4",
     QT_TRANSLATE_NOOP("ui::TfrmExportVideo",
                       "MP4 has no transparency: transparent pixels show the background colour, which also pads an "
                       "odd width or height to even. A video plays once; the page showing it decides on looping.")},
    {app::TVideoFormat::WebM, QT_TRANSLATE_NOOP("ui::TfrmExportVideo", "WebM video (VP9)"), ".webm", "*.webm",
     QT_TRANSLATE_NOOP("ui::TfrmExportVideo",
                       "WebM keeps transparency. A video plays once; the page showing it decides on looping.")},
}};

// A format missing from the table yields the first entry, WebP.
const TFormatEntry& EntryOf(app::TVideoFormat format)
{
    for (const TFormatEntry& entry : Formats)
        if (entry.Format == format)
            return entry;
    return Formats[0];
}

// tr of the dialog, the same context the QT_TRANSLATE_NOOP marks use.
QString Translated(const char* text) { return TfrmExportVideo::tr(text); }

// Builds an opaque QColor from the colour's red, green and blue parts.
QColor QtColor(platform::TColor colour)
{
    return QColor(platform::RedOf(colour), platform::GreenOf(colour), platform::BlueOf(colour));
}

} // namespace

// FFolder is the absolute folder of the offered name; FileName resolves relative typed names
// against it.
TfrmExportVideo::TfrmExportVideo(gif::TGIFImage& animation, const QString& fileName, QWidget* parent)
    : TWorkDialog(parent), FAnimation(animation), FFolder(QFileInfo(fileName).absolutePath())
{
    setObjectName("frmExportVideo");
    setWindowTitle(tr("Export As"));

    // Shown with native separators; FileName converts them back before resolving.
    txtFileName = new QLineEdit(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()), this);
    txtFileName->setObjectName("txtFileName");
    txtFileName->setToolTip(tr("The file to write; its extension picks the format"));
    txtFileName->setMinimumWidth(fontMetrics().averageCharWidth() * 48);
    lblFileName = new QLabel(tr("&File:"), this);
    lblFileName->setObjectName("lblFileName");
    lblFileName->setBuddy(txtFileName);
    btnBrowse = new QPushButton(tr("&Browse..."), this);
    btnBrowse->setObjectName("btnBrowse");
    btnBrowse->setToolTip(tr("Choose the file in a file dialog"));

    cboFormat = new QComboBox(this);
    cboFormat->setObjectName("cboFormat");
    for (const TFormatEntry& entry : Formats)
        cboFormat->addItem(Translated(entry.Caption) + QStringLiteral(" (%1)").arg(QString(entry.Patterns).replace(';', ", ")),
                           static_cast<int>(entry.Format));
    cboFormat->setToolTip(tr("The format to write; the file's extension follows it"));
    lblFormat = new QLabel(tr("F&ormat:"), this);
    lblFormat->setObjectName("lblFormat");
    lblFormat->setBuddy(cboFormat);

    spinQuality = new QSpinBox(this);
    spinQuality->setObjectName("spinQuality");
    spinQuality->setRange(1, 100);
    // The default of a fresh options object, so the dialog and app layer start from the same
    // quality.
    spinQuality->setValue(app::TVideoExportOptions().Quality);
    spinQuality->setToolTip(tr("1 to 100: higher looks better and makes a larger file"));
    lblQuality = new QLabel(tr("&Quality:"), this);
    lblQuality->setObjectName("lblQuality");
    lblQuality->setBuddy(spinQuality);
    chkLossless = new QCheckBox(tr("&Lossless"), this);
    chkLossless->setObjectName("chkLossless");
    chkLossless->setToolTip(tr("Keep every pixel exactly (videos up to their conversion to the colours players need)"));

    btnBackground = new QPushButton(this);
    btnBackground->setObjectName("btnBackground");
    btnBackground->setToolTip(tr("What transparent pixels show in MP4, which has no transparency"));
    lblBackground = new QLabel(tr("Back&ground:"), this);
    lblBackground->setObjectName("lblBackground");
    lblBackground->setBuddy(btnBackground);

    lblNotes = new QLabel(this);
    lblNotes->setObjectName("lblNotes");
    lblNotes->setWordWrap(true);
    lblNotes->setMinimumHeight(fontMetrics().height() * 4);
    lblNotes->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* fields = new QGridLayout;
    fields->addWidget(lblFileName, 0, 0);
    fields->addWidget(txtFileName, 0, 1, 1, 2);
    fields->addWidget(btnBrowse, 0, 3);
    fields->addWidget(lblFormat, 1, 0);
    fields->addWidget(cboFormat, 1, 1, 1, 3);
    fields->addWidget(lblQuality, 2, 0);
    fields->addWidget(spinQuality, 2, 1);
    fields->addWidget(chkLossless, 2, 2, 1, 2);
    fields->addWidget(lblBackground, 3, 0);
    fields->addWidget(btnBackground, 3, 1);
    fields->setColumnStretch(2, 1);

    prgExport = NewWorkBar("prgExport");
    btnExport = new QPushButton(tr("&Export"), this);
    btnExport->setObjectName("btnExport");
    btnExport->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setToolTip(tr("Stop the export, or close the window and write nothing"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(prgExport, 1);
    buttons->addWidget(btnExport);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(lblNotes, 1);
    layout->addLayout(buttons);

    // The offered name's extension picks the initial format, WebP otherwise.
    const std::optional<app::TVideoFormat> named = app::VideoFormatOf(fileName.toStdString());
    cboFormat->setCurrentIndex(cboFormat->findData(static_cast<int>(named.value_or(app::TVideoFormat::WebP))));
    // The signals are connected further down, so the handler is called by hand: a name like
    // anim.gif whose extension names no format becomes anim.webp.
    if (!named)
        cboFormatChange();
    SetBackground(FBackground);
    ShowFormat();

    // textEdited fires only on the user's edits, not on setText, so the name rewritten by
    // cboFormatChange does not come back here.
    connect(txtFileName, &QLineEdit::textEdited, this, &TfrmExportVideo::txtFileNameEdited);
    connect(cboFormat, &QComboBox::currentIndexChanged, this, &TfrmExportVideo::cboFormatChange);
    connect(chkLossless, &QCheckBox::toggled, this, &TfrmExportVideo::ShowFormat);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmExportVideo::btnBrowseClick);
    connect(btnBackground, &QPushButton::clicked, this, &TfrmExportVideo::btnBackgroundClick);
    connect(btnExport, &QPushButton::clicked, this, &TfrmExportVideo::btnExportClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmExportVideo::btnCancelClick);
}

QString TfrmExportVideo::FileName() const
{
    // Empty after trimming gives an empty name, which btnExportClick reports instead of writing.
    const QString typed = QDir::fromNativeSeparators(txtFileName->text().trimmed());
    if (typed.isEmpty())
        return {};
    // An absolute typed path stays as it is; cleanPath collapses . and .. parts.
    QString name = QDir::cleanPath(QDir(FFolder).absoluteFilePath(typed));
    // The extension is appended, not swapped: "clip" with MP4 gives "<folder>/clip.mp4", and
    // "clip.webm" with MP4 gives "clip.webm.mp4".
    if (app::VideoFormatOf(name.toStdString()) != Format())
        name += QString::fromLatin1(EntryOf(Format()).Extension);
    return name;
}

app::TVideoFormat TfrmExportVideo::Format() const
{
    // Relies on each combo item's data being its enum value as added in the constructor.
    return static_cast<app::TVideoFormat>(cboFormat->currentData().toInt());
}

app::TVideoExportOptions TfrmExportVideo::Options() const
{
    app::TVideoExportOptions options;
    options.Quality = spinQuality->value();
    options.Lossless = chkLossless->isChecked();
    options.Background = FBackground;
    return options;
}

void TfrmExportVideo::SetBackground(platform::TColor colour)
{
    FBackground = colour;
    // A 28 by 14 swatch of the colour as the button's icon, with the colour's #RRGGBB name in
    // capitals as its text.
    QPixmap swatch(28, 14);
    swatch.fill(QtColor(colour));
    btnBackground->setIcon(QIcon(swatch));
    btnBackground->setIconSize(swatch.size());
    btnBackground->setText(QtColor(colour).name().toUpper());
}

void TfrmExportVideo::txtFileNameEdited()
{
    // A name with the extension of another format picks that format.
    const std::optional<app::TVideoFormat> named = app::VideoFormatOf(txtFileName->text().trimmed().toStdString());
    if (!named || *named == Format())
        return;
    // FNaming tells cboFormatChange not to rewrite the name the user is typing while the combo
    // follows it.
    FNaming = true;
    cboFormat->setCurrentIndex(cboFormat->findData(static_cast<int>(*named)));
    FNaming = false;
}

void TfrmExportVideo::cboFormatChange()
{
    // The fields follow the format even when the name drove the change.
    ShowFormat();
    if (FNaming)
        return;
    // The name follows the format chosen: its extension is replaced, or added.
    const QString text = txtFileName->text().trimmed();
    if (text.isEmpty() || app::VideoFormatOf(text.toStdString()) == Format())
        return;
    const QFileInfo info(text);
    // Only a known format's extension or .gif is stripped: "anim.webp" to MP4 gives "anim.mp4",
    // but "my.clip" gives "my.clip.mp4".
    const QString stem = app::VideoFormatOf(text.toStdString()) || text.endsWith(QStringLiteral(".gif"), Qt::CaseInsensitive)
                             ? text.left(text.size() - info.suffix().size() - 1)
                             : text;
    txtFileName->setText(stem + QString::fromLatin1(EntryOf(Format()).Extension));
}

void TfrmExportVideo::ShowFormat()
{
    const app::TVideoFormat format = Format();
    const bool apng = format == app::TVideoFormat::Apng;
    // APNG takes no quality or lossless setting; these fields are also disabled while work runs.
    spinQuality->setEnabled(!apng && !Working());
    lblQuality->setEnabled(!apng);
    chkLossless->setEnabled(!apng && !Working());
    // For lossless WebP the number sets effort rather than quality, so the label changes with it.
    lblQuality->setText(format == app::TVideoFormat::WebP && chkLossless->isChecked() ? tr("Effor&t:") : tr("&Quality:"));
    const bool mp4 = format == app::TVideoFormat::Mp4;
    // Only MP4 uses the background, having no transparency.
    lblBackground->setEnabled(mp4);
    btnBackground->setEnabled(mp4 && !Working());
    // The format's own notes, then the rule for frame delays that applies to every format.
    lblNotes->setText(Translated(EntryOf(format).Notes) + QStringLiteral("\n\n") +
                      tr("Each frame lasts its delay as web browsers play it: a delay of 0 or 0.01 seconds lasts "
                         "0.1 seconds, every other delay exactly what it says."));
}

void TfrmExportVideo::btnBrowseClick()
{
    TFileDialogRequest request;
    request.Title = tr("Export As");
    // Starts at the current name when there is one, else at the offered folder.
    request.Folder = FileName().isEmpty() ? FFolder : FileName();
    // The format chosen comes first, so the dialog starts on it.
    QStringList filters;
    const TFormatEntry& chosen = EntryOf(Format());
    // Caption and patterns alternate, joined with '|': "caption|patterns|caption|patterns...".
    filters << Translated(chosen.Caption) << QString(chosen.Patterns);
    for (const TFormatEntry& entry : Formats)
        if (entry.Format != chosen.Format)
            filters << Translated(entry.Caption) << QString(entry.Patterns);
    request.Filter = filters.join('|');
    // Skips the leading dot: ".webp" gives "webp".
    request.DefaultExtension = QString::fromLatin1(chosen.Extension + 1);
    request.ConfirmOverwrite = true;
    const QString picked = FileDialogs().GetSaveFileName(this, request);
    if (picked.isEmpty())
        return;
    txtFileName->setText(QDir::toNativeSeparators(picked));
    // setText emits no textEdited, so the handler is called to let the picked extension select its
    // format.
    txtFileNameEdited();
    // The dialog has already asked about replacing this file, so btnExportClick does not ask
    // again.
    FConfirmed = FileName();
}

void TfrmExportVideo::btnBackgroundClick()
{
    const QColor picked = QColorDialog::getColor(QtColor(FBackground), this, tr("Background"));
    // An invalid colour means the colour dialog was cancelled, and the background stays.
    if (picked.isValid())
        SetBackground(platform::RGBColor(static_cast<std::uint8_t>(picked.red()), static_cast<std::uint8_t>(picked.green()),
                                         static_cast<std::uint8_t>(picked.blue())));
}

void TfrmExportVideo::EnableFields(bool enabled)
{
    // These four are switched directly; the format-dependent fields are left to ShowFormat, which
    // also checks Working().
    for (QWidget* control : std::initializer_list<QWidget*>{txtFileName, btnBrowse, cboFormat, btnExport})
        control->setEnabled(enabled);
    ShowFormat();
}

void TfrmExportVideo::btnExportClick()
{
    // Guards against a second start, e.g. Enter on the default button while an export runs.
    if (Working())
        return;
    const QString name = FileName();
    if (name.isEmpty()) {
        platform::MessageDlg("Name the file to write.", platform::TMsgDlgType::mtInformation, platform::mbOKOnly);
        return;
    }
    // Asks only about an existing file the browse dialog did not already confirm; any answer but
    // Yes stops here.
    if (name != FConfirmed && QFileInfo::exists(name) &&
        platform::MessageDlg(QDir::toNativeSeparators(name).toStdString() + " already exists.\n\nDo you want to replace it?",
                             platform::TMsgDlgType::mtConfirmation, platform::mbYesNo) != platform::TMsgDlgBtn::mbYes)
        return;
    std::string error;
    const app::TVideoFormat format = Format();
    const app::TVideoExportOptions options = Options();
    EnableFields(false);
    // RunWork returns only when the work ends, so capturing name and options by reference stays
    // within their lifetime; a failure's text comes back in error.
    const TWorkEnd end = RunWork(
        *prgExport,
        [this, &name, format, &options](const app::TVideoProgress& progress) {
            app::ExportVideo(FAnimation, name.toStdString(), format, options, progress);
        },
        nullptr, error);
    EnableFields(true);
    switch (end) {
    // Only success closes the dialog; after a cancel or a failure it stays open for another try.
    case TWorkEnd::Done: accept(); break;
    case TWorkEnd::Cancelled: lblNotes->setText(tr("The export was cancelled; nothing was written.")); break;
    case TWorkEnd::Failed:
        platform::MessageDlg("The animation cannot be written to " + QDir::toNativeSeparators(name).toStdString() +
                                 ":\n\n" + error,
                             platform::TMsgDlgType::mtError, platform::mbOKOnly);
        break;
    }
}

// Cancel maps to reject().
void TfrmExportVideo::btnCancelClick() { reject(); }

} // namespace ui
