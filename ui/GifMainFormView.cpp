// The View menu's zoom of the previews: the preview page's two image controls and the floating
// preview window show the picture at one zoom, which the settings store keeps between runs.
#include "ui/GifMainForm.h"

#include "ui/GifPreviewForm.h"
#include "ui/ImageControl.h"
#include "ui/MainCommands.h"

#include <QAction>
#include <QActionGroup>

namespace ui {

namespace {

struct TZoomCommand {
    int Tag;
    int Zoom;
};
constexpr TZoomCommand ZoomCommands[] = {
    {cmdZoomFit, ZoomFit},
    {cmdZoom100, 100},
    {cmdZoom200, 200},
    {cmdZoom400, 400},
};

} // namespace

void TfrmGifMain::ConnectPreviewZoom()
{
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (const TZoomCommand& command : ZoomCommands) {
        QAction* action = FActions.at(command.Tag);
        action->setCheckable(true);
        group->addAction(action);
    }
    FActions.at(cmdComposedFrames)->setCheckable(true);
    FActions.at(cmdComposedFrames)->setChecked(true);
    const int zoom = StoredPreviewZoom();
    for (TImageControl* control : {imgPreview, ImageGIF}) {
        control->SetZoom(zoom);
        connect(control, &TImageControl::ZoomStepped, this, &TfrmGifMain::PreviewZoomStepped);
    }
    UpdateViewCommands();
}

void TfrmGifMain::SetPreviewZoom(int tag)
{
    for (const TZoomCommand& command : ZoomCommands) {
        if (command.Tag != tag)
            continue;
        imgPreview->SetZoom(command.Zoom);
        ImageGIF->SetZoom(command.Zoom);
        if (TfrmGifPreview* preview = PreviewWindow())
            preview->imgPreview->SetZoom(command.Zoom);
        StorePreviewZoom(command.Zoom);
    }
}

void TfrmGifMain::PreviewZoomStepped(int zoom)
{
    for (const TZoomCommand& command : ZoomCommands)
        if (command.Zoom == zoom)
            SetPreviewZoom(command.Tag);
    // The floating window keeps its size: the wheel zooms about the pointer, inside it.
    UpdateViewCommands();
}

void TfrmGifMain::UpdateViewCommands()
{
    const int zoom = imgPreview->Zoom();
    for (const TZoomCommand& command : ZoomCommands)
        FActions.at(command.Tag)->setChecked(command.Zoom == zoom);
    // The floating window made by the last command follows the zoom and reports its steps.
    if (TfrmGifPreview* preview = PreviewWindow()) {
        preview->imgPreview->SetZoom(zoom);
        connect(preview->imgPreview, &TImageControl::ZoomStepped, this, &TfrmGifMain::PreviewZoomStepped,
                Qt::UniqueConnection);
    }
}

} // namespace ui
