#pragma once
// The desktop behind the platform's service hooks: message boxes, cursors, the beep and event
// processing on Qt; the painter's wake-up of the GUI thread; the settings store on QSettings;
// the clipboard mirrored to the desktop's.
#include "platform/Services.h"
#include "platform/SettingsStore.h"

#include <QString>

#include <memory>

class QSettings;

namespace ui {

class TQtServices : public platform::TServices {
public:
    platform::TMsgDlgBtn MessageBox(const std::string& text, const std::string& caption, platform::TMsgDlgType kind,
                                    platform::TMsgDlgButtons buttons, platform::TMsgDlgBtn defaultButton) override;
    void Beep() override;
    void ShowCursor(platform::TCursor cursor) override;
    void ProcessMessages() override;

private:
    bool FOverride = false;
};

// Keys under the current user as QSettings groups: "Software\Tollbeck Software\Loopcraft\X"
// is group X of the organization's application settings. Values are strings; anything else
// stored there reads as unreadable.
class TQtSettingsStore : public platform::TSettingsStore {
public:
    // The user's own settings of organization "Tollbeck Software", application "Loopcraft".
    TQtSettingsStore();
    // Settings in an INI file of that name (tests use one in a temporary folder).
    explicit TQtSettingsStore(const QString& iniFile);
    ~TQtSettingsStore() override;

    std::unique_ptr<platform::TSettingsKey> OpenKey(const std::string& path, bool canCreate) override;

private:
    std::unique_ptr<QSettings> FSettings;
};

// The group of QSettings that a key path names.
QString SettingsGroupOf(const std::string& path);

// Installs every Qt service for the life of the application (call once a QApplication exists).
// Without userSettings the settings stay in memory, as tests want them.
void InstallQtPlatform(bool userSettings = true);

// What the editor's windows need before the first is made, for the program's main and for
// every other host of its windows (tests, benchmarks, screenshots): the Qt services, the GIF
// graphic class registered, and every document drawing straight onto the canvas it is given.
void StartEditor(bool userSettings = true);

} // namespace ui
