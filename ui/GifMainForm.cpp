/*
 * Builds and drives the main window: actions made from the command table, menus, the toolbar and
 * the frame popup laid out from bar layouts, then the frame list, property panel, preview tab and
 * status bar. Each action's trigger goes through MenuItemClick to ExecuteCommand, which dispatches
 * on the action's tag and then refreshes every command's enabled state and the floating preview.
 * The window observes the edit model FModel, whose document also holds the playback callbacks; the
 * frame list model reads that same edit model. MainWindowDialogs supplies callbacks that run the
 * new-animation wizard, the frame size question and the transparent colour picker.
 */
#include "ui/GifMainForm.h"

#include "gif/GIFImage.h"
#include "platform/Folders.h"
#include "platform/Services.h"
#include "app/GifRoutines.h"
#include "ui/AboutLoopcraftForm.h"
#include "ui/ExporterForm.h"
#include "ui/FileDialogs.h"
#include "ui/FrameListModel.h"
#include "ui/FrameListView.h"
#include "ui/FrameSizeForm.h"
#include "ui/GifHTMLCodeForm.h"
#include "ui/GifOptimizeForm.h"
#include "ui/NewGifWizardForm.h"
#include "ui/PaletteForm.h"
#include "ui/PalettePromptForm.h"
#include "ui/GifPreviewForm.h"
#include "ui/ImageControl.h"
#include "ui/MainCommands.h"
#include "ui/ShellUtils.h"

#include <QAction>
#include <QClipboard>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLocale>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QPainter>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace ui {

// The text every window caption begins with; UpdateCaption appends the file name or [UNTITLED].
QString MainTitle() { return QStringLiteral("Tollbeck Loopcraft Version 7.0"); }

TMainWindowDialogs& MainWindowDialogs()
{
    // A function-local static, built on the first call and shared by every caller after it; each
    // callback creates its dialog on the stack, so nothing stays open between calls.
    static TMainWindowDialogs dialogs{
        [](QWidget* owner) -> std::optional<TNewWizardAnswer> {
            TfrmNewGifWizard wizard(owner);
            // A cancelled wizard yields no answer at all, not an answer with an empty image list.
            if (wizard.exec() != QDialog::Accepted)
                return std::nullopt;
            return TNewWizardAnswer{wizard.Images(), wizard.LoopInfinite(), wizard.LoopCount(), wizard.DelayCentis()};
        },
        [](QWidget* owner) -> std::optional<bool> {
            // force is false here, so a stored default answers without showing the dialog; the
            // menu's frame size command passes true instead.
            const TFrameSizeAnswer answer = AskFrameSizeAction(false, owner);
            // Cancel becomes nullopt; only OK gives a choice, true meaning trim the frame and
            // false grow the animation.
            if (answer.Result != QDialog::Accepted)
                return std::nullopt;
            return answer.Trim;
        },
        [](QWidget* owner, gif::TGIFImage& document, int frameIndex, int initialIndex,
           platform::TColor initialColor) -> std::optional<std::pair<int, platform::TColor>> {
            // The animation's colour starts from the swatch; a frame's own from its record.
            std::optional<TColorChoice> initial;
            // Example: frameIndex 0 with initialIndex 5 opens the picker on colour index 5 and the
            // given colour; any other frame passes no initial choice.
            if (frameIndex == 0)
                initial = TColorChoice{initialIndex, initialColor};
            const std::optional<TColorChoice> choice = PickTransparentColor(document, frameIndex, initial, owner);
            if (!choice)
                return std::nullopt;
            return std::make_pair(choice->Index, choice->Color);
        },
    };
    return dialogs;
}

