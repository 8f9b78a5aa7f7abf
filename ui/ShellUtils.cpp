/*
 * Opens documents and addresses through the desktop, explains failures by numeric result code, and
 * supplies small string helpers. ShellOpen refuses over-long paths, then calls whatever opener is
 * installed. By default that is OpenWithDesktop, which checks that a local file exists before
 * handing a URL to QDesktopServices. InstallDesktopOpener swaps the opener held in one
 * function-local static and returns the old one, so TScopedDesktopOpener can put it back.
 * ReportShellError turns a code of 32 or below into a warning box, and OpenDocument chains the
 * two.
 */
#include "ui/ShellUtils.h"

#include "platform/Services.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace ui {

namespace {

// Result codes of opening a document, as the callers' error table numbers them.
constexpr int FileNotFound = 2;
constexpr int NoAssociation = 31;
constexpr int Opened = 42;

int OpenWithDesktop(const std::string& target)
{
    const QString text = QString::fromStdString(target);
    QUrl url = QUrl(text, QUrl::StrictMode);
    // A one-letter scheme is a drive letter, so "C:/a.txt" counts as a path; only text that parses
    // strictly with a longer scheme, such as https, and does not start with '/' is passed on as an
    // address.
    const bool isAddress = url.isValid() && url.scheme().size() > 1 && !text.startsWith('/');
    if (!isAddress) {
        // A local path; its fragment (help#section) is not part of the file's name.
        const qsizetype hash = text.indexOf('#');
        const QString path = hash >= 0 ? text.left(hash) : text;
        // A missing file is reported here with its own code, because openUrl below only answers
        // yes or no.
        if (!QFileInfo::exists(path))
            return FileNotFound;
        url = QUrl::fromLocalFile(path);
        if (hash >= 0)
            url.setFragment(text.mid(hash + 1));
    }
    return QDesktopServices::openUrl(url) ? Opened : NoAssociation;
}

TDesktopOpener& Opener()
{
    // Initialized on first use, so the default exists before any install and every caller shares
    // this one opener.
    static TDesktopOpener opener = OpenWithDesktop;
    return opener;
}

} // namespace

QString FileNameOnly(const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName(); }

std::string FolderOfFile(const QString& path)
{
    return platform::WithTrailingBackslash(QFileInfo(path).absolutePath().toStdString());
}

int PosFrom(const QString& text, const QString& part, int start)
{
    if (start == 1)
        return static_cast<int>(text.indexOf(part)) + 1;
    // Example: in "abcabc", part "c" from start 4 searches "abc" and gives 3, a position within
    // that tail; start 8 on six characters is past size + 1 and gives 0.
    const int from = std::max(start, 1);
    if (from > text.size() + 1)
        return 0;
    return static_cast<int>(text.mid(from - 1).indexOf(part)) + 1;
}

QString RightChars(const QString& text, int n)
{
    if (n <= 0 || n > text.size())
        return QString();
    return text.right(n);
}

TDesktopOpener InstallDesktopOpener(TDesktopOpener opener)
{
    TDesktopOpener previous = std::move(Opener());
    // An empty opener brings back the default, so Opener() never holds an empty function.
    Opener() = opener ? std::move(opener) : TDesktopOpener(OpenWithDesktop);
    return previous;
}

int ShellOpen(const std::string& file, const std::string&, const std::string&, int)
{
    // QString size counts UTF-16 units, so the limit applies to that count, not to the bytes of
    // the std::string.
    if (QString::fromStdString(file).size() >= 256) {
        platform::Services().MessageBox(
            "The path to the file is too long, please ensure the path is less than 255 characters.",
            platform::MessageCaption(platform::TMsgDlgType::mtInformation), platform::TMsgDlgType::mtInformation,
            platform::mbOKOnly, platform::TMsgDlgBtn::mbOK);
        return FileNotFound;
    }
    return Opener()(file);
}

QString ShellErrorText(int code)
{
    switch (code) {
    case 0: return "The operating system is out of memory or resources.";
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied access to the specified file.";
    case 8: return "There was not enough memory to complete the operation.";
    case 11: return "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).";
    case 26: return "A sharing violation occurred.";
    case 27: return "The filename association is incomplete or invalid.";
    case 28: return "The DDE transaction could not be completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30: return "The DDE transaction could not be completed because other DDE transactions were being processed.";
    case 31: return "There is no application associated with the given filename extension.";
    case 32: return "The specified dynamic-link library was not found.";
    default: return "An unknown error occurred when trying to load file in associated application.";
    }
}

void ReportShellError(int code, QWidget*)
{
    // Opened (42) and every other code above 32 mean success and show nothing.
    if (code > 32)
        return;
    const QString text = QCoreApplication::translate("ShellUtils", "Unable to execute file:\n\n") + ShellErrorText(code);
    platform::Services().MessageBox(text.toStdString(), "Error", platform::TMsgDlgType::mtWarning,
                                    platform::mbOKOnly, platform::TMsgDlgBtn::mbOK);
}

void OpenDocument(const std::string& path, QWidget* owner)
{
    ReportShellError(ShellOpen(path, std::string(), std::string(), SW_SHOWNOACTIVATE), owner);
}

} // namespace ui
