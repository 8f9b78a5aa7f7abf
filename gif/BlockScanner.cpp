#include "gif/BlockScanner.h"
#include "gif/BlockCodes.h"
#include "platform/ByteOrder.h"
#include "platform/Streams.h"

#include <algorithm>

namespace gif {

using platform::GetWord;
using platform::PutWord;

namespace {

// The next byte, the stream left before it; false at the end of the data.
bool PeekByte(platform::TStream& stream, std::uint8_t& b)
{
    if (!stream.ReadByte(b))
        return false;
    stream.Seek(-1, platform::TSeekOrigin::soCurrent);
    return true;
}

} // namespace

TFrameStart NextFrameStart(platform::TStream& stream)
{
    std::uint8_t b = 0;
    do {
        if (!stream.ReadByte(b))
            return TFrameStart::End;
    } while (b == 0x00);
    stream.Seek(-1, platform::TSeekOrigin::soCurrent);
    if (b == FileTrailer)
        return TFrameStart::Trailer;
    if (b == ExtensionIntroducer || b == ImageSeparator)
        return TFrameStart::Frame;
    return TFrameStart::Unknown;
}

TFramePart NextFramePart(platform::TStream& stream)
{
    std::uint8_t b = 0;
    if (!PeekByte(stream, b) || b == FileTrailer)
        return TFramePart::NoImage;
    if (b == ExtensionIntroducer)
        return TFramePart::Extension;
    if (b == ImageSeparator)
        return TFramePart::Image;
    return b == 0x00 ? TFramePart::StrayNoImage : TFramePart::StrayImage;
}

bool SkipSubBlocks(platform::TStream& stream)
{
    std::uint8_t size = 0;
    while (stream.ReadByte(size)) {
        if (size == BlockTerminator)
            return true;
        stream.Seek(size, platform::TSeekOrigin::soCurrent);
    }
    // The last skip may have gone past the end.
    stream.Seek(0, platform::TSeekOrigin::soEnd);
    return false;
}

TGraphicControlRead ReadGraphicControl(platform::TStream& stream, TGraphicControlBlock& block)
{
    TGraphicControlRead read;
    std::uint8_t size = 0;
    if (!stream.ReadByte(size)) {
        read.Short = true;
        return read;
    }
    block.BlockSize = size;
    if (size == GraphicControlBlockSize) {
        std::uint8_t bytes[5] = {block.Packed, 0, 0, block.TransparentIndex, block.Terminator};
        PutWord(bytes + 1, block.Delay);
        read.Short = stream.Read(bytes, 5) < 5;
        block.Packed = bytes[0];
        block.Delay = GetWord(bytes + 1);
        block.TransparentIndex = bytes[3];
        block.Terminator = bytes[4];
    } else {
        // As every other decoder reads it: a block of 3 or 0 must not take the image descriptor
        // after it for its fields, nor one of 255 leave its payload to be read as blocks.
        read.OtherSize = true;
        std::uint8_t fields[4] = {};
        const std::int64_t wanted = std::min<std::int64_t>(size, 4);
        read.Short = stream.Read(fields, wanted) < wanted;
        block.Packed = fields[0];
        block.Delay = GetWord(fields + 1);
        block.TransparentIndex = fields[3];
        block.Terminator = BlockTerminator;
        if (!read.Short && size > 0) {
            stream.Seek(size - wanted, platform::TSeekOrigin::soCurrent);
            read.Short = !SkipSubBlocks(stream);
        }
    }
    read.Transparent = !read.Short && (block.Packed & 0x01) != 0;
    return read;
}

} // namespace gif
