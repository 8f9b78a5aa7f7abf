/*
 * Implements the in-memory settings store and the process-wide hook that picks which store is in
 * force. OpenKey hands out a TKey that refers into the store's own map of values, so writes
 * through a key land in the store at once and the test accessors see them. A key must not outlive
 * its store. While no store is installed, a default built on first use answers.
 */
#include "platform/SettingsStore.h"

#include <atomic>

namespace platform {

class TMemorySettingsStore::TKey : public TSettingsKey {
public:
    explicit TKey(TValues& values) : FValues(values) {}

    std::optional<std::string> ReadString(const std::string& name) override
    {
        const auto found = FValues.find(name);
        // A value stored as another type reads as none, exactly like a missing name.
        if (found == FValues.end() || !found->second.IsString)
            return std::nullopt;
        return found->second.Text;
    }

    bool WriteString(const std::string& name, const std::string& value) override
    {
        // Writing replaces whatever was there, including a value of another type, and in memory it
        // cannot fail.
        FValues[name] = TValue{true, value};
        return true;
    }

private:
    TValues& FValues;
};

std::unique_ptr<TSettingsKey> TMemorySettingsStore::OpenKey(const std::string& path, bool canCreate)
{
    // Counted before the FailOpen check, so refused openings are counted too.
    ++FOpenCount;
    if (FailOpen)
        return nullptr;
    auto found = FKeys.find(path);
    if (found == FKeys.end()) {
        if (!canCreate)
            return nullptr;
        // A path is one flat map key, so creating "A\B\C" adds no entry for "A" or "A\B", and
        // KeyExists reports those as missing.
        found = FKeys.emplace(path, TValues{}).first;
    }
    return std::make_unique<TKey>(found->second);
}

std::optional<std::string> TMemorySettingsStore::Value(const std::string& path, const std::string& name) const
{
    const auto key = FKeys.find(path);
    if (key == FKeys.end())
        return std::nullopt;
    const auto value = key->second.find(name);
    if (value == key->second.end() || !value->second.IsString)
        return std::nullopt;
    return value->second.Text;
}

int TMemorySettingsStore::ValueCount(const std::string& path) const
{
    const auto key = FKeys.find(path);
    return key == FKeys.end() ? 0 : static_cast<int>(key->second.size());
}

void TMemorySettingsStore::SetValue(const std::string& path, const std::string& name, const std::string& value)
{
    FKeys[path][name] = TValue{true, value};
}

void TMemorySettingsStore::SetOtherTypeValue(const std::string& path, const std::string& name)
{
    FKeys[path][name] = TValue{false, {}};
}

namespace {

std::atomic<TSettingsStore*> InstalledStore{nullptr};

TSettingsStore& DefaultStore()
{
    static TMemorySettingsStore store;
    return store;
}

} // namespace

TSettingsStore& SettingsStore()
{
    TSettingsStore* store = InstalledStore.load();
    return store != nullptr ? *store : DefaultStore();
}

TSettingsStore* InstallSettingsStore(TSettingsStore* store)
{
    return InstalledStore.exchange(store);
}

} // namespace platform
