#pragma once
// The main window's command surface as data: every menu, toolbar and pop-up item with its
// caption, hint, command number and shortcut, and how the bars group them. The window builds
// its actions from these tables, so a test can hold the window to them item by item.
#include <span>

namespace ui {

// Command numbers; every item carries one and one dispatcher handles them all.
enum TCommand : int {
    cmdNew = 101,
    cmdOpen = 102,
    cmdExit = 103,
    cmdSave = 104,
    cmdSaveAs = 105,
    cmdSaveAsFlash = 106,
    cmdImportAVI = 107,
    cmdExportImages = 108,
    cmdRecord = 109,
    cmdImportVideo = 110,
    cmdExportVideo = 111,
    cmdFrameInsert = 201,
    cmdFrameRemove = 202,
    cmdSelectAll = 203,
    cmdFrameUp = 204,
    cmdFrameDown = 205,
    cmdUndo = 206,
    cmdRedo = 207,
    cmdTimingSpeed = 208,
    cmdTimingFrameRate = 209,
    cmdTimingReverse = 210,
    cmdTimingYoyo = 211,
    cmdDuplicate = 212,
    cmdCut = 213,
    cmdCopy = 214,
    cmdPaste = 215,
    cmdViewPreviewWindow = 301,
    cmdPlay = 302,
    cmdPause = 303,
    cmdRewind = 304,
    cmdZoomFit = 305,
    cmdZoom100 = 306,
    cmdZoom200 = 307,
    cmdZoom400 = 308,
    cmdThumbnailsNone = 310,
    cmdThumbnailsSmall = 311,
    cmdThumbnailsMedium = 312,
    cmdThumbnailsLarge = 313,
    cmdComposedFrames = 314,
    cmdPalDefaults = 401,
    cmdFrameSizeDialog = 402,
    cmdHTMLCode = 403,
    cmdOptimize = 404,
    cmdUnoptimize = 405,
    cmdImageCrop = 601,
    cmdImageResize = 602,
    cmdImageRotateRight = 603,
    cmdImageRotate180 = 604,
    cmdImageRotateLeft = 605,
    cmdImageFlipHorizontal = 606,
    cmdImageFlipVertical = 607,
    cmdImageCaption = 608,
    cmdImageCropPreview = 609,
    cmdHelpContents = 501,
    cmdAbout = 502,
    cmdSupport = 504,
};

struct TCommandItem {
    const char* name;      // the item's object name, e.g. "miNew"
    const char* caption;   // with its & mnemonic
    const char* hint;      // status tip and tool tip
    int tag;               // the command number
    const char* shortcut;  // portable text of the key sequence, empty for none
    bool neverShown;       // kept in the command surface but hidden everywhere
    const char* themeIcon; // freedesktop icon name, empty for none
};

// Every item, in the order of the command table.
std::span<const TCommandItem> CommandItems();
const TCommandItem* FindCommand(int tag);

// A bar or menu: its items in order, 0 marking the start of a new group and a submenu's marker
// (below) standing for that submenu.
struct TBarLayout {
    const char* name;
    const char* caption;
    std::span<const int> items;
};

// Submenu markers inside a layout's items.
enum TSubmenu : int {
    smnuRecent = -2, // File, "Open Recent": filled with the recent files at run time
    smnuTiming = -3, // Edit, "Timing"
    smnuZoom = -4,   // View, "Zoom"
    smnuThumbnails = -5, // View, "Thumbnail Size"
};
// The submenu a marker stands for; null for any other number.
const TBarLayout* SubmenuLayout(int marker);

// The main menu bar's menus, left to right.
std::span<const TBarLayout> MainMenuLayout();
// The toolbar; the items of the drop-down "Save" button are in ToolbarSaveMenu.
extern const int cmdSaveDropDown; // stands for the drop-down button inside ToolbarLayout
const TBarLayout& ToolbarLayout();
const TBarLayout& ToolbarSaveMenu();
// The frame list's pop-up menu.
const TBarLayout& FramePopupLayout();

} // namespace ui
