#pragma once
// Small helpers of the windows: caption text surgery and opening documents through the desktop.
#include "platform/Folders.h"

#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace ui {

using platform::AppFolder;

// The file name of a path without its folder.
QString FileNameOnly(const std::string& path);
// The folder of a file's path, ending in "/".
std::string FolderOfFile(const QString& path);

// 1-based position of part in text, 0 when absent. With start 1 the whole text is searched;
// otherwise the tail from index start on (below 1 counts as 1), counted from that tail's start.
int PosFrom(const QString& text, const QString& part, int start);
// The last n characters; empty when n <= 0 or n is longer than the text.
QString RightChars(const QString& text, int n);

// How the desktop shows what it opens, as the callers ask for it.
constexpr int SW_SHOWNOACTIVATE = 4;

// Asks the desktop to open file (a path or an address) and returns a result code: above 32 for
// success, else one of the codes ReportShellError explains. A path of 256 characters or more is
// refused with a notice and the code 2.
int ShellOpen(const std::string& file, const std::string& parameters, const std::string& folder, int showMode);
// Tells the user why opening failed; codes above 32 mean success and show nothing.
void ReportShellError(int code, QWidget* owner);
// ShellOpen, then ReportShellError.
void OpenDocument(const std::string& path, QWidget* owner);

// The text ReportShellError shows for a code.
QString ShellErrorText(int code);

// Opens a path or address through the desktop; returns the result code. Replaced by tests.
using TDesktopOpener = std::function<int(const std::string& target)>;
TDesktopOpener InstallDesktopOpener(TDesktopOpener opener);

class TScopedDesktopOpener {
public:
    explicit TScopedDesktopOpener(TDesktopOpener opener) : FPrevious(InstallDesktopOpener(std::move(opener))) {}
    ~TScopedDesktopOpener() { InstallDesktopOpener(std::move(FPrevious)); }
    TScopedDesktopOpener(const TScopedDesktopOpener&) = delete;
    TScopedDesktopOpener& operator=(const TScopedDesktopOpener&) = delete;

private:
    TDesktopOpener FPrevious;
};

} // namespace ui
