/*
 * Builds a two-page dialog for the palette policy of new frames and for the colour limit and
 * dithering of imported high-colour images, fills it from the stored palette settings and writes
 * all five values back when OK is pressed. The constructor lays out both pages, sends OK to
 * btnOkClick and ends by calling LoadSettings, so stored values replace the initial checks. Cancel
 * closes without writing anything. The two combo boxes share one list of counts. The radio buttons
 * are read back as numbers in the same order LoadSettings maps them.
 */
#include "ui/DialogButtons.h"
#include "ui/PalettePromptForm.h"

#include "app/Settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace ui {

namespace {

// Counts offered by both combo boxes, largest first, so 256 is what a box shows when no stored
// count matches. The item text is also the value stored, since btnOkClick parses it back into a
// number.
const char* const ColorCounts[] = {"256", "128", "64", "32", "16", "8"};

// Makes a combo box holding every entry of ColorCounts, with the given object name.
QComboBox* ColorCountList(QWidget* parent, const char* name)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    for (const char* count : ColorCounts)
        list->addItem(count);
    return list;
}

// A number that is not in the list leaves the selection as it is.
void SelectCount(QComboBox* list, int count)
{
    // Matching is by text, so a stored 64 finds the item "64" at index 2.
    const int item = list->findText(QString::number(count));
    if (item >= 0)
        list->setCurrentIndex(item);
}

} // namespace

TfrmPalettePrompt::TfrmPalettePrompt(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmPalettePrompt");
    setWindowTitle(tr("Palettes"));

    pcPalettes = new QTabWidget(this);
    pcPalettes->setObjectName("pcPalettes");

    auto* animationPage = new QWidget;
    optAnimationSelf = new QRadioButton(tr("Use self-&adapting global palette (Optimized)"), animationPage);
    optAnimationSelf->setObjectName("optAnimationSelf");
    optAnimationSelf->setToolTip(tr("One palette for the whole animation, adapted to its frames"));
    cboMaxColorsAnimation = ColorCountList(animationPage, "cboMaxColorsAnimation");
    cboMaxColorsAnimation->setToolTip(tr("The most colors the animation palette may hold"));
    auto* animationCountLabel = new QLabel(tr("&Maximum number of colors"), animationPage);
    animationCountLabel->setBuddy(cboMaxColorsAnimation);
    optAnimationNS = new QRadioButton(tr("Use &Netscape (216 colors) web safe color cube"), animationPage);
    optAnimationNS->setObjectName("optAnimationNS");
    optAnimationNS->setToolTip(tr("Map new frames to the 216 web safe colors"));
    optAnimationLocal = new QRadioButton(tr("Use &local palette for new frames"), animationPage);
    optAnimationLocal->setObjectName("optAnimationLocal");
    optAnimationLocal->setToolTip(tr("Give every new frame a palette of its own"));
    // Local palette is the design's choice; it stays checked when the settings key cannot be
    // opened or holds an unknown palette type.
    optAnimationLocal->setChecked(true);
    // The group makes the three animation options one exclusive set, kept apart from the dither
    // options on the other page.
    auto* animationChoices = new QButtonGroup(animationPage);
    for (QRadioButton* option : {optAnimationSelf, optAnimationNS, optAnimationLocal})
        animationChoices->addButton(option);

    auto* animationCount = new QHBoxLayout;
    // The left margin of 24 indents the count under the self-adapting option it belongs to.
    animationCount->setContentsMargins(24, 0, 0, 0);
    animationCount->addWidget(animationCountLabel);
    animationCount->addWidget(cboMaxColorsAnimation);
    animationCount->addStretch();
    auto* animationLayout = new QVBoxLayout(animationPage);
    animationLayout->addWidget(optAnimationSelf);
    animationLayout->addLayout(animationCount);
    animationLayout->addWidget(optAnimationNS);
    animationLayout->addWidget(optAnimationLocal);
    animationLayout->addStretch();
    pcPalettes->addTab(animationPage, tr("Animation Palette(s)"));

    auto* importPage = new QWidget;
    auto* heading = new QLabel(tr("Dither Method"), importPage);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    optDitherNearest = new QRadioButton(tr("N&earest (no error diffusion)"), importPage);
    optDitherNearest->setObjectName("optDitherNearest");
    optDitherNearest->setToolTip(tr("Each pixel takes the nearest palette color"));
    optDitherFloyd = new QRadioButton(tr("&FloydSteinberg (high quality color mapping)"), importPage);
    optDitherFloyd->setObjectName("optDitherFloyd");
    optDitherFloyd->setToolTip(tr("Spread each pixel's color error over its neighbours"));
    // Floyd-Steinberg is the design's dither method, kept when the key cannot be opened.
    optDitherFloyd->setChecked(true);
    auto* ditherChoices = new QButtonGroup(importPage);
    ditherChoices->addButton(optDitherNearest);
    ditherChoices->addButton(optDitherFloyd);
    cboMaxColorsDither = ColorCountList(importPage, "cboMaxColorsDither");
    cboMaxColorsDither->setToolTip(tr("The most colors an imported high-color image keeps"));
    auto* ditherCountLabel = new QLabel(tr("&Maximum number of colors"), importPage);
    ditherCountLabel->setBuddy(cboMaxColorsDither);

    auto* ditherCount = new QHBoxLayout;
    ditherCount->addWidget(ditherCountLabel);
    ditherCount->addWidget(cboMaxColorsDither);
    ditherCount->addStretch();
    auto* importLayout = new QVBoxLayout(importPage);
    importLayout->addWidget(heading);
    importLayout->addWidget(optDitherNearest);
    importLayout->addWidget(optDitherFloyd);
    importLayout->addSpacing(8);
    importLayout->addLayout(ditherCount);
    importLayout->addStretch();
    pcPalettes->addTab(importPage, tr("Importing Hi-Color images (24 bit)"));

    chkDefault = new QCheckBox(tr("Make this the &Default"), this);
    chkDefault->setObjectName("chkDefault");
    chkDefault->setToolTip(tr("Use these palette settings for new frames from now on"));
    CreateOkCancelButtons(this, btnOk, btnCancel);
    // OK stores the values before the dialog closes.
    disconnect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    // btnOkClick calls accept itself once the values are written, so the dialog still closes as
    // accepted.
    connect(btnOk, &QPushButton::clicked, this, &TfrmPalettePrompt::btnOkClick);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(chkDefault);
    bottom->addStretch();
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcPalettes, 1);
    layout->addLayout(bottom);
    setMinimumSize(420, 260);

    // The tab order runs through the first page's controls, then the second page's, then the check
    // box and the two buttons.
    setTabOrder(pcPalettes, optAnimationSelf);
    setTabOrder(optAnimationSelf, cboMaxColorsAnimation);
    setTabOrder(cboMaxColorsAnimation, optAnimationNS);
    setTabOrder(optAnimationNS, optAnimationLocal);
    setTabOrder(optAnimationLocal, optDitherNearest);
    setTabOrder(optDitherNearest, optDitherFloyd);
    setTabOrder(optDitherFloyd, cboMaxColorsDither);
    setTabOrder(cboMaxColorsDither, chkDefault);
    setTabOrder(chkDefault, btnOk);
    setTabOrder(btnOk, btnCancel);

    // Loading last lets the stored values override the checks and selections set above.
    LoadSettings();
}

