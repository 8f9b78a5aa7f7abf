// The frame list's selection and the property panel: delay, disposal, looping, transparency and
// the transparent colour. Every handler that changes the document stops playback first and
// starts it again afterwards when it was playing.
#include "ui/GifMainForm.h"

#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "ui/ImageControl.h"
#include "ui/MainCommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <cmath>
#include <limits>

namespace ui {

std::uint16_t DelayCentisFromSeconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    // The field holds two decimals; the small nudge keeps 0.29 (28.9999... hundredths in binary)
    // from dropping to 28 while digits past the second decimal are still dropped.
    const double centis = std::floor(seconds * 100.0 + 1e-6);
    constexpr double largest = std::numeric_limits<std::uint16_t>::max();
    return static_cast<std::uint16_t>(centis > largest ? largest : centis);
}

void TfrmGifMain::ConnectPanel()
{
    connect(lvFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                for (const QModelIndex& index : deselected.indexes())
                    if (index.column() == 0)
                        lvFilesSelectItem(index.row(), false);
                // Every newly selected entry gets its turn, but only the last one's picture,
                // caption and command states are shown: the others would be replaced at once,
                // and Select All on thousands of frames would render every one of them.
                std::vector<int> rows;
                for (const QModelIndex& index : selected.indexes())
                    if (index.column() == 0)
                        rows.push_back(index.row());
                for (std::size_t i = 0; i < rows.size(); ++i)
                    lvFilesSelectItem(rows[i], true, i + 1 == rows.size());
            });
    connect(lvFiles, &QTreeWidget::itemDoubleClicked, this, [this] { lvFilesDblClick(); });
    connect(spinDelay, &QDoubleSpinBox::valueChanged, this, [this] { spinDelayChange(); });
    connect(cboDisposal, &QComboBox::currentIndexChanged, this, [this] { cboDisposalChange(); });
    connect(optLoopForever, &QRadioButton::clicked, this, [this] { optLoopForeverClick(); });
    connect(optLoopSpecified, &QRadioButton::clicked, this, [this] { optLoopForeverClick(); });
    connect(spinPlayTimes, &QSpinBox::valueChanged, this, [this] { spinPlayTimesChange(); });
    connect(chkAnimationTrans, &QCheckBox::toggled, this, [this] { chkAnimationTransClick(); });
    connect(btnSelectTransColor, &QPushButton::clicked, this, [this] { btnSelectTransColorClick(); });
}

// The floating preview follows: a command refreshes it when it ends, a panel handler when it
// starts playback again. The change leaves its step in the undo history here, so that no edit
// can be missed by it.
void TfrmGifMain::DocumentChanged(const QString& change)
{
    FModified = true;
    RecordUndoState(change, false);
    ThumbnailsOutdated();
    UpdateCommandStates();
}

void TfrmGifMain::WithPlaybackStopped(const std::function<void()>& edit)
{
    const bool wasPlaying = FPlaying;
    StopPlayback(true);
    edit();
    RefreshPreviewWindow();
    if (wasPlaying)
        StartPlayback();
}

