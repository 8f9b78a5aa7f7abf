/*
 * Builds the three pages of the new animation wizard into the base dialog's page stack and keeps
 * its buttons in step with the answers. The constructor adds the loop-and-delay, images and finish
 * pages in that order and then enters page 1. EnterPage maps the 1-based FPageIndex onto the stack
 * and sets Back, Next and Next's caption. On the images page, every edit to the list runs
 * UpdateNext and RefreshListButtons, so Next waits for at least one file and the move and remove
 * buttons follow the selection. The answer getters read the widgets' current values directly and
 * keep no copy.
 */
#include "ui/NewGifWizardForm.h"

#include "app/FrameTiming.h"
#include "platform/Folders.h"
#include "ui/FileDialogs.h"
#include "ui/ListBoxHrz.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace ui {

QLabel* TfrmNewGifWizard::PageTitle(const QString& text, QWidget* page)
{
    // The bold label's point size is scaled by 1.25, so an 8 pt font becomes 10 pt.
    QLabel* title = BoldLabel(text, page);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    title->setFont(font);
    return title;
}

TfrmNewGifWizard::TfrmNewGifWizard(QWidget* parent) : TWizardDialog(parent)
{
    setObjectName("frmNewGifWizard");
    setWindowTitle(tr("Animation Wizard"));
    pcPages->addWidget(BuildLoopPage());
    pcPages->addWidget(BuildImagesPage());
    pcPages->addWidget(BuildFinishPage());
    btnNext->setDefault(true);
    setMinimumSize(460, 330);

    // The tab chain runs through the widgets of all three pages and then Back, Next and Cancel; Qt
    // leaves widgets on hidden pages out of focus, so only the shown page's widgets take part.
    setTabOrder(optLoopInfinite, optLoopPlay);
    setTabOrder(optLoopPlay, spinLoop);
    setTabOrder(spinLoop, spinDelay);
    setTabOrder(spinDelay, lbImages);
    setTabOrder(lbImages, btnMoveUp);
    setTabOrder(btnMoveUp, btnMoveDown);
    setTabOrder(btnMoveDown, btnImageRemove);
    setTabOrder(btnImageRemove, btnImageAdd);
    setTabOrder(btnImageAdd, btnBack);
    setTabOrder(btnBack, btnNext);
    setTabOrder(btnNext, btnCancel);

    // Page numbers start at 1. EnterPage is called here so the first page's button states, with
    // Back disabled, are in place before the dialog is shown.
    FPageIndex = 1;
    EnterPage();
}

QWidget* TfrmNewGifWizard::BuildLoopPage()
{
    pnlLoop = new QWidget;
    pnlLoop->setObjectName("pnlLoop");
    auto* loopQuestion = new QLabel(tr("Would you like to loop the animation?"), pnlLoop);
    optLoopInfinite = new QRadioButton(tr("&Yes, play the animation infinitely"), pnlLoop);
    optLoopInfinite->setObjectName("optLoopInfinite");
    // Infinite looping is the default, so the count field below starts disabled and only
    // optLoopClick enables it.
    optLoopInfinite->setChecked(true);
    optLoopPlay = new QRadioButton(tr("&Play it"), pnlLoop);
    optLoopPlay->setObjectName("optLoopPlay");
    // The group keeps the two radio buttons mutually exclusive even though they sit in different
    // layouts.
    auto* loopChoices = new QButtonGroup(pnlLoop);
    loopChoices->addButton(optLoopInfinite);
    loopChoices->addButton(optLoopPlay);
    connect(optLoopInfinite, &QRadioButton::clicked, this, &TfrmNewGifWizard::optLoopClick);
    connect(optLoopPlay, &QRadioButton::clicked, this, &TfrmNewGifWizard::optLoopClick);

    spinLoop = new QSpinBox(pnlLoop);
    spinLoop->setObjectName("spinLoop");
    // The count stays within 0..65535, the range of a 16-bit number, and starts at 1.
    spinLoop->setRange(0, 65535);
    spinLoop->setSingleStep(1);
    spinLoop->setValue(1);
    spinLoop->setEnabled(false);
    auto* loopUnit = new QLabel(tr("time(s)"), pnlLoop);

    spinDelay = new QDoubleSpinBox(pnlLoop);
    spinDelay->setObjectName("spinDelay");
    // Up to 100 seconds at two decimals: the largest value, 100.00, is 10000 hundredths, which
    // fits DelayCentis's 16-bit result.
    spinDelay->setRange(0.0, 100.0);
    spinDelay->setDecimals(2);
    spinDelay->setSingleStep(0.01);
    spinDelay->setValue(1.0);
    // Keyboard tracking updates value() on each keystroke, so the getters read a typed delay even
    // if the field was never left.
    spinDelay->setKeyboardTracking(true);
    auto* delayQuestion = new QLabel(tr("How long would you like each frame to be &displayed?"), pnlLoop);
    delayQuestion->setBuddy(spinDelay);
    auto* delayUnit = new QLabel(tr("Seconds"), pnlLoop);

    auto* playRow = new QHBoxLayout;
    playRow->addWidget(optLoopPlay);
    playRow->addWidget(spinLoop);
    playRow->addWidget(loopUnit);
    playRow->addStretch();
    auto* delayRow = new QHBoxLayout;
    // The 20-pixel left margins indent the answers under their question.
    delayRow->setContentsMargins(20, 0, 0, 0);
    delayRow->addWidget(spinDelay);
    delayRow->addWidget(delayUnit);
    delayRow->addStretch();
    auto* choices = new QVBoxLayout;
    choices->setContentsMargins(20, 0, 0, 0);
    choices->addWidget(optLoopInfinite);
    choices->addLayout(playRow);

    auto* layout = new QVBoxLayout(pnlLoop);
    layout->addWidget(PageTitle(tr("Animation Loop and Frame Delay"), pnlLoop));
    layout->addSpacing(12);
    layout->addWidget(loopQuestion);
    layout->addLayout(choices);
    layout->addSpacing(16);
    layout->addWidget(delayQuestion);
    layout->addLayout(delayRow);
    layout->addStretch();
    return pnlLoop;
}