void TfrmPalettePrompt::LoadSettings()
{
    // The design's states stand when the key cannot be opened; an opened key with a value
    // missing gives that value's default instead (Nearest rather than the design's
    // Floyd-Steinberg).
    if (!app::OpenSettingsKey())
        return;
    // Values are mapped back with the numbering btnOkClick writes: palette type 0 self-adapting, 1
    // web safe, 2 local; dither 0 Nearest, 1 Floyd-Steinberg. Any other number leaves that option
    // as it was.
    const app::TPaletteSettings settings = app::ReadPaletteSettings();
    switch (settings.PaletteType) {
    case 0: optAnimationSelf->setChecked(true); break;
    case 1: optAnimationNS->setChecked(true); break;
    case 2: optAnimationLocal->setChecked(true); break;
    default: break;
    }
    SelectCount(cboMaxColorsAnimation, settings.MaxColorCount);
    switch (settings.DitherMethod) {
    case 0: optDitherNearest->setChecked(true); break;
    case 1: optDitherFloyd->setChecked(true); break;
    default: break;
    }
    SelectCount(cboMaxColorsDither, settings.MaxImportCount);
    chkDefault->setChecked(settings.PaletteDefaults);
}

void TfrmPalettePrompt::btnOkClick()
{
    app::TPaletteSettings settings;
    // Palette type becomes 2 whenever neither of the first two options is checked, so only 0, 1 or
    // 2 is ever stored.
    settings.PaletteType = optAnimationSelf->isChecked() ? 0 : optAnimationNS->isChecked() ? 1 : 2;
    // Each item text is a plain number, so "128" gives 128.
    settings.MaxColorCount = cboMaxColorsAnimation->currentText().toInt();
    settings.DitherMethod = optDitherNearest->isChecked() ? 0 : 1;
    settings.MaxImportCount = cboMaxColorsDither->currentText().toInt();
    settings.PaletteDefaults = chkDefault->isChecked();
    // All five values are written whether or not chkDefault is checked; the check box is stored as
    // one more value.
    app::WritePaletteSettings(settings);
    // accept comes only after the write, which is why OK was disconnected from accept in the
    // constructor.
    accept();
}

void ShowPaletteDefaults(QWidget* parent)
{
    // The dialog lives on the stack and is released when exec returns, whichever button closed it.
    TfrmPalettePrompt dialog(parent);
    dialog.exec();
}

} // namespace ui
