#pragma once
// The document a user edits, with what an editor keeps beside it: each frame's source name and
// mark, the file it belongs to, whether it has unsaved changes, the frames selected, and the
// undo history. Every edit a user can make is a function here with its edit id; a window reads
// its controls, calls one, and shows what the model's notice says changed. The command line's
// `edit` calls the same functions, so the two cannot drift apart. Plain C++: no window.
#include "app/BackgroundSave.h"
#include "app/BuildAnimation.h"
#include "app/FrameOverlay.h"
#include "app/ImageGeometry.h"
#include "app/UndoHistory.h"
#include "gif/GIFImage.h"
#include "platform/Folders.h"
#include "platform/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

// What changed in the model, for those that show it.
enum class TModelChange : std::uint8_t {
    // The frames themselves: another document, frames added, removed or moved, or any frame may
    // differ (a step through history). Everything shown of the frames is made again.
    Frames,
    // Properties of the frames named (delay, disposal, transparency, mark); the same frames in
    // the same places.
    FrameProperties,
    // Properties of the whole animation: looping, the transparency box, the transparent colour.
    Animation,
    // The model chose which frames are selected (after an edit or a step through history).
    Selection,
    // The file name, the modified mark or what Undo and Redo would do.
    State,
};

struct TModelNotice {
    TModelChange Change = TModelChange::Frames;
    std::vector<int> Frames; // for FrameProperties: which frames, ascending
};

class IEditObserver {
public:
    virtual ~IEditObserver() = default;
    virtual void ModelChanged(const TModelNotice& notice) = 0;
};

// How a picture larger than the animation is to fit: trim it to the animation (true), or cut
// the frames to it and take its size (false); none to leave the picture out. Asked only when
// the picture is more than one pixel wider or higher than the animation.
using TAskFitPicture = std::function<std::optional<bool>()>;

class TEditModel {
public:
    TEditModel();
    ~TEditModel();
    TEditModel(const TEditModel&) = delete;
    TEditModel& operator=(const TEditModel&) = delete;

    gif::TGIFImage& Document() { return *FDocument; }
    const gif::TGIFImage& Document() const { return *FDocument; }
    int FrameCount() const { return static_cast<int>(FEntries.size()); }
    const std::vector<TFrameEntry>& Frames() const { return FEntries; }
    // Whether a document is open: a window without one offers little more than New and Open.
    bool HasDocument() const { return FHasDocument; }
    const std::string& FileName() const { return FFileName; }
    bool Modified() const { return FModified; }
    // What the program itself decides of the document, outside any edit: that its changes need
    // no saving (the user chose to discard them), the file it is named after, and whether a
    // window counts it as open.
    void SetModified(bool modified);
    void SetFileName(const std::string& fileName);
    void SetHasDocument(bool hasDocument);
    // The model's own history of edits; a history that is not kept (SetKeepsHistory(false))
    // records nothing.
    TUndoHistory& History() { return FHistory; }
    void SetKeepsHistory(bool keep) { FKeepsHistory = keep; }

    void AddObserver(IEditObserver* observer);
    void RemoveObserver(IEditObserver* observer);

    // The frames selected, ascending. Setting them tells no observer: whoever sets them shows them.
    const std::vector<int>& Selection() const { return FSelection; }
    void SetSelection(std::vector<int> frames);
    // Chooses the frames to select and tells the observers (TModelChange::Selection).
    void Select(std::vector<int> frames);

    // The "Use Image Transparency" state and the transparent colour the window shows: as read
    // from a file, or as last chosen.
    bool ImageTransparency() const { return FImageTransparency; }
    platform::TColor TransparentColor() const { return FTransparentColor; }
    int TransparentIndex() const { return FTransparentIndex; }
    // What the panel shows of a frame without writing to it.
    void ShowTransparentColorOf(int frame);

    // --- Files

    // Opens a GIF file as the document: false, after the reader's warning and "Error Loading
    // Image:" (or "File Not Found"), when it cannot be read; the open document then stays.
    bool Open(const std::string& fileName);
    // A document already read from fileName becomes the model's, unmodified, as Open makes it.
    void Adopt(std::unique_ptr<gif::TGIFImage> document, const std::string& fileName);
    // An empty, untitled document.
    void Clear();
    // A new animation of the images, as `loopcraft-cli build` makes it; fit decides how a larger
    // picture fits (grows the animation when none). False when no image gave a frame.
    bool NewAnimation(const std::vector<std::string>& images, const TBuildOptions& options,
                      const TAskFitPicture& fit = nullptr);
    // Writes the document to its file, asking first when another program changed that file since
    // it was read or saved here; writes to fileName instead when given (which becomes the
    // document's file once written). False, with the reason shown, when nothing was written.
    bool Save(const std::optional<std::string>& fileName = std::nullopt);
    // Whether the document's file is not the one it was read from or last saved to.
    bool FileChangedSinceRead() const;
    // The document as a save writes it; frames the history holds unchanged are taken from it.
    gif::TSavedDocument SaveInPieces();
    // The same pieces for showing the document elsewhere (the frame pictures): those of the
    // history's state when it is the document now, which costs nothing, else saved afresh.
    gif::TSavedDocument PiecesToShow();
    // The bytes the document was read from while it is still exactly its file as read; none
    // otherwise.
    std::shared_ptr<const std::vector<std::uint8_t>> FileBytes() const;

