// The main window's undo and redo: every change named to DocumentChanged leaves a snapshot of
// the document and of the frame list, and Undo / Redo put one back as the window showed it.
#include "ui/GifMainForm.h"

#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "platform/Streams.h"
#include "platform/Services.h"
#include "ui/BackgroundSave.h"
#include "ui/ImageControl.h"
#include "ui/MainCommands.h"
#include "ui/UndoHistory.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

namespace ui {

namespace {

// Keys typed into a field come well within this of each other; two separate edits of the user
// rarely do.
constexpr int FoldWindowMs = 700;

} // namespace

TUndoHistory& TfrmGifMain::UndoHistory()
{
    if (!FUndo)
        FUndo = std::make_shared<TUndoHistory>();
    return *FUndo;
}

void TfrmGifMain::CompleteFirstUndoState()
{
    if (!FFirstUndoStatePending)
        return;
    FFirstUndoStatePending = false;
    std::optional<gif::TSavedDocument> first = FFirstUndoSave->Take();
    if (first)
        UndoHistory().CompleteFirst(std::move(*first));
    else
        UndoHistory().Clear();
}

gif::TSavedDocument TfrmGifMain::SaveDocumentInPieces()
{
    CompleteFirstUndoState();
    const TUndoHistory* history = FUndo.get();
    return FDocument->SaveInPieces([history](const gif::TFrameDigest& digest) {
        return history != nullptr ? history->FindFrame(digest) : nullptr;
    });
}

TUndoState TfrmGifMain::CaptureUndoState(bool encode)
{
    TUndoState state;
    if (encode)
        state.Document = SaveDocumentInPieces();
    state.SortedTables.push_back(FDocument->GlobalColorMap()->Sorted());
    for (int i = 0; i < FDocument->Frames()->ItemCount(); ++i)
        state.SortedTables.push_back(FDocument->Frame(i)->LocalMap()->Sorted());
    state.Entries.reserve(static_cast<std::size_t>(EntryCount()));
    for (int i = 0; i < EntryCount(); ++i) {
        const QTreeWidgetItem* entry = Entry(i);
        state.Entries.push_back({entry->text(0), entry->text(1), Mark(entry)});
    }
    state.Selection = SelectedIndexes();
    state.FileName = FFileName;
    state.AnimationTransparent = chkAnimationTrans->isChecked();
    state.MinimalCoding = FDocument->MinimalCoding;
    state.SwatchColor = FSwatchColor;
    state.SwatchIndex = FSwatchIndex;
    return state;
}

void TfrmGifMain::ResetUndoHistory()
{
    TUndoHistory& history = UndoHistory();
    if (history.Paused())
        return;
    FUndoFoldWaiting = false;
    if (FUndoFoldTimer != nullptr)
        FUndoFoldTimer->stop();
    if (FFirstUndoSave == nullptr)
        FFirstUndoSave = std::make_shared<TBackgroundSave>();
    FFirstUndoSave->Cancel();
    FFirstUndoStatePending = false;
    if (!FHasDocument || FDocument->Empty()) {
        history.Clear();
        return;
    }
    if (!FModified && FFileBytes) {
        // The document is its file as read: a thread reads those bytes again and encodes them,
        // so that opening a long animation does not wait for every frame to be encoded.
        history.Reset(CaptureUndoState(false), true);
        FFirstUndoSave->Start(std::move(FFileBytes));
        FFileBytes.reset();
        FFirstUndoStatePending = true;
        return;
    }
    try {
        history.Reset(CaptureUndoState(), !FModified);
    } catch (const std::exception&) {
        // A document that cannot be encoded cannot be given back either.
        history.Clear();
    }
}

void TfrmGifMain::MarkUndoStateSaved(gif::TSavedDocument written)
{
    TUndoHistory& history = UndoHistory();
    if (history.StateCount() == 0) {
        ResetUndoHistory();
        return;
    }
    // The bytes written are the document as it is now, whatever a waiting run of changes held.
    FUndoFoldWaiting = false;
    if (FUndoFoldTimer != nullptr)
        FUndoFoldTimer->stop();
    TUndoState state = CaptureUndoState(false);
    state.Document = std::move(written);
    history.MarkSaved(std::move(state));
}

void TfrmGifMain::RecordUndoState(const QString& change, bool startsFile)
{
    TUndoHistory& history = UndoHistory();
    if (history.Paused())
        return;
    if (FUndoFoldTimer == nullptr) {
        FUndoFoldTimer = new QTimer(this);
        FUndoFoldTimer->setSingleShot(true);
        FUndoFoldTimer->setInterval(FoldWindowMs);
        connect(FUndoFoldTimer, &QTimer::timeout, this, [this] { FlushUndoFold(); });
    }
    const std::vector<int> selection = SelectedIndexes();
    // Only the fields typed into key by key; two commands in a row stay two steps.
    const bool typed = change == tr("Change Delay") || change == tr("Change Loop");
    const bool joins = typed && !startsFile && FUndoFoldTimer->isActive() && change == FFoldChange &&
                       selection == FFoldSelection && history.CanUndo() && !history.CanRedo() && !history.AtSaved();
    if (joins) {
        FUndoFoldWaiting = true;
        FUndoFoldTimer->start();
        return;
    }
    int dropped = 0;
    try {
        TUndoState state = CaptureUndoState();
        state.Change = change;
        state.StartsFile = startsFile;
        if (FUndoFoldWaiting) {
            // Another change came before a typed run paused: the state between them is gone, so
            // both are one step, under the run's name.
            FUndoFoldWaiting = false;
            history.ReplaceCurrent(std::move(state));
            FUndoFoldTimer->stop();
            return;
        }
        dropped = history.Record(std::move(state));
    } catch (const std::exception&) {
        // Without this state the ones before it could be undone to, but never redone to here.
        FUndoFoldWaiting = false;
        history.Clear();
        return;
    }
    FFoldChange = change;
    FFoldSelection = selection;
    if (startsFile)
        FUndoFoldTimer->stop();
    else
        FUndoFoldTimer->start();
    if (dropped > 0)
        SetStatusText(tr("Undo memory full: the oldest steps were dropped"), 2);
}

void TfrmGifMain::FlushUndoFold()
{
    if (FUndoFoldTimer != nullptr)
        FUndoFoldTimer->stop();
    if (!FUndoFoldWaiting)
        return;
    FUndoFoldWaiting = false;
    try {
        UndoHistory().ReplaceCurrent(CaptureUndoState());
    } catch (const std::exception&) {
        UndoHistory().Clear();
    }
    UpdateUndoCommands();
}

void TfrmGifMain::ShowUndoState(const TUndoState& state)
{
    auto restored = std::make_unique<gif::TGIFImage>();
    gif::TSavedDocumentStream encoded(state.Document);
    restored->LoadFromStream(encoded);
    if (state.SortedTables.size() == static_cast<std::size_t>(restored->Frames()->ItemCount()) + 1) {
        restored->GlobalColorMap()->SetSorted(state.SortedTables[0]);
        for (int i = 0; i < restored->Frames()->ItemCount(); ++i)
            restored->Frame(i)->LocalMap()->SetSorted(state.SortedTables[static_cast<std::size_t>(i) + 1]);
    }

    imgPreview->ClearPicture();
    FDocument->StopAllPainters();
    restored->OnFrameShow = FDocument->OnFrameShow;
    restored->OnPlayEnd = FDocument->OnPlayEnd;
    restored->SetTransparent(state.AnimationTransparent);
    restored->MinimalCoding = state.MinimalCoding;
    std::swap(FDocument, restored);
    restored.reset();

    FHasDocument = !FDocument->Empty();
    FFileName = state.FileName;
    FModified = !UndoHistory().AtSaved();
    UpdateCaption();

    // The controls show the snapshot's settings as they were; their handlers would apply them
    // to the document again, which already holds them.
    ShowPlayCount(app::GetPlayCount(*FDocument));
    ShowImageTransparency(state.AnimationTransparent);

    QList<QTreeWidgetItem*> entries;
    entries.reserve(static_cast<qsizetype>(state.Entries.size()));
    for (const TUndoEntry& shown : state.Entries) {
        auto* entry = new QTreeWidgetItem({shown.Caption, shown.Size});
        SetMark(entry, shown.Mark);
        entries.push_back(entry);
    }
    lvFiles->clear();
    lvFiles->addTopLevelItems(entries);
    ThumbnailsOutdated();

    // One selection change for the whole selection: its last entry shows, as when it was made.
    if (!state.Selection.empty()) {
        QItemSelection selection;
        for (const int index : state.Selection)
            if (index >= 0 && index < EntryCount()) {
                const QModelIndex row = lvFiles->model()->index(index, 0);
                selection.select(row, row);
            }
        lvFiles->selectionModel()->setCurrentIndex(lvFiles->model()->index(state.Selection.front(), 0),
                                                   QItemSelectionModel::NoUpdate);
        lvFiles->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    SetSwatch(state.SwatchColor, state.SwatchIndex);
    UpdateCommandStates();
}

namespace {

// Moves one step through history and shows the state there; a state that cannot be shown leaves
// the document and the history's place as they were.
template <typename Show>
void Step(TUndoHistory& history, bool forward, Show&& show)
{
    try {
        show(forward ? history.Redo() : history.Undo());
    } catch (const std::exception& error) {
        forward ? history.Undo() : history.Redo();
        platform::MessageDlg(error.what(), platform::TMsgDlgType::mtError, platform::mbOKOnly);
    }
}

} // namespace

void TfrmGifMain::UndoChange()
{
    FlushUndoFold();
    if (UndoHistory().CanUndo())
        WithPlaybackStopped([this] { Step(UndoHistory(), false, [this](const TUndoState& s) { ShowUndoState(s); }); });
}

void TfrmGifMain::RedoChange()
{
    FlushUndoFold();
    if (UndoHistory().CanRedo())
        WithPlaybackStopped([this] { Step(UndoHistory(), true, [this](const TUndoState& s) { ShowUndoState(s); }); });
}

void TfrmGifMain::UpdateUndoCommands()
{
    const TUndoHistory& history = UndoHistory();
    const QString undo = history.UndoName();
    const QString redo = history.RedoName();
    FActions[cmdUndo]->setText(undo.isEmpty() ? tr("&Undo") : tr("&Undo %1").arg(undo));
    FActions[cmdUndo]->setEnabled(history.CanUndo());
    FActions[cmdRedo]->setText(redo.isEmpty() ? tr("&Redo") : tr("&Redo %1").arg(redo));
    FActions[cmdRedo]->setEnabled(history.CanRedo());
}

} // namespace ui
