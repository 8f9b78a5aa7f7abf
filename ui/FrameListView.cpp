/*
 * A tree view over TFrameListModel that draws frame pictures and handles drag and drop.
 * SetThumbnailSize and ThumbnailsOutdated cancel the TFrameThumbnails worker and queue a single
 * restart; MakeThumbnails takes a snapshot from DocumentSource, and ThumbnailReady stores each
 * finished picture in the model. A drag started here carries a token naming this list, followed by
 * the selected rows. A drop emits EntriesDropped for such rows or FilesDropped for local files and
 * leaves the frames to the listeners. While a drag hovers, FDropRow holds the insertion row, which
 * paintEvent draws as a line.
 */
#include "ui/FrameListView.h"

#include "app/ImageFileTypes.h"
#include "gif/GIFImage.h"
#include "ui/FrameListModel.h"
#include "ui/FrameThumbnails.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace ui {

namespace {

constexpr const char* EntriesFormat = "application/x-loopcraft-frame-entries";

// Every row keeps room for its picture, so that rows neither jump when pictures arrive nor
// differ while some are still missing.
class TThumbnailRowDelegate : public QStyledItemDelegate {
public:
    explicit TThumbnailRowDelegate(TFrameListView* view) : QStyledItemDelegate(view), FView(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // At 64 pixels a row is at least 68 high, which leaves 2 pixels above and below the
        // picture.
        if (FView->ThumbnailSize() > 0)
            size.setHeight(std::max(size.height(), FView->ThumbnailSize() + 4));
        return size;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The first column reserves its decoration even before the picture arrives.
        if (index.column() == 0 && FView->ThumbnailSize() > 0) {
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->decorationSize = QSize(FView->ThumbnailSize(), FView->ThumbnailSize());
        }
    }

private:
    TFrameListView* FView;
};

// Which list a drag of entries came from: this process and this list.
QByteArray ListToken(const TFrameListView* view)
{
    // The process id plus the view's address, so rows dragged from another list or another process
    // are never read as rows of this one.
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
           QByteArray::number(reinterpret_cast<quintptr>(view));
}

bool Insertable(const QString& file)
{
    const int type = app::ImageFileType(file.toStdString());
    // Any type the program recognises counts, except the one whose extension is ".avi".
    return type != app::ftUnknown && QString::fromLatin1(app::ImageFileTypes[type]) != QLatin1String(".avi");
}

} // namespace

TFrameListView::TFrameListView(QWidget* parent) : QTreeView(parent), FThumbnails(new TFrameThumbnails(this))
{
    setItemDelegate(new TThumbnailRowDelegate(this));
    setDragEnabled(true);
    setAcceptDrops(true);
    // Drag events arrive at the viewport, so it must accept drops too.
    viewport()->setAcceptDrops(true);
    // The list draws its own mark where a drop goes: between entries, never onto one.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    connect(FThumbnails, &TFrameThumbnails::ThumbnailReady, this, &TFrameListView::ThumbnailReady);
}

// Stops work whose pictures would otherwise arrive for a view that is being destroyed.
TFrameListView::~TFrameListView() { FThumbnails->Cancel(); }

TFrameListModel* TFrameListView::FrameModel() const { return qobject_cast<TFrameListModel*>(model()); }

int TFrameListView::RowCount() const { return model() != nullptr ? model()->rowCount() : 0; }

void TFrameListView::SetThumbnailSize(int pixels)
{
    // A negative size counts as zero, which turns pictures off, stops the worker and empties the
    // model's pictures.
    pixels = std::max(pixels, 0);
    if (pixels == FThumbnailSize)
        return;
    FThumbnailSize = pixels;
    setIconSize(QSize(pixels, pixels));
    if (pixels == 0) {
        FThumbnails->Cancel();
        if (TFrameListModel* frames = FrameModel())
            frames->ClearThumbnails();
    }
    // Rows take their new height at once.
    scheduleDelayedItemsLayout();
    ThumbnailsOutdated();
}

void TFrameListView::ThumbnailsOutdated()
{
    // Pictures already posted for the old frames are dropped from here on.
    FThumbnails->Cancel();
    if (FThumbnailSize == 0 || FRestartQueued)
        return;
    // Once per burst of changes (a file of thousands of frames adds as many entries), and only
    // after the current event: the list shows before the copy for the worker is made.
    FRestartQueued = true;
    QTimer::singleShot(0, this, [this] {
        FRestartQueued = false;
        MakeThumbnails();
    });
}

// True from the moment a restart is queued until the worker stops, so it covers the gap before
// MakeThumbnails runs.
bool TFrameListView::ThumbnailsPending() const { return FRestartQueued || FThumbnails->Running(); }

void TFrameListView::MakeThumbnails()
{
    if (FThumbnailSize == 0 || !DocumentSource)
        return;
    // An empty source starts nothing.
    if (TThumbnailSource source = DocumentSource())
        FThumbnails->Start(std::move(source), FThumbnailSize);
}

void TFrameListView::ThumbnailReady(int index, const QImage& image)
{
    if (TFrameListModel* frames = FrameModel())
        frames->SetThumbnail(index, QPixmap::fromImage(image));
}

