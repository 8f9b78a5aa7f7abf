// loopcraft: the editor's entry. Opens the GIF file named on the command line, if any.
#include "gif/Document.h"
#include "ui/GifMainForm.h"
#include "ui/QtPlatform.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QGuiApplication::setApplicationDisplayName("Tollbeck Loopcraft");
    ui::InstallQtPlatform();
    gif::RegisterGIFImage();

    ui::TfrmGifMain window;
    window.show();
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1)
        window.LoadDocument(arguments.at(1).toStdString());
    return QApplication::exec();
}
