#pragma once
// The main window: the one document window with its commands, frame list, property panel and
// preview pages.
#include "platform/Geometry.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace gif {
class TGIFImage;
class TGIFSubImage;
}
namespace platform {
class TBitmap;
class TObject;
enum class TProgressStage : std::uint8_t;
}

namespace ui {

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
    bool LoadDocument(const std::string& fileName);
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
    int InsertionIndex() const;
    int AddSizedFrame(platform::TBitmap& bitmap, int position);
    // Adds every frame of an animated GIF file, which FProbe already holds when a document is
    // open; without one the file itself becomes the document.
    void InsertGifFrames(const std::string& fileName);
    void RemoveFrames();
    void MoveSelectedFrame(bool down);
    void FillFrameList();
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
    // Timing tools on the selected frames.
    void ChangeSpeed();
    void SetFrameRate();
    void ReverseFrames();
    void YoyoFrames();
    // The preview's zoom and the frame list's thumbnails, by command number.
    void SetPreviewZoom(int tag);
    void SetThumbnailSize(int tag);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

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
    void UpdateTimingCommands();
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
};

// "Frame " + n, followed by " - " and what followed the first " - " of the old caption.
QString RenumberCaption(const QString& caption, int n);
// Seconds as the delay field holds them to hundredths of a second: digits past the second
// decimal are dropped, and more than the largest delay a frame holds gives that largest delay.
std::uint16_t DelayCentisFromSeconds(double seconds);

// "Tollbeck Loopcraft Version 7.0": the application's title once the window exists.
QString MainTitle();

} // namespace ui
