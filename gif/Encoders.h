#pragma once
// Encoding of one frame's pixels as GIF image data.
#include "platform/Streams.h"

#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gif {

class TGIFColorMap;
class TGIFSubImage;

// How one frame is written: the entries of its local table in the file (its own, padded with
// black up to the largest index its pixels use; 0 without a local table), and the code size
// and colour limit of its image data.
struct TFrameCoding {
    int LocalCount = 0;
    int Bits = 0;
    int ColorLimit = 1;
};
// A frame with its own table is limited to that table as written; one that uses the global
// table is encoded at the depth of the deepest table in the document (the layout of the save
// in progress, or worked out now).
TFrameCoding FrameCoding(const TGIFSubImage& frame);

// The code size for count pixels coded with a table of the given depth: as many bits as the
// largest value needs, at most bits.
int CodeBitsFor(const std::uint8_t* pixels, std::int64_t count, int bits);

// Writes the minimum code size byte and the data sub-block chain of the frame's pixels with
// the document's encoder.
void EncodeFrame(TGIFSubImage& frame, platform::TStream& stream, const TFrameCoding& coding);

// A 128-bit digest of everything a saved frame's bytes are made of: frames with equal digests
// are written alike, so a frame saved before can be taken again instead of being encoded.
using TFrameDigest = std::array<std::uint64_t, 2>;
// head: the frame's bytes before its image data as TGIFSubImage::SaveHead wrote them, with the
// coding it returned (none for an empty frame).
TFrameDigest FrameDigest(const TGIFSubImage& frame, const std::vector<std::uint8_t>& head,
                         const std::optional<TFrameCoding>& coding);

// One more than the largest value among the pixels a frame's image data is made of; 0 when
// there are none.
int ColorsUsed(const TGIFSubImage& frame);

// The map's first count entries padded with black to a power of two; a count beyond the map's
// entries is made up of black ones. Nothing for a count of 0.
void WriteTableEntries(const TGIFColorMap& map, int count, platform::TStream& stream);

// The same signature as the document's warning handler, so that one can be handed on as is.
using TEncoderWarning = std::function<void(platform::TObject* sender, std::uint8_t severity,
                                           const std::string& message)>;

// A write-only stream in front of a destination. Reading, seeking and writing on this base
// raise "Invalid stream operation"; TGIFWriter gives writing its meaning.
class TGIFStream : public platform::TStream {
public:
    explicit TGIFStream(platform::TStream& destination, TEncoderWarning onWarning = {});

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, platform::TSeekOrigin origin) override;

    std::string ClassName() const override { return "TGIFStream"; }

protected:
    TEncoderWarning OnWarning; // kept for the stream's owner; nothing on the write path warns
    platform::TStream& Destination;
    // Byte 0 takes the sub-block size when the block is written, bytes 1-255 the data.
    std::array<std::uint8_t, 256> BlockBuffer{};
    int BlockFill = 1; // bytes in use, the size byte included
};

// Cuts what is written into data sub-blocks: every block but the last holds 255 bytes, and
// a block is only ever written with data in it, because an empty one would end the chain.
class TGIFWriter final : public TGIFStream {
public:
    using TGIFStream::TGIFStream;
    // Writes a pending partial block. Errors cannot leave a destructor, so a failure here
    // is lost; the normal path calls Close first, where it propagates.
    ~TGIFWriter() override;

    std::int64_t Write(const void* buffer, std::int64_t count) override;

    void PutByte(std::uint8_t value)
    {
        Dirty = true;
        BlockBuffer[BlockFill++] = value;
        if (BlockFill == 256)
            FlushBlock();
    }
    // The low count bytes of bits (count below 8), least significant first. Away from a
    // block's end they go in with one store, so that an encoder handing over the whole bytes of
    // each code does not branch on how many there are.
    void PutBytes(std::uint64_t bits, int count)
    {
        if constexpr (std::endian::native == std::endian::little) {
            if (BlockFill + 8 <= 256) [[likely]] {
                std::memcpy(BlockBuffer.data() + BlockFill, &bits, sizeof bits);
                BlockFill += count;
                Dirty = Dirty || count > 0;
                return;
            }
        }
        for (; count > 0; --count, bits >>= 8)
            PutByte(static_cast<std::uint8_t>(bits));
    }

    // Writes the buffered block, whatever it holds; BlockFill - 1 becomes its size byte.
    void FlushBlock();
    // Writes the partial block if there is one.
    void Close()
    {
        if (Dirty)
            FlushBlock();
    }
    bool IsDirty() const { return Dirty; }

    std::string ClassName() const override { return "TGIFWriter"; }

private:
    bool Dirty = false;
};

