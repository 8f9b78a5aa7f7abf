#include "ui/GifPreviewForm.h"

#include "ui/ImageControl.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace ui {

namespace {
TfrmGifPreview* ThePreviewWindow = nullptr;
} // namespace

TfrmGifPreview::TfrmGifPreview(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName("frmGifPreview");
    setWindowTitle(tr("Preview"));
    setAttribute(Qt::WA_DeleteOnClose);
    imgPreview = new TImageControl(this);
    imgPreview->setObjectName("imgPreview");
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
    const QSize image = imgPreview->sizeHint();
    if (!image.isEmpty())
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

} // namespace ui