QMimeData* TFrameListView::EntriesMimeData(const QList<int>& rows) const
{
    // Rows {1, 3, 4} are encoded as the token, then ";1,3,4".
    QByteArray data = ListToken(this) + ';';
    for (int i = 0; i < rows.size(); ++i)
        data += (i > 0 ? "," : "") + QByteArray::number(rows[i]);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(EntriesFormat), data);
    return mime;
}

std::optional<QList<int>> TFrameListView::OwnRows(const QMimeData* data) const
{
    if (data == nullptr || !data->hasFormat(QString::fromLatin1(EntriesFormat)))
        return std::nullopt;
    const QByteArray bytes = data->data(QString::fromLatin1(EntriesFormat));
    const int semicolon = bytes.indexOf(';');
    if (semicolon < 0 || bytes.left(semicolon) != ListToken(this))
        return std::nullopt;
    QList<int> rows;
    for (const QByteArray& part : bytes.mid(semicolon + 1).split(',')) {
        bool ok = false;
        const int row = part.toInt(&ok);
        // One bad part rejects the whole drag: a row removed during the drag, or an empty list,
        // whose single empty part fails toInt.
        if (!ok || row < 0 || row >= RowCount())
            return std::nullopt;
        rows << row;
    }
    return rows;
}

QStringList TFrameListView::DroppedFiles(const QMimeData* data)
{
    QStringList files;
    bool insertable = false;
    if (data == nullptr || !data->hasUrls())
        return files;
    // URLs that are not local files are skipped.
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        files << url.toLocalFile();
        insertable = insertable || Insertable(files.back());
    }
    // If one file is insertable, every local file is returned: dropping a .gif together with a
    // .txt hands both to the listener.
    return insertable ? files : QStringList();
}

bool TFrameListView::Accepts(const QMimeData* data) const { return OwnRows(data) || !DroppedFiles(data).isEmpty(); }

int TFrameListView::DropRow(const QPoint& pos) const
{
    const QModelIndex entry = indexAt(pos);
    if (!entry.isValid())
        return RowCount();
    // Above an entry's middle the drop goes before it, below its middle after it: with entry 2
    // spanning y 40 to 59, y 45 gives row 2 and y 55 gives row 3; empty space gives the end of the
    // list.
    return pos.y() < visualRect(entry).center().y() ? entry.row() : entry.row() + 1;
}

void TFrameListView::startDrag(Qt::DropActions)
{
    QList<int> rows;
    for (const QModelIndex& row : selectionModel()->selectedRows())
        rows << row.row();
    if (rows.isEmpty())
        return;
    // Selected rows come in selection order, and the token's list is kept ascending.
    std::sort(rows.begin(), rows.end());
    // The drop moves the frames itself: whatever the drag reports back changes nothing here.
    auto* drag = new QDrag(this);
    drag->setMimeData(EntriesMimeData(rows));
    // The drag shows the first row's picture when it has one.
    const QPixmap picture = model()->index(rows.front(), 0).data(Qt::DecorationRole).value<QPixmap>();
    if (!picture.isNull())
        drag->setPixmap(picture);
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void TFrameListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!Accepts(event->mimeData())) {
        event->ignore();
        return;
    }
    // Puts the view into its dragging state, which dropEvent sets back to NoState.
    setState(DraggingState);
    // Rows from this list move and files from outside copy, so the cursor shows which will happen.
    event->setDropAction(OwnRows(event->mimeData()) ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
    ShowDropRow(DropRow(event->position().toPoint()));
}

void TFrameListView::dragMoveEvent(QDragMoveEvent* event)
{
    // The base scrolls the list near its edges; whether the drop is taken is decided here.
    QTreeView::dragMoveEvent(event);
    if (!Accepts(event->mimeData())) {
        event->ignore();
        ShowDropRow(-1);
        return;
    }
    event->setDropAction(OwnRows(event->mimeData()) ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
    ShowDropRow(DropRow(event->position().toPoint()));
}

void TFrameListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QTreeView::dragLeaveEvent(event);
    ShowDropRow(-1);
}

void TFrameListView::dropEvent(QDropEvent* event)
{
    // The scrolling, state and line are cleared before any outcome, so they are off even when the
    // drop is then refused.
    stopAutoScroll();
    setState(NoState);
    ShowDropRow(-1);
    const int row = DropRow(event->position().toPoint());
    // Own rows are checked first, so a drag from this list never counts as files.
    if (const std::optional<QList<int>> rows = OwnRows(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        emit EntriesDropped(*rows, row);
        return;
    }
    const QStringList files = DroppedFiles(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit FilesDropped(files, row);
}

void TFrameListView::ShowDropRow(int row)
{
    // Only a change of row repaints; -1 hides the line.
    if (row == FDropRow)
        return;
    FDropRow = row;
    viewport()->update();
}

void TFrameListView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    if (FDropRow < 0)
        return;
    int y = 0;
    const int rows = RowCount();
    // A row equal to the count draws the line under the last entry; in an empty list it lies at
    // the top.
    if (FDropRow < rows)
        y = visualRect(model()->index(FDropRow, 0)).top();
    else if (rows > 0)
        y = visualRect(model()->index(rows - 1, 0)).bottom() + 1;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawLine(0, y, viewport()->width(), y);
}

} // namespace ui