QWidget* TfrmNewGifWizard::BuildImagesPage()
{
    pnlImages = new QWidget;
    pnlImages->setObjectName("pnlImages");
    lbImages = new TListBoxHrz(pnlImages);
    lbImages->setObjectName("lbImages");
    lbImages->setSelectionMode(QAbstractItemView::SingleSelection);
    // This is connected before the buttons exist. The list starts empty, so no selection change
    // can fire before the page is complete.
    connect(lbImages, &QListWidget::itemSelectionChanged, this, &TfrmNewGifWizard::RefreshListButtons);
    lblSelectImages = new QLabel(tr("&Select the images you would like to include in the animation."), pnlImages);
    lblSelectImages->setObjectName("lblSelectImages");
    lblSelectImages->setWordWrap(true);
    lblSelectImages->setBuddy(lbImages);

    // A button of the page that never takes Enter from the wizard's default button; the move
    // buttons show an arrow and name themselves in their tool tip.
    const auto listButton = [this](const QString& caption, const char* name, void (TfrmNewGifWizard::*click)()) {
        auto* button = new QPushButton(caption, pnlImages);
        button->setObjectName(name);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, click);
        return button;
    };
    const auto moveButton = [&](const QString& hint, const char* name, QStyle::StandardPixmap arrow,
                                void (TfrmNewGifWizard::*click)()) {
        QPushButton* button = listButton(QString(), name, click);
        button->setIcon(style()->standardIcon(arrow));
        button->setToolTip(hint);
        // The accessible name repeats the hint so assistive tools have a label for the captionless
        // button.
        button->setAccessibleName(hint);
        return button;
    };
    btnMoveUp = moveButton(tr("Move Image Up"), "btnMoveUp", QStyle::SP_ArrowUp, &TfrmNewGifWizard::btnMoveUpClick);
    btnMoveDown =
        moveButton(tr("Move Image Down"), "btnMoveDown", QStyle::SP_ArrowDown, &TfrmNewGifWizard::btnMoveDownClick);
    btnImageRemove = listButton(tr("&Remove Image"), "btnImageRemove", &TfrmNewGifWizard::btnImageRemoveClick);
    btnImageAdd = listButton(tr("&Add Image(s)..."), "btnImageAdd", &TfrmNewGifWizard::btnImageAddClick);

    auto* moves = new QVBoxLayout;
    moves->addWidget(btnMoveUp);
    moves->addWidget(btnMoveDown);
    moves->addStretch();
    auto* listRow = new QHBoxLayout;
    // Stretch factor 1 gives the list all spare width, with the move buttons at their natural
    // size.
    listRow->addWidget(lbImages, 1);
    listRow->addLayout(moves);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(btnImageRemove);
    listButtons->addWidget(btnImageAdd);
    listButtons->addStretch();

    auto* layout = new QVBoxLayout(pnlImages);
    layout->addWidget(PageTitle(tr("Frame Images"), pnlImages));
    layout->addSpacing(12);
    layout->addWidget(lblSelectImages);
    layout->addLayout(listRow, 1);
    layout->addLayout(listButtons);
    // This runs last because it touches all four buttons. With the list still empty, it disables
    // moving and removing.
    RefreshListButtons();
    return pnlImages;
}

QWidget* TfrmNewGifWizard::BuildFinishPage()
{
    pnlFinish = new QWidget;
    pnlFinish->setObjectName("pnlFinish");
    auto* text = new QLabel(tr("Congratulations! The animation wizard has everything it needs to create a new "
                               "animation. All you have to do is selected the Finish button. It will take a few "
                               "moments for the animation wizard to build the animated gif image."),
                            pnlFinish);
    text->setWordWrap(true);
    auto* layout = new QVBoxLayout(pnlFinish);
    layout->addWidget(PageTitle(tr("Finish Wizard"), pnlFinish));
    layout->addSpacing(12);
    layout->addWidget(text);
    layout->addStretch();
    return pnlFinish;
}

