#pragma once
// The dialogs of the Image menu: the rectangle to crop to, the size to scale to, and a caption
// with its look, its place and the frames it goes on. Each reads its controls into the values
// the edit model's edit takes; the window calls the edit.
#include "app/ImageGeometry.h"
#include "captions/CaptionText.h"
#include "gif/GIFImage.h"
#include "platform/Geometry.h"

#include <QDialog>
#include <QImage>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace ui {

class TfrmCrop : public QDialog {
    Q_OBJECT
public:
    TfrmCrop(int screenWidth, int screenHeight, QWidget* parent = nullptr);

    platform::TRect Rect() const;
    void SetRect(const platform::TRect& rect);

    QSpinBox* spinLeft;
    QSpinBox* spinTop;
    QSpinBox* spinWidth;
    QSpinBox* spinHeight;
    QLabel* lblScreen;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    void LimitsChange();

    int FScreenWidth;
    int FScreenHeight;
};

struct TResizeAnswer {
    int Width = 0;
    int Height = 0;
    app::TResizeFilter Filter = app::TResizeFilter::Lanczos;
};

class TfrmResize : public QDialog {
    Q_OBJECT
public:
    TfrmResize(int screenWidth, int screenHeight, QWidget* parent = nullptr);

    TResizeAnswer Answer() const;

    QSpinBox* spinWidth;
    QSpinBox* spinHeight;
    QDoubleSpinBox* spinPercent;
    QCheckBox* chkKeepAspect;
    QComboBox* cboFilter;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    void spinWidthChange(int width);
    void spinHeightChange(int height);
    void spinPercentChange(double percent);
    // Sets the fields the one typed in leaves to follow, without their own handlers answering.
    void Show(int width, int height, double percent);

    int FScreenWidth;
    int FScreenHeight;
    bool FShowing = false;
};

struct TCaptionAnswer {
    captions::TCaptionStyle Style;
    int First = 0; // frame indexes, from 0
    int Last = 0;
};

// The picture the animation shows at a frame, for the caption's preview.
using TFramePicture = std::function<QImage(int frame)>;

class TfrmCaption : public QDialog {
    Q_OBJECT
public:
    // frames: the animation's count; first and last: the frames offered, from 0.
    TfrmCaption(int screenWidth, int screenHeight, int frames, int first, int last, TFramePicture picture,
                QWidget* parent = nullptr);

    // What the controls say; none while the text is empty or a colour is not one.
    std::optional<TCaptionAnswer> Answer() const;
    // The preview's picture: the first frame chosen with the caption on it.
    QImage PreviewPicture() const { return FPreview; }

    QPlainTextEdit* memText;
    QFontComboBox* cboFont;
    QSpinBox* spinSize;
    QLineEdit* edtColor;
    QCheckBox* chkOutline;
    QLineEdit* edtOutline;
    QCheckBox* chkShadow;
    QComboBox* cboPosition;
    QSpinBox* spinX;
    QSpinBox* spinY;
    QSpinBox* spinFirst; // frame numbers as the list shows them, from 1
    QSpinBox* spinLast;
    QLabel* lblPreview;
    QPushButton* btnOk;
    QPushButton* btnCancel;

protected:
    // Dragging on the preview places the caption there.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ControlsChange();
    // A point of the preview label on the screen of the animation.
    QPoint ScreenPoint(QPoint labelPoint) const;

    int FScreenWidth;
    int FScreenHeight;
    TFramePicture FPicture;
    int FPictureFrame = -1; // the frame FFramePicture shows
    QImage FFramePicture;
    QImage FPreview;
    // While dragging: where the press was on the screen, and the caption's corner then.
    std::optional<QPoint> FDragStart;
    QPoint FDragCorner;
};

// What the animation shows once frame is drawn, transparent where nothing is; null for a frame
// it does not have.
QImage ComposedPicture(const gif::TGIFImage& document, int frame);

// The picture with the caption laid over it, as the edit will lay it over the frames.
QImage WithCaption(const QImage& picture, const app::TOverlay& overlay);

} // namespace ui
