#pragma once
// The frame list's rows over the edit model: one row per frame, its caption ("Frame 3 -
// walk.gif"), its size and its picture. The rows are the model's own frames, never a copy kept in
// step by hand; a change the model reports is a reset (frames added, removed, moved) or a change
// of the rows named.
#include "app/EditModel.h"

#include <QAbstractTableModel>
#include <QPixmap>

#include <vector>

namespace ui {

class TFrameListModel : public QAbstractTableModel, private app::IEditObserver {
    Q_OBJECT
public:
    enum TColumn { ColumnFrame, ColumnSize, ColumnDelay, ColumnCount };

    TFrameListModel(app::TEditModel& model, QObject* parent = nullptr);
    ~TFrameListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The picture of a row's frame; the pictures are dropped whenever the frames change.
    void SetThumbnail(int row, const QPixmap& picture);
    void ClearThumbnails();

private:
    void ModelChanged(const app::TModelNotice& notice) override;

    app::TEditModel& FModel;
    std::vector<QPixmap> FThumbnails;
};

} // namespace ui
