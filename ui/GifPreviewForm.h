#pragma once
// The floating preview window: one image that plays the animation, the window sized to it.
// At most one exists; it frees itself when the user closes it.
#include <QWidget>

namespace ui {

class TImageControl;

class TfrmGifPreview : public QWidget {
    Q_OBJECT
public:
    explicit TfrmGifPreview(QWidget* owner = nullptr);
    ~TfrmGifPreview() override;

    TImageControl* imgPreview;

    // Sizes the window to its image (after the picture changed).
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

} // namespace ui
