/*
 * A table model that shows the edit model's frames as rows, with caption, size and delay columns.
 * It registers as an observer of the edit model when built and unregisters when destroyed. data
 * reads each caption from the model's frame entries and each size and delay from the document's
 * frame of the same row. Pictures sit in FThumbnails, which SetThumbnail fills one row at a time
 * and a change of frames empties.
 */
#include "ui/FrameListModel.h"

#include "app/GifRoutines.h"
#include "gif/GIFImage.h"

#include <QLocale>

namespace ui {

namespace {

QString SizeText(const gif::TGIFSubImage& frame)
{
    // The frame's bitmap has the frame's own size; an empty frame has none to show.
    if (frame.Width() <= 0 || frame.Height() <= 0)
        return TFrameListModel::tr("Unknown");
    return QStringLiteral("%1 x %2").arg(frame.Width()).arg(frame.Height());
}

// The stored delay; a frame without a control record has none and plays without waiting.
QString DelayText(gif::TGIFSubImage& frame)
{
    const gif::TGIFGraphicControlExtension* record = app::FindControlRecord(frame);
    // A record holding 150 centiseconds shows as "1.50 s", with the decimal mark of the current
    // locale; a frame without a record shows "0.00 s".
    return TFrameListModel::tr("%1 s").arg(QLocale().toString((record != nullptr ? record->DelayCentis() : 0) / 100.0, 'f', 2));
}

} // namespace

TFrameListModel::TFrameListModel(app::TEditModel& model, QObject* parent) : QAbstractTableModel(parent), FModel(model)
{
    FModel.AddObserver(this);
}

TFrameListModel::~TFrameListModel() { FModel.RemoveObserver(this); }

int TFrameListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FModel.FrameCount(); }

int TFrameListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TFrameListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, so the range test below rejects it as well.
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= FModel.FrameCount())
        return {};
    if (role == Qt::DisplayRole) {
        // Row 2 of a frame read from walk.gif reads "Frame 3 - walk.gif": the number counts from
        // one.
        if (index.column() == ColumnFrame)
            return tr("Frame %1 - %2")
                .arg(row + 1)
                .arg(QString::fromStdString(FModel.Frames()[static_cast<std::size_t>(row)].Source));
        gif::TGIFSubImage* frame = FModel.Document().Frame(row);
        if (index.column() == ColumnDelay)
            return frame != nullptr ? DelayText(*frame) : QString();
        // Any column other than the frame and delay columns shows the size.
        return frame != nullptr ? SizeText(*frame) : tr("Unknown");
    }
    // The picture vector can be shorter than the row count or hold null pixmaps for rows not yet
    // drawn; such rows show no decoration.
    if (role == Qt::DecorationRole && index.column() == ColumnFrame &&
        static_cast<std::size_t>(row) < FThumbnails.size() && !FThumbnails[static_cast<std::size_t>(row)].isNull())
        return FThumbnails[static_cast<std::size_t>(row)];
    return {};
}

QVariant TFrameListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColumnFrame: return tr("Frame");
    case ColumnSize: return tr("Size");
    case ColumnDelay: return tr("Delay");
    default: return {};
    }
}

Qt::ItemFlags TFrameListModel::flags(const QModelIndex& index) const
{
    // The root accepts drops while items do not, so a drop lands between entries or after the last
    // one, never onto an entry.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

void TFrameListModel::SetThumbnail(int row, const QPixmap& picture)
{
    // A picture for a row that no longer exists, for example one posted before frames were
    // removed, is ignored.
    if (row < 0 || row >= FModel.FrameCount())
        return;
    // The vector grows to the frame count on the first picture, so any row in range can be stored
    // without further checks.
    if (FThumbnails.size() < static_cast<std::size_t>(FModel.FrameCount()))
        FThumbnails.resize(static_cast<std::size_t>(FModel.FrameCount()));
    FThumbnails[static_cast<std::size_t>(row)] = picture;
    const QModelIndex cell = index(row, ColumnFrame);
    emit dataChanged(cell, cell, {Qt::DecorationRole});
}

void TFrameListModel::ClearThumbnails()
{
    // Nothing to clear means no signal, so views are not repainted for nothing.
    if (FThumbnails.empty())
        return;
    FThumbnails.clear();
    if (FModel.FrameCount() > 0)
        emit dataChanged(index(0, ColumnFrame), index(FModel.FrameCount() - 1, ColumnFrame), {Qt::DecorationRole});
}

void TFrameListModel::ModelChanged(const app::TModelNotice& notice)
{
    switch (notice.Change) {
    // Rows may have been added, removed or moved, so no stored picture can be trusted to belong to
    // its row any longer.
    case app::TModelChange::Frames:
        beginResetModel();
        FThumbnails.clear();
        endResetModel();
        break;
    case app::TModelChange::FrameProperties:
        // Each named row refreshes all of its columns; rows out of range are skipped.
        for (const int row : notice.Frames)
            if (row >= 0 && row < FModel.FrameCount())
                emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
        break;
    default: break;
    }
}

} // namespace ui
