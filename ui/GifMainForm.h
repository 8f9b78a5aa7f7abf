#pragma once
// The main window: the one document window with its commands, frame list, property panel and
// preview pages.
#include "app/EditModel.h"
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

namespace gif {
class TGIFImage;
}
namespace platform {
class TBitmap;
class TObject;
enum class TProgressStage : std::uint8_t;
}

namespace ui {

class TFrameListModel;
class TFrameListView;
class TImageControl;
struct TBarLayout;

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

class TfrmGifMain : public QMainWindow, private app::IEditObserver {
    Q_OBJECT
public:
    explicit TfrmGifMain(QWidget* parent = nullptr);
    ~TfrmGifMain() override;

    // The document and everything the window edits of it.
    app::TEditModel& Model() { return FModel; }
    const app::TEditModel& Model() const { return FModel; }
    // The model's history of edits.
    app::TUndoHistory& UndoHistory() { return FModel.History(); }

    // Runs the command of that number, then refreshes the enabled states and the floating
    // preview window.
    void ExecuteCommand(int tag);
    void UpdateCommandStates();
    void UpdateCaption();
    void UpdateDocumentFacts();
    // Sets the text of status bar panel index (0 to 2); other indexes are ignored.
    void SetStatusText(const QString& text, int index);
    QString StatusText(int index) const;

    // The action carrying command tag; null for an unknown tag.
    QAction* Action(int tag) const;

    // Window state.
    std::string FImageFolder;
    bool FPlaying = false;
    int FPlayingFrame = -1; // the frame on screen while playing
    // The document whose frames the user chose to rearrange as they are: asked once.
    std::optional<std::string> FRearrangeAnsweredFor;

    // Controls, named as designed.
    QToolBar* tbMain;
    QToolButton* btnSaveDropDown;
    QMenu* pumFrames;
    TFrameListView* lvFiles;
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
    // What the document is: frames, running time, screen size and size on disk.
    QLabel* stbDocument = nullptr;
    QProgressBar* prgBar;

    // Puts a copy of the document into the floating preview window, when there is one.
    void RefreshPreviewWindow();

    // Document lifecycle.
    bool AskToSave();
    void NewDocument();
    void ClearDocument();
    void RunNewWizard();
    void OpenAnimation();
    // Opens fileName as the document and puts it first among the recent files.
    bool LoadDocument(const std::string& fileName);
    bool SaveDocument();
    bool SaveDocumentAs();
    // Asks for an AVI file and imports it.
    void ImportAvi();
    // Replaces the document with the frames of the AVI file, as an untitled, modified
    // animation; true when it did.
    bool ImportAviFile(const std::string& fileName);
    // Opens the Record window; what it records becomes a new untitled animation, one step of the
    // history. True when it did.
    bool RecordScreen();
    // Asks for a video file and opens the Import Video window on it; the range it imports becomes
    // a new untitled animation, one step of the history. True when it did.
    bool ImportVideo();
    // Writes the animation as the file is saved, in the format the Export As window picks.
    bool ExportVideoAs();

    // Frame commands and the frame list.
    void InsertFrames();
    // Inserts the frames of files as Insert Frame does: after the selection, or from row on
    // when row is given.
    void InsertFrameFiles(const QStringList& files, int row = -1);
    void RemoveFrames();
    void MoveSelectedFrame(bool down);
    void DuplicateFrames();
    // Before frames are removed or moved: where later frames draw only their changes, offers to
    // make every frame whole first. False when the user cancels.
    bool ReadyToRearrange();
    void UnoptimizeAnimation();
    // Frames travel on the clipboard as a GIF file, which other programs take as a picture too,
    // with the names of the files they came from beside it.
    void CopyFrames();
    void CutFrames();
    void PasteFrames();
    bool CanPaste() const;
    TFrameListView* FrameList() const { return lvFiles; }
    int EntryCount() const;
    // What the list shows of an entry: its caption (column 0) or size (column 1).
    QString EntryText(int row, int column = 0) const;
    bool EntrySelected(int row) const;
    std::vector<int> SelectedIndexes() const { return FModel.Selection(); }
    void SelectOnly(int index);
    // Selects exactly these entries, in one change of the list's selection.
    void SelectEntries(const std::vector<int>& rows);