namespace {

// Icons when the desktop's theme has none: the style's own pictures.
QIcon FallbackIcon(const QStyle* style, int tag)
{
    QStyle::StandardPixmap pixmap;
    // Any tag not listed gets a null icon, so such a command shows none when the theme has nothing
    // for it either.
    switch (tag) {
    case cmdNew: pixmap = QStyle::SP_FileIcon; break;
    case cmdOpen: pixmap = QStyle::SP_DialogOpenButton; break;
    case cmdSave:
    case cmdSaveAs: pixmap = QStyle::SP_DialogSaveButton; break;
    case cmdExit: pixmap = QStyle::SP_DialogCloseButton; break;
    case cmdImportAVI:
    case cmdImportVideo: pixmap = QStyle::SP_DriveDVDIcon; break;
    case cmdRecord: {
        // The style has no picture for recording: the red dot every recorder shows.
        QPixmap dot(32, 32);
        dot.fill(Qt::transparent);
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(120, 0, 0), 2));
        painter.setBrush(QColor(220, 30, 30));
        painter.drawEllipse(QRectF(5, 5, 22, 22));
        return QIcon(dot);
    }
    case cmdFrameInsert: pixmap = QStyle::SP_FileDialogNewFolder; break;
    case cmdFrameRemove: pixmap = QStyle::SP_TrashIcon; break;
    case cmdSelectAll: pixmap = QStyle::SP_FileDialogListView; break;
    case cmdFrameUp: pixmap = QStyle::SP_ArrowUp; break;
    case cmdFrameDown: pixmap = QStyle::SP_ArrowDown; break;
    case cmdViewPreviewWindow: pixmap = QStyle::SP_TitleBarNormalButton; break;
    case cmdPlay: pixmap = QStyle::SP_MediaPlay; break;
    case cmdPause: pixmap = QStyle::SP_MediaPause; break;
    case cmdRewind: pixmap = QStyle::SP_MediaSkipBackward; break;
    case cmdHTMLCode: pixmap = QStyle::SP_FileDialogDetailedView; break;
    case cmdOptimize: pixmap = QStyle::SP_BrowserReload; break;
    case cmdHelpContents: pixmap = QStyle::SP_DialogHelpButton; break;
    case cmdAbout: pixmap = QStyle::SP_MessageBoxInformation; break;
    case cmdSupport: pixmap = QStyle::SP_MessageBoxQuestion; break;
    default: return QIcon();
    }
    return style->standardIcon(pixmap);
}

} // namespace

TfrmGifMain::TfrmGifMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("frmGifMain");
    // The program's title goes to its boxes, not to the application's display name: the desktop
    // would append that to every title, which already begins with it.
    platform::SetApplicationTitle(MainTitle().toStdString());
    // Only FModel is needed for the caption, so it can be set before any widget exists.
    UpdateCaption();

    // Copies made for playing inherit these; the model keeps them on every document it installs.
    FModel.Document().OnFrameShow = [this](platform::TObject* sender) { PainterFrame(sender); };
    FModel.Document().OnPlayEnd = [this](platform::TObject* sender) { PainterEnd(sender); };

    // Actions must exist first: menus, toolbar and popup take them from FActions by tag, and the
    // toolbar's save button uses the cmdSave action.
    CreateActions();
    CreateMenus();
    CreateToolbar();
    CreateClientArea();
    CreateStatusBar();
    ConnectPanel();
    // Registered once the widgets are built; the destructor removes it again.
    FModel.AddObserver(this);
    const std::string appFolder = platform::AppFolder();
    // Example: with an Images folder inside the program folder, image dialogs start there; without
    // it they start in the program folder itself.
    FImageFolder = appFolder + "Images/";
    if (!QFileInfo(QString::fromStdString(FImageFolder)).isDir())
        FImageFolder = appFolder;
    // Walks the same CommandItems as CreateActions, so every tag with a shortcut already has its
    // action.
    AssignShortcuts();

    // The design's client area at 96 dots per inch is the least; a first start opens with room
    // for ten frames in the list and an animation of a common size at its own size.
    setMinimumSize(535, 441);
    // Example: on an available area of 1280 × 720, 1000 × 760 shrinks to 1000 × 720 and the window
    // is centred; the 535 × 441 minimum still holds.
    resize(1000, 760);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        resize(size().boundedTo(screen->availableGeometry().size()));
        move(screen->availableGeometry().center() - rect().center());
    }
    // Runs after the default size and centring, so any placement it restores takes precedence over
    // them.
    RestoreWindowPlacement();
    setWindowIcon(ProgramIcon());
    // The recent-files entries are rebuilt each time the File menu opens, and once now so they are
    // there from the start.
    if (auto* fileMenu = findChild<QMenu*>(QStringLiteral("mnuFile")))
        connect(fileMenu, &QMenu::aboutToShow, this, &TfrmGifMain::FillRecentMenu);
    FillRecentMenu();
}

TfrmGifMain::~TfrmGifMain()
{
    FreePreviewWindow();
    // The list's model watches the edit model, a member that is gone before QWidget deletes
    // the window's children: it goes first.
    lvFiles->setModel(nullptr);
    delete FListModel;
    FListModel = nullptr;
    FModel.RemoveObserver(this);
    // The document's frame and end callbacks capture this window, so its painters are stopped
    // before the window is gone.
    FModel.Document().StopAllPainters();
}

