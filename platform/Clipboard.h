#pragma once
// The process-wide clipboard store: (format, bytes) pairs with named formats. OnStore lets a
// program mirror it to the desktop clipboard.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using TClipboardFormat = unsigned;
constexpr TClipboardFormat CF_BITMAP = 2;  // a bitmap, held as a BMP file image
constexpr TClipboardFormat CF_PALETTE = 9; // a palette

// Returns the same identifier for the same name, new identifiers from 0xC000 on.
TClipboardFormat RegisterClipboardFormat(const std::string& name);
std::string ClipboardFormatName(TClipboardFormat format);

class TClipboard {
public:
    // Replaces the data of that format; false when the store refused it (see OnStore).
    bool SetData(TClipboardFormat format, std::vector<std::uint8_t> bytes);
    bool HasFormat(TClipboardFormat format) const { return FData.count(format) != 0; }
    std::optional<std::vector<std::uint8_t>> GetData(TClipboardFormat format) const;
    void Clear() { FData.clear(); }

    // Asked before data is stored; returning false refuses it. A handler may also pass accepted data on.
    std::function<bool(TClipboardFormat, const std::vector<std::uint8_t>&)> OnStore;

private:
    std::map<TClipboardFormat, std::vector<std::uint8_t>> FData;
};

TClipboard& Clipboard();

} // namespace platform
