// The new animation wizard's answers, taken by the window, give the same file that
// `loopcraft-cli build` writes from the same pictures with the same delay and loop choice.
#include "UiTestSupport.h"

#include "support/GifBuilder.h"
#include "platform/Services.h"
#include "ui/FileDialogs.h"
#include "gif/GIFImage.h"
#include "ui/GifMainForm.h"
#include "ui/MainCommands.h"

#include <QAction>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace ui;

class SaveTo : public TFileDialogs {
public:
    QString Target;
    QStringList GetOpenFileNames(QWidget*, const TFileDialogRequest&) override { return {}; }
    QString GetSaveFileName(QWidget*, const TFileDialogRequest&) override { return Target; }
};

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string ReadBytes(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// delaySeconds is the text passed to the command line, and delayCentis is the wizard's value for
// the same delay: "0.29" goes with 29. loopCount reaches the command line only when loopForever is
// false.
struct BuildCase {
    const char* name;
    std::vector<const char*> images; // names of the pictures the fixture draws
    bool loopForever;
    int loopCount;
    const char* delaySeconds;
    std::uint16_t delayCentis;
};

// Members are built in order, so each scope is built after the object it installs. savedDialogs
// copies the window dialogs before the test replaces NewWizard.
class NewWizardBuild : public ::testing::TestWithParam<BuildCase> {
protected:
    QTemporaryDir folder;
    platform::TRecordingServices services;
    platform::TScopedServices servicesScope{services};
    SaveTo dialogs;
    TScopedFileDialogs dialogsScope{dialogs};
    TMainWindowDialogs savedDialogs = MainWindowDialogs();

    // Restores the dialogs, so the wizard lambda, which refers to the test's local variables, does
    // not outlive the test.
    ~NewWizardBuild() override { MainWindowDialogs() = savedDialogs; }

    QString Path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    // Pictures of one size, so that no frame-size question arises: opaque ones, one with a
    // see-through corner, and a three-frame animation.
    void DrawPictures() const
    {
        QImage stripes(24, 16, QImage::Format_RGB32);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                stripes.setPixel(x, y, qRgb(x * 10, y * 15, (x + y) % 2 ? 200 : 30));
        ASSERT_TRUE(stripes.save(Path("stripes.png"), "PNG"));
        QImage flat(24, 16, QImage::Format_RGB32);
        flat.fill(qRgb(0, 0, 0));
        {
            QPainter painter(&flat);
            painter.fillRect(4, 4, 10, 6, QColor(250, 220, 10));
        }
        ASSERT_TRUE(flat.save(Path("flat.bmp"), "BMP"));
        QImage holed(24, 16, QImage::Format_ARGB32);
        holed.fill(qRgba(20, 120, 200, 255));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                holed.setPixel(x, y, qRgba(0, 0, 0, 0));
        ASSERT_TRUE(holed.save(Path("holed.png"), "PNG"));

        testsupport::GifBuilder gif;
        gif.Screen(24, 16).GlobalTable(testsupport::Greys(4)).Loop(0);
        for (int i = 0; i < 3; ++i) {
            gif.Control(static_cast<std::uint16_t>(5 * (i + 1)), 1);
            gif.Image(0, 0, 24, 16, std::vector<std::uint8_t>(24 * 16, static_cast<std::uint8_t>(i + 1)));
        }
        testsupport::WriteFile(Path("moving.gif").toStdString(), gif.Trailer().Bytes());
    }
};

TEST_P(NewWizardBuild, WindowAndCommandLineWriteTheSameFile)
{
    const BuildCase& c = GetParam();
    DrawPictures();
    QStringList images;
    for (const char* name : c.images)
        images << Path(name);

    // The wizard returns the case's answers at once, using the full paths of the drawn pictures.
    MainWindowDialogs().NewWizard = [&](QWidget*) -> std::optional<TNewWizardAnswer> {
        return TNewWizardAnswer{images, c.loopForever, c.loopCount, c.delayCentis};
    };
    TfrmGifMain window;
    window.Action(cmdNew)->trigger();
    ASSERT_TRUE(window.Model().HasDocument());
    // An animation after a picture joins it: reading it over the picture lost that frame and
    // left its entry behind.
    EXPECT_EQ(window.EntryCount(), window.Model().Document().Frames()->ItemCount());
    dialogs.Target = Path("window.gif");
    window.Action(cmdSaveAs)->trigger();
    // A successful Save As leaves the document unmodified.
    ASSERT_FALSE(window.Model().Modified());

    // The window checks "Use Image Transparency" after its wizard; the command line does on request.
    QStringList arguments{"build", Path("cli.gif"), "--image-transparency"};
    arguments << images << "--delay" << c.delaySeconds << "--loop"
              << (c.loopForever ? QStringLiteral("forever") : QString::number(c.loopCount));
    QProcess cli;
    cli.start(QStringLiteral(LOOPCRAFT_CLI), arguments);
    // Waits up to 60 seconds. On a non-zero exit, the tool's error output is printed.
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

    const std::string fromWindow = ReadBytes(Path("window.gif"));
    ASSERT_FALSE(fromWindow.empty());
    // The two files must match byte for byte.
    EXPECT_TRUE(fromWindow == ReadBytes(Path("cli.gif")));
    window.Model().SetModified(false);
}

// Each case's name becomes the name of its test instance.
INSTANTIATE_TEST_SUITE_P(
    Answers, NewWizardBuild,
    ::testing::Values(BuildCase{"TwoPicturesForever", {"stripes.png", "flat.bmp"}, true, 1, "0.5", 50},
                      BuildCase{"SeeThroughPicturePlayedThrice", {"holed.png", "stripes.png"}, false, 3, "0.29", 29},
                      BuildCase{"AnimationThenPicture", {"moving.gif", "flat.bmp"}, false, 1, "2", 200},
                      BuildCase{"PictureThenAnimation", {"stripes.png", "moving.gif"}, true, 1, "0", 0}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

} // namespace
