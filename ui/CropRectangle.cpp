/*
 * Overlays the image control's viewport with a crop rectangle kept in the document's logical
 * screen pixels and drawn over the picture at whatever scale PictureRect gives. ViewPoint and
 * ScreenPoint convert between the two spaces. A press captures the edges to drag (EdgesAt), the
 * press point and the rectangle at that moment. Each move applies the whole delta since the press
 * to that saved rectangle and passes the result through SetRect, which orders and clamps it. Enter
 * emits Applied with the rectangle and Escape emits Cancelled, as does a model notice that the
 * frames changed.
 */
#include "ui/CropRectangle.h"

#include "ui/ImageControl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Both the side of the drawn handle squares and the distance in view pixels within which EdgesAt
// catches an edge.
constexpr int HandleSize = 7;
// All four edge bits together; mouseMoveEvent tests for this value first and moves the whole
// rectangle instead of sizing it, so a box small enough for a point to be near all four edges also
// moves.
constexpr int Moves = 15;

} // namespace

// Width and height are held to at least 1, so the divisions in ViewPoint and ScreenPoint and the
// clamp ranges in SetRect stay valid for an empty document.
TCropRectangle::TCropRectangle(TImageControl& control, app::TEditModel& model)
    : QWidget(control.viewport()), FControl(control), FModel(model), FWidth(std::max(model.Document().Width(), 1)),
      FHeight(std::max(model.Document().Height(), 1))
{
    // Paired with RemoveObserver in the destructor, so no notice reaches a destroyed overlay.
    FModel.AddObserver(this);
    setObjectName("CropRectangle");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Covers the whole viewport; the event filter installed next keeps it that size when the
    // viewport is resized.
    setGeometry(control.viewport()->rect());
    control.viewport()->installEventFilter(this);
    // A tenth in from each side, so that the handles stand clear of the picture's edge.
    SetRect({FWidth / 10, FHeight / 10, FWidth - FWidth / 10, FHeight - FHeight / 10});
    show();
    raise();
    // Takes the focus at once so that Enter and Escape reach keyPressEvent without a click first.
    setFocus();
}

TCropRectangle::~TCropRectangle() { FModel.RemoveObserver(this); }

void TCropRectangle::ModelChanged(const app::TModelNotice& notice)
{
    // Only a change of the frames cancels; every other notice is ignored.
    if (notice.Change == app::TModelChange::Frames)
        emit Cancelled();
}

// Swapped corners are ordered with min and max, then left is held to 0..W-1 and right to
// left+1..W, so the rectangle is always at least one pixel and inside the screen; with W=100,
// H=50, {120, 5, 30, 5} becomes {30, 5, 100, 6}.
void TCropRectangle::SetRect(const platform::TRect& rect)
{
    const int left = std::clamp(std::min(rect.Left, rect.Right), 0, FWidth - 1);
    const int top = std::clamp(std::min(rect.Top, rect.Bottom), 0, FHeight - 1);
    const int right = std::clamp(std::max(rect.Left, rect.Right), left + 1, FWidth);
    const int bottom = std::clamp(std::max(rect.Top, rect.Bottom), top + 1, FHeight);
    FRect = {left, top, right, bottom};
    update();
}

// Scales by the picture's shown size over the logical size, rounding; with the picture at left 20
// and 200 wide over a 100-pixel screen, x=10 maps to 40.
QPoint TCropRectangle::ViewPoint(int x, int y) const
{
    const QRect picture = FControl.PictureRect();
    return {picture.left() + static_cast<int>(std::lround(1.0 * x * picture.width() / FWidth)),
            picture.top() + static_cast<int>(std::lround(1.0 * y * picture.height() / FHeight))};
}

QPoint TCropRectangle::ScreenPoint(const QPoint& view) const
{
    const QRect picture = FControl.PictureRect();
    // An empty picture would divide by zero width below, so the origin is returned instead.
    if (picture.isEmpty())
        return {};
    const int x = static_cast<int>(std::lround(1.0 * (view.x() - picture.left()) * FWidth / picture.width()));
    const int y = static_cast<int>(std::lround(1.0 * (view.y() - picture.top()) * FHeight / picture.height()));
    // Clamped to 0..W rather than W-1, because right and bottom edges lie one past the last pixel.
    return {std::clamp(x, 0, FWidth), std::clamp(y, 0, FHeight)};
}

QRect TCropRectangle::ViewRect() const
{
    // QRect's right and bottom are inclusive, so one is taken off to put the outline on the last
    // cropped pixel.
    return QRect(ViewPoint(FRect.Left, FRect.Top), ViewPoint(FRect.Right, FRect.Bottom)).adjusted(0, 0, -1, -1);
}

int TCropRectangle::EdgesAt(const QPoint& view) const
{
    const QRect box = ViewRect();
    const auto near = [](int a, int b) { return std::abs(a - b) <= HandleSize; };
    // The edge tests only count inside a band around the box widened by HandleSize, so a point
    // level with the left edge but far above it catches nothing; a corner sets two bits, e.g. 1|2
    // at the top left.
    const bool inX = view.x() >= box.left() - HandleSize && view.x() <= box.right() + HandleSize;
    const bool inY = view.y() >= box.top() - HandleSize && view.y() <= box.bottom() + HandleSize;
    int edges = 0;
    if (inY && near(view.x(), box.left()))
        edges |= 1;
    if (inX && near(view.y(), box.top()))
        edges |= 2;
    if (inY && near(view.x(), box.right()))
        edges |= 4;
    if (inX && near(view.y(), box.bottom()))
        edges |= 8;
    if (edges == 0 && box.contains(view))
        edges = Moves;
    return edges;
}

