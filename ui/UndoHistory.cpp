/*
 * Keeps a list of document snapshots with a shown index, a saved index and a running byte total
 * that every change updates and Trim holds under FLimit. Record cuts off the redo branch before
 * appending. Undo and Redo only move the shown index, while ReplaceCurrent and MarkSaved overwrite
 * the shown state in place. While Paused() holds, Reset, Record and ReplaceCurrent change nothing.
 */
#include "ui/UndoHistory.h"

#include <utility>

namespace ui {

std::size_t TUndoState::Bytes() const
{
    // An estimate, not an exact size; MarkSaved relies on FileName being counted by its size()
    // when it renames states.
    std::size_t bytes = sizeof(TUndoState) + Document.size() + FileName.size() + Selection.size() * sizeof(int) + SortedTables.size() / 8 +
                        static_cast<std::size_t>(Change.size()) * sizeof(QChar);
    for (const TUndoEntry& entry : Entries)
        bytes += sizeof(TUndoEntry) + static_cast<std::size_t>(entry.Caption.size() + entry.Size.size()) * sizeof(QChar);
    return bytes;
}

void TUndoHistory::Clear()
{
    FStates.clear();
    FCurrent = None;
    FSaved = None;
    FHeld = 0;
}

void TUndoHistory::Reset(TUndoState state, bool saved)
{
    if (Paused())
        return;
    Clear();
    // The first state follows no change, so there is nothing for UndoName to name.
    state.Change.clear();
    state.StartsFile = false;
    FHeld = state.Bytes();
    FStates.push_back(std::move(state));
    FCurrent = 0;
    FSaved = saved ? 0 : None;
    Trim();
}

int TUndoHistory::Record(TUndoState state)
{
    if (Paused())
        return 0;
    if (FCurrent == None) {
        // Nothing held (an empty window, or every state dropped): this state is the first one.
        FStates.clear();
        FHeld = 0;
    } else {
        while (FStates.size() > FCurrent + 1) {
            FHeld -= FStates.back().Bytes();
            FStates.pop_back();
        }
        // Example: five states with shown 2 and saved 3; states 3 and 4 go, the saved mark goes
        // with them, and the new state lands at 3.
        if (FSaved != None && FSaved > FCurrent)
            FSaved = None;
    }
    FHeld += state.Bytes();
    FStates.push_back(std::move(state));
    FCurrent = FStates.size() - 1;
    return Trim();
}

int TUndoHistory::Trim()
{
    // The oldest states go first. The shown one is kept while it fits alone; one that does not
    // is dropped as well, leaving nothing to undo rather than holding more than the limit.
    std::size_t drop = 0;
    std::size_t held = FHeld;
    // Example: a limit of 100 with states of 40, 40 and 40 drops only the first, moving shown 2 to
    // 1; a lone state of 150 is dropped and the history cleared.
    while (drop < FStates.size() && held > FLimit) {
        held -= FStates[drop].Bytes();
        ++drop;
    }
    if (drop == 0)
        return 0;
    FStates.erase(FStates.begin(), FStates.begin() + static_cast<std::ptrdiff_t>(drop));
    FHeld = held;
    FCurrent = FCurrent != None && FCurrent >= drop ? FCurrent - drop : None;
    FSaved = FSaved != None && FSaved >= drop ? FSaved - drop : None;
    if (FCurrent == None)
        Clear();
    return static_cast<int>(drop);
}

QString TUndoHistory::UndoName() const { return CanUndo() ? FStates[FCurrent].Change : QString(); }

QString TUndoHistory::RedoName() const { return CanRedo() ? FStates[FCurrent + 1].Change : QString(); }

// No bounds check here: callers check CanUndo or CanRedo first.
const TUndoState& TUndoHistory::Undo() { return FStates[--FCurrent]; }

const TUndoState& TUndoHistory::Redo() { return FStates[++FCurrent]; }

void TUndoHistory::ReplaceCurrent(TUndoState state)
{
    if (FCurrent == None || Paused())
        return;
    TUndoState& shown = FStates[FCurrent];
    state.Change = shown.Change;
    state.StartsFile = shown.StartsFile;
    FHeld -= shown.Bytes();
    shown = std::move(state);
    FHeld += shown.Bytes();
    // The shown state no longer matches what was saved.
    if (FSaved == FCurrent)
        FSaved = None;
    Trim();
}

void TUndoHistory::MarkSaved(TUndoState saved)
{
    if (FCurrent == None)
        return;
    TUndoState& shown = FStates[FCurrent];
    saved.Change = shown.Change;
    saved.StartsFile = shown.StartsFile;
    // Copied before saved is moved from.
    const std::string fileName = saved.FileName;
    FHeld -= shown.Bytes();
    shown = std::move(saved);
    FHeld += shown.Bytes();
    FSaved = FCurrent;
    std::size_t first = FCurrent;
    // Example: with StartsFile at 0 and 3, and shown 4 of five states, states 3 and 4 are renamed;
    // the run reaches back to the nearest file start and forward to just before the next one.
    while (first > 0 && !FStates[first].StartsFile)
        --first;
    std::size_t end = FCurrent + 1;
    while (end < FStates.size() && !FStates[end].StartsFile)
        ++end;
    for (std::size_t i = first; i < end; ++i) {
        FHeld -= FStates[i].FileName.size();
        FStates[i].FileName = fileName;
        FHeld += fileName.size();
    }
    Trim();
}

} // namespace ui
