#pragma once
// The progress window of long imports: a status line, a bar and Cancel. It is shown without
// being modal, so Cancel only records the answer; the running import polls ModalResult.
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ui {

class TfrmProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProgress(QWidget* parent = nullptr);

    QLabel* lblFileName;
    QProgressBar* prgBar;
    QPushButton* btnCancel;
    QLabel* lblProgress;

    // No answer yet, and the answer of Cancel. QDialog's own Rejected is 0 and could not
    // tell a pressed Cancel from none.
    static constexpr int mrNone = 0;
    static constexpr int mrCancel = 2;

    // mrCancel once Cancel was pressed (or Escape), else mrNone.
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int result) { FModalResult = result; }

public slots:
    // Escape and Cancel answer without closing: the import that polls the answer closes it.
    void reject() override;

private:
    int FModalResult = mrNone;
};

} // namespace ui
