/*
 * Raises the list index error, with the bad index in its text.
 */
#include "platform/Exceptions.h"

namespace platform {

void ListIndexError(long long index)
{
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

} // namespace platform
