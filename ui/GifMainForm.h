#pragma once
// The main window: the one document window with its commands, frame list, property panel and
// preview pages.
#include "platform/Geometry.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QRect>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace gif {
class TGIFImage;
class TGIFSubImage;
struct TSavedDocument;
}
namespace platform {
class TBitmap;
class TObject;
enum class TProgressStage : std::uint8_t;
}

namespace ui {

class TFrameListView;
class TImageControl;
class TUndoHistory;
class TBackgroundSave;
struct TBarLayout;
struct TUndoState;

// What the new animation wizard answers: the image files in order, the loop choice and the delay.
struct TNewWizardAnswer {
    QStringList Images;
    bool LoopForever = true;
    int LoopCount = 1;
    std::uint16_t DelayCentis = 100;
};

// The windows the main window opens for an answer, replaceable so that tests can answer them.
struct TMainWindowDialogs {
    // None when the wizard was cancelled.
    std::function<std::optional<TNewWizardAnswer>(QWidget* owner)> NewWizard;
    // OK with the trim choice, or none for Cancel.
    std::function<std::optional<bool>(QWidget* owner)> FrameSizeAction;
    // The picked colour-table index and colour of frame frameIndex, or none for Cancel.
    std::function<std::optional<std::pair<int, platform::TColor>>(QWidget* owner, gif::TGIFImage& document,
                                                                 int frameIndex, int initialIndex,
                                                                 platform::TColor initialColor)>
        TransparentColor;
};
TMainWindowDialogs& MainWindowDialogs();

class TfrmGifMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmGifMain(QWidget* parent = nullptr);
    ~TfrmGifMain() override;

    // Runs the command of that number, then refreshes the enabled states and the floating
    // preview window.
    void ExecuteCommand(int tag);
    void UpdateCommandStates();
    void UpdateCaption();
    // Sets the text of status bar panel index (0 to 2); other indexes are ignored.
    void SetStatusText(const QString& text, int index);
    QString StatusText(int index) const;

    // The action carrying command tag; null for an unknown tag.
    QAction* Action(int tag) const;

    // Window state.
    std::unique_ptr<gif::TGIFImage> FDocument;
    std::unique_ptr<gif::TGIFImage> FProbe;
    bool FHasDocument = false;
    std::string FImageFolder;
    bool FPlaying = false;
    bool FSettingDisposal = false;
    bool FSettingDelay = false;
    bool FSettingTransparency = false;
    bool FModified = false;
    std::string FFileName;

    // Controls, named as designed.
    QToolBar* tbMain;
    QToolButton* btnSaveDropDown;
    QMenu* pumFrames;
    QTreeWidget* lvFiles;
    QFrame* pnlProperties;
    QGroupBox* grpFrame;
    QLabel* lblDelay1;
    QDoubleSpinBox* spinDelay;
    QLabel* lblDelay2;
    // Beside the delay: shown while the delay shown is one web browsers play much slower.
    QLabel* lblDelayWarning;
    QLabel* lblDisposal;
    QComboBox* cboDisposal;
    QGroupBox* grpAnimation;
    QRadioButton* optLoopForever;
    QRadioButton* optLoopSpecified;
    QSpinBox* spinPlayTimes;
    QLabel* lblPlayTimes;
    QCheckBox* chkAnimationTrans;
    QLabel* lblTransparent;
    QFrame* shpTransColor;
    QPushButton* btnSelectTransColor;
    QTabWidget* pcPreview;
    QWidget* tsPreview;
    TImageControl* imgPreview;
    TImageControl* ImageGIF;
    QLabel* stbPanels[3];
    QProgressBar* prgBar;

    // Puts a copy of the document into the floating preview window, when there is one.
    void RefreshPreviewWindow();

    // Document lifecycle.
    bool AskToSave();
    void NewDocument();
    void ClearDocument();
    void RunNewWizard();
    void OpenAnimation();
    // Opens fileName as the document. An import passes the file it converted as importedFrom:
    // the result is then untitled, its frames are named after that file, and fileName (a
    // temporary file) is kept out of the recent files.
    bool LoadDocument(const std::string& fileName, const std::string& importedFrom = {});
    bool SaveDocument();
    bool SaveDocumentAs();
    bool WriteDocument();
    // Asks for an AVI file and imports it.
    void ImportAvi();
    // Replaces the document with the frames of the AVI file, as an untitled, modified
    // animation; true when it did.
    bool ImportAviFile(const std::string& fileName);

