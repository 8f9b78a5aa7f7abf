/*
 * Runs work inside one call, showing its progress on a bar and pumping events from the progress
 * callback so Cancel can be pressed meanwhile. While FWorking is set, reject only raises the flag
 * that the callback returns to the work.
 */
#include "ui/WorkDialog.h"

#include "platform/Exceptions.h"
#include "platform/Services.h"

#include <QProgressBar>

#include <algorithm>
#include <limits>

namespace ui {

QProgressBar* TWorkDialog::NewWorkBar(const char* name)
{
    auto* bar = new QProgressBar(this);
    bar->setObjectName(name);
    bar->setTextVisible(false);
    QSizePolicy keepPlace = bar->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    bar->setSizePolicy(keepPlace);
    bar->hide();
    return bar;
}

TWorkDialog::TWorkEnd TWorkDialog::RunWork(QProgressBar& bar, const std::function<void(const app::TVideoProgress&)>& work,
                                           const std::function<void(std::int64_t, std::int64_t)>& shown,
                                           std::string& error)
{
    FWorking = true;
    FCancel = false;
    // A 0..0 range shows a busy bar until a usable total arrives.
    bar.setRange(0, 0);
    bar.show();
    TWorkEnd end = TWorkEnd::Done;
    try {
        work([this, &bar, &shown](std::int64_t done, std::int64_t total) {
            // A total of zero or less, or one too big for int, keeps the last range. For example,
            // done 25 of total 20 gives range 0..20 and value 20.
            if (total > 0 && total <= std::numeric_limits<int>::max()) {
                bar.setRange(0, static_cast<int>(total));
                bar.setValue(static_cast<int>(std::min(done, total)));
            }
            if (shown)
                shown(done, total);
            platform::Services().ProcessMessages();
            // False asks the work to stop, and an EAbort it raises ends as Cancelled.
            return !FCancel;
        });
    } catch (const platform::EAbort&) {
        end = TWorkEnd::Cancelled;
    } catch (const std::exception& e) {
        error = e.what();
        end = TWorkEnd::Failed;
    }
    // Reached on all three endings, so reject closes the dialog again afterwards.
    bar.hide();
    FWorking = false;
    return end;
}

void TWorkDialog::reject()
{
    // The work running below asks for the answer between its steps and unwinds itself.
    if (FWorking) {
        FCancel = true;
        return;
    }
    QDialog::reject();
}

} // namespace ui
