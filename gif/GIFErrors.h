#pragma once
// The library's exception and its fixed warning and error texts, each with the kind of failure
// it reports.
#include "platform/Exceptions.h"

#include <cstdint>
#include <string>

namespace platform {
class TStream;
}

namespace gif {

// Each fixed text once: its name in code, the text, and the kind of failure it reports when it
// is raised as an error (texts only ever used as warnings are damaged data too). A text keeps
// one kind wherever it is raised.
#define LOOPCRAFT_GIF_TEXTS(X)                                                                                      \
    X(ColorNotInColorTable, "Color not in color table", ekDamagedData)                                              \
    X(InvalidBitsPerPixel, "Invalid Bits Per Pixel value", ekInvalidArgument)                                       \
    X(ColorTableEmpty, "Color table is empty", ekInvalidArgument)                                                   \
    X(ImageEmpty, "Image is empty", ekUnsupported)                                                                  \
    X(InvalidReductionMethod, "Invalid reduction method", ekInvalidArgument)                                        \
    X(InvalidTrailer, "Invalid Image trailer", ekDamagedData)                                                       \
    X(ExtensionMismatch, "Internal error: Extension Instance does not match Extension Label", ekDamagedData)        \
    X(UnsupportedAppBlockSize, "Unsupported Application Extension block size", ekDamagedData)                       \
    X(UnknownBlockType, "Unknown GIF block type", ekDamagedData)                                                    \
    X(UnsupportedObject, "Object type not supported for operation", ekUnsupported)                                  \
    X(InvalidData, "Invalid GIF data", ekDamagedData)                                                               \
    X(HeightTooSmall, "Image height too small for contained frames", ekInvalidArgument)                             \
    X(WidthTooSmall, "Image width too small for contained frames", ekInvalidArgument)                               \
    X(ClipboardStoreFailed, "Failed to store GIF on clipboard", ekIOFailure)                                        \
    X(ExceedsScreen, "Image exceeds Logical Screen size", ekDamagedData)                                            \
    X(NoColorTable, "No global or local color table defined", ekUnsupported)                                        \
    X(InvalidPixelCoordinates, "Invalid pixel coordinates", ekInvalidArgument)                                      \
    X(UnsupportedPixelFormat, "Unsupported PixelFormat", ekUnsupported)                                             \
    X(InvalidImageDimensions, "Invalid image dimensions", ekInvalidArgument)                                        \
    X(NoDIB, "Image has no DIB", ekUnsupported)                                                                     \
    X(DIBAllocFailed, "Failed to allocate memory for GIF DIB", ekRefusedBound)                                      \
    X(InvalidStreamOperation, "Invalid stream operation", ekUnsupported)                                            \
    X(PrematureEnd, "Premature end of data", ekDamagedData)                                                         \
    X(ColorTableOverflow, "Color table overflow", ekRefusedBound)                                                   \
    X(InvalidColorIndex, "Invalid color index", ekInvalidArgument)                                                  \
    X(UnsupportedVersion, "Unsupported GIF version", ekUnsupported)                                                 \
    X(InvalidSignature, "Invalid GIF signature", ekDamagedData)                                                     \
    X(UnknownExtension, "Unknown extension type", ekDamagedData)                                                    \
    X(InvalidIntroducer, "Invalid extension introducer", ekDamagedData)                                             \
    X(BitBufferUnderrun, "Decoder bit buffer under-run", ekDamagedData)                                             \
    X(CircularTableEntry, "Circular decoder table entry", ekDamagedData)                                            \
    X(UnsupportedClipboardFormat, "Unsupported clipboard format", ekUnsupported)                                    \
    /* Our own texts for files the reader refuses or repairs to stay within its bounds. */                          \
    X(InvalidCodeSize, "Invalid LZW minimum code size", ekDamagedData)

namespace msg {
#define LOOPCRAFT_GIF_TEXT(Name, Text, Kind) inline constexpr const char* Name = Text;
LOOPCRAFT_GIF_TEXTS(LOOPCRAFT_GIF_TEXT)
#undef LOOPCRAFT_GIF_TEXT
} // namespace msg

// The kind of failure a fixed text reports; ekUnsupported for a text that is not one of them.
platform::TErrorKind KindOfText(const std::string& text);

class GIFException : public platform::EInvalidGraphic {
public:
    // One of the fixed texts above, with its kind.
    explicit GIFException(const char* fixedText) : EInvalidGraphic(fixedText, KindOfText(fixedText)) {}
    // A text made at the throw site (one naming a refused size, say) states its kind there.
    GIFException(std::string message, platform::TErrorKind kind) : EInvalidGraphic(std::move(message), kind) {}
};

// Reads exactly count bytes or raises "Premature end of data".
void ReadChecked(platform::TStream& stream, void* buffer, std::int64_t count);

} // namespace gif
