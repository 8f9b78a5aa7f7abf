// The frame size question and the palette defaults: what they show from the stored settings and
// what they store back.
#include "DialogTestSupport.h"
#include "UiTestSupport.h"

#include "ui/FrameSizeForm.h"
#include "ui/PalettePromptForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

using namespace ui;
using uitest::DialogTest;
using uitest::TDialogAnswer;

// Stored reads one value under the fixture's Key from the fixture's settings, and returns nullopt
// when it was never written.
class FrameSizeQuestion : public DialogTest {
protected:
    std::optional<std::string> Stored(const char* name) const { return settings.Value(Key, name); }
};

TEST_F(FrameSizeQuestion, AStoredDefaultAnswersInsertionsWithoutAskingOrWriting)
{
    // Both stored trim answers are tried. With ClipDefault at "1", the stored ClipFrame is the
    // answer for insertions.
    for (const bool trim : {true, false}) {
        settings.SetValue(Key, "ClipDefault", "1");
        settings.SetValue(Key, "ClipFrame", trim ? "1" : "0");
        // If the dialog were shown this would reject it. Seen staying false proves it never
        // opened.
        TDialogAnswer<TfrmFrameSize> unexpected([](TfrmFrameSize& dialog) { dialog.reject(); });
        const TFrameSizeAnswer answer = AskFrameSizeAction(false);
        EXPECT_FALSE(unexpected.Seen());
        EXPECT_EQ(answer.Result, QDialog::Accepted);
        EXPECT_EQ(answer.Trim, trim);
        // Only the two values set above exist, so answering from the stored default writes
        // nothing.
        EXPECT_EQ(settings.ValueCount(Key), 2);
    }
}

// Passing true, as the menu does, shows the dialog even with a stored default. The dialog shows
// the stored trim and default ticks.
TEST_F(FrameSizeQuestion, TheMenuStillAsksAndCancelStoresTheBoxAndNoTrim)
{
    settings.SetValue(Key, "ClipDefault", "1");
    settings.SetValue(Key, "ClipFrame", "1");
    bool trimShown = false, defaultShown = false;
    TDialogAnswer<TfrmFrameSize> cancel([&](TfrmFrameSize& dialog) {
        trimShown = dialog.optTrim->isChecked();
        defaultShown = dialog.chkDefault->isChecked();
        dialog.btnCancel->click();
    });
    const TFrameSizeAnswer answer = AskFrameSizeAction(true);
    ASSERT_TRUE(cancel.Seen());
    EXPECT_TRUE(trimShown);
    EXPECT_TRUE(defaultShown);
    EXPECT_EQ(answer.Result, QDialog::Rejected);
    EXPECT_FALSE(answer.Trim);
    // Cancel gives Rejected and no trim, and stores ClipFrame "0". ClipDefault keeps its "1".
    EXPECT_EQ(Stored("ClipFrame"), "0");
    EXPECT_EQ(Stored("ClipDefault"), "1");
}

