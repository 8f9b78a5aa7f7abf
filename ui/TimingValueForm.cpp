/*
 * Builds the single-number dialog for the speed and frame-rate tools and converts between its
 * shown decimal value and the integer the caller keeps. Each TQuestion holds the texts and an
 * integer range in units of 1 / Scale. DialogFor divides by Scale to set up the spin box, and
 * AnswerOf runs the dialog modally and multiplies back with rounding. The Ask functions chain the
 * two, while SpeedDialog and FrameRateDialog return the set-up dialog without showing it.
 */
#include "ui/TimingValueForm.h"

#include "app/FrameTiming.h"
#include "ui/DialogButtons.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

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
    // Must set btnOk and btnCancel, which the layout below places.
    CreateOkCancelButtons(this, btnOk, btnCancel);

    // The field takes the width the buttons leave; the explanation runs under both.
    auto* layout = new QGridLayout(this);
    layout->addWidget(lblPrompt, 0, 0);
    layout->addWidget(spinValue, 0, 1, 1, 3);
    layout->addWidget(lblExplanation, 1, 0, 1, 4);
    // The empty row 2 takes any extra height, keeping the buttons at the bottom.
    layout->setRowStretch(2, 1);
    layout->addWidget(btnOk, 3, 2);
    layout->addWidget(btnCancel, 3, 3);
    layout->setColumnStretch(1, 1);
    setMinimumWidth(320);
}

namespace {

// A question's texts and its field: values in units of 1 / scale, shown with the decimals.
struct TQuestion {
    const char* Title;
    const char* Prompt;
    const char* Explanation;
    const char* Suffix;
    int Decimals;
    // Frame rates are kept in hundredths, so Scale 100 with two decimals shows 2997 as 29.97;
    // speed uses Scale 1.
    int Scale;
    int Low;
    int High;
    // In shown units, not in units of 1 / Scale: 10 percent, or one frame per second.
    double Step;
};

const TQuestion SpeedQuestion{
    "Change Speed", "&Speed:",
    "Below 100\u00a0% the selected frames play slower (50\u00a0% doubles every delay), above 100\u00a0% faster. A "
    "delay of 0 stays 0, and no other delay drops below 0.01 seconds.",
    "\u00a0%", 0, 1, app::MinSpeedPercent, app::MaxSpeedPercent, 10};

const TQuestion FrameRateQuestion{
    "Set Frame Rate", "&Frames per second:",
    "The selected frames get delays in hundredths of a second that add up to the time they take at this rate: the "
    "rounding is spread over the frames.",
    "", 2, 100, app::MinFrameRateCentis, app::MaxFrameRateCentis, 1};

std::unique_ptr<TfrmTimingValue> DialogFor(const TQuestion& question, int initial, QWidget* parent)
{
    auto dialog = std::make_unique<TfrmTimingValue>(QObject::tr(question.Title), QObject::tr(question.Prompt),
                                                    QObject::tr(question.Explanation), parent);
    QDoubleSpinBox& field = *dialog->spinValue;
    field.setSuffix(QObject::tr(question.Suffix));
    // Decimals come before range and value because the spin box rounds both to the current
    // decimals; the range comes before the value so the initial value is not clamped to the
    // default range.
    field.setDecimals(question.Decimals);
    field.setRange(static_cast<double>(question.Low) / question.Scale, static_cast<double>(question.High) / question.Scale);
    field.setSingleStep(question.Step);
    field.setValue(static_cast<double>(initial) / question.Scale);
    // Typing replaces the value offered.
    field.selectAll();
    return dialog;
}

// The value in units of 1 / scale, or none for Cancel.
std::optional<int> AnswerOf(TfrmTimingValue& dialog, int scale)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Rounds rather than truncates: 29.97 * 100 may come out just under 2997 and would otherwise
    // become 2996.
    return static_cast<int>(std::lround(dialog.spinValue->value() * scale));
}

} // namespace

std::unique_ptr<TfrmTimingValue> SpeedDialog(int initial, QWidget* parent)
{
    return DialogFor(SpeedQuestion, initial, parent);
}

std::unique_ptr<TfrmTimingValue> FrameRateDialog(int initial, QWidget* parent)
{
    return DialogFor(FrameRateQuestion, initial, parent);
}

std::optional<int> AskSpeedPercent(int initial, QWidget* parent)
{
    // The temporary dialog lives until the end of this full expression, so it outlives exec.
    return AnswerOf(*SpeedDialog(initial, parent), SpeedQuestion.Scale);
}

std::optional<int> AskFrameRateCentis(int initial, QWidget* parent)
{
    return AnswerOf(*FrameRateDialog(initial, parent), FrameRateQuestion.Scale);
}

} // namespace ui