void TfrmGifMain::SetSwatch(platform::TColor color, int index)
{
    FSwatchColor = color;
    FSwatchIndex = index;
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

void TfrmGifMain::ShowFrameOfEntry(int index)
{
    gif::TGIFSubImage* frame = FDocument->Frame(index);
    std::unique_ptr<platform::TGraphic> shown = frame != nullptr ? FramePicture(*frame) : nullptr;
    if (!shown) {
        imgPreview->ClearPicture();
        return;
    }
    imgPreview->SetGraphic(std::move(shown));
}

void TfrmGifMain::lvFilesSelectItem(int index, bool selected, bool shown)
{
    if (FSelecting)
        return;
    if (FSettingTransparency)
        chkAnimationTrans->setChecked(app::AllFramesTransparent(*FDocument));
    if (selected && index >= 0 && index < FDocument->Frames()->ItemCount()) {
        StopPlayback(true);
        if (shown) {
            const std::size_t count = SelectedIndexes().size();
            SetPreviewCaption(count < 2 ? QStringLiteral("Preview - Frame %1").arg(index + 1)
                                        : QStringLiteral("Preview - Multi-Select"));
            ShowFrameOfEntry(index);
        }
        gif::TGIFSubImage& frame = *FDocument->Frame(index);
        bool hasRecord = false;
        gif::TGIFExtensionList& extensions = *frame.ExtensionItems();
        for (int i = 0; i < extensions.ItemCount(); ++i) {
            auto* record = dynamic_cast<gif::TGIFGraphicControlExtension*>(extensions.Item(i));
            if (record == nullptr)
                continue;
            hasRecord = true;
            FSettingDelay = true;
            spinDelay->setValue(record->DelayCentis() / 100.0);
            FSettingDelay = false;
            if (record->DisposalMode() <= 3) {
                FSettingDisposal = true;
                cboDisposal->setCurrentIndex(record->DisposalMode());
                FSettingDisposal = false;
            }
            SetSwatch(app::TransparentColorOf(*record), record->TransparentIndex());
        }
        if (!hasRecord) {
            // Shown as the frame plays: no wait, nothing restored. Selecting writes nothing.
            SetSwatch(gif::NoColor, 0);
            FSettingDelay = true;
            spinDelay->setValue(0);
            FSettingDelay = false;
            FSettingDisposal = true;
            cboDisposal->setCurrentIndex(0);
            FSettingDisposal = false;
        }
    }
    if (shown)
        UpdateCommandStates();
}

void TfrmGifMain::lvFilesDblClick()
{
    const std::vector<int> selected = SelectedIndexes();
    if (selected.empty())
        return;
    QTreeWidgetItem* entry = Entry(selected.front());
    SetMark(entry, Mark(entry) == 0 ? 1 : 0);
}

void TfrmGifMain::spinDelayChange()
{
    if (FSettingDelay)
        return;
    WithPlaybackStopped([this] {
        const std::uint16_t centis = DelayCentisFromSeconds(spinDelay->value());
        for (const int index : SelectedIndexes())
            app::ChangeFrameDelay(*FDocument->Frame(index), centis);
        DocumentChanged(tr("Change Delay"));
    });
}

void TfrmGifMain::cboDisposalChange()
{
    if (FSettingDisposal)
        return;
    WithPlaybackStopped([this] {
        const int item = cboDisposal->currentIndex();
        if (item >= 0 && item <= 3)
            for (const int index : SelectedIndexes())
                app::SetFrameDisposal(*FDocument->Frame(index), static_cast<gif::TDisposalKind>(item));
        DocumentChanged(tr("Change Disposal"));
    });
}

void TfrmGifMain::optLoopForeverClick()
{
    WithPlaybackStopped([this] {
        lblPlayTimes->setEnabled(optLoopSpecified->isChecked());
        spinPlayTimes->setEnabled(optLoopSpecified->isChecked());
        if (FSettingLoop)
            return;
        app::SetPlayCount(*FDocument, optLoopForever->isChecked() ? 0 : spinPlayTimes->value());
        DocumentChanged(tr("Change Loop"));
    });
}

void TfrmGifMain::spinPlayTimesChange()
{
    if (FSettingLoop)
        return;
    optLoopForeverClick();
}

void TfrmGifMain::ShowPlayCount(int count)
{
    FSettingLoop = true;
    spinPlayTimes->setValue(count == 0 ? spinPlayTimes->value() : count);
    (count == 0 ? optLoopForever : optLoopSpecified)->setChecked(true);
    lblPlayTimes->setEnabled(count != 0);
    spinPlayTimes->setEnabled(count != 0);
    FSettingLoop = false;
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
    WithPlaybackStopped([this] {
        const bool on = chkAnimationTrans->isChecked();
        lblTransparent->setEnabled(on);
        shpTransColor->setEnabled(on);
        btnSelectTransColor->setEnabled(on);
        if (FSettingTransparency || !FHasDocument)
            return;
        if (app::SetImageTransparency(*FDocument, on))
            DocumentChanged(tr("Change Transparency"));
    });
}

void TfrmGifMain::btnSelectTransColorClick()
{
    const std::vector<int> selected = SelectedIndexes();
    if (selected.empty())
        return;
    const int frameIndex = selected.front();
    WithPlaybackStopped([this, frameIndex] {
        if (EntryCount() == 0)
            return;
        std::optional<std::pair<int, platform::TColor>> picked;
        {
            platform::TCursorGuard busy;
            picked = MainWindowDialogs().TransparentColor(this, *FDocument, frameIndex, FSwatchIndex, FSwatchColor);
        }
        // A colour the table lacks comes back as index -1: there is nothing to make transparent.
        if (picked && picked->first >= 0) {
            const auto [index, color] = *picked;
            SetSwatch(color, index);
            bool changed = false;
            if (frameIndex == 0) {
                FDocument->ScreenHeader()->SetBackgroundRGB(color);
                for (int i = 0; i < FDocument->Frames()->ItemCount() && i < EntryCount(); ++i) {
                    if (Mark(Entry(i)) != 0)
                        continue;
                    gif::TGIFGraphicControlExtension* record = app::FindControlRecord(*FDocument->Frame(i));
                    if (record == nullptr)
                        continue;
                    record->SetHasTransparency(true);
                    record->SetTransparentRGB(color);
                    record->SetDisposalMode(gif::dispBackground);
                    changed = true;
                }
            } else {
                try {
                    gif::TGIFSubImage& frame = *FDocument->Frame(frameIndex);
                    if (app::FindControlRecord(frame) == nullptr)
                        app::SetFrameDelay(frame, 0);
                    gif::TGIFGraphicControlExtension* record = app::FindControlRecord(frame);
                    if (record->TransparentIndex() != index || !record->HasTransparency()) {
                        record->SetTransparentIndex(index);
                        record->SetHasTransparency(true);
                        record->SetDisposalMode(gif::dispBackground);
                        changed = true;
                    }
                    SetMark(Entry(frameIndex), 1);
                } catch (const std::exception&) {
                    // The frame's colour could not be applied; the others are unaffected.
                }
            }
            if (changed)
                DocumentChanged(tr("Change Transparent Color"));
        }
        if (FSettingTransparency)
            chkAnimationTrans->setChecked(app::AllFramesTransparent(*FDocument));
    });
}

} // namespace ui
