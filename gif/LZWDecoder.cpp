#include "gif/LZWDecoder.h"
#include "gif/Extensions.h"
#include "gif/GIFErrors.h"
#include "gif/SubImage.h"
#include "platform/Streams.h"

#include <algorithm>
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
// Codes are read with one 4-byte load; the bytes beyond the third only carry masked-off bits.
constexpr int WindowLoadSlack = 3;
// A string is copied in chunks: a first chunk whatever its length, then on in 32-byte chunks,
// so up to CopySlack - 1 bytes past its end are written with whatever followed the source.
// The next string overwrites them; at the end of the data the rest of the frame gets the
// fill value. The bytes a string is copied from always end before the place it goes to, so
// chunks of any width copy it right.
constexpr int ChunkSize = 16;
constexpr int LongChunkSize = 32;
// Where strings are long, as in flat pictures and screen recordings, the branch on whether
// a string needs more than the first chunk goes either way from code to code and is often
// mispredicted; copying WideFirstCopy bytes first makes it rare (a third faster there). Where
// most strings are a pixel or two, as in photographs, those extra bytes cost more than the
// branch (a quarter slower), so the first chunk is ChunkSize. Which way a frame goes follows
// the frame decoded before it on the same thread, whose pixels per byte of data tell how long
// its strings were: frames of one animation are alike, and a wrong guess only costs time.
constexpr int WideFirstCopy = 64;
constexpr double WidePixelsPerByte = 4.0;
thread_local double LastPixelsPerByte = 0.0;
constexpr int CopySlack = WideFirstCopy;
// Copies a chunk through a register. The source may run into the destination: past a
// string's end, where the bytes copied do not matter.
void CopyChunk(std::uint8_t* to, const std::uint8_t* from)
{
    std::uint8_t chunk[ChunkSize];
    std::memcpy(chunk, from, ChunkSize);
    std::memcpy(to, chunk, ChunkSize);
}

void CopyLongChunk(std::uint8_t* to, const std::uint8_t* from)
{
    CopyChunk(to, from);
    CopyChunk(to + ChunkSize, from + ChunkSize);
}

// Rows moved at a time when interlaced rows are put in place.
constexpr int RowChunk = 4096;
constexpr int MaxRows = 65536;

// The strings of the codes below the clear code: each its own value. A copy from the last of
// them reads CopySlack - 1 bytes further.
constexpr struct TLiterals {
    std::uint8_t Bytes[256 + CopySlack];
    constexpr TLiterals() : Bytes()
    {
        for (int i = 0; i < 256; ++i)
            Bytes[i] = static_cast<std::uint8_t>(i);
    }
} Literals;

// Decoding of one frame. Codes are read least significant bit first straight from the
// sub-blocks through a small window that carries the last two bytes of the previous refill.
//
// Two decoders share that window. The usual one copies each code's string from where the
// frame already holds it: the entry a code creates is the previous string followed by the
// first pixel of the next, and those lie side by side in the output. Pixels are written in the
// order the data delivers them, so an interlaced frame is put in row order at the end.
//
// An entry stands for a fixed string only while every code names an entry that exists. A
// code beyond the next free entry, or an entry code straight after a clear, makes the entries
// after it refer to slots yet to be filled, and what those stand for depends on when they are
// read. From there on until the next clear the stack decoder takes over: it walks an entry's
// prefix chain when the entry is read, pushing its pixels on a stack, and finds circular
// entries. For the entries made before it took over it pushes their strings whole. It also
// decodes code sizes above 8 from the start, since their pixel values do not fit the bytes
// the copying decoder copies.
class TLZWDecoder {
public:
    TLZWDecoder(platform::TStream& stream, const TFrameRaster& raster, const TDecodeWarningSink& warn)
        : FStream(stream), FRaster(raster), FWarn(warn)
    {
    }

