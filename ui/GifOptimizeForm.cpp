/*
 * A three-page wizard that optimizes the caller's GIF document in place. The first two pages
 * collect palette, frame, lossy and fit-to-size choices; entering the third page runs the
 * optimization on a private work copy and shows its size, the savings and an estimated download
 * time. Finish assigns the work copy over the caller's document and marks it modified, while a
 * failed run keeps the wizard on the second page. FormShow runs on the first show to measure the
 * current size that every later figure is compared against, and the free functions format those
 * figures for the result labels.
 */
#include "ui/GifOptimizeForm.h"

#include "app/GifRoutines.h"
#include "app/OptimizeAnimation.h"
#include "gif/GIFImage.h"
#include "gif/LossyLZW.h"
#include "platform/Streams.h"
#include "platform/Exceptions.h"
#include "platform/Services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <iterator>

namespace ui {

namespace {

// The link speeds of cbBps, in the single precision the estimate has always used; the two fast
// links are deliberately off from 128 and 1000 kbit/s, which makes their times tiny.
constexpr float LinkSpeeds[] = {28.8f, 56.6f, 128000.2f, 1000000.2f};

// Takes its object name as a C string so the checkbox can later be found by that name; the box is
// parented to the page but not yet placed in any layout.
QCheckBox* CheckBox(const QString& caption, const char* name, bool checked, QWidget* parent)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

} // namespace

// Rounds to whole bytes and always groups digits, so 1234.6 shows as "1,235 bytes" in an English
// locale.
QString SizeText(double bytes, const QLocale& locale)
{
    // Qt's C locale leaves its separator out by default; sizes always show theirs.
    QLocale grouped = locale;
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::NumberOptions(QLocale::OmitGroupSeparator));
    return grouped.toString(std::round(bytes), 'f', 0) + QStringLiteral(" bytes");
}

// Reports "None" when the result is no smaller. For example, 1000 bytes optimized to 750 gives
// percent = |75 - 100| = 25, shown as "250 bytes (25.0%)"; a 5 percent saving is padded to " 5.0"
// so the column lines up.
QString SavingsText(double currentSize, double optimizedSize, const QLocale& locale)
{
    if (optimizedSize >= currentSize)
        return TfrmGifOptimize::tr("None");
    const double percent = std::fabs(optimizedSize / currentSize * 100.0 - 100.0);
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return SizeText(currentSize - optimizedSize, locale) + QStringLiteral(" (") +
           plain.toString(percent, 'f', 1).rightJustified(4, ' ') + QStringLiteral("%)");
}

float DownloadSeconds(double size, int speedIndex)
{
    const float speed = speedIndex >= 0 && speedIndex < static_cast<int>(std::size(LinkSpeeds))
                            ? LinkSpeeds[speedIndex]
                            : LinkSpeeds[0];
    const long double seconds = std::fabs(static_cast<long double>(size) * 8.0L / speed / 1000.0L);
    return static_cast<float>(seconds);
}

// Always prints five decimals with no digit grouping, for example "8.00000 secs with a", which the
// label follows with the link name and "modem.".
QString DownloadTimeText(float seconds, const QLocale& locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(static_cast<double>(seconds), 'f', 5).rightJustified(4, ' ') +
           QStringLiteral(" secs with a");
}

// FWorkDocument starts out empty and is replaced by FormShow; the caller's document is held by
// reference and is only written when the wizard finishes.
TfrmGifOptimize::TfrmGifOptimize(gif::TGIFImage& document, QWidget* parent)
    : TWizardDialog(parent), FDocument(document), FWorkDocument(std::make_unique<gif::TGIFImage>())
{
    setObjectName("frmGifOptimize");
    setWindowTitle(tr("GIF Optimization Wizard"));
    // A fixed border and only the system menu: closing from there counts as Cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    // The pages go into the stack in wizard order: palette, frames, then results.
    pcPages->addWidget(BuildPalettePage());
    pcPages->addWidget(BuildFramePage());
    pcPages->addWidget(BuildResultsPage());
    // Enter cancels: nothing is replaced by accident.
    btnCancel->setDefault(true);
    // The pages keep the size of the largest; the border does not resize.
    pcPages->setMinimumSize(400, 200);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // Keyboard focus moves through the options of every page in order, then Back, Next and Cancel.
    setTabOrder(chkPaletteSort, chkOptAll);
    setTabOrder(chkOptAll, chkRemoveLocal);
    setTabOrder(chkRemoveLocal, chkTrim);
    setTabOrder(chkTrim, chkDupPixels);
    setTabOrder(chkDupPixels, chkNonVisible);
    setTabOrder(chkNonVisible, chkMinimize);
    setTabOrder(chkMinimize, spinLossy);
    setTabOrder(spinLossy, chkFitSize);
    setTabOrder(chkFitSize, cbTargetSize);
    setTabOrder(cbTargetSize, cbBps);
    setTabOrder(cbBps, btnBack);
    setTabOrder(btnBack, btnNext);
    setTabOrder(btnNext, btnCancel);

    // Starts on the palette page, which also disables Back.
    FPageIndex = 1;
    EnterPage();
}

