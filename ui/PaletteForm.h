#pragma once
// The transparent colour picker: a frame's colour table as a grid of swatches beside the frame's
// image, drawn with the chosen colour knocked out so the user sees which pixels will become
// transparent. It changes nothing: the caller applies the chosen index and colour.
#include "platform/Geometry.h"

#include <QDialog>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace gif {
class TGIFColorMap;
class TGIFImage;
}

namespace platform {
class TBitmap;
}

namespace app {
class TCmdColorMap;
}

namespace ui {

// The swatch grid: 16 cells of 15 x 15 pixels a row. The swatches are painted from (1, 1), but
// a click counts from (3, 3), two pixels into the first cell; both rules live here.
class TPaletteGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int CellSize = 15;
    static constexpr int Columns = 16;
    static constexpr int PaintOrigin = 1;
    static constexpr int HitOrigin = 3;
    static constexpr int HitLimit = 243;
    static constexpr int Extent = 242;

    explicit TPaletteGrid(QWidget* parent = nullptr);

    // The table shown; none, or an empty one, shows nothing and takes no clicks.
    void SetColorMap(const gif::TGIFColorMap* map);
    // The cell under a point of the grid, or -1 when the point is outside every swatch.
    static int HitTest(QPoint point, int colorCount);
    // Where the picker outline stands over cell index.
    static QRect CellRect(int index);

    QSize sizeHint() const override { return {Extent, Extent}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void CellClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int ColorCount() const;

    const gif::TGIFColorMap* FColorMap = nullptr;
};

// The frame's image at its own size with every pixel of one colour painted in the background
// colour instead, inside a one-pixel frame.
class TKnockoutImage : public QWidget {
    Q_OBJECT
public:
    explicit TKnockoutImage(QWidget* parent = nullptr);

    // The bitmap stays its owner's; none shows nothing.
    void SetBitmap(const platform::TBitmap* bitmap);
    void SetKnockoutColor(platform::TColor color);
    // What the widget paints, at the bitmap's size; null without a bitmap.
    QImage Rendered() const;

    QSize sizeHint() const override;

signals:
    // A left click on a pixel of the bitmap.
    void PixelClicked(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const platform::TBitmap* FBitmap = nullptr;
    platform::TColor FKnockoutColor = 0;
};

class TfrmPalette : public QDialog {
    Q_OBJECT
public:
    // The document whose frame is shown; it must outlive the window.
    explicit TfrmPalette(gif::TGIFImage& document, QWidget* parent = nullptr);
    ~TfrmPalette() override;

    // Set before showing: the frame whose colours are offered (-1 for none).
    int FrameIndex = -1;
    // The choice, set by the caller before showing for the animation-wide colour; read after OK.
    // The index is -1 when the image was clicked on a colour the table lacks.
    int SelectedIndex = 0;
    platform::TColor SelectedColor = 0;

    // The copy of the frame's colour table the swatches show; empty until shown.
    const gif::TGIFColorMap& ColorMap() const;

    QLabel* lblCaption;
    TPaletteGrid* pbPalette;
    QWidget* shpPicker;
    QScrollArea* sbPreview;
    TKnockoutImage* pbImage;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadFrame();
    void PlacePicker(int index);
    void pbPaletteClick(int index);
    void pbImageClick(int x, int y);

    gif::TGIFImage& FDocument;
    std::unique_ptr<app::TCmdColorMap> FColorMap;
    const platform::TBitmap* FFrameBitmap = nullptr;
};

struct TColorChoice {
    int Index = 0;
    platform::TColor Color = 0;
};

// Lets the user pick the transparent colour of frame frameIndex of document, starting from
// initial when given (the animation-wide colour) or else from the frame's own transparent
// colour. None after Cancel.
std::optional<TColorChoice> PickTransparentColor(gif::TGIFImage& document, int frameIndex,
                                                 std::optional<TColorChoice> initial, QWidget* parent = nullptr);

} // namespace ui
