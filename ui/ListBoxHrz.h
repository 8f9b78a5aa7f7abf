#pragma once
// A list box whose horizontal scroll extent follows its widest line, so that long file names
// can be scrolled into view.
#include <QListWidget>

namespace ui {

class TListBoxHrz : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(int CurrentWidth READ CurrentWidth WRITE SetCurrentWidth)
public:
    explicit TListBoxHrz(QWidget* parent = nullptr);
    ~TListBoxHrz() override;

    // The horizontal extent in pixels that the scroll bar covers.
    int CurrentWidth() const { return FCurrentWidth; }
    void SetCurrentWidth(int width);

protected:
    void updateGeometries() override;
    void changeEvent(QEvent* event) override;

private:
    int LineWidth(const QString& text) const;
    int TabWidth() const;
    void LinesInserted(int first, int last);
    void Recompute();

    int FCurrentWidth = 0;
};

} // namespace ui
