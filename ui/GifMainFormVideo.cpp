// The main window's video commands: Import Video, whose frames become the window's new untitled
// document, and Export As, which writes the animation as WebP, APNG, MP4 or WebM.
#include "ui/GifMainForm.h"

#include "app/VideoImport.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "platform/Streams.h"
#include "ui/ExportVideoForm.h"
#include "ui/FileDialogs.h"
#include "ui/ImportVideoForm.h"

#include <QDir>
#include <QFileInfo>

namespace ui {

bool TfrmGifMain::ImportVideo()
{
    if (!AskToSave())
        return false;
    StopPlayback(true);
    TFileDialogRequest request;
    request.Title = tr("Import Video");
    request.Folder = QString::fromStdString(FImageFolder);
    request.Filter = tr("Videos (*.mp4;*.m4v;*.mov;*.mkv;*.webm;*.avi;*.webp)|*.mp4;*.m4v;*.mov;*.mkv;*.webm;*.avi;*.webp|"
                        "All Files (*)|*");
    const QStringList files = FileDialogs().GetOpenFileNames(this, request);
    if (files.isEmpty())
        return false;
    TfrmImportVideo window(this);
    if (!window.OpenVideo(files.first().toStdString()) || window.exec() != QDialog::Accepted)
        return false;
    std::unique_ptr<gif::TGIFImage> imported = window.TakeDocument();
    if (!imported)
        return false;
    const int frames = imported->Frames()->ItemCount();
    FModel.ImportDocument(std::move(imported), app::TEditId::VideoImport, window.FileName());
    SetStatusText(tr("%1 frames imported from %2").arg(frames).arg(QFileInfo(files.first()).fileName()), 2);
    UpdateCommandStates();
    return true;
}

bool TfrmGifMain::ExportVideoAs()
{
    if (FModel.FrameCount() == 0)
        return false;
    StopPlayback(true);
    // What is written is the animation as its file holds it, so that the window and
    // `loopcraft-cli export-video` of the saved file write the same.
    gif::TGIFImage animation;
    try {
        const std::vector<std::uint8_t> bytes = FModel.PiecesToShow().Bytes();
        platform::TMemoryStream stream(bytes);
        animation.LoadFromStream(stream);
    } catch (const std::exception& e) {
        platform::MessageDlg(std::string("The animation cannot be exported: ") + e.what(), platform::TMsgDlgType::mtError,
                             platform::mbOKOnly);
        return false;
    }
    // Beside the document's file under its name, else among the pictures.
    const QString document = QString::fromStdString(FModel.FileName());
    const QString offered = document.isEmpty()
                                ? QDir(QString::fromStdString(FImageFolder)).filePath(QStringLiteral("untitled.webp"))
                                : document;
    TfrmExportVideo window(animation, offered, this);
    if (window.exec() != QDialog::Accepted)
        return false;
    SetStatusText(tr("Exported to %1").arg(QDir::toNativeSeparators(window.FileName())), 2);
    return true;
}

} // namespace ui