    void Decode();

private:
    void Start(int minCodeSize);
    // The copying decoder; returns false when the stack decoder must take over at FPos with
    // the code handed over in FHandoverCode (-1 when the state is complete without one).
    template <int FirstCopy>
    bool DecodeStrings();
    int Refill(int width);
    void EnterStackDecoder(int freeCode, int widthLimit, int width, int previousCode, int firstPixel);
    void DecodeWithStack(int pendingCode);
    void FinishCodeStream();
    void Deinterlace();

    // The stack decoder.
    int NextPixel()
    {
        if (FStackTop > 0)
            return FOutputStack[--FStackTop];
        return DecodeStep();
    }
    int DecodeStep();
    int DecodeCode(int code);
    void ClearTables();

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

    platform::TStream& FStream;
    const TFrameRaster& FRaster;
    const TDecodeWarningSink& FWarn;

    std::uint8_t* FOut = nullptr;
    std::int64_t FCount = 0; // pixels in the frame
    std::int64_t FPos = 0;   // pixels delivered so far, in data order
    // Pixels of the last string beyond the end of the frame: what the stack decoder would
    // still hold.
    int FPending = 0;
    bool FUseStack = false;
    int FHandoverCode = -1;
    // Entry codes below this one stand for the strings the copying decoder made, until the
    // next clear.
    int FStringCodes = 0;

    int FMinCodeSize = 0;
    int FCodeWidth = 0;
    int FCodeClear = 0;
    int FCodeEnd = 0;
    int FFreeCode = 0;
    int FWidthLimit = 0;
    int FFirstPixel = 0;
    int FPreviousCode = 0;
    int FStackTop = 0;

    std::uint8_t FBitWindow[WindowSize + WindowLoadSlack] = {};
    int FBitPos = 0;
    int FBitEnd = 0;
    int FWindowBytes = 2;
    bool FChainEnded = false;
    bool FTerminatorSeen = false;
    bool FStartPending = true;
    // The chain's terminator has been consumed, or the data has ended.
    bool FChainConsumed = false;
    bool FEndSeen = false;

    // The copying decoder's table: where each code's string starts and how long it is. The
    // entry for the next free code is prepared before the code that completes it arrives;
    // slot 4096 takes the one prepared while the table is full, which no code can name.
    // Codes below the clear code point into Literals; 0 is the length of the clear and end
    // codes.
    const std::uint8_t* FSource[TableSize + 1];
    std::uint16_t FLength[TableSize + 1];
    // Whether a code's string is known to be one value repeated: set for the codes below the
    // clear code, and for entries made by a free code from such a string.
    std::uint8_t FUniform[TableSize + 1];

    // The stack decoder's table.
    std::uint16_t FPrefixOf[TableSize];
    std::uint16_t FSuffixOf[TableSize];
    std::uint16_t FOutputStack[StackSize];

    // Rows of an interlaced frame already in place, for one slice of columns.
    std::uint64_t FPlaced[MaxRows / 64];
};

void TLZWDecoder::Decode()
{
    // Every byte is written below: decoded, or the fill value where the data ends.
    const std::uint8_t fill = FRaster.Fill;
    FOut = FRaster.Pixels;
    FCount = FOut != nullptr ? FRaster.Count : 0;
    // Whatever way decoding ends, the pixels it did not reach get the fill value and
    // interlaced rows go to their places.
    struct Finish {
        TLZWDecoder& Decoder;
        std::uint8_t Fill;
        ~Finish()
        {
            if (Decoder.FPos < Decoder.FCount)
                std::memset(Decoder.FOut + Decoder.FPos, Fill, static_cast<std::size_t>(Decoder.FCount - Decoder.FPos));
            if (Decoder.FRaster.Interlaced)
                Decoder.Deinterlace();
        }
    } finish{*this, fill};

    std::uint8_t minCodeSize = 0;
    if (!FStream.ReadByte(minCodeSize))
        return;
    if (minCodeSize > 11) {
        // The tables cannot hold the entries such a clear code implies: the frame keeps its
        // fill value and its data is passed over.
        FWarn(msg::InvalidCodeSize);
        SkipSubBlocks();
        return;
    }
    Start(minCodeSize);

    try {
        if (FCount > 0) {
            const std::int64_t dataStart = FStream.Position();
            const bool copied = !FUseStack && (LastPixelsPerByte >= WidePixelsPerByte
                                                    ? DecodeStrings<WideFirstCopy>()
                                                    : DecodeStrings<ChunkSize>());
            const std::int64_t dataBytes = FStream.Position() - dataStart;
            if (copied && dataBytes > 0)
                LastPixelsPerByte = static_cast<double>(FPos) / static_cast<double>(dataBytes);
            if (!copied)
                DecodeWithStack(FHandoverCode);
        }
    } catch (...) {
        FinishCodeStream();
        throw;
    }
    FinishCodeStream();
}

