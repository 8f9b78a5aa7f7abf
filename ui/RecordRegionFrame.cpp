/*
 * Shows the region to record as a frameless, always-on-top tool window whose geometry is the
 * region grown by Border on each side, with LabelHeight more on top; Region and SetRegion convert
 * between the two. A mask keeps only the border and the label, so the inside and the strip right
 * of the label are no part of the window. A press stores the grabbed edges, the global start point
 * and the starting region, and each move rebuilds the region from that start. Move and resize
 * events emit RegionChanged, and recording lets the mouse through.
 */
#include "ui/RecordRegionFrame.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

namespace ui {

namespace {

// How far inside the border a press still takes an edge, for a border of a few pixels.
constexpr int Grip = 8;

} // namespace

TRecordRegionFrame::TRecordRegionFrame(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    setObjectName("frmRecordRegion");
    setWindowTitle(tr("Region to Record"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setToolTip(tr("Drag the label or the border to move the region, an edge or a corner to resize it"));
    SetRegion(QRect(100, 100, 640, 360));
}

QRect TRecordRegionFrame::Region() const
{
    // The frame at (96, 74, 648 x 390) gives the region (100, 100, 640 x 360), inset by 4 on the
    // sides and bottom and by 4 + 22 on top.
    return geometry().adjusted(Border, Border + LabelHeight, -Border, -Border);
}

void TRecordRegionFrame::SetRegion(const QRect& region)
{
    const QRect outer = region.adjusted(-Border, -Border - LabelHeight, Border, Border);
    // An unchanged region does not call setGeometry, so it causes no move or resize and no
    // RegionChanged, while the mask is still refreshed.
    if (outer != geometry())
        setGeometry(outer);
    UpdateMask();
}

void TRecordRegionFrame::SetCountdown(int seconds)
{
    FCountdown = seconds;
    // The countdown changes the label's text and so its width, which the mask follows.
    UpdateMask();
    update();
}

void TRecordRegionFrame::SetRecording(bool recording)
{
    FRecording = recording;
    setAttribute(Qt::WA_TransparentForMouseEvents, recording);
    // Resets the pointer so a resize cursor does not linger while the mouse passes through.
    setCursor(Qt::ArrowCursor);
    UpdateMask();
    update();
}

QString TRecordRegionFrame::LabelText() const
{
    const QRect region = Region();
    QString text = tr("%1 x %2").arg(region.width()).arg(region.height());
    if (FCountdown > 0)
        text += tr("  \u2013  recording in %1").arg(FCountdown);
    else if (FRecording)
        text += tr("  \u2013  recording");
    return text;
}

QFont TRecordRegionFrame::LabelFont() const
{
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

int TRecordRegionFrame::LabelWidth() const
{
    // The text's advance plus 16 for padding, with drawText starting 8 in; never wider than the
    // window.
    return std::min(width(), QFontMetrics(LabelFont()).horizontalAdvance(LabelText()) + 16);
}

void TRecordRegionFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor colour = FRecording ? QColor(220, 30, 30, 230) : QColor(30, 120, 220, 230);
    // The border around the region, the label on top of it.
    painter.fillRect(rect(), Qt::transparent);
    // The border strips start below the label row; the rest of that row is unpainted and masked
    // out.
    painter.fillRect(QRect(0, LabelHeight, width(), Border), colour);
    painter.fillRect(QRect(0, height() - Border, width(), Border), colour);
    painter.fillRect(QRect(0, LabelHeight, Border, height() - LabelHeight), colour);
    painter.fillRect(QRect(width() - Border, LabelHeight, Border, height() - LabelHeight), colour);
    const QString text = LabelText();
    painter.setFont(LabelFont());
    const int labelWidth = LabelWidth();
    painter.fillRect(QRect(0, 0, labelWidth, LabelHeight), colour);
    painter.setPen(Qt::white);
    painter.drawText(QRect(8, 0, labelWidth - 8, LabelHeight), Qt::AlignVCenter | Qt::AlignLeft, text);
}

void TRecordRegionFrame::UpdateMask()
{
    // Only the border and the label are the window: the region shows through and takes clicks.
    QRegion shape(rect());
    // The hole is exactly Region(): width minus 2 * Border, height minus 2 * Border and
    // LabelHeight.
    shape -= QRegion(QRect(Border, Border + LabelHeight, width() - 2 * Border, height() - 2 * Border - LabelHeight));
    const int labelWidth = LabelWidth();
    shape -= QRegion(QRect(labelWidth, 0, width() - labelWidth, LabelHeight));
    setMask(shape);
}

void TRecordRegionFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateMask();
    emit RegionChanged(Region());
}

void TRecordRegionFrame::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    emit RegionChanged(Region());
}

Qt::Edges TRecordRegionFrame::EdgesAt(const QPoint& point) const
{
    Qt::Edges edges;
    // A press on the label row grabs no edge, so it moves the frame.
    if (point.y() < LabelHeight)
        return edges; // the label moves the frame
    if (point.x() < Grip)
        edges |= Qt::LeftEdge;
    if (point.x() >= width() - Grip)
        edges |= Qt::RightEdge;
    // The top band is measured from the border's top at LabelHeight, not from the window's top.
    if (point.y() < LabelHeight + Grip)
        edges |= Qt::TopEdge;
    if (point.y() >= height() - Grip)
        edges |= Qt::BottomEdge;
    return edges;
}

void TRecordRegionFrame::mousePressEvent(QMouseEvent* event)
{
    // Presses are ignored while recording, though the window then takes no mouse events anyway.
    if (event->button() != Qt::LeftButton || FRecording)
        return;
    FDragging = true;
    FDragEdges = EdgesAt(event->position().toPoint());
    // Global positions are used because the window itself moves during the drag.
    FDragStart = event->globalPosition().toPoint();
    FDragRegion = Region();
}

void TRecordRegionFrame::mouseMoveEvent(QMouseEvent* event)
{
    if (!FDragging) {
        const Qt::Edges edges = EdgesAt(event->position().toPoint());
        const bool horizontal = (edges & (Qt::LeftEdge | Qt::RightEdge)) != 0;
        const bool vertical = (edges & (Qt::TopEdge | Qt::BottomEdge)) != 0;
        // Top-left and bottom-right use the falling diagonal cursor, top-right and bottom-left the
        // rising one.
        const bool falling = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
        setCursor(horizontal && vertical ? (falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor)
                  : horizontal           ? Qt::SizeHorCursor
                  : vertical             ? Qt::SizeVerCursor
                                         : Qt::SizeAllCursor);
        return;
    }
    const QPoint delta = event->globalPosition().toPoint() - FDragStart;
    QRect region = FDragRegion;
    // Every move starts again from the region at the press, so a drag moves by the total offset.
    if (FDragEdges == Qt::Edges()) {
        region.translate(delta);
    } else {
        if (FDragEdges & Qt::LeftEdge)
            region.setLeft(std::min(region.left() + delta.x(), region.right() - MinimumSide + 1));
        if (FDragEdges & Qt::RightEdge)
            region.setRight(std::max(region.right() + delta.x(), region.left() + MinimumSide - 1));
        if (FDragEdges & Qt::TopEdge)
            region.setTop(std::min(region.top() + delta.y(), region.bottom() - MinimumSide + 1));
        if (FDragEdges & Qt::BottomEdge)
            region.setBottom(std::max(region.bottom() + delta.y(), region.top() + MinimumSide - 1));
    }
    // SetRegion moves or resizes the window, which emits RegionChanged to the dialog.
    SetRegion(region);
}

void TRecordRegionFrame::mouseReleaseEvent(QMouseEvent*)
{
    FDragging = false;
}

} // namespace ui
