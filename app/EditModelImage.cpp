// The edits of the picture's geometry and captions: each makes every frame anew.
#include "app/EditModel.h"

#include "platform/Services.h"

#include <algorithm>

namespace app {

// Works on a copy, so a change that throws leaves the document as it was: the error's text is
// shown and false is returned. Only a complete copy reaches ReplaceDocument, which records it as
// one step of edit.
bool TEditModel::ChangeWholeDocument(TEditId edit, const std::function<void(gif::TGIFImage& copy)>& change)
{
    // Without a document or frames there is nothing to change: false, with no message.
    if (!FHasDocument || FDocument->Frames()->ItemCount() == 0)
        return false;
    auto copy = std::make_unique<gif::TGIFImage>();
    try {
        // Scoped inside the try, so the busy cursor ends before any error box is shown.
        platform::TCursorGuard busy;
        copy->Assign(FDocument.get());
        change(*copy);
    } catch (const std::exception& error) {
        platform::Services().MessageBox(error.what(), platform::MessageCaption(platform::TMsgDlgType::mtError),
                                        platform::TMsgDlgType::mtError, platform::mbOKOnly, platform::TMsgDlgBtn::mbOK);
        return false;
    }
    ReplaceDocument(std::move(copy), edit);
    return true;
}

bool TEditModel::Crop(const platform::TRect& rect)
{
    if (!InsideScreen(*FDocument, rect))
        return false;
    // Cropping to the whole screen, such as {0, 0, 100, 80} on a 100 x 80 animation, would change
    // nothing, so no step is made.
    if (rect == platform::TRect{0, 0, FDocument->Width(), FDocument->Height()})
        return false;
    // The lambda runs before ChangeWholeDocument returns, so capturing rect by reference holds.
    return ChangeWholeDocument(TEditId::Crop, [&rect](gif::TGIFImage& copy) { CropDocument(copy, rect); });
}

bool TEditModel::Rotate(int degrees)
{
    if (degrees != 90 && degrees != 180 && degrees != 270)
        return false;
    return ChangeWholeDocument(TEditId::Rotate, [degrees](gif::TGIFImage& copy) { RotateDocument(copy, degrees); });
}

bool TEditModel::Flip(TFlipDirection direction)
{
    return ChangeWholeDocument(TEditId::Flip, [direction](gif::TGIFImage& copy) { FlipDocument(copy, direction); });
}

bool TEditModel::Resize(int width, int height, TResizeFilter filter)
{
    if (width < 1 || height < 1 || width > MaxScreenSide || height > MaxScreenSide)
        return false;
    if (width == FDocument->Width() && height == FDocument->Height())
        return false;
    return ChangeWholeDocument(TEditId::Resize, [=](gif::TGIFImage& copy) {
        if (filter == TResizeFilter::Nearest)
            ResizeNearest(copy, width, height);
        else
            ResizeSmooth(copy, width, height);
    });
}

bool TEditModel::AddCaption(int first, int last, const TOverlay& overlay)
{
    // Rejects a bad frame range, an overlay of another size, and an overlay in which no pixel has
    // a nonzero top byte.
    if (first < 0 || first > last || last >= FrameCount() || overlay.Width != FDocument->Width() ||
        overlay.Height != FDocument->Height() ||
        std::none_of(overlay.Pixels.begin(), overlay.Pixels.end(), [](std::uint32_t pixel) { return pixel >> 24 != 0; }))
        return false;
    return ChangeWholeDocument(TEditId::Caption,
                               [&](gif::TGIFImage& copy) { OverlayFrames(copy, first, last, overlay); });
}

} // namespace app