TfrmGifOptimize::~TfrmGifOptimize() = default;

QLabel* TfrmGifOptimize::Heading(const QString& text, QWidget* parent)
{
    QLabel* heading = BoldLabel(text, parent);
    heading->setWordWrap(true);
    return heading;
}

QWidget* TfrmGifOptimize::OptionsPage(const char* name, const QString& heading)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Heading(heading, page));
    layout->addSpacing(8);
    return page;
}

// The page's layout is assumed to be the QVBoxLayout made by OptionsPage; the closing stretch
// keeps the boxes packed at the top.
void TfrmGifOptimize::AddOptions(QWidget* page, std::initializer_list<QCheckBox*> boxes)
{
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    for (QCheckBox* box : boxes)
        layout->addWidget(box);
    layout->addStretch();
}

QWidget* TfrmGifOptimize::BuildPalettePage()
{
    pnlOpt1 = OptionsPage("pnlOpt1", tr("What would you like to do with the animation color palettes?"));
    chkPaletteSort = CheckBox(tr("&Sort palettes and remove unused entries"), "chkPaletteSort", true, pnlOpt1);
    chkOptAll = CheckBox(tr("&Optimze all palettes (global and local)"), "chkOptAll", true, pnlOpt1);
    // Both palette options stay disabled until FormShow finds a global palette or a local one in
    // the document.
    chkOptAll->setEnabled(false);
    chkRemoveLocal = CheckBox(tr("&Remove local palettes (optimizes to global palette)"), "chkRemoveLocal", false, pnlOpt1);
    chkRemoveLocal->setEnabled(false);
    AddOptions(pnlOpt1, {chkPaletteSort, chkOptAll, chkRemoveLocal});
    return pnlOpt1;
}

QWidget* TfrmGifOptimize::BuildFramePage()
{
    pnlOpt2 = OptionsPage("pnlOpt2", tr("How should the frames be optimized?"));
    chkTrim = CheckBox(tr("&Trim frames to smallest rectangle needed"), "chkTrim", true, pnlOpt2);
    chkDupPixels = CheckBox(tr("Remove &duplicate pixels with transparency"), "chkDupPixels", true, pnlOpt2);
    chkNonVisible = CheckBox(tr("&Remove all non-visible elements (eg. comments)"), "chkNonVisible", false, pnlOpt2);
    chkMinimize = CheckBox(tr("Also &minimize the compressed data"), "chkMinimize", true, pnlOpt2);
    AddOptions(pnlOpt2, {chkTrim, chkDupPixels, chkNonVisible, chkMinimize});

    spinLossy = new QSpinBox(pnlOpt2);
    spinLossy->setObjectName("spinLossy");
    // At 0 the box shows "None" in place of the number.
    spinLossy->setRange(0, gif::MaxLossyLevel);
    spinLossy->setSingleStep(10);
    spinLossy->setSpecialValueText(tr("None"));
    spinLossy->setToolTip(tr("Lets colours drift a little where that makes the file smaller: 0 keeps every pixel, "
                             "30 to 80 is rarely seen, 200 is strong. With Fit to size, the most it may use."));
    auto* lossyLabel = new QLabel(tr("&Lossy compression:"), pnlOpt2);
    lossyLabel->setBuddy(spinLossy);
    chkFitSize = CheckBox(tr("Fit to si&ze:"), "chkFitSize", false, pnlOpt2);
    chkFitSize->setToolTip(tr("Tries lossy compression, then dropping the frames that change least, then scaling "
                              "down, then fewer colours, until the file fits"));
    cbTargetSize = new QComboBox(pnlOpt2);
    cbTargetSize->setObjectName("cbTargetSize");
    // Editable so that any size can be typed, not only the three presets.
    cbTargetSize->setEditable(true);
    cbTargetSize->addItems({tr("10M - chat upload"), tr("256K - chat emoji"), tr("128K - workspace emoji")});
    cbTargetSize->setToolTip(tr("Bytes, or a number with K or M; words after the size are ignored"));
    cbTargetSize->setEnabled(false);
    // The size box follows the checkbox; both start off.
    connect(chkFitSize, &QCheckBox::toggled, cbTargetSize, &QWidget::setEnabled);
    auto* sizeRow = new QGridLayout;
    sizeRow->addWidget(lossyLabel, 0, 0);
    sizeRow->addWidget(spinLossy, 0, 1);
    sizeRow->addWidget(chkFitSize, 1, 0);
    sizeRow->addWidget(cbTargetSize, 1, 1);
    sizeRow->setColumnStretch(2, 1);
    auto* layout = static_cast<QVBoxLayout*>(pnlOpt2->layout());
    // Inserted before the trailing stretch that AddOptions added, so the lossy and size rows sit
    // directly under the checkboxes.
    layout->insertLayout(layout->count() - 1, sizeRow);
    return pnlOpt2;
}

