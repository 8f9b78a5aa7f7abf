#pragma once
// The platform's exception family. Every error the library or the program raises derives
// from Exception, which carries the text shown to the user.
#include <exception>
#include <string>

namespace platform {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }

private:
    std::string FMessage;
};

#define LOOPCRAFT_EXCEPTION(Name, Base)                         \
    class Name : public Base {                                  \
    public:                                                     \
        explicit Name(std::string message) : Base(std::move(message)) {} \
    };

LOOPCRAFT_EXCEPTION(EInvalidGraphic, Exception)
LOOPCRAFT_EXCEPTION(EInvalidGraphicOperation, Exception)
LOOPCRAFT_EXCEPTION(EConvertError, Exception)
LOOPCRAFT_EXCEPTION(EListError, Exception)
LOOPCRAFT_EXCEPTION(EOutOfResources, Exception)
LOOPCRAFT_EXCEPTION(EOutOfMemory, Exception)
LOOPCRAFT_EXCEPTION(EStreamError, Exception)
LOOPCRAFT_EXCEPTION(EReadError, EStreamError)
LOOPCRAFT_EXCEPTION(EWriteError, EStreamError)
LOOPCRAFT_EXCEPTION(EFOpenError, EStreamError)

#undef LOOPCRAFT_EXCEPTION

// Silent exception: aborts an operation without a message reaching the user.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// The list index error of the platform's lists.
[[noreturn]] void ListIndexError(long long index);

} // namespace platform
