#include "ui/ImageControl.h"

#include "gif/Document.h"
#include "gif/SubImage.h"

#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Set in the fourth byte of a surface pixel that nothing has drawn on; drawing writes 0 there.
constexpr std::uint8_t UndrawnMark = 0xFF;

// One wheel notch, in eighths of a degree; touchpads send parts of it.
constexpr int WheelNotch = 120;

const QBrush& CheckerBrush()
{
    static const QBrush brush = [] {
        QPixmap tile(2 * CheckerSquare, 2 * CheckerSquare);
        tile.fill(QColor::fromRgb(CheckerLight));
        QPainter painter(&tile);
        painter.fillRect(CheckerSquare, 0, CheckerSquare, CheckerSquare, QColor::fromRgb(CheckerDark));
        painter.fillRect(0, CheckerSquare, CheckerSquare, CheckerSquare, QColor::fromRgb(CheckerDark));
        return QBrush(tile);
    }();
    return brush;
}

// A frame's bitmap that draws through the frame's mask (set bits are left undrawn).
class TMaskedBitmap : public platform::TBitmap {
public:
    explicit TMaskedBitmap(std::unique_ptr<platform::TBitmap> mask) : FMask(std::move(mask)) {}
    void Draw(platform::TCanvas& canvas, const platform::TRect& rect) override
    {
        canvas.CopyMasked(rect, *this, *FMask, platform::TRect{0, 0, Width(), Height()});
    }

private:
    std::unique_ptr<platform::TBitmap> FMask;
};

} // namespace

bool IsZoomLevel(int zoom)
{
    return zoom == ZoomFit || std::find(std::begin(ZoomSteps), std::end(ZoomSteps), zoom) != std::end(ZoomSteps);
}

TImageControl::TImageControl(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Flat, unfocused and showing what lies behind it, as a plain picture would.
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    viewport()->setBackgroundRole(backgroundRole());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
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
    FOutline = QRect();
    FSurface.SetSize(0, 0);
    FShownStale = true;
    UpdateScrollBars();
    updateGeometry();
    viewport()->update();
}

void TImageControl::SetOutline(const QRect& rect)
{
    FOutline = rect;
    viewport()->update();
}

void TImageControl::Redraw()
{
    platform::TGraphic* graphic = FPicture.Graphic();
    const int width = graphic != nullptr ? graphic->Width() : 0;
    const int height = graphic != nullptr ? graphic->Height() : 0;
    const bool resized = width != FSurface.Width() || height != FSurface.Height();
    FSurface.SetSize(width, height);
    if (graphic != nullptr && width > 0 && height > 0) {
        const QColor back = palette().color(backgroundRole());
        const std::uint8_t fill[4] = {static_cast<std::uint8_t>(back.blue()), static_cast<std::uint8_t>(back.green()),
                                      static_cast<std::uint8_t>(back.red()), UndrawnMark};
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = FSurface.ScanLine(y);
            for (int x = 0; x < width; ++x, row += 4)
                std::copy(std::begin(fill), std::end(fill), row);
        }
        FSurface.Canvas().Changed();
        graphic->Draw(FSurface.Canvas(), platform::TRect{0, 0, width, height});
    }
    FShownStale = true;
    if (resized) {
        UpdateScrollBars();
        updateGeometry();
    }
    viewport()->update();
}

QSize TImageControl::sizeHint() const
{
    // Fit asks for the picture's own size; the frame around the viewport is none.
    const QSize picture(FSurface.Width(), FSurface.Height());
    return FZoom == ZoomFit ? picture : picture * (FZoom / 100);
}

void TImageControl::SetZoom(int zoom)
{
    ApplyZoom(zoom, QRectF(viewport()->rect()).center());
}

