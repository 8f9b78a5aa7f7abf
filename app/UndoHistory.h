#pragma once
// The undo history of an edited document: whole-document snapshots, one after every edit,
// held as the encoded file so that a step costs what the file does on disk rather than
// its decoded pixels. States share the encoded frames they have in common, so a step holds
// and costs only the frames its change touched.
#include "gif/SavedDocument.h"
#include "platform/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace app {

// Every edit a user can make of a document, by which the history names its steps.
enum class TEditId : std::uint8_t {
    Delay,
    Disposal,
    PlayCount,
    Transparency,
    TransparentColor,
    InsertFiles,
    Remove,
    Move,
    Speed,
    FrameRate,
    Reverse,
    Yoyo,
    Optimize,
    AviImport,
    Record,
    Duplicate,
    Cut,
    Paste,
    Unoptimize,
    Crop,
    Resize,
    Rotate,
    Flip,
    Caption,
    VideoImport,
};
// The name a user knows the edit by ("Change Delay"), untranslated.
const char* EditName(TEditId edit);

// What the model keeps of a frame beside the frame itself.
struct TFrameEntry {
    std::string Source; // the file the frame came from, without its folder
    // 1: the frame has a transparent colour of its own, which the animation's does not replace.
    int Mark = 0;
    bool operator==(const TFrameEntry&) const = default;
};

// The document and what the model holds beside it at one point in the history.
struct TUndoState {
    gif::TSavedDocument Document; // the document encoded as a GIF file
    // The colour tables' sorted marks, global first, then each frame's: reading a file does
    // not take them from it, and saving writes them.
    std::vector<bool> SortedTables;
    std::vector<TFrameEntry> Frames;
    std::vector<int> Selection;
    std::string FileName;
    bool ImageTransparency = false;
    bool MinimalCoding = false; // the document's own coding choice, which its file does not hold
    platform::TColor TransparentColor = 0;
    int TransparentIndex = 0;
    // The edit that led here from the state before; none for the first state.
    std::optional<TEditId> Change;
    // Reached by replacing the whole document (an import): undoing it gives back the file name
    // the document had before, and saving under a new name renames only the states on its side.
    bool StartsFile = false;

    // The bytes of the state itself, without the frames it may share with other states.
    std::size_t OwnBytes() const;
};

class TUndoHistory {
public:
    static constexpr std::size_t DefaultLimit = std::size_t{256} << 20;

    // Forgets everything and starts from state; saved: state is what the file on disk holds.
    void Reset(TUndoState state, bool saved);
    void Clear();
    // Adds the state a change led to, dropping the states that could have been redone and then
    // the oldest ones while the held bytes pass the limit. Returns how many old states went.
    int Record(TUndoState state);

    bool CanUndo() const { return FCurrent > 0 && FCurrent < FStates.size(); }
    bool CanRedo() const { return FCurrent + 1 < FStates.size(); }
    // The edit Undo takes back, and the one Redo makes again; none when there is none.
    std::optional<TEditId> UndoEdit() const;
    std::optional<TEditId> RedoEdit() const;
    // Step back or forward; the state to show. Only when CanUndo / CanRedo.
    const TUndoState& Undo();
    // The state shown now; none while nothing is held.
    const TUndoState* Shown() const { return FCurrent < FStates.size() ? &FStates[FCurrent] : nullptr; }
    const TUndoState& Redo();

    // The first state was recorded without its document, which was being made elsewhere: it
    // gets it now. Only while it is the only state.
    void CompleteFirst(gif::TSavedDocument document);

    // The shown state, brought up to date by a change of the same kind that followed the one
    // that led to it (a value typed key by key): its change and place stay.
    void ReplaceCurrent(TUndoState state);

    // Whether the state shown is the one the file on disk holds.
    bool AtSaved() const { return FSaved == FCurrent && FCurrent < FStates.size(); }
    // The state shown was just written: saved replaces it (saving may tidy the document), keeping
    // the change that led to it. Every state on the same side of the nearest imports takes the
    // file name: they all belong to that file now.
    void MarkSaved(TUndoState saved);

    // Pauses recording (nested); a paused history ignores Record and Reset.
    void Pause() { ++FPaused; }
    void Resume() { --FPaused; }
    bool Paused() const { return FPaused > 0; }

    std::size_t Limit() const { return FLimit; }
    // Takes effect at the next change.
    void SetLimit(std::size_t bytes) { FLimit = bytes; }
    std::size_t HeldBytes() const { return FHeld; }
    std::size_t StateCount() const { return FStates.size(); }

    // A frame some held state has with this digest: a new state takes it rather than a copy.
    gif::TSavedFramePtr FindFrame(const gif::TFrameDigest& digest) const;

private:
    static constexpr std::size_t None = static_cast<std::size_t>(-1);
    int Trim();
    // Count a state's bytes in, or out: its own, and those of its frames no other state holds.
    void Hold(const TUndoState& state);
    void Release(const TUndoState& state);

    struct TDigestHash {
        std::size_t operator()(const gif::TFrameDigest& digest) const { return digest[0]; }
    };
    struct TFrameUse {
        gif::TSavedFramePtr Frame;
        int States = 0; // a state holding a frame twice counts twice
    };

    std::vector<TUndoState> FStates;
    std::unordered_map<gif::TFrameDigest, TFrameUse, TDigestHash> FFrames;
    std::size_t FCurrent = None;
    std::size_t FSaved = None;
    std::size_t FHeld = 0;
    std::size_t FLimit = DefaultLimit;
    int FPaused = 0;
};

// Pauses a history for a scope: the steps of loading a file are not changes of their own.
class TUndoPause {
public:
    explicit TUndoPause(TUndoHistory& history) : FHistory(history) { FHistory.Pause(); }
    ~TUndoPause() { FHistory.Resume(); }
    TUndoPause(const TUndoPause&) = delete;
    TUndoPause& operator=(const TUndoPause&) = delete;

private:
    TUndoHistory& FHistory;
};

} // namespace app
