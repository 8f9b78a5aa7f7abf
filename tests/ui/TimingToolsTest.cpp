// The timing tools of the Edit menu on the selected frames, driven as a user drives them: select
// entries, pick the command, answer its dialog, and look at the list, the panel and the file.
#include "UiTestSupport.h"

#include "support/GifBuilder.h"
#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "ui/FrameListView.h"
#include "ui/GifMainForm.h"
#include "ui/MainCommands.h"
#include "ui/TimingValueForm.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <numeric>

namespace {

using namespace ui;
using testsupport::GifBuilder;
using testsupport::Greys;

// Frame i is 2 x 1 pixels of colour index i + 1, with the given delay.
testsupport::ByteVector Frames(const std::vector<std::uint16_t>& delays, bool loop)
{
    // There are 16 greys, and the loop record is written only when asked. Each frame has a control
    // block with its delay, then two pixels of value i + 1. With delays {10, 20}, frame 0 is
    // colour 1 at 10 hundredths.
    GifBuilder gif;
    gif.Screen(2, 1).GlobalTable(Greys(16));
    if (loop)
        gif.Loop(0);
    for (std::size_t i = 0; i < delays.size(); ++i) {
        const auto v = static_cast<std::uint8_t>(i + 1);
        gif.Control(delays[i]).Image(0, 0, 2, 1, {v, v});
    }
    return gif.Trailer().Bytes();
}

class TimingTools : public ::testing::Test {
protected:
    // Message boxes and beeps are recorded, never shown.
    platform::TRecordingServices services;
    // Declared after services, so message boxes and beeps go to the log for the fixture's whole
    // life.
    platform::TScopedServices servicesScope{services};
    TfrmGifMain window;
    QTemporaryDir folder;

    ~TimingTools() override
    {
        // The modified flag is cleared so closing the window raises no save question that nothing
        // would answer.
        window.Model().SetModified(false); // closing asks nothing
        window.close();
    }

