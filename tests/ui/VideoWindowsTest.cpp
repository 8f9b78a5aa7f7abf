// Import Video and Export As as a user runs them from the main window: clips made with the ffmpeg
// program at test time go in through the slider, the range, rate and size fields; what comes out
// is read back by libwebp's demuxer and by FFmpeg. Cancel and failures leave the document and the
// disk as they were.
#include "DialogTestSupport.h"
#include "UiTestSupport.h"

#include "app/FrameTiming.h"
#include "app/GifRoutines.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "support/FFmpegTool.h"
#include "support/GifBuilder.h"
#include "support/WebPReader.h"
#include "ui/ExportVideoForm.h"
#include "ui/FileDialogs.h"
#include "ui/GifMainForm.h"
#include "ui/ImportVideoForm.h"
#include "ui/MainCommands.h"
#include "ui/RangeSlider.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

using namespace ui;
using testsupport::GifBuilder;

// The open and save dialogs answer with names chosen beforehand.
class PickedFiles : public TFileDialogs {
public:
    QStringList Files;
    QString SaveName;
    std::vector<TFileDialogRequest> Requests;
    QStringList GetOpenFileNames(QWidget*, const TFileDialogRequest& request) override
    {
        Requests.push_back(request);
        return Files;
    }
    QString GetSaveFileName(QWidget*, const TFileDialogRequest& request) override
    {
        Requests.push_back(request);
        return SaveName;
    }
};

// Serves the events a long import or export serves between frames, and presses the Cancel of the
// window at work the first time when asked.
class WorkServices : public platform::TRecordingServices {
public:
    bool PressCancel = false;
    int Rounds = 0;
    void ProcessMessages() override
    {
        ++Rounds;
        if (PressCancel) {
            PressCancel = false;
            QWidget* window = QApplication::activeModalWidget();
            if (auto* import = qobject_cast<TfrmImportVideo*>(window))
                QTest::mouseClick(import->btnCancel, Qt::LeftButton);
            if (auto* exporting = qobject_cast<TfrmExportVideo*>(window))
                QTest::mouseClick(exporting->btnCancel, Qt::LeftButton);
        }
    }
};

std::set<std::string> Listing(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        names.insert(entry.path().lexically_relative(dir).string());
    return names;
}

class VideoWindows : public ::testing::Test {
protected:
    QTemporaryDir folder;
    WorkServices services;
    platform::TScopedServices servicesScope{services};
    PickedFiles dialogs;
    TScopedFileDialogs dialogsScope{dialogs};
    TfrmGifMain window;
    std::string previous;
    std::string skipReason;

    VideoWindows()
    {
        window.show();
        // The document open before: four frames of 0.05, 0, 0.01 and 0.23 seconds, played three
        // times.
        const std::vector<testsupport::Rgb> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
        GifBuilder builder;
        builder.Screen(15, 11).GlobalTable(colours).Loop(2);
        const int delays[] = {5, 0, 1, 23};
        for (std::uint8_t i = 0; i < 4; ++i)
            builder.Control(static_cast<std::uint16_t>(delays[i]), 1).Image(0, 0, 15, 11, testsupport::ByteVector(15 * 11, i));
        previous = Path("previous.gif");
        testsupport::WriteFile(previous, builder.Trailer().Bytes());
        window.LoadDocument(previous);
    }
    ~VideoWindows() override
    {
        window.Model().SetModified(false); // closing asks nothing
        window.close();
    }

    std::string Path(const std::string& name) const { return folder.filePath(QString::fromStdString(name)).toStdString(); }

    // A clip made with ffmpeg; "" when it cannot be made (the test skips). testsrc2 changes every
    // frame.
    std::string Clip(const std::string& name, int width, int height, int rate, double seconds, const std::string& codec)
    {
        const std::string path = Path(name);
        skipReason = testsupport::MakeClip("-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                               ":rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds) + " " +
                                               codec,
                                           path);
        return skipReason.empty() ? path : std::string();
    }

    void ExpectPreviousDocument()
    {
        EXPECT_EQ(window.Model().Document().Frames()->ItemCount(), 4);
        EXPECT_EQ(window.EntryCount(), 4);
        EXPECT_EQ(window.Model().FileName(), previous);
        EXPECT_FALSE(window.Model().Modified());
        EXPECT_FALSE(window.Model().CanUndo());
    }

    std::vector<int> Delays() const
    {
        std::vector<int> delays;
        const gif::TGIFImage& document = window.Model().Document();
        for (int i = 0; i < document.Frames()->ItemCount(); ++i)
            delays.push_back(app::FindControlRecord(*document.Frame(i))->DelayCentis());
        return delays;
    }
};