void TImageControl::ApplyZoom(int zoom, QPointF anchor)
{
    if (!IsZoomLevel(zoom))
        zoom = ZoomFit;
    if (zoom == FZoom)
        return;
    // The picture's point under the anchor, as a fraction of the picture.
    const QRect before = PictureRect();
    const auto fraction = [](double offset, int length) {
        return length > 0 ? std::clamp(offset / length, 0.0, 1.0) : 0.5;
    };
    const double fx = fraction(anchor.x() - before.left(), before.width());
    const double fy = fraction(anchor.y() - before.top(), before.height());
    FZoom = zoom;
    UpdateScrollBars();
    const QSize shown = ShownSize();
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(fx * shown.width() - anchor.x())));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(fy * shown.height() - anchor.y())));
    updateGeometry();
    viewport()->update();
}

int TImageControl::SteppedZoom(int steps) const
{
    // What shows now, in percent: Fit shows at most the picture's own size.
    const QSize picture(FSurface.Width(), FSurface.Height());
    double shown = FZoom;
    if (FZoom == ZoomFit)
        shown = picture.isEmpty() ? 100.0 : 100.0 * ShownSize().width() / picture.width();
    int zoom = FZoom;
    for (; steps > 0; --steps) {
        const auto* larger = std::find_if(std::begin(ZoomSteps), std::end(ZoomSteps),
                                          [shown](int step) { return step > shown; });
        if (larger == std::end(ZoomSteps))
            break;
        zoom = *larger;
        shown = zoom;
    }
    for (; steps < 0 && zoom != ZoomFit; ++steps) {
        const auto smaller = std::find_if(std::rbegin(ZoomSteps), std::rend(ZoomSteps),
                                           [shown](int step) { return step < shown; });
        zoom = smaller == std::rend(ZoomSteps) ? ZoomFit : *smaller;
        shown = zoom;
    }
    return zoom;
}

QSize TImageControl::ShownSize() const
{
    const QSize picture(FSurface.Width(), FSurface.Height());
    if (picture.isEmpty())
        return QSize(0, 0);
    if (FZoom != ZoomFit)
        return picture * (FZoom / 100);
    const QSize room = maximumViewportSize();
    if (picture.width() <= room.width() && picture.height() <= room.height())
        return picture;
    return picture.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QRect TImageControl::PictureRect() const
{
    const QSize shown = ShownSize();
    if (shown.isEmpty())
        return QRect();
    const QSize view = viewport()->size();
    // Centred where it fits (a picture at its own size sits in the middle); scrolled where not.
    const int left = shown.width() <= view.width() ? (view.width() - shown.width()) / 2
                                                   : -horizontalScrollBar()->value();
    const int top = shown.height() <= view.height() ? (view.height() - shown.height()) / 2
                                                    : -verticalScrollBar()->value();
    return QRect(QPoint(left, top), shown);
}

void TImageControl::UpdateScrollBars()
{
    // Fit never needs scrolling; bars left from a zoom would shrink the room it fits into.
    const QSize shown = FZoom == ZoomFit ? QSize(0, 0) : ShownSize();
    const QSize view = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, shown.width() - view.width()));
    horizontalScrollBar()->setPageStep(std::max(1, view.width()));
    horizontalScrollBar()->setSingleStep(2 * CheckerSquare);
    verticalScrollBar()->setRange(0, std::max(0, shown.height() - view.height()));
    verticalScrollBar()->setPageStep(std::max(1, view.height()));
    verticalScrollBar()->setSingleStep(2 * CheckerSquare);
}

void TImageControl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TImageControl::wheelEvent(QWheelEvent* event)
{
    if ((event->modifiers() & Qt::ControlModifier) == 0) {
        FWheelAngle = 0;
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    event->accept();
    FWheelAngle += event->angleDelta().y();
    const int steps = FWheelAngle / WheelNotch;
    FWheelAngle %= WheelNotch;
    if (steps == 0)
        return;
    const int zoom = SteppedZoom(steps);
    if (zoom == FZoom)
        return;
    ApplyZoom(zoom, event->position());
    emit ZoomStepped(zoom);
}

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
    FShownStale = true;
    if (FRepaintQueued)
        return;
    FRepaintQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FRepaintQueued = false;
            viewport()->update();
        },
        Qt::QueuedConnection);
}

