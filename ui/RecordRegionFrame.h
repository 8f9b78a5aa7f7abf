#pragma once
// The frame drawn around the part of the screen to record: a window of its own without
// decoration, drawn only as a border outside the region (the region itself is no part of the
// window, so what lies there shows and takes clicks as before), with a label that gives the
// region's size, and while the countdown runs, the seconds left. Dragging the label or the
// border moves it, dragging an edge or a corner resizes it. While recording, the border turns red
// and lets the mouse through, and stays out of the pictures: it lies outside the region.
#include <QRect>
#include <QWidget>

namespace ui {

class TRecordRegionFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int Border = 4;      // the border's width, outside the region
    static constexpr int LabelHeight = 22; // the label above the region
    static constexpr int MinimumSide = 16; // the smallest region a drag leaves

    explicit TRecordRegionFrame(QWidget* parent = nullptr);

    // The region, in the screen's pixels.
    QRect Region() const;
    void SetRegion(const QRect& region);
    // Seconds left before recording starts, shown on the label; 0 for none.
    void SetCountdown(int seconds);
    // Whether the region is being recorded: the frame then only shows.
    void SetRecording(bool recording);
    bool Recording() const { return FRecording; }

signals:
    void RegionChanged(const QRect& region);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Which edges a press at point holds: Qt::Edges of the region, none to move the frame.
    Qt::Edges EdgesAt(const QPoint& point) const;
    void UpdateMask();
    QString LabelText() const;
    QFont LabelFont() const;
    int LabelWidth() const;

    int FCountdown = 0;
    bool FRecording = false;
    Qt::Edges FDragEdges;
    bool FDragging = false;
    QPoint FDragStart;
    QRect FDragRegion;
};

} // namespace ui
