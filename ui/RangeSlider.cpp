/*
 * Paints a highlight band below a horizontal slider's groove between two of its values, placed
 * with the same style metrics as the handle, and adds the band's height and gap to both size
 * hints.
 */
#include "ui/RangeSlider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace ui {

TRangeSlider::TRangeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void TRangeSlider::SetBand(int from, int to)
{
    // An unchanged band skips the repaint.
    if (from == FFrom && to == FTo)
        return;
    FFrom = from;
    FTo = to;
    update();
}

QSize TRangeSlider::sizeHint() const { return QSlider::sizeHint() + QSize(0, BandHeight + BandGap); }

QSize TRangeSlider::minimumSizeHint() const { return QSlider::minimumSizeHint() + QSize(0, BandHeight + BandGap); }

void TRangeSlider::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    if (FTo < FFrom || maximum() <= minimum())
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // Where the handle's centre stands at a value, as the style places it.
    const int span = groove.width() - handle.width();
    const auto place = [&](int value) {
        return groove.left() + handle.width() / 2 +
               QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, option.upsideDown);
    };
    // Ends outside the slider's range are clamped to it. Example: range 0 to 100, a 200-pixel
    // groove starting at x 0 and a 20-pixel handle give a span of 180, so value 50 lands at 10 +
    // 90 = 100.
    const int left = place(std::max(FFrom, minimum()));
    const int right = place(std::min(FTo, maximum()));
    // The band sits below the lower of groove and handle, but never so low that it leaves the
    // widget.
    const int top = std::min(height() - BandHeight, std::max(groove.bottom(), handle.bottom()) + BandGap);
    QPainter painter(this);
    // A width of at least one pixel keeps a band whose start equals its end visible.
    painter.fillRect(QRect(left, top, std::max(1, right - left), BandHeight), palette().color(QPalette::Highlight));
}

} // namespace ui
