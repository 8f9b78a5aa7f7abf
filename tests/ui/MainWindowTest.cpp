// The main window's command surface and enabling rules, driven through the real widgets.
#include "UiTestSupport.h"

#include "support/GifBuilder.h"

#include "ui/AboutLoopcraftForm.h"
#include "ui/FrameListView.h"
#include "ui/GifMainForm.h"
#include "platform/Services.h"
#include "ui/GifPreviewForm.h"
#include "ui/ImageControl.h"
#include "ui/MainCommands.h"
#include "ui/ShellUtils.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <map>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace ui;

// One row of the command table. The hint must equal both the status tip and the tool tip. The tag
// must be both the action's data and the key that window.Action finds it by. An empty shortcut
// string parses to an empty QKeySequence, so such an item must have no shortcut at all.
struct ExpectedItem {
    const char* name;
    const char* caption;
    const char* hint;
    int tag;
    const char* shortcut;
    // Items with false here are hidden. The enabling test below skips hidden items, since Qt
    // reports a hidden action as disabled.
    bool shown;
};

// The command table as the product defines it, written out independently of the window's own.
const ExpectedItem ExpectedItems[] = {
    {"miNew", "&New", "New", 101, "Ctrl+N", true},
    {"miOpen", "&Open...", "Open", 102, "Ctrl+O", true},
    {"miExit", "E&xit", "Exit", 103, "", true},
    {"miSave", "&Save", "Save", 104, "Ctrl+S", true},
    {"miSaveAs", "Save &As...", "Save As", 105, "", true},
    {"miSaveAsFlash", "Save As Macromedia Flash (*.swf)", "Save As Macromedia Flash (*.swf)", 106, "", false},
    {"miImportAVI", "&Import AVI...", "Import AVI", 107, "", true},
    {"miRecord", "Re&cord Screen...", "Record the screen or a region of it as a new animation", 109, "Ctrl+Shift+R",
     true},
    {"miImportVideo", "Import &Video...", "Make an animation of a range of a video (MP4, WebM, MKV, MOV, AVI, WebP)",
     110, "", true},
    {"miExportVideo", "Ex&port As...", "Write the animation as animated WebP or PNG, or as MP4 or WebM video", 111, "",
     true},
    {"miExportImages", "Save Individual &Frames...", "Save each frame as a picture file", 108, "", true},
    {"miFrameInsert", "&Insert Frame...", "Insert Frame", 201, "Ctrl+I", true},
    {"miFrameRemove", "Re&move Frame", "Remove Frame", 202, "Del", true},
    {"miDuplicate", "&Duplicate Frame", "Insert a copy of the selected frames after them", 212, "Ctrl+D", true},
    {"miCut", "Cu&t Frames", "Move the selected frames to the clipboard", 213, "Ctrl+X", true},
    {"miCopy", "&Copy Frames", "Copy the selected frames to the clipboard", 214, "Ctrl+C", true},
    {"miPaste", "&Paste Frames", "Insert the frames or picture on the clipboard after the selected frames", 215,
     "Ctrl+V", true},
    {"miSelectAll", "Select &All Frames", "Select All Frames", 203, "Ctrl+A", true},
    {"miFrameUp", "Mo&ve Frame Up", "Move Frame Up", 204, "Alt+Up", true},
    {"miFrameDown", "Move Frame Do&wn", "Move Frame Down", 205, "Alt+Down", true},
    {"miUndo", "&Undo", "Undo the last change", 206, "Ctrl+Z", true},
    {"miRedo", "&Redo", "Redo the change undone last", 207, "Ctrl+Shift+Z", true},
    {"miTimingSpeed", "Change &Speed...", "Change the speed of the selected frames", 208, "", true},
    {"miTimingFrameRate", "Set &Frame Rate...", "Set the delays of the selected frames from frames per second", 209,
     "", true},
    {"miTimingReverse", "&Reverse Frames", "Reverse the order of the selected frames", 210, "", true},
    {"miTimingYoyo", "&Yo-yo", "Append the selected frames in reverse order", 211, "", true},
    {"miViewPreviewWindow", "&Toggle Preview Window", "Toggle Preview Window", 301, "", true},
    {"miPlay", "&Play Animation", "Play Animation", 302, "Ctrl+P", true},
    {"miPause", "Pa&use Animation", "Pause Animation", 303, "Ctrl+Shift+P", true},
    {"miRewind", "Goto &First Frame", "Goto First Frame", 304, "", true},
    {"miZoomFit", "Zoom to &Fit", "Fit the preview to its page", 305, "Ctrl+0", true},
    {"miZoom100", "&100 %", "Show the preview at its own size", 306, "Ctrl+1", true},
    {"miZoom200", "&200 %", "Show the preview at twice its size", 307, "Ctrl+2", true},
    {"miZoom400", "&400 %", "Show the preview at four times its size", 308, "Ctrl+4", true},
    {"miComposedFrames", "&Composed Frames",
     "Show each frame over the frames before it, as it plays; clear to see the frame alone", 314, "", true},
    {"miThumbnailsNone", "&No Thumbnails", "Show no thumbnails in the frame list", 310, "", true},
    {"miThumbnailsSmall", "&Small", "Show small thumbnails in the frame list", 311, "", true},
    {"miThumbnailsMedium", "&Medium", "Show medium thumbnails in the frame list", 312, "", true},
    {"miThumbnailsLarge", "&Large", "Show large thumbnails in the frame list", 313, "", true},
    {"miPalDefaults", "&Palette Defaults...", "Palette Defaults", 401, "", false},
    {"miFrameSizeDialog", "&Frame Size Defaults...", "Frame Size Defaults", 402, "", true},
    {"miHTMLCode", "Get HTML Code...", "Get HTML Code", 403, "", true},
    {"miOptimize", "Optimize my Animation...", "Optimize my Animation", 404, "", true},
    {"miUnoptimize", "&Unoptimize Animation",
     "Make every frame the whole picture it shows when played, so that frames can be removed or moved freely", 405, "",
     true},
    {"miImageCrop", "&Crop...", "Cut every frame to a rectangle", 601, "Ctrl+Shift+X", true},
    {"miImageCropPreview", "Crop on the Previe&w", "Draw the rectangle to crop to on the preview; Enter crops", 609, "",
     true},
    {"miImageResize", "Re&size...", "Scale the animation to another size", 602, "Ctrl+R", true},
    {"miImageRotateRight", "&Rotate 90\u00b0 Clockwise", "Turn the animation a quarter to the right", 603, "", true},
    {"miImageRotate180", "Rotate &180\u00b0", "Turn the animation upside down", 604, "", true},
    {"miImageRotateLeft", "Rotate 90\u00b0 Counter-c&lockwise", "Turn the animation a quarter to the left", 605, "",
     true},
    {"miImageFlipHorizontal", "Flip &Horizontally", "Mirror the animation left to right", 606, "", true},
    {"miImageFlipVertical", "Flip &Vertically", "Mirror the animation top to bottom", 607, "", true},
    {"miImageCaption", "Add Ca&ption...", "Write text over the selected frames", 608, "Ctrl+T", true},
    {"miHelpContents", "Help Contents...", "Help Contents", 501, "F1", true},
    {"miAbout", "&About...", "About", 502, "", true},
    {"miSupport", "&Support...", "Support", 504, "", true},
};