    // The property panel.
    // Shows the properties of the entry's frame (the entry the selection shows) without writing.
    void lvFilesSelectItem(int index);
    // The swatch takes the transparent colour of the entry's frame, as selecting it shows.
    void ShowTransparentColorOfEntry(int index);
    void lvFilesDblClick();
    void spinDelayChange();
    void cboDisposalChange();
    void optLoopForeverClick();
    void spinPlayTimesChange();
    void chkAnimationTransClick();
    void btnSelectTransColorClick();
    // Shows a play count in the loop controls (0: forever); the document is left as it is.
    void ShowPlayCount(int count);
    // Shows the "Use Image Transparency" state without applying it to the document.
    void ShowImageTransparency(bool on);
    // The swatch's colour and colour-table index.
    platform::TColor TransparentSwatchColor() const { return FModel.TransparentColor(); }
    int TransparentSwatchIndex() const { return FModel.TransparentIndex(); }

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

    // Playback in the preview page.
    void StartPlayback();
    void StopPlayback(bool stopPainter);
    // The delay field: the frames' delay, or none when the selected frames' delays differ.
    void ShowDelay(std::optional<int> centis);
    // Stops playing and keeps the picture on screen, as a player's pause does.
    void PausePlayback();
    // The still preview's page caption: the frame shown, or that several are selected.
    QString StillCaption() const;
    void Rewind();
    void PainterFrame(platform::TObject* sender);
    void PainterEnd(platform::TObject* sender);
    void SetPreviewCaption(const QString& caption);
    QString PreviewCaption() const;
    // The status bar's bar during the AVI import's frame conversions.
    void ImportProgress(platform::TProgressStage stage, int percent);

    // Undo and redo of the model's edits.
    void UndoChange();
    void RedoChange();
    // Timing tools on the selected frames.
    void ChangeSpeed();
    void SetFrameRate();
    void ReverseFrames();
    void YoyoFrames();
    // The Image menu's edits of the whole picture, by command number (GifMainFormImage.cpp).
    void EditImage(int tag);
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
    void ModelChanged(const app::TModelNotice& notice) override;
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
    void UpdateTimingCommands();
    void UpdateDelayWarning();
    void UpdateViewCommands();
    // The zoom commands checkable as one group, the previews at the stored zoom and following
    // one another's Ctrl + wheel steps.
    void ConnectPreviewZoom();
    void PreviewZoomStepped(int zoom);
    // After an edit: the step the model keeps waiting for more typing is completed once the
    // typing pauses, and the status bar says when old steps were dropped.
    void AfterEdit();
    // The list's selection as the model holds it, in one change.
    void ShowModelSelection();
    // The selected entries changed in the list.
    void lvFilesSelectionChanged();
    // The entry whose frame the panel and preview show: the current one when selected, else the
    // last selected; -1 without a selection.
    int ShownEntry() const;

    void ExportFrames();
    void OptimizeAnimation();
    void ShowHelpContents();
    void ShowSupport();
    void ToggleFloatingPreview();

    void ConnectPanel();
    void ConnectFrameList();
    void ShowFrameOfEntry(int index);
    void SetSwatch(platform::TColor color);
    // Runs an edit with playback stopped, and starts it again when it was playing.
    void WithPlaybackStopped(const std::function<void()>& edit);

    app::TEditModel FModel;
    TFrameListModel* FListModel = nullptr;
    std::map<int, QAction*> FActions;
    // Set while the window puts the model's selection into the list.
    bool FSelecting = false;
    // Completes the step a typed run keeps open, once the typing pauses.
    QTimer* FPendingStepTimer = nullptr;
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
