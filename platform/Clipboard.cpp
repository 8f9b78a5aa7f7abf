/*
 * Keeps a name-to-identifier table for registered clipboard formats and one process-wide store of
 * format data, where OnStore may refuse or forward each store.
 */
#include "platform/Clipboard.h"

namespace platform {

namespace {

std::map<std::string, TClipboardFormat>& FormatsByName()
{
    static std::map<std::string, TClipboardFormat> formats;
    return formats;
}

} // namespace

TClipboardFormat RegisterClipboardFormat(const std::string& name)
{
    auto& formats = FormatsByName();
    const auto found = formats.find(name);
    if (found != formats.end())
        return found->second;
    // Names are never removed, so the count gives fresh ids: the first name gets 0xC000, the
    // second 0xC001, and a repeated name its old one.
    const TClipboardFormat id = 0xC000 + static_cast<TClipboardFormat>(formats.size());
    formats.emplace(name, id);
    return id;
}

std::string ClipboardFormatName(TClipboardFormat format)
{
    if (format == CF_BITMAP)
        return "Bitmap";
    if (format == CF_PALETTE)
        return "Palette";
    for (const auto& [name, id] : FormatsByName())
        if (id == format)
            return name;
    return {};
}

bool TClipboard::SetData(TClipboardFormat format, std::vector<std::uint8_t> bytes)
{
    // A refusal leaves any earlier data of that format in place.
    if (OnStore && !OnStore(format, bytes))
        return false;
    FData[format] = std::move(bytes);
    return true;
}

std::optional<std::vector<std::uint8_t>> TClipboard::GetData(TClipboardFormat format) const
{
    const auto found = FData.find(format);
    if (found == FData.end())
        return std::nullopt;
    return found->second;
}

TClipboard& Clipboard()
{
    static TClipboard clipboard;
    return clipboard;
}

} // namespace platform