// A bar's items as "name name | name": groups split by separators, hidden items included.
std::string Describe(const QList<QAction*>& actions)
{
    // Builds the text item by item. Before every item but the first it adds " |" for a separator
    // or " " for an action. For [a, separator, b] this gives "a", then "a |", then "a | ", then "a
    // | b". A leading separator adds nothing, because text is still empty when it is met.
    std::string text;
    for (const QAction* action : actions) {
        if (!text.empty())
            text += action->isSeparator() ? " |" : " ";
        if (action->isSeparator())
            continue;
        std::string name = action->objectName().toStdString();
        // An action with no object name still shows as "?", so it fails the comparison instead of
        // dropping out of it.
        if (name.empty())
            name = "?";
        // After a separator mark or a space the name is appended directly, so words are never
        // joined without a gap.
        if (text.empty() || text.back() == '|' || text.back() == ' ')
            text += name;
        else
            text += " " + name;
    }
    return text;
}

// Each test gets a newly built main window and its own temporary folder.
class MainWindow : public ::testing::Test {
protected:
    TfrmGifMain window;

    // Holds the "a.gif" that SetEntries writes. The folder and its contents are removed when the
    // fixture is destroyed.
    QTemporaryDir folder;

    // A document of count 10 x 10 frames ("a.gif"), or none, with the selected entries.
    void SetEntries(int count, const std::vector<int>& selected)
    {
        // Clearing first means each call starts with no document, even when count is 0 and nothing
        // is opened.
        window.Model().Clear();
        if (count > 0) {
            testsupport::GifBuilder gif;
            // Each call builds a 10 x 10 screen with a two-grey table. Frame i is filled with
            // index i % 2, so frames alternate between the two greys.
            gif.Screen(10, 10).GlobalTable(testsupport::Greys(2));
            for (int i = 0; i < count; ++i)
                gif.Image(0, 0, 10, 10, testsupport::ByteVector(100, static_cast<std::uint8_t>(i % 2)));
            // The same path is overwritten on every call, so a test may call SetEntries several
            // times.
            const std::string file = folder.filePath("a.gif").toStdString();
            testsupport::WriteFile(file, gif.Trailer().Bytes());
            // A failed ASSERT here returns only from SetEntries. The calling test then goes on,
            // and its own checks report the failure.
            ASSERT_TRUE(window.Model().Open(file));
        }
        // Rows are selected after the file is opened, so the indices refer to the frames just
        // loaded.
        uitest::SelectRows(*window.lvFiles, selected);
    }
};

