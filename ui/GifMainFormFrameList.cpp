// The main window's frame list beyond its commands: files and entries dropped on it, GIF files
// dropped on an empty window, and the pictures of the frames with their size in the View menu.
#include "ui/GifMainForm.h"

#include "app/GifRoutines.h"
#include "app/Settings.h"
#include "gif/GIFImage.h"
#include "ui/FrameListView.h"
#include "ui/FrameThumbnails.h"
#include "ui/MainCommands.h"
#include "ui/ShellUtils.h"

#include <QAction>
#include <QActionGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <algorithm>
#include <array>

namespace ui {

namespace {

constexpr const char* ThumbnailSizeSetting = "ThumbnailSize";

struct TThumbnailChoice {
    int Tag;
    int Pixels;
};
// Small keeps about as many rows in sight as captions alone do; Large is for telling apart
// frames that differ in a detail.
constexpr std::array<TThumbnailChoice, 4> ThumbnailChoices{{
    {cmdThumbnailsNone, 0},
    {cmdThumbnailsSmall, 32},
    {cmdThumbnailsMedium, 64},
    {cmdThumbnailsLarge, 96},
}};
constexpr int DefaultThumbnailTag = cmdThumbnailsSmall;

const TThumbnailChoice& ThumbnailChoiceOfTag(int tag)
{
    for (const TThumbnailChoice& choice : ThumbnailChoices)
        if (choice.Tag == tag)
            return choice;
    return ThumbnailChoiceOfTag(DefaultThumbnailTag);
}

// The choice the settings remember; a size no choice has (an older or hand-edited value) gives
// the default.
int RememberedThumbnailTag()
{
    const std::unique_ptr<platform::TSettingsKey> key = app::OpenSettingsKey();
    if (!key)
        return DefaultThumbnailTag;
    const int pixels = app::ReadSettingNumber(*key, ThumbnailSizeSetting, -1);
    for (const TThumbnailChoice& choice : ThumbnailChoices)
        if (choice.Pixels == pixels)
            return choice.Tag;
    return DefaultThumbnailTag;
}

bool IsGifFile(const QString& file) { return app::ImageFileType(file.toStdString()) == app::ftGif; }

} // namespace

void TfrmGifMain::ConnectFrameList()
{
    TFrameListView* list = FrameList();
    list->DocumentSource = [this]() -> TThumbnailSource {
        TThumbnailSource source;
        gif::TGIFImage& document = FModel.Document();
        if (document.Frames()->ItemCount() == 0)
            return source;
        if ((source.Bytes = FModel.FileBytes()))
            return source;
        try {
            source.Saved = FModel.PiecesToShow();
            return source;
        } catch (const std::exception&) {
            source.Saved.reset(); // a copy then, which the worker can draw as it stands
        }
        try {
            source.Copy = std::make_unique<gif::TGIFImage>();
            source.Copy->Assign(&document);
            // The copy is drawn on the worker: no handler of this window may run there.
            source.Copy->OnPlayStart = source.Copy->OnFrameShow = source.Copy->OnFrameShown =
                source.Copy->OnLoopRestart = source.Copy->OnPlayEnd = nullptr;
            source.Copy->OnChange = nullptr;
            source.Copy->OnProgress = nullptr;
            source.Copy->OnWarning = nullptr;
        } catch (const std::exception&) {
            source.Copy.reset(); // no pictures rather than a copy that is not the document
        }
        return source;
    };
    connect(list, &TFrameListView::FilesDropped, this, &TfrmGifMain::lvFilesDropFiles, Qt::QueuedConnection);
    connect(list, &TFrameListView::EntriesDropped, this, &TfrmGifMain::lvFilesDropEntries, Qt::QueuedConnection);
    setAcceptDrops(true);

    auto* sizes = new QActionGroup(this);
    sizes->setExclusive(true);
    for (const TThumbnailChoice& choice : ThumbnailChoices) {
        QAction* action = Action(choice.Tag);
        action->setCheckable(true);
        sizes->addAction(action);
    }
    const TThumbnailChoice& remembered = ThumbnailChoiceOfTag(RememberedThumbnailTag());
    Action(remembered.Tag)->setChecked(true);
    list->SetThumbnailSize(remembered.Pixels);
}

void TfrmGifMain::SetThumbnailSize(int tag)
{
    const TThumbnailChoice& choice = ThumbnailChoiceOfTag(tag);
    Action(choice.Tag)->setChecked(true);
    FrameList()->SetThumbnailSize(choice.Pixels);
    if (const std::unique_ptr<platform::TSettingsKey> key = app::OpenSettingsKey())
        app::WriteSettingNumber(*key, ThumbnailSizeSetting, choice.Pixels);
}

int TfrmGifMain::ThumbnailSize() const { return FrameList()->ThumbnailSize(); }

bool TfrmGifMain::ThumbnailsPending() const { return FrameList()->ThumbnailsPending(); }

void TfrmGifMain::ThumbnailsOutdated() { FrameList()->ThumbnailsOutdated(); }

namespace {

// The one GIF file a drop on a window without a document opens; empty for any other drop.
QString GifToOpen(const QMimeData* data, bool hasDocument)
{
    if (hasDocument)
        return {};
    const QStringList files = TFrameListView::DroppedFiles(data);
    return files.size() == 1 && IsGifFile(files.front()) ? files.front() : QString();
}

} // namespace

void TfrmGifMain::dragEnterEvent(QDragEnterEvent* event)
{
    if (GifToOpen(event->mimeData(), FModel.HasDocument() || EntryCount() > 0).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TfrmGifMain::dropEvent(QDropEvent* event)
{
    const QString file = GifToOpen(event->mimeData(), FModel.HasDocument() || EntryCount() > 0);
    if (file.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // After the drop has ended: opening may ask questions, and the source waits meanwhile.
    QMetaObject::invokeMethod(this, [this, file] { OpenDroppedFile(file); }, Qt::QueuedConnection);
}

void TfrmGifMain::OpenDroppedFile(const QString& fileName)
{
    // As Open does once its dialog has answered.
    if (!AskToSave())
        return;
    FImageFolder = FolderOfFile(fileName);
    LoadDocument(fileName.toStdString());
    UpdateCommandStates();
    RefreshPreviewWindow();
}

void TfrmGifMain::lvFilesDropFiles(const QStringList& files, int row)
{
    if (!(FModel.HasDocument() || EntryCount() > 0) && files.size() == 1 && IsGifFile(files.front())) {
        OpenDroppedFile(files.front());
        return;
    }
    WithPlaybackStopped([this, &files, row] { InsertFrameFiles(files, std::clamp(row, 0, EntryCount())); });
    UpdateCommandStates();
}

void TfrmGifMain::lvFilesDropEntries(const QList<int>& rows, int row)
{
    if (!ReadyToRearrange())
        return;
    WithPlaybackStopped([this, &rows, row] { FModel.MoveFrames(std::vector<int>(rows.begin(), rows.end()), row); });
    UpdateCommandStates();
}

} // namespace ui