    std::string Open(const std::vector<std::uint16_t>& delays, bool loop = true)
    {
        // Every Open writes the same file name, so a later Open in one test overwrites the earlier
        // file.
        const std::string file = folder.filePath("timing.gif").toStdString();
        testsupport::WriteFile(file, Frames(delays, loop));
        // EXPECT rather than ASSERT, because the helper must still return the path.
        EXPECT_TRUE(window.LoadDocument(file));
        return file;
    }
    void Select(const std::vector<int>& indexes)
    {
        uitest::SelectRows(*window.lvFiles, std::vector<int>(indexes));
    }
    // Runs a command whose dialog is answered with value, or cancelled without one.
    void Run(int command, std::optional<double> value = std::nullopt)
    {
        bool seen = false;
        uitest::AnswerNextDialog<TfrmTimingValue>(
            [value](TfrmTimingValue& dialog) {
                if (!value) {
                    dialog.btnCancel->click();
                    return;
                }
                dialog.spinValue->setValue(*value);
                dialog.btnOk->click();
            },
            &seen);
        window.Action(command)->trigger();
        EXPECT_TRUE(seen) << "no dialog for command " << command;
    }
    // Delays are read from each frame's control record, in hundredths.
    std::vector<int> Delays() const
    {
        std::vector<int> delays;
        for (int i = 0; i < window.Model().Document().Frames()->ItemCount(); ++i)
            delays.push_back(app::FindControlRecord(*window.Model().Document().Frame(i))->DelayCentis());
        return delays;
    }
    // Pixel (0, 0) is the colour index Frames gave the frame, so it tells which original frame
    // sits in each slot.
    std::vector<int> Colours() const
    {
        std::vector<int> colours;
        for (int i = 0; i < window.Model().Document().Frames()->ItemCount(); ++i)
            colours.push_back(window.Model().Document().Frame(i)->PixelAt(0, 0));
        return colours;
    }
    // Marks are read per list entry from the model's frame entries.
    std::vector<int> Marks() const
    {
        std::vector<int> marks;
        for (int i = 0; i < window.EntryCount(); ++i)
            marks.push_back(window.Model().Frames()[static_cast<std::size_t>(i)].Mark);
        return marks;
    }
    // Saves over the open file, then reads the whole file back. Saving also clears the modified
    // flag.
    std::vector<std::uint8_t> SavedBytes(const std::string& file)
    {
        EXPECT_TRUE(window.SaveDocument());
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(TimingTools, CommandsNeedADocumentAndEnoughSelectedFrames)
{
    const auto enabled = [this] {
        return std::vector<bool>{window.Action(cmdTimingSpeed)->isEnabled(), window.Action(cmdTimingFrameRate)->isEnabled(),
                                 window.Action(cmdTimingReverse)->isEnabled(), window.Action(cmdTimingYoyo)->isEnabled()};
    };
    window.UpdateCommandStates();
    // With no document, all four commands are off.
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false}));
    Open({10, 20, 30});
    struct Case {
        std::vector<int> selected;
        std::vector<bool> expected;
    };
    // One selected frame enables speed and frame rate. Reverse and yoyo need at least two frames.
    const Case cases[] = {
        {{}, {false, false, false, false}},
        {{1}, {true, true, false, false}},
        {{0, 2}, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        Select(c.selected);
        window.UpdateCommandStates();
        EXPECT_EQ(enabled(), c.expected) << c.selected.size() << " selected";
    }
}

TEST_F(TimingTools, HalfSpeedDoublesEverySelectedDelayAndLeavesTheOthers)
{
    Open({10, 20, 30, 0});
    Select({1, 3});
    // Cancelling the dialog changes no delay and leaves the document unmodified.
    Run(cmdTimingSpeed, std::nullopt);
    EXPECT_EQ(Delays(), (std::vector<int>{10, 20, 30, 0}));
    EXPECT_FALSE(window.Model().Modified());

    Select({1, 2, 3});
    Run(cmdTimingSpeed, 50);
    // At 50% speed each selected delay is divided by 0.5: 20 becomes 40 and 30 becomes 60.
    EXPECT_EQ(Delays(), (std::vector<int>{10, 40, 60, 0})); // 0 has no time to scale
    EXPECT_TRUE(window.Model().Modified());
    // The panel shows the new delays: different ones as a mix.
    EXPECT_EQ(window.spinDelay->text().toStdString(), "mixed");
    Select({2});
    // The panel shows delays in seconds, so 60 hundredths reads as 0.60.
    EXPECT_DOUBLE_EQ(window.spinDelay->value(), 0.60);
    // At 300%, 60 becomes 20, and the panel follows.
    Run(cmdTimingSpeed, 300);
    EXPECT_EQ(Delays(), (std::vector<int>{10, 40, 20, 0}));
    EXPECT_DOUBLE_EQ(window.spinDelay->value(), 0.20);
}

TEST_F(TimingTools, ThirtyFramesPerSecondOnTenFramesLastsThirtyThreeHundredths)
{
    const std::string file = Open(std::vector<std::uint16_t>(11, 50));
    std::vector<int> selected(10);
    std::iota(selected.begin(), selected.end(), 1);
    Select(selected);
    Run(cmdTimingFrameRate, 30);
    // Thirty frames a second is 10/3 hundredths a frame. Each delay makes the running total the
    // whole part of k × 10/3: 3, 6, 10, 13 and so on up to 33. Frame 0 is not selected and keeps
    // its 50.
    EXPECT_EQ(Delays(), (std::vector<int>{50, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3}));
    EXPECT_TRUE(window.Model().Modified());

    // The check is made on the saved and reread file, so the rounding survives writing.
    SavedBytes(file);
    gif::TGIFImage reread;
    reread.LoadFromFile(file);
    int total = 0;
    for (int i = 1; i < reread.Frames()->ItemCount(); ++i)
        total += app::FindControlRecord(*reread.Frame(i))->DelayCentis();
    EXPECT_EQ(total, 33);
}

TEST_F(TimingTools, ReversingMovesFramesAndEntriesInTheirSlotsAndTwiceChangesNothing)
{
    const std::string file = Open({10, 20, 30, 40, 50});
    // The mark is set before saving, so the saved bytes used for comparison include it.
    window.Model().ToggleMark(0);
    const std::vector<std::uint8_t> before = SavedBytes(file);
    Select({0, 2, 3});

    window.Action(cmdTimingReverse)->trigger();
    // Only slots 0, 2 and 3 swap contents, reversing colours 1, 3, 4 into 4, 3, 1. Slots 1 and 4
    // stay put, and delays and the mark move with their frames.
    EXPECT_EQ(Colours(), (std::vector<int>{4, 2, 3, 1, 5}));
    EXPECT_EQ(Delays(), (std::vector<int>{40, 20, 30, 10, 50}));
    EXPECT_EQ(Marks(), (std::vector<int>{0, 0, 0, 1, 0}));
    // Entry names follow the slot, so the frame now in slot 3 is Frame 4 even though it began as
    // Frame 1.
    EXPECT_EQ(window.EntryText(3, 0).toStdString(), "Frame 4 - timing.gif");
    EXPECT_EQ(window.SelectedIndexes(), (std::vector<int>{0, 2, 3}));
    EXPECT_TRUE(app::HasLoopRecord(window.Model().Document()));
    EXPECT_TRUE(window.Model().Modified());

    window.Action(cmdTimingReverse)->trigger();
    EXPECT_EQ(Marks(), (std::vector<int>{1, 0, 0, 0, 0}));
    // Reversing the same slots twice restores the saved file byte for byte.
    EXPECT_EQ(SavedBytes(file), before);
}

TEST_F(TimingTools, YoyoAppendsTheSelectionBackwardsWithoutShowingAFrameTwiceInARow)
{
    struct Case {
        const char* name;
        bool loop;
        std::vector<int> selected;
        std::vector<int> colours; // frame i + 1 has colour i + 1 and delay 10 * (i + 1)
        std::vector<int> selectedAfter;
    };
    // The reversed copy leaves out the selection's last frame, so no frame shows twice in a row.
    // Inside a run it goes before the next frame, as in 4 then 3, 2, then 5. When looping, the
    // first frame is also left out, because the loop returns to it: 4, 3, 2, not 4, 3, 2, 1.
    const Case cases[] = {
        {"run inside", false, {1, 2, 3}, {1, 2, 3, 4, 3, 2, 5}, {1, 2, 3, 4, 5}},
        {"whole, played once", false, {0, 1, 2, 3, 4}, {1, 2, 3, 4, 5, 4, 3, 2, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"whole, looping", true, {0, 1, 2, 3, 4}, {1, 2, 3, 4, 5, 4, 3, 2}, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open({10, 20, 30, 40, 50}, c.loop);
        Select(c.selected);
        window.Action(cmdTimingYoyo)->trigger();
        EXPECT_EQ(Colours(), c.colours);
        std::vector<int> delays;
        for (const int colour : c.colours)
            delays.push_back(10 * colour);
        EXPECT_EQ(Delays(), delays);
        ASSERT_EQ(window.EntryCount(), static_cast<int>(c.colours.size()));
        EXPECT_EQ(window.EntryText(window.EntryCount() - 1, 0).toStdString(),
                  "Frame " + std::to_string(c.colours.size()) + " - timing.gif");
        // The appended entry is named for its new position and shows the frame's 2 x 1 size.
        EXPECT_EQ(window.EntryText(window.EntryCount() - 1, 1).toStdString(), "2 x 1");
        EXPECT_EQ(window.SelectedIndexes(), c.selectedAfter);
        EXPECT_TRUE(window.Model().Modified());
        EXPECT_EQ(app::HasLoopRecord(window.Model().Document()), c.loop);
        // The flag is cleared so the next case's Open raises no save question.
        window.Model().SetModified(false);
    }
}

TEST_F(TimingTools, DelayWarningShowsForDelaysBrowsersSlowDown)
{
    EXPECT_TRUE(window.lblDelayWarning->isHidden()); // no document
    EXPECT_FALSE(window.lblDelayWarning->toolTip().isEmpty());
    Open({0, 1, 2});
    // Delays of 0 and 1 hundredth show the warning; 2 does not.
    const bool hiddenFor[] = {false, false, true};
    for (int i = 0; i < 3; ++i) {
        Select({i});
        EXPECT_EQ(window.lblDelayWarning->isHidden(), hiddenFor[i]) << "delay " << i;
    }
    // Editing the delay field updates the warning straight away: 0.01 s shows it and 0.10 s hides
    // it.
    window.spinDelay->setValue(0.01);
    EXPECT_FALSE(window.lblDelayWarning->isHidden());
    window.spinDelay->setValue(0.10);
    EXPECT_TRUE(window.lblDelayWarning->isHidden());
    Select({});
    window.UpdateCommandStates();
    EXPECT_TRUE(window.lblDelayWarning->isHidden()); // no delay field to warn beside
}

} // namespace
