#pragma once
// Pictures of an animation's frames as playback shows them, made on a thread of their own so
// that a file of thousands of frames lists at once and its pictures fill in as they are ready.
#include <QImage>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace gif {
class TGIFImage;
}

namespace ui {

class TFrameThumbnails : public QObject {
    Q_OBJECT
public:
    explicit TFrameThumbnails(QObject* parent = nullptr);
    ~TFrameThumbnails() override;

    // Cancels the job before, then pictures every frame of document, each fitted into a square
    // of size pixels. The worker owns the document from here on: hand it a copy nobody else
    // touches, with no event handlers (they would run on the worker).
    void Start(std::unique_ptr<gif::TGIFImage> document, int size);
    // Stops the job and waits for its thread; nothing it made is reported any more.
    void Cancel();
    // A job was started and has not finished or been cancelled.
    bool Running() const { return FRunning; }

signals:
    // On the thread that owns this object, for the job in force only.
    void ThumbnailReady(int index, const QImage& image);
    void Finished();

private:
    void Post(int generation, int index, QImage image);

    std::thread FThread;
    std::atomic<bool> FCancel{false};
    int FGeneration = 0;
    bool FRunning = false;
};

// The animation played once without waiting, with each shown frame's screen fitted into a
// square of size pixels (centred, the rest transparent): shown(index, picture) after each, and
// shown returns false to stop. Nothing for an empty logical screen.
void ComposeThumbnails(gif::TGIFImage& document, int size, const std::function<bool(int, QImage)>& shown);

} // namespace ui