    // Frame commands and the frame list.
    void InsertFrames();
    // Inserts the frames of files as Insert Frame does: after the selection, or from row on
    // when row is given.
    void InsertFrameFiles(const QStringList& files, int row = -1);
    int InsertionIndex() const;
    int AddSizedFrame(platform::TBitmap& bitmap, int position);
    // Adds every frame of an animated GIF file, which FProbe already holds, after the frames the
    // document has (at the end or from position on); a document without frames becomes the file
    // itself. Returns the index after the last frame added.
    int InsertGifFrames(const std::string& fileName, int position = -1);
    void RemoveFrames();
    void MoveSelectedFrame(bool down);
    // Moves the entries at rows with their frames so that they stand together before the entry
    // now at row (the entry count: after the last one); false when that changes nothing.
    bool MoveEntries(std::vector<int> rows, int row);
    TFrameListView* FrameList() const;
    // One entry per frame, each named after the file sourceName.
    void FillFrameList(const std::string& sourceName);
    // Every entry's caption renumbered by position and its size set again from its frame.
    void RenumberEntries();
    // The entry's one-byte mark: 1 when the frame has a transparent colour of its own.
    static int Mark(const QTreeWidgetItem* entry);
    static void SetMark(QTreeWidgetItem* entry, int mark);
    QTreeWidgetItem* Entry(int index) const;
    int EntryCount() const;
    std::vector<int> SelectedIndexes() const;
    void SelectOnly(int index);

    // The property panel.
    // shown: this entry's frame, caption and command states are the ones to show (the last
    // entry of a selection made at once).
    void lvFilesSelectItem(int index, bool selected, bool shown = true);
    void lvFilesDblClick();
    void spinDelayChange();
    void cboDisposalChange();
    void optLoopForeverClick();
    void spinPlayTimesChange();
    void chkAnimationTransClick();
    void btnSelectTransColorClick();
    // Shows a play count in the loop controls (0: forever) and applies it once.
    void ShowPlayCount(int count);
    // The swatch's colour and colour-table index.
    platform::TColor TransparentSwatchColor() const { return FSwatchColor; }
    int TransparentSwatchIndex() const { return FSwatchIndex; }
    void SetSwatch(platform::TColor color, int index);

    // Drops. A GIF file dropped on the window without a document opens; files dropped on the
    // list insert their frames at the row; entries dragged inside the list move there.
    void OpenDroppedFile(const QString& fileName);
    void lvFilesDropFiles(const QStringList& files, int row);
    void lvFilesDropEntries(const QList<int>& rows, int row);

    // The frame list's pictures: their size in pixels (0: none), whether some are still to
    // come, and the mark that the frames changed and the pictures must be made again.
    int ThumbnailSize() const;
    bool ThumbnailsPending() const;
    void ThumbnailsOutdated();

    // Every change the user makes to the document passes here, named as the user would name it
    // ("Remove Frame"): the document is marked modified and what shows it is refreshed.
    void DocumentChanged(const QString& change);

    // Playback in the preview page.
    void StartPlayback();
    void StopPlayback(bool stopPainter);
    void Rewind();
    void PainterFrame(platform::TObject* sender);
    void PainterEnd(platform::TObject* sender);
    void SetPreviewCaption(const QString& caption);
    QString PreviewCaption() const;
    // The status bar's bar during the AVI import's frame conversions.
    void ImportProgress(platform::TProgressStage stage, int percent);

    // Undo and redo of the changes named to DocumentChanged.
    void UndoChange();
    void RedoChange();
    TUndoHistory& UndoHistory();
    // Starts the history afresh from what the window shows (a file opened, a new animation).
    void ResetUndoHistory();
    // Timing tools on the selected frames.
    void ChangeSpeed();
    void SetFrameRate();
    void ReverseFrames();
    void YoyoFrames();
    // The preview's zoom and the frame list's thumbnails, by command number.
    void SetPreviewZoom(int tag);
    void SetThumbnailSize(int tag);

