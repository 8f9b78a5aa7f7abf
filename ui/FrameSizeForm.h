#pragma once
// What to do with an image larger than the animation when it is added as a frame: trim the frame
// or grow the animation. The answer can be made the default, after which frame insertion no
// longer asks.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace ui {

class TfrmFrameSize : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFrameSize(QWidget* parent = nullptr);

    QLabel* lblQuestion;
    QRadioButton* optTrim;
    QRadioButton* optChange;
    QCheckBox* chkDefault;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

struct TFrameSizeAnswer {
    QDialog::DialogCode Result = QDialog::Rejected;
    // True: trim the frame to the animation size; false: grow the animation to the frame.
    bool Trim = false;
};

// force: the user asked from the menu, so the dialog shows even when a default answer is stored.
// A stored default otherwise answers OK at once, without asking and without writing. After
// every showing, Cancel included, both stored values are replaced by the dialog's state (Cancel
// stores "change the animation size").
TFrameSizeAnswer AskFrameSizeAction(bool force, QWidget* parent = nullptr);

} // namespace ui