QImage TImageControl::Snapshot() const
{
    if (FSurface.Empty())
        return QImage();
    return ToImage(FSurface);
}

const QImage& TImageControl::ShownImage() const
{
    if (!FShownStale)
        return FShownImage;
    FShownStale = false;
    const int width = FSurface.Width();
    const int height = FSurface.Height();
    if (FShownImage.size() != QSize(width, height) || FShownImage.format() != QImage::Format_ARGB32_Premultiplied)
        FShownImage = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    // Undrawn pixels become fully transparent (zero is that in premultiplied form), the rest
    // opaque; the painter lays the image over the checkerboard.
    bool clear = false;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = FSurface.ScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(FShownImage.scanLine(y));
        for (int x = 0; x < width; ++x, in += 4) {
            const bool undrawn = in[3] == UndrawnMark;
            clear = clear || undrawn;
            out[x] = undrawn ? 0 : qRgb(in[2], in[1], in[0]);
        }
    }
    FHasClearPixels = clear;
    return FShownImage;
}

void TImageControl::paintEvent(QPaintEvent*)
{
    if (FSurface.Empty())
        return;
    const QRect target = PictureRect();
    if (target.isEmpty())
        return;
    const QImage& image = ShownImage();
    QPainter painter(viewport());
    // Nearest-neighbour scaling: every picture pixel an even block of screen pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (FHasClearPixels) {
        painter.setBrushOrigin(target.topLeft());
        painter.fillRect(target, CheckerBrush());
    }
    painter.drawImage(target, image);
    if (!FOutline.isEmpty() && FOutline != QRect(0, 0, FSurface.Width(), FSurface.Height())) {
        const double scale = static_cast<double>(target.width()) / FSurface.Width();
        const QRectF outline(target.left() + FOutline.left() * scale, target.top() + FOutline.top() * scale,
                             FOutline.width() * scale, FOutline.height() * scale);
        // Light and dark dashes, seen on any picture.
        painter.setPen(QPen(Qt::white, 0));
        painter.drawRect(outline.adjusted(0, 0, -1, -1));
        painter.setPen(QPen(Qt::black, 0, Qt::DashLine));
        painter.drawRect(outline.adjusted(0, 0, -1, -1));
    }
}

namespace {

std::unique_ptr<platform::TGraphic> PictureOfFrame(gif::TGIFSubImage& frame)
{
    if (frame.FrameBitmap() == nullptr)
        return nullptr;
    const bool masked = frame.IsTransparent() && frame.HasMaskNow() && frame.FrameMask() != nullptr;
    platform::TBitmap* bitmap = frame.FrameBitmap(); // the mask may have rendered it anew
    if (bitmap == nullptr)
        return nullptr;
    std::unique_ptr<platform::TBitmap> picture;
    if (masked) {
        auto mask = std::make_unique<platform::TBitmap>();
        mask->Assign(frame.FrameMask());
        picture = std::make_unique<TMaskedBitmap>(std::move(mask));
    } else {
        picture = std::make_unique<platform::TBitmap>();
    }
    picture->Assign(bitmap);
    return picture;
}

} // namespace

std::unique_ptr<platform::TGraphic> FramePicture(gif::TGIFSubImage& frame)
{
    try {
        return PictureOfFrame(frame);
    } catch (const std::exception&) {
        // A frame the library cannot draw (no colour table anywhere, say) shows nothing; the
        // error must not escape into the event loop that asked for the picture.
        return nullptr;
    }
}

QImage ToImage(const platform::TBitmap& bitmap)
{
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (bitmap.PixelFormat() == platform::TPixelFormat::pf32bit) {
            // Rows hold blue, green, red and a fourth byte, as QImage's RGB32 does in memory.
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