void TfrmGifMain::CreateActions()
{
    // Each action stores its tag in data(); MenuItemClick reads it back, so one slot serves every
    // command.
    for (const TCommandItem& item : CommandItems()) {
        auto* action = new QAction(tr(item.caption), this);
        action->setObjectName(item.name);
        action->setData(item.tag);
        action->setStatusTip(tr(item.hint));
        action->setToolTip(tr(item.hint));
        // An empty themeIcon means no icon; otherwise the theme's icon wins and FallbackIcon is
        // used only when the theme lacks one.
        if (*item.themeIcon != '\0')
            action->setIcon(QIcon::fromTheme(item.themeIcon, FallbackIcon(style(), item.tag)));
        // Items never shown still get an action, so every tag in the table has an entry in
        // FActions.
        action->setVisible(!item.neverShown);
        connect(action, &QAction::triggered, this, &TfrmGifMain::MenuItemClick);
        FActions[item.tag] = action;
    }
}

void TfrmGifMain::AssignShortcuts()
{
    for (const TCommandItem& item : CommandItems())
        if (*item.shortcut != '\0')
            FActions[item.tag]->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
}

QAction* TfrmGifMain::Action(int tag) const
{
    // Unlike FActions[tag], a missing tag returns null here without inserting an entry.
    const auto found = FActions.find(tag);
    return found != FActions.end() ? found->second : nullptr;
}

void TfrmGifMain::FillBar(QWidget* bar, const TBarLayout& layout)
{
    // A tag of 0 marks a group break, but the separator is added only before the next real item,
    // so trailing breaks or two breaks in a row add nothing. Example: {cmdNew, 0, 0, cmdOpen}
    // gives New, one separator, Open.
    bool groupStart = false;
    for (const int tag : layout.items) {
        if (tag == 0) {
            groupStart = true;
            continue;
        }
        if (groupStart) {
            // Only menus and toolbars get separators; any other widget gets none.
            if (auto* menu = qobject_cast<QMenu*>(bar))
                menu->addSeparator();
            else if (auto* toolbar = qobject_cast<QToolBar*>(bar))
                toolbar->addSeparator();
            groupStart = false;
        }
        // Expects bar to be a toolbar: the button is parented to it and added to it as a widget.
        if (tag == cmdSaveDropDown) {
            auto* toolbar = qobject_cast<QToolBar*>(bar);
            btnSaveDropDown = new QToolButton(toolbar);
            btnSaveDropDown->setObjectName(ToolbarSaveMenu().name);
            auto* menu = new QMenu(btnSaveDropDown);
            // The drop-down's menu is filled recursively from the save menu layout, so its groups
            // and submenus follow the same rules.
            FillBar(menu, ToolbarSaveMenu());
            btnSaveDropDown->setMenu(menu);
            btnSaveDropDown->setPopupMode(QToolButton::MenuButtonPopup);
            // The button runs Save; its arrow opens the rest.
            btnSaveDropDown->setDefaultAction(FActions[cmdSave]);
            btnSaveDropDown->setToolButtonStyle(Qt::ToolButtonIconOnly);
            toolbar->addWidget(btnSaveDropDown);
            continue;
        }
        // A tag naming a submenu layout becomes a nested menu, filled recursively; the menu and
        // its action carry the layout's object name.
        if (const TBarLayout* submenu = SubmenuLayout(tag)) {
            auto* menu = new QMenu(tr(submenu->caption), bar);
            menu->setObjectName(submenu->name);
            menu->menuAction()->setObjectName(submenu->name);
            menu->setSeparatorsCollapsible(true);
            FillBar(menu, *submenu);
            bar->addAction(menu->menuAction());
            continue;
        }
        bar->addAction(FActions[tag]);
    }
}

void TfrmGifMain::CreateMenus()
{
    menuBar()->setObjectName("Main");
    for (const TBarLayout& layout : MainMenuLayout()) {
        QMenu* menu = menuBar()->addMenu(tr(layout.caption));
        menu->setObjectName(layout.name);
        // Hidden items leave no empty group behind.
        menu->setSeparatorsCollapsible(true);
        // Hints stay out of menu tooltips; each action's status tip shows the same text in the
        // status bar.
        menu->setToolTipsVisible(false);
        FillBar(menu, layout);
    }
}

void TfrmGifMain::CreateToolbar()
{
    tbMain = addToolBar(tr(ToolbarLayout().caption));
    tbMain->setObjectName(ToolbarLayout().name);
    tbMain->setMovable(false);
    tbMain->setFloatable(false);
    tbMain->setContextMenuPolicy(Qt::PreventContextMenu);
    tbMain->setToolButtonStyle(Qt::ToolButtonIconOnly);
    FillBar(tbMain, ToolbarLayout());
    // Hidden so the fixed toolbar cannot be switched off from the window's context menu.
    tbMain->toggleViewAction()->setVisible(false);
}

