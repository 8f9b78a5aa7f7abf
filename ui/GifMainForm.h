#pragma once
// The main window: the one document window with its commands, frame list, property panel and
// preview pages.
#include <QMainWindow>

#include <map>
#include <memory>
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

namespace gif {
class TGIFImage;
}

namespace ui {

class TImageControl;
struct TBarLayout;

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

    void ShowHelpContents();
    void ShowSupport();
    void ToggleFloatingPreview();

    std::map<int, QAction*> FActions;
};

// "Tollbeck Loopcraft Version 7.0": the application's title once the window exists.
QString MainTitle();

} // namespace ui
