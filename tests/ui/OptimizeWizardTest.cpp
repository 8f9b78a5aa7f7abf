// The optimization wizard beside loopcraft-cli optimize on real animations: with the minimize
// box checked the wizard installs what the command writes by default, with it clear what
// --steps-only writes, and the sizes on the results page follow the box after Back.
#include "DialogTestSupport.h"

#include "gif/GIFImage.h"
#include "platform/Streams.h"
#include "ui/GifOptimizeForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using ui::TfrmGifOptimize;

Bytes ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Encoded(gif::TGIFImage& document)
{
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Bytes();
}

// The built sample animations and a few from the shared corpus, chosen for restoring to the
// background, restoring to the previous picture and frames that repeat; absent ones are skipped.
std::vector<fs::path> Animations()
{
    std::vector<fs::path> files;
    for (const char* name : {"bouncing-ball.gif", "traffic-light.gif", "spinner.gif"})
        files.push_back(fs::path(LOOPCRAFT_IMAGES_DIR) / name);
    for (const char* name :
         {"wuffs/test/data/animated-red-blue.gif", "libvips/test/test-suite/images/dispose-previous.gif",
          "sharp/test/fixtures/rotating-squares.gif", "pillow/Tests/images/dispose_bgnd_transparency.gif",
          "giflib/pic/fire.gif"}) {
        const fs::path path = fs::path(LOOPCRAFT_CORPUS_DIR) / name;
        if (fs::exists(path))
            files.push_back(path);
    }
    return files;
}

class OptimizeWizardAgainstCli : public uitest::DialogTest {
protected:
    void SetUp() override
    {
        FDir = fs::temp_directory_path() / ("loopcraft-optimize-wizard-" + std::to_string(::getpid()));
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }

    // What loopcraft-cli optimize writes for in (with the extra options), and whether it wrote
    // the input unchanged because optimizing did not make it smaller.
    struct CliResult {
        Bytes bytes;
        bool keptInput = false;
    };
    CliResult Optimize(const fs::path& in, const std::string& options)
    {
        const fs::path out = FDir / "out.gif";
        const fs::path log = FDir / "out.txt";
        const std::string command = std::string(LOOPCRAFT_CLI) + " optimize '" + in.string() + "' '" + out.string() +
                                    "' " + options + " >'" + log.string() + "' 2>&1";
        CliResult result;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        result.bytes = ReadBytes(out);
        std::ostringstream text;
        text << std::ifstream(log).rdbuf();
        result.keptInput = text.str().find("Written Unchanged:") != std::string::npos;
        return result;
    }

    static void ToResults(TfrmGifOptimize& wizard)
    {
        while (wizard.PageIndex() < 3)
            wizard.btnNext->click();
        ASSERT_EQ(wizard.pcPages->currentWidget(), wizard.pnlOpt3);
    }
    // From the results page back to the frame page, the box set, and on to the results again.
    static void RedoWithMinimize(TfrmGifOptimize& wizard, bool minimize)
    {
        wizard.btnBack->click();
        ASSERT_EQ(wizard.pcPages->currentWidget(), wizard.pnlOpt2);
        wizard.chkMinimize->setChecked(minimize);
        ToResults(wizard);
    }

    fs::path FDir;
};