void TfrmGifMain::CreateClientArea()
{
    auto* client = new QWidget(this);
    client->setObjectName("pnlClient");

    lvFiles = new TFrameListView(client);
    lvFiles->setObjectName("lvFiles");
    FListModel = new TFrameListModel(FModel, lvFiles);
    lvFiles->setModel(FListModel);
    // Widths in pixels for the first three columns; the model has to be set first, as the header
    // has no sections before that.
    lvFiles->header()->resizeSection(0, 296);
    lvFiles->header()->resizeSection(1, 196);
    lvFiles->header()->resizeSection(2, 90);
    lvFiles->setRootIsDecorated(false);
    lvFiles->setItemsExpandable(false);
    // Uniform heights let the view size every row from one, which keeps large frame lists quick to
    // lay out.
    lvFiles->setUniformRowHeights(true);
    lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    lvFiles->setMinimumHeight(134);

    pumFrames = new QMenu(lvFiles);
    pumFrames->setObjectName(FramePopupLayout().name);
    pumFrames->setSeparatorsCollapsible(true);
    FillBar(pumFrames, FramePopupLayout());
    connect(lvFiles, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pumFrames->popup(lvFiles->viewport()->mapToGlobal(pos)); });
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            [this] { FActions[cmdPaste]->setEnabled(CanPaste()); });

    QWidget* properties = CreatePropertyPanel();
    QWidget* preview = CreatePreviewPages();

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    bottom->addWidget(properties, 0);
    bottom->addWidget(preview, 1);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(8, 8, 8, 4);
    layout->setSpacing(6);
    layout->addWidget(lvFiles, 1);
    layout->addLayout(bottom, 0);
    setCentralWidget(client);

    // Tab order runs from the list through the frame fields and the loop fields to transparency
    // and then the preview tabs.
    setTabOrder(lvFiles, spinDelay);
    setTabOrder(spinDelay, cboDisposal);
    setTabOrder(cboDisposal, optLoopForever);
    setTabOrder(optLoopForever, optLoopSpecified);
    setTabOrder(optLoopSpecified, spinPlayTimes);
    setTabOrder(spinPlayTimes, chkAnimationTrans);
    setTabOrder(chkAnimationTrans, btnSelectTransColor);
    setTabOrder(btnSelectTransColor, pcPreview);
    ConnectFrameList();
}

