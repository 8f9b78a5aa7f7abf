// The settings store and the service hooks.
#include "AppTestSupport.h"
#include "app/Settings.h"

#include <stdexcept>

using namespace app;
using platform::TCursor;
using platform::TMsgDlgBtn;

namespace {

class SettingsTest : public apptest::AppTest {
protected:
    // Writes one value as text under the settings key in the fixture's store, so a test can plant
    // exactly what a later read will find.
    void Store(const std::string& name, const std::string& value) { settings.SetValue(SettingsKeyPath, name, value); }
};

// The first read opens the key with creation but writes nothing back. The key exists afterwards,
// yet it holds zero values, and the defaults come only from TPaletteSettings' and
// TFrameSizeSettings' own default initializers.
TEST_F(SettingsTest, FirstReadCreatesTheKeyEmptyAndYieldsTheDefaults)
{
    EXPECT_FALSE(settings.KeyExists(SettingsKeyPath));
    EXPECT_EQ(ReadPaletteSettings(), TPaletteSettings{});
    const TPaletteSettings defaults = ReadPaletteSettings();
    EXPECT_EQ(defaults.PaletteType, 2);
    EXPECT_EQ(defaults.MaxColorCount, 256);
    EXPECT_EQ(defaults.DitherMethod, 0);
    EXPECT_EQ(defaults.MaxImportCount, 256);
    EXPECT_FALSE(defaults.PaletteDefaults);
    EXPECT_EQ(ReadFrameSizeSettings(), TFrameSizeSettings{});
    EXPECT_TRUE(settings.KeyExists(SettingsKeyPath));
    EXPECT_EQ(settings.ValueCount(SettingsKeyPath), 0);
}

// Only the exact text "1" is true. There is no trimming, no case folding and no numeric parse, so
// " 1", "11", "True" and "yes" all read as false.
TEST_F(SettingsTest, OnlyTheTextOneReadsAsTrue)
{
    const struct {
        const char* stored;
        bool expected;
    } cases[] = {{"1", true}, {"0", false}, {"yes", false}, {"True", false}, {"", false}, {" 1", false}, {"11", false}};
    // Each case overwrites the same value, so every read sees only the one string under test.
    for (const auto& c : cases) {
        Store("ClipDefault", c.stored);
        EXPECT_EQ(ReadFrameSizeSettings().ClipDefault, c.expected) << '"' << c.stored << '"';
    }
}

// Each field is parsed on its own, and a bad field does not spoil the others. A stored "0" is
// kept, so the fallback depends on the parse failing, not on the value being zero. A value stored
// with a non-string type reads as its default.
TEST_F(SettingsTest, NumbersFallBackToTheirDefaultOneByOne)
{
    Store("PaletteType", "0");
    Store("MaxColorCount", "abc");
    Store("DitherMethod", "1");
    Store("MaxImportCount", "");
    settings.SetOtherTypeValue(SettingsKeyPath, "PaletteDefaults");
    TPaletteSettings read = ReadPaletteSettings();
    EXPECT_EQ(read.PaletteType, 0);
    EXPECT_EQ(read.MaxColorCount, 256);
    EXPECT_EQ(read.DitherMethod, 1);
    EXPECT_EQ(read.MaxImportCount, 256);
    EXPECT_FALSE(read.PaletteDefaults);

    const struct {
        const char* stored;
        int expected;
    } cases[] = {{"64", 64}, {"-3", -3}, {"+8", 8}, {"12x", 256}, {"99999999999", 256}, {"1.5", 256}};
    for (const auto& c : cases) {
        Store("MaxColorCount", c.stored);
        EXPECT_EQ(ReadPaletteSettings().MaxColorCount, c.expected) << '"' << c.stored << '"';
    }
    // A non-string MaxColorCount falls back alone, and the earlier PaletteType of 0 still reads
    // back.
    settings.SetOtherTypeValue(SettingsKeyPath, "MaxColorCount");
    EXPECT_EQ(ReadPaletteSettings().MaxColorCount, 256);
    EXPECT_EQ(ReadPaletteSettings().PaletteType, 0);
}

// Integers are written as decimal text and booleans as "1" or "0", which the reader in the
// previous tests parses straight back.
TEST_F(SettingsTest, WritesStringsThatReadBack)
{
    WritePaletteSettings(TPaletteSettings{});
    EXPECT_EQ(settings.Value(SettingsKeyPath, "PaletteType"), "2");
    EXPECT_EQ(settings.Value(SettingsKeyPath, "MaxColorCount"), "256");
    EXPECT_EQ(settings.Value(SettingsKeyPath, "DitherMethod"), "0");
    EXPECT_EQ(settings.Value(SettingsKeyPath, "MaxImportCount"), "256");
    EXPECT_EQ(settings.Value(SettingsKeyPath, "PaletteDefaults"), "0");

    const TPaletteSettings changed{1, 32, 1, 16, true};
    WritePaletteSettings(changed);
    EXPECT_EQ(ReadPaletteSettings(), changed);
    EXPECT_EQ(settings.Value(SettingsKeyPath, "PaletteDefaults"), "1");

    // The first member lands in ClipDefault and the second in ClipFrame.
    WriteFrameSizeSettings({true, false});
    EXPECT_EQ(settings.Value(SettingsKeyPath, "ClipDefault"), "1");
    EXPECT_EQ(settings.Value(SettingsKeyPath, "ClipFrame"), "0");
    EXPECT_EQ(ReadFrameSizeSettings(), (TFrameSizeSettings{true, false}));
}

// One open per call, whatever the number of fields. A read that opened the key per field would
// push OpenCount past 1 after the first call.
TEST_F(SettingsTest, EveryOperationOpensTheKeyOnce)
{
    ReadPaletteSettings();
    EXPECT_EQ(settings.OpenCount(), 1);
    WritePaletteSettings({});
    ReadFrameSizeSettings();
    WriteFrameSizeSettings({});
    EXPECT_EQ(settings.OpenCount(), 4);
}

// When the key cannot be opened, reads yield defaults (2 even though "0" is stored), writes are
// dropped, and no message is raised.
TEST_F(SettingsTest, AKeyThatCannotBeOpenedIsPassedOverSilently)
{
    Store("PaletteType", "0");
    settings.FailOpen = true;
    EXPECT_EQ(ReadPaletteSettings().PaletteType, 2);
    WritePaletteSettings({1, 8, 1, 8, true});
    WriteFrameSizeSettings({true, true});
    settings.FailOpen = false;
    EXPECT_EQ(settings.Value(SettingsKeyPath, "PaletteType"), "0");
    // ClipFrame was never written while the open failed, so it is still absent.
    EXPECT_FALSE(settings.Value(SettingsKeyPath, "ClipFrame"));
    EXPECT_TRUE(services.Messages.empty());
}

// TScopedServices makes its argument the global services for its lifetime and puts the previous
// services back when it is destroyed.
TEST(Services, AScopedReplacementEndsWithItsScope)
{
    platform::TServices& before = platform::Services();
    {
        platform::TRecordingServices recording;
        platform::TScopedServices scope(recording);
        EXPECT_EQ(&platform::Services(), &recording);
        // Only one answer is queued. The second dialog finds none and gets mbOK, the default
        // button of an OK-only box.
        recording.Answers.push_back(TMsgDlgBtn::mbNo);
        EXPECT_EQ(platform::MessageDlg("Save changes?", platform::TMsgDlgType::mtConfirmation, platform::mbYesNoCancel),
                  TMsgDlgBtn::mbNo);
        EXPECT_EQ(platform::MessageDlg("Done", platform::TMsgDlgType::mtInformation, platform::mbOKOnly),
                  TMsgDlgBtn::mbOK);
        ASSERT_EQ(recording.Messages.size(), 2u);
        // MessageDlg derives the caption from the dialog type ("Confirm" for a confirmation,
        // "Information" for information) and the default button from the button set (mbYes for
        // yes/no/cancel).
        EXPECT_EQ(recording.Messages[0].Caption, "Confirm");
        EXPECT_EQ(recording.Messages[0].DefaultButton, TMsgDlgBtn::mbYes);
        EXPECT_EQ(recording.Messages[0].Buttons, platform::mbYesNoCancel);
        EXPECT_EQ(recording.Messages[1].Caption, "Information");
    }
    EXPECT_EQ(&platform::Services(), &before);
}

// Without a replacement, the services print the box to stderr and return the default button passed
// in, without waiting for input.
TEST(Services, TheHeadlessBoxAnswersItsDefaultButton)
{
    testing::internal::CaptureStderr();
    const TMsgDlgBtn answer = platform::Services().MessageBox("Disk full", "Warning", platform::TMsgDlgType::mtWarning,
                                                              platform::mbOKCancel, TMsgDlgBtn::mbCancel);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, TMsgDlgBtn::mbCancel);
    EXPECT_NE(shown.find("Warning"), std::string::npos);
    EXPECT_NE(shown.find("Disk full"), std::string::npos);
}

