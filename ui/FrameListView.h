#pragma once
// The main window's frame list: one entry per frame, with a picture of the frame as the
// animation shows it, entries that can be dragged to reorder the frames, and image files that
// can be dropped between them.
#include "ui/FrameThumbnails.h"

#include <QList>
#include <QStringList>
#include <QTreeView>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace gif {
class TGIFImage;
}

namespace ui {

class TFrameListModel;

class TFrameListView : public QTreeView {
    Q_OBJECT
public:
    explicit TFrameListView(QWidget* parent = nullptr);
    ~TFrameListView() override;

    // What the document whose frames the entries stand for is made of, for the thumbnail
    // worker; nothing without frames. Asked on the GUI thread.
    std::function<TThumbnailSource()> DocumentSource;

    // The side of the square each picture fits in; 0 shows none.
    void SetThumbnailSize(int pixels);
    // The rows the list shows, as the frame model gives them; none before one is set.
    TFrameListModel* FrameModel() const;
    int RowCount() const;
    int ThumbnailSize() const { return FThumbnailSize; }
    // The frames changed: the pictures are made again from a fresh copy once the current
    // event is handled. Adding, removing and moving entries call it themselves.
    void ThumbnailsOutdated();
    // Pictures are still to come for the document as it is now.
    bool ThumbnailsPending() const;

    // What dragging the entries at rows carries; the list takes it back only from itself.
    QMimeData* EntriesMimeData(const QList<int>& rows) const;
    // Where something dropped at pos (in the viewport) goes: the index of the entry it lands
    // before, or the entry count below the last one.
    int DropRow(const QPoint& pos) const;
    // The local image files a drop carries (files of unknown types included, for the inserting
    // routine to report); empty when it carries none it could insert.
    static QStringList DroppedFiles(const QMimeData* data);

signals:
    void FilesDropped(const QStringList& files, int row);
    void EntriesDropped(const QList<int>& rows, int row);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The rows of a drag that started in this list; none for any other drag.
    std::optional<QList<int>> OwnRows(const QMimeData* data) const;
    bool Accepts(const QMimeData* data) const;
    void ShowDropRow(int row);
    void MakeThumbnails();
    void ThumbnailReady(int index, const QImage& image);

    TFrameThumbnails* FThumbnails;
    int FThumbnailSize = 0;
    bool FRestartQueued = false;
    int FDropRow = -1;
};

} // namespace ui