    // --- Edits. Each changes what it names and nothing else, is one step of the history, marks
    // the document modified and tells the observers; one that changes nothing does none of it.
    // Frame lists are indexes; those out of range are left out.

    bool SetDelay(const std::vector<int>& frames, std::uint16_t centis);
    bool SetDisposal(const std::vector<int>& frames, gif::TDisposalKind disposal);
    // Plays: 0 forever, 1 once, n stored as n - 1 repeats.
    bool SetPlayCount(int plays);
    // Every frame shows through on its transparent colour (or none does) and clears to the
    // background, as the "Use Image Transparency" box does.
    bool SetImageTransparency(bool on);
    // The animation's transparent colour: every frame whose mark is 0 and that has a control
    // record takes it; the screen's background colour too.
    bool SetAnimationTransparentColor(int index, platform::TColor colour);
    // One frame's own transparent colour; its mark becomes 1.
    bool SetFrameTransparentColor(int frame, int index, platform::TColor colour);
    // The frames' own transparent colour by its index in their colour table, or none: the frames
    // draw every pixel. Only transparency changes; a frame without a control record gets one that
    // plays as none did. An index past a frame's table changes nothing and gives false.
    bool SetTransparentIndex(const std::vector<int>& frames, std::optional<int> index);
    // Flips a frame's mark between following the animation's colour and its own. Not an edit
    // of the document: nothing is recorded or marked modified.
    void ToggleMark(int frame);
    // Inserts the files' frames: after the first selected frame (or at position when given,
    // each after the one before). An animated GIF file gives every frame (and becomes the
    // document when there is none); any other picture one frame. Files that cannot be read are
    // reported and skipped. The last frame inserted is selected. Returns how many frames came in.
    int InsertFiles(const std::vector<std::string>& files, std::optional<int> position = std::nullopt,
                    const TAskFitPicture& fit = nullptr);
    // Refuses, with "The image must have at least one frame.", to remove every frame.
    bool RemoveFrames(const std::vector<int>& frames);
    // Moves the frames so that they stand together, in their order, before the frame now at
    // position (the frame count: after the last); the loop record stays on the first frame.
    bool MoveFrames(const std::vector<int>& frames, int position);
    bool ChangeSpeed(const std::vector<int>& frames, int percent);
    bool SetFrameRate(const std::vector<int>& frames, int rateCentis);
    bool ReverseFrames(const std::vector<int>& frames);
    // Appends the frames backwards after the last of them (without repeating the turning frame);
    // false, without a change, where that would add nothing.
    bool YoyoFrames(const std::vector<int>& frames);
    // Copies of the frames, in their order, after the last of them; the copies are selected.
    bool DuplicateFrames(const std::vector<int>& frames);
    // The frames as a GIF file of the animation's size and colours, each with its rectangle,
    // table, delay and disposal: what Copy puts on the clipboard. Empty when no frame is named.
    std::vector<std::uint8_t> CopyFrames(const std::vector<int>& frames);
    // Removes the frames as Remove does, named Cut in the history.
    bool CutFrames(const std::vector<int>& frames);
    // Inserts the frames of a GIF file (what Copy made, here or in another window) after the
    // last selected frame, or at the end; they keep their pictures and colours, the screen grows
    // to hold them, and they are selected. sources names the file each frame came from, where
    // known. Returns how many came in: none, with the reader's reason shown, for bytes that are
    // not a GIF file.
    int PasteFrames(const std::vector<std::uint8_t>& file, const std::vector<std::string>& sources = {});
    // Makes every frame the whole picture it shows when played (app::MakeFramesWhole); false
    // when they already are, or, with the reason shown, when a frame would need more colours
    // than a table holds.
    bool MakeFramesWhole();
    // The picture's geometry (EditModelImage.cpp). Every frame changes, its colour indices
    // taken along exactly; a value that cannot apply changes nothing and gives false.
    // Keeps the part rect of the logical screen, which must lie inside it and not be empty.
    bool Crop(const platform::TRect& rect);
    // Turns clockwise by 90, 180 or 270 degrees.
    bool Rotate(int degrees);
    bool Flip(TFlipDirection direction);
    // Scales to width x height (1 to MaxScreenSide each); the same size changes nothing.
    bool Resize(int width, int height, TResizeFilter filter);
    // Lays overlay (a caption) over what frames first to last show; the frames after them show
    // what they showed before. False for a range the animation does not have, an overlay not of
    // the screen's size or one that covers nothing.
    bool AddCaption(int first, int last, const TOverlay& overlay);
    // Puts document in place of the open one as the result of edit (the optimizer's result).
    void ReplaceDocument(std::unique_ptr<gif::TGIFImage> document, TEditId edit);
    // Puts document, imported from a file of another kind (an AVI video), in place of the open
    // one as a new untitled document whose frames are named after that file; undoing the import
    // gives back the document and file name before.
    void ImportDocument(std::unique_ptr<gif::TGIFImage> document, TEditId edit, const std::string& sourceFile);

