// The main window's frame commands (Insert, Remove, Move Up and Down) and the entries of the
// frame list that stand for the frames.
#include "ui/GifMainForm.h"

#include "gif/GIFImage.h"
#include "ui/FileDialogs.h"
#include "ui/FrameListModel.h"
#include "ui/FrameListView.h"
#include "ui/ShellUtils.h"

#include <QItemSelectionModel>

namespace ui {

int TfrmGifMain::EntryCount() const { return FListModel->rowCount(); }

QString TfrmGifMain::EntryText(int row, int column) const
{
    return FListModel->data(FListModel->index(row, column), Qt::DisplayRole).toString();
}

bool TfrmGifMain::EntrySelected(int row) const
{
    return lvFiles->selectionModel()->isRowSelected(row, QModelIndex());
}

void TfrmGifMain::SelectOnly(int index)
{
    SelectEntries(index >= 0 && index < EntryCount() ? std::vector<int>{index} : std::vector<int>{});
}

void TfrmGifMain::SelectEntries(const std::vector<int>& rows)
{
    FModel.SetSelection(rows);
    ShowModelSelection();
    lvFilesSelectionChanged();
}

void TfrmGifMain::ShowModelSelection()
{
    const std::vector<int>& rows = FModel.Selection();
    // Runs of neighbouring rows as one range each: selecting thousands of frames is one change.
    QItemSelection selection;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        selection.select(FListModel->index(rows[i], 0),
                         FListModel->index(rows[j], FListModel->columnCount() - 1));
        i = j + 1;
    }
    FSelecting = true;
    QItemSelectionModel& model = *lvFiles->selectionModel();
    if (!rows.empty())
        model.setCurrentIndex(FListModel->index(rows.back(), 0), QItemSelectionModel::NoUpdate);
    model.select(selection, QItemSelectionModel::ClearAndSelect);
    FSelecting = false;
}

void TfrmGifMain::InsertFrames()
{
    TFileDialogRequest request;
    request.Title = tr("Insert Frame");
    request.Folder = QString::fromStdString(FImageFolder);
    request.Filter = tr(
        "All (*.gif;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.gif;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf|GIF Image "
        "(*.gif)|*.gif|JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|Icons "
        "(*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|");
    request.MultiSelect = true;
    const QStringList files = FileDialogs().GetOpenFileNames(this, request);
    if (files.isEmpty())
        return;
    FImageFolder = FolderOfFile(files.first());
    InsertFrameFiles(files);
}

void TfrmGifMain::InsertFrameFiles(const QStringList& files, int row)
{
    std::vector<std::string> names;
    for (const QString& file : files)
        names.push_back(file.toStdString());
    StopPlayback(true);
    FModel.InsertFiles(names, row >= 0 ? std::optional<int>(row) : std::nullopt,
                       [this] { return MainWindowDialogs().FrameSizeAction(this); });
    AfterEdit();
}

void TfrmGifMain::RemoveFrames()
{
    if (FModel.Selection().empty())
        return;
    StopPlayback(true);
    FModel.RemoveFrames(FModel.Selection());
    AfterEdit();
}

void TfrmGifMain::MoveSelectedFrame(bool down)
{
    const std::vector<int>& selected = FModel.Selection();
    if (selected.size() != 1)
        return;
    const int i = selected.front();
    const int j = down ? i + 1 : i - 1;
    if (j < 0 || j >= EntryCount())
        return;
    StopPlayback(true);
    FModel.MoveFrames({i}, down ? i + 2 : j);
    AfterEdit();
}

} // namespace ui
