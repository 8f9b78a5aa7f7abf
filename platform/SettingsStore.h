#pragma once
// The settings store hook: named keys of string values under the current user, the way the
// program keeps its preferences between runs. The headless default keeps them in memory for the
// life of the process; the GUI installs a store that persists them.
#include "platform/ScopedInstall.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// An opened key. Keys are opened for one operation and released after it.
class TSettingsKey {
public:
    virtual ~TSettingsKey() = default;
    // The string stored under name; none when there is no such value or it is held as
    // another type than a string.
    virtual std::optional<std::string> ReadString(const std::string& name) = 0;
    // False when the value could not be stored.
    virtual bool WriteString(const std::string& name, const std::string& value) = 0;
};

class TSettingsStore {
public:
    virtual ~TSettingsStore() = default;
    // Opens the key at path ("A\B\C"), creating it and its parents when canCreate is set and
    // it is missing; none when it cannot be opened.
    virtual std::unique_ptr<TSettingsKey> OpenKey(const std::string& path, bool canCreate) = 0;
};

// Keys and values in memory. Besides strings a value may be held as another type, which
// string reads refuse, as a store shared with other programs may hold.
class TMemorySettingsStore : public TSettingsStore {
public:
    std::unique_ptr<TSettingsKey> OpenKey(const std::string& path, bool canCreate) override;

    // Every opening fails while set.
    bool FailOpen = false;
    int OpenCount() const { return FOpenCount; }
    bool KeyExists(const std::string& path) const { return FKeys.count(path) != 0; }
    // The string held under path and name; none when absent or of another type.
    std::optional<std::string> Value(const std::string& path, const std::string& name) const;
    // How many values the key holds (0 when it does not exist).
    int ValueCount(const std::string& path) const;
    void SetValue(const std::string& path, const std::string& name, const std::string& value);
    // Stores a value of another type than a string (a 32-bit number, say).
    void SetOtherTypeValue(const std::string& path, const std::string& name);

private:
    struct TValue {
        bool IsString = true;
        std::string Text;
    };
    using TValues = std::map<std::string, TValue>;
    class TKey;

    std::map<std::string, TValues> FKeys;
    int FOpenCount = 0;
};

// The store in force.
TSettingsStore& SettingsStore();
// Puts a store in force and returns the one that was; nullptr brings back the in-memory
// default. The caller keeps ownership.
TSettingsStore* InstallSettingsStore(TSettingsStore* store);

using TScopedSettingsStore = TScopedInstall<TSettingsStore, InstallSettingsStore>;

} // namespace platform
