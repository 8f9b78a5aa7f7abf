// Playback in the main window's preview page: a copy of the document plays in ImageGIF while the
// still picture of the selected frame waits in imgPreview; the painter's events keep the page
// caption and switch back when a finite animation ends.
#include "ui/GifMainForm.h"

#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "ui/GifPreviewForm.h"
#include "ui/ImageControl.h"

#include <QTabWidget>

namespace ui {

namespace {

// Threaded, transparent, animated, looping, dithered where the screen needs it; drawn into the
// document bitmap rather than straight onto the canvas.
constexpr gif::TPaintFlags PlayingPaintFlags = 0x060F;

} // namespace

void TfrmGifMain::SetPreviewCaption(const QString& caption) { pcPreview->setTabText(0, caption); }

QString TfrmGifMain::PreviewCaption() const { return pcPreview->tabText(0); }

void TfrmGifMain::StartPlayback()
{
    ImageGIF->show();
    FPlaying = true;
    FPlayingFrame = -1;
    imgPreview->hide();
    ImageGIF->ClearPicture();
    auto copy = std::make_unique<gif::TGIFImage>();
    copy->Assign(&FModel.Document());
    app::NormalizeDocument(*copy, true, FModel.TransparentColor());
    copy->StopOwnPainter();
    copy->SetPaintFlags(PlayingPaintFlags);
    copy->OnFrameShow = [this](platform::TObject* sender) { PainterFrame(sender); };
    copy->OnPlayEnd = [this](platform::TObject* sender) { PainterFrame(sender); };
    ImageGIF->SetGraphic(std::move(copy));
    UpdateCommandStates();
}

void TfrmGifMain::StopPlayback(bool stopPainter)
{
    ImageGIF->hide();
    imgPreview->show();
    FPlaying = false;
    if (stopPainter && ImageGIF->Picture().Graphic() != nullptr)
        ImageGIF->ClearPicture();
    if (!FModel.Selection().empty())
        SetPreviewCaption(StillCaption());
    UpdateCommandStates();
}

QString TfrmGifMain::StillCaption() const
{
    return FModel.Selection().size() < 2 ? tr("Preview - Frame %1").arg(ShownEntry() + 1) : tr("Preview - Multi-Select");
}

void TfrmGifMain::PausePlayback()
{
    if (!FPlaying)
        return;
    auto* playing = dynamic_cast<gif::TGIFImage*>(ImageGIF->Picture().Graphic());
    std::unique_ptr<platform::TBitmap> held;
    if (playing != nullptr) {
        // The painter composes into the document's bitmap: once it has stopped, that is the
        // picture on screen.
        playing->StopOwnPainter();
        if (const platform::TBitmap* screen = playing->DocumentBitmap()) {
            held = std::make_unique<platform::TBitmap>();
            held->Assign(screen);
        }
    }
    const int frame = FPlayingFrame;
    StopPlayback(true);
    if (held == nullptr || frame < 0)
        return;
    imgPreview->SetGraphic(std::move(held));
    SetPreviewCaption(tr("Paused at Frame %1 of %2").arg(frame + 1).arg(FModel.FrameCount()));
}

void TfrmGifMain::Rewind()
{
    StopPlayback(true);
    if (EntryCount() > 0)
        SelectOnly(0);
}

void TfrmGifMain::PainterFrame(platform::TObject* sender)
{
    auto* painter = dynamic_cast<gif::TGIFPainter*>(sender);
    if (painter == nullptr)
        return;
    if (painter->ActiveFrame < 0) {
        // The painter ends by itself; it must not be waited for from its own event.
        StopPlayback(false);
        return;
    }
    FPlayingFrame = painter->ActiveFrame;
    if (ImageGIF->isVisible() && painter->Document() != nullptr)
        SetPreviewCaption(tr("Playing Frame %1 of %2")
                              .arg(painter->ActiveFrame + 1)
                              .arg(painter->Document()->Frames()->ItemCount()));
}

void TfrmGifMain::PainterEnd(platform::TObject* sender)
{
    if (dynamic_cast<gif::TGIFPainter*>(sender) != nullptr)
        StopPlayback(true);
}

} // namespace ui