QWidget* TfrmGifMain::CreatePropertyPanel()
{
    pnlProperties = new QFrame;
    pnlProperties->setObjectName("pnlProperties");
    pnlProperties->setFrameShape(QFrame::NoFrame); // neither an inner nor an outer bevel
    pnlProperties->setMinimumSize(237, 261);

    grpFrame = new QGroupBox(tr("Frame Properties"), pnlProperties);
    grpFrame->setObjectName("grpFrame");
    lblDelay1 = new QLabel(tr("&Delay:"), grpFrame);
    lblDelay1->setObjectName("lblDelay1");
    spinDelay = new QDoubleSpinBox(grpFrame);
    spinDelay->setObjectName("spinDelay");
    // 0 to 10000 seconds with two decimals, hundredths of a second, stepping by a tenth.
    spinDelay->setRange(0, 10000);
    spinDelay->setDecimals(2);
    spinDelay->setSingleStep(0.1);
    // valueChanged fires on every keystroke, so the warning follows the delay as it is typed.
    spinDelay->setKeyboardTracking(true);
    lblDelay1->setBuddy(spinDelay);
    lblDelay2 = new QLabel(tr("Seconds"), grpFrame);
    lblDelay2->setObjectName("lblDelay2");
    lblDelayWarning = new QLabel(grpFrame);
    lblDelayWarning->setObjectName("lblDelayWarning");
    lblDelayWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    lblDelayWarning->setToolTip(tr("Web browsers show a delay of 0 or 0.01 seconds as 0.1 seconds, "
                                   "so this frame plays much slower there"));
    lblDelayWarning->setStatusTip(lblDelayWarning->toolTip());
    lblDelayWarning->setAccessibleName(tr("Delay warning"));
    // Appearing and disappearing, it leaves the fields where they are.
    QSizePolicy keepPlace = lblDelayWarning->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    lblDelayWarning->setSizePolicy(keepPlace);
    // Starts hidden; UpdateDelayWarning decides when it shows.
    lblDelayWarning->hide();
    connect(spinDelay, &QDoubleSpinBox::valueChanged, this, [this] { UpdateDelayWarning(); });
    lblDisposal = new QLabel(tr("Di&sposal:"), grpFrame);
    lblDisposal->setObjectName("lblDisposal");
    cboDisposal = new QComboBox(grpFrame);
    cboDisposal->setObjectName("cboDisposal");
    cboDisposal->addItems({tr("None"), tr("Don't Remove"), tr("Background"), tr("Previous")});
    cboDisposal->setCurrentIndex(0);
    lblDisposal->setBuddy(cboDisposal);
    auto* frameLayout = new QGridLayout(grpFrame);
    frameLayout->addWidget(lblDelay1, 0, 0);
    frameLayout->addWidget(spinDelay, 0, 1);
    frameLayout->addWidget(lblDelay2, 0, 2);
    frameLayout->addWidget(lblDelayWarning, 0, 3);
    frameLayout->addWidget(lblDisposal, 1, 0);
    // The combo spans columns 1 to 3, under the delay field, its unit and the warning.
    frameLayout->addWidget(cboDisposal, 1, 1, 1, 3);
    frameLayout->setColumnStretch(1, 1);

    grpAnimation = new QGroupBox(tr("Animation Properties"), pnlProperties);
    grpAnimation->setObjectName("grpAnimation");
    optLoopForever = new QRadioButton(tr("&Loop Forever"), grpAnimation);
    optLoopForever->setObjectName("optLoopForever");
    optLoopForever->setChecked(true);
    optLoopSpecified = new QRadioButton(tr("&Play"), grpAnimation);
    optLoopSpecified->setObjectName("optLoopSpecified");
    spinPlayTimes = new QSpinBox(grpAnimation);
    spinPlayTimes->setObjectName("spinPlayTimes");
    // At least one pass; the endless case is Loop Forever.
    spinPlayTimes->setRange(1, app::MaxPlayCount);
    // Starts disabled, matching Loop Forever being checked above.
    spinPlayTimes->setEnabled(false);
    lblPlayTimes = new QLabel(tr("Time(s)"), grpAnimation);
    lblPlayTimes->setObjectName("lblPlayTimes");
    lblPlayTimes->setEnabled(false);
    chkAnimationTrans = new QCheckBox(tr("Use Image Transparency"), grpAnimation);
    chkAnimationTrans->setObjectName("chkAnimationTrans");
    lblTransparent = new QLabel(tr("Transparent Color:"), grpAnimation);
    lblTransparent->setObjectName("lblTransparent");
    lblTransparent->setEnabled(false);
    shpTransColor = new QFrame(grpAnimation);
    shpTransColor->setObjectName("shpTransColor");
    shpTransColor->setFixedSize(25, 22);
    shpTransColor->setFrameStyle(QFrame::Box | QFrame::Plain);
    shpTransColor->setAutoFillBackground(true);
    shpTransColor->setBackgroundRole(QPalette::Button); // the button face until a colour is shown
    shpTransColor->setEnabled(false);
    btnSelectTransColor = new QPushButton(tr("Select &Color..."), grpAnimation);
    btnSelectTransColor->setObjectName("btnSelectTransColor");
    btnSelectTransColor->setToolTip(tr("Select Color From Image"));
    btnSelectTransColor->setStatusTip(tr("Select Color From Image"));
    // The transparency label, swatch and button all start disabled, with the check box unticked.
    btnSelectTransColor->setEnabled(false);
    auto* animationLayout = new QGridLayout(grpAnimation);
    animationLayout->addWidget(optLoopForever, 0, 0, 1, 3);
    animationLayout->addWidget(optLoopSpecified, 1, 0);
    animationLayout->addWidget(spinPlayTimes, 1, 1);
    animationLayout->addWidget(lblPlayTimes, 1, 2);
    animationLayout->addWidget(chkAnimationTrans, 2, 0, 1, 3);
    animationLayout->addWidget(lblTransparent, 3, 0, 1, 2);
    animationLayout->addWidget(shpTransColor, 3, 2);
    animationLayout->addWidget(btnSelectTransColor, 4, 0, 1, 3);
    animationLayout->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(pnlProperties);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grpFrame);
    layout->addWidget(grpAnimation);
    layout->addStretch();
    return pnlProperties;
}