void TLZWDecoder::Start(int minCodeSize)
{
    FMinCodeSize = minCodeSize;
    FCodeClear = 1 << minCodeSize;
    FCodeEnd = FCodeClear + 1;
    FFreeCode = FCodeClear + 2;
    FWidthLimit = 2 * FCodeClear;
    FCodeWidth = minCodeSize + 1;
    // Pixel values from 256 up, possible with code sizes above 8, do not fit the bytes the
    // copying decoder copies.
    FUseStack = minCodeSize > 8;
    if (FUseStack)
        return;
    for (int i = 0; i < FCodeClear; ++i) {
        FSource[i] = Literals.Bytes + i;
        FLength[i] = 1;
        FUniform[i] = 1;
    }
    std::memset(FUniform + FCodeClear, 0, static_cast<std::size_t>(TableSize + 1 - FCodeClear));
    FLength[FCodeClear] = 0;
    FLength[FCodeEnd] = 0;
}

int TLZWDecoder::Refill(int width)
{
    FCodeWidth = width;
    return ReadCode(width);
}

template <int FirstCopy>
bool TLZWDecoder::DecodeStrings()
{
    // The loop keeps few values in registers: the tables are addressed through this, the
    // output through one cursor.
    std::uint8_t* cursor = FOut + FPos;
    std::uint8_t* const outEnd = FOut + FCount;
    // A string ending at or before this may be copied in whole chunks.
    std::uint8_t* const chunkEnd = FCount >= CopySlack ? outEnd - CopySlack : FOut;
    int width = FCodeWidth;
    int freeCode = FFreeCode;
    int widthLimit = FWidthLimit;
    int bitPos = FBitPos;
    int bitEnd = FBitEnd;
    int previousCode = 0;

    // Hands the state to the members the refill and the stack decoder work with.
    auto store = [&] {
        FPos = cursor - FOut;
        FBitPos = bitPos;
        FBitEnd = bitEnd;
        FCodeWidth = width;
        FFreeCode = freeCode;
        FWidthLimit = widthLimit;
    };
    auto readCode = [&]() -> int {
        // The refill condition is the stack decoder's: at or past the window's end, even when
        // the code would just fit.
        if (bitPos + width < bitEnd) [[likely]] {
            std::uint32_t bits;
            std::memcpy(&bits, FBitWindow + (bitPos >> 3), sizeof bits);
            const int code = static_cast<int>((bits >> (bitPos & 7)) & ((1u << width) - 1));
            bitPos += width;
            return code;
        }
        store();
        const int code = Refill(width);
        bitPos = FBitPos;
        bitEnd = FBitEnd;
        return code;
    };

    int code;
    if (FStartPending) {
        // Every frame's code stream begins as if with a clear code.
        FStartPending = false;
        code = FCodeClear;
    } else {
        code = readCode();
    }

    for (;;) {
        if (code < 0) {
            store();
            return true;
        }
        // Lengths of 0 mark the clear and end codes.
        const int len = FLength[code];
        std::uint8_t* const dst = cursor;
        if (code >= freeCode || len == 0) [[unlikely]] {
            if (code == freeCode) {
                // The previous string and its own first pixel. The previous string was just
                // written; it is read from where it was copied from, which has long been
                // stored, rather than waited for.
                if (dst + len <= chunkEnd) {
                    const std::uint8_t* const src = FSource[previousCode];
                    if (FUniform[previousCode] != 0) {
                        // A run grows by one pixel: no need to read it back.
                        FUniform[code] = 1;
                        std::uint8_t run[LongChunkSize];
                        std::memset(run, src[0], LongChunkSize);
                        std::uint8_t* d = dst;
                        do {
                            std::memcpy(d, run, LongChunkSize);
                            d += LongChunkSize;
                        } while (d < dst + len);
                        goto stringWritten;
                    }
                    std::uint8_t* d = dst;
                    const std::uint8_t* s = src;
                    do {
                        CopyLongChunk(d, s);
                        d += LongChunkSize;
                        s += LongChunkSize;
                    } while (d < dst + len - 1);
                    dst[len - 1] = src[0];
                    goto stringWritten;
                }
                goto writeString;
            }
            if (code == FCodeEnd) {
                store();
                if (!FTerminatorSeen)
                    SkipSubBlocks();
                FEndSeen = true;
                return true;
            }
            if (code == FCodeClear) {
                std::memset(FUniform + FCodeClear, 0, static_cast<std::size_t>(freeCode + 1 - FCodeClear));
                width = FMinCodeSize + 1;
                widthLimit = 2 * FCodeClear;
                freeCode = FCodeClear + 2;
                do
                    code = readCode();
                while (code == FCodeClear);
                if (code < 0 || code == FCodeEnd)
                    continue;
                if (code > FCodeEnd) {
                    // An entry code straight after a clear stands for itself, and the entries
                    // after it refer to it.
                    *cursor++ = static_cast<std::uint8_t>(code);
                    store();
                    EnterStackDecoder(freeCode, widthLimit, width, code, code);
                    FHandoverCode = -1;
                    return false;
                }
                *cursor = static_cast<std::uint8_t>(code);
                previousCode = code;
                FSource[freeCode] = cursor;
                FLength[freeCode] = 2;
                if (++cursor >= outEnd) {
                    store();
                    return true;
                }
                code = readCode();
                continue;
            }
            // A code beyond the next free entry.
            store();
            EnterStackDecoder(freeCode, widthLimit, width, previousCode, *FSource[previousCode]);
            FHandoverCode = code;
            return false;
        }

    writeString:
        if (dst + len <= chunkEnd) [[likely]] {
            const std::uint8_t* const src = FSource[code];
            for (int i = 0; i < FirstCopy; i += ChunkSize)
                CopyChunk(dst + i, src + i);
            if (len > FirstCopy) {
                std::uint8_t* d = dst + FirstCopy;
                const std::uint8_t* s = src + FirstCopy;
                do {
                    CopyLongChunk(d, s);
                    d += LongChunkSize;
                    s += LongChunkSize;
                } while (d < dst + len);
            }
        } else {
            const std::uint8_t* const src = FSource[code];
            // At the end of the frame: exact bytes, one by one, which also gets the free
            // code's last pixel right.
            const std::int64_t room = outEnd - dst;
            const int n = len < room ? len : static_cast<int>(room);
            for (int i = 0; i < n; ++i)
                dst[i] = src[i];
            if (len >= room) {
                FPending = static_cast<int>(len - room);
                cursor = outEnd;
                if (freeCode < TableSize) {
                    ++freeCode;
                    if (freeCode >= widthLimit && widthLimit < TableSize) {
                        widthLimit *= 2;
                        ++width;
                    }
                }
                store();
                return true;
            }
        }
    stringWritten:
        if (freeCode < TableSize) {
            ++freeCode;
            if (freeCode >= widthLimit && widthLimit < TableSize) [[unlikely]] {
                widthLimit *= 2;
                ++width;
            }
        }
        // The next entry: this string and the first pixel of the next, which will follow it.
        FSource[freeCode] = dst;
        FLength[freeCode] = static_cast<std::uint16_t>(len + 1);
        previousCode = code;
        cursor = dst + len;
        code = readCode();
    }
}

