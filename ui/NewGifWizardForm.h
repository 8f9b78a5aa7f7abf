#pragma once
// The new animation wizard: asks for the loop behaviour, one delay for every frame and the
// ordered list of image files. It builds nothing; the main window builds the animation from its
// answers after Finish.
#include "ui/WizardDialog.h"

#include <QStringList>

#include <cstdint>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace ui {

class TListBoxHrz;

class TfrmNewGifWizard : public TWizardDialog {
    Q_OBJECT
public:
    explicit TfrmNewGifWizard(QWidget* parent = nullptr);

    // The answers, read after the wizard ended with Accepted.
    // The image files in the order their frames are to be added; a file may be listed twice.
    QStringList Images() const;
    bool LoopInfinite() const;
    int LoopCount() const;
    double DelaySeconds() const;
    // DelaySeconds in hundredths as the delay fields convert them: 2.50 gives 250, 0.29 gives 29.
    std::uint16_t DelayCentis() const;

    // Pages: 1 loop and delay, 2 images, 3 finish.
    QWidget* pnlLoop;
    QRadioButton* optLoopInfinite;
    QRadioButton* optLoopPlay;
    QSpinBox* spinLoop;
    QDoubleSpinBox* spinDelay;

    QWidget* pnlImages;
    QLabel* lblSelectImages;
    TListBoxHrz* lbImages;
    QPushButton* btnMoveUp;
    QPushButton* btnMoveDown;
    QPushButton* btnImageRemove;
    QPushButton* btnImageAdd;

    QWidget* pnlFinish;

protected:
    void EnterPage() override;

private:
    static QLabel* PageTitle(const QString& text, QWidget* page);
    QWidget* BuildLoopPage();
    QWidget* BuildImagesPage();
    QWidget* BuildFinishPage();

    void optLoopClick();
    void btnImageAddClick();
    void btnImageRemoveClick();
    void btnMoveUpClick();
    void btnMoveDownClick();
    // Next may leave the images page only with a file listed.
    void UpdateNext();
    void RefreshListButtons();
    void SwapWithSelected(int offset);
};

} // namespace ui
