// The frame list's selection and the property panel: delay, disposal, looping, transparency and
// the transparent colour. The panel shows what the model holds and writes nothing by showing it;
// a handler reads its control and calls the model's edit. Every handler that changes the document
// stops playback first and starts it again afterwards when it was playing.
#include "ui/GifMainForm.h"

#include "app/FrameTiming.h"
#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "ui/FrameListView.h"
#include "ui/ImageControl.h"
#include "ui/MainCommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>

namespace ui {

std::uint16_t DelayCentisFromSeconds(double seconds) { return app::DelayCentisFromSeconds(seconds); }

void TfrmGifMain::ConnectPanel()
{
    connect(lvFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { lvFilesSelectionChanged(); });
    connect(lvFiles, &QAbstractItemView::doubleClicked, this, [this] { lvFilesDblClick(); });
    connect(spinDelay, &QDoubleSpinBox::valueChanged, this, [this] { spinDelayChange(); });
    // Once a delay is typed over "mixed", the word below the range has done its work.
    connect(spinDelay, &QAbstractSpinBox::editingFinished, this, [this] {
        if (spinDelay->value() >= 0 && spinDelay->minimum() < 0) {
            const QSignalBlocker blocker(spinDelay);
            spinDelay->setSpecialValueText(QString());
            spinDelay->setMinimum(0.0);
        }
    });
    connect(cboDisposal, &QComboBox::currentIndexChanged, this, [this] { cboDisposalChange(); });
    connect(optLoopForever, &QRadioButton::clicked, this, [this] { optLoopForeverClick(); });
    connect(optLoopSpecified, &QRadioButton::clicked, this, [this] { optLoopForeverClick(); });
    connect(spinPlayTimes, &QSpinBox::valueChanged, this, [this] { spinPlayTimesChange(); });
    connect(chkAnimationTrans, &QCheckBox::toggled, this, [this] { chkAnimationTransClick(); });
    connect(btnSelectTransColor, &QPushButton::clicked, this, [this] { btnSelectTransColorClick(); });
}

void TfrmGifMain::WithPlaybackStopped(const std::function<void()>& edit)
{
    const bool wasPlaying = FPlaying;
    StopPlayback(true);
    edit();
    AfterEdit();
    RefreshPreviewWindow();
    if (wasPlaying)
        StartPlayback();
}

void TfrmGifMain::SetSwatch(platform::TColor color)
{
    QPalette palette = shpTransColor->palette();
    if (color == gif::NoColor) {
        shpTransColor->setBackgroundRole(QPalette::Button);
    } else {
        palette.setColor(QPalette::Window, QColor(platform::RedOf(color), platform::GreenOf(color), platform::BlueOf(color)));
        shpTransColor->setPalette(palette);
        shpTransColor->setBackgroundRole(QPalette::Window);
    }
    shpTransColor->update();
}

namespace {

// The most frame pixels the preview plays to compose the frame it shows, while the user waits:
// about a fifth of a second here. Past it, deep in a long recording, the frame shows alone.
constexpr std::int64_t ComposedPreviewBudget = 40'000'000;

} // namespace

void TfrmGifMain::ShowFrameOfEntry(int index)
{
    gif::TGIFSubImage* frame = index >= 0 ? FModel.Document().Frame(index) : nullptr;
    std::unique_ptr<platform::TGraphic> shown;
    if (frame != nullptr && FActions.at(cmdComposedFrames)->isChecked() &&
        app::ComposingCost(FModel.Document(), index) <= ComposedPreviewBudget) {
        try {
            shown = app::ComposedScreen(FModel.Document(), index);
        } catch (const std::exception&) {
            // What playback cannot draw shows as the frame alone.
        }
    }
    const bool composed = shown != nullptr;
    if (!shown && frame != nullptr)
        shown = FramePicture(*frame);
    if (!shown) {
        imgPreview->ClearPicture();
        return;
    }
    imgPreview->SetGraphic(std::move(shown));
    if (composed)
        imgPreview->SetOutline(QRect(frame->Left(), frame->Top(), frame->Width(), frame->Height()));
}

int TfrmGifMain::ShownEntry() const
{
    const std::vector<int>& selected = FModel.Selection();
    if (selected.empty())
        return -1;
    const int current = lvFiles->currentIndex().row();
    return std::binary_search(selected.begin(), selected.end(), current) ? current : selected.back();
}

void TfrmGifMain::lvFilesSelectionChanged()
{
    if (FSelecting)
        return;
    std::vector<int> rows;
    for (const QModelIndex& row : lvFiles->selectionModel()->selectedRows())
        rows.push_back(row.row());
    FModel.SetSelection(std::move(rows));
    if (!FModel.Selection().empty()) {
        // Selecting stops playback without starting it again.
        StopPlayback(true);
        lvFilesSelectItem(ShownEntry());
        ShowTransparentColorOfEntry(ShownEntry());
    }
    UpdateCommandStates();
}

namespace {

// A spin box value below its range that stands for delays that differ.
constexpr double MixedDelayMark = 0.01;

// Shown as the frame plays: a frame without a control record waits no time and restores
// nothing. The last record in the list decides, as a reader meeting them in turn would.
const gif::TGIFGraphicControlExtension* PlayedControlRecord(const gif::TGIFSubImage& frame)
{
    const gif::TGIFExtensionList& extensions = *frame.ExtensionItems();
    const gif::TGIFGraphicControlExtension* played = nullptr;
    for (int i = 0; i < extensions.ItemCount(); ++i)
        if (const auto* record = dynamic_cast<const gif::TGIFGraphicControlExtension*>(extensions.Extension(i)))
            played = record;
    return played;
}

int DelayOf(const gif::TGIFGraphicControlExtension* record) { return record != nullptr ? record->DelayCentis() : 0; }

} // namespace

void TfrmGifMain::lvFilesSelectItem(int index)
{
    gif::TGIFImage& document = FModel.Document();
    if (index < 0 || index >= document.Frames()->ItemCount())
        return;
    SetPreviewCaption(StillCaption());
    ShowFrameOfEntry(index);
    const gif::TGIFGraphicControlExtension* shown = PlayedControlRecord(*document.Frame(index));
    const int delay = DelayOf(shown);
    bool mixed = false;
    for (const int frame : FModel.Selection())
        mixed = mixed || (frame < document.Frames()->ItemCount() &&
                          DelayOf(PlayedControlRecord(*document.Frame(frame))) != delay);
    ShowDelay(mixed ? std::nullopt : std::optional<int>(delay));
    if (shown == nullptr || shown->DisposalMode() <= 3) {
        const QSignalBlocker disposal(cboDisposal);
        cboDisposal->setCurrentIndex(shown != nullptr ? shown->DisposalMode() : 0);
    }
    UpdateDelayWarning();
}

void TfrmGifMain::ShowTransparentColorOfEntry(int index)
{
    FModel.ShowTransparentColorOf(index);
    SetSwatch(FModel.TransparentColor());
}

void TfrmGifMain::lvFilesDblClick()
{
    const std::vector<int>& selected = FModel.Selection();
    if (!selected.empty())
        FModel.ToggleMark(selected.front());
}

void TfrmGifMain::ShowDelay(std::optional<int> centis)
{
    // What is being typed stays as typed: setting the value would write its text over it.
    if (centis && spinDelay->value() >= 0 && DelayCentisFromSeconds(spinDelay->value()) == *centis)
        return;
    const QSignalBlocker blocker(spinDelay);
    // Frames of different delays show a word below the range, which the first change replaces.
    spinDelay->setSpecialValueText(centis ? QString() : tr("mixed"));
    spinDelay->setMinimum(centis ? 0.0 : -MixedDelayMark);
    spinDelay->setValue(centis ? *centis / 100.0 : -MixedDelayMark);
}

void TfrmGifMain::spinDelayChange()
{
    if (spinDelay->value() < 0)
        return;
    WithPlaybackStopped([this] { FModel.SetDelay(FModel.Selection(), DelayCentisFromSeconds(spinDelay->value())); });
}

void TfrmGifMain::cboDisposalChange()
{
    const int item = cboDisposal->currentIndex();
    // A typed text selects no item: the frames are left alone.
    if (item < 0 || item > 3)
        return;
    WithPlaybackStopped(
        [this, item] { FModel.SetDisposal(FModel.Selection(), static_cast<gif::TDisposalKind>(item)); });
}

void TfrmGifMain::optLoopForeverClick()
{
    lblPlayTimes->setEnabled(optLoopSpecified->isChecked());
    spinPlayTimes->setEnabled(optLoopSpecified->isChecked());
    WithPlaybackStopped(
        [this] { FModel.SetPlayCount(optLoopForever->isChecked() ? 0 : spinPlayTimes->value()); });
}

void TfrmGifMain::spinPlayTimesChange() { optLoopForeverClick(); }

void TfrmGifMain::ShowPlayCount(int count)
{
    const QSignalBlocker loopForever(optLoopForever);
    const QSignalBlocker loopSpecified(optLoopSpecified);
    const QSignalBlocker times(spinPlayTimes);
    if (count != 0)
        spinPlayTimes->setValue(count);
    (count == 0 ? optLoopForever : optLoopSpecified)->setChecked(true);
    lblPlayTimes->setEnabled(count != 0);
    spinPlayTimes->setEnabled(count != 0);
}

void TfrmGifMain::ShowImageTransparency(bool on)
{
    const QSignalBlocker blocker(chkAnimationTrans);
    chkAnimationTrans->setChecked(on);
    lblTransparent->setEnabled(on);
    shpTransColor->setEnabled(on);
    btnSelectTransColor->setEnabled(on);
}

void TfrmGifMain::chkAnimationTransClick()
{
    const bool on = chkAnimationTrans->isChecked();
    WithPlaybackStopped([this, on] { FModel.SetImageTransparency(on); });
}

void TfrmGifMain::btnSelectTransColorClick()
{
    const std::vector<int> selected = FModel.Selection();
    if (selected.empty() || FModel.FrameCount() == 0)
        return;
    const int frameIndex = selected.front();
    WithPlaybackStopped([this, frameIndex] {
        std::optional<std::pair<int, platform::TColor>> picked;
        {
            platform::TCursorGuard busy;
            picked = MainWindowDialogs().TransparentColor(this, FModel.Document(), frameIndex,
                                                          FModel.TransparentIndex(), FModel.TransparentColor());
        }
        // A colour the table lacks comes back as index -1: there is nothing to make transparent.
        if (!picked || picked->first < 0)
            return;
        const auto [index, color] = *picked;
        if (frameIndex == 0)
            FModel.SetAnimationTransparentColor(index, color);
        else
            FModel.SetFrameTransparentColor(frameIndex, index, color);
    });
}

} // namespace ui