TEST_F(OptimizeWizardAgainstCli, InstallsWhatTheCommandWritesWithAndWithoutMinimizing)
{
    for (const fs::path& file : Animations()) {
        SCOPED_TRACE(file.string());
        const Bytes input = ReadBytes(file);
        ASSERT_FALSE(input.empty());
        const CliResult minimized = Optimize(file, "");
        const CliResult steps = Optimize(file, "--steps-only");
        ASSERT_FALSE(steps.keptInput);

        for (const bool finishMinimized : {true, false}) {
            auto document = uitest::DocumentOf(input);
            const double current = static_cast<double>(Encoded(*document).size());
            TfrmGifOptimize wizard(*document);
            wizard.show();
            EXPECT_TRUE(wizard.chkMinimize->isChecked()) << "checked by default";
            ToResults(wizard);
            const QString minimizedSize = wizard.lblOptimizedSize->text();
            const QString minimizedSavings = wizard.lblTotal->text();

            RedoWithMinimize(wizard, false);
            EXPECT_EQ(wizard.lblOptimizedSize->text(), ui::SizeText(static_cast<double>(steps.bytes.size())));
            EXPECT_EQ(wizard.lblTotal->text(), ui::SavingsText(current, static_cast<double>(steps.bytes.size())));
            if (finishMinimized) {
                RedoWithMinimize(wizard, true);
                EXPECT_EQ(wizard.lblOptimizedSize->text(), minimizedSize);
                EXPECT_EQ(wizard.lblTotal->text(), minimizedSavings);
            }
            wizard.btnNext->click();
            ASSERT_TRUE(wizard.Modified());
            const Bytes installed = Encoded(*document);
            EXPECT_EQ(wizard.lblOptimizedSize->text(), ui::SizeText(static_cast<double>(installed.size())));
            if (!finishMinimized) {
                EXPECT_TRUE(installed == steps.bytes) << "clear: the steps' result, byte for byte";
            } else if (minimized.keptInput) {
                // The command falls back to its input; the wizard shows and installs what it made.
                EXPECT_GE(installed.size(), input.size());
            } else {
                EXPECT_TRUE(installed == minimized.bytes) << "checked: the command's default result, byte for byte";
                EXPECT_LE(installed.size(), steps.bytes.size());
            }
        }
    }
}

// Lossy compression and a size to fit within: the wizard installs what the command writes, and
// a size it cannot reach is said, with nothing installed.
TEST_F(OptimizeWizardAgainstCli, LossyAndFitToSizeInstallWhatTheCommandWrites)
{
    const fs::path file = Animations().front();
    const Bytes input = ReadBytes(file);
    const CliResult plain = Optimize(file, "");
    const std::int64_t target = static_cast<std::int64_t>(plain.bytes.size()) * 3 / 4;
    const struct {
        const char* Name;
        int Lossy;
        std::string Target; // typed into the size box; empty: not fitting
        std::string Options;
    } cases[] = {
        {"lossy", 80, "", "--lossy 80"},
        {"fit", 0, std::to_string(target) + " - typed", "--target-size " + std::to_string(target)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const CliResult cli = Optimize(file, c.Options);
        auto document = uitest::DocumentOf(input);
        TfrmGifOptimize wizard(*document);
        wizard.show();
        while (wizard.PageIndex() < 2)
            wizard.btnNext->click();
        wizard.spinLossy->setValue(c.Lossy);
        wizard.chkFitSize->setChecked(!c.Target.empty());
        wizard.cbTargetSize->setCurrentText(QString::fromStdString(c.Target));
        ToResults(wizard);
        EXPECT_EQ(wizard.lblFitted->isVisible(), !c.Target.empty());
        wizard.btnNext->click();
        ASSERT_TRUE(wizard.Modified());
        const Bytes installed = Encoded(*document);
        if (!c.Target.empty()) {
            // The fitted file is read in and written again on saving: what counts is that it fits
            // as the command's does.
            EXPECT_LE(static_cast<std::int64_t>(installed.size()), target);
            EXPECT_EQ(installed.size(), cli.bytes.size());
        } else if (!cli.keptInput) {
            EXPECT_TRUE(installed == cli.bytes) << installed.size() << " against " << cli.bytes.size();
        }
    }

    auto document = uitest::DocumentOf(input);
    TfrmGifOptimize wizard(*document);
    wizard.show();
    while (wizard.PageIndex() < 2)
        wizard.btnNext->click();
    wizard.chkFitSize->setChecked(true);
    wizard.cbTargetSize->setCurrentText(QStringLiteral("10"));
    wizard.btnNext->click();
    EXPECT_EQ(wizard.PageIndex(), 2) << "nothing fits ten bytes";
    ASSERT_FALSE(services.Messages.empty());
    EXPECT_NE(services.Messages.back().Text.find("cannot be made to fit 10 bytes"), std::string::npos)
        << services.Messages.back().Text;
    EXPECT_FALSE(wizard.Modified());
}

} // namespace