TEST_F(FrameSizeQuestion, AnswersAreStoredAfterEveryShowing)
{
    // Nothing stored: the design's "change the animation size" is offered. Clicking through as a
    // user would, then OK.
    bool changeShown = false;
    TDialogAnswer<TfrmFrameSize> trimAndKeep([&](TfrmFrameSize& dialog) {
        // With nothing stored, the dialog opens on change the size with the default box clear.
        changeShown = dialog.optChange->isChecked() && !dialog.chkDefault->isChecked();
        // The mnemonics answer in the active window only.
        dialog.activateWindow();
        EXPECT_TRUE(uitest::WaitFor([&dialog] { return dialog.isActiveWindow(); }));
        // A mnemonic presses its button the way a click animates: the press lands a moment later.
        QTest::keyClick(dialog.windowHandle(), Qt::Key_T, Qt::AltModifier);
        EXPECT_TRUE(uitest::WaitFor([&dialog] { return dialog.optTrim->isChecked(); }));
        QTest::keyClick(dialog.windowHandle(), Qt::Key_M, Qt::AltModifier);
        EXPECT_TRUE(uitest::WaitFor([&dialog] { return dialog.chkDefault->isChecked(); }));
        dialog.btnOk->click();
    });
    TFrameSizeAnswer answer = AskFrameSizeAction(false);
    EXPECT_TRUE(changeShown);
    EXPECT_EQ(answer.Result, QDialog::Accepted);
    EXPECT_TRUE(answer.Trim);
    // OK with trim and the default ticked stores "1" for both values.
    EXPECT_EQ(Stored("ClipFrame"), "1");
    EXPECT_EQ(Stored("ClipDefault"), "1");

    // Taken back from the menu: change the size, no default.
    TDialogAnswer<TfrmFrameSize> change([](TfrmFrameSize& dialog) {
        // The dialog now opens with the stored default ticked. One click on chkDefault clears it,
        // so OK stores "0" for both.
        dialog.optChange->click();
        dialog.chkDefault->click();
        dialog.btnOk->click();
    });
    answer = AskFrameSizeAction(true);
    EXPECT_EQ(answer.Result, QDialog::Accepted);
    EXPECT_FALSE(answer.Trim);
    EXPECT_EQ(Stored("ClipFrame"), "0");
    EXPECT_EQ(Stored("ClipDefault"), "0");
}

TEST_F(FrameSizeQuestion, AKeyThatCannotBeOpenedAsksEveryTimeAndStoresNothing)
{
    // With the key failing to open, the dialog is shown even though the default box is then
    // ticked. The answer keeps the design's change-size choice, so Trim is false.
    settings.FailOpen = true;
    TDialogAnswer<TfrmFrameSize> ok([](TfrmFrameSize& dialog) {
        dialog.chkDefault->click();
        dialog.btnOk->click();
    });
    const TFrameSizeAnswer answer = AskFrameSizeAction(false);
    EXPECT_TRUE(ok.Seen());
    EXPECT_EQ(answer.Result, QDialog::Accepted);
    EXPECT_FALSE(answer.Trim);
    // FailOpen is cleared before checking, so KeyExists sees the real store and shows that nothing
    // was created.
    settings.FailOpen = false;
    EXPECT_FALSE(settings.KeyExists(Key));
}

class PaletteDefaults : public DialogTest {
protected:
    // What the dialog shows, in one line.
    static std::string Shown(const TfrmPalettePrompt& dialog)
    {
        // If no palette option is checked, the chain falls through to "none".
        const char* type = dialog.optAnimationSelf->isChecked()  ? "self"
                           : dialog.optAnimationNS->isChecked()  ? "web"
                           : dialog.optAnimationLocal->isChecked() ? "local"
                                                                   : "none";
        // The line holds, in order, the palette type, the animation colour count, the dither
        // method, the dither colour count and the default tick. The method reads "floyd" whenever
        // nearest is unchecked.
        return std::string(type) + " " + dialog.cboMaxColorsAnimation->currentText().toStdString() + " " +
               (dialog.optDitherNearest->isChecked() ? "nearest" : "floyd") + " " +
               dialog.cboMaxColorsDither->currentText().toStdString() + " " +
               (dialog.chkDefault->isChecked() ? "default" : "-");
    }
    // Only names present in the store go in the map, so the result also shows which values were
    // written.
    std::map<std::string, std::string> StoredValues() const
    {
        std::map<std::string, std::string> values;
        for (const char* name : {"PaletteType", "MaxColorCount", "DitherMethod", "MaxImportCount", "PaletteDefaults"})
            if (const auto value = settings.Value(Key, name))
                values[name] = *value;
        return values;
    }
};

