// The main window's AVI import: the size check, the progress window, the conversion and the result
// as the window's new untitled document.
#include "ui/ShellUtils.h"
#include "ui/GifMainForm.h"

#include "app/AVI.h"
#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "ui/FileDialogs.h"
#include "ui/ProgressForm.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

#include <optional>

namespace ui {

namespace {

// The reader's steps shown in the progress window. Cancel only records the answer there; the reader
// asks for it between its steps.
class TProgressWindowDisplay : public app::IAviProgress {
public:
    explicit TProgressWindowDisplay(TfrmProgress& window) : FWindow(window) {}

    void SetLabel(const std::string& text) override
    {
        FWindow.lblFileName->setText(QString::fromStdString(text));
        FWindow.lblFileName->repaint();
    }
    void SetBarMinimum(int value) override { FWindow.prgBar->setMinimum(value); }
    void SetBarMaximum(int value) override { FWindow.prgBar->setMaximum(value); }
    void SetBarPosition(int value) override { FWindow.prgBar->setValue(value); }
    void StepBar() override { FWindow.prgBar->setValue(FWindow.prgBar->value() + 1); }
    bool Cancelled() override { return FWindow.ModalResult() == TfrmProgress::mrCancel; }

private:
    TfrmProgress& FWindow;
};

void ShowBox(const std::string& text, platform::TMsgDlgType kind)
{
    platform::MessageDlg(text, kind, platform::mbOKOnly);
}

} // namespace

void TfrmGifMain::ImportAvi()
{
    if (!AskToSave())
        return;
    TFileDialogRequest request;
    request.Title = tr("Import AVI");
    request.Folder = QString::fromStdString(FImageFolder);
    request.Filter = tr("AVI Animations (*.avi)|*.avi");
    const QStringList files = FileDialogs().GetOpenFileNames(this, request);
    if (!files.isEmpty())
        ImportAviFile(files.first().toStdString());
}

bool TfrmGifMain::ImportAviFile(const std::string& fileName)
{
    StopPlayback(true);
    if (app::AviFileTooLarge(fileName)) {
        ShowBox(app::AviSizeLimitText, platform::TMsgDlgType::mtInformation);
        return false;
    }
    const QString preparing = tr("Preparing %1 for AVI to GIF import...")
                                  .arg(FileNameOnly(fileName));
    SetStatusText(preparing, 2);

    app::TAviImportResult result = app::TAviImportResult::Cancelled;
    std::optional<std::string> error;
    bool loaded = false;
    {
        platform::TCursorGuard busy(platform::TCursor::crAppStart);
        // Owned by no window: the main window is disabled meanwhile, and that would disable the
        // progress window and its Cancel with it.
        TfrmProgress window;
        window.prgBar->setMinimum(0);
        window.prgBar->setValue(0);
        window.lblFileName->setText(preparing);
        window.show();
        window.repaint();
        setEnabled(false);

        TProgressWindowDisplay progress(window);
        app::TAviImportHooks hooks;
        hooks.Prepare = [this](gif::TGIFImage& document) {
            document.OnProgress = [this](platform::TObject*, platform::TProgressStage stage, std::uint8_t percent, bool,
                                         const platform::TRect&,
                                         const std::string&) { ImportProgress(stage, percent); };
        };
        hooks.Saving = [this] {
            SetStatusText(tr("Reading and updating GIF animation window, "
                             "one moment please..."),
                          2);
        };
        hooks.Load = [this, &loaded, &fileName](const std::string& gifFileName) {
            // The temporary file is only the way the frames come in: the result is untitled, its
            // frames are named after the video, and the temporary file is no recent file.
            auto imported = std::make_unique<gif::TGIFImage>();
            if (!app::LoadGifFile(*imported, gifFileName))
                return;
            FModel.ImportDocument(std::move(imported), app::TEditId::AviImport, fileName);
            loaded = true;
        };
        try {
            result = app::RunAviImport(fileName, progress, hooks);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // A conversion cut short by an error never reports its end.
        ImportProgress(platform::TProgressStage::psEnding, 0);
        setEnabled(true);
        window.hide();
    }
    if (error) {
        // The preparing text stays: it names the file that failed.
        ShowBox(*error, platform::TMsgDlgType::mtError);
        UpdateCommandStates();
        return false;
    }
    SetStatusText(QString(), 2);
    if (result == app::TAviImportResult::Cancelled) {
        ShowBox(app::AviCancelledText, platform::TMsgDlgType::mtInformation);
        return false;
    }
    if (result == app::TAviImportResult::Empty)
        ShowBox(app::AviImportErrorText(fileName), platform::TMsgDlgType::mtError);
    SetStatusText(QString(), 1);
    UpdateCommandStates();
    return loaded;
}

void TfrmGifMain::ImportProgress(platform::TProgressStage stage, int percent)
{
    switch (stage) {
    case platform::TProgressStage::psStarting:
        if (prgBar->parentWidget() != statusBar())
            statusBar()->addPermanentWidget(prgBar, 1);
        prgBar->setValue(0);
        prgBar->show();
        break;
    case platform::TProgressStage::psRunning: prgBar->setValue(percent); break;
    case platform::TProgressStage::psEnding:
        prgBar->setValue(0);
        prgBar->hide();
        break;
    }
    prgBar->repaint();
    statusBar()->repaint();
}

} // namespace ui