QWidget* TfrmGifOptimize::BuildResultsPage()
{
    pnlOpt3 = new QWidget;
    pnlOpt3->setObjectName("pnlOpt3");
    lblCurrSize = new QLabel(pnlOpt3);
    lblCurrSize->setObjectName("lblCurrSize");
    lblOptimizedSize = new QLabel(pnlOpt3);
    lblOptimizedSize->setObjectName("lblOptimizedSize");
    lblTotal = new QLabel(pnlOpt3);
    lblTotal->setObjectName("lblTotal");
    lblDLTime = new QLabel(tr("Using a"), pnlOpt3);
    lblDLTime->setObjectName("lblDLTime");
    cbBps = new QComboBox(pnlOpt3);
    cbBps->setObjectName("cbBps");
    cbBps->addItems({tr("28.8"), tr("56.6"), tr("DSL"), tr("T-1")});
    // Changing the link recomputes only the download-time text, not the optimization.
    connect(cbBps, &QComboBox::currentIndexChanged, this, &TfrmGifOptimize::cbBpsChange);

    auto* results = new QGridLayout;
    results->setContentsMargins(16, 0, 0, 0);
    results->setColumnStretch(2, 1);
    const std::pair<QString, QLabel*> rows[] = {
        {tr("Current Size:"), lblCurrSize}, {tr("Optimzed Size:"), lblOptimizedSize}, {tr("Total Savings:"), lblTotal}};
    int row = 0;
    for (const auto& [caption, value] : rows) {
        results->addWidget(new QLabel(caption, pnlOpt3), row, 0);
        results->addWidget(value, row, 1);
        ++row;
    }
    auto* estimate = new QHBoxLayout;
    estimate->setContentsMargins(16, 0, 0, 0);
    estimate->addWidget(lblDLTime);
    estimate->addWidget(cbBps);
    estimate->addWidget(new QLabel(tr("modem."), pnlOpt3));
    estimate->addStretch();

    auto* layout = new QVBoxLayout(pnlOpt3);
    layout->addWidget(Heading(tr("Wow! Here are the optimized animation results. If you are satisfied with the "
                                 "results, select the finish button to continue."),
                              pnlOpt3));
    layout->addSpacing(8);
    layout->addWidget(BoldLabel(tr("Results"), pnlOpt3));
    layout->addLayout(results);
    layout->addSpacing(8);
    lblFitted = new QLabel(pnlOpt3);
    lblFitted->setObjectName("lblFitted");
    lblFitted->setWordWrap(true);
    lblFitted->hide();
    layout->addWidget(lblFitted);
    layout->addWidget(BoldLabel(tr("Estimated Download Time:"), pnlOpt3));
    layout->addLayout(estimate);
    layout->addStretch();
    return pnlOpt3;
}

void TfrmGifOptimize::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Qt sends a show event each time the dialog is shown; the flag makes the measuring and option
    // setup happen only on the first.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TfrmGifOptimize::FormShow()
{
    // A non-negative FFileSize is used as the current size; otherwise the document is encoded to
    // find its size.
    FCurrentSize = FFileSize >= 0 ? static_cast<double>(FFileSize) : app::EncodedSize(FDocument);
    lblCurrSize->setText(SizeText(FCurrentSize));
    FWorkDocument = std::make_unique<gif::TGIFImage>();
    if (FDocument.Frames()->ItemCount() > 0) {
        // Optimizing all palettes only makes sense when a global palette has colours; removing
        // local palettes is offered only when a frame has one.
        chkOptAll->setEnabled(FDocument.GlobalColorMap()->ColorCount() > 0);
        if (app::HasLocalColorMap(FDocument))
            chkRemoveLocal->setEnabled(true);
    }
    // Signals are blocked so that choosing the default link does not overwrite the "Using a" label
    // before any result exists.
    const QSignalBlocker quiet(cbBps);
    cbBps->setCurrentIndex(1);
}

