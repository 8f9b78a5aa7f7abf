#pragma once
// The crop rectangle drawn over the preview: dragged inside to move it, by its handles to size
// it, or drawn anew outside it, at any zoom; the size shows beside it. Enter crops to it, Escape
// takes it away.
#include "app/EditModel.h"
#include "platform/Geometry.h"

#include <QWidget>

namespace ui {

class TImageControl;

class TCropRectangle : public QWidget, private app::IEditObserver {
    Q_OBJECT
public:
    // Over control's picture of model's animation; another document or a change of the frames
    // takes it away, as Escape does.
    TCropRectangle(TImageControl& control, app::TEditModel& model);
    ~TCropRectangle() override;

    // In the logical screen's pixels.
    platform::TRect Rect() const { return FRect; }
    void SetRect(const platform::TRect& rect);
    // Where a point of the logical screen shows on this widget (its top left corner).
    QPoint ViewPoint(int x, int y) const;

signals:
    void Applied(platform::TRect rect);
    void Cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ModelChanged(const app::TModelNotice& notice) override;
    // The screen pixel under a point of the widget, held to the screen.
    QPoint ScreenPoint(const QPoint& view) const;
    QRect ViewRect() const;
    // Which edges a press at view takes along: bits 1 left, 2 top, 4 right, 8 bottom; 15 moves
    // the whole rectangle; 0 draws a new one.
    int EdgesAt(const QPoint& view) const;

    TImageControl& FControl;
    app::TEditModel& FModel;
    int FWidth;
    int FHeight;
    platform::TRect FRect;
    int FDragEdges = 0;
    QPoint FDragStart;          // in screen pixels
    platform::TRect FDragFrom;  // the rectangle when the drag began
};

} // namespace ui