void TLZWDecoder::EnterStackDecoder(int freeCode, int widthLimit, int width, int previousCode, int firstPixel)
{
    // The entries made so far keep their strings; those from here on are made the stack
    // decoder's way, and until they are all slots read as empty.
    FStringCodes = freeCode;
    for (int i = 0; i < FCodeClear; ++i) {
        FPrefixOf[i] = 0;
        FSuffixOf[i] = static_cast<std::uint16_t>(i);
    }
    std::memset(FPrefixOf + FCodeClear, 0, sizeof(std::uint16_t) * static_cast<std::size_t>(TableSize - FCodeClear));
    std::memset(FSuffixOf + FCodeClear, 0, sizeof(std::uint16_t) * static_cast<std::size_t>(TableSize - FCodeClear));
    FFreeCode = freeCode;
    FWidthLimit = widthLimit;
    FCodeWidth = width;
    FPreviousCode = previousCode;
    FFirstPixel = firstPixel;
    FStackTop = 0;
    FUseStack = true;
}

void TLZWDecoder::DecodeWithStack(int pendingCode)
{
    FUseStack = true;
    if (pendingCode >= 0) {
        const int v = DecodeCode(pendingCode);
        FOut[FPos++] = static_cast<std::uint8_t>(v);
    }
    while (FPos < FCount) {
        const int v = NextPixel();
        if (v < 0)
            return;
        FOut[FPos++] = static_cast<std::uint8_t>(v);
    }
}

