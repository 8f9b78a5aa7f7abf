// The main window's frame commands (Insert, Remove, Move Up and Down) and the entries of the
// frame list that stand for the frames.
#include "ui/GifMainForm.h"

#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "ui/FileDialogs.h"
#include "ui/FrameListModel.h"
#include "ui/FrameListView.h"
#include "ui/ShellUtils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

namespace ui {

namespace {

// CopyFrames stores the GIF bytes under this type. PasteFrames checks it before images and file
// lists, so frames copied from this window win over anything else the clipboard also offers.
const QString GifMime = QStringLiteral("image/gif");
// The source names of the frames a GIF on the clipboard holds, one a line.
const QString SourcesMime = QStringLiteral("application/x-loopcraft-frame-sources");

// Keeps only URLs that are local files. A clipboard holding only web links gives an empty list, so
// CanPaste and PasteFrames go on to the image check.
QStringList LocalFiles(const QMimeData& data)
{
    QStringList files;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

} // namespace

// Counts the list model's rows rather than the document's frames; drops and moves use it as their
// upper bound.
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
    // An index out of range, -1 included, clears the selection instead of failing.
    SelectEntries(index >= 0 && index < EntryCount() ? std::vector<int>{index} : std::vector<int>{});
}

void TfrmGifMain::SelectEntries(const std::vector<int>& rows)
{
    // The model's selection is set first and the view then mirrors it. The handler is called by
    // hand because ShowModelSelection makes it ignore the view's own signal.
    FModel.SetSelection(rows);
    ShowModelSelection();
    lvFilesSelectionChanged();
}

void TfrmGifMain::ShowModelSelection()
{
    // Example: rows {2,3,4,7} become two ranges, 2–4 and 7–7, each across every column. Only rows
    // that rise by one are merged into a run.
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
    // The selection model emits selectionChanged while the calls below run. This flag makes
    // lvFilesSelectionChanged ignore that signal, so the model's selection is not read back from a
    // half-updated view.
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
    request.Filter = PictureFilesFilter();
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
    // A row below zero passes no position, so the model places the frames itself. The lambda lets
    // the model open the frame-size dialog.
    FModel.InsertFiles(names, row >= 0 ? std::optional<int>(row) : std::nullopt,
                       [this] { return MainWindowDialogs().FrameSizeAction(this); });
    AfterEdit();
}

void TfrmGifMain::RemoveFrames()
{
    // An empty selection returns before the rearrange question is asked.
    if (FModel.Selection().empty())
        return;
    if (!ReadyToRearrange())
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
    // The first row cannot move up and the last cannot move down.
    if (j < 0 || j >= EntryCount())
        return;
    if (!ReadyToRearrange())
        return;
    StopPlayback(true);
    // The target is a position in the list before the move. Example: moving row 3 down gives 5, so
    // the frame lands after row 4. Moving it up gives 2.
    FModel.MoveFrames({i}, down ? i + 2 : j);
    AfterEdit();
}

bool TfrmGifMain::ReadyToRearrange()
{
    // No question when the frames do not draw over earlier ones. Otherwise the question is asked
    // once per file name, since FRearrangeAnsweredFor keeps the name that was answered for.
    if (FRearrangeAnsweredFor == FModel.FileName() || !app::DrawsOverEarlierFrames(FModel.Document()))
        return true;
    const platform::TMsgDlgBtn answer = platform::Services().MessageBox(
        tr("Later frames of this animation draw only what changes over the frames before them, so removing "
           "or moving frames changes what the frames after them show.\n\nMake every frame whole first? "
           "(Tools > Unoptimize Animation; the file may grow.)")
            .toStdString(),
        "Confirm", platform::TMsgDlgType::mtConfirmation, platform::mbYesNoCancel, platform::TMsgDlgBtn::mbYes);
    // Cancel stops the edit. Yes makes the frames whole and No leaves them; both are remembered
    // and both let the edit go on.
    if (answer == platform::TMsgDlgBtn::mbCancel)
        return false;
    FRearrangeAnsweredFor = FModel.FileName();
    if (answer == platform::TMsgDlgBtn::mbYes)
        UnoptimizeAnimation();
    return true;
}

void TfrmGifMain::UnoptimizeAnimation()
{
    if (FModel.HasDocument())
        WithPlaybackStopped([this] { FModel.MakeFramesWhole(); });
}

void TfrmGifMain::DuplicateFrames()
{
    if (!FModel.Selection().empty())
        WithPlaybackStopped([this] { FModel.DuplicateFrames(FModel.Selection()); });
}

void TfrmGifMain::CopyFrames()
{
    const std::vector<std::uint8_t> file = FModel.CopyFrames(FModel.Selection());
    // An empty result means nothing was copied, and the clipboard keeps what it had.
    if (file.empty())
        return;
    QStringList sources;
    // One source name a line, in selection order, matching the frames in the GIF bytes.
    for (const int frame : FModel.Selection())
        sources << QString::fromStdString(FModel.Frames()[static_cast<std::size_t>(frame)].Source);
    auto* data = new QMimeData;
    data->setData(GifMime, QByteArray(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size())));
    data->setData(SourcesMime, sources.join('\n').toUtf8());
    // The clipboard takes ownership of the QMimeData.
    QGuiApplication::clipboard()->setMimeData(data);
}

void TfrmGifMain::CutFrames()
{
    if (FModel.Selection().empty())
        return;
    // Cutting every frame is refused as Remove refuses it, before anything reaches the clipboard.
    if (FModel.Selection().size() < static_cast<std::size_t>(FModel.FrameCount())) {
        if (!ReadyToRearrange())
            return;
        CopyFrames();
    }
    // This runs even when every frame is selected; then nothing was copied first.
    WithPlaybackStopped([this] { FModel.CutFrames(FModel.Selection()); });
}

bool TfrmGifMain::CanPaste() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Matches the three branches of PasteFrames: this window's GIF, local files, or an image.
    return data != nullptr && (data->hasFormat(GifMime) || data->hasImage() || !LocalFiles(*data).isEmpty());
}

void TfrmGifMain::PasteFrames()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr)
        return;
    if (data->hasFormat(GifMime)) {
        const QByteArray gif = data->data(GifMime);
        std::vector<std::string> sources;
        for (const QString& name : QString::fromUtf8(data->data(SourcesMime)).split('\n'))
            sources.push_back(name.toStdString());
        // References are enough here: the edit runs before this function returns.
        WithPlaybackStopped([&] {
            FModel.PasteFrames(std::vector<std::uint8_t>(gif.begin(), gif.end()), sources);
        });
        return;
    }
    // A picture from another program, or files copied in a file manager, come in as Insert
    // Frame brings them: after the selected frame, fitted to the animation as asked.
    const int after = FModel.Selection().empty() ? FModel.FrameCount() : FModel.Selection().back() + 1;
    if (const QStringList files = LocalFiles(*data); !files.isEmpty()) {
        InsertFrameFiles(files, after);
        return;
    }
    if (!data->hasImage())
        return;
    // The temporary folder and its picture are removed when this function returns.
    // InsertFrameFiles reads the picture during the call.
    QTemporaryDir folder;
    const QString picture = folder.filePath(tr("Pasted picture") + QStringLiteral(".png"));
    // If no temporary folder can be made or the PNG cannot be written, nothing is pasted and no
    // message is shown.
    if (!folder.isValid() || !qvariant_cast<QImage>(data->imageData()).save(picture, "PNG"))
        return;
    InsertFrameFiles({picture}, after);
}

} // namespace ui
