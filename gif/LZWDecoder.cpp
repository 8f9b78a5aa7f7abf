#include "gif/LZWDecoder.h"
#include "gif/Extensions.h"
#include "gif/GIFErrors.h"
#include "gif/SubImage.h"
#include "platform/Streams.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace gif {

namespace {

constexpr int TableSize = 4096;
constexpr int StackSize = 8192;
// Two carried bytes, up to two sub-blocks (a 1-byte sub-block may not complete a code), and
// one byte of slack for the three-byte code extraction.
constexpr int WindowSize = 2 + 255 + 255 + 1;

// State of one frame's decoding. Codes are read least significant bit first straight from the
// sub-blocks through a small window that carries the last two bytes of the previous refill.
class TLZWDecoder {
public:
    TLZWDecoder(platform::TStream& stream, TGIFSubImage& frame)
        : FStream(stream), FFrame(frame), FStreamSize(stream.Size())
    {
    }

    void Decode();

private:
    void Start(int minCodeSize);
    int NextPixel()
    {
        if (FStackTop > 0)
            return FOutputStack[--FStackTop];
        return DecodeStep();
    }
    int DecodeStep();
    int ReadCode(int n);
    // Reads one sub-block into the window at WindowBytes; false when the data has ended, or
    // when appending meets the terminator (which is then left unread).
    bool ReadSubBlock(bool appending);
    void SkipSubBlocks();
    void Push(int value)
    {
        if (FStackTop >= StackSize)
            throw GIFException(msg::CircularTableEntry);
        FOutputStack[FStackTop++] = static_cast<std::uint16_t>(value);
    }
    void DeliverPixels();
    void FinishCodeStream();

    platform::TStream& FStream;
    TGIFSubImage& FFrame;
    const std::int64_t FStreamSize;

    int FMinCodeSize = 0;
    int FCodeWidth = 0;
    int FCodeClear = 0;
    int FCodeEnd = 0;
    int FFreeCode = 0;
    int FWidthLimit = 0;
    std::uint16_t FPrefixOf[TableSize] = {};
    std::uint16_t FSuffixOf[TableSize] = {};
    std::uint16_t FOutputStack[StackSize] = {};
    int FStackTop = 0;
    int FFirstPixel = 0;
    int FPreviousCode = 0;