void TLZWDecoder::FinishCodeStream()
{
    // One more code is taken, normally the end code. After an end code the code stream is
    // over: reading on would take bytes of the blocks that follow for codes.
    if (!FEndSeen) {
        if (FUseStack) {
            NextPixel();
        } else if (FPending == 0) {
            // The copying decoder's tables never loop, so only a clear or an end code can make
            // this code matter.
            int code = ReadCode(FCodeWidth);
            if (code == FCodeClear) {
                FCodeWidth = FMinCodeSize + 1;
                do
                    code = ReadCode(FCodeWidth);
                while (code == FCodeClear);
            }
            if (code == FCodeEnd) {
                if (!FTerminatorSeen)
                    SkipSubBlocks();
                FEndSeen = true;
            }
        }
    }
    // Codes left over after the last pixel must not be taken for the blocks that follow either.
    if (!FChainConsumed)
        SkipSubBlocks();
}

void TLZWDecoder::ClearTables()
{
    FStringCodes = 0;
    for (int i = 0; i < FCodeClear; ++i) {
        FPrefixOf[i] = 0;
        FSuffixOf[i] = static_cast<std::uint16_t>(i);
    }
    std::memset(FPrefixOf + FCodeClear, 0, sizeof(std::uint16_t) * static_cast<std::size_t>(TableSize - FCodeClear));
    std::memset(FSuffixOf + FCodeClear, 0, sizeof(std::uint16_t) * static_cast<std::size_t>(TableSize - FCodeClear));
}

