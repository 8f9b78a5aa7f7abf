#pragma once
// The about box: the program, its version and licence, and a link to the local help page.
#include <QDialog>

class QLabel;
class QPushButton;

namespace ui {

class TfrmAboutLoopcraft : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAboutLoopcraft(QWidget* parent = nullptr);

    QLabel* lblTitle;
    QLabel* lblLink;
    QLabel* lblDescription;
    QPushButton* btnOk;
};

// Creates the about box, shows it modally and releases it.
void ShowAboutBox(QWidget* parent = nullptr);

} // namespace ui
