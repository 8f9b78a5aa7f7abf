// The main window's memory between sessions: the recent files of the File menu, the window's
// place on the desktop, and the program's icon and command line.
#include "ui/GifMainForm.h"

#include "app/SessionSettings.h"
#include "ui/ShellUtils.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <algorithm>

namespace ui {

namespace {

// Looked up by object name; when the window has no menu of that name FillRecentMenu does nothing.
QMenu* RecentMenu(const QObject* window) { return window->findChild<QMenu*>(QStringLiteral("mnuRecent")); }

// False for folders as well as for missing paths.
bool FileExists(const std::string& fileName) { return QFileInfo(QString::fromStdString(fileName)).isFile(); }

} // namespace

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/icons/loopcraft.svg")); }

void TfrmGifMain::FillRecentMenu()
{
    QMenu* menu = RecentMenu(this);
    if (menu == nullptr)
        return;
    // Entries whose files have gone are dropped, and the store is rewritten only when something
    // was actually removed.
    const std::vector<std::string> stored = app::ReadRecentFiles();
    std::vector<std::string> files;
    std::copy_if(stored.begin(), stored.end(), std::back_inserter(files), FileExists);
    if (files != stored)
        app::WriteRecentFiles(files);

    // Not clear(): the entry being chosen may be the one that brought us here.
    for (QAction* old : menu->actions()) {
        menu->removeAction(old);
        old->deleteLater();
    }
    // Each entry gets its position as an accelerator digit, and an ampersand in the name is
    // doubled to show as itself: "Tom & Jerry.gif" becomes "&1 Tom && Jerry.gif".
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string file = files[i];
        QString name = FileNameOnly(file);
        name.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* entry = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(name));
        entry->setObjectName(QStringLiteral("miRecent%1").arg(i + 1));
        entry->setStatusTip(QString::fromStdString(file));
        entry->setData(QString::fromStdString(file));
        // Captures the full path by value, since the loop's string goes out of scope.
        connect(entry, &QAction::triggered, this, [this, file] {
            OpenRecentFile(file);
            UpdateCommandStates();
        });
    }
    // An empty list leaves the submenu disabled rather than showing it with no entries.
    menu->menuAction()->setEnabled(!files.empty());
}

void TfrmGifMain::AddRecentFile(const std::string& fileName)
{
    // Stored as an absolute path so the entry still opens after the working folder changes.
    const std::string absolute = QFileInfo(QString::fromStdString(fileName)).absoluteFilePath().toStdString();
    app::WriteRecentFiles(app::WithRecentFile(app::ReadRecentFiles(), absolute));
    FillRecentMenu();
}

// Returns false when the user declines to save the current document or the load fails; on success,
// later image dialogs start in this file's folder.
bool TfrmGifMain::OpenRecentFile(const std::string& fileName)
{
    if (!AskToSave())
        return false;
    if (!LoadDocument(fileName)) {
        // LoadDocument has said why; an entry that cannot be opened is of no more use.
        std::vector<std::string> files = app::ReadRecentFiles();
        // Removes every entry equal to the failed path.
        files.erase(std::remove(files.begin(), files.end(), fileName), files.end());
        app::WriteRecentFiles(files);
        FillRecentMenu();
        return false;
    }
    FImageFolder = FolderOfFile(QString::fromStdString(fileName));
    return true;
}

// A saved rectangle that lies wholly on one screen is kept as it is. Otherwise the screen with the
// largest overlap is chosen (the first on a tie), and the size is capped to it. With screen 0,0
// 1920x1080 and saved 1800,100 400x300, left is clamped to 1919 - 400 + 1 = 1520 and top stays at
// 100. With no overlap at all, the window is centred on the first screen.
QRect PlaceOnScreens(const QRect& saved, const QList<QRect>& screens)
{
    if (screens.isEmpty())
        return saved;
    for (const QRect& screen : screens)
        if (screen.contains(saved))
            return saved;
    const QRect* best = nullptr;
    qint64 bestArea = 0;
    for (const QRect& screen : screens) {
        const QRect overlap = screen.intersected(saved);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    const QRect& screen = best != nullptr ? *best : screens.first();
    QRect placed(QPoint(0, 0), saved.size().boundedTo(screen.size()));
    if (best == nullptr) {
        placed.moveCenter(screen.center());
        return placed;
    }
    // Shifted by as little as brings it whole onto that screen.
    placed.moveTopLeft(saved.topLeft());
    // QRect's right() is left + width - 1, hence the + 1.
    placed.moveLeft(std::clamp(placed.left(), screen.left(), screen.right() - placed.width() + 1));
    placed.moveTop(std::clamp(placed.top(), screen.top(), screen.bottom() - placed.height() + 1));
    return placed;
}

void TfrmGifMain::RestoreWindowPlacement()
{
    const std::optional<app::TWindowPlacement> placement = app::ReadWindowPlacement();
    if (!placement)
        return;
    QList<QRect> screens;
    // The primary screen goes first, so it is the one used when the saved place touches no screen.
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screens.append(primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            screens.append(screen->availableGeometry());
    // Never smaller than the window's minimum size.
    const QRect saved(placement->Left, placement->Top, std::max(placement->Width, minimumWidth()),
                      std::max(placement->Height, minimumHeight()));
    setGeometry(PlaceOnScreens(saved, screens));
    // Maximizing after setGeometry keeps that rectangle as the one the window returns to.
    if (placement->Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmGifMain::SaveWindowPlacement() const
{
    // A window never shown has no place the user chose.
    if (!isVisible())
        return;
    // While maximized or full screen, the normal rectangle is saved so that the next start
    // restores a usable size; only the maximized flag is kept as state.
    const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    if (!normal.isValid())
        return;
    app::WriteWindowPlacement({normal.left(), normal.top(), normal.width(), normal.height(), isMaximized()});
}

// The first argument is the program itself, so only the second is taken and any further ones are
// ignored.
std::optional<std::string> CommandLineDocument(const QStringList& arguments)
{
    if (arguments.size() < 2 || arguments.at(1).isEmpty())
        return std::nullopt;
    return QFileInfo(arguments.at(1)).absoluteFilePath().toStdString();
}

} // namespace ui
