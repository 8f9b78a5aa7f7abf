#pragma once
// The HTML code dialog: an image tag for the open animation, optionally wrapped in a link, built
// afresh from the fields on every change and copied to the clipboard on request.
#include <QAbstractSpinBox>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ui {

// An edit with up and down arrows that step a whole number within limits, without wrapping.
// The text itself stays free: whatever is typed is kept as typed, and a step starts from the
// number the text holds (from the last position when it holds none).
class TUpDownEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    TUpDownEdit(int minimum, int maximum, QWidget* parent = nullptr);

    QLineEdit* Edit() const { return lineEdit(); }
    int Position() const { return FPosition; }
    // Moves to position (kept within the limits) and writes it into the text.
    void SetPosition(int position);

    void stepBy(int steps) override;
    QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }

protected:
    StepEnabled stepEnabled() const override;

private:
    // The position the text names, when it names one.
    int CurrentPosition() const;

    int FMinimum;
    int FMaximum;
    int FPosition;
};

class TfrmGifHTMLCode : public QDialog {
    Q_OBJECT
public:
    // width and height: the animation's logical screen; fileName: the document's file name
    // without its folder, empty for a document never saved.
    TfrmGifHTMLCode(const QString& fileName, int width, int height, QWidget* parent = nullptr);

    QLabel* lblInstructions;
    QLineEdit* txtFileName;
    QLineEdit* txtLink;
    QLineEdit* txtHint;
    TUpDownEdit* udBorder;
    QLineEdit* txtBorder; // the text of udBorder
    QPlainTextEdit* txtHTML;
    QPushButton* btnCopy;
    QPushButton* btnCancel;

private:
    void BuildCode();
    void btnCopyClick();

    int FWidth;
    int FHeight;
};

void ShowHtmlCodeDialog(const QString& fileName, int width, int height, QWidget* parent = nullptr);

} // namespace ui