void TCropRectangle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    FDragEdges = EdgesAt(event->position().toPoint());
    FDragStart = ScreenPoint(event->position().toPoint());
    FDragFrom = FRect;
    // A press away from the box starts a new rectangle of zero size at the press; dragging its
    // right and bottom edges past the start point is ordered back by SetRect.
    if (FDragEdges == 0) {
        // A new rectangle from here, its far corner following the mouse.
        FDragFrom = {FDragStart.x(), FDragStart.y(), FDragStart.x(), FDragStart.y()};
        FDragEdges = 4 | 8;
        SetRect(FDragFrom);
    }
}

void TCropRectangle::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint view = event->position().toPoint();
    // Without the left button held only the cursor follows what a press here would do.
    if (!(event->buttons() & Qt::LeftButton)) {
        const int edges = EdgesAt(view);
        const bool horizontal = (edges & 5) != 0 && edges != Moves;
        const bool vertical = (edges & 10) != 0 && edges != Moves;
        setCursor(edges == Moves ? Qt::SizeAllCursor
                  : horizontal && vertical
                      ? (((edges & 1) != 0) == ((edges & 2) != 0) ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor)
                  : horizontal ? Qt::SizeHorCursor
                  : vertical   ? Qt::SizeVerCursor
                               : Qt::CrossCursor);
        return;
    }
    // The delta is taken from the press point and applied to the saved rectangle, so rounding does
    // not build up over many moves.
    const QPoint at = ScreenPoint(view);
    const int dx = at.x() - FDragStart.x();
    const int dy = at.y() - FDragStart.y();
    platform::TRect rect = FDragFrom;
    if (FDragEdges == Moves) {
        // Moving keeps the size and stops at the screen's sides: 100 wide, a box 30 wide pushed to
        // left 85 stops at 70.
        const int x = std::clamp(rect.Left + dx, 0, FWidth - rect.Width());
        const int y = std::clamp(rect.Top + dy, 0, FHeight - rect.Height());
        rect = {x, y, x + rect.Width(), y + rect.Height()};
    } else {
        if (FDragEdges & 1)
            rect.Left += dx;
        if (FDragEdges & 2)
            rect.Top += dy;
        if (FDragEdges & 4)
            rect.Right += dx;
        if (FDragEdges & 8)
            rect.Bottom += dy;
    }
    SetRect(rect);
}

// Any button's release ends the drag.
void TCropRectangle::mouseReleaseEvent(QMouseEvent*) { FDragEdges = 0; }

void TCropRectangle::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: emit Applied(FRect); break;
    case Qt::Key_Escape: emit Cancelled(); break;
    default: QWidget::keyPressEvent(event);
    }
}

bool TCropRectangle::eventFilter(QObject* watched, QEvent* event)
{
    // The parent is the viewport given to the constructor.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(static_cast<QWidget*>(watched)->rect());
    return QWidget::eventFilter(watched, event);
}

void TCropRectangle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect picture = FControl.PictureRect();
    const QRect box = ViewRect();
    // What the crop takes away, dimmed.
    QRegion outside(picture);
    // The box is widened back by one so the dimmed region stops just outside the outline.
    outside -= QRegion(box.adjusted(0, 0, 1, 1));
    painter.setClipRegion(outside);
    painter.fillRect(picture, QColor(0, 0, 0, 120));
    painter.setClipping(false);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(box);
    // A black dashed line over a solid white one keeps the outline visible on light and dark
    // pictures.
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.drawRect(box);
    const QPoint middle = box.center();
    // Eight handles: the four corners and the middle of each side, clockwise from the top left.
    for (const QPoint& handle : {box.topLeft(), QPoint(middle.x(), box.top()), box.topRight(),
                                 QPoint(box.right(), middle.y()), box.bottomRight(), QPoint(middle.x(), box.bottom()),
                                 box.bottomLeft(), QPoint(box.left(), middle.y())}) {
        // Centred on its point: 7 / 2 is 3, so the square runs 3 pixels either side.
        const QRect square(handle.x() - HandleSize / 2, handle.y() - HandleSize / 2, HandleSize, HandleSize);
        painter.fillRect(square, Qt::white);
        painter.setPen(Qt::black);
        painter.drawRect(square);
    }
    const QString size = tr("%1 x %2").arg(FRect.Width()).arg(FRect.Height());
    const QRect label = painter.fontMetrics().boundingRect(size).adjusted(-4, -2, 4, 2);
    // The size label sits above the box's top left corner, HandleSize clear of it.
    QRect place = label.translated(box.left() - label.left(), box.top() - label.bottom() - HandleSize);
    // When that would leave the widget at the top, it moves inside the box below the top edge
    // instead.
    if (place.top() < 0)
        place.moveTop(box.top() + HandleSize);
    painter.fillRect(place, QColor(0, 0, 0, 180));
    painter.setPen(Qt::white);
    painter.drawText(place, Qt::AlignCenter, size);
}

} // namespace ui
