// loopcraft-screenshots DIR: draws every window of the editor into DIR as PNG files, so that
// the windows can be looked at without a desktop.
#include "app/OptimizeAnimation.h"
#include "gif/Document.h"
#include "gif/GIFImage.h"
#include "platform/Folders.h"
#include "ui/AboutLoopcraftForm.h"
#include "ui/ExportVideoForm.h"
#include "ui/ExporterForm.h"
#include "ui/FileDialogs.h"
#include "ui/FrameListView.h"
#include "ui/FrameSizeForm.h"
#include "ui/GifHTMLCodeForm.h"
#include "ui/GifOptimizeForm.h"
#include "ui/GifMainForm.h"
#include "ui/CropRectangle.h"
#include "ui/ImageEditForms.h"
#include "ui/MainCommands.h"
#include "ui/GifPreviewForm.h"
#include "ui/ImportVideoForm.h"
#include "ui/ImageControl.h"
#include "ui/ListBoxHrz.h"
#include "ui/NewGifWizardForm.h"
#include "ui/PaletteForm.h"
#include "ui/PalettePromptForm.h"
#include "ui/ProgressForm.h"
#include "platform/Services.h"
#include "ui/QtPlatform.h"
#include "ui/RangeSlider.h"
#include "ui/RecordForm.h"
#include "ui/RecordRegionFrame.h"
#include "ui/TimingValueForm.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Serves events for a while: long enough for a playing animation to draw its first frames and
// for menus to open.
void Settle(int milliseconds = 400)
{
    QDeadlineTimer settle(milliseconds);
    while (!settle.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool Write(const QPixmap& picture, const QDir& folder, const QString& name)
{
    const QString path = folder.filePath(name + ".png");
    if (!picture.save(path)) {
        std::fprintf(stderr, "loopcraft-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool Save(QWidget& window, const QDir& folder, const QString& name)
{
    window.show();
    Settle();
    return Write(window.grab(), folder, name);
}

// The window with open menus drawn over it where they show, the picture grown to take in any
// that reach past it: a menu is a window of its own, which grabbing the main window leaves out.
bool SaveWithMenus(QWidget& window, const std::vector<QMenu*>& menus, const QDir& folder, const QString& name)
{
    Settle();
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    QRect whole = window.rect();
    for (const QMenu* menu : menus)
        whole = whole.united(QRect(menu->mapToGlobal(QPoint(0, 0)) - origin, menu->size()));
    QPixmap picture(whole.size());
    picture.fill(Qt::darkGray);
    {
        QPainter painter(&picture);
        painter.translate(-whole.topLeft());
        painter.drawPixmap(0, 0, window.grab());
        for (QMenu* menu : menus)
            painter.drawPixmap(menu->mapToGlobal(QPoint(0, 0)) - origin, menu->grab());
    }
    for (QMenu* menu : menus)
        menu->hide();
    return Write(picture, folder, name);
}

// Answers the open dialog with files chosen beforehand.
class TPickedFiles : public ui::TFileDialogs {
public:
    QStringList GetOpenFileNames(QWidget*, const ui::TFileDialogRequest&) override { return Files; }
    QStringList Files;
};

// The window with its File menu open on the recent files.
bool SaveRecentMenu(ui::TfrmGifMain& window, const QDir& folder, const QString& name)
{
    auto* file = window.findChild<QMenu*>("mnuFile");
    auto* recent = window.findChild<QMenu*>("mnuRecent");
    if (file == nullptr || recent == nullptr)
        return false;
    window.show();
    Settle(300);
    const QRect title = window.menuBar()->actionGeometry(file->menuAction());
    file->popup(window.menuBar()->mapToGlobal(title.bottomLeft()));
    Settle(300);
    file->setActiveAction(recent->menuAction());
    recent->popup(file->mapToGlobal(file->actionGeometry(recent->menuAction()).topRight()));
    recent->setActiveAction(recent->actions().value(0));
    return SaveWithMenus(window, {file, recent}, folder, name);
}

// What the screen shows around the region frame: the frame is only a border and a label, and the
// region inside it is whatever lies below (here the editor). Off any screen (the offscreen
// platform), the frame's own picture is laid over the window's.
bool SaveRegionFrame(QWidget& below, ui::TRecordRegionFrame& frame, const QDir& folder, const QString& name)
{
    below.setGeometry(40, 40, 900, 640);
    below.show();
    frame.SetRegion(QRect(below.x() + below.width() / 3, below.y() + below.height() / 4, below.width() / 2,
                          below.height() / 2));
    frame.show();
    frame.raise();
    Settle(600);
    const QRect area = frame.geometry().adjusted(-24, -24, 24, 24).intersected(below.frameGeometry());
    QPixmap picture;
    if (QScreen* screen = frame.screen(); screen != nullptr && QGuiApplication::platformName() == "xcb")
        picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (picture.isNull()) {
        picture = below.grab(area.translated(-below.pos()));
        QPainter painter(&picture);
        painter.drawPixmap(frame.pos() - area.topLeft(), frame.grab());
    }
    return Write(picture, folder, name);
}

// A clip as a screen recorder or a phone gives one: 1280 x 720 H.264 at 25 frames a second,
// twelve seconds, made by the ffmpeg program; empty when it cannot be made.
QString MakeClip(const QTemporaryDir& scratch)
{
    const QString path = scratch.filePath("screencast.mp4");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc2=size=1280x720:rate=25:duration=12", "-c:v", "libx264", "-pix_fmt", "yuv420p", path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "loopcraft-screenshots: no clip for Import Video: %s\n",
                     qPrintable(ffmpeg.errorString() + ffmpeg.readAllStandardError()));
        return {};
    }
    return path;
}

// The editor's services, but the window at work is drawn a few rounds into the import and its
// Cancel then pressed: the picture of an import under way.
class TImportSnapshot : public ui::TQtServices {
public:
    TImportSnapshot(ui::TfrmImportVideo& window, const QDir& folder) : FWindow(window), FFolder(folder) {}
    void ProcessMessages() override
    {
        ui::TQtServices::ProcessMessages();
        // Past the frames decoded on the way to the range's start (from the clip's first
        // key frame), well into the range.
        if (++FRounds != 110)
            return;
        Settle(100);
        Written = Write(FWindow.grab(), FFolder, "import-video-progress");
        FWindow.btnCancel->click();
    }
    bool Written = false;

private:
    ui::TfrmImportVideo& FWindow;
    const QDir& FFolder;
    int FRounds = 0;
};

// The Import Video window on a clip: a range chosen with the slider, then the import under way.
bool SaveImportVideo(QWidget& owner, const QDir& folder)
{
    const QTemporaryDir scratch;
    const QString clip = MakeClip(scratch);
    if (clip.isEmpty())
        return false;
    ui::TfrmImportVideo window(&owner);
    if (!window.OpenVideo(clip.toStdString()))
        return false;
    window.sldPosition->setValue(250);
    window.btnSetStart->click();
    window.sldPosition->setValue(800);
    window.btnSetEnd->click();
    window.sldPosition->setValue(430);
    window.show();
    const QDeadlineTimer decoded(10000);
    while (window.PreviewSeconds() != 4.3 && !decoded.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    bool ok = Save(window, folder, "import-video");
    TImportSnapshot snapshot(window, folder);
    platform::TServices* editor = platform::InstallServices(&snapshot);
    window.btnImport->click();
    platform::InstallServices(editor);
    ok &= snapshot.Written;
    return Save(window, folder, "import-video-cancelled") && ok;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: loopcraft-screenshots DIR\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "loopcraft-screenshots: cannot make %s\n", argv[1]);
        return 1;
    }
    ui::StartEditor(false);
    bool ok = true;

    ui::TfrmGifMain main;
    ok &= Save(main, folder, "main-window");

    // The window with a real animation open: one frame selected, then several.
    {
        ui::TfrmGifMain editing;
        editing.LoadDocument(platform::AppFolder() + "Images/bouncing-ball.gif");
        editing.SelectOnly(3);
        ok &= Save(editing, folder, "main-window-open");
        editing.lvFiles->selectAll();
        ok &= Save(editing, folder, "main-window-multi-select");
        editing.SelectOnly(0);
        editing.ExecuteCommand(ui::cmdPlay);
        ok &= Save(editing, folder, "main-window-playing");
        editing.ExecuteCommand(ui::cmdPause);
        // The list with the frames' pictures, once they have all come in.
        editing.ExecuteCommand(ui::cmdThumbnailsMedium);
        editing.SelectOnly(2);
        const QDeadlineTimer pictures(5000);
        while (editing.ThumbnailsPending() && !pictures.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ok &= Save(editing, folder, "main-window-thumbnails");
        editing.ExecuteCommand(ui::cmdThumbnailsSmall);

        // Edit > Timing open over a selection of frames.
        editing.lvFiles->selectAll();
        editing.UpdateCommandStates();
        auto* edit = editing.findChild<QMenu*>("mnuEdit");
        auto* timing = editing.findChild<QMenu*>("mnuTiming");
        if (edit != nullptr && timing != nullptr) {
            edit->popup(editing.menuBar()->mapToGlobal(editing.menuBar()->actionGeometry(edit->menuAction()).bottomLeft()));
            edit->setActiveAction(timing->menuAction());
            const QRect item = edit->actionGeometry(timing->menuAction());
            timing->popup(edit->mapToGlobal(QPoint(item.right() - 2, item.top() - 3)));
            timing->setActiveAction(editing.Action(ui::cmdTimingSpeed));
            ok &= SaveWithMenus(editing, {edit, timing}, folder, "main-window-timing-menu");
        }

        // The Image menu, and its dialogs over the animation.
        if (auto* image = editing.findChild<QMenu*>("mnuImage")) {
            image->popup(editing.menuBar()->mapToGlobal(editing.menuBar()->actionGeometry(image->menuAction()).bottomLeft()));
            image->setActiveAction(editing.Action(ui::cmdImageCrop));
            ok &= SaveWithMenus(editing, {image}, folder, "main-window-image-menu");
            image->hide();
        }
        // The crop rectangle over the preview, zoomed in.
        editing.SelectOnly(3);
        editing.ExecuteCommand(ui::cmdZoom200);
        editing.ExecuteCommand(ui::cmdImageCropPreview);
        if (auto* crop = editing.imgPreview->viewport()->findChild<ui::TCropRectangle*>()) {
            crop->SetRect({12, 20, 80, 84});
            ok &= Save(editing, folder, "main-window-crop-rectangle");
            delete crop;
        }
        editing.ExecuteCommand(ui::cmdZoomFit);
        {
            const int width = editing.Model().Document().Width();
            const int height = editing.Model().Document().Height();
            ui::TfrmCrop crop(width, height, &editing);
            crop.SetRect({width / 4, height / 4, width * 3 / 4, height * 3 / 4});
            ok &= Save(crop, folder, "crop-dialog");
            ui::TfrmResize resize(width, height, &editing);
            resize.spinPercent->setValue(50);
            ok &= Save(resize, folder, "resize-dialog");
            ui::TfrmCaption caption(
                width, height, editing.Model().FrameCount(), 2, 5,
                [&editing](int frame) { return ui::ComposedPicture(editing.Model().Document(), frame); }, &editing);
            caption.memText->setPlainText("Boing!");
            caption.chkShadow->setChecked(true);
            ok &= Save(caption, folder, "caption-dialog");
        }

        // A frame of no delay: the warning beside the field.
        editing.SelectOnly(2);
        editing.spinDelay->setValue(0);
        ok &= Save(editing, folder, "main-window-delay-warning");

        // Frames of different delays selected: the field says they are mixed.
        editing.SelectEntries({1, 2, 3});
        ok &= Save(editing, folder, "main-window-mixed-delays");

        // The File menu, with the frames' export among its commands.
        if (auto* file = editing.findChild<QMenu*>("mnuFile")) {
            file->popup(editing.menuBar()->mapToGlobal(editing.menuBar()->actionGeometry(file->menuAction()).bottomLeft()));
            file->setActiveAction(editing.Action(ui::cmdExportImages));
            ok &= SaveWithMenus(editing, {file}, folder, "main-window-file-menu");
        }
        editing.Model().SetModified(false);
    }

    // An optimized animation: each frame holds only what changes, and the list and the preview
    // show it over the frames before it, its own rectangle outlined.
    {
        ui::TfrmGifMain optimized;
        optimized.LoadDocument(platform::AppFolder() + "Images/bouncing-ball.gif");
        auto smaller = std::make_unique<gif::TGIFImage>();
        smaller->Assign(&optimized.Model().Document());
        app::OptimizeAnimation(*smaller, app::TOptimizeChoices{});
        optimized.Model().ReplaceDocument(std::move(smaller), app::TEditId::Optimize);
        optimized.ExecuteCommand(ui::cmdThumbnailsMedium);
        optimized.SelectOnly(5);
        const QDeadlineTimer pictures(5000);
        while (optimized.ThumbnailsPending() && !pictures.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ok &= Save(optimized, folder, "main-window-composed-optimized");
        optimized.ExecuteCommand(ui::cmdComposedFrames);
        ok &= Save(optimized, folder, "main-window-frame-alone");
        optimized.ExecuteCommand(ui::cmdComposedFrames);
        optimized.ExecuteCommand(ui::cmdThumbnailsSmall);
        optimized.Model().SetModified(false);
    }

    // The program's icon as the desktop draws it, large and at a menu's size.
    {
        QPixmap icons(128 + 8 + 48 + 8 + 16, 128);
        icons.fill(Qt::white);
        QPainter painter(&icons);
        painter.drawPixmap(0, 0, ui::ProgramIcon().pixmap(128, 128));
        painter.drawPixmap(136, 40, ui::ProgramIcon().pixmap(48, 48));
        painter.drawPixmap(192, 56, ui::ProgramIcon().pixmap(16, 16));
        painter.end();
        ok &= !ui::ProgramIcon().isNull() && Write(icons, folder, "program-icon");
    }

    // Opening the samples one after the other fills the File menu's recent files.
    {
        ui::TfrmGifMain recent;
        for (const char* name : {"traffic-light.gif", "spinner.gif", "bouncing-ball.gif"})
            recent.LoadDocument(platform::AppFolder() + "Images/" + name);
        ok &= SaveRecentMenu(recent, folder, "main-window-recent-files");
    }

    // The preview zoomed in on a frame whose background is transparent: the checkerboard shows
    // through, the ball in crisp blocks.
    {
        const QTemporaryDir scratch;
        const std::string transparent = scratch.filePath("transparent-ball.gif").toStdString();
        try {
            gif::TGIFImage ball;
            ball.LoadFromFile(platform::AppFolder() + "Images/bouncing-ball.gif");
            for (int i = 0; i < ball.Frames()->ItemCount(); ++i)
                if (gif::TGIFGraphicControlExtension* control = ball.Frame(i)->ControlExt()) {
                    control->SetHasTransparency(true);
                    control->SetTransparentIndex(0);
                }
            ball.SaveToFile(transparent);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "loopcraft-screenshots: no transparent sample: %s\n", error.what());
        }
        ui::TfrmGifMain zoomed;
        zoomed.LoadDocument(transparent);
        zoomed.SelectOnly(2);
        zoomed.ExecuteCommand(ui::cmdZoom400);
        ok &= Save(zoomed, folder, "main-window-preview-zoom-transparent");
        zoomed.ExecuteCommand(ui::cmdZoomFit);
        zoomed.Model().SetModified(false);
    }

    ui::TfrmAboutLoopcraft about(&main);
    ok &= Save(about, folder, "about-box");

    ui::TfrmProgress progress(&main);
    progress.lblFileName->setText("Converting frame 12 of 30");
    progress.prgBar->setValue(40);
    ok &= Save(progress, folder, "progress-window");

    // Importing a clip of 12 frames, at its fourth: the bar runs from 0 to the last frame's
    // number and steps once the frame's label is shown. The window has no owner there.
    {
        ui::TfrmProgress aviImport;
        aviImport.prgBar->setMinimum(0);
        aviImport.prgBar->setMaximum(11);
        aviImport.prgBar->setValue(4);
        aviImport.lblFileName->setText("Creating GIF frame 3...");
        ok &= Save(aviImport, folder, "progress-window-avi-import");
    }

    ui::TfrmGifPreview preview(&main);
    auto sample = std::make_unique<gif::TGIFImage>();
    try {
        sample->LoadFromFile(platform::AppFolder() + "Images/bouncing-ball.gif");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "loopcraft-screenshots: no sample animation: %s\n", error.what());
    }
    preview.imgPreview->SetGraphic(std::move(sample));
    preview.FitToImage();
    ok &= Save(preview, folder, "preview-window");
    preview.imgPreview->ClearPicture();

    ok &= Save(*ui::SpeedDialog(50, &main), folder, "timing-speed-dialog");
    ok &= Save(*ui::FrameRateDialog(3000, &main), folder, "timing-frame-rate-dialog");

    ui::TfrmFrameSize frameSize(&main);
    ok &= Save(frameSize, folder, "frame-size-dialog");

    ui::TfrmPalettePrompt paletteDefaults(&main);
    ok &= Save(paletteDefaults, folder, "palette-defaults-animation");
    paletteDefaults.pcPalettes->setCurrentIndex(1);
    ok &= Save(paletteDefaults, folder, "palette-defaults-import");

    ui::TfrmGifHTMLCode htmlCode("bouncing-ball.gif", 96, 96, &main);
    htmlCode.txtLink->setText("https://example.org/");
    htmlCode.txtHint->setText("A bouncing ball");
    ok &= Save(htmlCode, folder, "html-code-dialog");

    // The picker on a frame made transparent on its background, which shows knocked out.
    gif::TGIFImage ball;
    try {
        ball.LoadFromFile(platform::AppFolder() + "Images/bouncing-ball.gif");
        if (gif::TGIFGraphicControlExtension* control = ball.Frame(0)->ControlExt()) {
            control->SetHasTransparency(true);
            control->SetTransparentIndex(0);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "loopcraft-screenshots: no sample animation: %s\n", error.what());
    }
    ui::TfrmPalette picker(ball, &main);
    picker.FrameIndex = 0;
    ok &= Save(picker, folder, "transparent-color-picker");

    // The exporter on the sample's frames, two of them selected; then its JPEG options.
    ui::TfrmExporter exporter(ball, &main);
    QStringList captions;
    for (int i = 0; i < ball.Frames()->ItemCount(); ++i)
        captions << QString("Frame %1 - bouncing-ball.gif").arg(i + 1);
    exporter.SetFrames(captions, {0, 2});
    ok &= Save(exporter, folder, "exporter-gif");
    exporter.optJpeg->click();
    ok &= Save(exporter, folder, "exporter-jpeg");
    exporter.optBitmap->click();
    ok &= Save(exporter, folder, "exporter-bitmap");

    // Every page of both wizards, the images page with a few files listed.
    ui::TfrmNewGifWizard newWizard(&main);
    newWizard.optLoopPlay->click();
    newWizard.spinLoop->setValue(3);
    ok &= Save(newWizard, folder, "new-wizard-1-loop");
    newWizard.btnNext->click();
    const std::string images = platform::AppFolder() + "Images/";
    TPickedFiles picked;
    for (const char* name : {"bouncing-ball.gif", "spinner.gif", "a-rather-long-file-name-of-a-photo-taken-on-holiday.jpg"})
        picked.Files << QString::fromStdString(images + name);
    {
        const ui::TScopedFileDialogs answering(picked);
        newWizard.btnImageAdd->click();
    }
    newWizard.btnMoveDown->click();
    ok &= Save(newWizard, folder, "new-wizard-2-images");
    newWizard.btnNext->click();
    ok &= Save(newWizard, folder, "new-wizard-3-finish");

    gif::TGIFImage toOptimize;
    try {
        toOptimize.LoadFromFile(images + "bouncing-ball.gif");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "loopcraft-screenshots: no sample animation: %s\n", error.what());
    }
    // The Record window, the frame around the region it records, and its countdown. The countdown
    // is held at its first second: nothing is recorded.
    {
        ui::TfrmGifMain below;
        below.LoadDocument(platform::AppFolder() + "Images/bouncing-ball.gif");
        ui::TfrmRecord record(&below);
        ok &= Save(record, folder, "record-window");
        record.hide();
        ok &= SaveRegionFrame(below, *record.frmRegion, folder, "record-region-frame");
        record.spinCountdown->setValue(3);
        record.btnRecord->click();
        record.tmrCountdown->stop();
        ok &= Save(record, folder, "record-countdown");
        record.hide();
        ok &= SaveRegionFrame(below, *record.frmRegion, folder, "record-region-frame-countdown");
        record.btnCancel->click();
    }

    ok &= SaveImportVideo(main, folder);
    // Export As offered beside the sample, as WebP; then MP4 with its background colour.
    {
        ui::TfrmExportVideo exportVideo(toOptimize, QString::fromStdString(images + "bouncing-ball.gif"), &main);
        ok &= Save(exportVideo, folder, "export-as-webp");
        exportVideo.cboFormat->setCurrentIndex(2);
        exportVideo.SetBackground(platform::RGBColor(0x20, 0x40, 0x80));
        ok &= Save(exportVideo, folder, "export-as-mp4");
    }

    ui::TfrmGifOptimize optimizeWizard(toOptimize, &main);
    ok &= Save(optimizeWizard, folder, "optimize-wizard-1-palettes");
    optimizeWizard.btnNext->click();
    ok &= Save(optimizeWizard, folder, "optimize-wizard-2-frames");
    optimizeWizard.btnNext->click();
    ok &= Save(optimizeWizard, folder, "optimize-wizard-3-results");
    return ok ? 0 : 1;
}