TEST_F(MainWindow, EveryCommandItemHasItsCaptionHintTagAndShortcut)
{
    // Comparing the counts first makes an extra or missing command fail even when every listed
    // item is found.
    ASSERT_EQ(CommandItems().size(), std::size(ExpectedItems));
    for (const ExpectedItem& expected : ExpectedItems) {
        SCOPED_TRACE(expected.name);
        QAction* action = window.findChild<QAction*>(expected.name);
        ASSERT_NE(action, nullptr);
        // The object name and the tag must lead to the same QAction, so the table and the window's
        // tag lookup agree.
        EXPECT_EQ(action, window.Action(expected.tag));
        EXPECT_EQ(action->text().toStdString(), expected.caption);
        EXPECT_EQ(action->statusTip().toStdString(), expected.hint);
        EXPECT_EQ(action->toolTip().toStdString(), expected.hint);
        EXPECT_EQ(action->data().toInt(), expected.tag);
        // Shortcuts are given in the portable text form, for example "Ctrl+Shift+R". They are
        // parsed into a QKeySequence before comparing.
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(expected.shortcut)));
        EXPECT_EQ(action->isVisible(), expected.shown);
    }
}

// Alt with a letter reaches one thing in the window: a menu of the bar or a control of the
// panel. Two owners of a letter make Alt+letter alternate between them.
TEST_F(MainWindow, EachAltLetterOpensOneMenuOrControl)
{
    // Maps each lowercased mnemonic letter to every text that claims it.
    std::map<QChar, std::vector<std::string>> owners;
    const auto note = [&owners](const QString& text) {
        // Only the first '&' counts. A "&&" is a literal ampersand, and an '&' at the very end
        // marks nothing. For example, "E&xit" records 'x'.
        const qsizetype at = text.indexOf('&');
        if (at >= 0 && at + 1 < text.size() && text[at + 1] != '&')
            owners[text[at + 1].toLower()].push_back(text.toStdString());
    };
    for (const QAction* menu : window.menuBar()->actions())
        note(menu->text());
    // Panel buttons and labels carry letters too, for example a label whose '&' moves focus to a
    // field.
    for (const QAbstractButton* button : window.pnlProperties->findChildren<QAbstractButton*>())
        note(button->text());
    for (const QLabel* label : window.pnlProperties->findChildren<QLabel*>())
        note(label->text());
    // Each letter must have exactly one owner across the bar and the panel.
    for (const auto& [letter, texts] : owners)
        EXPECT_EQ(texts.size(), 1u) << "Alt+" << letter.toLatin1() << " belongs to " << ::testing::PrintToString(texts);
    // The six menu titles can give at most six letters, so this also needs at least two letters
    // from the panel. It stops the test from passing when the scan finds nothing.
    EXPECT_GE(owners.size(), 8u) << "the menus and the panel's fields have their letters";
}

