/*
 * Holds the main window's command table and the layouts of its menus, submenus, toolbar, save
 * drop-down and frame popup. Each layout is a list of integer tags that name entries of the table.
 * Submenu places inside a menu are given by smnu markers, which SubmenuLayout maps to their own
 * layouts. The accessor functions return views of these constant arrays.
 */
#include "ui/MainCommands.h"

#include <array>

namespace ui {

namespace {

// Each entry holds an object name, a menu caption, a hint, the command tag, a shortcut, a flag and
// an icon name (empty for none). The array size has to match the count of entries: 56 now. More
// initializers than the size do not compile, and fewer leave value-initialized entries at the end.
constexpr std::array<TCommandItem, 56> Items{{
    {"miNew", "&New", "New", cmdNew, "Ctrl+N", false, "document-new"},
    {"miOpen", "&Open...", "Open", cmdOpen, "Ctrl+O", false, "document-open"},
    {"miExit", "E&xit", "Exit", cmdExit, "", false, "application-exit"},
    {"miSave", "&Save", "Save", cmdSave, "Ctrl+S", false, "document-save"},
    {"miSaveAs", "Save &As...", "Save As", cmdSaveAs, "", false, "document-save-as"},
    {"miSaveAsFlash", "Save As Macromedia Flash (*.swf)", "Save As Macromedia Flash (*.swf)", cmdSaveAsFlash, "",
     true, ""},
    {"miImportAVI", "&Import AVI...", "Import AVI", cmdImportAVI, "", false, "video-x-generic"},
    {"miRecord", "Re&cord Screen...", "Record the screen or a region of it as a new animation", cmdRecord,
     "Ctrl+Shift+R", false, "media-record"},
    {"miImportVideo", "Import &Video...", "Make an animation of a range of a video (MP4, WebM, MKV, MOV, AVI, WebP)",
     cmdImportVideo, "", false, "video-x-generic"},
    {"miExportVideo", "Ex&port As...", "Write the animation as animated WebP or PNG, or as MP4 or WebM video",
     cmdExportVideo, "", false, ""},
    {"miExportImages", "Save Individual &Frames...", "Save each frame as a picture file", cmdExportImages, "", false,
     "document-export"},
    {"miFrameInsert", "&Insert Frame...", "Insert Frame", cmdFrameInsert, "Ctrl+I", false, "list-add"},
    {"miFrameRemove", "Re&move Frame", "Remove Frame", cmdFrameRemove, "Del", false, "list-remove"},
    {"miDuplicate", "&Duplicate Frame", "Insert a copy of the selected frames after them", cmdDuplicate, "Ctrl+D",
     false, "edit-copy"},
    {"miCut", "Cu&t Frames", "Move the selected frames to the clipboard", cmdCut, "Ctrl+X", false, "edit-cut"},
    {"miCopy", "&Copy Frames", "Copy the selected frames to the clipboard", cmdCopy, "Ctrl+C", false, "edit-copy"},
    {"miPaste", "&Paste Frames", "Insert the frames or picture on the clipboard after the selected frames", cmdPaste,
     "Ctrl+V", false, "edit-paste"},
    {"miSelectAll", "Select &All Frames", "Select All Frames", cmdSelectAll, "Ctrl+A", false, "edit-select-all"},
    {"miFrameUp", "Mo&ve Frame Up", "Move Frame Up", cmdFrameUp, "Alt+Up", false, "go-up"},
    {"miFrameDown", "Move Frame Do&wn", "Move Frame Down", cmdFrameDown, "Alt+Down", false, "go-down"},
    {"miUndo", "&Undo", "Undo the last change", cmdUndo, "Ctrl+Z", false, "edit-undo"},
    {"miRedo", "&Redo", "Redo the change undone last", cmdRedo, "Ctrl+Shift+Z", false, "edit-redo"},
    {"miTimingSpeed", "Change &Speed...", "Change the speed of the selected frames", cmdTimingSpeed, "", false, ""},
    {"miTimingFrameRate", "Set &Frame Rate...", "Set the delays of the selected frames from frames per second",
     cmdTimingFrameRate, "", false, ""},
    {"miTimingReverse", "&Reverse Frames", "Reverse the order of the selected frames", cmdTimingReverse, "", false,
     ""},
    {"miTimingYoyo", "&Yo-yo", "Append the selected frames in reverse order", cmdTimingYoyo, "", false, ""},
    {"miViewPreviewWindow", "&Toggle Preview Window", "Toggle Preview Window", cmdViewPreviewWindow, "", false,
     "view-preview"},
    {"miPlay", "&Play Animation", "Play Animation", cmdPlay, "Ctrl+P", false, "media-playback-start"},
    {"miPause", "Pa&use Animation", "Pause Animation", cmdPause, "Ctrl+Shift+P", false, "media-playback-pause"},
    {"miRewind", "Goto &First Frame", "Goto First Frame", cmdRewind, "", false, "media-skip-backward"},
    {"miZoomFit", "Zoom to &Fit", "Fit the preview to its page", cmdZoomFit, "Ctrl+0", false, "zoom-fit-best"},
    {"miZoom100", "&100 %", "Show the preview at its own size", cmdZoom100, "Ctrl+1", false, "zoom-original"},
    {"miZoom200", "&200 %", "Show the preview at twice its size", cmdZoom200, "Ctrl+2", false, ""},
    {"miZoom400", "&400 %", "Show the preview at four times its size", cmdZoom400, "Ctrl+4", false, ""},
    {"miComposedFrames", "&Composed Frames", "Show each frame over the frames before it, as it plays; clear to see the frame alone",
     cmdComposedFrames, "", false, ""},
    {"miThumbnailsNone", "&No Thumbnails", "Show no thumbnails in the frame list", cmdThumbnailsNone, "", false, ""},
    {"miThumbnailsSmall", "&Small", "Show small thumbnails in the frame list", cmdThumbnailsSmall, "", false, ""},
    {"miThumbnailsMedium", "&Medium", "Show medium thumbnails in the frame list", cmdThumbnailsMedium, "", false,
     ""},
    {"miThumbnailsLarge", "&Large", "Show large thumbnails in the frame list", cmdThumbnailsLarge, "", false, ""},
    {"miPalDefaults", "&Palette Defaults...", "Palette Defaults", cmdPalDefaults, "", true, ""},
    {"miFrameSizeDialog", "&Frame Size Defaults...", "Frame Size Defaults", cmdFrameSizeDialog, "", false, ""},
    {"miHTMLCode", "Get HTML Code...", "Get HTML Code", cmdHTMLCode, "", false, "text-html"},
    {"miOptimize", "Optimize my Animation...", "Optimize my Animation", cmdOptimize, "", false, "system-run"},
    {"miUnoptimize", "&Unoptimize Animation", "Make every frame the whole picture it shows when played, so that frames can be removed or moved freely",
     cmdUnoptimize, "", false, ""},
    {"miImageCrop", "&Crop...", "Cut every frame to a rectangle", cmdImageCrop, "Ctrl+Shift+X", false,
     "transform-crop"},
    {"miImageCropPreview", "Crop on the Previe&w", "Draw the rectangle to crop to on the preview; Enter crops",
     cmdImageCropPreview, "", false, ""},
    {"miImageResize", "Re&size...", "Scale the animation to another size", cmdImageResize, "Ctrl+R", false,
     "transform-scale"},
    {"miImageRotateRight", "&Rotate 90\u00b0 Clockwise", "Turn the animation a quarter to the right",
     cmdImageRotateRight, "", false, "object-rotate-right"},
    {"miImageRotate180", "Rotate &180\u00b0", "Turn the animation upside down", cmdImageRotate180, "", false, ""},
    {"miImageRotateLeft", "Rotate 90\u00b0 Counter-c&lockwise", "Turn the animation a quarter to the left",
     cmdImageRotateLeft, "", false, "object-rotate-left"},
    {"miImageFlipHorizontal", "Flip &Horizontally", "Mirror the animation left to right", cmdImageFlipHorizontal, "",
     false, "object-flip-horizontal"},
    {"miImageFlipVertical", "Flip &Vertically", "Mirror the animation top to bottom", cmdImageFlipVertical, "", false,
     "object-flip-vertical"},
    {"miImageCaption", "Add Ca&ption...", "Write text over the selected frames", cmdImageCaption, "Ctrl+T", false,
     "insert-text"},
    {"miHelpContents", "Help Contents...", "Help Contents", cmdHelpContents, "F1", false, "help-contents"},
    {"miAbout", "&About...", "About", cmdAbout, "", false, "help-about"},
    {"miSupport", "&Support...", "Support", cmdSupport, "", false, "help-faq"},
}};

// A 0 stands between groups of commands, and smnuRecent and smnuTiming mark where a submenu goes.
constexpr int FileMenu[] = {cmdNew,          0, cmdOpen,         smnuRecent,   0, cmdSave, cmdSaveAs, cmdExportVideo, 0,
                            cmdSaveAsFlash, cmdExportImages, 0, cmdImportAVI, cmdImportVideo, cmdRecord, 0, cmdExit};
constexpr int EditMenu[] = {cmdUndo,       cmdRedo,        0,          cmdCut,     cmdCopy,      cmdPaste,
                            cmdDuplicate,  0,              cmdSelectAll, 0,        cmdFrameInsert, cmdFrameRemove,
                            0,             cmdFrameUp,     cmdFrameDown, 0,        smnuTiming};
// The Zoom and Thumbnail submenus sit at the end, after the composed-frames entry.
constexpr int ViewMenu[] = {cmdPlay, cmdPause, cmdRewind, 0, cmdComposedFrames, smnuZoom, smnuThumbnails};
constexpr int TimingMenu[] = {cmdTimingSpeed, cmdTimingFrameRate, 0, cmdTimingReverse, cmdTimingYoyo};
constexpr int ZoomMenu[] = {cmdZoomFit, 0, cmdZoom100, cmdZoom200, cmdZoom400};
constexpr int ThumbnailMenu[] = {cmdThumbnailsNone, 0, cmdThumbnailsSmall, cmdThumbnailsMedium, cmdThumbnailsLarge};

// The order of these entries matches SubmenuLayout's arithmetic: smnuRecent is index 0, and each
// next marker one below it is the next index. Open Recent has an empty list here.
constexpr std::array<TBarLayout, 4> Submenus{{
    {"mnuRecent", "Open &Recent", {}},
    {"mnuTiming", "Timin&g", TimingMenu},
    {"mnuZoom", "&Zoom", ZoomMenu},
    {"mnuThumbnails", "&Thumbnail Size", ThumbnailMenu},
}};
// The Image menu holds crop, resize, rotation, flipping and caption commands.
constexpr int ImageMenu[] = {cmdImageCrop,        cmdImageCropPreview, cmdImageResize,         0,
                             cmdImageRotateRight, cmdImageRotate180,   cmdImageRotateLeft,     0,
                             cmdImageFlipHorizontal, cmdImageFlipVertical, 0,                   cmdImageCaption};
constexpr int ToolsMenu[] = {cmdPalDefaults, cmdFrameSizeDialog, 0, cmdHTMLCode, 0, cmdOptimize, cmdUnoptimize};
constexpr int HelpMenu[] = {cmdHelpContents, cmdSupport, 0, cmdAbout};

constexpr std::array<TBarLayout, 6> Menus{{
    {"mnuFile", "&File", FileMenu},
    {"mnuEdit", "&Edit", EditMenu},
    {"mnuView", "&View", ViewMenu},
    {"mnuImage", "&Image", ImageMenu},
    {"mnuTools", "&Tools", ToolsMenu},
    {"mnuHelp", "&Help", HelpMenu},
}};

} // namespace

// Marks the place of the save drop-down in Toolbar; its entries are SaveMenu, returned by
// ToolbarSaveMenu.
const int cmdSaveDropDown = -1;

namespace {

// The toolbar uses the same 0 grouping as the menus.
constexpr int Toolbar[] = {cmdNew,       0,        cmdOpen,        cmdRecord,      0,          cmdSaveDropDown,      0,
                           cmdHTMLCode,  cmdOptimize, 0,           cmdFrameInsert, cmdFrameRemove, 0,
                           cmdFrameUp,   cmdFrameDown, 0,          cmdViewPreviewWindow, 0,
                           cmdPlay,      cmdPause,  cmdRewind};
constexpr int SaveMenu[] = {cmdSave, cmdSaveAs, 0, cmdSaveAsFlash, cmdExportImages};
// Holds the clipboard, insert, remove and move commands, plus saving frames as pictures.
constexpr int Popup[] = {cmdCut,         cmdCopy,        cmdPaste,   cmdDuplicate, 0,           cmdSelectAll, 0,
                         cmdFrameInsert, cmdFrameRemove, 0,          cmdFrameUp,   cmdFrameDown, 0,
                         cmdExportImages};

} // namespace

// The span views a constant array with static storage, so it stays valid for the whole program.
std::span<const TCommandItem> CommandItems() { return Items; }

// A linear search over the 56 entries that returns the first with the tag, or nullptr when none
// has it.
const TCommandItem* FindCommand(int tag)
{
    for (const TCommandItem& item : Items)
        if (item.tag == tag)
            return &item;
    return nullptr;
}

// Returns the six top-level menus in the order File, Edit, View, Image, Tools, Help.
std::span<const TBarLayout> MainMenuLayout() { return Menus; }

const TBarLayout* SubmenuLayout(int marker)
{
    // For a marker of smnuRecent - 2 the index is 2, which gives mnuZoom. Any marker outside the
    // four gives nullptr.
    const int index = smnuRecent - marker;
    return index >= 0 && index < static_cast<int>(Submenus.size()) ? &Submenus[index] : nullptr;
}

const TBarLayout& ToolbarLayout()
{
    // A function-local static is built once, on the first call, so the returned reference stays
    // valid.
    static const TBarLayout layout{"Toolbar", "Toolbar", Toolbar};
    return layout;
}

const TBarLayout& ToolbarSaveMenu()
{
    // The entries of the drop-down at cmdSaveDropDown in the toolbar.
    static const TBarLayout layout{"btnSaveDropDown", "Save", SaveMenu};
    return layout;
}

const TBarLayout& FramePopupLayout()
{
    // The popup has an empty title.
    static const TBarLayout layout{"pumFrames", "", Popup};
    return layout;
}

} // namespace ui