// The empty store shows local, 256, nearest. In the third case, 100 and "abc" are not taken, so
// 256 stays. In the fourth, type 7 leaves local, dither 2 leaves Floyd and "yes" leaves the
// default box clear.
TEST_F(PaletteDefaults, StoredValuesAreShownAndUnknownOnesLeaveTheDesign)
{
    struct Case {
        std::map<std::string, std::string> stored;
        const char* shown;
    } cases[] = {
        {{}, "local 256 nearest 256 -"},
        {{{"PaletteType", "0"}, {"MaxColorCount", "64"}, {"DitherMethod", "1"}, {"MaxImportCount", "8"},
          {"PaletteDefaults", "1"}},
         "self 64 floyd 8 default"},
        {{{"PaletteType", "1"}, {"MaxColorCount", "100"}, {"MaxImportCount", "abc"}}, "web 256 nearest 256 -"},
        {{{"PaletteType", "7"}, {"DitherMethod", "2"}, {"PaletteDefaults", "yes"}}, "local 256 floyd 256 -"},
    };
    for (const Case& c : cases) {
        // Each case installs its own memory store through the scope, so no case sees another's
        // values. The fixture's store is back once the scope ends.
        platform::TMemorySettingsStore store;
        platform::TScopedSettingsStore scope(store);
        for (const auto& [name, value] : c.stored)
            store.SetValue(Key, name, value);
        TfrmPalettePrompt dialog;
        EXPECT_EQ(Shown(dialog), c.shown);
    }

    // Without a key the design stands, Floyd-Steinberg included.
    settings.FailOpen = true;
    TfrmPalettePrompt dialog;
    EXPECT_EQ(Shown(dialog), "local 256 floyd 256 -");
}

TEST_F(PaletteDefaults, OKStoresAllFiveAndTheNextOpeningShowsThem)
{
    TDialogAnswer<TfrmPalettePrompt> unchanged([](TfrmPalettePrompt& dialog) { dialog.btnOk->click(); });
    ShowPaletteDefaults();
    ASSERT_TRUE(unchanged.Seen());
    // OK with the design's choices stores all five. Local is type "2" and nearest is dither "0",
    // while the next case shows web as "1" and Floyd as "1".
    EXPECT_EQ(StoredValues(), (std::map<std::string, std::string>{{"PaletteType", "2"},
                                                                   {"MaxColorCount", "256"},
                                                                   {"DitherMethod", "0"},
                                                                   {"MaxImportCount", "256"},
                                                                   {"PaletteDefaults", "0"}}));

    TDialogAnswer<TfrmPalettePrompt> changed([](TfrmPalettePrompt& dialog) {
        dialog.optAnimationNS->click();
        dialog.cboMaxColorsAnimation->setCurrentIndex(dialog.cboMaxColorsAnimation->findText("16"));
        // The second page is opened before the dither fields are changed, in the order a user
        // would take.
        dialog.pcPalettes->setCurrentIndex(1);
        dialog.optDitherFloyd->click();
        dialog.cboMaxColorsDither->setCurrentIndex(dialog.cboMaxColorsDither->findText("64"));
        dialog.chkDefault->click();
        dialog.btnOk->click();
    });
    ShowPaletteDefaults();
    EXPECT_EQ(StoredValues(), (std::map<std::string, std::string>{{"PaletteType", "1"},
                                                                   {"MaxColorCount", "16"},
                                                                   {"DitherMethod", "1"},
                                                                   {"MaxImportCount", "64"},
                                                                   {"PaletteDefaults", "1"}}));
    // A freshly built dialog reads the five stored values back.
    TfrmPalettePrompt reopened;
    EXPECT_EQ(Shown(reopened), "web 16 floyd 64 default");
}

TEST_F(PaletteDefaults, CancelStoresNothing)
{
    settings.SetValue(Key, "MaxImportCount", "32");
    TDialogAnswer<TfrmPalettePrompt> cancel([](TfrmPalettePrompt& dialog) {
        dialog.optAnimationSelf->click();
        dialog.cboMaxColorsDither->setCurrentIndex(0);
        dialog.btnCancel->click();
    });
    ShowPaletteDefaults();
    ASSERT_TRUE(cancel.Seen());
    // Cancel writes none of the changed fields. Only the value stored beforehand remains.
    EXPECT_EQ(StoredValues(), (std::map<std::string, std::string>{{"MaxImportCount", "32"}}));
}

} // namespace
