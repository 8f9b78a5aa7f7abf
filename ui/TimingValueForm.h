#pragma once
// The one number a timing tool asks for: a speed in percent or a rate in frames per second,
// with a line that says what the tool will do with it.
#include <QDialog>

#include <memory>
#include <optional>

class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace ui {

class TfrmTimingValue : public QDialog {
    Q_OBJECT
public:
    TfrmTimingValue(const QString& title, const QString& prompt, const QString& explanation, QWidget* parent = nullptr);

    QLabel* lblPrompt;
    QDoubleSpinBox* spinValue;
    QLabel* lblExplanation;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

// The dialogs the two questions below show, set up and not yet shown.
std::unique_ptr<TfrmTimingValue> SpeedDialog(int initial, QWidget* parent = nullptr);
std::unique_ptr<TfrmTimingValue> FrameRateDialog(int initial, QWidget* parent = nullptr);

// A speed in percent (100 unchanged, 50 half speed), starting at initial; none for Cancel.
std::optional<int> AskSpeedPercent(int initial, QWidget* parent = nullptr);
// A rate in hundredths of a frame per second (3000 for 30), starting at initial; none for Cancel.
std::optional<int> AskFrameRateCentis(int initial, QWidget* parent = nullptr);

} // namespace ui
