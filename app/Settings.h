#pragma once
// The program's preferences: a handful of string values under one settings key. Every user
// opens the key for one operation and lets it go; a key that cannot be opened gives the
// defaults on reading and is passed over on writing, without a message.
#include "platform/SettingsStore.h"

#include <memory>
#include <string>

namespace app {

// Where the preferences live, under the current user.
extern const char* const SettingsKeyPath;

// Opens the key, creating it and its parents when missing; none when it cannot be opened.
std::unique_ptr<platform::TSettingsKey> OpenSettingsKey();

// A flag reads as true exactly when the stored string is "1"; an absent value or one held as
// another type gives def.
bool ReadSettingFlag(platform::TSettingsKey& key, const std::string& name, bool def);
// A number is the decimal text of an integer; anything else (absent, empty, not a number, out
// of range, another type) gives def.
int ReadSettingNumber(platform::TSettingsKey& key, const std::string& name, int def);
void WriteSettingFlag(platform::TSettingsKey& key, const std::string& name, bool value);
void WriteSettingNumber(platform::TSettingsKey& key, const std::string& name, int value);

// The palette policy for new frames.
struct TPaletteSettings {
    int PaletteType = 2;      // 0 self-adapting global palette, 1 the web cube, 2 a local palette per frame
    int MaxColorCount = 256;  // 256, 128, 64, 32, 16 or 8
    int DitherMethod = 0;     // 0 nearest colour, 1 Floyd-Steinberg
    int MaxImportCount = 256; // colours when importing high-colour images
    bool PaletteDefaults = false;
    bool operator==(const TPaletteSettings&) const = default;
};

TPaletteSettings ReadPaletteSettings();
void WritePaletteSettings(const TPaletteSettings& settings);

// How an image larger than the animation is fitted when it is added as a frame.
struct TFrameSizeSettings {
    bool ClipDefault = false; // use ClipFrame without asking
    bool ClipFrame = false;   // true trims the frame, false grows the animation
    bool operator==(const TFrameSizeSettings&) const = default;
};

TFrameSizeSettings ReadFrameSizeSettings();
void WriteFrameSizeSettings(const TFrameSizeSettings& settings);

} // namespace app
