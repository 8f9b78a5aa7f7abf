/*
 * The file dialogs in force and the Qt ones behind them. FileDialogs returns whichever set
 * InstallFileDialogs put in place, starting with one that opens a QFileDialog. Both dialogs turn
 * the windows' "Description|patterns" filter into Qt's form through QtFilter before showing.
 * PictureFilesFilter writes such a filter from the extensions app::PictureFileExtensions lists.
 */
#include "ui/FileDialogs.h"

#include "app/GifRoutines.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace ui {

namespace {

TFileDialogs QtDialogs;
// Never null: InstallFileDialogs maps nullptr back to QtDialogs, so FileDialogs can always
// dereference it.
TFileDialogs* Current = &QtDialogs;

} // namespace

// With extensions ".gif" and ".bmp" this gives "All Pictures (*.gif;*.bmp)|*.gif;*.bmp|GIF Files
// (*.gif)|*.gif|BMP Files (*.bmp)|*.bmp", both descriptions passed through translation.
QString PictureFilesFilter()
{
    QStringList patterns;
    QStringList single;
    for (const std::string& extension : app::PictureFileExtensions()) {
        const QString pattern = QStringLiteral("*") + QString::fromStdString(extension);
        patterns << pattern;
        // substr(1) drops the extension's first character, so ".gif" is labelled "GIF".
        single << QCoreApplication::translate("ui::FileDialogs", "%1 Files (%2)|%2")
                      .arg(QString::fromStdString(extension.substr(1)).toUpper(), pattern);
    }
    const QString all = patterns.join(';');
    return QCoreApplication::translate("ui::FileDialogs", "All Pictures (%1)|%1").arg(all) + '|' + single.join('|');
}

QString QtFilter(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList entries;
    static const QRegularExpression ownPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    // Works on description/pattern pairs; a description left without patterns at the end is
    // dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const QString patterns = parts[i + 1].trimmed();
        // An entry is skipped only when both halves are blank; a description with no patterns
        // still yields "Name ()".
        if (description.trimmed().isEmpty() && patterns.isEmpty())
            continue;
        // "Pictures (*.x)| *.gif ; *.bmp" becomes "Pictures (*.gif *.bmp)": the description's
        // trailing parenthesised list is removed, and the real patterns are trimmed and joined
        // with spaces.
        description.remove(ownPatterns);
        QStringList list = patterns.split(';', Qt::SkipEmptyParts);
        for (QString& pattern : list)
            pattern = pattern.trimmed();
        entries << QStringLiteral("%1 (%2)").arg(description.trimmed(), list.join(' '));
    }
    return entries.join(QStringLiteral(";;"));
}

QStringList TFileDialogs::GetOpenFileNames(QWidget* owner, const TFileDialogRequest& request)
{
    QFileDialog dialog(owner, request.Title, request.Folder, QtFilter(request.Filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString TFileDialogs::GetSaveFileName(QWidget* owner, const TFileDialogRequest& request)
{
    QFileDialog dialog(owner, request.Title, request.Folder, QtFilter(request.Filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.DefaultExtension);
    // Qt confirms overwriting by default, so this option is set whenever the request does not ask
    // for a confirmation.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.ConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

TFileDialogs& FileDialogs() { return *Current; }

TFileDialogs* InstallFileDialogs(TFileDialogs* dialogs)
{
    TFileDialogs* previous = Current;
    Current = dialogs != nullptr ? dialogs : &QtDialogs;
    return previous;
}

} // namespace ui
