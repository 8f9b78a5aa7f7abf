#pragma once
// What the editor remembers of the last sessions beside the preferences: the files opened or
// saved last and where the main window stood. Each lives under a key of its own, next to the
// preferences' key; a key that cannot be opened reads as nothing and is passed over on writing.
#include <optional>
#include <string>
#include <vector>

namespace app {

extern const char* const RecentFilesKeyPath;
extern const char* const WindowKeyPath;

// How many files the recent list holds.
constexpr int MaxRecentFiles = 8;

// The stored list, most recent first: at most MaxRecentFiles names, empty ones skipped.
std::vector<std::string> ReadRecentFiles();
// Stores the first MaxRecentFiles names; the places past the list are emptied.
void WriteRecentFiles(const std::vector<std::string>& files);
// files with file put first, its earlier place dropped, and cut to MaxRecentFiles.
std::vector<std::string> WithRecentFile(std::vector<std::string> files, const std::string& file);

// The main window's place on the desktop: its normal (not maximized) rectangle, and whether it
// was maximized.
struct TWindowPlacement {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Maximized = false;
    bool operator==(const TWindowPlacement&) const = default;
};

// None when nothing usable is stored (no key, a value missing, a size that is not positive).
std::optional<TWindowPlacement> ReadWindowPlacement();
void WriteWindowPlacement(const TWindowPlacement& placement);

} // namespace app
