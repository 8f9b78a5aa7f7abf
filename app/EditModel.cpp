/*
 * Keeps the editor's document together with its per-frame entries, selection, file identity and
 * undo history, and tells registered observers after each change. Opening, building, inserting,
 * pasting and the frame commands change the document directly, then call Edited, which marks the
 * model modified, drops drawn pictures, records a history step and notifies. History states hold
 * the document as encoded pieces; saving encodes once and lets frames the history already holds be
 * found by digest. Undo rebuilds a document from a state, reusing current frames whose digest
 * matches and decoding the rest. A document opened unchanged from its file gets its first state
 * encoded on a background thread, which CompleteFirstState waits for.
 */
#include "app/EditModel.h"

#include "app/FrameTiming.h"
#include "app/GifRoutines.h"
#include "gif/GIFErrors.h"
#include "gif/SavedDocument.h"
#include "platform/SafeFile.h"
#include "platform/Services.h"
#include "platform/Streams.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unordered_map>

namespace app {

using gif::TGIFImage;
using gif::TGIFSubImage;

namespace {

// The last path component, used as each frame's entry name: for "dir/a.gif" it gives "a.gif".
std::string NameOnly(const std::string& fileName) { return std::filesystem::path(fileName).filename().string(); }

void ShowError(const std::string& text)
{
    // Every command's error box goes through the services hook, with a single OK button.
    platform::Services().MessageBox(text, platform::MessageCaption(platform::TMsgDlgType::mtError),
                                    platform::TMsgDlgType::mtError, platform::mbOKOnly, platform::TMsgDlgBtn::mbOK);
}

// Puts the frame at index, just added at the end, at position instead, the way Move does: the
// loop record stays on whichever frame is first. Returns where the frame now is.
bool SameTable(const gif::TGIFColorMap* table, const gif::TGIFColorMap& other)
{
    // True only when table exists and holds the same colour count and the same triples in the same
    // order as other; a null table never matches, so a pasted frame drawn with a global table
    // keeps those colours as its own when this document has no global table.
    return table != nullptr && table->ColorCount() == other.ColorCount() &&
           std::equal(table->Triples(), table->Triples() + table->ColorCount(), other.Triples());
}

int PlaceFrame(TGIFImage& document, int index, int position)
{
    // A position at or after index leaves the frame where it was appended. For index 5 and
    // position 2 the frame is moved to slot 2 and 2 is returned; position 7 returns 5.
    if (position >= index)
        return index;
    MoveFrame(index, position, &document);
    return position;
}

} // namespace

// Clock returns a steady millisecond count; RecordStep compares its readings with FoldMilliseconds
// to join typed edits. FProbe is a second document, used only to read a GIF file and see whether
// it is animated.
TEditModel::TEditModel()
    : Clock([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
      }),
      FDocument(std::make_unique<TGIFImage>()), FProbe(std::make_unique<TGIFImage>()), FTransparentColor(gif::NoColor)
{
}

// The background job is stopped and its thread joined before any member is destroyed.
TEditModel::~TEditModel() { FFirstStateSave.Cancel(); }

// Observers are raw pointers and are not deduplicated: one added twice is told twice, and a single
// RemoveObserver takes out every copy.
void TEditModel::AddObserver(IEditObserver* observer) { FObservers.push_back(observer); }

void TEditModel::RemoveObserver(IEditObserver* observer)
{
    FObservers.erase(std::remove(FObservers.begin(), FObservers.end(), observer), FObservers.end());
}

void TEditModel::Notify(TModelChange change, std::vector<int> frames)
{
    const TModelNotice notice{change, std::move(frames)};
    // An observer may remove itself while told.
    const std::vector<IEditObserver*> observers = FObservers;
    for (IEditObserver* observer : observers)
        observer->ModelChanged(notice);
}

// Sorts, removes duplicates, then drops indices outside the document's frames. For {3, -1, 3, 0}
// with 3 frames the steps give {-1, 0, 3}, then {0}. Callers rely on the result being ascending
// and unique.
std::vector<int> TEditModel::ValidFrames(std::vector<int> frames) const
{
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    const int count = FDocument->Frames()->ItemCount();
    frames.erase(std::remove_if(frames.begin(), frames.end(), [count](int i) { return i < 0 || i >= count; }),
                 frames.end());
    return frames;
}

// Each of these setters notifies State even when the value does not change.
void TEditModel::SetModified(bool modified)
{
    FModified = modified;
    Notify(TModelChange::State);
}

void TEditModel::SetFileName(const std::string& fileName)
{
    FFileName = fileName;
    Notify(TModelChange::State);
}

void TEditModel::SetHasDocument(bool hasDocument)
{
    FHasDocument = hasDocument;
    Notify(TModelChange::State);
}

// Sets the selection without notifying anyone; Select does the same and then tells observers.
void TEditModel::SetSelection(std::vector<int> frames) { FSelection = ValidFrames(std::move(frames)); }

void TEditModel::Select(std::vector<int> frames)
{
    SetSelection(std::move(frames));
    Notify(TModelChange::Selection);
}

// An index outside the frames leaves the shown transparent colour as it was. A frame without any
// control record resets it to no colour and index 0.
void TEditModel::ShowTransparentColorOf(int frame)
{
    if (frame < 0 || frame >= FDocument->Frames()->ItemCount())
        return;
    FTransparentColor = gif::NoColor;
    FTransparentIndex = 0;
    // The last control record in the list decides, as a reader meeting them in turn would.
    const gif::TGIFExtensionList& extensions = *FDocument->Frame(frame)->ExtensionItems();
    for (int i = 0; i < extensions.ItemCount(); ++i)
        if (const auto* record = dynamic_cast<const gif::TGIFGraphicControlExtension*>(extensions.Extension(i))) {
            FTransparentColor = TransparentColorOf(*record);
            FTransparentIndex = record->TransparentIndex();
        }
}

// Painters of the old document stop before the swap; the old document ends up in the parameter and
// is destroyed on return. The frame-show and play-end handlers move across so playback keeps
// reaching the same receivers. The history's shown state is no longer known to match, hence
// FShownIsDocument false.
void TEditModel::InstallDocument(std::unique_ptr<TGIFImage> document)
{
    FDocument->StopAllPainters();
    FShownIsDocument = false;
    document->OnFrameShow = FDocument->OnFrameShow;
    document->OnPlayEnd = FDocument->OnPlayEnd;
    std::swap(FDocument, document);
}

// One entry per frame, all naming source and unmarked; any earlier entries and their marks are
// lost.
void TEditModel::FillEntries(const std::string& source)
{
    FEntries.assign(static_cast<std::size_t>(FDocument->Frames()->ItemCount()), TFrameEntry{source, 0});
}

// --- Files

bool TEditModel::Open(const std::string& fileName)
{
    // A missing file gets its own box, and the open document is left alone.
    if (!std::filesystem::exists(fileName)) {
        platform::Services().MessageBox("The following file could not be found:\r\n\r\n" + fileName, "File Not Found",
                                        platform::TMsgDlgType::mtError, platform::mbOKOnly,
                                        platform::TMsgDlgBtn::mbOK);
        return false;
    }
    // Taken before reading: a change made while the file is read shows as a change at saving.
    const std::optional<platform::TFileStamp> stamp = platform::FileStampOf(fileName);
    // Read into a document of its own: a file that fails to read leaves the open one as it was.
    auto loaded = std::make_unique<TGIFImage>();
    // Damage that cost pixels (a cut-off file, a broken code stream) is said once the file
    // opens, in the reader's words as `info` lists them: the pictures shown are not all there.
    // Slips a reader passes over without loss (a missing trailer, say) stay quiet.
    std::vector<std::string> warnings;
    // Collects each pixel-losing warning once, in the order first met; every other warning is
    // ignored.
    loaded->OnWarning = [&warnings](platform::TObject*, std::uint8_t, const std::string& message) {
        const bool lostPixels = message == gif::msg::PrematureEnd || message == gif::msg::BitBufferUnderrun ||
                                message == gif::msg::CircularTableEntry || message == gif::msg::InvalidCodeSize;
        if (lostPixels && std::find(warnings.begin(), warnings.end(), message) == warnings.end())
            warnings.push_back(message);
    };
    std::string failure;
    // The bytes come back shared so the background encoding can read them again; null means the
    // read failed, with the reason in failure.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes = LoadGifFileBytes(*loaded, fileName, &failure);
    // The handler captures the local list by reference, so it is removed before the list goes out
    // of scope.
    loaded->OnWarning = nullptr;
    if (!bytes) {
        // One box that names the cause, not a warning and then this.
        platform::Services().MessageBox("Error Loading Image:\n\n" + fileName + "\n\n" + failure,
                                        platform::ApplicationTitle(), platform::TMsgDlgType::mtCustom,
                                        platform::mbOKOnly, platform::TMsgDlgBtn::mbOK);
        return false;
    }
    // The document is installed and observers told before the damage warning appears.
    Opened(std::move(loaded), fileName, std::move(bytes), stamp);
    if (!warnings.empty()) {
        std::string text = NameOnly(fileName) + " is damaged: what could be read of it is shown.\n";
        for (const std::string& warning : warnings)
            text += "\n" + warning;
        platform::Services().MessageBox(text, platform::MessageCaption(platform::TMsgDlgType::mtWarning),
                                        platform::TMsgDlgType::mtWarning, platform::mbOKOnly,
                                        platform::TMsgDlgBtn::mbOK);
    }
    return true;
}

void TEditModel::Adopt(std::unique_ptr<TGIFImage> document, const std::string& fileName)
{
    // Without file bytes, Opened's ResetHistory encodes the first state at once rather than on the
    // background thread; the stamp is taken now.
    Opened(std::move(document), fileName, nullptr, platform::FileStampOf(fileName));
}

void TEditModel::Opened(std::unique_ptr<TGIFImage> document, const std::string& fileName,
                        std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                        std::optional<platform::TFileStamp> stamp)
{
    InstallDocument(std::move(document));
    FHasDocument = true;
    FFileName = fileName;
    // FStampedFile records which name the stamp belongs to; FileChangedSinceRead ignores the stamp
    // once the name differs.
    FStampedFile = fileName;
    FFileStamp = stamp;
    FFileBytes = std::move(bytes);
    FModified = false;
    FillEntries(NameOnly(fileName));
    // The first frame is selected, or nothing when the document has no frames.
    FSelection = FEntries.empty() ? std::vector<int>{} : std::vector<int>{0};
    // The transparency switch is read back from the frames, not carried over from the previous
    // document.
    FImageTransparency = AllFramesTransparent(*FDocument);
    FTransparentColor = gif::NoColor;
    FTransparentIndex = 0;
    ShowTransparentColorOf(0);
    // Runs after FModified is cleared and FFileBytes set, so a file opened intact takes the
    // background path.
    ResetHistory();
    Notify(TModelChange::Frames);
    Notify(TModelChange::Animation);
    Notify(TModelChange::Selection);
    Notify(TModelChange::State);
}

void TEditModel::Clear()
{
    FFileName.clear();
    FFileStamp.reset();
    FFileBytes.reset();
    FModified = false;
    // Painters stop before the document is emptied under them.
    FDocument->StopAllPainters();
    FDocument->EmptyDocument();
    FEntries.clear();
    FSelection.clear();
    FImageTransparency = false;
    // An empty document cannot be written, so nothing offers to save it.
    FHasDocument = false;
    // Stopping the job and dropping the pending flag keeps CompleteFirstState from later putting
    // the old file's encoding into a new history.
    FFirstStateSave.Cancel();
    FFirstStatePending = false;
    FFoldWaiting = false;
    FFoldEdit.reset();
    FHistory.Clear();
    Notify(TModelChange::Frames);
    Notify(TModelChange::Animation);
    Notify(TModelChange::State);
}

bool TEditModel::NewAnimation(const std::vector<std::string>& images, const TBuildOptions& options,
                              const TAskFitPicture& fit)
{
    Clear();
    std::vector<std::string> sources;
    {
        platform::TCursorGuard busy;
        // Builds into the existing, now empty document, so its playback handlers stay; sources
        // receives one file name per frame.
        BuildDocument(*FDocument, images, options, fit, &sources);
    }
    // Entries come from sources, not from images, because one GIF file can give several frames and
    // a failed file gives none.
    FEntries.clear();
    for (const std::string& source : sources)
        FEntries.push_back({NameOnly(source), 0});
    FHasDocument = !FEntries.empty();
    // A new animation starts modified: it has no file yet that it matches.
    FModified = FHasDocument;
    FImageTransparency = FHasDocument && options.ImageTransparency;
    FSelection = FEntries.empty() ? std::vector<int>{} : std::vector<int>{0};
    ShowTransparentColorOf(0);
    // The new animation is where its history starts: nothing before it to go back to.
    ResetHistory();
    Notify(TModelChange::Frames);
    Notify(TModelChange::Animation);
    Notify(TModelChange::Selection);
    Notify(TModelChange::State);
    return FHasDocument;
}

bool TEditModel::FileChangedSinceRead() const
{
    // False without a stamp, or when the current name is not the one stamped. A file of which no
    // stamp can be taken now also counts as unchanged.
    if (!FFileStamp || FStampedFile != FFileName)
        return false;
    const std::optional<platform::TFileStamp> now = platform::FileStampOf(FFileName);
    return now && *now != *FFileStamp;
}

std::shared_ptr<const std::vector<std::uint8_t>> TEditModel::FileBytes() const
{
    // The bytes as read, but only while the document still equals them; Edited also drops them at
    // the first edit.
    return FModified ? nullptr : FFileBytes;
}

gif::TSavedDocument TEditModel::SaveInPieces()
{
    // Waits for the first state's background encoding, so the history is complete before its
    // frames are looked up by digest.
    CompleteFirstState();
    const TUndoHistory* history = &FHistory;
    // The callback lets the encoder find each frame's digest among the pieces the history already
    // holds; the history pointer is used only during this call.
    return FDocument->SaveInPieces(
        [history](const gif::TFrameDigest& digest) { return history->FindFrame(digest); });
}

gif::TSavedDocument TEditModel::PiecesToShow()
{
    const TUndoState* shown = FHistory.Shown();
    // The shown state is reused without encoding only when it is known to be the document: nothing
    // changed since it was shown, no typed run waiting, no first state still being encoded, and
    // the frame counts agree.
    if (FShownIsDocument && !FFoldWaiting && !FFirstStatePending && shown != nullptr &&
        shown->Document.Frames.size() == static_cast<std::size_t>(FDocument->Frames()->ItemCount()))
        return shown->Document;
    return SaveInPieces();
}

bool TEditModel::Save(const std::optional<std::string>& fileName)
{
    // No name means the current file; only then is the file checked for changes made outside.
    const std::string target = fileName.value_or(FFileName);
    // Save As has asked about replacing a file of the name it was given.
    if (!fileName && FileChangedSinceRead()) {
        const std::string question = "The file " + NameOnly(target) +
                                     " has been changed by another program since it was opened.\n\n"
                                     "Replace it with this version?";
        // Any answer but Yes cancels the save, and nothing is written.
        if (platform::Services().MessageBox(question, "Confirm", platform::TMsgDlgType::mtWarning, platform::mbYesNo,
                                            platform::TMsgDlgBtn::mbNo) != platform::TMsgDlgBtn::mbYes)
            return false;
    }
    // A typed run waiting to be folded becomes the current state now, so the saved mark falls on a
    // finished step.
    CompletePendingStep();
    // Encoded once, taking the frames the history holds unchanged: the same pieces go to the
    // file and become the history's saved state.
    gif::TSavedDocument saved;
    try {
        platform::TCursorGuard busy;
        saved = SaveInPieces();
        const std::vector<std::uint8_t> bytes = saved.Bytes();
        // Through a temporary file beside it: a failed write leaves the old file as it was.
        platform::WriteFileSafely(target, [&bytes](platform::TStream& stream) {
            stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        });
    } catch (const std::exception& error) {
        // The document keeps the name it had: a name it could not be saved under is not its file.
        ShowError("Error saving file! Unable to save " + target + " to disk.\n\n" + error.what());
        return false;
    }
    // Only after a successful write does the document take the new name and a new stamp.
    FFileName = target;
    FStampedFile = target;
    FFileStamp = platform::FileStampOf(target);
    FModified = false;
    // Every successful save puts the selection back on the first frame.
    FSelection = FEntries.empty() ? std::vector<int>{} : std::vector<int>{0};
    if (FKeepsHistory) {
        // A history emptied after an encoding failure starts again at this state. Otherwise the
        // current state, holding the pieces just written, goes to MarkSaved.
        if (FHistory.StateCount() == 0) {
            ResetHistory();
        } else {
            // false skips encoding, because the pieces just written are put in instead.
            TUndoState state = CaptureState(false);
            state.Document = std::move(saved);
            FHistory.MarkSaved(std::move(state));
            FShownIsDocument = true;
        }
    }
    Notify(TModelChange::Selection);
    Notify(TModelChange::State);
    return true;
}

// --- Edits

void TEditModel::Edited(TEditId edit, TModelChange change, std::vector<int> frames, bool startsFile)
{
    FModified = true;
    FShownIsDocument = false;
    // The document has left its file as read; the history's first state was made of those bytes.
    FFileBytes.reset();
    // A frame's pictures are drawn once and kept: one whose transparency changed draws anew.
    for (const int index : frames)
        if (index >= 0 && index < FDocument->Frames()->ItemCount()) {
            FDocument->Frame(index)->ReleaseMask();
            FDocument->Frame(index)->ReleaseBitmap();
        }
    // The whole-document picture is dropped for every edit, even one naming no frames.
    FDocument->FreeDocumentBitmap();
    // The step is recorded before observers are told, so they read CanUndo and UndoEdit already
    // updated.
    RecordStep(edit, startsFile);
    Notify(change, std::move(frames));
    Notify(TModelChange::State);
}

namespace {

// Applies a change of the control record to each frame; whether any of them now plays
// differently (a frame without a record gains one).
template <typename Differs, typename Apply>
bool ChangeControlRecords(TGIFImage& document, const std::vector<int>& frames, Differs differs, Apply apply)
{
    bool changed = false;
    for (const int index : frames) {
        TGIFSubImage& frame = *document.Frame(index);
        const gif::TGIFGraphicControlExtension* record = FindControlRecord(frame);
        changed |= record == nullptr || differs(*record);
        // apply runs on every frame, including ones already equal, so the result only decides
        // whether an edit is recorded.
        apply(frame);
    }
    return changed;
}

} // namespace

bool TEditModel::SetDelay(const std::vector<int>& frames, std::uint16_t centis)
{
    const std::vector<int> valid = ValidFrames(frames);
    const bool changed = ChangeControlRecords(
        *FDocument, valid, [centis](const auto& record) { return record.DelayCentis() != centis; },
        [centis](TGIFSubImage& frame) { ChangeFrameDelay(frame, centis); });
    // When every frame already had the delay, nothing is recorded or notified, though each frame
    // still went through ChangeFrameDelay.
    if (changed)
        Edited(TEditId::Delay, TModelChange::FrameProperties, valid);
    return changed;
}

bool TEditModel::SetDisposal(const std::vector<int>& frames, gif::TDisposalKind disposal)
{
    const std::vector<int> valid = ValidFrames(frames);
    const bool changed = ChangeControlRecords(
        *FDocument, valid, [disposal](const auto& record) { return record.DisposalMode() != disposal; },
        [disposal](TGIFSubImage& frame) { SetFrameDisposal(frame, disposal); });
    if (changed)
        Edited(TEditId::Disposal, TModelChange::FrameProperties, valid);
    return changed;
}

bool TEditModel::SetPlayCount(int plays)
{
    // Refused without frames, or for a count outside 0 to MaxPlayCount.
    if (FDocument->Frames()->ItemCount() == 0 || plays < 0 || plays > MaxPlayCount)
        return false;
    const int before = GetPlayCount(*FDocument);
    const bool hadRecord = HasLoopRecord(*FDocument);
    app::SetPlayCount(*FDocument, plays);
    // An edit counts when either the count read back or the presence of the loop record differs,
    // so adding or removing the record with the same count is still a step.
    if (GetPlayCount(*FDocument) == before && HasLoopRecord(*FDocument) == hadRecord)
        return false;
    Edited(TEditId::PlayCount, TModelChange::Animation);
    return true;
}

bool TEditModel::SetImageTransparency(bool on)
{
    // The switch is kept even without a document, or when the frames already match it. Then
    // observers hear only Animation, and no step is recorded.
    FImageTransparency = on;
    if (!FHasDocument || !app::SetImageTransparency(*FDocument, on)) {
        Notify(TModelChange::Animation);
        return false;
    }
    // Every frame is listed, so each one draws again.
    std::vector<int> all(static_cast<std::size_t>(FDocument->Frames()->ItemCount()));
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<int>(i);
    Edited(TEditId::Transparency, TModelChange::FrameProperties, std::move(all));
    Notify(TModelChange::Animation);
    return true;
}

bool TEditModel::SetAnimationTransparentColor(int index, platform::TColor colour)
{
    // Without entries there are no frames to change, and the shown colour stays.
    if (FEntries.empty())
        return false;
    FTransparentColor = colour;
    FTransparentIndex = index;
    // The background colour is set before frames are checked and stays set even when no frame
    // changes, without a history step.
    FDocument->ScreenHeader()->SetBackgroundRGB(colour);
    std::vector<int> changed;
    for (int i = 0; i < FDocument->Frames()->ItemCount() && i < FrameCount(); ++i) {
        // Marked frames keep their own transparent colour; only unmarked frames that have a
        // control record take this one, with background disposal.
        if (FEntries[static_cast<std::size_t>(i)].Mark != 0)
            continue;
        gif::TGIFGraphicControlExtension* record = FindControlRecord(*FDocument->Frame(i));
        if (record == nullptr)
            continue;
        record->SetHasTransparency(true);
        record->SetTransparentRGB(colour);
        record->SetDisposalMode(gif::dispBackground);
        changed.push_back(i);
    }
    if (changed.empty()) {
        Notify(TModelChange::Animation);
        return false;
    }
    Edited(TEditId::TransparentColor, TModelChange::FrameProperties, std::move(changed));
    Notify(TModelChange::Animation);
    return true;
}

bool TEditModel::SetFrameTransparentColor(int frame, int index, platform::TColor colour)
{
    // The frame must exist both in the document and among the entries, because its entry is marked
    // below.
    if (frame < 0 || frame >= FDocument->Frames()->ItemCount() || frame >= FrameCount())
        return false;
    FTransparentColor = colour;
    FTransparentIndex = index;
    bool changed = false;
    try {
        TGIFSubImage& picked = *FDocument->Frame(frame);
        // A frame without a control record is given one with a zero delay, which the next lookup
        // then finds.
        if (FindControlRecord(picked) == nullptr)
            SetFrameDelay(picked, 0);
        gif::TGIFGraphicControlExtension* record = FindControlRecord(picked);
        // Only a different index, or transparency that was off, counts as a change; the disposal
        // is set along with it.
        if (record->TransparentIndex() != index || !record->HasTransparency()) {
            record->SetTransparentIndex(static_cast<std::uint8_t>(index));
            record->SetHasTransparency(true);
            record->SetDisposalMode(gif::dispBackground);
            changed = true;
        }
        // The frame is marked even when its colour was already set, so later animation-wide
        // colours pass it by.
        FEntries[static_cast<std::size_t>(frame)].Mark = 1;
    } catch (const std::exception&) {
        // The frame's colour could not be applied; the others are unaffected.
    }
    // Without a change, observers still hear of the frame, whose mark may be new, and no step is
    // recorded.
    if (!changed) {
        Notify(TModelChange::FrameProperties, {frame});
        Notify(TModelChange::Animation);
        return false;
    }
    Edited(TEditId::TransparentColor, TModelChange::FrameProperties, {frame});
    Notify(TModelChange::Animation);
    return true;
}

bool TEditModel::SetTransparentIndex(const std::vector<int>& frames, std::optional<int> index)
{
    const std::vector<int> valid = ValidFrames(frames);
    // One frame whose table is too small refuses the whole call before any frame changes: with a
    // 16-colour table, index 16 fails.
    if (index)
        for (const int i : valid)
            if (*index < 0 || *index >= FDocument->Frame(i)->EffectiveColorMap()->ColorCount())
                return false;
    std::vector<int> changed;
    for (const int i : valid) {
        TGIFSubImage& frame = *FDocument->Frame(i);
        gif::TGIFGraphicControlExtension* record = FindControlRecord(frame);
        // Clearing transparency skips frames without a record; setting it first gives such a frame
        // a zero-delay record.
        if (record == nullptr) {
            if (!index)
                continue;
            ChangeFrameDelay(frame, 0);
            record = FindControlRecord(frame);
        }
        // Unchanged when the on/off state matches and, if on, so does the index.
        if (record->HasTransparency() == index.has_value() && (!index || record->TransparentIndex() == *index))
            continue;
        if (index)
            record->SetTransparentIndex(*index);
        record->SetHasTransparency(index.has_value());
        // The mark follows the edit: set for a frame given its own index, cleared when
        // transparency is removed.
        FEntries[static_cast<std::size_t>(i)].Mark = index ? 1 : 0;
        changed.push_back(i);
    }
    if (changed.empty())
        return false;
    Edited(TEditId::TransparentColor, TModelChange::FrameProperties, std::move(changed));
    return true;
}

void TEditModel::ToggleMark(int frame)
{
    // The mark lives in the entries: toggling it records no step and leaves Modified alone, but
    // CaptureState copies it into later states.
    if (frame < 0 || frame >= FrameCount())
        return;
    int& mark = FEntries[static_cast<std::size_t>(frame)].Mark;
    mark = mark == 0 ? 1 : 0;
    Notify(TModelChange::FrameProperties, {frame});
}

int TEditModel::AddFittedPicture(platform::TBitmap& picture, int index, const TAskFitPicture& fit)
{
    // Asked only when both the document and the entries have frames and the picture exceeds the
    // animation by more than a pixel. In a 100 by 80 animation, a 101 by 81 picture is added as it
    // is, while 102 by 80 asks.
    if (fit && FDocument->Frames()->ItemCount() > 0 && FrameCount() > 0 &&
        (picture.Width() > FDocument->Width() + 1 || picture.Height() > FDocument->Height() + 1)) {
        const std::optional<bool> trim = fit();
        // No answer leaves the picture out, reported as -1.
        if (!trim)
            return -1;
        ResolveFrameSize(*FDocument, picture, *trim);
    }
    return AddBitmapFrame(*FDocument, picture, index);
}

int TEditModel::InsertAnimation(const std::string& fileName, std::optional<int>& position)
{
    // position, when given, advances past each frame placed, so the caller's next file goes after
    // them.
    const std::string name = NameOnly(fileName);
    // Frames added earlier in the same command count even before the command marks the
    // document as there: reading the file over them would lose them.
    if (FHasDocument || FDocument->Frames()->ItemCount() > 0) {
        // The caller has just read the file into the probe to see that it is animated.
        int added = 0;
        for (int i = 0; i < FProbe->Frames()->ItemCount(); ++i) {
            platform::TBitmap* bitmap = FProbe->Frame(i)->FrameBitmap();
            // Frames that give no picture are skipped and not counted.
            if (bitmap == nullptr)
                continue;
            // Each frame enters from its picture, appended at the end, and is then placed when a
            // position is given; without one it stays last.
            int index = AddBitmapFrame(*FDocument, *bitmap, FDocument->Frames()->ItemCount());
            if (position)
                index = PlaceFrame(*FDocument, index, (*position)++);
            FEntries.insert(FEntries.begin() + index, TFrameEntry{name, 0});
            ++added;
        }
        return added;
    }
    // Into an empty document the file itself is read again from disk, rather than the probe's
    // frames being copied.
    FDocument->LoadFromFile(fileName);
    FHasDocument = true;
    FillEntries(name);
    // With a position, the next file goes after all of this file's frames.
    if (position)
        *position = FrameCount();
    return FrameCount();
}

int TEditModel::InsertFiles(const std::vector<std::string>& files, std::optional<int> position,
                            const TAskFitPicture& fit)
{
    // A position outside 0 to the frame count is clamped: with 10 frames, 15 becomes 10, the end.
    if (position)
        position = std::clamp(*position, 0, FrameCount());
    int added = 0;
    {
        platform::TCursorGuard busy;
        platform::TBitmap bitmap;
        for (const std::string& file : files) {
            const int type = ImageFileType(file);
            if (type == ftGif) {
                try {
                    FProbe->SetPaintFlags(0);
                    FProbe->LoadFromFile(file);
                } catch (const std::exception& error) {
                    ShowError(error.what());
                    // A GIF that cannot be read stops the whole command after its error box; files
                    // inserted before it stay.
                    break;
                }
                // A GIF that HasSeveralFrames turns down falls through and is loaded as a single
                // picture.
                if (HasSeveralFrames(*FProbe)) {
                    added += InsertAnimation(file, position);
                    continue;
                }
            }
            // A picture that fails to load is skipped with no box from here.
            if (LoadImageFile(file, bitmap, type) != 0)
                continue;
            // Insert's own place is after the selection; a drop's is its row, then after each
            // frame it added.
            const int count = FrameCount();
            // Without a drop position the picture goes just after the first selected frame, capped
            // at the last index: with 5 frames and frame 4 selected it goes at 4; with nothing
            // selected it goes at 0.
            const int after = FSelection.empty() ? 0 : std::min(FSelection.front() + 1, count - 1);
            int index = AddFittedPicture(bitmap, position ? FDocument->Frames()->ItemCount() : after, fit);
            if (index < 0)
                continue;
            if (position)
                index = PlaceFrame(*FDocument, index, (*position)++);
            TGIFImage& document = *FDocument;
            // A picture that became frame 0 takes the transparent colour of the frame now after
            // it, when that frame has one and the new frame has a record.
            if (index == 0 && document.Frames()->ItemCount() > 1) {
                gif::TGIFGraphicControlExtension* next = FindControlRecord(*document.Frame(1));
                gif::TGIFGraphicControlExtension* first = FindControlRecord(*document.Frame(0));
                const platform::TColor colour =
                    next != nullptr && next->HasTransparency() ? TransparentColorOf(*next) : gif::NoColor;
                if (first != nullptr && colour != gif::NoColor) {
                    first->SetTransparentRGB(colour);
                    first->SetHasTransparency(true);
                }
            }
            // Every inserted picture gets a delay of 100 hundredths, one second, whatever its
            // neighbours have.
            SetFrameDelay(*document.Frame(index), 100);
            FEntries.insert(FEntries.begin() + index, TFrameEntry{NameOnly(file), 0});
            // The selection follows the picture inserted last.
            FSelection = {index};
            ++added;
        }
    }
    FHasDocument = FrameCount() > 0;
    // With nothing added, observers hear Frames and no step is recorded.
    if (added == 0) {
        Notify(TModelChange::Frames);
        return 0;
    }
    Edited(TEditId::InsertFiles, TModelChange::Frames);
    Notify(TModelChange::Selection);
    return added;
}

bool TEditModel::RemoveFrames(const std::vector<int>& frames) { return RemoveFramesAs(frames, TEditId::Remove); }

bool TEditModel::CutFrames(const std::vector<int>& frames) { return RemoveFramesAs(frames, TEditId::Cut); }

bool TEditModel::RemoveFramesAs(const std::vector<int>& frames, TEditId edit)
{
    const std::vector<int> valid = ValidFrames(frames);
    if (valid.empty())
        return false;
    // Removing every frame is refused: a document keeps at least one.
    if (FrameCount() == 1 || static_cast<int>(valid.size()) == FrameCount()) {
        platform::Services().MessageBox("The image must have at least one frame.", "Can't Delete Frame",
                                        platform::TMsgDlgType::mtWarning, platform::mbOKOnly,
                                        platform::TMsgDlgBtn::mbOK);
        return false;
    }
    // The selection moves to the frame before the first one removed, or to 0. Removing {2, 3}
    // selects 1, which keeps its index.
    const int next = std::max(valid.front() - 1, 0);
    // The loop record belongs to the animation, not to the frame that happens to carry it.
    if (valid.front() == 0) {
        // When leading frames go, the loop record moves to the first frame kept. For {0, 1, 3}, 0
        // and 1 form the run, so it goes to frame 2, which becomes first.
        int kept = 1;
        for (std::size_t k = 1; k < valid.size() && valid[k] == kept; ++k)
            ++kept;
        MoveLoopRecord(*FDocument->Frame(0), *FDocument->Frame(kept));
    }
    // Deleting from the highest index down keeps the lower indices in place.
    for (auto it = valid.rbegin(); it != valid.rend(); ++it) {
        FDocument->Frames()->DeleteAt(*it);
        FEntries.erase(FEntries.begin() + *it);
    }
    FSelection = next < FrameCount() ? std::vector<int>{next} : std::vector<int>{};
    Edited(edit, TModelChange::Frames);
    Notify(TModelChange::Selection);
    return true;
}

bool TEditModel::MoveFrames(const std::vector<int>& frames, int position)
{
    const std::vector<int> rows = ValidFrames(frames);
    const int count = FrameCount();
    // Any invalid or duplicate index refuses the whole move, because the valid list would be
    // shorter. position is a gap between frames, from 0 to the frame count.
    if (rows.empty() || rows.size() != frames.size() || position < 0 || position > count)
        return false;
    // Already together at their place: nothing moves.
    const auto above =
        static_cast<int>(std::count_if(rows.begin(), rows.end(), [position](int r) { return r < position; }));
    // first is where the block starts once moved: position less the moved frames above it. Moving
    // {1, 2} to 4 gives first 2; moving {2, 3} to 4 also gives 2, so they are already in place.
    const int first = position - above;
    bool inPlace = true;
    for (std::size_t k = 0; k < rows.size(); ++k)
        inPlace = inPlace && rows[k] == first + static_cast<int>(k);
    if (inPlace)
        return false;
    // One frame at a time, each the way Move Up and Down move it, so that the loop record stays
    // on whichever frame ends up first. Frames above the place go in from the last, the others
    // from the first: each then still stands where it stood when the move began.
    std::vector<std::pair<int, int>> moves;
    // For {1, 2} to 4 the moves are (2, 3) then (1, 2): after the first move, frame 1 is still at
    // 1.
    for (int k = above - 1, to = position - 1; k >= 0; --k, --to)
        moves.emplace_back(rows[static_cast<std::size_t>(k)], to);
    for (int k = above, to = position; k < static_cast<int>(rows.size()); ++k, ++to)
        moves.emplace_back(rows[static_cast<std::size_t>(k)], to);
    for (const auto& [from, to] : moves) {
        MoveFrame(from, to, FDocument.get());
        // The entry is copied before erasing and goes with its frame.
        const TFrameEntry entry = FEntries[static_cast<std::size_t>(from)];
        FEntries.erase(FEntries.begin() + from);
        FEntries.insert(FEntries.begin() + to, entry);
    }
    FSelection.clear();
    // The moved frames are selected at their new places.
    for (std::size_t k = 0; k < rows.size(); ++k)
        FSelection.push_back(first + static_cast<int>(k));
    Edited(TEditId::Move, TModelChange::Frames);
    Notify(TModelChange::Selection);
    return true;
}

bool TEditModel::ChangeSpeed(const std::vector<int>& frames, int percent)
{
    const std::vector<int> valid = ValidFrames(frames);
    bool changed = false;
    for (const int index : valid) {
        // A frame without a control record has no delay to scale and gets no record for it.
        gif::TGIFGraphicControlExtension* record = FindControlRecord(*FDocument->Frame(index));
        if (record == nullptr)
            continue;
        const std::uint16_t scaled = ScaleDelay(record->DelayCentis(), percent);
        changed |= scaled != record->DelayCentis();
        record->SetDelayCentis(scaled);
    }
    // All valid frames are passed, not only those whose delay changed, so all of them draw again.
    if (changed)
        Edited(TEditId::Speed, TModelChange::FrameProperties, valid);
    return changed;
}

bool TEditModel::SetFrameRate(const std::vector<int>& frames, int rateCentis)
{
    const std::vector<int> valid = ValidFrames(frames);
    if (valid.empty())
        return false;
    // One delay per frame, taken in ascending frame order.
    const std::vector<std::uint16_t> delays = FrameRateDelays(static_cast<int>(valid.size()), rateCentis);
    bool changed = false;
    for (std::size_t i = 0; i < valid.size(); ++i) {
        TGIFSubImage& frame = *FDocument->Frame(valid[i]);
        const gif::TGIFGraphicControlExtension* record = FindControlRecord(frame);
        changed |= record == nullptr || record->DelayCentis() != delays[i];
        // Frames without a record gain one through ChangeFrameDelay and count as changed.
        ChangeFrameDelay(frame, delays[i]);
    }
    if (changed)
        Edited(TEditId::FrameRate, TModelChange::FrameProperties, valid);
    return changed;
}

bool TEditModel::ReverseFrames(const std::vector<int>& frames)
{
    const std::vector<int> valid = ValidFrames(frames);
    // Fewer than two frames leave nothing to reverse.
    if (valid.size() < 2)
        return false;
    // order[slot] is the old index of the frame that ends up in slot, and the entries are rebuilt
    // by the same map.
    const std::vector<int> order = ReversedSlots(FrameCount(), valid);
    ReorderFrames(*FDocument, order);
    // The entries go with their frames.
    std::vector<TFrameEntry> entries(FEntries.size());
    for (std::size_t slot = 0; slot < order.size(); ++slot)
        entries[slot] = FEntries[static_cast<std::size_t>(order[slot])];
    FEntries = std::move(entries);
    Edited(TEditId::Reverse, TModelChange::Frames);
    Notify(TModelChange::Selection);
    return true;
}

bool TEditModel::InsertCopies(const std::vector<int>& copies, int after)
{
    try {
        platform::TCursorGuard busy;
        // The copies go after index after; a failure shows its box and leaves the entries
        // untouched.
        InsertFrameCopies(*FDocument, copies, after);
    } catch (const std::exception& error) {
        ShowError(error.what());
        return false;
    }
    std::vector<TFrameEntry> added;
    // FEntries has not changed yet, so each copy's entry is still found at its source's old index.
    // No step is recorded here; callers call Edited.
    for (const int index : copies)
        added.push_back(FEntries[static_cast<std::size_t>(index)]);
    FEntries.insert(FEntries.begin() + after + 1, added.begin(), added.end());
    return true;
}

bool TEditModel::YoyoFrames(const std::vector<int>& frames)
{
    const std::vector<int> valid = ValidFrames(frames);
    if (valid.size() < 2)
        return false;
    // YoyoCopies lists the frames to copy after the last selected one; whether the animation has a
    // loop record is part of that choice.
    const std::vector<int> copies = YoyoCopies(valid, FrameCount(), HasLoopRecord(*FDocument));
    if (copies.empty()) {
        // Two frames that make up a whole looping animation already go back and forth.
        platform::Services().Beep();
        return false;
    }
    const int after = valid.back();
    if (!InsertCopies(copies, after))
        return false;
    // The whole run back and forth is selected, ready for a change of its speed.
    FSelection = valid;
    for (int k = 1; k <= static_cast<int>(copies.size()); ++k)
        FSelection.push_back(after + k);
    Edited(TEditId::Yoyo, TModelChange::Frames);
    Notify(TModelChange::Selection);
    return true;
}

bool TEditModel::MakeFramesWhole()
{
    // When no frame draws over earlier ones there is nothing to make whole.
    if (!DrawsOverEarlierFrames(*FDocument))
        return false;
    // Worked on a copy: a refusal or a failure leaves the document as it was.
    auto whole = std::make_unique<TGIFImage>();
    whole->Assign(FDocument.get());
    try {
        platform::TCursorGuard busy;
        // A non-negative result is the refused frame counted from 0, so frame index 3 is reported
        // as Frame 4.
        if (const int refused = app::MakeFramesWhole(*whole); refused >= 0) {
            ShowError("Frame " + std::to_string(refused + 1) +
                      " shows more colours than one colour table holds once the frames before it are drawn, so the "
                      "frames cannot be made whole without changing their colours.");
            return false;
        }
    } catch (const std::exception& error) {
        ShowError(error.what());
        return false;
    }
    // The selection is saved across InstallDocument, which leaves the frame count as it was.
    const std::vector<int> selection = FSelection;
    InstallDocument(std::move(whole));
    FSelection = selection;
    Edited(TEditId::Unoptimize, TModelChange::Frames);
    Notify(TModelChange::Selection);
    return true;
}

bool TEditModel::DuplicateFrames(const std::vector<int>& frames)
{
    const std::vector<int> valid = ValidFrames(frames);
    if (valid.empty())
        return false;
    // The copies go after the last selected frame and become the selection: duplicating {1, 3} in
    // 5 frames selects 4 and 5.
    const int after = valid.back();
    if (!InsertCopies(valid, after))
        return false;
    FSelection.clear();
    for (int k = 1; k <= static_cast<int>(valid.size()); ++k)
        FSelection.push_back(after + k);
    Edited(TEditId::Duplicate, TModelChange::Frames);
    Notify(TModelChange::Selection);
    return true;
}

std::vector<std::uint8_t> TEditModel::CopyFrames(const std::vector<int>& frames)
{
    const std::vector<int> valid = ValidFrames(frames);
    if (valid.empty())
        return {};
    // A standalone GIF with this document's screen header, so each copied frame's colours resolve
    // against the same global table when pasted.
    TGIFImage clip;
    clip.ScreenHeader()->Assign(FDocument->ScreenHeader());
    for (const int index : valid) {
        auto copy = std::make_unique<TGIFSubImage>(&clip);
        copy->Assign(FDocument->Frame(index));
        // How often the animation plays is the animation's, not the frames'.
        for (int loop = FindLoopRecord(*copy); loop >= 0; loop = FindLoopRecord(*copy))
            copy->ExtensionItems()->DeleteAt(loop);
        // The frame list takes ownership on Append; releasing only afterwards frees the frame if
        // Append throws.
        clip.Frames()->Append(copy.get());
        copy.release();
    }
    // These bytes are the form PasteFrames reads back.
    platform::TMemoryStream stream;
    clip.SaveToStream(stream);
    return stream.Bytes();
}

int TEditModel::PasteFrames(const std::vector<std::uint8_t>& file, const std::vector<std::string>& sources)
{
    TGIFImage clip;
    try {
        platform::TMemoryStream stream(file);
        clip.LoadFromStream(stream);
    } catch (const std::exception& error) {
        ShowError(error.what());
        return 0;
    }
    const int count = clip.Frames()->ItemCount();
    // An empty clip pastes nothing and records no step.
    if (count == 0)
        return 0;
    // Into an empty document the clip's screen header comes along, with its size and global table.
    const bool empty = !FHasDocument && FDocument->Frames()->ItemCount() == 0;
    if (empty)
        FDocument->ScreenHeader()->Assign(clip.ScreenHeader());
    const gif::TGIFColorMap* global = FDocument->GlobalColorMap();
    // Pasted frames go after the last selected frame, or at the end with nothing selected.
    int position = FSelection.empty() ? FrameCount() : FSelection.back() + 1;
    const int first = position;
    int width = FDocument->Width();
    int height = FDocument->Height();
    for (int i = 0; i < count; ++i) {
        TGIFSubImage& source = *clip.Frame(i);
        auto copy = std::make_unique<TGIFSubImage>(FDocument.get());
        copy->Assign(&source);
        for (int loop = FindLoopRecord(*copy); loop >= 0; loop = FindLoopRecord(*copy))
            copy->ExtensionItems()->DeleteAt(loop);
        // A frame drawn with the other animation's global table takes that table along.
        const gif::TGIFColorMap* drawn = source.EffectiveColorMap();
        // A frame with its own table keeps it; one drawn with the clip's global table gets a copy
        // of it, unless it equals this document's global table.
        if (copy->LocalMap()->ColorCount() == 0 && drawn != nullptr && !SameTable(global, *drawn))
            copy->LocalMap()->ImportTriples(drawn->Triples(), drawn->ColorCount());
        // The animation grows to hold each frame's right and bottom edges: a frame at left 50, 100
        // wide, makes a 120-wide animation 150 wide.
        width = std::max(width, copy->Left() + copy->Width());
        height = std::max(height, copy->Top() + copy->Height());
        const int at = FDocument->Frames()->Append(copy.get());
        copy.release();
        PlaceFrame(*FDocument, at, position);
        // Frames beyond the names given get an empty name.
        const std::string name = i < static_cast<int>(sources.size()) ? sources[static_cast<std::size_t>(i)] : "";
        FEntries.insert(FEntries.begin() + position, TFrameEntry{name, 0});
        ++position;
    }
    FDocument->FreeDocumentBitmap();
    FDocument->SetWidth(width);
    FDocument->SetHeight(height);
    FHasDocument = true;
    FSelection.clear();
    for (int k = first; k < position; ++k)
        FSelection.push_back(k);
    Edited(TEditId::Paste, TModelChange::Frames);
    Notify(TModelChange::Selection);
    return count;
}

void TEditModel::ReplaceDocument(std::unique_ptr<TGIFImage> document, TEditId edit)
{
    // The first selected index is kept when it is still in range, otherwise 0.
    const int first = FSelection.empty() ? 0 : FSelection.front();
    InstallDocument(std::move(document));
    FHasDocument = FDocument->Frames()->ItemCount() > 0;
    // Optimizing may join frames that show the same picture; which entries they came from is
    // not known then, so the entries are made again from the frames left.
    if (FrameCount() != FDocument->Frames()->ItemCount())
        FillEntries(NameOnly(FFileName));
    FSelection = FrameCount() == 0 ? std::vector<int>{} : std::vector<int>{first < FrameCount() ? first : 0};
    Edited(edit, TModelChange::Frames);
    Notify(TModelChange::Selection);
}

void TEditModel::ImportDocument(std::unique_ptr<TGIFImage> document, TEditId edit, const std::string& sourceFile)
{
    InstallDocument(std::move(document));
    FHasDocument = FDocument->Frames()->ItemCount() > 0;
    // The name is cleared, since the document is not the file it came from; the entries still name
    // sourceFile.
    FFileName.clear();
    FillEntries(NameOnly(sourceFile));
    FSelection = FrameCount() == 0 ? std::vector<int>{} : std::vector<int>{0};
    FImageTransparency = AllFramesTransparent(*FDocument);
    ShowTransparentColorOf(0);
    // startsFile marks the step, so a typed run never folds into it.
    Edited(edit, TModelChange::Frames, {}, true);
    Notify(TModelChange::Animation);
    Notify(TModelChange::Selection);
}

// --- History

TUndoState TEditModel::CaptureState(bool encode)
{
    TUndoState state;
    // false skips the pieces, for callers that fill them in themselves: Save, or the background
    // first state.
    if (encode)
        state.Document = SaveInPieces();
    // Sorted flags are kept beside the pieces, global first and then one per frame;
    // RestoredDocument puts them back only when the count matches.
    state.SortedTables.push_back(FDocument->GlobalColorMap()->Sorted());
    for (int i = 0; i < FDocument->Frames()->ItemCount(); ++i)
        state.SortedTables.push_back(FDocument->Frame(i)->LocalMap()->Sorted());
    state.Frames = FEntries;
    state.Selection = FSelection;
    state.FileName = FFileName;
    state.ImageTransparency = FImageTransparency;
    state.MinimalCoding = FDocument->MinimalCoding;
    state.TransparentColor = FTransparentColor;
    state.TransparentIndex = FTransparentIndex;
    return state;
}

void TEditModel::CompleteFirstState()
{
    if (!FFirstStatePending)
        return;
    FFirstStatePending = false;
    // Take waits for the thread. A file that could no longer be read or saved clears the history,
    // since its first state has no pieces to go back to.
    std::optional<gif::TSavedDocument> first = FFirstStateSave.Take();
    if (first)
        FHistory.CompleteFirst(std::move(*first));
    else
        FHistory.Clear();
}

void TEditModel::ResetHistory()
{
    FShownIsDocument = false;
    FFoldWaiting = false;
    FFoldEdit.reset();
    FFirstStateSave.Cancel();
    FFirstStatePending = false;
    FDroppedSteps = 0;
    // No history without keeping one, without a document, or for an empty document.
    if (!FKeepsHistory || !FHasDocument || FDocument->Empty()) {
        FHistory.Clear();
        return;
    }
    if (!FModified && FFileBytes) {
        // The document is its file as read: a thread reads those bytes again and encodes them,
        // so that opening a long animation does not wait for every frame to be encoded.
        FHistory.Reset(CaptureState(false), true);
        FFirstStateSave.Start(FFileBytes);
        FFirstStatePending = true;
        return;
    }
    try {
        // Otherwise the document is encoded now; the state counts as saved only when unmodified.
        FHistory.Reset(CaptureState(), !FModified);
        FShownIsDocument = true;
    } catch (const std::exception&) {
        // A document that cannot be encoded cannot be given back either.
        FHistory.Clear();
    }
}

void TEditModel::RecordStep(TEditId edit, bool startsFile)
{
    // FDroppedSteps holds only what this step's Record dropped, and 0 otherwise.
    FDroppedSteps = 0;
    if (!FKeepsHistory)
        return;
    const std::int64_t now = Clock();
    // Only the fields typed into key by key; two commands in a row stay two steps.
    const bool typed = edit == TEditId::Delay || edit == TEditId::PlayCount;
    // A typed edit joins the last step only for the same field, within FoldMilliseconds, on the
    // same selection, at the newest state with nothing to redo, and away from the saved state.
    // Typing 1, 2, 0 quickly into a delay makes one step, not three.
    const bool joins = typed && !startsFile && FFoldEdit == edit && now - FFoldTime <= FoldMilliseconds &&
                       FSelection == FFoldFrames && FHistory.CanUndo() && !FHistory.CanRedo() &&
                       !FHistory.AtSaved();
    if (joins) {
        // A joined edit captures nothing yet; its state is taken when the run ends. The timer
        // restarts, so each key extends the run.
        FFoldWaiting = true;
        FFoldTime = now;
        return;
    }
    try {
        TUndoState state = CaptureState();
        state.Change = edit;
        state.StartsFile = startsFile;
        if (FFoldWaiting) {
            // Another edit came before a typed run paused: the state between them is gone, so
            // both are one step, under the run's name.
            FFoldWaiting = false;
            FFoldEdit.reset();
            FHistory.ReplaceCurrent(std::move(state));
            FShownIsDocument = true;
            return;
        }
        FDroppedSteps = FHistory.Record(std::move(state));
        FShownIsDocument = true;
    } catch (const std::exception&) {
        // Without this state the ones before it could be undone to, but never redone to here.
        FFoldWaiting = false;
        FFoldEdit.reset();
        FHistory.Clear();
        return;
    }
    // A step that starts a file cannot begin a run; any other step can be joined by the next typed
    // edit of the same kind.
    FFoldEdit = startsFile ? std::nullopt : std::optional<TEditId>(edit);
    FFoldFrames = FSelection;
    FFoldTime = now;
}

void TEditModel::CompletePendingStep()
{
    // The run of typing ends here: what comes next is a step of its own.
    FFoldEdit.reset();
    if (!FFoldWaiting)
        return;
    FFoldWaiting = false;
    try {
        FHistory.ReplaceCurrent(CaptureState());
        FShownIsDocument = true;
    } catch (const std::exception&) {
        FHistory.Clear();
    }
    Notify(TModelChange::State);
}

// A waiting typed run can be undone before the history has a step for it; redo stays off until the
// run is folded in.
bool TEditModel::CanUndo() const { return FHistory.CanUndo() || FFoldWaiting; }

bool TEditModel::CanRedo() const { return !FFoldWaiting && FHistory.CanRedo(); }

std::optional<TEditId> TEditModel::UndoEdit() const { return FHistory.UndoEdit(); }

std::optional<TEditId> TEditModel::RedoEdit() const { return FFoldWaiting ? std::nullopt : FHistory.RedoEdit(); }

std::unique_ptr<TGIFImage> TEditModel::RestoredDocument(const TUndoState& state, const TUndoState* from)
{
    struct TDigestHash {
        // Only the digest's first element is hashed; equal digests are still compared whole.
        std::size_t operator()(const gif::TFrameDigest& digest) const { return digest[0]; }
    };
    // The frames of the document now, by the digest of the bytes they were saved as.
    std::unordered_map<gif::TFrameDigest, std::vector<int>, TDigestHash> live;
    const int count = FDocument->Frames()->ItemCount();
    // Current frames are matched only when the shown state is known to be the document. Filling
    // from the last index down makes pop_back hand out equal frames lowest index first.
    if (from != nullptr && !FFoldWaiting && from->Document.Frames.size() == static_cast<std::size_t>(count))
        for (int i = count - 1; i >= 0; --i)
            live[from->Document.Frames[static_cast<std::size_t>(i)]->Digest].push_back(i);

    const auto load = [&state](std::vector<gif::TSavedFramePtr> frames) {
        auto document = std::make_unique<TGIFImage>();
        gif::TSavedDocument saved;
        saved.Head = state.Document.Head;
        saved.Frames = std::move(frames);
        gif::TSavedDocumentStream stream(std::move(saved));
        document->LoadFromStream(stream);
        return document;
    };
    // What cannot be taken is decoded first: a piece that fails to load leaves the document
    // now whole.
    std::vector<int> source(state.Document.Frames.size(), -1);
    std::vector<std::unique_ptr<TGIFImage>> decoded(state.Document.Frames.size());
    for (std::size_t j = 0; j < state.Document.Frames.size(); ++j) {
        const auto found = live.find(state.Document.Frames[j]->Digest);
        if (found != live.end() && !found->second.empty()) {
            source[j] = found->second.back();
            found->second.pop_back();
            continue;
        }
        // A piece not found among the current frames is decoded alone with the state's header and
        // must give exactly one frame.
        decoded[j] = load({state.Document.Frames[j]});
        if (decoded[j]->Frames()->ItemCount() != 1)
            throw gif::GIFException("A step of the undo history cannot be read back");
    }
    // The header alone gives an empty document that receives the frames.
    std::unique_ptr<TGIFImage> restored = load({});
    for (std::size_t j = 0; j < source.size(); ++j) {
        auto* frame = new TGIFSubImage(restored.get());
        try {
            frame->TakeFrame(source[j] >= 0 ? *FDocument->Frame(source[j]) : *decoded[j]->Frame(0));
            restored->Frames()->Append(frame);
        } catch (...) {
            // Until Append succeeds the frame is freed here; after it, the list owns it.
            delete frame;
            throw;
        }
        // Each decoded document is freed as soon as its frame has been taken.
        decoded[j].reset();
    }
    // Sorted flags go back only when there is one per frame plus the global one.
    if (state.SortedTables.size() == static_cast<std::size_t>(restored->Frames()->ItemCount()) + 1) {
        restored->GlobalColorMap()->SetSorted(state.SortedTables[0]);
        for (int i = 0; i < restored->Frames()->ItemCount(); ++i)
            restored->Frame(i)->LocalMap()->SetSorted(state.SortedTables[static_cast<std::size_t>(i) + 1]);
    }
    return restored;
}

void TEditModel::ShowState(const TUndoState& state, const TUndoState* from)
{
    std::unique_ptr<TGIFImage> restored = RestoredDocument(state, from);
    restored->SetTransparent(state.ImageTransparency);
    restored->MinimalCoding = state.MinimalCoding;
    InstallDocument(std::move(restored));
    FShownIsDocument = true;

    FHasDocument = !FDocument->Empty();
    FFileName = state.FileName;
    // Modified follows the history: a state at the saved mark shows as unmodified.
    FModified = !FHistory.AtSaved();
    // No restored state is the file as read, so its bytes are dropped.
    FFileBytes.reset();
    FEntries = state.Frames;
    FSelection = ValidFrames(state.Selection);
    FImageTransparency = state.ImageTransparency;
    FTransparentColor = state.TransparentColor;
    FTransparentIndex = state.TransparentIndex;
    Notify(TModelChange::Frames);
    Notify(TModelChange::Animation);
    Notify(TModelChange::Selection);
    Notify(TModelChange::State);
}

namespace {

// Moves one step through history and shows the state there; a state that cannot be shown leaves
// the document and the history's place as they were.
template <typename Show>
void Step(TUndoHistory& history, bool forward, Show&& show)
{
    // from is taken before the move, so RestoredDocument can match current frames against the
    // state shown now.
    const TUndoState* from = history.Shown();
    try {
        show(forward ? history.Redo() : history.Undo(), from);
    } catch (const std::exception& error) {
        // When showing fails, the opposite move puts the history's place back, and the error is
        // then shown.
        forward ? history.Undo() : history.Redo();
        ShowError(error.what());
    }
}

} // namespace

void TEditModel::Undo()
{
    // A waiting typed run is folded in first, so undo goes back over the whole run.
    CompletePendingStep();
    if (FHistory.CanUndo())
        Step(FHistory, false, [this](const TUndoState& state, const TUndoState* from) { ShowState(state, from); });
}

void TEditModel::Redo()
{
    CompletePendingStep();
    if (FHistory.CanRedo())
        Step(FHistory, true, [this](const TUndoState& state, const TUndoState* from) { ShowState(state, from); });
}

} // namespace app
