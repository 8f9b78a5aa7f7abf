// The main window's timing tools on the selected frames (speed, frame rate, reverse, yo-yo) and
// the warning beside a delay that web browsers play much slower.
#include "ui/GifMainForm.h"

#include "app/FrameTiming.h"
#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "ui/MainCommands.h"
#include "ui/TimingValueForm.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QItemSelection>
#include <QLabel>
#include <QTreeWidget>

namespace ui {

namespace {

// What the dialogs offered last, for the next time in this session.
int LastSpeedPercent = 100;
int LastFrameRateCentis = 1000;

// Delays up to this are raised to 10 hundredths by web browsers.
constexpr int SlowedByBrowsers = 1;

// The answer of ask for the selected frames, which starts from and updates last; playback stops
// for the edit that follows. None for Cancel, and without asking when nothing is selected.
std::optional<int> AskForSelection(TfrmGifMain& window, int& last, std::optional<int> (*ask)(int, QWidget*))
{
    if (!window.FHasDocument || window.SelectedIndexes().empty())
        return std::nullopt;
    const std::optional<int> answer = ask(last, &window);
    if (!answer)
        return std::nullopt;
    last = *answer;
    window.StopPlayback(true);
    return answer;
}

// The selected frames when there are two or more to reorder; none otherwise.
std::vector<int> FramesToReorder(const TfrmGifMain& window)
{
    std::vector<int> selected = window.FHasDocument ? window.SelectedIndexes() : std::vector<int>{};
    if (selected.size() < 2)
        selected.clear();
    return selected;
}

} // namespace

void TfrmGifMain::UpdateTimingCommands()
{
    const std::size_t selected = FHasDocument ? SelectedIndexes().size() : 0;
    FActions[cmdTimingSpeed]->setEnabled(selected >= 1);
    FActions[cmdTimingFrameRate]->setEnabled(selected >= 1);
    // One frame reversed or bounced back is the same animation.
    FActions[cmdTimingReverse]->setEnabled(selected >= 2);
    FActions[cmdTimingYoyo]->setEnabled(selected >= 2);
    UpdateDelayWarning();
}

void TfrmGifMain::UpdateDelayWarning()
{
    lblDelayWarning->setVisible(FHasDocument && spinDelay->isEnabled() &&
                                DelayCentisFromSeconds(spinDelay->value()) <= SlowedByBrowsers);
}

void TfrmGifMain::SelectionEdited(const QString& change)
{
    const std::vector<int> selected = SelectedIndexes();
    if (!selected.empty()) {
        QTreeWidgetItem* current = lvFiles->currentItem();
        lvFilesSelectItem(current != nullptr && current->isSelected() ? lvFiles->indexOfTopLevelItem(current)
                                                                      : selected.back(),
                          true);
    }
    DocumentChanged(change);
}

void TfrmGifMain::ChangeSpeed()
{
    const std::vector<int> selected = SelectedIndexes();
    const std::optional<int> percent = AskForSelection(*this, LastSpeedPercent, AskSpeedPercent);
    if (!percent)
        return;
    bool changed = false;
    for (const int index : selected) {
        // A frame without a control record has no delay to scale and gets no record for it.
        gif::TGIFGraphicControlExtension* record = app::FindControlRecord(*FDocument->Frame(index));
        if (record == nullptr)
            continue;
        const std::uint16_t scaled = app::ScaleDelay(record->DelayCentis(), *percent);
        changed |= scaled != record->DelayCentis();
        record->SetDelayCentis(scaled);
    }
    if (!changed)
        return;
    SelectionEdited(tr("Change Speed"));
}

void TfrmGifMain::SetFrameRate()
{
    const std::vector<int> selected = SelectedIndexes();
    const std::optional<int> rate = AskForSelection(*this, LastFrameRateCentis, AskFrameRateCentis);
    if (!rate)
        return;
    const std::vector<std::uint16_t> delays = app::FrameRateDelays(static_cast<int>(selected.size()), *rate);
    for (std::size_t i = 0; i < selected.size(); ++i)
        app::ChangeFrameDelay(*FDocument->Frame(selected[i]), delays[i]);
    SelectionEdited(tr("Set Frame Rate"));
}

void TfrmGifMain::ReverseFrames()
{
    const std::vector<int> selected = FramesToReorder(*this);
    if (selected.empty())
        return;
    StopPlayback(true);
    const std::vector<int> order = app::ReversedSlots(EntryCount(), selected);
    app::ReorderFrames(*FDocument, order);
    // The entries go with their frames: what follows the caption's number, and the mark.
    std::vector<std::pair<QString, int>> before;
    before.reserve(selected.size());
    for (const int index : selected)
        before.emplace_back(Entry(index)->text(0), Mark(Entry(index)));
    for (std::size_t i = 0; i < selected.size(); ++i) {
        QTreeWidgetItem* entry = Entry(selected[i]);
        const auto& [caption, mark] = before[selected.size() - 1 - i];
        entry->setText(0, caption);
        SetMark(entry, mark);
    }
    RenumberEntries();
    SelectionEdited(tr("Reverse Frames"));
}

void TfrmGifMain::YoyoFrames()
{
    const std::vector<int> selected = FramesToReorder(*this);
    if (selected.empty())
        return;
    const std::vector<int> copies = app::YoyoCopies(selected, EntryCount(), app::HasLoopRecord(*FDocument));
    if (copies.empty()) {
        // Two frames that make up a whole looping animation already go back and forth.
        platform::Services().Beep();
        return;
    }
    StopPlayback(true);
    const int after = selected.back();
    try {
        platform::TCursorGuard busy;
        app::InsertFrameCopies(*FDocument, copies, after);
    } catch (const std::exception& error) {
        platform::Services().MessageBox(error.what(), platform::MessageCaption(platform::TMsgDlgType::mtError),
                                        platform::TMsgDlgType::mtError, platform::mbOKOnly,
                                        platform::TMsgDlgBtn::mbOK);
        return;
    }
    QList<QTreeWidgetItem*> entries;
    for (const int index : copies) {
        const QTreeWidgetItem* source = Entry(index);
        auto* entry = new QTreeWidgetItem({source->text(0), source->text(1)});
        SetMark(entry, Mark(source));
        entries.push_back(entry);
    }
    lvFiles->insertTopLevelItems(after + 1, entries);
    RenumberEntries();
    // The whole run back and forth is selected, ready for a change of its speed.
    QItemSelection run;
    for (const int index : selected)
        run.select(lvFiles->model()->index(index, 0), lvFiles->model()->index(index, 1));
    run.select(lvFiles->model()->index(after + 1, 0),
               lvFiles->model()->index(after + static_cast<int>(copies.size()), 1));
    lvFiles->selectionModel()->select(run, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    SelectionEdited(tr("Yo-yo"));
}

} // namespace ui
