// The main window's Image menu: crop, resize, rotate, flip and captions, each one edit of the
// model on the whole animation.
#include "ui/GifMainForm.h"

#include "platform/Services.h"
#include "ui/CropRectangle.h"
#include "ui/ImageControl.h"
#include "ui/ImageEditForms.h"
#include "ui/MainCommands.h"

namespace ui {

void TfrmGifMain::EditImage(int tag)
{
    // With no document or no frames, no dialog opens and nothing changes.
    if (!FModel.HasDocument() || FModel.FrameCount() == 0)
        return;
    const int width = FModel.Document().Width();
    const int height = FModel.Document().Height();
    // Each change runs with playback stopped and is followed by the window's after-edit update.
    // Playback starts again if it was playing.
    const auto edit = [this](const std::function<void()>& change) { WithPlaybackStopped(change); };
    switch (tag) {
    case cmdImageCrop: {
        TfrmCrop dialog(width, height, this);
        if (dialog.exec() == QDialog::Accepted)
            edit([this, rect = dialog.Rect()] { FModel.Crop(rect); });
        break;
    }
    case cmdImageCropPreview: {
        // Only one crop rectangle at a time: an existing one is found among the viewport's
        // children.
        if (imgPreview->viewport()->findChild<TCropRectangle*>() != nullptr)
            break; // already there
        auto* tool = new TCropRectangle(*imgPreview, FModel);
        // The tool removes itself later on either signal. Applied then crops the whole animation
        // to the chosen rectangle.
        connect(tool, &TCropRectangle::Applied, this, [this, tool](platform::TRect rect) {
            tool->deleteLater();
            WithPlaybackStopped([this, rect] { FModel.Crop(rect); });
            UpdateCommandStates();
        });
        connect(tool, &TCropRectangle::Cancelled, tool, &QObject::deleteLater);
        break;
    }
    case cmdImageResize: {
        TfrmResize dialog(width, height, this);
        if (dialog.exec() == QDialog::Accepted)
            edit([this, answer = dialog.Answer()] { FModel.Resize(answer.Width, answer.Height, answer.Filter); });
        break;
    }
    // Angles go clockwise, so a turn to the left is 270.
    case cmdImageRotateRight: edit([this] { FModel.Rotate(90); }); break;
    case cmdImageRotate180: edit([this] { FModel.Rotate(180); }); break;
    case cmdImageRotateLeft: edit([this] { FModel.Rotate(270); }); break;
    case cmdImageFlipHorizontal: edit([this] { FModel.Flip(app::TFlipDirection::Horizontal); }); break;
    case cmdImageFlipVertical: edit([this] { FModel.Flip(app::TFlipDirection::Vertical); }); break;
    case cmdImageCaption: {
        // The selected run of frames, or every frame.
        const std::vector<int>& selected = FModel.Selection();
        // Example: a selection of {2,5,9} captions frames 2 to 9, unselected 3 and 8 included. No
        // selection with 10 frames gives 0 to 9.
        const int first = selected.empty() ? 0 : selected.front();
        const int last = selected.empty() ? FModel.FrameCount() - 1 : selected.back();
        TfrmCaption dialog(width, height, FModel.FrameCount(), first, last,
                           [this](int frame) { return ComposedPicture(FModel.Document(), frame); }, this);
        if (dialog.exec() != QDialog::Accepted)
            break;
        const std::optional<TCaptionAnswer> answer = dialog.Answer();
        if (!answer)
            break;
        app::TOverlay overlay;
        try {
            // Drawing the caption may throw. The error is shown and the document is left
            // unchanged.
            overlay = captions::DrawCaption(answer->Style, width, height);
        } catch (const std::exception& error) {
            platform::Services().MessageBox(error.what(), platform::MessageCaption(platform::TMsgDlgType::mtError),
                                            platform::TMsgDlgType::mtError, platform::mbOKOnly,
                                            platform::TMsgDlgBtn::mbOK);
            break;
        }
        // The captures by reference stay valid because the change runs before answer and overlay
        // go out of scope.
        edit([this, &answer, &overlay] { FModel.AddCaption(answer->First, answer->Last, overlay); });
        break;
    }
    default: break;
    }
}

} // namespace ui
