#pragma once
// The palette policy for new frames and the colour limit and dither method for importing
// high-colour images. It works on the stored settings only: the frame import reads them.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace ui {

class TfrmPalettePrompt : public QDialog {
    Q_OBJECT
public:
    // Shows the stored settings; a settings key that cannot be opened leaves the design's states.
    explicit TfrmPalettePrompt(QWidget* parent = nullptr);

    QTabWidget* pcPalettes;
    QRadioButton* optAnimationSelf;
    QComboBox* cboMaxColorsAnimation;
    QRadioButton* optAnimationNS;
    QRadioButton* optAnimationLocal;
    QRadioButton* optDitherNearest;
    QRadioButton* optDitherFloyd;
    QComboBox* cboMaxColorsDither;
    QCheckBox* chkDefault;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    void LoadSettings();
    void btnOkClick();
};

// Creates the dialog, shows it modally and releases it; OK stores the five values.
void ShowPaletteDefaults(QWidget* parent = nullptr);

} // namespace ui