// Inside a menu, a letter that two items share selects neither at once.
TEST_F(MainWindow, EachMenuGivesEveryLetterToOneItem)
{
    // Checks each QMenu found under the window, submenus included, each on its own.
    for (const QMenu* menu : window.findChildren<QMenu*>()) {
        std::map<QChar, std::vector<std::string>> owners;
        for (const QAction* action : menu->actions()) {
            const QString text = action->text();
            const qsizetype at = text.indexOf('&');
            // Hidden items cannot be chosen by letter, so their letters are not counted.
            if (action->isVisible() && at >= 0 && at + 1 < text.size() && text[at + 1] != '&')
                owners[text[at + 1].toLower()].push_back(text.toStdString());
        }
        for (const auto& [letter, texts] : owners)
            EXPECT_EQ(texts.size(), 1u) << menu->objectName().toStdString() << ": " << letter.toLatin1() << " in "
                                        << ::testing::PrintToString(texts);
    }
}

TEST_F(MainWindow, MenusToolbarAndPopupGroupTheItemsAsDesigned)
{
    const QList<QAction*> menus = window.menuBar()->actions();
    // There must be exactly six top-level menus, because the loop below indexes six captions and
    // six contents.
    ASSERT_EQ(menus.size(), 6);
    const char* captions[] = {"&File", "&Edit", "&View", "&Image", "&Tools", "&Help"};
    const char* contents[] = {
        "miNew | miOpen mnuRecent | miSave miSaveAs miExportVideo | miSaveAsFlash miExportImages | miImportAVI miImportVideo "
        "miRecord | miExit",
        "miUndo miRedo | miCut miCopy miPaste miDuplicate | miSelectAll | miFrameInsert miFrameRemove | miFrameUp "
        "miFrameDown | mnuTiming",
        "miPlay miPause miRewind | miComposedFrames mnuZoom mnuThumbnails",
        "miImageCrop miImageCropPreview miImageResize | miImageRotateRight miImageRotate180 miImageRotateLeft | miImageFlipHorizontal "
        "miImageFlipVertical | miImageCaption",
        "miPalDefaults miFrameSizeDialog | miHTMLCode | miOptimize miUnoptimize",
        "miHelpContents miSupport | miAbout",
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(menus[i]->text().toStdString(), captions[i]);
        // menus[i]->menu() is the drop-down behind each bar title. Its separators show as '|' in
        // the expected text.
        EXPECT_EQ(Describe(menus[i]->menu()->actions()), contents[i]);
    }
    const std::pair<const char*, const char*> submenus[] = {
        {"mnuTiming", "miTimingSpeed miTimingFrameRate | miTimingReverse miTimingYoyo"},
        {"mnuZoom", "miZoomFit | miZoom100 miZoom200 miZoom400"},
        {"mnuThumbnails", "miThumbnailsNone | miThumbnailsSmall miThumbnailsMedium miThumbnailsLarge"},
    };
    for (const auto& [name, items] : submenus) {
        // Submenus are found by object name, wherever they sit in the menu tree.
        const QMenu* submenu = window.findChild<QMenu*>(name);
        ASSERT_NE(submenu, nullptr) << name;
        EXPECT_EQ(Describe(submenu->actions()), items) << name;
    }

    // The toolbar's drop-down stands in its place as a widget action; its menu holds the rest.
    QToolBar* toolbar = window.findChild<QToolBar*>("Toolbar");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->windowTitle().toStdString(), "Toolbar");
    // Works like Describe, except that the Save drop-down widget is spelled out as "Save[its
    // menu]" instead of by its object name.
    std::string bar;
    for (QAction* action : toolbar->actions()) {
        if (!bar.empty())
            bar += action->isSeparator() ? " |" : " ";
        if (action->isSeparator())
            continue;
        // The toolbar makes a widget for each action, so the check compares the widget with the
        // drop-down button rather than testing for null.
        if (QWidget* widget = toolbar->widgetForAction(action); widget == window.btnSaveDropDown)
            bar += "Save[" + Describe(window.btnSaveDropDown->menu()->actions()) + "]";
        else
            bar += action->objectName().toStdString();
    }
    // The Save group lists the hidden Flash item as well, because Describe includes hidden
    // actions.
    EXPECT_EQ(bar, "miNew | miOpen miRecord | Save[miSave miSaveAs | miSaveAsFlash miExportImages] | miHTMLCode miOptimize "
                   "| miFrameInsert miFrameRemove | miFrameUp miFrameDown | miViewPreviewWindow | miPlay miPause "
                   "miRewind");
    // The drop-down must show only its icon: either it has no text, or its style shows icons only.
    EXPECT_TRUE(window.btnSaveDropDown->text().isEmpty() ||
                window.btnSaveDropDown->toolButtonStyle() == Qt::ToolButtonIconOnly);

    // The frame list's popup menu repeats the frame-editing commands from Edit and adds Save
    // Individual Frames.
    EXPECT_EQ(Describe(window.pumFrames->actions()), "miCut miCopy miPaste miDuplicate | miSelectAll | miFrameInsert "
                                                     "miFrameRemove | miFrameUp miFrameDown | miExportImages");
}

