// The small shared windows and helpers: progress window, list box extent, shell helpers.
#include "UiTestSupport.h"

#include "platform/Services.h"
#include "ui/ListBoxHrz.h"
#include "ui/ProgressForm.h"
#include "ui/ShellUtils.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

using namespace ui;

// The expected results fit a 1-based position counted from the start point, with 0 for not found.
// Starts of 0 and -3 act as the beginning. From start 5, " cd - ef" is left, and " - " begins at
// its fourth character, giving 4.
TEST(StringHelpers, PosFromAndRightChars)
{
    struct Case {
        const char* text;
        const char* part;
        int start;
        int expected;
    } cases[] = {
        {"Frame 3 - a.gif", " - ", 0, 8},  {"Frame 3 - a.gif", " - ", 1, 8}, {"Frame 3 - a.gif", "x", 0, 0},
        {"ab - cd - ef", " - ", 5, 4},     {"ab - cd - ef", " - ", -3, 3},   {"abc", "c", 9, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PosFrom(c.text, c.part, c.start), c.expected) << c.text << " " << c.start;

    // RightChars gives the last n characters, the whole string when n equals the length, and an
    // empty string when n is 0 or past the length.
    EXPECT_EQ(RightChars("Frame", 2).toStdString(), "me");
    EXPECT_EQ(RightChars("Frame", 5).toStdString(), "Frame");
    EXPECT_TRUE(RightChars("Frame", 6).isEmpty());
    EXPECT_TRUE(RightChars("Frame", 0).isEmpty());
}

TEST(ShellHelpers, LongPathsAreRefusedWithANoticeBeforeTheDesktopIsAsked)
{
    platform::TRecordingServices services;
    platform::TScopedServices scope(services);
    std::vector<std::string> opened;
    // The scoped opener stands in for the desktop. It logs each target and returns 42, so a
    // pass-through shows as that value.
    TScopedDesktopOpener opener([&opened](const std::string& target) {
        opened.push_back(target);
        return 42;
    });

    // A 255-character path reaches the opener, returns its result and shows nothing.
    EXPECT_EQ(ShellOpen(std::string(255, 'a'), "", "", SW_SHOWNOACTIVATE), 42);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(services.Messages.empty());

    // Too long: the notice, then the report of code 2 as OpenDocument gives it.
    OpenDocument(std::string(256, 'a'), nullptr);
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_EQ(services.Messages.size(), 2u);
    // The notice about the 255-character limit comes first, then the shell error report as a
    // warning with the caption Error.
    EXPECT_EQ(services.Messages[0].Text,
              "The path to the file is too long, please ensure the path is less than 255 characters.");
    EXPECT_EQ(services.Messages[1].Text, "Unable to execute file:\n\nThe specified file was not found.");
    EXPECT_EQ(services.Messages[1].Caption, "Error");
    EXPECT_EQ(services.Messages[1].Kind, platform::TMsgDlgType::mtWarning);
}

// Code 0 has its own text, while 1 and 4 fall back to the unknown-error text. The cases 33 and 42
// show nothing. Each case clears the log first, so the counts are per code.
TEST(ShellHelpers, ReportShellErrorTextsByCode)
{
    platform::TRecordingServices services;
    platform::TScopedServices scope(services);
    const std::string unknown = "An unknown error occurred when trying to load file in associated application.";
    struct Case {
        int code;
        std::string text; // empty: nothing shown
    } cases[] = {
        {0, "The operating system is out of memory or resources."},
        {1, unknown},
        {4, unknown},
        {31, "There is no application associated with the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
        {33, ""},
        {42, ""},
    };
    for (const Case& c : cases) {
        services.Messages.clear();
        ReportShellError(c.code, nullptr);
        if (c.text.empty()) {
            EXPECT_TRUE(services.Messages.empty()) << c.code;
        } else {
            ASSERT_EQ(services.Messages.size(), 1u) << c.code;
            EXPECT_EQ(services.Messages[0].Text, "Unable to execute file:\n\n" + c.text);
        }
    }
}

TEST(ShellHelpers, TheDesktopOpenerReportsAMissingFile)
{
    // The real opener: a missing local file is code 2 without asking the desktop.
    EXPECT_EQ(ShellOpen("/nonexistent/folder/help.html", "", "", SW_SHOWNOACTIVATE), 2);
}

TEST(ProgressWindow, CancelAnswersWithoutClosing)
{
    TfrmProgress progress;
    progress.show();
    EXPECT_EQ(progress.btnCancel->text().toStdString(), "Cancel");
    EXPECT_TRUE(progress.btnCancel->isDefault());
    EXPECT_EQ(progress.prgBar->minimum(), 0);
    EXPECT_EQ(progress.prgBar->maximum(), 100);
    // isVisibleTo checks against the shown window, so the label is hidden, not just waiting for
    // its parent to appear.
    EXPECT_FALSE(progress.lblProgress->isVisibleTo(&progress));
    EXPECT_TRUE(progress.windowFlags().testFlag(Qt::FramelessWindowHint));

    EXPECT_EQ(progress.ModalResult(), TfrmProgress::mrNone);
    // Cancel only sets ModalResult to mrCancel. The window stays open.
    progress.btnCancel->click();
    EXPECT_EQ(progress.ModalResult(), TfrmProgress::mrCancel);
    EXPECT_TRUE(progress.isVisible());
}

TEST(ListBoxHrz, ExtentFollowsTheWidestLine)
{
    TListBoxHrz list;
    list.resize(120, 80);
    list.show();
    const QFontMetrics metrics = list.fontMetrics();
    // The expected extent is the text width of the widest line plus "XX", plus a tab of eight
    // average characters.
    const int tab = metrics.averageCharWidth() * 8;
    const QString wide = QString(60, 'W');
    const QString narrow = QStringLiteral("short.gif");

    list.addItem(narrow);
    EXPECT_EQ(list.CurrentWidth(), metrics.horizontalAdvance(narrow + "XX") + tab);
    list.addItem(wide);
    EXPECT_EQ(list.CurrentWidth(), metrics.horizontalAdvance(wide + "XX") + tab);
    EXPECT_GT(list.horizontalScrollBar()->maximum(), 0);

    // takeItem gives up ownership, so the item is deleted here. Removing the widest line shrinks
    // the extent back to the narrow one, and clearing the list sets it to 0.
    delete list.takeItem(1);
    EXPECT_EQ(list.CurrentWidth(), metrics.horizontalAdvance(narrow + "XX") + tab);
    list.clear();
    EXPECT_EQ(list.CurrentWidth(), 0);
}

} // namespace
