#include "ui/ListBoxHrz.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace ui {

TListBoxHrz::TListBoxHrz(QWidget* parent) : QListWidget(parent)
{
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { LinesInserted(first, last); });
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { Recompute(); });
    connect(model(), &QAbstractItemModel::modelReset, this, [this] { SetCurrentWidth(0); });
}

// The base class empties the model as it goes, after this part of the object is gone: the
// extent must not be kept any more by then.
TListBoxHrz::~TListBoxHrz() { disconnect(model(), nullptr, this, nullptr); }

void TListBoxHrz::SetCurrentWidth(int width)
{
    FCurrentWidth = std::max(width, 0);
    updateGeometries();
}

int TListBoxHrz::LineWidth(const QString& text) const
{
    return fontMetrics().horizontalAdvance(text + QStringLiteral("XX"));
}

// A tab stop of list boxes: eight average characters.
int TListBoxHrz::TabWidth() const { return fontMetrics().averageCharWidth() * 8; }

void TListBoxHrz::LinesInserted(int first, int last)
{
    // Rows arrive before their text when added through insertItem(QString); measure what the
    // row holds once it has it.
    for (int row = first; row <= last; ++row) {
        const QListWidgetItem* line = item(row);
        const int width = line != nullptr ? LineWidth(line->text()) : 0;
        if (FCurrentWidth < width)
            SetCurrentWidth(width + TabWidth());
    }
}

void TListBoxHrz::Recompute()
{
    int widest = 0;
    for (int row = 0; row < count(); ++row)
        widest = std::max(widest, LineWidth(item(row)->text()));
    SetCurrentWidth(widest + TabWidth());
}

void TListBoxHrz::updateGeometries()
{
    QListWidget::updateGeometries();
    // The extent, not the items' own widths, decides how far the view scrolls.
    QScrollBar* bar = horizontalScrollBar();
    bar->setRange(0, std::max(0, FCurrentWidth - viewport()->width()));
    bar->setPageStep(viewport()->width());
}

void TListBoxHrz::changeEvent(QEvent* event)
{
    QListWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        Recompute();
}

} // namespace ui
