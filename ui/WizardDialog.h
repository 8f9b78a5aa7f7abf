#pragma once
// What the editor's wizards share: pages that fill one area above Back, Next and Cancel, and a
// page index that Next raises and Back lowers, each move entering the page of the new index.
#include <QDialog>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace ui {

class TWizardDialog : public QDialog {
    Q_OBJECT
public:
    // 1 is the first page; one past the last page means Finish.
    int PageIndex() const { return FPageIndex; }

    QStackedWidget* pcPages;
    QPushButton* btnBack;
    QPushButton* btnNext;
    QPushButton* btnCancel;

protected:
    // Cancel, and Escape, reject the dialog. The derived wizard adds its pages to pcPages,
    // chooses its default button and enters its first page.
    explicit TWizardDialog(QWidget* parent);

    // Shows the page of FPageIndex and sets the buttons for it.
    virtual void EnterPage() = 0;

    // A bold label, for page headings.
    static QLabel* BoldLabel(const QString& text, QWidget* parent);

    int FPageIndex = 1;

private:
    void btnBackClick();
    void btnNextClick();
};

} // namespace ui
