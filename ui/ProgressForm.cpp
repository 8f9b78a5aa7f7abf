/*
 * Builds a frameless progress window with a status label, a bar, a hidden second label and a
 * Cancel button, centred on the primary screen. Cancel and Escape only set the result that the
 * running import polls.
 */
#include "ui/ProgressForm.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace ui {

TfrmProgress::TfrmProgress(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName("frmProgress");
    // Without a title bar the window keeps a thin border of its own.
    auto* border = new QFrame(this);
    border->setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(border);

    lblFileName = new QLabel(border);
    lblFileName->setObjectName("lblFileName");
    lblFileName->setAlignment(Qt::AlignCenter);
    lblFileName->setMinimumWidth(320);
    prgBar = new QProgressBar(border);
    prgBar->setObjectName("prgBar");
    // The range is 0 to 100, so callers set the bar as a percentage.
    prgBar->setRange(0, 100);
    prgBar->setValue(0);
    btnCancel = new QPushButton(tr("Cancel"), border);
    btnCancel->setObjectName("btnCancel");
    // As the default button, Cancel also answers Enter.
    btnCancel->setDefault(true);
    lblProgress = new QLabel(border);
    lblProgress->setObjectName("lblProgress");
    lblProgress->hide();

    auto* layout = new QVBoxLayout(border);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(lblFileName);
    layout->addWidget(prgBar);
    layout->addWidget(lblProgress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(btnCancel, &QPushButton::clicked, this, &TfrmProgress::reject);
    // The size must be settled before centring, since the window's own rectangle is taken from the
    // screen's centre.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmProgress::reject() { FModalResult = mrCancel; }

} // namespace ui
