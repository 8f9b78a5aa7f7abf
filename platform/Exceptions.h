#pragma once
// The platform's exception family. Every error the library or the program raises derives
// from Exception, which carries the text shown to the user and the kind of failure, so that
// a caller can decide what to do (blame the input or the output, offer a retry) without
// reading the text.
#include <exception>
#include <string>

namespace platform {

enum class TErrorKind {
    ekRefusedBound,    // larger than accepted or than memory allows: the input may be sound
    ekDamagedData,     // the data read is malformed or cut short
    ekIOFailure,       // a file, pipe or device could not be opened, read or written
    ekUnsupported,     // the object cannot do what was asked in its present state
    ekInvalidArgument, // a value out of range handed in by the caller
    ekAborted,         // stopped on purpose, nothing to report
};

class Exception : public std::exception {
public:
    explicit Exception(std::string message, TErrorKind kind = TErrorKind::ekUnsupported)
        : FMessage(std::move(message)), FKind(kind)
    {
    }
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }
    TErrorKind Kind() const noexcept { return FKind; }

private:
    std::string FMessage;
    TErrorKind FKind;
};

// Each class names the kind its errors usually are; a thrower that knows better says so.
#define LOOPCRAFT_EXCEPTION(Name, Base, DefaultKind)                                      \
    class Name : public Base {                                                           \
    public:                                                                              \
        explicit Name(std::string message, TErrorKind kind = TErrorKind::DefaultKind)    \
            : Base(std::move(message), kind)                                             \
        {                                                                                \
        }                                                                                \
    };

LOOPCRAFT_EXCEPTION(EInvalidGraphic, Exception, ekDamagedData)
LOOPCRAFT_EXCEPTION(EInvalidGraphicOperation, Exception, ekUnsupported)
LOOPCRAFT_EXCEPTION(EConvertError, Exception, ekUnsupported)
LOOPCRAFT_EXCEPTION(EListError, Exception, ekInvalidArgument)
LOOPCRAFT_EXCEPTION(EOutOfResources, Exception, ekRefusedBound)
LOOPCRAFT_EXCEPTION(EOutOfMemory, Exception, ekRefusedBound)
LOOPCRAFT_EXCEPTION(EStreamError, Exception, ekIOFailure)
LOOPCRAFT_EXCEPTION(EReadError, EStreamError, ekIOFailure)
LOOPCRAFT_EXCEPTION(EWriteError, EStreamError, ekIOFailure)
LOOPCRAFT_EXCEPTION(EFOpenError, EStreamError, ekIOFailure)

#undef LOOPCRAFT_EXCEPTION

// Silent exception: aborts an operation without a message reaching the user.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted", TErrorKind::ekAborted) {}
};

// The list index error of the platform's lists.
[[noreturn]] void ListIndexError(long long index);

} // namespace platform