QStringList TfrmNewGifWizard::Images() const
{
    QStringList lines;
    // Rows are read top to bottom, the order the move buttons edit. Adding never drops duplicates,
    // so one file may appear twice.
    for (int i = 0; i < lbImages->count(); ++i)
        lines << lbImages->item(i)->text();
    return lines;
}

bool TfrmNewGifWizard::LoopInfinite() const { return optLoopInfinite->isChecked(); }

int TfrmNewGifWizard::LoopCount() const { return spinLoop->value(); }

double TfrmNewGifWizard::DelaySeconds() const { return spinDelay->value(); }

std::uint16_t TfrmNewGifWizard::DelayCentis() const
{
    // The field holds two decimals; their text converts digit by digit, free of binary rounding.
    return app::DelayCentisFromSeconds(spinDelay->value());
}

void TfrmNewGifWizard::EnterPage()
{
    // A number past the finish page, 4 or more, closes the dialog as accepted instead of showing a
    // page.
    if (FPageIndex >= 4) {
        accept();
        return;
    }
    // Stack indexes start at 0, so page 2 shows stack index 1, the images page.
    pcPages->setCurrentIndex(FPageIndex - 1);
    switch (FPageIndex) {
    case 1:
        btnBack->setEnabled(false);
        btnNext->setEnabled(true);
        break;
    case 2:
        btnBack->setEnabled(true);
        // Going back from the finish page restores the Next caption, and Next is enabled only
        // while an image is listed.
        btnNext->setText(tr("Next"));
        UpdateNext();
        break;
    default:
        btnBack->setEnabled(true);
        btnNext->setEnabled(true);
        btnNext->setText(tr("Finish"));
        break;
    }
}

// Both radio buttons call this, so the count field is enabled exactly while Play is checked.
void TfrmNewGifWizard::optLoopClick() { spinLoop->setEnabled(optLoopPlay->isChecked()); }

void TfrmNewGifWizard::btnImageAddClick()
{
    TFileDialogRequest request;
    // The dialog opens in the Images folder under the application folder and allows several files
    // at once.
    request.Folder = QString::fromStdString(platform::AppFolder() + "Images/");
    request.Filter = PictureFilesFilter();
    request.MultiSelect = true;
    const QStringList chosen = FileDialogs().GetOpenFileNames(this, request);
    if (!chosen.isEmpty()) {
        // New files are appended after the existing rows, in the order the dialog returns them.
        lbImages->addItems(chosen);
        // When nothing is selected yet, the first row is selected so remove and the move buttons
        // can become active.
        if (lbImages->selectedItems().isEmpty())
            lbImages->setCurrentRow(0);
    }
    // Both calls also run when the dialog was cancelled; an unchanged list leaves the buttons as
    // they were.
    UpdateNext();
    RefreshListButtons();
}

void TfrmNewGifWizard::btnImageRemoveClick()
{
    const QList<QListWidgetItem*> selected = lbImages->selectedItems();
    if (!selected.isEmpty()) {
        // With single selection, the first selected item is the only one.
        const int removed = lbImages->row(selected.constFirst());
        // takeItem hands the item to the caller, hence the delete.
        delete lbImages->takeItem(removed);
        // The selection moves up one row: removing row 3 of 5 selects row 2, removing row 0
        // selects the new row 0, and removing the only row selects nothing.
        if (removed > 0)
            lbImages->setCurrentRow(removed - 1);
        else if (lbImages->count() > 0)
            lbImages->setCurrentRow(0);
    }
    UpdateNext();
    RefreshListButtons();
}

void TfrmNewGifWizard::SwapWithSelected(int offset)
{
    const QList<QListWidgetItem*> selected = lbImages->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = lbImages->row(selected.constFirst());
    // Offset -1 moves up and +1 moves down; moving row 0 up or the last row down does nothing.
    const int other = row + offset;
    if (other < 0 || other >= lbImages->count())
        return;
    QListWidgetItem* here = lbImages->item(row);
    QListWidgetItem* there = lbImages->item(other);
    // Only the texts change places; the items stay where they are. With rows a, b, c and b
    // selected, offset 1 gives a, c, b and selects row 2.
    const QString text = here->text();
    here->setText(there->text());
    there->setText(text);
    lbImages->setCurrentRow(other);
    RefreshListButtons();
}

void TfrmNewGifWizard::btnMoveUpClick() { SwapWithSelected(-1); }

void TfrmNewGifWizard::btnMoveDownClick() { SwapWithSelected(1); }

void TfrmNewGifWizard::UpdateNext() { btnNext->setEnabled(lbImages->count() > 0); }

void TfrmNewGifWizard::RefreshListButtons()
{
    const QList<QListWidgetItem*> selected = lbImages->selectedItems();
    const int count = lbImages->count();
    // -1 stands for no selection, which disables all three buttons below.
    const int row = selected.isEmpty() ? -1 : lbImages->row(selected.constFirst());
    // With 3 rows, row 0 allows only down, row 1 allows both and row 2 allows only up. Remove
    // needs only some selected row.
    btnMoveDown->setEnabled(count >= 2 && row >= 0 && row < count - 1);
    btnMoveUp->setEnabled(count >= 2 && row > 0);
    btnImageRemove->setEnabled(row >= 0);
}

} // namespace ui
