#pragma once
// The floating preview window: one image that plays the animation, the window sized to it.
// At most one exists; it frees itself when the user closes it. Its image starts at the zoom the
// previews last had.
#include <QWidget>

namespace ui {

class TImageControl;

class TfrmGifPreview : public QWidget {
    Q_OBJECT
public:
    explicit TfrmGifPreview(QWidget* owner = nullptr);
    ~TfrmGifPreview() override;

    TImageControl* imgPreview;

    // Sizes the window to its image at its zoom (after the picture or the zoom changed), no
    // larger than the screen: the image scrolls beyond that.
    void FitToImage();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool FShownBefore = false;
};

// The one preview window, or null.
TfrmGifPreview* PreviewWindow();
// Creates and shows the window when there is none (true), else flips its visibility and
// empties its image when it becomes hidden (false).
bool TogglePreviewWindow(QWidget* owner = nullptr);
// Frees a remaining preview window (the main window does so when it closes).
void FreePreviewWindow();

// The zoom of the previews, kept in the settings store; a missing or unknown value is Fit.
int StoredPreviewZoom();
void StorePreviewZoom(int zoom);

} // namespace ui
