#pragma once
// The label of a field: named as the windows name it, its & letter moving to the field.
#include <QLabel>
#include <QString>

namespace ui {

inline QLabel* BuddyLabel(const QString& text, const char* name, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setBuddy(buddy);
    return label;
}

} // namespace ui