// One window state and what it should enable. entries is the number of frames written and opened,
// and selected is the set of rows picked in the list.
struct StateCase {
    const char* name;
    bool hasDocument;
    bool playing;
    int entries;
    std::vector<int> selected;
    std::set<int> enabled; // among the commands whose state depends on the window
    // Checked through spinDelay and cboDisposal.
    bool frameFields;      // delay and disposal controls
};

TEST_F(MainWindow, CommandsAreEnabledByTheWindowState)
{
    // These are the sixteen commands whose enabled state each case spells out in full. Any of them
    // missing from a case's enabled set must be disabled.
    const std::set<int> dependent = {cmdPlay,         cmdPause,     cmdRewind,      cmdSave,        cmdSaveAs,
                                     cmdSaveAsFlash,  cmdExportImages, cmdHTMLCode, cmdOptimize,    cmdFrameRemove,
                                     cmdFrameInsert,  cmdFrameUp,   cmdFrameDown,   cmdCut,         cmdCopy,
                                     cmdDuplicate};
    // Every case with a document can save and export, so with() adds these four to the set it is
    // given.
    const std::set<int> saving = {cmdSave, cmdSaveAs, cmdSaveAsFlash, cmdExportImages};
    // The tags are taken by value, so each case gets its own set and saving stays unchanged.
    const auto with = [&saving](std::set<int> tags) {
        tags.insert(saving.begin(), saving.end());
        return tags;
    };
    // Read the cases against each other. With the first of three frames selected, Move Up is off.
    // With the last selected, Move Down is off. With two selected, both are off. During play,
    // Pause replaces Play. The last case keeps frame editing but has no saving, playing or HTML
    // commands.
    const StateCase cases[] = {
        {"empty window", false, false, 0, {}, {cmdFrameInsert}, false},
        {"document, nothing selected", true, false, 3, {}, with({cmdPlay, cmdRewind}), false},
        // The last frame cannot be removed, so Remove and Cut do not offer it.
        {"the only frame selected", true, false, 1, {0},
         with({cmdRewind, cmdHTMLCode, cmdOptimize, cmdFrameInsert, cmdCopy, cmdDuplicate}), true},
        {"middle frame selected", true, false, 3, {1},
         with({cmdPlay, cmdRewind, cmdHTMLCode, cmdOptimize, cmdFrameRemove, cmdFrameInsert, cmdFrameUp, cmdFrameDown,
               cmdCut, cmdCopy, cmdDuplicate}),
         true},
        {"first frame selected", true, false, 3, {0},
         with({cmdPlay, cmdRewind, cmdHTMLCode, cmdOptimize, cmdFrameRemove, cmdFrameInsert, cmdFrameDown, cmdCut,
               cmdCopy, cmdDuplicate}),
         true},
        {"two selected", true, false, 3, {1, 2},
         with({cmdPlay, cmdRewind, cmdHTMLCode, cmdOptimize, cmdFrameRemove, cmdFrameInsert, cmdCut, cmdCopy,
               cmdDuplicate}),
         true},
        {"playing", true, true, 3, {2},
         with({cmdPause, cmdRewind, cmdHTMLCode, cmdOptimize, cmdFrameRemove, cmdFrameInsert, cmdFrameUp, cmdCut,
               cmdCopy, cmdDuplicate}),
         true},
        {"entries without a document", false, false, 2, {0},
         {cmdFrameRemove, cmdFrameInsert, cmdFrameDown, cmdCut, cmdCopy, cmdDuplicate}, true},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters. Opening the file comes first, then SetHasDocument overrides what
        // opening left, which lets a case have entries without a document. Playing is set next,
        // and UpdateCommandStates then recomputes everything from these values.
        SetEntries(c.entries, c.selected);
        window.Model().SetHasDocument(c.hasDocument);
        window.FPlaying = c.playing;
        window.UpdateCommandStates();
        // Never-shown items cannot be enabled in Qt's sense (a hidden action is disabled).
        for (const int tag : dependent) {
            if (window.Action(tag)->isVisible()) {
                EXPECT_EQ(window.Action(tag)->isEnabled(), c.enabled.count(tag) == 1) << "command " << tag;
            }
        }
        // The Image menu works on the whole animation, whatever is selected.
        for (const int tag : {cmdImageCrop, cmdImageCropPreview, cmdImageResize, cmdImageRotateRight, cmdImageRotate180,
                              cmdImageRotateLeft, cmdImageFlipHorizontal, cmdImageFlipVertical, cmdImageCaption})
            EXPECT_EQ(window.Action(tag)->isEnabled(), c.hasDocument && c.entries > 0) << "command " << tag;
        // These stay enabled in every state, including the empty window.
        for (const int tag : {cmdNew, cmdOpen, cmdExit, cmdImportAVI, cmdSelectAll, cmdViewPreviewWindow,
                              cmdFrameSizeDialog, cmdHelpContents, cmdAbout, cmdSupport})
            EXPECT_TRUE(window.Action(tag)->isEnabled()) << "command " << tag;
        EXPECT_EQ(window.pnlProperties->isEnabled(), c.hasDocument);
        EXPECT_EQ(window.pcPreview->isEnabled(), c.hasDocument);
        // The delay field needs both frame fields and a document. With entries but no document, it
        // is disabled.
        EXPECT_EQ(window.spinDelay->isEnabled(), c.frameFields && c.hasDocument);
        // isEnabledTo(pnlProperties) ignores the panel's own state. So with entries but no
        // document, the combo itself stays enabled even though the disabled panel greys it out.
        EXPECT_EQ(window.cboDisposal->isEnabledTo(window.pnlProperties), c.frameFields);
    }
}

