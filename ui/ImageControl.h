#pragma once
// The image control: holds a picture, lets its graphic draw onto a canvas of the picture's size,
// and shows that canvas centred in the widget. A playing document keeps drawing onto the same
// canvas from its painter; every change of the canvas repaints the widget.
#include "platform/Bitmap.h"
#include "platform/Picture.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace ui {

class TImageControl : public QWidget {
    Q_OBJECT
public:
    explicit TImageControl(QWidget* parent = nullptr);
    ~TImageControl() override;

    platform::TPicture& Picture() { return FPicture; }
    // Takes over the graphic and draws it (a playing document starts its painter here).
    void SetGraphic(std::unique_ptr<platform::TGraphic> graphic);
    // Empties the picture; a document playing on the canvas stops first.
    void ClearPicture();
    // Draws the graphic again onto a canvas sized to it, as after a change of the picture.
    void Redraw();

    // What the control shows now, at the picture's size; null without a picture.
    QImage Snapshot() const;
    // The canvas the graphic draws on.
    platform::TBitmap& Surface() { return FSurface; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void SurfaceChanged();
    void GraphicChanged();

    platform::TPicture FPicture;
    platform::TBitmap FSurface{0, 0, platform::TPixelFormat::pf32bit};
    bool FRepaintQueued = false;
    bool FRedrawQueued = false;
};

// The 32-bit surface as an image (copied; the surface may change on the next frame).
QImage ToImage(const platform::TBitmap& bitmap);

} // namespace ui
