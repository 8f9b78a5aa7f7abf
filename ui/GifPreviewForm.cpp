/*
 * Keeps the single floating preview window in a file-level pointer. TogglePreviewWindow creates
 * that window or flips its visibility, and FreePreviewWindow deletes it. The destructor clears the
 * pointer, so a window that deletes itself on close is never reached again. The image is emptied
 * whenever the window closes or is hidden. Zoom comes from the settings store and falls back to
 * Fit.
 */
#include "ui/GifPreviewForm.h"

#include "app/Settings.h"
#include "ui/ImageControl.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace ui {

namespace {
// Null while there is no window; the destructor resets it, so it never outlives the window it
// points to.
TfrmGifPreview* ThePreviewWindow = nullptr;
const char* const PreviewZoomSetting = "PreviewZoom";
} // namespace

TfrmGifPreview::TfrmGifPreview(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName("frmGifPreview");
    setWindowTitle(tr("Preview"));
    // Closing deletes the window, and the destructor then clears ThePreviewWindow.
    setAttribute(Qt::WA_DeleteOnClose);
    imgPreview = new TImageControl(this);
    imgPreview->setObjectName("imgPreview");
    imgPreview->SetZoom(StoredPreviewZoom());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(imgPreview);
    resize(160, 120);
}

TfrmGifPreview::~TfrmGifPreview()
{
    imgPreview->ClearPicture();
    if (ThePreviewWindow == this)
        ThePreviewWindow = nullptr;
}

void TfrmGifPreview::FitToImage()
{
    QSize image = imgPreview->sizeHint();
    if (image.isEmpty())
        return;
    // A window not yet placed on a screen measures against the primary screen.
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr)
        image = image.boundedTo(screen->availableGeometry().size());
    // Bounded by the screen's free area, then raised to at least 120x40: a 30x20 image gives
    // 120x40, a 2000x1500 image on a 1920x1040 area gives 1920x1040.
    resize(image.expandedTo(QSize(120, 40)));
}

void TfrmGifPreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FShownBefore)
        return;
    FShownBefore = true;
    // Centred on the owner the first time; afterwards it stays where the user put it.
    const QWidget* owner = parentWidget();
    QRect area = owner != nullptr ? owner->frameGeometry() : QRect();
    if (area.isEmpty() && QGuiApplication::primaryScreen() != nullptr)
        area = QGuiApplication::primaryScreen()->availableGeometry();
    // Moves the window's centre onto the owner's centre, or onto the primary screen's centre when
    // there is no owner.
    move(area.center() - rect().center());
}

void TfrmGifPreview::closeEvent(QCloseEvent* event)
{
    imgPreview->ClearPicture();
    QWidget::closeEvent(event);
}

TfrmGifPreview* PreviewWindow() { return ThePreviewWindow; }

bool TogglePreviewWindow(QWidget* owner)
{
    if (ThePreviewWindow != nullptr) {
        ThePreviewWindow->setVisible(!ThePreviewWindow->isVisible());
        // Read after the flip: true only when this call hid the window.
        if (!ThePreviewWindow->isVisible())
            ThePreviewWindow->imgPreview->ClearPicture();
        return false;
    }
    ThePreviewWindow = new TfrmGifPreview(owner);
    ThePreviewWindow->show();
    return true;
}

void FreePreviewWindow()
{
    delete ThePreviewWindow;
    ThePreviewWindow = nullptr;
}

int StoredPreviewZoom()
{
    const auto key = app::OpenSettingsKey();
    const int zoom = key ? app::ReadSettingNumber(*key, PreviewZoomSetting, ZoomFit) : ZoomFit;
    // A stored number that is no known zoom level also gives Fit.
    return IsZoomLevel(zoom) ? zoom : ZoomFit;
}

void StorePreviewZoom(int zoom)
{
    if (const auto key = app::OpenSettingsKey())
        app::WriteSettingNumber(*key, PreviewZoomSetting, zoom);
}

} // namespace ui