TEST_F(MainWindow, CaptionFollowsTheFileName)
{
    // With no file name, the title ends in "[UNTITLED]".
    EXPECT_EQ(window.windowTitle().toStdString(), "Tollbeck Loopcraft Version 7.0 - [UNTITLED]");
    window.Model().SetFileName("/home/user/Images/ball.gif");
    // The caption is recomputed only when UpdateCaption is called after the file name changes. It
    // then shows the full path after " - ".
    window.UpdateCaption();
    EXPECT_EQ(window.windowTitle().toStdString(), "Tollbeck Loopcraft Version 7.0 - /home/user/Images/ball.gif");
    // The desktop appends an application display name to every title that does not end with
    // it, which showed the program's name twice: none is set, and boxes take the program's title.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    // The same text comes before " - " in the window title above.
    EXPECT_EQ(platform::ApplicationTitle(), "Tollbeck Loopcraft Version 7.0");
}

TEST_F(MainWindow, StatusTextGoesToValidPanelsOnly)
{
    // Index 1 is valid. Indices 3 and -1 must change nothing, neither the panels around them nor
    // panel 1's "Loading".
    window.SetStatusText("Loading", 1);
    window.SetStatusText("ignored", 3);
    window.SetStatusText("ignored", -1);
    EXPECT_EQ(window.StatusText(1).toStdString(), "Loading");
    EXPECT_TRUE(window.StatusText(0).isEmpty());
    EXPECT_TRUE(window.StatusText(2).isEmpty());
}

