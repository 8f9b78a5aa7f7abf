#pragma once
// Pictures of an animation's frames as playback shows them, made on a thread of their own so
// that a file of thousands of frames lists at once and its pictures fill in as they are ready.
#include "gif/SavedDocument.h"

#include <QImage>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gif {
class TGIFImage;
}

namespace ui {

// What the pictures are made of: for a document that is its file as read, the bytes read; for an
// edited one, the document as saved in pieces (the frames it shares with the undo history
// cost nothing to save again), or a copy of it where it cannot be saved. The worker reads
// the file or the pieces itself: a copy of thousands of frames takes the GUI thread far
// longer than saving the few frames an edit changed.
struct TThumbnailSource {
    std::shared_ptr<const std::vector<std::uint8_t>> Bytes; // of a file that is the document as read
    std::optional<gif::TSavedDocument> Saved;
    std::unique_ptr<gif::TGIFImage> Copy;
    explicit operator bool() const { return Bytes != nullptr || Saved || Copy != nullptr; }
};

class TFrameThumbnails : public QObject {
    Q_OBJECT
public:
    explicit TFrameThumbnails(QObject* parent = nullptr);
    ~TFrameThumbnails() override;

    // Cancels the job before, then pictures every frame of the source, each fitted into a
    // square of size pixels. The worker owns the copy from here on: hand it one nobody else
    // touches, with no event handlers (they would run on the worker).
    void Start(TThumbnailSource source, int size);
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
