/*
 * Looks up the failure kind listed beside a fixed message text in the shared text table, and reads
 * an exact byte count from a stream or raises the premature-end error.
 */
#include "gif/GIFErrors.h"
#include "platform/Streams.h"

#include <string_view>

namespace gif {

platform::TErrorKind KindOfText(const std::string& text)
{
    struct TKindOfText {
        std::string_view Text;
        platform::TErrorKind Kind;
    };
#define LOOPCRAFT_GIF_TEXT(Name, Text, Kind) {Text, platform::TErrorKind::Kind},
    static constexpr TKindOfText Kinds[] = {LOOPCRAFT_GIF_TEXTS(LOOPCRAFT_GIF_TEXT)};
#undef LOOPCRAFT_GIF_TEXT
    // The search compares contents, so a copy of a fixed text still finds its kind.
    for (const TKindOfText& entry : Kinds)
        if (entry.Text == text)
            return entry.Kind;
    return platform::TErrorKind::ekUnsupported;
}

void ReadChecked(platform::TStream& stream, void* buffer, std::int64_t count)
{
    if (stream.Read(buffer, count) != count)
        throw GIFException(msg::PrematureEnd);
}

} // namespace gif
