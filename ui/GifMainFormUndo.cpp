// The main window following its model: what an edit, an undo or a redo changed is shown again,
// and the Undo and Redo commands name the steps the model's history holds.
#include "ui/GifMainForm.h"

#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "ui/FrameListView.h"
#include "ui/ImageControl.h"
#include "ui/MainCommands.h"

#include <QAction>
#include <QTimer>

namespace ui {

// Each kind of change refreshes only what it affects; every kind then updates the document facts
// and the command states.
void TfrmGifMain::ModelChanged(const app::TModelNotice& notice)
{
    switch (notice.Change) {
    case app::TModelChange::Frames:
        ThumbnailsOutdated();
        // The list was made again and lost its selection.
        ShowModelSelection();
        // When the last frame is gone the preview no longer shows a stale picture.
        if (FModel.FrameCount() == 0)
            imgPreview->ClearPicture();
        lvFilesSelectItem(ShownEntry());
        break;
    case app::TModelChange::FrameProperties:
        ThumbnailsOutdated();
        lvFilesSelectItem(ShownEntry());
        break;
    case app::TModelChange::Animation:
        // The loop count, transparency and swatch are reread from the model, which an undo may
        // have changed.
        ShowPlayCount(app::GetPlayCount(FModel.Document()));
        ShowImageTransparency(FModel.ImageTransparency());
        SetSwatch(FModel.TransparentColor());
        break;
    case app::TModelChange::Selection:
        ShowModelSelection();
        lvFilesSelectItem(ShownEntry());
        break;
    case app::TModelChange::State:
        UpdateCaption();
        break;
    }
    UpdateDocumentFacts();
    UpdateCommandStates();
}

// A pending step is completed only once no edit has arrived for FoldMilliseconds: the single-shot
// timer is made once and restarted after each edit, so a burst of edits folds into one step.
void TfrmGifMain::AfterEdit()
{
    if (FModel.StepPending()) {
        if (FPendingStepTimer == nullptr) {
            FPendingStepTimer = new QTimer(this);
            FPendingStepTimer->setSingleShot(true);
            connect(FPendingStepTimer, &QTimer::timeout, this, [this] { FModel.CompletePendingStep(); });
        }
        FPendingStepTimer->start(app::TEditModel::FoldMilliseconds);
    }
    // The notice stays for the status time given by the second argument.
    if (FModel.DroppedSteps() > 0)
        SetStatusText(tr("Undo memory full: the oldest steps were dropped"), 2);
    UpdateCommandStates();
}

void TfrmGifMain::UndoChange()
{
    if (FModel.CanUndo())
        WithPlaybackStopped([this] { FModel.Undo(); });
}

void TfrmGifMain::RedoChange()
{
    if (FModel.CanRedo())
        WithPlaybackStopped([this] { FModel.Redo(); });
}

void TfrmGifMain::UpdateUndoCommands()
{
    const std::optional<app::TEditId> undo = FModel.UndoEdit();
    const std::optional<app::TEditId> redo = FModel.RedoEdit();
    // Names the step the history would undo, for example "&Undo " followed by the translated edit
    // name, and falls back to plain "&Undo" when the model reports no edit.
    FActions[cmdUndo]->setText(undo ? tr("&Undo %1").arg(tr(app::EditName(*undo))) : tr("&Undo"));
    FActions[cmdUndo]->setEnabled(FModel.CanUndo());
    FActions[cmdRedo]->setText(redo ? tr("&Redo %1").arg(tr(app::EditName(*redo))) : tr("&Redo"));
    FActions[cmdRedo]->setEnabled(FModel.CanRedo());
}

} // namespace ui
