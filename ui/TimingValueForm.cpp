#include "ui/TimingValueForm.h"

#include "app/FrameTiming.h"
#include "ui/DialogButtons.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace ui {

TfrmTimingValue::TfrmTimingValue(const QString& title, const QString& prompt, const QString& explanation,
                                 QWidget* parent)
    : QDialog(parent)
{
    setObjectName("frmTimingValue");
    setWindowTitle(title);

    lblPrompt = new QLabel(prompt, this);
    lblPrompt->setObjectName("lblPrompt");
    spinValue = new QDoubleSpinBox(this);
    spinValue->setObjectName("spinValue");
    spinValue->setAccelerated(true);
    lblPrompt->setBuddy(spinValue);
    lblExplanation = new QLabel(explanation, this);
    lblExplanation->setObjectName("lblExplanation");
    lblExplanation->setWordWrap(true);
    CreateOkCancelButtons(this, btnOk, btnCancel);

    auto* value = new QHBoxLayout;
    value->addWidget(lblPrompt);
    value->addWidget(spinValue, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(value);
    layout->addWidget(lblExplanation);
    layout->addStretch();
    layout->addLayout(buttons);
    setMinimumWidth(320);
}

std::unique_ptr<TfrmTimingValue> SpeedDialog(int initial, QWidget* parent)
{
    auto dialog = std::make_unique<TfrmTimingValue>(
        QObject::tr("Change Speed"), QObject::tr("&Speed:"),
        QObject::tr("Below 100\u00a0% the selected frames play slower (50\u00a0% doubles every delay), above 100\u00a0% "
                    "faster. A delay of 0 stays 0, and no other delay drops below 0.01 seconds."),
        parent);
    dialog->spinValue->setDecimals(0);
    dialog->spinValue->setRange(app::MinSpeedPercent, app::MaxSpeedPercent);
    dialog->spinValue->setSingleStep(10);
    dialog->spinValue->setSuffix(QObject::tr("\u00a0%"));
    dialog->spinValue->setValue(initial);
    dialog->spinValue->selectAll();
    return dialog;
}

std::optional<int> AskSpeedPercent(int initial, QWidget* parent)
{
    const std::unique_ptr<TfrmTimingValue> dialog = SpeedDialog(initial, parent);
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    return static_cast<int>(std::lround(dialog->spinValue->value()));
}

std::unique_ptr<TfrmTimingValue> FrameRateDialog(int initial, QWidget* parent)
{
    auto dialog = std::make_unique<TfrmTimingValue>(
        QObject::tr("Set Frame Rate"), QObject::tr("&Frames per second:"),
        QObject::tr("The selected frames get delays in hundredths of a second that add up to the time they take at "
                    "this rate: the rounding is spread over the frames."),
        parent);
    dialog->spinValue->setDecimals(2);
    dialog->spinValue->setRange(app::MinFrameRateCentis / 100.0, app::MaxFrameRateCentis / 100.0);
    dialog->spinValue->setSingleStep(1);
    dialog->spinValue->setValue(initial / 100.0);
    dialog->spinValue->selectAll();
    return dialog;
}

std::optional<int> AskFrameRateCentis(int initial, QWidget* parent)
{
    const std::unique_ptr<TfrmTimingValue> dialog = FrameRateDialog(initial, parent);
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    return static_cast<int>(std::lround(dialog->spinValue->value() * 100.0));
}

} // namespace ui
