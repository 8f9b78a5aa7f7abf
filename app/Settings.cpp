/*
 * Stores the preferences as strings: flags as "1" or "0", numbers as decimal text. A group of
 * values is described by tables that pair each stored name with a member pointer. Reading and
 * writing a group walk the same tables and open the key once per call.
 */
#include "app/Settings.h"

#include <charconv>
#include <span>
#include <type_traits>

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
    // Only an absent value gives def: any stored string other than exactly "1", such as "0",
    // "true" or "yes", reads as false.
    return *text == "1";
}

int ReadSettingNumber(platform::TSettingsKey& key, const std::string& name, int def)
{
    const auto text = key.ReadString(name);
    // The empty case returns before first is dereferenced.
    if (!text || text->empty())
        return def;
    const char* first = text->data();
    const char* last = first + text->size();
    // std::from_chars takes no leading '+', so it is skipped here: "+5" reads as 5.
    if (*first == '+')
        ++first;
    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // The end check rejects trailing text: "12a" and "12 " give def. A value out of int's range,
    // such as "3000000000", fails with an error and also gives def.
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
    // std::to_string writes no '+' and keeps the '-', so every int, INT_MIN included, reads back
    // unchanged.
    key.WriteString(name, std::to_string(value));
}

namespace {

template <class TSettings>
struct TNumberField {
    const char* Name;
    int TSettings::*Field;
};

template <class TSettings>
struct TFlagField {
    const char* Name;
    bool TSettings::*Field;
};

// These strings are the stored value names: a renamed entry finds nothing and reads as its field's
// default.
constexpr TNumberField<TPaletteSettings> PaletteNumbers[] = {
    {"PaletteType", &TPaletteSettings::PaletteType},
    {"MaxColorCount", &TPaletteSettings::MaxColorCount},
    {"DitherMethod", &TPaletteSettings::DitherMethod},
    {"MaxImportCount", &TPaletteSettings::MaxImportCount},
};
constexpr TFlagField<TPaletteSettings> PaletteFlags[] = {{"PaletteDefaults", &TPaletteSettings::PaletteDefaults}};
constexpr TFlagField<TFrameSizeSettings> FrameSizeFlags[] = {
    {"ClipDefault", &TFrameSizeSettings::ClipDefault},
    {"ClipFrame", &TFrameSizeSettings::ClipFrame},
};

// std::type_identity_t keeps TSettings from being deduced from a span argument. The type then
// comes only from the explicit template argument, and the arrays and {} can convert to spans.
template <class TSettings>
using TNumbers = std::span<const TNumberField<std::type_identity_t<TSettings>>>;
template <class TSettings>
using TFlags = std::span<const TFlagField<std::type_identity_t<TSettings>>>;

// Reads a group of values in one opening of the key; each value falls back to its default on
// its own, and all of them when the key cannot be opened.
template <class TSettings>
TSettings ReadGroup(TNumbers<TSettings> numbers, TFlags<TSettings> flags)
{
    TSettings settings;
    const auto key = OpenSettingsKey();
    if (!key)
        return settings;
    for (const auto& number : numbers)
        settings.*number.Field = ReadSettingNumber(*key, number.Name, settings.*number.Field);
    for (const auto& flag : flags)
        settings.*flag.Field = ReadSettingFlag(*key, flag.Name, settings.*flag.Field);
    return settings;
}

template <class TSettings>
void WriteGroup(const TSettings& settings, TNumbers<TSettings> numbers, TFlags<TSettings> flags)
{
    const auto key = OpenSettingsKey();
    if (!key)
        return;
    for (const auto& number : numbers)
        WriteSettingNumber(*key, number.Name, settings.*number.Field);
    for (const auto& flag : flags)
        WriteSettingFlag(*key, flag.Name, settings.*flag.Field);
}

} // namespace

TPaletteSettings ReadPaletteSettings()
{
    return ReadGroup<TPaletteSettings>(PaletteNumbers, PaletteFlags);
}

void WritePaletteSettings(const TPaletteSettings& settings)
{
    WriteGroup<TPaletteSettings>(settings, PaletteNumbers, PaletteFlags);
}

TFrameSizeSettings ReadFrameSizeSettings()
{
    // The empty span {} is passed because this group stores no numbers, only flags.
    return ReadGroup<TFrameSizeSettings>({}, FrameSizeFlags);
}

void WriteFrameSizeSettings(const TFrameSizeSettings& settings)
{
    WriteGroup<TFrameSizeSettings>(settings, {}, FrameSizeFlags);
}

} // namespace app