QWidget* TfrmGifMain::CreatePreviewPages()
{
    pcPreview = new QTabWidget;
    pcPreview->setObjectName("pcPreview");
    pcPreview->setMinimumSize(266, 255);
    tsPreview = new QWidget;
    tsPreview->setObjectName("tsPreview");
    // The tab text names the shown frame, starting at frame 1.
    pcPreview->addTab(tsPreview, tr("Preview - Frame 1"));

    imgPreview = new TImageControl(tsPreview);
    imgPreview->setObjectName("imgPreview");
    imgPreview->setToolTip(tr("Image Preview"));
    ImageGIF = new TImageControl(tsPreview);
    ImageGIF->setObjectName("ImageGIF");
    ImageGIF->setToolTip(tr("Image Preview"));
    // Two image controls share the tab; only imgPreview shows at start.
    ImageGIF->hide();
    auto* layout = new QVBoxLayout(tsPreview);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(imgPreview);
    layout->addWidget(ImageGIF);
    ConnectPreviewZoom();
    return pcPreview;
}

void TfrmGifMain::CreateStatusBar()
{
    // Minimum widths in pixels of the three panels; the first is also fixed at its width and the
    // last takes the spare room (stretch 1).
    static constexpr int widths[3] = {20, 225, 50};
    for (int i = 0; i < 3; ++i) {
        stbPanels[i] = new QLabel(statusBar());
        stbPanels[i]->setObjectName(QStringLiteral("stbPanel%1").arg(i));
        stbPanels[i]->setMinimumWidth(widths[i]);
        stbPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addWidget(stbPanels[i], i == 2 ? 1 : 0);
    }
    stbPanels[0]->setFixedWidth(widths[0]);
    stbDocument = new QLabel(statusBar());
    stbDocument->setObjectName(QStringLiteral("stbDocument"));
    stbDocument->setToolTip(tr("Frames, the time one pass takes in a web browser, the animation's size, and the "
                               "file's size on disk"));
    // A permanent widget sits at the right and is never covered by temporary status messages.
    statusBar()->addPermanentWidget(stbDocument);
    prgBar = new QProgressBar(this);
    prgBar->setObjectName("prgBar");
    prgBar->setRange(0, 100);
    // Created hidden and not placed in any layout here.
    prgBar->hide();
}

void TfrmGifMain::SetStatusText(const QString& text, int index)
{
    // Any index outside 0 to 2 is ignored, and StatusText returns an empty string for it.
    if (index < 0 || index >= 3)
        return;
    stbPanels[index]->setText(text);
    // repaint, not update: the text shows at once even while a long operation keeps the event loop
    // busy.
    stbPanels[index]->repaint();
}

QString TfrmGifMain::StatusText(int index) const
{
    return index >= 0 && index < 3 ? stbPanels[index]->text() : QString();
}

void TfrmGifMain::UpdateCaption()
{
    const std::string& file = FModel.FileName();
    // Example: a document with no file name shows the main title followed by " - [UNTITLED]".
    setWindowTitle(file.empty() ? MainTitle() + " - [UNTITLED]" : MainTitle() + " - " + QString::fromStdString(file));
}

void TfrmGifMain::UpdateDocumentFacts()
{
    if (!FModel.HasDocument()) {
        stbDocument->clear();
        return;
    }
    gif::TGIFImage& document = FModel.Document();
    const QLocale locale;
    QStringList facts;
    // Example in an English locale: 12 frames, 150 centiseconds, 320 × 240 and a 49152-byte file
    // read "12 frames   1.50 s   320 × 240   48.0 KB".
    facts << (FModel.FrameCount() == 1 ? tr("1 frame") : tr("%1 frames").arg(FModel.FrameCount()));
    facts << tr("%1 s").arg(locale.toString(static_cast<double>(app::BrowserRunningTimeCentis(document)) / 100.0, 'f', 2));
    facts << tr("%1 × %2").arg(document.Width()).arg(document.Height());
    const QFileInfo file(QString::fromStdString(FModel.FileName()));
    // The size shows only for a named file that still exists on disk; unsaved or deleted files
    // show none.
    if (!FModel.FileName().empty() && file.exists())
        facts << locale.formattedDataSize(file.size(), 1, QLocale::DataSizeTraditionalFormat);
    stbDocument->setText(facts.join(QStringLiteral("   ")));
}