void TfrmGifOptimize::EnterPage()
{
    // FPageIndex is set before EnterPage is called; this method only shows the matching page and
    // adjusts the buttons.
    switch (FPageIndex) {
    case 1:
        pcPages->setCurrentWidget(pnlOpt1);
        btnBack->setEnabled(false);
        break;
    case 2:
        pcPages->setCurrentWidget(pnlOpt2);
        // The button reads "Next" again after coming back from the results page, where it says
        // "Finish".
        btnNext->setText(tr("Next"));
        btnBack->setEnabled(true);
        break;
    case 3:
        // A result the library could not finish must not be what Finish installs.
        if (!ComputeResults()) {
            // Stays on the frame page, which is still showing, so the user can change the options
            // and try again.
            FPageIndex = 2;
            return;
        }
        pcPages->setCurrentWidget(pnlOpt3);
        btnNext->setText(tr("Finish"));
        break;
    // Any index past the results page means Finish: the work copy replaces the caller's document.
    default:
        FDocument.Assign(FWorkDocument.get());
        FModified = true;
        accept();
        break;
    }
}

// Returns false only after a reported error or a silent abort; each run starts again from a fresh
// copy of the caller's document.
bool TfrmGifOptimize::ComputeResults()
{
    // With no frames there is nothing to optimize and the result labels are left empty.
    if (FDocument.Frames()->ItemCount() == 0)
        return true;
    QString error;
    try {
        const platform::TCursorGuard busy;
        gif::TGIFImage& work = *FWorkDocument;
        work.SetReductionDepth(FDocument.ReductionDepth());
        work.DitherKind = FDocument.DitherKind;
        work.Assign(&FDocument);

        app::TOptimizeChoices choices;
        choices.SortColorMaps = chkPaletteSort->isChecked();
        choices.TrimFrames = chkTrim->isChecked();
        choices.DuplicatesToTransparent = chkDupPixels->isChecked();
        choices.DropInvisible = chkNonVisible->isChecked();
        choices.OptimizeColorMaps = chkOptAll->isChecked();
        // Requires the box to be enabled as well as checked, so a document without local palettes
        // never asks for unification.
        choices.UnifyColorMaps = chkRemoveLocal->isChecked() && chkRemoveLocal->isEnabled();
        choices.Minimize = chkMinimize->isChecked();
        choices.Lossy = spinLossy->value();
        double optimizedSize = 0;
        lblFitted->hide();
        if (chkFitSize->isChecked()) {
            std::int64_t target = 0;
            // Only the first word is parsed, so the preset "256K - chat emoji" gives "256K".
            const QString typed = cbTargetSize->currentText().trimmed().section(' ', 0, 0);
            // A size that cannot be parsed, or is zero or negative, is reported through the
            // message box below.
            if (!gif::ParseByteSize(typed.toStdString(), target) || target <= 0) {
                error = tr("Type the size to fit within as bytes, or a number with K or M: 256K, 8M.");
                throw platform::EAbort();
            }
            // On failure the message gives both the target and the smallest size reached, with the
            // fitting summary.
            gif::TFitToSizeResult fitted = app::FitAnimation(work, choices, target);
            if (!fitted.Met) {
                error = tr("The animation cannot be made to fit %1; the smallest reached is %2 (%3).")
                            .arg(SizeText(static_cast<double>(target)), SizeText(static_cast<double>(fitted.File.size())),
                                 QString::fromStdString(fitted.Summary()));
                throw platform::EAbort();
            }
            // The fitted bytes are loaded back into the work copy, and their exact length becomes
            // the optimized size, with no second encoding.
            platform::TMemoryStream file(std::move(fitted.File));
            work.LoadFromStream(file);
            optimizedSize = static_cast<double>(file.Size());
            lblFitted->setText(tr("Fitted: %1").arg(QString::fromStdString(fitted.Summary())));
            lblFitted->show();
        } else {
            // Without fitting, the size is found by encoding the optimized work copy.
            app::OptimizeAnimation(work, choices);
            optimizedSize = app::EncodedSize(work);
        }

        lblOptimizedSize->setText(SizeText(optimizedSize));
        lblTotal->setText(SavingsText(FCurrentSize, optimizedSize));
        // Refreshes the download estimate now that the labels are filled.
        cbBpsChange();
        return true;
    } catch (const platform::EAbort&) {
        // An EAbort without a message ends the run quietly; one thrown above carries its own text.
        if (error.isEmpty())
            return false;
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    // The cursor is back to normal before the box shows.
    platform::MessageDlg(error.toStdString(), platform::TMsgDlgType::mtError, platform::mbOKOnly);
    return false;
}

// The estimate is computed from FCurrentSize, the size measured before optimizing.
void TfrmGifOptimize::cbBpsChange()
{
    lblDLTime->setText(DownloadTimeText(DownloadSeconds(FCurrentSize, cbBps->currentIndex())));
}

} // namespace ui
