/*
 * Keeps two things in keys of their own in the settings store: the recent-files list, stored one
 * name to a value, and the main window's placement, stored as four numbers and a flag through the
 * helpers of Settings.h. Reading opens a key with OpenKey's second argument false, and writing
 * opens it with true, as OpenSettingsKey does to create a key that is missing.
 */
#include "app/SessionSettings.h"

#include "app/Settings.h"

#include <algorithm>
#include <climits>

namespace app {

const char* const RecentFilesKeyPath = "Software\\Tollbeck Software\\Loopcraft\\Recent Files";
const char* const WindowKeyPath = "Software\\Tollbeck Software\\Loopcraft\\Window";

namespace {

// Value names are one-based: index 0 is stored as "File1", index 7 as "File8".
std::string RecentName(int index) { return "File" + std::to_string(index + 1); }

} // namespace

std::vector<std::string> ReadRecentFiles()
{
    std::vector<std::string> files;
    const auto key = platform::SettingsStore().OpenKey(RecentFilesKeyPath, false);
    if (!key)
        return files;
    // Every slot is read, and empty, absent or repeated names are dropped while order is kept:
    // File1 "a", File2 "", File3 "a", File4 "b" reads as {a, b}.
    for (int i = 0; i < MaxRecentFiles; ++i) {
        const auto name = key->ReadString(RecentName(i));
        if (name && !name->empty() && std::find(files.begin(), files.end(), *name) == files.end())
            files.push_back(*name);
    }
    return files;
}

void WriteRecentFiles(const std::vector<std::string>& files)
{
    const auto key = platform::SettingsStore().OpenKey(RecentFilesKeyPath, true);
    if (!key)
        return;
    // All MaxRecentFiles slots are written, so a shorter list overwrites a longer stored one with
    // empty strings, which reading skips; names past the eighth are not stored.
    for (int i = 0; i < MaxRecentFiles; ++i)
        key->WriteString(RecentName(i), i < static_cast<int>(files.size()) ? files[i] : std::string());
}

std::vector<std::string> WithRecentFile(std::vector<std::string> files, const std::string& file)
{
    // Every earlier copy of file is removed before it goes first, so it appears once: {a, b, c}
    // with b gives {b, a, c}.
    files.erase(std::remove(files.begin(), files.end(), file), files.end());
    files.insert(files.begin(), file);
    // The cut comes after the insert, so adding a new file to a full list of eight drops the last
    // one.
    if (files.size() > static_cast<std::size_t>(MaxRecentFiles))
        files.resize(MaxRecentFiles);
    return files;
}

std::optional<TWindowPlacement> ReadWindowPlacement()
{
    const auto key = platform::SettingsStore().OpenKey(WindowKeyPath, false);
    if (!key)
        return std::nullopt;
    // INT_MIN stands for a place that is missing or not a number.
    const TWindowPlacement placement{ReadSettingNumber(*key, "Left", INT_MIN), ReadSettingNumber(*key, "Top", INT_MIN),
                                     ReadSettingNumber(*key, "Width", 0), ReadSettingNumber(*key, "Height", 0),
                                     ReadSettingFlag(*key, "Maximized", false)};
    // Left and Top may be negative; only INT_MIN counts as missing, so a stored INT_MIN also gives
    // none.
    if (placement.Left == INT_MIN || placement.Top == INT_MIN || placement.Width <= 0 || placement.Height <= 0)
        return std::nullopt;
    return placement;
}

void WriteWindowPlacement(const TWindowPlacement& placement)
{
    const auto key = platform::SettingsStore().OpenKey(WindowKeyPath, true);
    if (!key)
        return;
    WriteSettingNumber(*key, "Left", placement.Left);
    WriteSettingNumber(*key, "Top", placement.Top);
    WriteSettingNumber(*key, "Width", placement.Width);
    WriteSettingNumber(*key, "Height", placement.Height);
    WriteSettingFlag(*key, "Maximized", placement.Maximized);
}

} // namespace app
