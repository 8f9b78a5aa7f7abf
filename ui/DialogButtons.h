#pragma once
// The OK and Cancel buttons of a modal dialog, named as the windows name them: OK is the default
// button and accepts, Cancel rejects.
#include <QDialog>
#include <QObject>
#include <QPushButton>

namespace ui {

inline void CreateOkCancelButtons(QDialog* dialog, QPushButton*& btnOk, QPushButton*& btnCancel)
{
    btnOk = new QPushButton(QObject::tr("OK"), dialog);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    QObject::connect(btnOk, &QPushButton::clicked, dialog, &QDialog::accept);
    btnCancel = new QPushButton(QObject::tr("Cancel"), dialog);
    btnCancel->setObjectName("btnCancel");
    QObject::connect(btnCancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

} // namespace ui
