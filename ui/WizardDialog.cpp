/*
 * Builds the wizard frame, with a page stack over a sunken rule over a right-aligned button row
 * where Cancel stands apart. Back and Next move FPageIndex by one, then call the derived EnterPage
 * to show that page.
 */
#include "ui/WizardDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ui {

TWizardDialog::TWizardDialog(QWidget* parent) : QDialog(parent)
{
    pcPages = new QStackedWidget(this);
    btnBack = new QPushButton(tr("Back"), this);
    btnBack->setObjectName("btnBack");
    // Auto-default is off on every button, so a focused button does not become the Enter target;
    // the derived wizard picks the default.
    btnBack->setAutoDefault(false);
    connect(btnBack, &QPushButton::clicked, this, &TWizardDialog::btnBackClick);
    btnNext = new QPushButton(tr("Next"), this);
    btnNext->setObjectName("btnNext");
    btnNext->setAutoDefault(false);
    connect(btnNext, &QPushButton::clicked, this, &TWizardDialog::btnNextClick);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setAutoDefault(false);
    // QDialog::reject is virtual, so an override of it in a derived class also receives Cancel.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addSpacing(12);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcPages, 1);
    layout->addWidget(rule);
    layout->addLayout(buttons);
}

QLabel* TWizardDialog::BoldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

void TWizardDialog::btnBackClick()
{
    // Index 1 is the first page, so Back there does nothing.
    if (FPageIndex <= 1)
        return;
    --FPageIndex;
    EnterPage();
}

void TWizardDialog::btnNextClick()
{
    // No upper bound here: one past the last page stands for Finish and is left to EnterPage.
    ++FPageIndex;
    EnterPage();
}

} // namespace ui
