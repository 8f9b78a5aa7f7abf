#pragma once
// Helpers for driving windows in tests: waiting on a condition with a deadline, and answering
// the modal dialog that a command is about to open.
#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <QItemSelectionModel>

#include <functional>
#include <memory>
#include <vector>

namespace uitest {

// Serves events until condition holds or the deadline passes; returns whether it held.
inline bool WaitFor(const std::function<bool()>& condition, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Windows that free themselves on closing go through deferred deletion.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Once a modal dialog of type T shows, hands it to answer (which should close it). Polls from
// the event loop that the dialog's own exec() runs.
template <typename T>
void AnswerNextDialog(std::function<void(T&)> answer, bool* seen = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto deadline = std::make_shared<QDeadlineTimer>(10000);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, seen, deadline] {
        if (deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            if (seen != nullptr)
                *seen = true;
            answer(*dialog);
        }
    });
    timer->start();
}

// Selects exactly the rows in a list, as clicks with Ctrl held would: one change of the list's
// selection for each row, the last one becoming the current entry.
inline void SelectRows(QAbstractItemView& list, const std::vector<int>& rows)
{
    QItemSelectionModel& selection = *list.selectionModel();
    selection.clearSelection();
    for (const int row : rows) {
        const QModelIndex index = list.model()->index(row, 0);
        selection.setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        selection.select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

} // namespace uitest
