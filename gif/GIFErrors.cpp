#include "gif/GIFErrors.h"
#include "platform/Streams.h"

namespace gif {

void ReadChecked(platform::TStream& stream, void* buffer, std::int64_t count)
{
    if (stream.Read(buffer, count) != count)
        throw GIFException(msg::PrematureEnd);
}

} // namespace gif