int TLZWDecoder::DecodeStep()
{
    int code = ReadCode(FCodeWidth);
    if (code < 0)
        return code;

    if (code == FCodeClear) {
        ClearTables();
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
    return DecodeCode(code);
}

int TLZWDecoder::DecodeCode(int code)
{
    const int incoming = code;
    if (code >= FFreeCode) {
        Push(FFirstPixel);
        code = FPreviousCode;
    }
    while (code >= FCodeClear) {
        if (code < FStringCodes && code > FCodeEnd) {
            // An entry the copying decoder made: its pixels after the first, last one first,
            // as the walk down its chain would push them; the first is the chain's root.
            const std::uint8_t* const string = FSource[code];
            for (int i = FLength[code] - 1; i > 0; --i)
                Push(string[i]);
            code = string[0];
            break;
        }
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
        // A sub-block longer than the data left is cut to what is there. Reading tells, where
        // asking the stream for its size and position would cost a file stream system calls
        // for every frame and sub-block.
        const auto got = static_cast<int>(FStream.Read(FBitWindow + FWindowBytes, s));
        if (got < s) {
            // The warning comes with the stream where the size byte left it.
            FStream.Seek(-got, platform::TSeekOrigin::soCurrent);
            FWarn(msg::PrematureEnd);
            FStream.Seek(got, platform::TSeekOrigin::soCurrent);
            s = got;
        }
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
                FWarn(msg::BitBufferUnderrun);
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
    // Read rather than sought past, for the same reason; a sub-block cut short ends the data.
    std::uint8_t size = 0;
    std::uint8_t scratch[255];
    while (FStream.ReadByte(size) && size != 0)
        if (FStream.Read(scratch, size) < size)
            break;
    FChainConsumed = true;
}

void TLZWDecoder::Deinterlace()
{
    // Rows arrived as 0, 8, 16, ..., then 4, 12, ..., then 2, 6, ..., then 1, 3, 5, ...; the
    // row that belongs at y arrived as row number Arrival(y). Each cycle of that permutation is
    // followed once, a slice of columns at a time, through one row slice of scratch.
    const int width = FRaster.Width;
    const int height = FRaster.Height;
    // Rows that hold only the fill value need no moving; with fewer than 3 rows none move.
    if (FOut == nullptr || FPos == 0 || height < 3 || width <= 0 || height > MaxRows)
        return;
    const int pass0 = (height + 7) / 8;
    const int pass1 = (height + 3) / 8;
    const int pass2 = (height + 1) / 4;
    auto arrival = [=](int y) {
        if (y % 8 == 0)
            return y / 8;
        if (y % 8 == 4)
            return pass0 + y / 8;
        if (y % 4 == 2)
            return pass0 + pass1 + y / 4;
        return pass0 + pass1 + pass2 + y / 2;
    };
    auto row = [&](int y, int column) { return FOut + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + column; };

    auto placed = [this](int y) { return (FPlaced[y / 64] >> (y % 64) & 1) != 0; };
    std::uint8_t scratch[RowChunk];
    for (int column = 0; column < width; column += RowChunk) {
        const auto n = static_cast<std::size_t>(std::min(RowChunk, width - column));
        std::memset(FPlaced, 0, sizeof(std::uint64_t) * static_cast<std::size_t>((height + 63) / 64));
        for (int start = 0; start < height; ++start) {
            if (placed(start) || arrival(start) == start)
                continue;
            std::memcpy(scratch, row(start, column), n);
            int y = start;
            for (;;) {
                FPlaced[y / 64] |= std::uint64_t{1} << (y % 64);
                const int from = arrival(y);
                if (from == start) {
                    std::memcpy(row(y, column), scratch, n);
                    break;
                }
                std::memcpy(row(y, column), row(from, column), n);
                y = from;
            }
        }
    }
}

} // namespace

TFrameRaster FrameRasterOf(TGIFSubImage& frame)
{
    TFrameRaster raster;
    raster.Pixels = frame.Pixels();
    raster.Count = raster.Pixels != nullptr ? frame.PixelBytes() : 0;
    raster.Width = frame.Width();
    raster.Height = frame.Height();
    raster.Interlaced = frame.IsInterlaced();
    if (frame.IsTransparent() && frame.ControlExt() != nullptr)
        raster.Fill = static_cast<std::uint8_t>(frame.ControlExt()->TransparentIndex());
    return raster;
}

void DecodeRaster(platform::TStream& stream, const TFrameRaster& raster, const TDecodeWarningSink& warn)
{
    // About 100 KB of tables: kept off the stack of whatever thread decodes.
    auto decoder = std::make_unique<TLZWDecoder>(stream, raster, warn);
    decoder->Decode();
}

void DecodeFrame(platform::TStream& stream, TGIFSubImage& frame)
{
    frame.AllocPixelsUncleared();
    DecodeRaster(stream, FrameRasterOf(frame),
                 [&frame](const std::string& message) { frame.ReportWarning(WarningSeverity, message); });
}

} // namespace gif
