// The main window's frame commands and the frame list: Insert, Remove, Move Up and Down, and
// the entries that stand for the frames.
#include "ui/GifMainForm.h"

#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "platform/Folders.h"
#include "platform/Services.h"
#include "ui/FileDialogs.h"
#include "ui/FrameListView.h"
#include "ui/ShellUtils.h"

#include <QFileInfo>
#include <QTreeWidget>

#include <algorithm>

namespace ui {

namespace {

constexpr int MarkRole = Qt::UserRole;

QString SizeText(const gif::TGIFSubImage& frame)
{
    // The frame's bitmap has the frame's own size; an empty frame has none to show.
    if (frame.Width() <= 0 || frame.Height() <= 0)
        return QStringLiteral("Unknown");
    return QStringLiteral("%1 x %2").arg(frame.Width()).arg(frame.Height());
}

// Puts the frame at index, just added at the end, at position instead, the way Move does: the
// loop record stays on whichever frame is first. Returns where the frame now is.
int PlaceFrame(gif::TGIFImage& document, int index, int position)
{
    if (position >= index)
        return index;
    app::MoveFrame(index, position, &document);
    return position;
}

} // namespace

QString RenumberCaption(const QString& caption, int n)
{
    QString result = QStringLiteral("Frame %1").arg(n);
    const int dash = PosFrom(caption, QStringLiteral(" - "), 0);
    if (dash > 0)
        result += QStringLiteral(" - ") + RightChars(caption, static_cast<int>(caption.size()) - dash - 2);
    return result;
}

int TfrmGifMain::Mark(const QTreeWidgetItem* entry) { return entry->data(0, MarkRole).toInt(); }

void TfrmGifMain::SetMark(QTreeWidgetItem* entry, int mark) { entry->setData(0, MarkRole, mark); }

QTreeWidgetItem* TfrmGifMain::Entry(int index) const { return lvFiles->topLevelItem(index); }

int TfrmGifMain::EntryCount() const { return lvFiles->topLevelItemCount(); }

std::vector<int> TfrmGifMain::SelectedIndexes() const
{
    std::vector<int> indexes;
    for (int i = 0; i < EntryCount(); ++i)
        if (Entry(i)->isSelected())
            indexes.push_back(i);
    return indexes;
}

void TfrmGifMain::SelectOnly(int index)
{
    lvFiles->clearSelection();
    if (QTreeWidgetItem* entry = Entry(index)) {
        lvFiles->setCurrentItem(entry, 0, QItemSelectionModel::NoUpdate);
        entry->setSelected(true);
    }
}

void TfrmGifMain::AddEntry(int index, const QString& fileName, int frameIndex)
{
    auto* entry = new QTreeWidgetItem;
    entry->setText(0, QStringLiteral("Frame %1 - %2").arg(index + 1).arg(fileName));
    gif::TGIFSubImage* frame = FDocument->Frame(frameIndex);
    entry->setText(1, frame != nullptr ? SizeText(*frame) : QStringLiteral("Unknown"));
    SetMark(entry, 0);
    lvFiles->insertTopLevelItem(index, entry);
}

void TfrmGifMain::UpdateEntrySize(int index)
{
    gif::TGIFSubImage* frame = FDocument->Frame(index);
    if (QTreeWidgetItem* entry = Entry(index))
        entry->setText(1, frame != nullptr ? SizeText(*frame) : QStringLiteral("Unknown"));
}

void TfrmGifMain::RenumberEntries()
{
    for (int i = 0; i < EntryCount(); ++i) {
        Entry(i)->setText(0, RenumberCaption(Entry(i)->text(0), i + 1));
        UpdateEntrySize(i);
    }
}

void TfrmGifMain::FillFrameList(const std::string& sourceName)
{
    const QString name = FileNameOnly(sourceName);
    // One pass that adds every entry at once: a file of thousands of frames lists at once.
    QList<QTreeWidgetItem*> entries;
    entries.reserve(FDocument->Frames()->ItemCount());
    for (int i = 0; i < FDocument->Frames()->ItemCount(); ++i) {
        auto* entry = new QTreeWidgetItem({QStringLiteral("Frame %1 - %2").arg(i + 1).arg(name),
                                           SizeText(*FDocument->Frame(i))});
        SetMark(entry, 0);
        entries.push_back(entry);
    }
    lvFiles->clear();
    lvFiles->addTopLevelItems(entries);
}

bool TfrmGifMain::ReadIntoProbe(const std::string& fileName)
{
    FProbe->SetPaintFlags(0);
    FProbe->LoadFromFile(fileName);
    return true;
}

int TfrmGifMain::InsertionIndex() const
{
    const std::vector<int> selected = SelectedIndexes();
    if (selected.empty())
        return 0;
    return std::min(selected.front() + 1, EntryCount() - 1);
}

int TfrmGifMain::AddSizedFrame(platform::TBitmap& bitmap, int position)
{
    if (FDocument->Frames()->ItemCount() > 0 && EntryCount() > 0 &&
        (bitmap.Width() > FDocument->Width() + 1 || bitmap.Height() > FDocument->Height() + 1)) {
        const std::optional<bool> trim = MainWindowDialogs().FrameSizeAction(this);
        if (!trim)
            return -1;
        app::ResolveFrameSize(*FDocument, bitmap, *trim);
    }
    return app::AddBitmapFrame(*FDocument, bitmap, position);
}

int TfrmGifMain::InsertGifFrames(const std::string& fileName, int position)
{
    const QString name = FileNameOnly(fileName);
    // Frames added earlier in the same command count even before the command marks the
    // document as there: reading the file over them would lose them and leave their entries
    // pointing at the file's frames.
    if (FHasDocument || FDocument->Frames()->ItemCount() > 0) {
        // The callers have just read the file into the probe to see that it is animated.
        for (int i = 0; i < FProbe->Frames()->ItemCount(); ++i) {
            platform::TBitmap* bitmap = FProbe->Frame(i)->FrameBitmap();
            if (bitmap == nullptr)
                continue;
            int index = app::AddBitmapFrame(*FDocument, *bitmap, FDocument->Frames()->ItemCount());
            if (position >= 0)
                index = PlaceFrame(*FDocument, index, position++);
            AddEntry(index, name, index);
        }
        RenumberEntries();
        return position >= 0 ? position : EntryCount();
    }
    FDocument->LoadFromFile(fileName);
    FHasDocument = true;
    for (int i = 0; i < FDocument->Frames()->ItemCount(); ++i)
        AddEntry(i, name, i);
    return EntryCount();
}

void TfrmGifMain::InsertFrames()
{
    TFileDialogRequest request;
    request.Title = tr("Insert Frame");
    request.Folder = QString::fromStdString(FImageFolder);
    request.Filter = QStringLiteral(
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
    const std::vector<int> selected = SelectedIndexes();
    int remembered = selected.empty() ? 0 : selected.front();
    StopPlayback(true);
    bool changed = false;
    {
        platform::TCursorGuard busy;
        platform::TBitmap bitmap;
        for (const QString& picked : files) {
            const std::string file = picked.toStdString();
            const int type = app::ImageFileType(file);
            if (type == app::ftGif && ReadIntoProbe(file) && app::HasSeveralFrames(*FProbe)) {
                const int after = InsertGifFrames(file, row);
                if (row >= 0)
                    row = after;
                changed = true;
                continue;
            }
            if (app::LoadImageFile(file, bitmap, type) != 0)
                continue;
            // Insert's own place is after the selection; a drop's is the row, then after
            // each frame it added.
            int index = AddSizedFrame(bitmap, row >= 0 ? FDocument->Frames()->ItemCount() : InsertionIndex());
            if (index < 0)
                continue;
            if (row >= 0)
                index = PlaceFrame(*FDocument, index, row++);
            gif::TGIFImage& document = *FDocument;
            if (index == 0 && document.Frames()->ItemCount() > 1) {
                gif::TGIFGraphicControlExtension* next = app::FindControlRecord(*document.Frame(1));
                gif::TGIFGraphicControlExtension* first = app::FindControlRecord(*document.Frame(0));
                if (next != nullptr && first != nullptr && next->HasTransparency()) {
                    first->SetTransparentRGB(next->TransparentRGB());
                    first->SetHasTransparency(true);
                }
            }
            app::SetFrameDelay(*document.Frame(index), 100);
            changed = true;
            AddEntry(index, QFileInfo(picked).fileName(), index);
            RenumberEntries();
            if (QTreeWidgetItem* old = Entry(remembered))
                old->setSelected(false);
            SelectOnly(index);
            remembered = index;
        }
    }
    FHasDocument = EntryCount() > 0;
    for (int i = 0; i < EntryCount(); ++i)
        UpdateEntrySize(i);
    if (changed)
        DocumentChanged(tr("Insert Frame"));
}

void TfrmGifMain::RemoveFrames()
{
    const std::vector<int> selected = SelectedIndexes();
    if (selected.empty())
        return;
    if (EntryCount() == 1 || static_cast<int>(selected.size()) == EntryCount()) {
        platform::Services().MessageBox("The image must have at least one frame.", "Can't Delete Frame",
                                        platform::TMsgDlgType::mtWarning, platform::mbOKOnly,
                                        platform::TMsgDlgBtn::mbOK);
        return;
    }
    StopPlayback(true);
    const int next = std::max(selected.front() - 1, 0);
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        FDocument->Frames()->DeleteAt(*it);
        delete lvFiles->takeTopLevelItem(*it);
    }
    RenumberEntries();
    if (next < EntryCount())
        SelectOnly(next);
    // Removing frames is an edit like any other: without this an unsaved removal would be
    // lost without the save question.
    DocumentChanged(tr("Remove Frame"));
}

void TfrmGifMain::MoveSelectedFrame(bool down)
{
    const std::vector<int> selected = SelectedIndexes();
    if (selected.size() != 1)
        return;
    const int i = selected.front();
    const int j = down ? i + 1 : i - 1;
    if (j < 0 || j >= EntryCount())
        return;
    StopPlayback(true);
    MoveEntries({i}, down ? i + 2 : j);
    DocumentChanged(tr("Move Frame"));
}

bool TfrmGifMain::MoveEntries(std::vector<int> rows, int row)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const int count = EntryCount();
    if (rows.empty() || rows.front() < 0 || rows.back() >= count || row < 0 || row > count)
        return false;
    // Already together at their place: nothing moves.
    const auto above = static_cast<int>(std::count_if(rows.begin(), rows.end(), [row](int r) { return r < row; }));
    const int first = row - above;
    bool inPlace = true;
    for (std::size_t k = 0; k < rows.size(); ++k)
        inPlace = inPlace && rows[k] == first + static_cast<int>(k);
    if (inPlace)
        return false;

    // One frame at a time, each the way Move Up and Down move it, so that the loop record stays
    // on whichever frame ends up first. Entries above the row go in from the last, the others
    // from the first: each then still stands where it stood when the move began.
    std::vector<std::pair<int, int>> moves;
    for (int k = above - 1, to = row - 1; k >= 0; --k, --to)
        moves.emplace_back(rows[static_cast<std::size_t>(k)], to);
    for (int k = above, to = row; k < static_cast<int>(rows.size()); ++k, ++to)
        moves.emplace_back(rows[static_cast<std::size_t>(k)], to);
    FSelecting = true;
    lvFiles->clearSelection();
    for (const auto& [from, to] : moves) {
        app::MoveFrame(from, to, FDocument.get());
        lvFiles->insertTopLevelItem(to, lvFiles->takeTopLevelItem(from));
    }
    FSelecting = false;
    RenumberEntries();
    SelectOnly(first);
    for (std::size_t k = 1; k < rows.size(); ++k)
        Entry(first + static_cast<int>(k))->setSelected(true);
    return true;
}

TFrameListView* TfrmGifMain::FrameList() const { return static_cast<TFrameListView*>(lvFiles); }

} // namespace ui