TEST_F(MainWindow, SelectAllSelectsEveryEntry)
{
    // Four frames are opened with only row 1 selected. Select All must then add rows 0, 2 and 3.
    SetEntries(4, {1});
    window.Action(cmdSelectAll)->trigger();
    EXPECT_EQ(window.lvFiles->selectionModel()->selectedRows().size(), 4);
    // SelectedIndexes reports the rows in ascending order.
    EXPECT_EQ(window.SelectedIndexes(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(MainWindow, HelpAndSupportOpenTheLocalHelpPage)
{
    std::vector<std::string> opened;
    // Records each target the window asks the desktop to open, while the opener object is in
    // scope. 42 is simply the value the recorder returns.
    TScopedDesktopOpener opener([&opened](const std::string& target) {
        opened.push_back(target);
        return 42;
    });
    window.Action(cmdHelpContents)->trigger();
    window.Action(cmdSupport)->trigger();
    ASSERT_EQ(opened.size(), 2u);
    // Help Contents opens the help page under the application folder, with nothing added to the
    // path.
    EXPECT_EQ(opened[0], platform::AppFolder() + "help/index.html");
    // rfind with position 0 tests for a prefix: Support opens the same page with some fragment
    // after '#'. The fragment itself is not checked.
    EXPECT_EQ(opened[1].rfind(platform::AppFolder() + "help/index.html#", 0), 0u);
}

TEST_F(MainWindow, AboutShowsTheBoxModallyAndOkClosesIt)
{
    bool seen = false;
    std::string title;
    // Sets up a handler for the next About box to open. It reads the box's title and heading, then
    // clicks OK. seen records that the box appeared.
    uitest::AnswerNextDialog<TfrmAboutLoopcraft>(
        [&title](TfrmAboutLoopcraft& box) {
            title = box.windowTitle().toStdString() + " / " + box.lblTitle->text().toStdString();
            box.btnOk->click();
        },
        &seen);
    window.Action(cmdAbout)->trigger();
    EXPECT_TRUE(seen);
    EXPECT_EQ(title, "About Tollbeck Loopcraft / Tollbeck Loopcraft 7.0");
    // No modal widget remains once trigger returns, so clicking OK closed the box.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainWindow, ExitClosesTheWindow)
{
    window.show();
    // Waits until the window is actually shown, so that a hidden window afterwards can only come
    // from Exit.
    ASSERT_TRUE(uitest::WaitFor([this] { return window.isVisible(); }));
    window.Action(cmdExit)->trigger();
    // This is checked right after trigger, with no wait, so Exit hides the window at once.
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindow, TogglePreviewWindowKeepsOneWindow)
{
    // The first toggle creates the preview window and shows it.
    window.Action(cmdViewPreviewWindow)->trigger();
    TfrmGifPreview* preview = PreviewWindow();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->windowTitle().toStdString(), "Preview");

    // The second toggle keeps the same object but hides it and clears its picture.
    window.Action(cmdViewPreviewWindow)->trigger();
    EXPECT_EQ(PreviewWindow(), preview);
    EXPECT_FALSE(preview->isVisible());
    EXPECT_EQ(preview->imgPreview->Picture().Graphic(), nullptr);

    window.Action(cmdViewPreviewWindow)->trigger();
    EXPECT_EQ(PreviewWindow(), preview);
    EXPECT_TRUE(preview->isVisible());
    // The window shown again is the same one, and it appears only once among the top-level
    // widgets.
    EXPECT_EQ(QApplication::topLevelWidgets().count(preview), 1);

    // Closing frees it and clears the reference; the next toggle makes a new one.
    preview->close();
    // Closing frees the window later, so the test waits until the global reference is cleared.
    ASSERT_TRUE(uitest::WaitFor([] { return PreviewWindow() == nullptr; }));
    // With no window left, toggling creates a new one and returns true. FreePreviewWindow then
    // releases it before the test ends.
    EXPECT_TRUE(TogglePreviewWindow(&window));
    FreePreviewWindow();
}

} // namespace
