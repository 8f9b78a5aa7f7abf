// loopcraft: the editor's entry. Opens the GIF file named on the command line, if any.
#include "gif/Document.h"
#include "platform/Folders.h"
#include "ui/GifMainForm.h"
#include "ui/QtPlatform.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

// Answered before any window exists, so that it works without a display.
int PrintUsage()
{
    const std::string help = platform::AppFolder() + "help/index.html";
    std::printf("Usage: loopcraft [FILE.gif]\n"
                "Edits animated GIF images; opens FILE.gif when given.\n"
                "Help page: %s\n",
                help.c_str());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
        return PrintUsage();
    QApplication application(argc, argv);
    // The desktop matches the window to its entry (and that entry's icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("loopcraft"));
    QApplication::setWindowIcon(ui::ProgramIcon());
    ui::StartEditor();

    ui::TfrmGifMain window;
    window.show();
    if (const std::optional<std::string> file = ui::CommandLineDocument(QApplication::arguments()))
        window.LoadDocument(*file);
    return QApplication::exec();
}
