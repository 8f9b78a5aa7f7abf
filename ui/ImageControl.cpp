#include "ui/ImageControl.h"

#include "gif/Document.h"

#include <QMetaObject>
#include <QPainter>

namespace ui {

TImageControl::TImageControl(QWidget* parent) : QWidget(parent)
{
    // The painter changes the canvas on the GUI thread (its drawing is synchronized), but
    // several changes may arrive within one frame: one queued repaint serves them all.
    FSurface.Canvas().OnChange = [this](platform::TObject*) { SurfaceChanged(); };
}

TImageControl::~TImageControl() { ClearPicture(); }

void TImageControl::SetGraphic(std::unique_ptr<platform::TGraphic> graphic)
{
    ClearPicture();
    // A document that plays into its own bitmap changes it frame by frame; drawing it again
    // then copies the new frame onto the canvas.
    if (graphic)
        graphic->OnChange = [this](platform::TObject*) { GraphicChanged(); };
    FPicture.SetGraphic(std::move(graphic));
    Redraw();
}

void TImageControl::ClearPicture()
{
    if (auto* document = dynamic_cast<gif::TGIFImage*>(FPicture.Graphic()))
        document->StopOwnPainter();
    FPicture.SetGraphic(nullptr);
    FSurface.SetSize(0, 0);
    updateGeometry();
    update();
}

void TImageControl::Redraw()
{
    platform::TGraphic* graphic = FPicture.Graphic();
    const int width = graphic != nullptr ? graphic->Width() : 0;
    const int height = graphic != nullptr ? graphic->Height() : 0;
    FSurface.SetSize(width, height);
    if (graphic != nullptr && width > 0 && height > 0) {
        const QColor back = palette().color(backgroundRole());
        FSurface.Canvas().BrushColor = platform::RGBColor(static_cast<std::uint8_t>(back.red()),
                                                          static_cast<std::uint8_t>(back.green()),
                                                          static_cast<std::uint8_t>(back.blue()));
        FSurface.Canvas().FillRect(platform::TRect{0, 0, width, height});
        graphic->Draw(FSurface.Canvas(), platform::TRect{0, 0, width, height});
    }
    updateGeometry();
    update();
}

QSize TImageControl::sizeHint() const { return QSize(FSurface.Width(), FSurface.Height()); }

void TImageControl::GraphicChanged()
{
    if (FRedrawQueued)
        return;
    FRedrawQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FRedrawQueued = false;
            if (FPicture.Graphic() != nullptr)
                Redraw();
        },
        Qt::QueuedConnection);
}

void TImageControl::SurfaceChanged()
{
    if (FRepaintQueued)
        return;
    FRepaintQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FRepaintQueued = false;
            update();
        },
        Qt::QueuedConnection);
}

QImage TImageControl::Snapshot() const
{
    if (FSurface.Empty())
        return QImage();
    return ToImage(FSurface);
}

void TImageControl::paintEvent(QPaintEvent*)
{
    if (FSurface.Empty())
        return;
    QPainter painter(this);
    const QImage image = ToImage(FSurface);
    // Centred: a picture smaller than the control sits in its middle, a larger one is cut
    // evenly on both sides.
    const int left = (width() - image.width()) / 2;
    const int top = (height() - image.height()) / 2;
    painter.drawImage(QPoint(left, top), image);
}

QImage ToImage(const platform::TBitmap& bitmap)
{
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (bitmap.PixelFormat() == platform::TPixelFormat::pf32bit) {
            // Rows hold blue, green, red and an unused byte, as QImage's RGB32 does in memory.
            const std::uint8_t* in = bitmap.ScanLine(y);
            for (int x = 0; x < bitmap.Width(); ++x, in += 4)
                out[x] = qRgb(in[2], in[1], in[0]);
        } else {
            for (int x = 0; x < bitmap.Width(); ++x) {
                const platform::TColor c = bitmap.PixelColor(x, y);
                out[x] = qRgb(platform::RedOf(c), platform::GreenOf(c), platform::BlueOf(c));
            }
        }
    }
    return image;
}

} // namespace ui