    std::uint8_t FBitWindow[WindowSize] = {};
    int FBitPos = 0;
    int FBitEnd = 0;
    int FWindowBytes = 2;
    bool FChainEnded = false;
    bool FTerminatorSeen = false;
    bool FStartPending = true;
    // The chain's terminator has been consumed, or the data has ended.
    bool FChainConsumed = false;
    bool FEndSeen = false;
};

void TLZWDecoder::Decode()
{
    FFrame.AllocPixels();
    std::uint8_t fill = 0;
    if (FFrame.IsTransparent() && FFrame.ControlExt() != nullptr)
        fill = static_cast<std::uint8_t>(FFrame.ControlExt()->TransparentIndex());
    if (FFrame.Pixels() != nullptr)
        std::memset(FFrame.Pixels(), fill, static_cast<std::size_t>(FFrame.PixelBytes()));

    std::uint8_t minCodeSize = 0;
    if (!FStream.ReadByte(minCodeSize))
        return;
    if (minCodeSize > 11) {
        // The tables cannot hold the entries such a clear code implies: the frame keeps its
        // fill value and its data is passed over.
        FFrame.ReportWarning(WarningSeverity, msg::InvalidCodeSize);
        SkipSubBlocks();
        return;
    }
    Start(minCodeSize);

    try {
        DeliverPixels();
    } catch (...) {
        FinishCodeStream();
        throw;
    }
    FinishCodeStream();
}

void TLZWDecoder::FinishCodeStream()
{
    // One more code is taken, normally the end code. After an end code the code stream is
    // over: reading on would take bytes of the blocks that follow for codes.
    if (!FEndSeen)
        NextPixel();
    // Codes left over after the last pixel must not be taken for the blocks that follow either.
    if (!FChainConsumed)
        SkipSubBlocks();
}

void TLZWDecoder::Start(int minCodeSize)
{
    FMinCodeSize = minCodeSize;
    FCodeClear = 1 << minCodeSize;
    FCodeEnd = FCodeClear + 1;
    FFreeCode = FCodeClear + 2;
    FWidthLimit = 2 * FCodeClear;
    FCodeWidth = minCodeSize + 1;
}

void TLZWDecoder::DeliverPixels()
{
    std::uint8_t* pixels = FFrame.Pixels();
    const int width = FFrame.Width();
    const int height = FFrame.Height();
    if (!FFrame.IsInterlaced()) {
        const std::int64_t count = static_cast<std::int64_t>(width) * height;
        for (std::int64_t i = 0; i < count; ++i) {
            const int v = NextPixel();
            if (v < 0)
                return;
            pixels[i] = static_cast<std::uint8_t>(v);
        }
        return;
    }
    int row = 0;
    int pass = 0;
    int step = 8;
    for (int rowsDone = 0; rowsDone < height; ++rowsDone) {
        std::uint8_t* line = pixels + static_cast<std::size_t>(row) * width;
        for (int x = 0; x < width; ++x) {
            const int v = NextPixel();
            if (v < 0)
                return;
            line[x] = static_cast<std::uint8_t>(v);
        }
        row += step;
        while (row >= height && step > 0) {
            if (pass > 0)
                step /= 2;
            ++pass;
            row = step / 2;
        }
    }
}

int TLZWDecoder::DecodeStep()
{
    int code = ReadCode(FCodeWidth);
    if (code < 0)
        return code;

    if (code == FCodeClear) {
        for (int i = 0; i < FCodeClear; ++i) {
            FPrefixOf[i] = 0;
            FSuffixOf[i] = static_cast<std::uint16_t>(i);
        }
        std::memset(FPrefixOf + FCodeClear, 0, sizeof(std::uint16_t) * static_cast<std::size_t>(TableSize - FCodeClear));
        std::memset(FSuffixOf + FCodeClear, 0, sizeof(std::uint16_t) * static_cast<std::size_t>(TableSize - FCodeClear));
        FCodeWidth = FMinCodeSize + 1;
        FWidthLimit = 2 * FCodeClear;
        FFreeCode = FCodeClear + 2;
        FStackTop = 0;
        do
            code = ReadCode(FCodeWidth);
        while (code == FCodeClear);
        // An end code right after a clear ends the data like any end code; taken for a pixel
        // it would put the code's value into the frame and read on past the end.
        if (code != FCodeEnd) {
            FFirstPixel = code;
            FPreviousCode = code;
            return code;
        }
    }

    if (code == FCodeEnd) {
        if (!FTerminatorSeen)
            SkipSubBlocks();
        FEndSeen = true;
        return -2;
    }

    const int incoming = code;
    if (code >= FFreeCode) {
        Push(FFirstPixel);
        code = FPreviousCode;
    }
    while (code >= FCodeClear) {
        Push(FSuffixOf[code]);
        if (FPrefixOf[code] == code)
            throw GIFException(msg::CircularTableEntry);
        code = FPrefixOf[code];
    }
    FFirstPixel = FSuffixOf[code];
    Push(FFirstPixel);
    if (FFreeCode < TableSize) {
        FPrefixOf[FFreeCode] = static_cast<std::uint16_t>(FPreviousCode);
        FSuffixOf[FFreeCode] = static_cast<std::uint16_t>(FFirstPixel);
        ++FFreeCode;
        if (FFreeCode >= FWidthLimit && FWidthLimit < TableSize) {
            FWidthLimit *= 2;
            ++FCodeWidth;
        }
    }
    FPreviousCode = incoming;
    return FOutputStack[--FStackTop];
}

bool TLZWDecoder::ReadSubBlock(bool appending)
{
    std::uint8_t size = 0;
    if (!FStream.ReadByte(size)) {
        FChainConsumed = true;
        return false;
    }
    int s = size;
    if (s == 0 && appending) {
        // The code really is cut short; the terminator is met by the next refill as usual.
        FStream.Seek(-1, platform::TSeekOrigin::soCurrent);
        return false;
    }
    if (s == 0) {
        FChainEnded = true;
        FTerminatorSeen = true;
        FChainConsumed = true;
    } else {
        const std::int64_t left = FStreamSize - FStream.Position();
        if (s > left) {
            FFrame.ReportWarning(WarningSeverity, msg::PrematureEnd);
            s = static_cast<int>(left > 0 ? left & 0xFF : 0);
        }
        if (s > 0)
            ReadChecked(FStream, FBitWindow + FWindowBytes, s);
    }
    FWindowBytes += s;
    FBitEnd += 8 * s;
    return true;
}

int TLZWDecoder::ReadCode(int n)
{
    if (FStartPending) {
        FStartPending = false;
        return FCodeClear;
    }
    if (FBitPos + n >= FBitEnd) {
        if (FChainEnded) {
            if (FBitPos >= FBitEnd)
                FFrame.ReportWarning(WarningSeverity, msg::BitBufferUnderrun);
            return -1;
        }
        const int oldPos = FBitPos;
        const int oldEnd = FBitEnd;
        const int oldBytes = FWindowBytes;
        FBitWindow[0] = FBitWindow[FWindowBytes - 2];
        FBitWindow[1] = FBitWindow[FWindowBytes - 1];
        FBitPos = FBitPos - FBitEnd + 16;
        FWindowBytes = 2;
        FBitEnd = 16;
        if (!ReadSubBlock(false)) {
            FBitPos = oldPos;
            FBitEnd = oldEnd;
            FWindowBytes = oldBytes;
            return -1;
        }
        // A sub-block too short to complete the code (legal, if rare): append the next one.
        while (FBitPos + n > FBitEnd && !FChainEnded && FWindowBytes < 2 + 255 && ReadSubBlock(true)) {
        }
    }
    const int first = FBitPos / 8;
    const int last = (FBitPos + n) / 8;
    std::uint32_t value = FBitWindow[first];
    if (last >= first + 1)
        value |= static_cast<std::uint32_t>(FBitWindow[first + 1]) << 8;
    if (last >= first + 2)
        value |= static_cast<std::uint32_t>(FBitWindow[first + 2]) << 16;
    value = (value >> (FBitPos % 8)) & ((1u << n) - 1);
    FBitPos += n;
    return static_cast<int>(value);
}

void TLZWDecoder::SkipSubBlocks()
{
    std::uint8_t size = 0;
    while (FStream.ReadByte(size) && size != 0) {
        const std::int64_t left = FStreamSize - FStream.Position();
        if (size > left) {
            FStream.Seek(0, platform::TSeekOrigin::soEnd);
            break;
        }
        FStream.Seek(size, platform::TSeekOrigin::soCurrent);
    }
    FChainConsumed = true;
}

} // namespace

void DecodeFrame(platform::TStream& stream, TGIFSubImage& frame)
{
    // About 64 KB of tables: kept off the stack of whatever thread loads the document.
    auto decoder = std::make_unique<TLZWDecoder>(stream, frame);
    decoder->Decode();
}

} // namespace gif

