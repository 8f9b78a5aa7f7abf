/*
 * Shows the dialog that picks a frame's transparent colour, either from a swatch in the colour
 * grid or from a pixel in the frame preview. PickTransparentColor sets the frame index and any
 * initial choice before exec. The first show then runs LoadFrame, which copies the frame's local
 * colour map into the dialog's own map, or the global map when the local one is missing or empty,
 * and hands that copy to the grid. Both kinds of click update SelectedIndex and SelectedColor,
 * move the red outline and repaint the preview with that colour replaced by the window background.
 * OK returns the current pair and Cancel returns nothing.
 */
#include "ui/PaletteForm.h"

#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "ui/ImageControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <qdrawutil.h>

#include <algorithm>
#include <stdexcept>

namespace ui {

namespace {

QRgb ToRgb(platform::TColor color)
{
    // The low byte is red, the next green and the third blue, so 0x0000FF becomes pure red and
    // 0xFF0000 pure blue.
    return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// The first entry of that colour: when a colour occurs twice, the lower index is the one the
// user means.
int FirstIndexOf(const gif::TGIFColorMap& map, platform::TColor color)
{
    const gif::TGIFColor* triples = map.Triples();
    for (int i = 0; i < map.ColorCount(); ++i)
        if (qRgb(triples[i].Red, triples[i].Green, triples[i].Blue) == ToRgb(color))
            return i;
    // The result is -1 when the colour is not in the map, and PlacePicker then marks nothing.
    return -1;
}

// The outline over the selected swatch: a red pen 2 pixels wide, no fill, blind to the mouse
// so that clicks reach the grid beneath.
class TPickerOutline : public QWidget {
public:
    explicit TPickerOutline(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The outline is exactly one cell in size, so moving it to a CellRect corner covers that
        // swatch.
        setFixedSize(TPaletteGrid::CellSize, TPaletteGrid::CellSize);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(QPen(Qt::red, 2));
        painter.setBrush(Qt::NoBrush);
        // The rectangle is inset by 1 because a 2-pixel pen is centred on its path; the whole
        // outline then stays inside the widget.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// The scroll bar margin of the preview: an image larger than the view keeps this much room
// around it.
constexpr int PreviewMargin = 10;

} // namespace

// TPaletteGrid

TPaletteGrid::TPaletteGrid(QWidget* parent) : QWidget(parent)
{
    // The grid has a fixed square size, so the dialog's layout places it at the top without
    // stretching it.
    setFixedSize(Extent, Extent);
    // Mouse tracking delivers moves with no button pressed, which the cursor change in
    // mouseMoveEvent needs.
    setMouseTracking(true);
}

void TPaletteGrid::SetColorMap(const gif::TGIFColorMap* map)
{
    // Only the pointer is kept, so the map must stay alive while the grid can paint; the dialog
    // passes the map it owns.
    FColorMap = map;
    update();
}

int TPaletteGrid::ColorCount() const
{
    return FColorMap != nullptr ? FColorMap->ColorCount() : 0;
}

int TPaletteGrid::HitTest(QPoint point, int colorCount)
{
    const int x = point.x();
    const int y = point.y();
    // Points outside the square from HitOrigin to HitLimit miss.
    if (x < HitOrigin || y < HitOrigin || x > HitLimit || y > HitLimit)
        return -1;
    // Cells are counted row by row: a point 1.5 cells right of and 2.5 cells below HitOrigin hits
    // column 1, row 2, index 1 + 2 * Columns.
    const int index = (x - HitOrigin) / CellSize + (y - HitOrigin) / CellSize * Columns;
    // Cells after the last colour, such as the rest of a short map's final row, also miss.
    return index < colorCount ? index : -1;
}

QRect TPaletteGrid::CellRect(int index)
{
    // Painted cells start at PaintOrigin. Index Columns + 1 is the second row, second column.
    return {PaintOrigin + index % Columns * CellSize, PaintOrigin + index / Columns * CellSize, CellSize, CellSize};
}

void TPaletteGrid::paintEvent(QPaintEvent* event)
{
    const int count = ColorCount();
    // With no map or an empty map, nothing is drawn, not even the frame.
    if (count == 0)
        return;
    QPainter painter(this);
    const QBrush background = palette().window();
    const QRect clip = event->rect();
    // Painting starts at the first row and column the clip rectangle touches and runs to the
    // widget's edges.
    const int firstRow = std::max(0, (clip.top() - PaintOrigin) / CellSize);
    const int firstColumn = std::max(0, (clip.left() - PaintOrigin) / CellSize);
    const gif::TGIFColor* triples = FColorMap->Triples();
    for (int row = firstRow; PaintOrigin + row * CellSize < height(); ++row)
        for (int column = firstColumn; column < Columns && PaintOrigin + column * CellSize < width(); ++column) {
            const int index = row * Columns + column;
            const QRect cell = CellRect(index);
            if (index < count) {
                const QBrush swatch(QColor(triples[index].Red, triples[index].Green, triples[index].Blue));
                // Each colour gets a sunken panel filled with it; cells past the colour count take
                // the window background.
                qDrawWinPanel(&painter, cell, palette(), true, &swatch);
            } else {
                painter.fillRect(cell, background);
            }
        }
    // Last, a sunken frame is drawn around the whole grid, over the outer cells' edges.
    qDrawWinPanel(&painter, rect(), palette(), true, nullptr);
}

void TPaletteGrid::mouseMoveEvent(QMouseEvent* event)
{
    const bool overSwatch = HitTest(event->position().toPoint(), ColorCount()) >= 0;
    setCursor(overSwatch ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TPaletteGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = HitTest(event->position().toPoint(), ColorCount());
    if (index >= 0)
        emit CellClicked(index);
}

// TKnockoutImage

TKnockoutImage::TKnockoutImage(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void TKnockoutImage::SetBitmap(const platform::TBitmap* bitmap)
{
    FBitmap = bitmap;
    // The widget takes the bitmap's exact size, so the scroll area can scroll over it and widget
    // points are bitmap pixels; null shrinks it to nothing.
    if (FBitmap != nullptr)
        setFixedSize(FBitmap->Width(), FBitmap->Height());
    else
        setFixedSize(0, 0);
    update();
}

void TKnockoutImage::SetKnockoutColor(platform::TColor color)
{
    FKnockoutColor = color;
    update();
}

QSize TKnockoutImage::sizeHint() const
{
    return FBitmap != nullptr ? QSize(FBitmap->Width(), FBitmap->Height()) : QSize(0, 0);
}

QImage TKnockoutImage::Rendered() const
{
    if (FBitmap == nullptr || FBitmap->Empty())
        return {};
    QImage image = ToImage(*FBitmap);
    // Whole QRgb values are compared, so only pixels of exactly that colour are knocked out.
    const QRgb knockout = ToRgb(FKnockoutColor);
    const QRgb background = palette().color(QPalette::Window).rgb();
    for (int y = 0; y < image.height(); ++y) {
        // Each scan line is read as 32-bit QRgb pixels. Matching pixels take the window colour,
        // which shows what would turn transparent.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (row[x] == knockout)
                row[x] = background;
    }
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1));
    // A 1-pixel black border runs along the image's edges; width - 1 and height - 1 are the last
    // pixel's coordinates.
    painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
    return image;
}

void TKnockoutImage::paintEvent(QPaintEvent*)
{
    const QImage image = Rendered();
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

void TKnockoutImage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || FBitmap == nullptr)
        return;
    const QPoint at = event->position().toPoint();
    // Clicks in the widget outside the bitmap's area emit nothing. Inside it, the coordinates are
    // bitmap pixels.
    if (at.x() >= 0 && at.y() >= 0 && at.x() < FBitmap->Width() && at.y() < FBitmap->Height())
        emit PixelClicked(at.x(), at.y());
}

// TfrmPalette

TfrmPalette::TfrmPalette(gif::TGIFImage& document, QWidget* parent)
    : QDialog(parent), FDocument(document), FColorMap(std::make_unique<app::TCmdColorMap>())
{
    setObjectName("frmPalette");
    setWindowTitle(tr("Transparent Color"));

    lblCaption = new QLabel(tr("Select a color from the color swatches or click on the image."), this);
    lblCaption->setObjectName("lblCaption");
    lblCaption->setWordWrap(true);

    pbPalette = new TPaletteGrid(this);
    pbPalette->setObjectName("pbPalette");
    pbPalette->setToolTip(tr("Click a swatch to make its color transparent"));
    // The outline is a child of the grid, so CellRect coordinates place it directly.
    shpPicker = new TPickerOutline(pbPalette);
    shpPicker->setObjectName("shpPicker");
    connect(pbPalette, &TPaletteGrid::CellClicked, this, &TfrmPalette::pbPaletteClick);

    sbPreview = new QScrollArea(this);
    sbPreview->setObjectName("sbPreview");
    sbPreview->setAlignment(Qt::AlignCenter);
    sbPreview->setMinimumSize(TPaletteGrid::Extent, TPaletteGrid::Extent);
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    // The holder's margins give the preview PreviewMargin pixels of room on each side inside the
    // scroll area.
    holderLayout->setContentsMargins(PreviewMargin, PreviewMargin, PreviewMargin, PreviewMargin);
    pbImage = new TKnockoutImage(holder);
    pbImage->setObjectName("pbImage");
    pbImage->setToolTip(tr("Click the image to make the color under the pointer transparent"));
    holderLayout->addWidget(pbImage);
    sbPreview->setWidget(holder);
    connect(pbImage, &TKnockoutImage::PixelClicked, this, &TfrmPalette::pbImageClick);

    btnOK = new QPushButton(tr("OK"), this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* views = new QHBoxLayout;
    views->setSpacing(8);
    views->addWidget(pbPalette, 0, Qt::AlignTop);
    views->addWidget(sbPreview, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(lblCaption);
    layout->addLayout(views, 1);
    layout->addLayout(buttons);
    setTabOrder(btnOK, btnCancel);
}

TfrmPalette::~TfrmPalette() = default;

const gif::TGIFColorMap& TfrmPalette::ColorMap() const
{
    return *FColorMap;
}

void TfrmPalette::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Without this check, a spontaneous show such as restoring a minimised window would reload the
    // frame and discard the user's choice.
    if (!event->spontaneous())
        LoadFrame();
}

void TfrmPalette::LoadFrame()
{
    // An empty document or a FrameIndex of -1 skips loading; the grid, knockout colour and outline
    // then use whatever is already set.
    if (!FDocument.Empty() && FrameIndex != -1) {
        // A frame that cannot be shown leaves the window without image and swatches; OK then
        // gives back the initial choice.
        try {
            // An index outside the frame list goes to the same silent catch as a missing bitmap.
            if (FrameIndex < 0 || FrameIndex >= FDocument.Frames()->ItemCount())
                throw std::out_of_range("frame index");
            gif::TGIFSubImage& frame = *FDocument.Frame(FrameIndex);
            const platform::TBitmap* bitmap = frame.FrameBitmap();
            if (bitmap == nullptr)
                throw std::runtime_error("no frame bitmap");
            FFrameBitmap = bitmap;
            pbImage->SetBitmap(bitmap);
            // The scroll area's holder is resized to the new image and scrolled back to its
            // top-left corner.
            sbPreview->widget()->adjustSize();
            sbPreview->horizontalScrollBar()->setValue(0);
            sbPreview->verticalScrollBar()->setValue(0);

            const gif::TGIFColorMap* source = frame.LocalMap();
            // A frame without colours of its own uses the document's global map.
            if (source == nullptr || source->ColorCount() == 0)
                source = FDocument.GlobalColorMap();
            FColorMap->ImportTriples(source->Triples(), source->ColorCount());

            // A transparent frame replaces any initial choice with its own transparent index and
            // colour.
            if (frame.IsTransparent() && frame.ControlExt() != nullptr) {
                SelectedIndex = frame.ControlExt()->TransparentIndex();
                SelectedColor = frame.ControlExt()->TransparentRGB();
            }
        } catch (const std::exception&) {
        }
    }
    pbPalette->SetColorMap(FColorMap.get());
    pbImage->SetKnockoutColor(SelectedColor);
    PlacePicker(SelectedIndex);
}

void TfrmPalette::PlacePicker(int index)
{
    // A negative index or an empty map returns without moving or hiding the outline.
    if (index < 0 || FColorMap->ColorCount() == 0)
        return;
    shpPicker->move(TPaletteGrid::CellRect(index).topLeft());
    shpPicker->show();
}

void TfrmPalette::pbPaletteClick(int index)
{
    SelectedIndex = index;
    // The grid emits only indexes below its colour count, so this lookup stays in range.
    SelectedColor = FColorMap->ColorAt(index);
    PlacePicker(index);
    pbImage->SetKnockoutColor(SelectedColor);
}

void TfrmPalette::pbImageClick(int x, int y)
{
    SelectedColor = FFrameBitmap->PixelColor(x, y);
    // The index is the first map entry with that colour, or -1 when the pixel's colour is not in
    // the map.
    SelectedIndex = FirstIndexOf(*FColorMap, SelectedColor);
    pbImage->SetKnockoutColor(SelectedColor);
    PlacePicker(SelectedIndex);
}

std::optional<TColorChoice> PickTransparentColor(gif::TGIFImage& document, int frameIndex,
                                                 std::optional<TColorChoice> initial, QWidget* parent)
{
    // The dialog lives only for this call. Its fields are set before exec so that LoadFrame sees
    // them when the dialog is first shown.
    TfrmPalette form(document, parent);
    form.FrameIndex = frameIndex;
    if (initial) {
        form.SelectedIndex = initial->Index;
        form.SelectedColor = initial->Color;
    }
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    // With no click, this returns the initial choice, or the frame's own transparent colour when
    // the frame had one.
    return TColorChoice{form.SelectedIndex, form.SelectedColor};
}

} // namespace ui
