#include "ui/MainCommands.h"

#include <array>

namespace ui {

namespace {

constexpr std::array<TCommandItem, 24> Items{{
    {"miNew", "&New", "New", cmdNew, "Ctrl+N", false, "document-new"},
    {"miOpen", "&Open...", "Open", cmdOpen, "Ctrl+O", false, "document-open"},
    {"miExit", "E&xit", "Exit", cmdExit, "", false, "application-exit"},
    {"miSave", "&Save", "Save", cmdSave, "Ctrl+S", false, "document-save"},
    {"miSaveAs", "Save &As...", "Save As", cmdSaveAs, "", false, "document-save-as"},
    {"miSaveAsFlash", "Save As Macromedia Flash (*.swf)", "Save As Macromedia Flash (*.swf)", cmdSaveAsFlash, "",
     true, ""},
    {"miImportAVI", "&Import AVI...", "Import AVI", cmdImportAVI, "", false, "video-x-generic"},
    {"miExportImages", "Save& Individual Frames...", "Save Individual Frames", cmdExportImages, "", true, ""},
    {"miFrameInsert", "&Insert Frame...", "Insert Frame", cmdFrameInsert, "Ctrl+I", false, "list-add"},
    {"miFrameRemove", "&Remove Frame", "Remove Frame", cmdFrameRemove, "Del", false, "list-remove"},
    {"miSelectAll", "Select &All Frames", "Select All Frames", cmdSelectAll, "Ctrl+A", false, "edit-select-all"},
    {"miFrameUp", "Move Frame &Up", "Move Frame Up", cmdFrameUp, "Ctrl+U", false, "go-up"},
    {"miFrameDown", "Move Frame Down", "Move Frame Down", cmdFrameDown, "Ctrl+D", false, "go-down"},
    {"miViewPreviewWindow", "&Toggle Preview Window", "Toggle Preview Window", cmdViewPreviewWindow, "", false,
     "view-preview"},
    {"miPlay", "&Play Animation", "Play Animation", cmdPlay, "Ctrl+P", false, "media-playback-start"},
    {"miPause", "&Pause Animation", "Pause Animation", cmdPause, "Ctrl+X", false, "media-playback-pause"},
    {"miRewind", "Goto &First Frame", "Goto First Frame", cmdRewind, "", false, "media-skip-backward"},
    {"miPalDefaults", "&Palette Defaults...", "Palette Defaults", cmdPalDefaults, "", true, ""},
    {"miFrameSizeDialog", "&Frame Size Defaults...", "Frame Size Defaults", cmdFrameSizeDialog, "", false, ""},
    {"miHTMLCode", "Get HTML Code...", "Get HTML Code", cmdHTMLCode, "", false, "text-html"},
    {"miOptimize", "Optimize my Animation...", "Optimize my Animation", cmdOptimize, "", false, "system-run"},
    {"miHelpContents", "Help Contents...", "Help Contents", cmdHelpContents, "F1", false, "help-contents"},
    {"miAbout", "&About...", "About", cmdAbout, "", false, "help-about"},
    {"miSupport", "&Support...", "Support", cmdSupport, "", false, "help-faq"},
}};

constexpr int FileMenu[] = {cmdNew,          0, cmdOpen,         0, cmdSave, cmdSaveAs, 0,
                            cmdSaveAsFlash, cmdExportImages, 0, cmdImportAVI, 0, cmdExit};
constexpr int EditMenu[] = {cmdSelectAll, 0, cmdFrameInsert, cmdFrameRemove, 0, cmdFrameUp, cmdFrameDown};
constexpr int ViewMenu[] = {cmdPlay, cmdPause, cmdRewind};
constexpr int ToolsMenu[] = {cmdPalDefaults, cmdFrameSizeDialog, 0, cmdHTMLCode, 0, cmdOptimize};
constexpr int HelpMenu[] = {cmdHelpContents, cmdSupport, 0, cmdAbout};

constexpr std::array<TBarLayout, 5> Menus{{
    {"mnuFile", "&File", FileMenu},
    {"mnuEdit", "&Edit", EditMenu},
    {"mnuView", "&View", ViewMenu},
    {"mnuTools", "&Tools", ToolsMenu},
    {"mnuHelp", "&Help", HelpMenu},
}};

} // namespace

const int cmdSaveDropDown = -1;

namespace {

constexpr int Toolbar[] = {cmdNew,       0,        cmdOpen,        0,          cmdSaveDropDown,      0,
                           cmdHTMLCode,  cmdOptimize, 0,           cmdFrameInsert, cmdFrameRemove, 0,
                           cmdFrameUp,   cmdFrameDown, 0,          cmdViewPreviewWindow, 0,
                           cmdPlay,      cmdPause,  cmdRewind};
constexpr int SaveMenu[] = {cmdSave, cmdSaveAs, 0, cmdSaveAsFlash, cmdExportImages};
constexpr int Popup[] = {cmdSelectAll, 0, cmdFrameInsert, cmdFrameRemove, 0, cmdFrameUp, cmdFrameDown};

} // namespace

std::span<const TCommandItem> CommandItems() { return Items; }

const TCommandItem* FindCommand(int tag)
{
    for (const TCommandItem& item : Items)
        if (item.tag == tag)
            return &item;
    return nullptr;
}

std::span<const TBarLayout> MainMenuLayout() { return Menus; }

const TBarLayout& ToolbarLayout()
{
    static const TBarLayout layout{"Toolbar", "Toolbar", Toolbar};
    return layout;
}

const TBarLayout& ToolbarSaveMenu()
{
    static const TBarLayout layout{"btnSaveDropDown", "Save", SaveMenu};
    return layout;
}

const TBarLayout& FramePopupLayout()
{
    static const TBarLayout layout{"pumFrames", "", Popup};
    return layout;
}

} // namespace ui
