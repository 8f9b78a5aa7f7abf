// The main window's document lifecycle: the save question, New with its wizard, Open, Save,
// Save As and closing.
#include "ui/GifMainForm.h"
#include "ui/MainCommands.h"

#include "app/GifRoutines.h"
#include "app/VideoImport.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "ui/FileDialogs.h"
#include "ui/GifPreviewForm.h"
#include "ui/ImageControl.h"
#include "ui/ShellUtils.h"

#include <QCloseEvent>

#include <algorithm>
#include <filesystem>

namespace ui {

namespace {

// Where Save As starts for an untitled document: made of one file (a video, a recording), under
// that file's name as a GIF; otherwise the folder alone.
std::string UntitledSaveName(const app::TEditModel& model, const std::string& folder)
{
    const std::vector<app::TFrameEntry>& frames = model.Frames();
    const auto otherSource = [&frames](const app::TFrameEntry& entry) { return entry.Source != frames.front().Source; };
    if (frames.empty() || frames.front().Source.empty() || std::any_of(frames.begin(), frames.end(), otherSource))
        return folder;
    return (std::filesystem::path(folder) / app::VideoDocumentName(frames.front().Source)).string();
}

} // namespace

bool TfrmGifMain::AskToSave()
{
    if (!FModel.Modified())
        return true;
    const std::string text =
        FModel.FileName().empty()
            ? std::string("Would you like to save the changes to the UNTITLED Image ?")
            : "Would you like to save the changes to " + FileNameOnly(FModel.FileName()).toStdString() + " ?";
    const platform::TMsgDlgBtn answer =
        platform::Services().MessageBox(text, "Confirm", platform::TMsgDlgType::mtConfirmation,
                                        platform::mbYesNoCancel, platform::TMsgDlgBtn::mbYes);
    switch (answer) {
    case platform::TMsgDlgBtn::mbYes: return SaveDocument();
    case platform::TMsgDlgBtn::mbNo: return true;
    default: return false;
    }
}

void TfrmGifMain::NewDocument()
{
    if (!AskToSave())
        return;
    ClearDocument();
    RunNewWizard();
}

void TfrmGifMain::ClearDocument()
{
    StopPlayback(true);
    imgPreview->ClearPicture();
    ImageGIF->ClearPicture();
    FModel.Clear();
}

void TfrmGifMain::RunNewWizard()
{
    const std::optional<TNewWizardAnswer> answer = MainWindowDialogs().NewWizard(this);
    if (!answer)
        return;
    app::TBuildOptions options;
    options.DelayCentis = answer->DelayCentis;
    options.PlayCount = answer->LoopForever ? 0 : answer->LoopCount;
    options.ImageTransparency = true;
    std::vector<std::string> images;
    for (const QString& line : answer->Images)
        images.push_back(line.toStdString());
    FModel.NewAnimation(images, options, [this] { return MainWindowDialogs().FrameSizeAction(this); });
    UpdateCommandStates();
}

void TfrmGifMain::OpenAnimation()
{
    if (!AskToSave())
        return;
    TFileDialogRequest request;
    request.Title = tr("Open");
    // Where the document is, as other editors start: the next file is most often its neighbour.
    const std::string& current = FModel.FileName();
    request.Folder = QString::fromStdString(current.empty() ? FImageFolder
                                                            : FolderOfFile(QString::fromStdString(current)));
    request.Filter = tr("GIF Image (*.gif)|*.gif");
    const QStringList files = FileDialogs().GetOpenFileNames(this, request);
    if (files.isEmpty())
        return;
    FImageFolder = FolderOfFile(files.first());
    LoadDocument(files.first().toStdString());
}

bool TfrmGifMain::LoadDocument(const std::string& fileName)
{
    StopPlayback(true);
    imgPreview->ClearPicture();
    if (!FModel.Open(fileName)) {
        ShowFrameOfEntry(ShownEntry());
        return false;
    }
    AddRecentFile(fileName);
    // Zoom belongs to the document shown: another one starts fitted to the page.
    SetPreviewZoom(cmdZoomFit);
    UpdateViewCommands();
    UpdateCommandStates();
    return true;
}

bool TfrmGifMain::SaveDocument()
{
    StopPlayback(true);
    if (FModel.FileName().empty())
        return SaveDocumentAs();
    const bool saved = FModel.Save();
    if (saved)
        AddRecentFile(FModel.FileName());
    return saved;
}

bool TfrmGifMain::SaveDocumentAs()
{
    StopPlayback(true);
    TFileDialogRequest request;
    request.Title = tr("Save As");
    // The document's own name in its folder, ready to be changed.
    request.Folder = QString::fromStdString(FModel.FileName().empty() ? UntitledSaveName(FModel, FImageFolder)
                                                                      : FModel.FileName());
    request.Filter = tr("Gif Files (*.gif)|*.gif");
    request.DefaultExtension = QStringLiteral("gif");
    request.ConfirmOverwrite = true;
    const QString name = FileDialogs().GetSaveFileName(this, request);
    if (name.isEmpty())
        return false;
    // The dialog has asked about replacing a file of that name.
    const bool saved = FModel.Save(name.toStdString());
    if (saved)
        AddRecentFile(FModel.FileName());
    return saved;
}

void TfrmGifMain::closeEvent(QCloseEvent* event)
{
    if (!AskToSave()) {
        event->ignore();
        return;
    }
    StopPlayback(true);
    FreePreviewWindow();
    imgPreview->ClearPicture();
    SaveWindowPlacement();
    event->accept();
}

} // namespace ui
