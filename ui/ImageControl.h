#pragma once
// The image control: holds a picture, lets its graphic draw onto a canvas of the picture's size,
// and shows that canvas in the widget, centred where it fits and scrolled where it does not. A
// playing document keeps drawing onto the same canvas from its painter; every change of the
// canvas repaints the widget.
//
// Pixels the graphic leaves alone show a checkerboard: before the graphic draws, the canvas is
// filled with the background colour and a mark in the fourth byte of every 32-bit pixel, which
// any drawing clears (and which a playing document carries through its own buffers and the
// disposal to background).
#include "platform/Bitmap.h"
#include "platform/Picture.h"

#include <QAbstractScrollArea>
#include <QImage>

#include <memory>

namespace gif {
class TGIFSubImage;
}

namespace ui {

// Zoom levels in percent. Fit shows the picture at its own size where it fits and shrinks it
// to the control where it does not; it never enlarges.
constexpr int ZoomFit = 0;
constexpr int ZoomSteps[] = {100, 200, 400};
// True for ZoomFit and the steps.
bool IsZoomLevel(int zoom);

// The checkerboard behind transparent pixels: squares of this many device-independent pixels.
constexpr int CheckerSquare = 8;
constexpr QRgb CheckerLight = 0xFFFFFFFF;
constexpr QRgb CheckerDark = 0xFFCCCCCC;

class TImageControl : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TImageControl(QWidget* parent = nullptr);
    ~TImageControl() override;

    platform::TPicture& Picture() { return FPicture; }
    // Takes over the graphic and draws it (a playing document starts its painter here).
    void SetGraphic(std::unique_ptr<platform::TGraphic> graphic);
    // Empties the picture; a document playing on the canvas stops first.
    void ClearPicture();
    // A rectangle of the picture (in its pixels) outlined over it at any zoom; empty for none.
    // Cleared with the picture.
    void SetOutline(const QRect& rect);
    QRect Outline() const { return FOutline; }
    // Draws the graphic again onto a canvas sized to it, as after a change of the picture.
    void Redraw();

    // What the control shows now, at the picture's size, transparent pixels in the background
    // colour; null without a picture.
    QImage Snapshot() const;
    // The canvas the graphic draws on.
    platform::TBitmap& Surface() { return FSurface; }

    int Zoom() const { return FZoom; }
    // Any other value than a zoom level gives ZoomFit.
    void SetZoom(int zoom);
    // The zoom one or more wheel steps away (positive: larger), from what shows now: stepping
    // in from Fit goes to the first step larger than the fitted picture, out from the smallest
    // step to Fit.
    int SteppedZoom(int steps) const;
    // Where the picture shows inside the viewport, in its coordinates; empty without a picture.
    QRect PictureRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 0); }

signals:
    // The user changed the zoom with Ctrl and the mouse wheel; the control already shows it.
    void ZoomStepped(int zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QRect FOutline;
    void SurfaceChanged();
    void GraphicChanged();
    // The size the picture shows at under the zoom.
    QSize ShownSize() const;
    void UpdateScrollBars();
    // Sets the zoom keeping the picture's point under anchor (viewport coordinates) in place.
    void ApplyZoom(int zoom, QPointF anchor);
    // The surface as shown: made again only after the surface changed.
    const QImage& ShownImage() const;

    platform::TPicture FPicture;
    platform::TBitmap FSurface{0, 0, platform::TPixelFormat::pf32bit};
    int FZoom = ZoomFit;
    int FWheelAngle = 0;
    bool FRepaintQueued = false;
    bool FRedrawQueued = false;
    mutable QImage FShownImage;
    mutable bool FShownStale = true;
    mutable bool FHasClearPixels = false;
};

// The picture of a frame as the preview shows it: its bitmap, with the pixels of its
// transparent colour left undrawn when it has one; null when the frame has no picture or cannot
// be drawn.
std::unique_ptr<platform::TGraphic> FramePicture(gif::TGIFSubImage& frame);

// The 32-bit surface as an image (copied; the surface may change on the next frame).
QImage ToImage(const platform::TBitmap& bitmap);

} // namespace ui
