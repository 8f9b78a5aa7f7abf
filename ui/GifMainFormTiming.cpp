// The main window's timing tools on the selected frames (speed, frame rate, reverse, yo-yo) and
// the warning beside a delay that web browsers play much slower.
#include "ui/GifMainForm.h"

#include "ui/MainCommands.h"
#include "ui/TimingValueForm.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>

namespace ui {

namespace {

// What the dialogs offered last, for the next time in this session.
int LastSpeedPercent = 100;
int LastFrameRateCentis = 1000;

// Delays up to this are raised to 10 hundredths by web browsers.
constexpr int SlowedByBrowsers = 1;

// The answer of ask for the selected frames, which starts from and updates last. None for
// Cancel, and without asking when nothing is selected.
std::optional<int> AskForSelection(TfrmGifMain& window, int& last, std::optional<int> (*ask)(int, QWidget*))
{
    if (!window.Model().HasDocument() || window.SelectedIndexes().empty())
        return std::nullopt;
    const std::optional<int> answer = ask(last, &window);
    if (!answer)
        return std::nullopt;
    last = *answer;
    return answer;
}

} // namespace

void TfrmGifMain::UpdateTimingCommands()
{
    const std::size_t selected = FModel.HasDocument() ? SelectedIndexes().size() : 0;
    FActions[cmdTimingSpeed]->setEnabled(selected >= 1);
    FActions[cmdTimingFrameRate]->setEnabled(selected >= 1);
    // One frame reversed or bounced back is the same animation.
    FActions[cmdTimingReverse]->setEnabled(selected >= 2);
    FActions[cmdTimingYoyo]->setEnabled(selected >= 2);
    UpdateDelayWarning();
}

void TfrmGifMain::UpdateDelayWarning()
{
    lblDelayWarning->setVisible(FModel.HasDocument() && spinDelay->isEnabled() && spinDelay->value() >= 0 &&
                                DelayCentisFromSeconds(spinDelay->value()) <= SlowedByBrowsers);
}

void TfrmGifMain::ChangeSpeed()
{
    if (const std::optional<int> percent = AskForSelection(*this, LastSpeedPercent, AskSpeedPercent))
        WithPlaybackStopped([this, percent] { FModel.ChangeSpeed(FModel.Selection(), *percent); });
}

void TfrmGifMain::SetFrameRate()
{
    if (const std::optional<int> rate = AskForSelection(*this, LastFrameRateCentis, AskFrameRateCentis))
        WithPlaybackStopped([this, rate] { FModel.SetFrameRate(FModel.Selection(), *rate); });
}

void TfrmGifMain::ReverseFrames()
{
    if (FModel.HasDocument() && FModel.Selection().size() >= 2)
        WithPlaybackStopped([this] { FModel.ReverseFrames(FModel.Selection()); });
}

void TfrmGifMain::YoyoFrames()
{
    if (FModel.HasDocument() && FModel.Selection().size() >= 2)
        WithPlaybackStopped([this] { FModel.YoyoFrames(FModel.Selection()); });
}

} // namespace ui