TEST_F(VideoWindows, ImportTakesTheRangeRateAndWidthChosenAsANewUntitledAnimation)
{
    const std::string clip = Clip("clip.mp4", 64, 48, 30, 2, "-c:v libx264 -pix_fmt yuv420p");
    if (clip.empty())
        GTEST_SKIP() << skipReason;
    dialogs.Files = {QString::fromStdString(clip)};
    QImage atStart;
    QImage atOne;
    uitest::TDialogAnswer<TfrmImportVideo> answer([&](TfrmImportVideo& dialog) {
        EXPECT_EQ(dialog.sldPosition->maximum(), 200);
        EXPECT_DOUBLE_EQ(dialog.spinTo->value(), 2.0);
        EXPECT_EQ(dialog.spinWidth->value(), 64);
        EXPECT_EQ(dialog.spinHeight->value(), 48);
        atStart = dialog.PreviewImage();
        // The picture follows the slider; the range is set from it and typed.
        dialog.sldPosition->setValue(100);
        EXPECT_TRUE(uitest::WaitFor([&dialog] { return dialog.PreviewSeconds() == 1.0; }));
        atOne = dialog.PreviewImage();
        dialog.sldPosition->setValue(50);
        QTest::mouseClick(dialog.btnSetStart, Qt::LeftButton);
        dialog.sldPosition->setValue(150);
        QTest::mouseClick(dialog.btnSetEnd, Qt::LeftButton);
        EXPECT_DOUBLE_EQ(dialog.spinFrom->value(), 0.5);
        EXPECT_DOUBLE_EQ(dialog.spinTo->value(), 1.5);
        // The slider shows the range chosen.
        EXPECT_EQ(dialog.sldPosition->BandFrom(), 50);
        EXPECT_EQ(dialog.sldPosition->BandTo(), 150);
        dialog.spinFps->setValue(10);
        // The height follows the width typed.
        dialog.spinWidth->selectAll();
        QTest::keyClicks(dialog.spinWidth, "32");
        EXPECT_EQ(dialog.spinHeight->value(), 24);
        EXPECT_TRUE(dialog.btnImport->isEnabled());
        QTest::mouseClick(dialog.btnImport, Qt::LeftButton);
    });
    EXPECT_TRUE(window.ImportVideo());
    ASSERT_TRUE(answer.Seen());
    EXPECT_TRUE(services.Messages.empty());
    ASSERT_EQ(dialogs.Requests.size(), 1u);
    EXPECT_NE(dialogs.Requests[0].Filter.indexOf("*.webm"), -1);
    // The preview showed the clip's pictures, a different one at each place.
    EXPECT_FALSE(atStart.isNull());
    EXPECT_FALSE(atOne.isNull());
    EXPECT_NE(atStart.scaled(atOne.size()), atOne);

    // A second of the clip at 10 frames a second, 32 pixels wide.
    const gif::TGIFImage& document = window.Model().Document();
    EXPECT_EQ(document.Width(), 32);
    EXPECT_EQ(document.Height(), 24);
    EXPECT_EQ(Delays(), std::vector<int>(10, 10));
    EXPECT_TRUE(window.Model().FileName().empty());
    EXPECT_TRUE(window.windowTitle().endsWith(" - [UNTITLED]"));
    EXPECT_TRUE(window.Model().Modified());
    EXPECT_EQ(window.EntryText(0, 0), "Frame 1 - clip.mp4");
    EXPECT_EQ(window.Model().UndoEdit(), app::TEditId::VideoImport);
    EXPECT_EQ(window.Action(cmdUndo)->text(), "&Undo Import Video");
    // Save As offers it under the video's name.
    dialogs.Requests.clear();
    EXPECT_FALSE(window.SaveDocumentAs());
    ASSERT_EQ(dialogs.Requests.size(), 1u);
    EXPECT_TRUE(dialogs.Requests[0].Folder.endsWith("/clip.gif")) << dialogs.Requests[0].Folder.toStdString();

    // The same import as the command line makes it: the same pipeline, the same frames.
    const std::string cli = Path("cli.gif");
    const testsupport::CommandResult run = testsupport::RunCommand(
        std::string(LOOPCRAFT_CLI) + " import-video " + testsupport::ShellQuoted(clip) + " " + testsupport::ShellQuoted(cli) +
        " --from 0.5 --to 1.5 --fps 10 --width 32 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    std::ifstream made(cli, std::ios::binary);
    const std::vector<std::uint8_t> cliBytes((std::istreambuf_iterator<char>(made)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(window.Model().PiecesToShow().Bytes() == cliBytes);

    // Undo gives back the animation before.
    window.ExecuteCommand(cmdUndo);
    EXPECT_EQ(window.Model().FileName(), previous);
    EXPECT_EQ(window.EntryCount(), 4);
}

TEST_F(VideoWindows, CancelStopsTheImportAndLeavesTheDocument)
{
    const std::string clip = Clip("long.webm", 64, 48, 25, 4, "-c:v libvpx-vp9 -b:v 0 -crf 40");
    if (clip.empty())
        GTEST_SKIP() << skipReason;
    dialogs.Files = {QString::fromStdString(clip)};
    bool stoppedEarly = false;
    uitest::TDialogAnswer<TfrmImportVideo> answer([&](TfrmImportVideo& dialog) {
        dialog.spinFps->setValue(0); // every frame of the clip: a hundred
        services.PressCancel = true;
        QTest::mouseClick(dialog.btnImport, Qt::LeftButton);
        // Cancel came at the first frame and the import stopped there; the window stays for
        // another try.
        stoppedEarly = services.Rounds == 1;
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.Working());
        EXPECT_TRUE(dialog.btnImport->isEnabled());
        EXPECT_FALSE(dialog.prgImport->isVisible());
        EXPECT_TRUE(dialog.lblEstimate->text().startsWith("The import was cancelled."));
        EXPECT_EQ(dialog.TakeDocument(), nullptr);
        QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(window.ImportVideo());
    ASSERT_TRUE(answer.Seen());
    EXPECT_TRUE(stoppedEarly) << services.Rounds << " frames were imported after Cancel";
    EXPECT_TRUE(services.Messages.empty());
    ExpectPreviousDocument();
}

TEST_F(VideoWindows, AVideoThatCannotBeReadGivesOneClearBoxAndLeavesTheDocument)
{
    // The index at the start, as web uploads have it: a file cut short still opens.
    const std::string clip = Clip("whole.mp4", 64, 48, 25, 2, "-c:v libx264 -pix_fmt yuv420p -movflags +faststart");
    if (clip.empty())
        GTEST_SKIP() << skipReason;
    std::ifstream in(clip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string cutShort = Path("cut.mp4");
    std::ofstream(cutShort, std::ios::binary) << bytes.substr(0, bytes.size() * 8 / 10);
    const std::string text = Path("notes.mp4");
    std::ofstream(text) << "This is a text file, not a video.\n";

    const struct {
        std::string file;
        bool opens; // the window opens on the file, and the import fails
        const char* cause;
    } cases[] = {
        {text, false, "is not a video Loopcraft reads"},
        {cutShort, true, "cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        services.Messages.clear();
        dialogs.Files = {QString::fromStdString(c.file)};
        uitest::TDialogAnswer<TfrmImportVideo> answer([](TfrmImportVideo& dialog) {
            QTest::mouseClick(dialog.btnImport, Qt::LeftButton);
            // The box has been answered; the window stays for another choice.
            EXPECT_TRUE(dialog.isVisible());
            QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
        });
        EXPECT_FALSE(window.ImportVideo());
        EXPECT_EQ(answer.Seen(), c.opens);
        ASSERT_EQ(services.Messages.size(), 1u);
        EXPECT_EQ(services.Messages[0].Kind, platform::TMsgDlgType::mtError);
        EXPECT_NE(services.Messages[0].Text.find(c.file), std::string::npos) << services.Messages[0].Text;
        EXPECT_NE(services.Messages[0].Text.find(c.cause), std::string::npos) << services.Messages[0].Text;
        ExpectPreviousDocument();
    }
}

TEST_F(VideoWindows, ImportIsHeldToARangeThatHoldsSomethingAndToTheSizeLimit)
{
    const std::string clip = Clip("short.mp4", 64, 48, 25, 2, "-c:v libx264 -pix_fmt yuv420p");
    if (clip.empty())
        GTEST_SKIP() << skipReason;
    TfrmImportVideo dialog(&window);
    ASSERT_TRUE(dialog.OpenVideo(clip));
    EXPECT_TRUE(dialog.btnImport->isEnabled());
    // An end before the start.
    dialog.spinFrom->setValue(1.5);
    dialog.spinTo->setValue(1.0);
    EXPECT_FALSE(dialog.btnImport->isEnabled());
    EXPECT_NE(dialog.lblEstimate->text().indexOf("empty"), -1);
    dialog.spinTo->setValue(2.0);
    EXPECT_TRUE(dialog.btnImport->isEnabled());
    // Two seconds of 4096 x 3072 at 50 frames a second, past the limit until it is lifted; told
    // from the headers alone.
    dialog.spinFrom->setValue(0);
    dialog.spinFps->setValue(50);
    dialog.spinWidth->setValue(4096);
    EXPECT_EQ(dialog.spinHeight->value(), 3072);
    EXPECT_FALSE(dialog.btnImport->isEnabled());
    EXPECT_NE(dialog.lblEstimate->text().indexOf("size limit"), -1);
    dialog.chkNoSizeLimit->setChecked(true);
    EXPECT_TRUE(dialog.btnImport->isEnabled());
    EXPECT_FALSE(dialog.Options().SizeLimited);
}

TEST_F(VideoWindows, ExportWritesTheFormatChosenBesideTheDocument)
{
    // 5 hundredths, then 0 and 1 played as 10, then 23: 480 ms.
    const struct {
        int format; // the entry of the format list
        const char* name;
        const char* codec; // as FFmpeg names it
    } cases[] = {
        {0, "previous.webp", ""},
        {1, "previous.png", "apng"},
        {2, "previous.mp4", "h264"},
        {3, "previous.webm", "vp9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::TDialogAnswer<TfrmExportVideo> answer([&c](TfrmExportVideo& dialog) {
            // Offered beside the document under its name, as WebP; the name follows the format.
            EXPECT_EQ(QFileInfo(dialog.txtFileName->text()).fileName(), "previous.webp");
            dialog.cboFormat->setCurrentIndex(c.format);
            EXPECT_EQ(QFileInfo(dialog.FileName()).fileName(), c.name);
            EXPECT_EQ(dialog.btnBackground->isEnabled(), dialog.Format() == app::TVideoFormat::Mp4);
            EXPECT_EQ(dialog.spinQuality->isEnabled(), dialog.Format() != app::TVideoFormat::Apng);
            QTest::mouseClick(dialog.btnExport, Qt::LeftButton);
        });
        ASSERT_TRUE(window.ExportVideoAs());
        ASSERT_TRUE(answer.Seen());
        EXPECT_TRUE(services.Messages.empty()) << services.Messages[0].Text;
        const std::string out = Path(c.name);
        EXPECT_NE(window.StatusText(2).indexOf(QString::fromStdString(c.name)), -1);
        if (c.format == 0) {
            const testsupport::WebPRead read = testsupport::ReadWebP(out);
            EXPECT_EQ(read.durations, (std::vector<int>{50, 100, 100, 230}));
            EXPECT_EQ(read.loopCount, 3);
            continue;
        }
        const testsupport::VideoProbe probe = testsupport::ProbeWithFFmpeg(out);
        EXPECT_EQ(probe.codec, c.codec);
        EXPECT_EQ(probe.frames, 4);
        EXPECT_NEAR(probe.runningTime, 0.48, 0.0005);
    }
    // Exporting changes nothing of the document.
    ExpectPreviousDocument();
}

TEST_F(VideoWindows, ExportTakesTheNamePickedTheBackgroundAndQuality)
{
    // A picture covering the left half of the screen: what MP4 shows on the right is the
    // background chosen.
    const std::string halves = Path("half.gif");
    testsupport::WriteFile(halves, GifBuilder()
                                       .Screen(8, 8)
                                       .GlobalTable({{255, 0, 0}})
                                       .Control(20)
                                       .Image(0, 0, 4, 8, testsupport::ByteVector(32, 0))
                                       .Trailer()
                                       .Bytes());
    ASSERT_TRUE(window.LoadDocument(halves));
    const std::string out = Path("picked/video.mp4");
    std::filesystem::create_directory(Path("picked"));
    dialogs.SaveName = QString::fromStdString(out);
    uitest::TDialogAnswer<TfrmExportVideo> answer([](TfrmExportVideo& dialog) {
        QTest::mouseClick(dialog.btnBrowse, Qt::LeftButton);
        // The picked name's extension picks the format.
        EXPECT_EQ(dialog.Format(), app::TVideoFormat::Mp4);
        EXPECT_TRUE(dialog.btnBackground->isEnabled());
        dialog.SetBackground(platform::RGBColor(0, 255, 0));
        dialog.spinQuality->setValue(100);
        QTest::mouseClick(dialog.btnExport, Qt::LeftButton);
    });
    ASSERT_TRUE(window.ExportVideoAs());
    ASSERT_EQ(dialogs.Requests.size(), 1u);
    EXPECT_TRUE(dialogs.Requests[0].Filter.startsWith("Animated WebP|*.webp|")) << dialogs.Requests[0].Filter.toStdString();
    EXPECT_TRUE(services.Messages.empty());
    // Red on the left, the green background where the frame does not cover.
    const std::vector<std::uint8_t> rgba = testsupport::DecodeRgbaWithFFmpeg(out);
    ASSERT_GE(rgba.size(), 8u * 8 * 4);
    const auto pixel = [&rgba](int x, int y) { return rgba.data() + (y * 8 + x) * 4; };
    EXPECT_GT(pixel(1, 3)[0], 200);
    EXPECT_LT(pixel(1, 3)[1], 60);
    EXPECT_LT(pixel(6, 3)[0], 60);
    EXPECT_GT(pixel(6, 3)[1], 200);
}

TEST_F(VideoWindows, ExportThatFailsOrIsCancelledLeavesNothingBehind)
{
    const auto before = Listing(folder.path().toStdString());
    const struct {
        const char* name;
        std::string file;
        bool cancel;
    } cases[] = {
        // A folder that is a file: nothing can be written there.
        {"unwritable", Path("previous.gif") + "/out.webp", false},
        {"cancelled", Path("out.mp4"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.Messages.clear();
        uitest::TDialogAnswer<TfrmExportVideo> answer([&](TfrmExportVideo& dialog) {
            dialog.txtFileName->setText(QString::fromStdString(c.file));
            services.PressCancel = c.cancel;
            QTest::mouseClick(dialog.btnExport, Qt::LeftButton);
            // The window stays for another try.
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_FALSE(dialog.Working());
            EXPECT_TRUE(dialog.btnExport->isEnabled());
            if (c.cancel) {
                EXPECT_TRUE(dialog.lblNotes->text().startsWith("The export was cancelled"));
            }
            QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
        });
        EXPECT_FALSE(window.ExportVideoAs());
        ASSERT_TRUE(answer.Seen());
        if (c.cancel) {
            EXPECT_TRUE(services.Messages.empty());
        } else {
            ASSERT_EQ(services.Messages.size(), 1u);
            EXPECT_EQ(services.Messages[0].Kind, platform::TMsgDlgType::mtError);
            EXPECT_NE(services.Messages[0].Text.find(c.file), std::string::npos) << services.Messages[0].Text;
        }
        EXPECT_EQ(Listing(folder.path().toStdString()), before);
    }
    ExpectPreviousDocument();
}

TEST_F(VideoWindows, ExportIsOfferedForAnAnimationAndImportAlways)
{
    EXPECT_TRUE(window.Action(cmdExportVideo)->isEnabled());
    EXPECT_TRUE(window.Action(cmdImportVideo)->isEnabled());
    window.Model().SetModified(false);
    window.ClearDocument();
    window.UpdateCommandStates();
    EXPECT_FALSE(window.Action(cmdExportVideo)->isEnabled());
    EXPECT_TRUE(window.Action(cmdImportVideo)->isEnabled());
}

} // namespace

namespace {

// Alt with a letter reaches one control of a window: two owners make it alternate between them.
void ExpectEachAltLetterOnce(const QWidget& window)
{
    std::map<QChar, QStringList> owners;
    const auto note = [&owners](const QString& text) {
        const qsizetype at = text.indexOf('&');
        if (at >= 0 && at + 1 < text.size() && text[at + 1] != '&')
            owners[text[at + 1].toLower()] << text;
    };
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
        note(button->text());
    for (const QLabel* label : window.findChildren<QLabel*>())
        note(label->text());
    for (const auto& [letter, texts] : owners)
        EXPECT_EQ(texts.size(), 1) << "Alt+" << letter.toLatin1() << " belongs to " << texts.join(", ").toStdString();
}

} // namespace

TEST_F(VideoWindows, EachAltLetterOfTheVideoWindowsReachesOneControl)
{
    TfrmImportVideo importing(&window);
    ExpectEachAltLetterOnce(importing);
    gif::TGIFImage animation;
    TfrmExportVideo exporting(animation, QString::fromStdString(Path("out.webp")), &window);
    exporting.chkLossless->setChecked(true); // the quality becomes WebP's effort
    ExpectEachAltLetterOnce(exporting);
}