// A string table for LZW: an open-addressing hash of 8009 (prime) 32-bit slots. A slot holds
// key * 4096 + code, with key = string code * 256 + pixel value; keys stay below 4095 * 256,
// so a slot whose top 20 bits are all ones never holds a string. The encoder itself uses
// TLZWStringTable, which maps keys to codes the same way in fewer steps per pixel.
class THashTable {
public:
    static constexpr int SlotCount = 8009;

    THashTable() { ResetSlots(); }

    void ResetSlots();
    void StoreCode(std::int32_t key, int code);
    // The code stored for key, or -1.
    int FindCode(std::int32_t key) const
    {
        int slot;
        return FindCode(key, slot);
    }
    // FindCode that also tells where the search stopped. For a missing key that is the slot
    // StoreCode would take, so the encoder can store there without probing again.
    int FindCode(std::int32_t key, int& slot) const;
    void StoreAt(int slot, std::int32_t key, int code)
    {
        Slots[static_cast<std::size_t>(slot)] =
            (static_cast<std::uint32_t>(key) << 12) | (static_cast<std::uint32_t>(code) & 0xFFF);
    }

    // (key XOR key / 16) mod 8009, for keys below 2^20. The division is a multiplication by
    // the rounded-up reciprocal, exact below 2^20 and shorter than the general sequence on
    // the path from one pixel to the next.
    static int HashOf(std::int32_t key)
    {
        const auto k = static_cast<std::uint32_t>(key);
        const std::uint64_t x = k ^ (k >> 4);
        const std::uint64_t quotient = (x * 137284509u) >> 40;
        return static_cast<int>(x - quotient * SlotCount);
    }
    // The slot after h in a probe sequence: 2h mod 8009, with 0 followed by 8008.
    static int NextProbe(int h)
    {
        h -= h == 0 ? 1 : SlotCount - h;
        return h < 0 ? h + SlotCount : h;
    }
    static bool IsEmptySlot(std::uint32_t slot) { return (slot >> 12) == 0xFFFFF; }

    std::uint32_t Slot(int index) const { return Slots[static_cast<std::size_t>(index)]; }

private:
    std::array<std::uint32_t, SlotCount> Slots;
};

// What both encoders share: the arguments, packing codes into bytes, the clear code and the
// order in which pixels are visited. An encoder object encodes one frame.
class TGIFEncoder {
public:
    explicit TGIFEncoder(TEncoderWarning onWarning = {}) : OnWarning(std::move(onWarning)) {}
    virtual ~TGIFEncoder();
    TGIFEncoder(const TGIFEncoder&) = delete;
    TGIFEncoder& operator=(const TGIFEncoder&) = delete;

    // Writes the minimum code size byte, the sub-block chain and its terminator to target.
    // bits is the colour depth of the frame's table (0 to 8; below 2 the minimum code size
    // is 2). Pixel values must be below colorLimit. pixels holds width * height bytes, row by
    // row; with no pixels or an empty size only the end code is written.
    void EncodeRaster(platform::TStream& target, int bits, int colorLimit, const std::uint8_t* pixels,
                      bool interlaced, int height, int width);

protected:
    virtual void EmitCode(int code);
    virtual void EmitClear();
    virtual void EncodeBody() = 0;

    // Called after each pixel taken at Cursor; false when the frame has no more pixels.
    bool AdvancePixel()
    {
        if (--RowLeft > 0)
            return true;
        return RowsInterlaced && NextInterlacedRow();
    }
    // AdvancePixel for a hot loop that keeps Cursor and RowLeft in the locals given; the
    // fields are only consulted when a row ends.
    bool AdvancePixel(const std::uint8_t*& cursor, std::int64_t& rowLeft)
    {
        if (--rowLeft > 0)
            return true;
        if (!RowsInterlaced || !NextInterlacedRow())
            return false;
        cursor = Cursor;
        rowLeft = RowLeft;
        return true;
    }
    [[noreturn]] static void ColorError();

    TEncoderWarning OnWarning;
    std::int32_t ColorLimit = 0;
    std::uint8_t MinCodeSize = 2;
    platform::TStream* Target = nullptr;
    std::int32_t RasterWidth = 0;
    std::int32_t RasterHeight = 0;
    bool RowsInterlaced = false;
    const std::uint8_t* Source = nullptr;
    std::optional<TGIFWriter> SubBlocks;
    std::uint32_t BitAccumulator = 0;
    std::int32_t BitCount = 0;
    bool JustCleared = false;
    std::int32_t CodeWidth = 0;
    std::int32_t StartWidth = 0;
    std::int16_t WidthMax = 0;
    std::int16_t CodeClear = 0;
    std::int16_t CodeEnd = 0;
    std::int16_t FirstFreeCode = 0;
    const std::uint8_t* Cursor = nullptr;
    // 64 bits: a whole frame's pixel count does not fit 32 bits for the largest frame sizes.
    std::int64_t RowLeft = 0;
    std::int32_t RowIndex = 0;
    std::int32_t PassIndex = 0;
    std::int32_t RowsDone = 0; // rows begun before the current one

private:
    bool NextInterlacedRow();
};