void TfrmGifMain::UpdateCommandStates()
{
    const int n = FModel.FrameCount();
    const std::vector<int>& selected = FModel.Selection();
    const int s = static_cast<int>(selected.size());
    const bool sel = s > 0;
    const bool hasDocument = FModel.HasDocument();
    const auto enable = [this](int tag, bool on) { FActions[tag]->setEnabled(on); };

    // Play needs at least two frames; a one-frame document enables Rewind but not Play.
    enable(cmdPlay, !FPlaying && hasDocument && n > 1);
    enable(cmdPause, FPlaying && hasDocument);
    enable(cmdRewind, hasDocument && n > 0);
    for (const int tag : {cmdSave, cmdSaveAs, cmdSaveAsFlash, cmdExportImages})
        enable(tag, hasDocument);
    for (const int tag : {cmdImageCrop, cmdImageCropPreview, cmdImageResize, cmdImageRotateRight, cmdImageRotate180,
                          cmdImageRotateLeft, cmdImageFlipHorizontal, cmdImageFlipVertical, cmdImageCaption})
        enable(tag, hasDocument && n > 0);
    enable(cmdExportVideo, hasDocument && n > 0);
    enable(cmdHTMLCode, hasDocument && s > 0);
    enable(cmdOptimize, hasDocument && s > 0);
    enable(cmdUnoptimize, hasDocument && n > 1);
    // Removing or cutting must leave a frame: with one frame both stay off even when it is
    // selected.
    enable(cmdFrameRemove, sel && n > 1);
    enable(cmdCut, sel && n > 1);
    enable(cmdCopy, sel);
    enable(cmdDuplicate, sel);
    enable(cmdPaste, CanPaste());
    // Insert works on an empty list; otherwise it needs a selection to insert at.
    enable(cmdFrameInsert, n == 0 || sel);
    pnlProperties->setEnabled(hasDocument);
    pcPreview->setEnabled(hasDocument);
    tsPreview->setEnabled(hasDocument);
    // The frame fields need a selected frame; the animation fields need only a document.
    for (QWidget* control : std::initializer_list<QWidget*>{lblDelay1, lblDelay2, spinDelay, lblDisposal, cboDisposal})
        control->setEnabled(s > 0);
    // Up and down need exactly one selected frame, so front and back are the same row: up is off
    // at row 0, down at the last row.
    const bool firstSelected = sel && selected.front() == 0;
    const bool lastSelected = sel && selected.back() == n - 1;
    enable(cmdFrameUp, s == 1 && n > 0 && !firstSelected);
    enable(cmdFrameDown, s == 1 && n > 0 && !lastSelected);
    btnSaveDropDown->setEnabled(hasDocument);
    // The undo, timing and view commands keep their own rules and are refreshed with the rest.
    UpdateUndoCommands();
    UpdateTimingCommands();
    UpdateViewCommands();
}

void TfrmGifMain::MenuItemClick()
{
    // sender() is the triggering action; CreateActions stored its tag as the action's data.
    if (const auto* action = qobject_cast<QAction*>(sender()))
        ExecuteCommand(action->data().toInt());
}

void TfrmGifMain::ExecuteCommand(int tag)
{
    // An unknown tag does nothing here, but the refresh below still runs.
    switch (tag) {
    case cmdNew: NewDocument(); break;
    case cmdOpen: OpenAnimation(); break;
    case cmdExit: close(); break;
    case cmdSave: SaveDocument(); break;
    case cmdSaveAs: SaveDocumentAs(); break;
    case cmdImportAVI: ImportAvi(); break;
    case cmdRecord: RecordScreen(); break;
    case cmdImportVideo: ImportVideo(); break;
    case cmdExportVideo: ExportVideoAs(); break;
    case cmdExportImages: ExportFrames(); break;
    case cmdFrameInsert: InsertFrames(); break;
    case cmdFrameRemove: RemoveFrames(); break;
    case cmdDuplicate: DuplicateFrames(); break;
    case cmdUnoptimize: UnoptimizeAnimation(); break;
    case cmdCut: CutFrames(); break;
    case cmdCopy: CopyFrames(); break;
    case cmdPaste: PasteFrames(); break;
    case cmdSelectAll: lvFiles->selectAll(); break;
    case cmdFrameUp: MoveSelectedFrame(false); break;
    case cmdFrameDown: MoveSelectedFrame(true); break;
    case cmdUndo: UndoChange(); break;
    case cmdRedo: RedoChange(); break;
    case cmdTimingSpeed: ChangeSpeed(); break;
    case cmdTimingFrameRate: SetFrameRate(); break;
    case cmdTimingReverse: ReverseFrames(); break;
    case cmdTimingYoyo: YoyoFrames(); break;
    case cmdImageCrop:
    case cmdImageCropPreview:
    case cmdImageResize:
    case cmdImageRotateRight:
    case cmdImageRotate180:
    case cmdImageRotateLeft:
    case cmdImageFlipHorizontal:
    case cmdImageFlipVertical:
    case cmdImageCaption: EditImage(tag); break;
    case cmdViewPreviewWindow: ToggleFloatingPreview(); break;
    case cmdPlay: StartPlayback(); break;
    case cmdPause: PausePlayback(); break;
    case cmdRewind: Rewind(); break;
    case cmdComposedFrames: lvFilesSelectItem(ShownEntry()); break;
    case cmdZoomFit:
    case cmdZoom100:
    case cmdZoom200:
    case cmdZoom400: SetPreviewZoom(tag); break;
    case cmdThumbnailsNone:
    case cmdThumbnailsSmall:
    case cmdThumbnailsMedium:
    case cmdThumbnailsLarge: SetThumbnailSize(tag); break;
    case cmdPalDefaults: ShowPaletteDefaults(this); break;
    // true shows the dialog even with a stored default; the answer is only stored, not used.
    case cmdFrameSizeDialog: AskFrameSizeAction(true, this); break;
    case cmdHTMLCode:
        // The dialog gets the file's name without its folder and the logical screen size.
        ShowHtmlCodeDialog(FileNameOnly(FModel.FileName()), FModel.Document().Width(), FModel.Document().Height(),
                           this);
        break;
    case cmdOptimize: OptimizeAnimation(); break;
    case cmdHelpContents: ShowHelpContents(); break;
    case cmdAbout: ShowAboutBox(this); break;
    case cmdSupport: ShowSupport(); break;
    default: break;
    }
    // Every command, a cancelled dialog included, ends with a refresh of all command states and of
    // a visible floating preview.
    UpdateCommandStates();
    RefreshPreviewWindow();
}

