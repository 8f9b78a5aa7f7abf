#pragma once
// A horizontal slider that also shows a range of its values: a band below the groove from the
// range's start to its end, so that the part of a clip chosen stands out while the handle moves
// through all of it.
#include <QSlider>

namespace ui {

class TRangeSlider : public QSlider {
    Q_OBJECT
public:
    explicit TRangeSlider(QWidget* parent = nullptr);

    // The range shown, in the slider's values; an end before the start shows none.
    void SetBand(int from, int to);
    int BandFrom() const { return FFrom; }
    int BandTo() const { return FTo; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The band's height and its gap below the groove.
    static constexpr int BandHeight = 4;
    static constexpr int BandGap = 2;
    int FFrom = 0;
    int FTo = -1;
};

} // namespace ui