// The LZW encoder's string table. It maps the same keys to the same codes as a THashTable,
// so the code stream is the same, but is built for the path from one pixel to the next: 8192
// slots, a hash of one multiplication and a shift, and linear probing. At most 4093 strings
// share the slots, so a probe always ends at an empty one.
class TLZWStringTable {
public:
    static constexpr int SlotCount = 8192;
    static constexpr std::uint32_t EmptySlot = 0xFFFFFFFF;

    void ResetSlots(bool withPairs = true);
    static int HashOf(std::uint32_t key) { return static_cast<int>((key * 0x9E3779B1u) >> 19); }
    static int NextProbe(int h) { return (h + 1) & (SlotCount - 1); }

    // key * 4096 + code, or EmptySlot.
    std::uint32_t Slots[SlotCount];
    // For each code, the last string found or made from it: the pixel value, and the code
    // shifted left by 16 (0xFFFF for none). Pixels in flat areas mostly extend a string the
    // way it was extended last, which this finds with one load.
    std::uint32_t LastChild[4096];
    // For each code, the string two pixels on along a path last taken one pixel at a time:
    // the first pixel, the second shifted left by 8, and the code shifted left by 17 (all
    // ones for none: bit 16 is set only there). Long flat strings are walked two pixels per load.
    std::uint32_t PairChild[4096];
};

// Classic LZW with a hashed string table. When code 4095 would be assigned it sends a clear
// code instead.
class TLZWEncoder final : public TGIFEncoder {
public:
    using TGIFEncoder::TGIFEncoder;

    // Instead of clearing a full table at once, goes on with it while its strings stay long
    // (gif/LZWFullTable.h). Which of the two codes a frame shorter depends on the frame.
    bool KeepFullTable = false;
    // Whether the last frame encoded filled the table at least once: only then does
    // KeepFullTable change the code stream.
    bool TableFilled = false;

protected:
    void EmitCode(int code) override;
    void EmitClear() override;
    void EncodeBody() override;

private:
    std::int16_t Current = 0;
    std::int16_t NextFree = 0;
    std::unique_ptr<TLZWStringTable> StringTable; // lives for one frame's body
};

// Run-length encoding that any LZW decoder reads. After a clear, a decoder fed pixel p and
// then the codes FirstFreeCode, FirstFreeCode + 1, ... (each the entry it is about to
// create) builds entries where FirstFreeCode + n - 2 stands for n pixels p. The encoder keeps
// count of the entries the decoder holds and of its code width, and clears early enough that
// the table never reaches its end, so no string table is needed.
class TRLEEncoder final : public TGIFEncoder {
public:
    using TGIFEncoder::TGIFEncoder;

    // Floor of the square root of x (x >= 0) by Newton's method from above.
    static std::int64_t IntSqrt(std::int64_t x);
    // Codes needed for count pixels of one value starting from an empty table, where each
    // table holds at most n codes before it must be cleared (clear codes not counted).
    static std::int64_t TriangleCost(std::int64_t count, std::int32_t n);

protected:
    void EmitClear() override;
    void EncodeBody() override;

private:
    void EmitPlain(int code);
    void EmitRun(std::int64_t count);
    void RunFromClear(std::int64_t count);
    void RunClearOrRepeat(std::int64_t count);
    void RunWithTable(std::int64_t count);
    void OpenClearLimit() { ClearAt = MaxPlainCodes; }
    void RestoreClearLimit();

    std::int32_t MaxPlainCodes = 0; // codes after a clear before the table would be full
    std::int32_t BumpStart = 0;     // code count after a clear at which the width first grows
    std::int32_t ClearStart = 0;    // code count after which plain output clears
    std::int32_t RunPixel = -1;     // value of the run being gathered, -1 before the first
    std::int32_t TableRun = 0;      // longest run of TablePixel the decoder's table holds
    std::int32_t TablePixel = 0;
    std::int32_t PlainCount = 0;    // codes since the last clear
    std::int32_t ClearAt = 0;
    std::int32_t BumpAt = 0;
};

} // namespace gif