// A guard sets its cursor (hourglass when none is given) and sets the previous cursor back in its
// destructor. This also happens during stack unwinding, so the thrown exception still leaves
// crDefault on screen.
TEST(Services, TheCursorGuardPutsBackTheCursorOnEveryWayOut)
{
    platform::TRecordingServices recording;
    platform::TScopedServices scope(recording);
    ASSERT_EQ(platform::ScreenCursor(), TCursor::crDefault);
    try {
        platform::TCursorGuard busy;
        EXPECT_EQ(platform::ScreenCursor(), TCursor::crHourGlass);
        {
            platform::TCursorGuard starting(TCursor::crAppStart);
        }
        EXPECT_EQ(platform::ScreenCursor(), TCursor::crHourGlass);
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(platform::ScreenCursor(), TCursor::crDefault);
    // Every cursor change is recorded in order: the outer guard's hourglass, the inner guard's
    // app-start, the hourglass again when the inner guard ends, and the default when the outer
    // guard unwinds.
    EXPECT_EQ(recording.Cursors, (std::vector<TCursor>{TCursor::crHourGlass, TCursor::crAppStart, TCursor::crHourGlass,
                                                       TCursor::crDefault}));
}

// Values written through one handle survive its release and are read by a later open of the same
// path. Opening a missing path without creation gives no key, and reading a missing name gives an
// empty result.
TEST(SettingsStore, TheDefaultStoreKeepsValuesInMemory)
{
    auto key = platform::SettingsStore().OpenKey("Software\\Test", true);
    ASSERT_TRUE(key);
    key->WriteString("Name", "value");
    key.reset();
    EXPECT_FALSE(platform::SettingsStore().OpenKey("Software\\Missing", false));
    key = platform::SettingsStore().OpenKey("Software\\Test", false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadString("Name"), "value");
    EXPECT_FALSE(key->ReadString("Other"));
}

} // namespace
