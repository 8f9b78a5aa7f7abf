// The main window's document lifecycle: the save question, New with its wizard, Open, Save,
// Save As and closing.
#include "ui/GifMainForm.h"

#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "platform/Folders.h"
#include "platform/SafeFile.h"
#include "platform/Services.h"
#include "ui/FileDialogs.h"
#include "ui/GifPreviewForm.h"
#include "ui/ImageControl.h"
#include "ui/MainCommands.h"
#include "ui/ShellUtils.h"
#include "ui/UndoHistory.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

namespace ui {

bool TfrmGifMain::AskToSave()
{
    if (!FModified)
        return true;
    const std::string text = FFileName.empty()
                                 ? std::string("Would you like to save the changes to the UNTITLED Image ?")
                                 : "Would you like to save the changes to " + FileNameOnly(FFileName).toStdString() +
                                       " ?";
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
    FFileName.clear();
    UpdateCaption();
    FModified = false;
    FDocument->EmptyDocument();
    imgPreview->ClearPicture();
    ImageGIF->ClearPicture();
    lvFiles->clear();
    chkAnimationTrans->setChecked(false);
    // An empty document cannot be written, so nothing offers to save it.
    FHasDocument = false;
    UndoHistory().Clear();
}

void TfrmGifMain::RunNewWizard()
{
    const std::optional<TNewWizardAnswer> answer = MainWindowDialogs().NewWizard(this);
    std::optional<TUndoPause> building(UndoHistory());
    if (answer) {
        {
            platform::TCursorGuard busy;
            platform::TBitmap bitmap;
            for (const QString& line : answer->Images) {
                const std::string file = line.toStdString();
                const int type = app::ImageFileType(file);
                if (type == app::ftGif && ReadIntoProbe(file) && app::HasSeveralFrames(*FProbe)) {
                    InsertGifFrames(file);
                    continue;
                }
                if (app::LoadImageFile(file, bitmap, type) != 0)
                    continue;
                const int index = AddSizedFrame(bitmap, FDocument->Frames()->ItemCount());
                if (index < 0)
                    continue;
                AddEntry(EntryCount(), FileNameOnly(file), index);
            }
            // The loop choice reaches the document once, with its final count.
            ShowPlayCount(answer->LoopForever ? 0 : answer->LoopCount);
            for (int i = 0; i < FDocument->Frames()->ItemCount(); ++i)
                app::SetFrameDelay(*FDocument->Frame(i), answer->DelayCentis);
        }
        FHasDocument = EntryCount() > 0;
        if (FHasDocument) {
            FModified = true;
            chkAnimationTrans->setChecked(true);
        }
    }
    if (EntryCount() > 0)
        SelectOnly(0);
    if (FHasDocument)
        chkAnimationTrans->setChecked(true);
    // The new animation is where its history starts: nothing before it to go back to.
    building.reset();
    ResetUndoHistory();
    UpdateCommandStates();
}

void TfrmGifMain::OpenAnimation()
{
    if (!AskToSave())
        return;
    TFileDialogRequest request;
    request.Title = tr("Open");
    request.Folder = QString::fromStdString(FImageFolder);
    request.Filter = QStringLiteral("GIF Image (*.gif)|*.gif");
    const QStringList files = FileDialogs().GetOpenFileNames(this, request);
    if (files.isEmpty())
        return;
    FImageFolder = FolderOfFile(files.first());
    LoadDocument(files.first().toStdString());
}

bool TfrmGifMain::LoadDocument(const std::string& fileName, const std::string& importedFrom)
{
    if (!QFileInfo::exists(QString::fromStdString(fileName))) {
        platform::Services().MessageBox("The following file could not be found:\r\n\r\n" + fileName, "File Not Found",
                                        platform::TMsgDlgType::mtError, platform::mbOKOnly,
                                        platform::TMsgDlgBtn::mbOK);
        return false;
    }
    // Read into a document of its own: a file that fails to read leaves the open one as it was.
    auto loaded = std::make_unique<gif::TGIFImage>();
    if (!app::LoadGifFile(*loaded, fileName)) {
        platform::Services().MessageBox("Error Loading Image:\n\n" + fileName, platform::ApplicationTitle(),
                                        platform::TMsgDlgType::mtCustom, platform::mbOKOnly,
                                        platform::TMsgDlgBtn::mbOK);
        return false;
    }
    StopPlayback(true);
    std::optional<TUndoPause> showing(UndoHistory());
    imgPreview->ClearPicture();
    FDocument->StopAllPainters();
    loaded->OnFrameShow = FDocument->OnFrameShow;
    loaded->OnPlayEnd = FDocument->OnPlayEnd;
    std::swap(FDocument, loaded);
    loaded.reset();

    FHasDocument = true;
    // An import's result is untitled: its frames are named after the file it was made from, and
    // the temporary file it is read from is never the document's name nor a recent file.
    FFileName = importedFrom.empty() ? fileName : std::string();
    FModified = false;
    UpdateCaption();
    ShowPlayCount(app::GetPlayCount(*FDocument));
    FillFrameList(importedFrom.empty() ? fileName : importedFrom);
    if (importedFrom.empty())
        AddRecentFile(fileName);
    if (EntryCount() > 0)
        SelectOnly(0);
    if (FDocument->HasTransparentFrame()) {
        // The box's handler runs even when it is checked already: the swatch follows the file.
        if (chkAnimationTrans->isChecked())
            chkAnimationTransClick();
        else
            chkAnimationTrans->setChecked(true);
    }
    showing.reset();
    ResetUndoHistory();
    UpdateCommandStates();
    return true;
}

bool TfrmGifMain::SaveDocument()
{
    StopPlayback(true);
    return FFileName.empty() ? SaveDocumentAs() : WriteDocument();
}

bool TfrmGifMain::SaveDocumentAs()
{
    StopPlayback(true);
    TFileDialogRequest request;
    request.Title = tr("Save As");
    request.Filter = QStringLiteral("Gif Files (*.gif)|*.gif");
    request.DefaultExtension = QStringLiteral("gif");
    request.ConfirmOverwrite = true;
    const QString name = FileDialogs().GetSaveFileName(this, request);
    if (name.isEmpty())
        return false;
    FFileName = name.toStdString();
    return WriteDocument();
}

bool TfrmGifMain::WriteDocument()
{
    app::NormalizeDocument(*FDocument, false, FSwatchColor);
    // Encoded once, taking the frames the undo history holds unchanged: the same pieces go to
    // the file and become the history's saved state.
    gif::TSavedDocument saved;
    try {
        platform::TCursorGuard busy;
        saved = SaveDocumentInPieces();
        const std::vector<std::uint8_t> bytes = saved.Bytes();
        // Through a temporary file beside it: a failed write leaves the old file as it was.
        platform::WriteFileSafely(FFileName, [&bytes](platform::TStream& stream) {
            stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        });
    } catch (const std::exception& error) {
        UpdateCaption();
        platform::Services().MessageBox(std::string("Error saving file! Unable to save ") + FFileName + " to disk.\n\n" +
                                            error.what(),
                                        platform::MessageCaption(platform::TMsgDlgType::mtError),
                                        platform::TMsgDlgType::mtError, platform::mbOKOnly,
                                        platform::TMsgDlgBtn::mbOK);
        return false;
    }
    FModified = false;
    UpdateCaption();
    AddRecentFile(FFileName);
    lvFiles->clearSelection();
    if (EntryCount() > 0)
        SelectOnly(0);
    MarkUndoStateSaved(std::move(saved));
    UpdateCommandStates();
    return true;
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
