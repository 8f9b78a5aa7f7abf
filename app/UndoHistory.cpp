/*
 * Keeps a list of undo states in which FCurrent marks the shown one and FSaved the one matching
 * the file on disk, with FHeld tracking the bytes held. Hold and Release add or subtract a state's
 * own bytes, and through FFrames, keyed by digest, a frame's bytes only when the first state takes
 * it or the last lets it go, so shared frames count once. Every method that changes the states
 * ends in Trim, which drops the oldest states while FHeld passes FLimit. Record cuts off the redo
 * states before appending; ReplaceCurrent and MarkSaved swap the shown state in place.
 */
#include "app/UndoHistory.h"

#include <utility>

namespace app {

namespace {

// What the history spends on one frame beside its bytes: the shared frame and its map node.
constexpr std::size_t FrameOverhead = sizeof(gif::TSavedFrame) + 64;

} // namespace

// Any value not listed in the switch falls through to the empty string at the end.
const char* EditName(TEditId edit)
{
    switch (edit) {
    case TEditId::Delay: return "Change Delay";
    case TEditId::Disposal: return "Change Disposal";
    case TEditId::PlayCount: return "Change Loop";
    case TEditId::Transparency: return "Change Transparency";
    case TEditId::TransparentColor: return "Change Transparent Color";
    case TEditId::InsertFiles: return "Insert Frame";
    case TEditId::Remove: return "Remove Frame";
    case TEditId::Move: return "Move Frame";
    case TEditId::Speed: return "Change Speed";
    case TEditId::FrameRate: return "Set Frame Rate";
    case TEditId::Reverse: return "Reverse Frames";
    case TEditId::Yoyo: return "Yo-yo";
    case TEditId::Optimize: return "Optimize";
    case TEditId::AviImport: return "Import AVI";
    case TEditId::Record: return "Record Screen";
    case TEditId::Duplicate: return "Duplicate Frame";
    case TEditId::Cut: return "Cut";
    case TEditId::Paste: return "Paste";
    case TEditId::Unoptimize: return "Unoptimize";
    case TEditId::Crop: return "Crop";
    case TEditId::Resize: return "Resize";
    case TEditId::Rotate: return "Rotate";
    case TEditId::Flip: return "Flip";
    case TEditId::Caption: return "Add Caption";
    case TEditId::VideoImport: return "Import Video";
    }
    return "";
}

// Frames count here only by pointer size, and their bytes go through FFrames; SortedTables is
// counted as packed bits, so 80 marks add 10 bytes.
std::size_t TUndoState::OwnBytes() const
{
    std::size_t bytes = sizeof(TUndoState) + Document.Head.size() + Document.Frames.size() * sizeof(gif::TSavedFramePtr) +
                        FileName.size() + Selection.size() * sizeof(int) + SortedTables.size() / 8;
    for (const TFrameEntry& entry : Frames)
        bytes += sizeof(TFrameEntry) + entry.Source.size();
    return bytes;
}

// If two states hold frame X, the first Hold sets its count to 1 and adds its bytes, while the
// second only raises the count to 2.
void TUndoHistory::Hold(const TUndoState& state)
{
    FHeld += state.OwnBytes();
    for (const gif::TSavedFramePtr& frame : state.Document.Frames) {
        TFrameUse& use = FFrames[frame->Digest];
        if (use.States++ == 0) {
            use.Frame = frame;
            FHeld += frame->Bytes.size() + FrameOverhead;
        }
    }
}

// A frame missing from FFrames is skipped; a frame's bytes leave FHeld only when its count reaches
// 0, so a frame still held elsewhere stays counted.
void TUndoHistory::Release(const TUndoState& state)
{
    FHeld -= state.OwnBytes();
    for (const gif::TSavedFramePtr& frame : state.Document.Frames) {
        const auto use = FFrames.find(frame->Digest);
        if (use != FFrames.end() && --use->second.States == 0) {
            FHeld -= use->second.Frame->Bytes.size() + FrameOverhead;
            FFrames.erase(use);
        }
    }
}

gif::TSavedFramePtr TUndoHistory::FindFrame(const gif::TFrameDigest& digest) const
{
    const auto use = FFrames.find(digest);
    return use != FFrames.end() ? use->second.Frame : nullptr;
}

void TUndoHistory::Clear()
{
    FStates.clear();
    FFrames.clear();
    FCurrent = None;
    FSaved = None;
    FHeld = 0;
}

// The first state has no edit before it and nothing before it to undo, so its Change and
// StartsFile are dropped.
void TUndoHistory::Reset(TUndoState state, bool saved)
{
    if (Paused())
        return;
    Clear();
    state.Change.reset();
    state.StartsFile = false;
    Hold(state);
    FStates.push_back(std::move(state));
    FCurrent = 0;
    FSaved = saved ? 0 : None;
    Trim();
}

// Returns 0 while paused, the same as when no old state was dropped.
int TUndoHistory::Record(TUndoState state)
{
    if (Paused())
        return 0;
    if (FCurrent == None) {
        // Nothing held (an empty window, or every state dropped): this state is the first one.
        Clear();
    } else {
        // Drops the states that could have been redone: with 5 states and FCurrent 2, states 4 and
        // 3 are released and popped.
        while (FStates.size() > FCurrent + 1) {
            Release(FStates.back());
            FStates.pop_back();
        }
        // The saved state was among those dropped, so no state is left that matches the disk.
        if (FSaved != None && FSaved > FCurrent)
            FSaved = None;
    }
    Hold(state);
    FStates.push_back(std::move(state));
    FCurrent = FStates.size() - 1;
    return Trim();
}

// With a limit of 100 and states of 40, 30 and 50 bytes (FHeld 120), only state 0 goes, leaving
// 80, and FCurrent moves from 2 to 1.
int TUndoHistory::Trim()
{
    // The oldest states go first. The shown one is kept while it fits alone; one that does not
    // is dropped as well, leaving nothing to undo rather than holding more than the limit.
    std::size_t drop = 0;
    while (drop < FStates.size() && FHeld > FLimit) {
        Release(FStates[drop]);
        ++drop;
    }
    if (drop == 0)
        return 0;
    FStates.erase(FStates.begin(), FStates.begin() + static_cast<std::ptrdiff_t>(drop));
    // Indices shift down by drop; a shown or saved state that was itself dropped becomes None.
    FCurrent = FCurrent != None && FCurrent >= drop ? FCurrent - drop : None;
    FSaved = FSaved != None && FSaved >= drop ? FSaved - drop : None;
    // With the shown state gone nothing is left to show, so every count is reset.
    if (FCurrent == None)
        Clear();
    return static_cast<int>(drop);
}

std::optional<TEditId> TUndoHistory::UndoEdit() const
{
    return CanUndo() ? FStates[FCurrent].Change : std::nullopt;
}

std::optional<TEditId> TUndoHistory::RedoEdit() const
{
    return CanRedo() ? FStates[FCurrent + 1].Change : std::nullopt;
}

// Neither Undo nor Redo checks bounds: callers test CanUndo or CanRedo first.
const TUndoState& TUndoHistory::Undo() { return FStates[--FCurrent]; }

const TUndoState& TUndoHistory::Redo() { return FStates[++FCurrent]; }

void TUndoHistory::CompleteFirst(gif::TSavedDocument document)
{
    if (FStates.size() != 1)
        return;
    // Release before replacing and Hold after, so the old document's frames and bytes leave the
    // counts and the new ones enter.
    Release(FStates.front());
    FStates.front().Document = std::move(document);
    Hold(FStates.front());
    Trim();
}

void TUndoHistory::ReplaceCurrent(TUndoState state)
{
    if (FCurrent == None || Paused())
        return;
    TUndoState& shown = FStates[FCurrent];
    state.Change = shown.Change;
    state.StartsFile = shown.StartsFile;
    // The new state first: frames both hold stay counted once rather than leaving and coming back.
    Hold(state);
    Release(shown);
    shown = std::move(state);
    // The shown content has changed, so it no longer matches the file on disk.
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
    // Copied before saved is moved into the shown state, so the renaming below can still use it.
    const std::string fileName = saved.FileName;
    Hold(saved);
    Release(shown);
    shown = std::move(saved);
    FSaved = FCurrent;
    // Walks back to the nearest state that starts a file, itself included, and forward to the next
    // one, which is excluded: with StartsFile on states 2 and 5 and FCurrent 3, states 2 to 4 are
    // renamed.
    std::size_t first = FCurrent;
    while (first > 0 && !FStates[first].StartsFile)
        --first;
    std::size_t end = FCurrent + 1;
    while (end < FStates.size() && !FStates[end].StartsFile)
        ++end;
    for (std::size_t i = first; i < end; ++i) {
        // OwnBytes counts FileName, so FHeld follows each rename; otherwise a later Release would
        // subtract a size that had never been added.
        FHeld -= FStates[i].FileName.size();
        FStates[i].FileName = fileName;
        FHeld += fileName.size();
    }
    Trim();
}

} // namespace app