    // The File menu's recent files: the list comes from the settings store, its missing files
    // dropped, each entry numbered ("&1 name") with its full path as status tip; disabled when
    // empty.
    void FillRecentMenu();
    // Puts the file (made absolute) first in the stored list and refreshes the menu.
    void AddRecentFile(const std::string& fileName);
    // What a recent entry does: asks to save as Open does, then loads the file; a file that
    // fails to open leaves the list.
    bool OpenRecentFile(const std::string& fileName);
    // The window's size and place from the last session, kept on a visible screen; and stored
    // again on closing.
    void RestoreWindowPlacement();
    void SaveWindowPlacement() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateActions();
    void AssignShortcuts();
    void CreateMenus();
    void CreateToolbar();
    void CreateClientArea();
    QWidget* CreatePropertyPanel();
    QWidget* CreatePreviewPages();
    void CreateStatusBar();
    void FillBar(QWidget* bar, const TBarLayout& layout);
    void MenuItemClick();
    void UpdateUndoCommands();
    // Adds what the window shows to the history as the result of change. A delay or play count
    // typed key by key into the same frames joins one step: the document is encoded once the
    // typing pauses, not on every key.
    void RecordUndoState(const QString& change, bool startsFile);
    // Brings the step a run of the same change joined up to date, when one waits.
    void FlushUndoFold();
    // The document as a save writes it; frames the undo history holds unchanged are taken from
    // it rather than encoded again.
    gif::TSavedDocument SaveDocumentInPieces();
    // The history's first state of a file as read gets its document from the thread making it,
    // waiting for it if need be; a history whose first state cannot have one starts again.
    void CompleteFirstUndoState();
    // What the window shows, and the document encoded unless encode is false.
    TUndoState CaptureUndoState(bool encode = true);
    // The document was just written as written: the history's saved state, as the window shows it.
    void MarkUndoStateSaved(gif::TSavedDocument written);
    void ShowUndoState(const TUndoState& state);
    void UpdateTimingCommands();
    void UpdateDelayWarning();
    // After an edit of the selected frames: the frame, delay and caption of the entry the
    // selection shows are shown again, then the edit is named to DocumentChanged.
    void SelectionEdited(const QString& change);
    void UpdateViewCommands();
    // The zoom commands checkable as one group, the previews at the stored zoom and following
    // one another's Ctrl + wheel steps.
    void ConnectPreviewZoom();
    void PreviewZoomStepped(int zoom);

    void ExportFrames();
    void OptimizeAnimation();
    void ShowHelpContents();
    void ShowSupport();
    void ToggleFloatingPreview();

    void ConnectPanel();
    void ConnectFrameList();
    void ShowFrameOfEntry(int index);
    void AddEntry(int index, const QString& fileName, int frameIndex);
    void UpdateEntrySize(int index);
    bool ReadIntoProbe(const std::string& fileName);
    // Runs an edit with playback stopped, and starts it again when it was playing.
    void WithPlaybackStopped(const std::function<void()>& edit);

    std::map<int, QAction*> FActions;
    platform::TColor FSwatchColor;
    int FSwatchIndex = 0;
    bool FSettingLoop = false;
    bool FSelecting = false;
    // Shared, not unique: the window's other sources need not see the class to free it.
    std::shared_ptr<TUndoHistory> FUndo;
    // Encodes the first state of a file as read while the window already shows it.
    std::shared_ptr<TBackgroundSave> FFirstUndoSave;
    bool FFirstUndoStatePending = false;
    // The run of one change that later ones of the same kind may join.
    QTimer* FUndoFoldTimer = nullptr;
    QString FFoldChange;
    std::vector<int> FFoldSelection;
    bool FUndoFoldWaiting = false; // the document has moved past the step's snapshot
};

// "Frame " + n, followed by " - " and what followed the first " - " of the old caption.
QString RenumberCaption(const QString& caption, int n);
// Seconds as the delay field holds them to hundredths of a second: digits past the second
// decimal are dropped, and more than the largest delay a frame holds gives that largest delay.
std::uint16_t DelayCentisFromSeconds(double seconds);

// "Tollbeck Loopcraft Version 7.0": the application's title once the window exists.
QString MainTitle();

// The program's own icon, drawn for the desktop entry too.
QIcon ProgramIcon();
// The rectangle a window stored as saved takes among screens (their available areas, the primary
// one first): saved itself when it lies whole on one of them; otherwise moved (and shrunk when
// larger) onto the screen it overlaps most, or centred on the primary screen when it overlaps none.
QRect PlaceOnScreens(const QRect& saved, const QList<QRect>& screens);
// The file named on the command line, made absolute against the current folder; none without one.
std::optional<std::string> CommandLineDocument(const QStringList& arguments);

} // namespace ui