void TfrmGifMain::ExportFrames()
{
    QStringList captions;
    // Captions are the list's entry texts in row order; the selection goes as row numbers.
    for (int i = 0; i < EntryCount(); ++i)
        captions << EntryText(i);
    QList<int> selected(FModel.Selection().begin(), FModel.Selection().end());
    TFileDialogRequest save;
    save.Title = tr("Save Individual Frames");
    save.Folder = QString::fromStdString(FImageFolder);
    ShowExporter(FModel.Document(), QString::fromStdString(FModel.FileName()), captions, selected, save, this);
}

void TfrmGifMain::OptimizeAnimation()
{
    // Playback stops before the copy is made.
    StopPlayback(true);
    // The wizard works on a copy of its own and puts its result there on Finish.
    auto optimized = std::make_unique<gif::TGIFImage>();
    // Reduction depth and dither kind are set on the new image alongside assigning the document's
    // content.
    optimized->SetReductionDepth(FModel.Document().ReductionDepth());
    optimized->DitherKind = FModel.Document().DitherKind;
    optimized->Assign(&FModel.Document());
    TfrmGifOptimize wizard(*optimized, this);
    // Only when the model holds the file's bytes; otherwise the wizard gets no file size.
    if (const auto bytes = FModel.FileBytes())
        wizard.SetFileSize(static_cast<std::int64_t>(bytes->size()));
    wizard.exec();
    // A wizard that changed nothing leaves the document as it was.
    if (!wizard.Modified())
        return;
    // The optimized copy replaces the document as one edit, tagged as an optimization.
    FModel.ReplaceDocument(std::move(optimized), app::TEditId::Optimize);
    AfterEdit();
}

// The help pages open from the program folder.
void TfrmGifMain::ShowHelpContents() { OpenDocument(platform::AppFolder() + "help/index.html", this); }

// Support is the help page's own section on reporting problems: the program names no address
// that it cannot vouch for.
void TfrmGifMain::ShowSupport() { OpenDocument(platform::AppFolder() + "help/index.html#support", this); }

void TfrmGifMain::ToggleFloatingPreview()
{
    TogglePreviewWindow(this);
    // The preview gets the document; the refresh after every command does exactly that.
}

void TfrmGifMain::RefreshPreviewWindow()
{
    TfrmGifPreview* preview = PreviewWindow();
    // A hidden or absent preview is left alone.
    if (preview == nullptr || !preview->isVisible())
        return;
    try {
        // Cleared first, so an empty document or a copy that fails leaves the preview blank rather
        // than showing the old picture.
        preview->imgPreview->ClearPicture();
        if (FModel.Document().Empty())
            return;
        auto copy = std::make_unique<gif::TGIFImage>();
        copy->Assign(&FModel.Document());
        preview->imgPreview->SetGraphic(std::move(copy));
        preview->FitToImage();
    } catch (const std::exception&) {
        // A copy that cannot be made leaves the preview empty; the document itself is untouched.
    }
}

void TfrmGifMain::showEvent(QShowEvent* event)
{
    // The base class handles the event first; command states are then set once the window shows.
    QMainWindow::showEvent(event);
    UpdateCommandStates();
}

} // namespace ui
