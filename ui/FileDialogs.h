#pragma once
// The file dialogs behind a hook of their own, so that tests can answer them. Filters are
// written as the windows define them, "Description|pattern;pattern|Description|pattern".
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace ui {

struct TFileDialogRequest {
    QString Title;
    QString Folder;           // where the dialog starts
    QString Filter;           // "A|*.a|B|*.b"
    QString DefaultExtension; // added to a typed name without one (save dialogs)
    bool MultiSelect = false; // open dialogs only
    bool ConfirmOverwrite = false;
};

class TFileDialogs {
public:
    virtual ~TFileDialogs() = default;
    // The files picked, in the dialog's order; empty when the user cancelled.
    virtual QStringList GetOpenFileNames(QWidget* owner, const TFileDialogRequest& request);
    // The name picked; empty when the user cancelled.
    virtual QString GetSaveFileName(QWidget* owner, const TFileDialogRequest& request);
};

TFileDialogs& FileDialogs();
// Puts dialogs in force and returns the ones that were; nullptr brings back Qt's.
TFileDialogs* InstallFileDialogs(TFileDialogs* dialogs);

class TScopedFileDialogs {
public:
    explicit TScopedFileDialogs(TFileDialogs& dialogs) : FPrevious(InstallFileDialogs(&dialogs)) {}
    ~TScopedFileDialogs() { InstallFileDialogs(FPrevious); }
    TScopedFileDialogs(const TScopedFileDialogs&) = delete;
    TScopedFileDialogs& operator=(const TScopedFileDialogs&) = delete;

private:
    TFileDialogs* FPrevious;
};

// "A (*.a)|*.a|B|*.b;*.c" as Qt writes it: "A (*.a);;B (*.b *.c)". A description's own
// pattern list in parentheses gives way to the real one; empty entries are dropped.
QString QtFilter(const QString& filter);

// The filter of a dialog that picks pictures to make frames of: every type the program reads
// together, then each alone.
QString PictureFilesFilter();

} // namespace ui