    // --- History

    bool CanUndo() const;
    bool CanRedo() const;
    std::optional<TEditId> UndoEdit() const;
    std::optional<TEditId> RedoEdit() const;
    // A state that cannot be shown is reported and leaves the document where it was.
    void Undo();
    void Redo();
    // Typing into a delay or loop field gives one step: the edits of one kind on the same frames
    // that follow each other within FoldMilliseconds join the step before, whose snapshot is
    // brought up to date here, by the next edit, or by Undo, Redo and Save. Completing the step
    // ends the run: the next edit is a step of its own.
    static constexpr int FoldMilliseconds = 700;
    bool StepPending() const { return FFoldWaiting; }
    void CompletePendingStep();
    // The number of old steps the history dropped at the last edit to stay within its limit.
    int DroppedSteps() const { return FDroppedSteps; }

    // The clock the folding of typed edits goes by, in milliseconds.
    std::function<std::int64_t()> Clock;

private:
    // Installs document as the model's, keeping the painter handlers of the one it replaces.
    void InstallDocument(std::unique_ptr<gif::TGIFImage> document);
    // The document read from fileName, with the bytes it was read from when they are at hand.
    void Opened(std::unique_ptr<gif::TGIFImage> document, const std::string& fileName,
                std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::optional<platform::TFileStamp> stamp);
    void FillEntries(const std::string& source);
    void Notify(TModelChange change, std::vector<int> frames = {});
    // After an edit: modified, recorded as one step of edit, and shown.
    void Edited(TEditId edit, TModelChange change, std::vector<int> frames = {}, bool startsFile = false);
    std::vector<int> ValidFrames(std::vector<int> frames) const;
    TUndoState CaptureState(bool encode = true);
    void RecordStep(TEditId edit, bool startsFile);
    void ResetHistory();
    void CompleteFirstState();
    // Shows state, reached from the state shown until now: its frames that were saved with the
    // same bytes as frames of the document now are taken from it rather than decoded again.
    void ShowState(const TUndoState& state, const TUndoState* from);
    std::unique_ptr<gif::TGIFImage> RestoredDocument(const TUndoState& state, const TUndoState* from);
    int InsertAnimation(const std::string& fileName, std::optional<int>& position);
    bool RemoveFramesAs(const std::vector<int>& frames, TEditId edit);
    // Copies of the frames, in that order, after frame after, with their entries; false, with
    // the reason shown, when they could not be made.
    bool InsertCopies(const std::vector<int>& copies, int after);
    int AddFittedPicture(platform::TBitmap& picture, int index, const TAskFitPicture& fit);
    // Makes change on a copy of the document, which takes the document's place as one step of
    // edit once complete; an error is shown and leaves the document as it was.
    bool ChangeWholeDocument(TEditId edit, const std::function<void(gif::TGIFImage& copy)>& change);

    std::unique_ptr<gif::TGIFImage> FDocument;
    std::unique_ptr<gif::TGIFImage> FProbe;
    std::vector<TFrameEntry> FEntries;
    std::vector<int> FSelection;
    std::vector<IEditObserver*> FObservers;
    bool FHasDocument = false;
    bool FModified = false;
    std::string FFileName;
    bool FImageTransparency = false;
    platform::TColor FTransparentColor;
    int FTransparentIndex = 0;

    // The document's file as read or last saved here, to see a change made by others.
    std::string FStampedFile;
    std::optional<platform::TFileStamp> FFileStamp;
    // The bytes the document was read from, while it is exactly its file as read.
    std::shared_ptr<const std::vector<std::uint8_t>> FFileBytes;

    TUndoHistory FHistory;
    bool FKeepsHistory = true;
    TBackgroundSave FFirstStateSave;
    bool FFirstStatePending = false;
    // The run of one typed edit that later ones may join.
    std::optional<TEditId> FFoldEdit;
    std::vector<int> FFoldFrames;
    std::int64_t FFoldTime = 0;
    bool FFoldWaiting = false; // the document has moved past the step's snapshot
    bool FShownIsDocument = false; // the history's state shown was captured from the document now
    int FDroppedSteps = 0;
};

} // namespace app
