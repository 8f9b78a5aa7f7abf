#pragma once
// The library's exception and its fixed warning and error texts.
#include "platform/Exceptions.h"

#include <cstdint>

namespace platform {
class TStream;
}

namespace gif {

class GIFException : public platform::EInvalidGraphic {
public:
    explicit GIFException(std::string message) : EInvalidGraphic(std::move(message)) {}
};

namespace msg {
inline constexpr const char* ColorNotInColorTable = "Color not in color table";
inline constexpr const char* InvalidBitsPerPixel = "Invalid Bits Per Pixel value";
inline constexpr const char* ColorTableEmpty = "Color table is empty";
inline constexpr const char* ImageEmpty = "Image is empty";
inline constexpr const char* InvalidReductionMethod = "Invalid reduction method";
inline constexpr const char* InvalidTrailer = "Invalid Image trailer";
inline constexpr const char* ExtensionMismatch = "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* UnsupportedAppBlockSize = "Unsupported Application Extension block size";
inline constexpr const char* UnknownBlockType = "Unknown GIF block type";
inline constexpr const char* UnsupportedObject = "Object type not supported for operation";
inline constexpr const char* InvalidData = "Invalid GIF data";
inline constexpr const char* HeightTooSmall = "Image height too small for contained frames";
inline constexpr const char* WidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* ClipboardStoreFailed = "Failed to store GIF on clipboard";
inline constexpr const char* ExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* NoColorTable = "No global or local color table defined";
inline constexpr const char* InvalidPixelCoordinates = "Invalid pixel coordinates";
inline constexpr const char* UnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* InvalidImageDimensions = "Invalid image dimensions";
inline constexpr const char* NoDIB = "Image has no DIB";
inline constexpr const char* DIBAllocFailed = "Failed to allocate memory for GIF DIB";
inline constexpr const char* InvalidStreamOperation = "Invalid stream operation";
inline constexpr const char* PrematureEnd = "Premature end of data";
inline constexpr const char* ColorTableOverflow = "Color table overflow";
inline constexpr const char* InvalidColorIndex = "Invalid color index";
inline constexpr const char* UnsupportedVersion = "Unsupported GIF version";
inline constexpr const char* InvalidSignature = "Invalid GIF signature";
inline constexpr const char* UnknownExtension = "Unknown extension type";
inline constexpr const char* InvalidIntroducer = "Invalid extension introducer";
inline constexpr const char* BitBufferUnderrun = "Decoder bit buffer under-run";
inline constexpr const char* CircularTableEntry = "Circular decoder table entry";
inline constexpr const char* UnsupportedClipboardFormat = "Unsupported clipboard format";

// Our own texts for files the reader refuses or repairs to stay within its bounds.
inline constexpr const char* InvalidCodeSize = "Invalid LZW minimum code size";
inline constexpr const char* InvalidControlBlockSize = "Invalid graphic control block size";
} // namespace msg

// Reads exactly count bytes or raises "Premature end of data".
void ReadChecked(platform::TStream& stream, void* buffer, std::int64_t count);

} // namespace gif
