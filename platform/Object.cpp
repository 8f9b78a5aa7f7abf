/*
 * Assign passes this object to a non-null source's AssignTo; a null source, and AssignTo unless
 * overridden, raise EConvertError naming the classes.
 */
#include "platform/Object.h"
#include "platform/Exceptions.h"

namespace platform {

void TPersistent::Assign(const TPersistent* source)
{
    if (source != nullptr) {
        CallAssignTo(source, this);
        return;
    }
    throw EConvertError("Cannot assign a nil to a " + ClassName());
}

void TPersistent::AssignTo(TPersistent* dest) const
{
    throw EConvertError("Cannot assign a " + ClassName() + " to a " +
                        (dest != nullptr ? dest->ClassName() : std::string("nil")));
}

} // namespace platform
