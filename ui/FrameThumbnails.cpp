#include "ui/FrameThumbnails.h"

#include "gif/GIFImage.h"
#include "gif/Painter.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"
#include "ui/ImageControl.h"

#include <QPainter>

#include <exception>
#include <functional>

namespace ui {

namespace {

QImage FitIntoSquare(const QImage& picture, int size)
{
    QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QSize fitted = picture.size().scaled(size, size, Qt::KeepAspectRatio);
    fitted = fitted.expandedTo(QSize(1, 1));
    // Enlarged pixels stay crisp, as the preview shows them; reduced ones are averaged, or a
    // thin line would come and go with the scale.
    const bool enlarged = fitted.width() >= picture.width();
    const QImage scaled = picture.scaled(fitted, Qt::IgnoreAspectRatio,
                                         enlarged ? Qt::FastTransformation : Qt::SmoothTransformation);
    QPainter painter(&square);
    painter.drawImage((size - fitted.width()) / 2, (size - fitted.height()) / 2, scaled);
    return square;
}

} // namespace

void ComposeThumbnails(gif::TGIFImage& document, int size, const std::function<bool(int, QImage)>& shown)
{
    const int width = document.Width();
    const int height = document.Height();
    if (width <= 0 || height <= 0 || size <= 0)
        return;
    platform::TBitmap screen(0, 0, platform::TPixelFormat::pf32bit);
    screen.SetSize(width, height);
    screen.Canvas().BrushColor = gif::ScreenFillColor(document);
    screen.Canvas().FillRect({0, 0, width, height});
    // An unthreaded painter plays in the calling thread, and at a negative speed it never
    // waits: the library's own playback, frame after frame, as fast as it can draw them.
    document.PlaybackSpeed = -1;
    document.OnFrameShown = [&](platform::TObject* sender) {
        auto* painter = static_cast<gif::TGIFPainter*>(sender);
        if (!shown(painter->ActiveFrame, FitIntoSquare(ToImage(screen), size)))
            painter->Stop();
    };
    document.StartPainter(nullptr, &screen.Canvas(), gif::paintAnimate | gif::paintTransparent,
                          {0, 0, width, height});
}

TFrameThumbnails::TFrameThumbnails(QObject* parent) : QObject(parent) {}

TFrameThumbnails::~TFrameThumbnails() { Cancel(); }

void TFrameThumbnails::Cancel()
{
    ++FGeneration;
    FRunning = false;
    if (FThread.joinable()) {
        FCancel = true;
        FThread.join();
    }
    FCancel = false;
}

void TFrameThumbnails::Start(TThumbnailSource source, int size)
{
    Cancel();
    FRunning = true;
    const int generation = FGeneration;
    FThread = std::thread([this, generation, size, owned = std::move(source.Copy), saved = std::move(source.Saved),
                           bytes = std::move(source.Bytes)]() mutable {
        try {
            if (!owned) {
                std::unique_ptr<platform::TStream> source;
                if (saved) {
                    source = std::make_unique<gif::TSavedDocumentStream>(std::move(*saved));
                    saved.reset();
                } else {
                    source = std::make_unique<platform::TSharedBytesStream>(std::move(bytes));
                }
                platform::TCancellableStream reader(*source, FCancel);
                owned = std::make_unique<gif::TGIFImage>();
                owned->LoadFromStream(reader);
            }
            ComposeThumbnails(*owned, size, [&](int index, QImage picture) {
                if (FCancel)
                    return false;
                Post(generation, index, std::move(picture));
                return true;
            });
        } catch (const std::exception&) {
            // A frame the library cannot draw ends the pictures there; the list shows the rest
            // without one, as playback would stop at it.
        }
        owned.reset();
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation != FGeneration)
                    return;
                FRunning = false;
                emit Finished();
            },
            Qt::QueuedConnection);
    });
}

void TFrameThumbnails::Post(int generation, int index, QImage image)
{
    // Runs on this object's thread, or not at all once the object is gone.
    QMetaObject::invokeMethod(
        this,
        [this, generation, index, image = std::move(image)] {
            if (generation == FGeneration)
                emit ThumbnailReady(index, image);
        },
        Qt::QueuedConnection);
}

} // namespace ui
