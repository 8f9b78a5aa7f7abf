#pragma once
// A window that runs long work of the app layer (an import, an export) on its own thread, as that
// work asks: a progress bar, the window kept live between steps through the platform's message
// hook, and a Cancel (or Escape, or closing the window) that asks the work to stop and lets it
// unwind rather than closing the window under it.
#include "app/VideoImport.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QProgressBar;

namespace ui {

class TWorkDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    bool Working() const { return FWorking; }

protected:
    enum class TWorkEnd { Done, Cancelled, Failed };

    // A bar for RunWork, hidden until work runs and keeping its place meanwhile so that the
    // window does not jump when work starts.
    QProgressBar* NewWorkBar(const char* name);

    // Runs work, handing it a progress callback that shows done of total on bar (busy while the
    // total is unknown), calls shown with the same numbers, serves the window's events and tells
    // the work to stop once Cancel was pressed. A failure's text goes to error.
    TWorkEnd RunWork(QProgressBar& bar, const std::function<void(const app::TVideoProgress&)>& work,
                     const std::function<void(std::int64_t done, std::int64_t total)>& shown, std::string& error);

    // While work runs: asks it to stop.
    void reject() override;

private:
    bool FWorking = false;
    bool FCancel = false;
};

} // namespace ui
