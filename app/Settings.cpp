#include "app/Settings.h"

#include <charconv>

namespace app {

const char* const SettingsKeyPath = "Software\\Tollbeck Software\\Loopcraft\\Settings";

std::unique_ptr<platform::TSettingsKey> OpenSettingsKey()
{
    return platform::SettingsStore().OpenKey(SettingsKeyPath, true);
}

bool ReadSettingFlag(platform::TSettingsKey& key, const std::string& name, bool def)
{
    const auto text = key.ReadString(name);
    if (!text)
        return def;
    return *text == "1";
}

int ReadSettingNumber(platform::TSettingsKey& key, const std::string& name, int def)
{
    const auto text = key.ReadString(name);
    if (!text || text->empty())
        return def;
    const char* first = text->data();
    const char* last = first + text->size();
    if (*first == '+')
        ++first;
    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
        return def;
    return value;
}

void WriteSettingFlag(platform::TSettingsKey& key, const std::string& name, bool value)
{
    key.WriteString(name, value ? "1" : "0");
}

void WriteSettingNumber(platform::TSettingsKey& key, const std::string& name, int value)
{
    key.WriteString(name, std::to_string(value));
}

TPaletteSettings ReadPaletteSettings()
{
    TPaletteSettings settings;
    const auto key = OpenSettingsKey();
    if (!key)
        return settings;
    settings.PaletteType = ReadSettingNumber(*key, "PaletteType", settings.PaletteType);
    settings.MaxColorCount = ReadSettingNumber(*key, "MaxColorCount", settings.MaxColorCount);
    settings.DitherMethod = ReadSettingNumber(*key, "DitherMethod", settings.DitherMethod);
    settings.MaxImportCount = ReadSettingNumber(*key, "MaxImportCount", settings.MaxImportCount);
    settings.PaletteDefaults = ReadSettingFlag(*key, "PaletteDefaults", settings.PaletteDefaults);
    return settings;
}

void WritePaletteSettings(const TPaletteSettings& settings)
{
    const auto key = OpenSettingsKey();
    if (!key)
        return;
    WriteSettingNumber(*key, "PaletteType", settings.PaletteType);
    WriteSettingNumber(*key, "MaxColorCount", settings.MaxColorCount);
    WriteSettingNumber(*key, "DitherMethod", settings.DitherMethod);
    WriteSettingNumber(*key, "MaxImportCount", settings.MaxImportCount);
    WriteSettingFlag(*key, "PaletteDefaults", settings.PaletteDefaults);
}

TFrameSizeSettings ReadFrameSizeSettings()
{
    TFrameSizeSettings settings;
    const auto key = OpenSettingsKey();
    if (!key)
        return settings;
    settings.ClipDefault = ReadSettingFlag(*key, "ClipDefault", settings.ClipDefault);
    settings.ClipFrame = ReadSettingFlag(*key, "ClipFrame", settings.ClipFrame);
    return settings;
}

void WriteFrameSizeSettings(const TFrameSizeSettings& settings)
{
    const auto key = OpenSettingsKey();
    if (!key)
        return;
    WriteSettingFlag(*key, "ClipDefault", settings.ClipDefault);
    WriteSettingFlag(*key, "ClipFrame", settings.ClipFrame);
}

} // namespace app
