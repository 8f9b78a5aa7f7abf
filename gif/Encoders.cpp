#include "gif/Encoders.h"

#include "gif/ColorMap.h"
#include "gif/Document.h"
#include "gif/GIFErrors.h"
#include "gif/LZWFullTable.h"
#include "gif/SubImage.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>
#include <type_traits>
#include <vector>

// Header-only: the digest of a frame is hashed where it is needed, with no library to link.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace gif {

namespace {

// Both encoders assign table codes below this. A decoder, which assigns one code behind the
// encoder, then never finds its 4096-entry table full.
constexpr int TableCodeLimit = 4095;
// Frames from this size on are coded both ways at once (EncodeFrame).
constexpr std::int64_t BothCodingsAtOncePixels = std::int64_t{1} << 16;

} // namespace

// ---------------------------------------------------------------------------------------------
// EncodeFrame

namespace {

// The frame's pixels as the encoder reads them: none when there are none, or when the buffer
// does not cover the frame (it would be read past its end).
const std::uint8_t* EncodedPixels(const TGIFSubImage& frame)
{
    const std::uint8_t* pixels = frame.Pixels();
    if (pixels != nullptr && static_cast<std::int64_t>(frame.PixelBytes()) <
                                 static_cast<std::int64_t>(std::max(frame.Width(), 0)) * std::max(frame.Height(), 0))
        return nullptr;
    return pixels;
}

// The largest of count pixel values, or one at least as large as enough: the scan stops, a block
// at a time, once a value reaches it, which in a picture that uses its whole table comes soon.
std::uint8_t HighestValue(const std::uint8_t* pixels, std::int64_t count, std::uint8_t enough)
{
    // Every save asks this of every frame: lanes of a fixed width let the compiler take the
    // maxima a vector at a time, where a byte at a time made it the larger part of a save.
    constexpr int Lanes = 64;
    std::uint8_t highest = 0;
    for (std::int64_t start = 0; start < count && highest < enough; start += 4096) {
        const std::int64_t end = std::min(count, start + 4096);
        std::uint8_t lanes[Lanes] = {};
        std::int64_t i = start;
        for (; i + Lanes <= end; i += Lanes)
            for (int k = 0; k < Lanes; ++k)
                lanes[k] = std::max(lanes[k], pixels[i + k]);
        for (; i < end; ++i)
            highest = std::max(highest, pixels[i]);
        for (const std::uint8_t lane : lanes)
            highest = std::max(highest, lane);
    }
    return highest;
}

} // namespace

int ColorsUsed(const TGIFSubImage& frame)
{
    const std::uint8_t* pixels = EncodedPixels(frame);
    if (pixels == nullptr)
        return 0;
    const std::int64_t count = static_cast<std::int64_t>(frame.Width()) * frame.Height();
    return count > 0 ? HighestValue(pixels, count, 255) + 1 : 0;
}

int CodeBitsFor(const std::uint8_t* pixels, std::int64_t count, int bits)
{
    if (pixels == nullptr || count <= 0 || bits < 2)
        return bits;
    // A value needing every bit ends the question.
    const std::uint8_t highest = HighestValue(pixels, count, static_cast<std::uint8_t>(1 << (bits - 1)));
    return std::min(bits, EntryBitsOf(highest + 1));
}

TFrameCoding FrameCoding(const TGIFSubImage& frame)
{
    TFrameCoding coding;
    const int ownCount = frame.LocalMap()->ColorCount();
    if (ownCount > 0) {
        // A table of 256 entries covers every pixel value without looking.
        coding.LocalCount = ownCount >= 256 ? ownCount : std::max(ownCount, ColorsUsed(frame));
        coding.Bits = EntryBitsOf(coding.LocalCount);
        coding.ColorLimit = coding.LocalCount;
        return coding;
    }
    if (const TGIFImage* document = frame.Document()) {
        const TGIFImage::TWriteLayout* saving = document->SavingLayout();
        coding.Bits = saving != nullptr ? saving->DocumentBits : document->WriteLayout().DocumentBits;
    } else {
        coding.Bits = EntryBitsOf(ColorsUsed(frame));
    }
    coding.ColorLimit = 1 << coding.Bits;
    return coding;
}

void WriteTableEntries(const TGIFColorMap& map, int count, platform::TStream& stream)
{
    if (count <= 0)
        return;
    std::vector<TGIFColor> entries(std::size_t{1} << EntryBitsOf(count));
    std::copy_n(map.Triples(), std::min(count, map.ColorCount()), entries.begin());
    stream.WriteBuffer(entries.data(), 3 * static_cast<std::int64_t>(entries.size()));
}

void EncodeFrame(TGIFSubImage& frame, platform::TStream& stream, const TFrameCoding& coding)
{
    TGIFImage* document = frame.Document();
    const int bits = coding.Bits;
    const int colorLimit = coding.ColorLimit;
    const int width = frame.Width();
    const int height = frame.Height();
    const std::uint8_t* pixels = EncodedPixels(frame);

    TEncoderWarning onWarning;
    if (document != nullptr)
        onWarning = [document](platform::TObject* sender, std::uint8_t severity, const std::string& message) {
            document->Warning(sender, severity, message);
        };

    if (document != nullptr && document->EncoderKind == encRLE) {
        TRLEEncoder encoder(std::move(onWarning));
        encoder.EncodeRaster(stream, bits, colorLimit, pixels, frame.IsInterlaced(), height, width);
    } else if (document == nullptr || !document->MinimalCoding) {
        TLZWEncoder encoder(std::move(onWarning));
        encoder.EncodeRaster(stream, bits, colorLimit, pixels, frame.IsInterlaced(), height, width);
    } else {
        // Codes start one bit wider than the largest pixel value needs, which for a frame that
        // uses the first few entries of a large table is less than the table's depth.
        const int codeBits = CodeBitsFor(pixels, static_cast<std::int64_t>(width) * height, coding.Bits);
        TLZWEncoder encoder(onWarning);
        // A frame too small to fill the string table is coded the same either way.
        if (static_cast<std::int64_t>(width) * height < TableCodeLimit - 258) {
            encoder.EncodeRaster(stream, codeBits, colorLimit, pixels, frame.IsInterlaced(), height, width);
            return;
        }
        platform::TMemoryStream kept;
        const auto keepFullTable = [&] {
            TLZWEncoder keeping; // nothing on the write path warns; the first coding throws alike
            keeping.KeepFullTable = true;
            keeping.EncodeRaster(kept, codeBits, colorLimit, pixels, frame.IsInterlaced(), height, width);
        };
        // A large frame's two codings run at once: its table nearly always fills, and the second
        // core is usually idle by the time a document is written.
        const bool atOnce = static_cast<std::int64_t>(width) * height >= BothCodingsAtOncePixels &&
                            std::thread::hardware_concurrency() > 1;
        std::future<void> keeping;
        if (atOnce)
            keeping = std::async(std::launch::async, keepFullTable);
        platform::TMemoryStream cleared;
        try {
            encoder.EncodeRaster(cleared, codeBits, colorLimit, pixels, frame.IsInterlaced(), height, width);
        } catch (...) {
            if (atOnce)
                keeping.wait();
            // What was coded before the error reaches the stream, as it would unbuffered.
            stream.WriteBuffer(cleared.Bytes().data(), cleared.Size());
            throw;
        }
        if (atOnce)
            keeping.get();
        else if (encoder.TableFilled)
            keepFullTable();
        // A table that never filled codes the same either way.
        const bool keptShorter = encoder.TableFilled && kept.Size() < cleared.Size();
        platform::TMemoryStream& shorter = keptShorter ? kept : cleared;
        stream.WriteBuffer(shorter.Bytes().data(), shorter.Size());
    }
}

TFrameDigest FrameDigest(const TGIFSubImage& frame, const std::vector<std::uint8_t>& head,
                         const std::optional<TFrameCoding>& coding)
{
    XXH3_state_t state;
    XXH3_128bits_reset(&state);
    XXH3_128bits_update(&state, head.data(), head.size());
    if (coding) {
        // Everything EncodeFrame reads that the head does not already hold.
        const TGIFImage* document = frame.Document();
        const std::int32_t coded[] = {coding->Bits, coding->ColorLimit,
                                      document != nullptr ? static_cast<std::int32_t>(document->EncoderKind) : -1,
                                      document != nullptr && document->MinimalCoding ? 1 : 0};
        XXH3_128bits_update(&state, coded, sizeof(coded));
        const std::uint8_t* pixels = EncodedPixels(frame);
        const std::uint8_t present = pixels != nullptr ? 1 : 0;
        XXH3_128bits_update(&state, &present, 1);
        if (pixels != nullptr)
            XXH3_128bits_update(&state, pixels,
                                static_cast<std::size_t>(frame.Width()) * static_cast<std::size_t>(frame.Height()));
    }
    const XXH128_hash_t digest = XXH3_128bits_digest(&state);
    return {digest.low64, digest.high64};
}

// ---------------------------------------------------------------------------------------------
// TGIFStream, TGIFWriter

TGIFStream::TGIFStream(platform::TStream& destination, TEncoderWarning onWarning)
    : OnWarning(std::move(onWarning)), Destination(destination)
{
}

std::int64_t TGIFStream::Read(void*, std::int64_t)
{
    throw platform::Exception(msg::InvalidStreamOperation);
}

std::int64_t TGIFStream::Write(const void*, std::int64_t)
{
    throw platform::Exception(msg::InvalidStreamOperation);
}

std::int64_t TGIFStream::Seek(std::int64_t, platform::TSeekOrigin)
{
    throw platform::Exception(msg::InvalidStreamOperation);
}

TGIFWriter::~TGIFWriter()
{
    if (Dirty) {
        try {
            FlushBlock();
        } catch (...) {
            // A failure here follows another error, one that is unwinding or a failed Close;
            // that first error is the one the caller gets.
        }
    }
}

std::int64_t TGIFWriter::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0; // nothing to send, and no reason to write a block later
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::int64_t left = count;
    while (left > 0) {
        const auto n = static_cast<int>(std::min<std::int64_t>(left, 256 - BlockFill));
        std::memcpy(BlockBuffer.data() + BlockFill, bytes, static_cast<std::size_t>(n));
        BlockFill += n;
        bytes += n;
        left -= n;
        if (BlockFill == 256)
            FlushBlock();
    }
    // Bytes after the last full block are pending even though that block's flush cleared
    // the flag.
    Dirty = BlockFill > 1;
    return count;
}

void TGIFWriter::FlushBlock()
{
    BlockBuffer[0] = static_cast<std::uint8_t>(BlockFill - 1);
    Destination.WriteBuffer(BlockBuffer.data(), BlockFill);
    BlockFill = 1;
    Dirty = false;
}

// ---------------------------------------------------------------------------------------------
// THashTable

namespace {

// Doubling modulo 8009 only walks one cycle of slots (2 has order 4004 there), so a cycle can
// fill up while the table still has room. Input crafted to do that would make a lookup spin
// forever; past this many probes a lookup steps by one instead, which reaches every slot.
// Storing and finding follow the same sequence, so the table stays consistent.
constexpr int DoublingProbes = THashTable::SlotCount;

} // namespace

void THashTable::ResetSlots()
{
    std::memset(Slots.data(), 0xFF, sizeof(Slots));
}

void THashTable::StoreCode(std::int32_t key, int code)
{
    int h = HashOf(key);
    for (int probe = 0; !IsEmptySlot(Slots[static_cast<std::size_t>(h)]); ++probe)
        h = probe < DoublingProbes ? NextProbe(h) : (h + 1 == SlotCount ? 0 : h + 1);
    StoreAt(h, key, code);
}

int THashTable::FindCode(std::int32_t key, int& slot) const
{
    const auto wanted = static_cast<std::uint32_t>(key);
    int h = HashOf(key);
    for (int probe = 0;; ++probe) {
        const std::uint32_t entry = Slots[static_cast<std::size_t>(h)];
        const std::uint32_t entryKey = entry >> 12;
        if (entryKey == wanted) {
            slot = h;
            return static_cast<int>(entry & 0xFFF);
        }
        if (entryKey == 0xFFFFF) {
            slot = h;
            return -1;
        }
        h = probe < DoublingProbes ? NextProbe(h) : (h + 1 == SlotCount ? 0 : h + 1);
    }
}

// ---------------------------------------------------------------------------------------------
// TGIFEncoder

TGIFEncoder::~TGIFEncoder() = default;

void TGIFEncoder::ColorError()
{
    throw GIFException(msg::ColorNotInColorTable);
}

void TGIFEncoder::EncodeRaster(platform::TStream& target, int bits, int colorLimit, const std::uint8_t* pixels,
                               bool interlaced, int height, int width)
{
    // Pixels are bytes. Deeper codes would also push the clear code out of the 12-bit range.
    if (bits > 8)
        throw GIFException(msg::InvalidBitsPerPixel);

    Target = &target;
    MinCodeSize = static_cast<std::uint8_t>(bits < 2 ? 2 : bits);
    // Values from the clear code up are not pixels in the code stream, whatever the caller
    // allows.
    ColorLimit = std::min(colorLimit, 1 << MinCodeSize);
    Source = pixels;
    RowsInterlaced = interlaced;
    RasterHeight = height;
    RasterWidth = width;
    StartWidth = MinCodeSize + 1;

    target.WriteByte(MinCodeSize);

    CodeWidth = StartWidth;
    WidthMax = static_cast<std::int16_t>((1 << CodeWidth) - 1);
    CodeClear = static_cast<std::int16_t>(1 << (StartWidth - 1));
    CodeEnd = static_cast<std::int16_t>(CodeClear + 1);
    FirstFreeCode = static_cast<std::int16_t>(CodeClear + 2);
    BitAccumulator = 0;
    BitCount = 0;
    JustCleared = false;
    RowLeft = interlaced ? width : static_cast<std::int64_t>(width) * height;
    RowIndex = 0;
    PassIndex = 0;
    RowsDone = 0;

    {
        SubBlocks.emplace(target, OnWarning);
        // On an error the writer still goes, sending what it holds: the bytes produced so far
        // stay in the target, as those of full blocks already have.
        struct WriterRelease {
            std::optional<TGIFWriter>& Writer;
            ~WriterRelease() { Writer.reset(); }
        } release{SubBlocks};

        if (pixels != nullptr && height > 0 && width > 0)
            EncodeBody();
        EmitCode(CodeEnd);
        SubBlocks->Close();
    }

    target.WriteByte(0);
}

void TGIFEncoder::EmitCode(int code)
{
    if (BitCount > 0)
        BitAccumulator = (static_cast<std::uint32_t>(code) << BitCount) | (BitAccumulator & ((1u << BitCount) - 1));
    else
        BitAccumulator = static_cast<std::uint32_t>(code);
    BitCount += CodeWidth;

    TGIFWriter& out = *SubBlocks;
    const int whole = BitCount >> 3;
    out.PutBytes(BitAccumulator, whole);
    BitAccumulator >>= 8 * whole;
    BitCount &= 7;
    if (code == CodeEnd) {
        // The last byte carries the remaining bits, padded with zeros.
        if (BitCount > 0)
            out.PutByte(static_cast<std::uint8_t>(BitAccumulator));
        BitAccumulator = 0;
        BitCount = 0;
    }
}

void TGIFEncoder::EmitClear()
{
    JustCleared = true;
    EmitCode(CodeClear);
}

bool TGIFEncoder::NextInterlacedRow()
{
    static constexpr int RowStep[4] = {8, 8, 4, 2};
    static constexpr int PassStart[4] = {0, 4, 2, 1};

    RowLeft = RasterWidth;
    ++RowsDone;
    RowIndex += RowStep[PassIndex];
    // Passes whose first row lies beyond the frame are skipped.
    while (RowIndex >= RasterHeight && PassIndex < 3) {
        ++PassIndex;
        RowIndex = PassStart[PassIndex];
    }
    if (RowIndex >= RasterHeight)
        return false;
    Cursor = Source + static_cast<std::size_t>(RowIndex) * static_cast<std::size_t>(RasterWidth);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TLZWEncoder

void TLZWStringTable::ResetSlots(bool withPairs)
{
    std::memset(Slots, 0xFF, sizeof(Slots));
    std::memset(LastChild, 0xFF, sizeof(LastChild));
    if (withPairs)
        std::memset(PairChild, 0xFF, sizeof(PairChild));
}

void TLZWEncoder::EmitCode(int code)
{
    TGIFEncoder::EmitCode(code);
    if (JustCleared) {
        CodeWidth = StartWidth;
        WidthMax = static_cast<std::int16_t>((1 << StartWidth) - 1);
        JustCleared = false;
    } else if (NextFree > WidthMax) {
        // The decoder's table runs one code behind ours: it widens once it has filled the
        // last code of the current width, which is when we have assigned it.
        ++CodeWidth;
        WidthMax = static_cast<std::int16_t>(CodeWidth == 12 ? 4096 : (1 << CodeWidth) - 1);
    }
}

void TLZWEncoder::EmitClear()
{
    TGIFEncoder::EmitClear();
    StringTable->ResetSlots();
    NextFree = static_cast<std::int16_t>(CodeClear + 2);
}

void TLZWEncoder::EncodeBody()
{
    // EmitCode and EmitClear are worked into the loop: codes are packed in a local
    // accumulator and their whole bytes handed to the writer straight away, so the writer
    // holds what EmitCode would have given it whenever a pixel is rejected.
    StringTable.reset(new TLZWStringTable); // not zeroed: the first clear fills every slot
    TableFilled = false;
    std::uint32_t* const slots = StringTable->Slots;
    std::uint32_t* const lastChild = StringTable->LastChild;
    std::uint32_t* const pairChild = StringTable->PairChild;
    TGIFWriter& out = *SubBlocks;
    const int clear = CodeClear;
    const int startWidth = StartWidth;
    const std::int32_t limit = ColorLimit;
    std::uint64_t bits = BitCount > 0 ? BitAccumulator & ((1u << BitCount) - 1) : 0;
    int bitCount = BitCount;
    int width = CodeWidth;
    int widthMax = WidthMax;
    int nextFree = NextFree;
    // Whether strings are walked two pixels at a time, and how often that worked since the
    // last clear. Photographs make a string every pixel or two, and the pairs only cost there:
    // a table's life with fewer pair steps than strings made ends them for the frame.
    bool pairs = true;
    std::int64_t pairHits = 0;

    auto put = [&](int code) {
        bits |= static_cast<std::uint64_t>(code) << bitCount;
        bitCount += width;
        const int whole = bitCount >> 3;
        out.PutBytes(bits, whole);
        bits >>= 8 * whole;
        bitCount &= 7;
    };
    auto emitClear = [&] {
        put(clear);
        width = startWidth;
        widthMax = (1 << startWidth) - 1;
        pairs = pairs && pairHits >= nextFree - (clear + 2);
        pairHits = 0;
        StringTable->ResetSlots(pairs);
        nextFree = clear + 2;
    };
    auto emit = [&](int code) {
        put(code);
        if (nextFree > widthMax) {
            ++width;
            widthMax = width == 12 ? 4096 : (1 << width) - 1;
        }
    };

    emitClear();
    const std::uint8_t* cursor = Source;
    std::int64_t rowLeft = RowLeft;
    // Pixels from the one being read on, whose string is not yet sent.
    auto pixelsLeft = [&] {
        return RowsInterlaced ? rowLeft + static_cast<std::int64_t>(RasterHeight - 1 - RowsDone) * RasterWidth
                              : rowLeft;
    };
    bool full = false;
    TLZWFullTable fullTable;
    std::int64_t leftAtClear = pixelsLeft();
    std::int32_t current = *cursor++;
    if (current >= limit)
        ColorError();

    // The code one pixel before current, when current was reached from it by an existing
    // string (else -1), and the pixel that led there.
    std::int32_t previous = -1;
    std::uint32_t previousPixel = 0;
    // The loop for one setting of pairs; with pairs, it returns when they end.
    auto run = [&](auto withPairs) {
        constexpr bool Pairs = decltype(withPairs)::value;
        auto extend = [&](std::int32_t next, std::uint32_t c) {
            if constexpr (Pairs) {
                if (previous >= 0)
                    pairChild[previous] = static_cast<std::uint32_t>(next) << 17 | c << 8 | previousPixel;
                previous = current;
                previousPixel = c;
            }
            current = next;
        };
        for (;;) {
            if constexpr (Pairs) {
                // Pixels not yet read in this row (or frame): rowLeft - 1. Both pixels of a
                // pair were checked against the limit when their strings were made.
                if (rowLeft > 2) {
                    const std::uint32_t pair = cursor[0] | static_cast<std::uint32_t>(cursor[1]) << 8;
                    const std::uint32_t two = pairChild[current];
                    if ((two & 0x1FFFF) == pair) {
                        current = static_cast<std::int32_t>(two >> 17);
                        cursor += 2;
                        rowLeft -= 2;
                        ++pairHits;
                        previous = -1;
                        continue;
                    }
                }
            }
            if (!AdvancePixel(cursor, rowLeft))
                return;
            const std::int32_t c = *cursor++;
            if (c >= limit)
                ColorError();
            const std::uint32_t last = lastChild[current];
            if ((last & 0xFFFF) == static_cast<std::uint32_t>(c)) {
                extend(static_cast<std::int32_t>(last >> 16), static_cast<std::uint32_t>(c));
                continue;
            }
            const auto key = static_cast<std::uint32_t>((current << 8) + c);
            int slot = TLZWStringTable::HashOf(key);
            std::uint32_t entry;
            while ((entry = slots[slot]) != TLZWStringTable::EmptySlot) {
                if ((entry >> 12) == key)
                    break;
                slot = TLZWStringTable::NextProbe(slot);
            }
            if (entry != TLZWStringTable::EmptySlot) {
                lastChild[current] = (entry & 0xFFF) << 16 | static_cast<std::uint32_t>(c);
                extend(static_cast<std::int32_t>(entry & 0xFFF), static_cast<std::uint32_t>(c));
                continue;
            }
            emit(current);
            previous = -1;
            if (nextFree < TableCodeLimit) {
                slots[slot] = key << 12 | static_cast<std::uint32_t>(nextFree);
                lastChild[current] = static_cast<std::uint32_t>(nextFree) << 16 | static_cast<std::uint32_t>(c);
                current = c;
                ++nextFree;
            } else {
                // The decoder assigns 4094 on reading the code just sent; clearing now,
                // instead of assigning 4095, keeps its table from overflowing.
                current = c;
                TableFilled = true;
                if (KeepFullTable) {
                    const std::int64_t left = pixelsLeft();
                    if (!full) {
                        full = true;
                        fullTable.Filled(leftAtClear - left, nextFree - (clear + 2) + 1, left);
                        continue;
                    }
                    if (!fullTable.ClearAfterCode(left))
                        continue;
                    full = false;
                    leftAtClear = left;
                }
                emitClear();
                if constexpr (Pairs) {
                    if (!pairs)
                        return;
                }
            }
        }
    };
    if (pairs)
        run(std::true_type{});
    if (!pairs)
        run(std::false_type{});
    Cursor = cursor;
    RowLeft = rowLeft;

    emit(current);
    Current = static_cast<std::int16_t>(current);
    NextFree = static_cast<std::int16_t>(nextFree);
    CodeWidth = width;
    WidthMax = static_cast<std::int16_t>(widthMax);
    BitAccumulator = static_cast<std::uint32_t>(bits);
    BitCount = bitCount;
    JustCleared = false;
    StringTable.reset();
}

// ---------------------------------------------------------------------------------------------
// TRLEEncoder

std::int64_t TRLEEncoder::IntSqrt(std::int64_t x)
{
    if (x < 2)
        return x;
    // Start at a power of two not below the root, so Newton's steps only come down.
    std::int64_t r = 1;
    for (std::int64_t v = x; v > 0; v /= 4)
        r *= 2;
    for (;;) {
        const std::int64_t a = (x / r + r) / 2;
        if (a == r || a == r + 1)
            return r;
        r = a;
    }
}

std::int64_t TRLEEncoder::TriangleCost(std::int64_t count, std::int32_t n)
{
    // One table of n codes covers 1 + 2 + ... + n pixels.
    const std::int64_t per = static_cast<std::int64_t>(n) * (n + 1) / 2;
    std::int64_t cost = 0;
    if (per > 0) {
        cost = count / per * n;
        count %= per;
    }
    if (count > 0) {
        // The smallest k with 1 + 2 + ... + k >= count.
        std::int64_t k = IntSqrt(count);
        while (k * (k + 1) >= 2 * count)
            --k;
        while (k * (k + 1) < 2 * count)
            ++k;
        cost += k;
    }
    return cost;
}

void TRLEEncoder::EmitClear()
{
    BumpAt = BumpStart;
    ClearAt = ClearStart;
    PlainCount = 0;
    TableRun = 0;
    TGIFEncoder::EmitClear();
    CodeWidth = StartWidth;
}

void TRLEEncoder::EncodeBody()
{
    BumpStart = CodeClear - 1;
    // Clearing before the first widening keeps plain codes at the start width; with small
    // code sizes that would clear every few codes, so those run a little longer.
    ClearStart = MinCodeSize <= 3 ? 9 : CodeClear - 2;
    MaxPlainCodes = TableCodeLimit - FirstFreeCode;

    EmitClear();

    const std::int32_t limit = ColorLimit;
    const std::uint8_t* cursor = Source;
    std::int64_t rowLeft = RowLeft;
    std::int32_t runPixel = -1;
    std::int64_t run = 0;
    RunPixel = runPixel;
    do {
        const std::int32_t p = *cursor++;
        if (p == runPixel) {
            ++run;
            continue;
        }
        if (p >= limit)
            ColorError();
        if (run > 0)
            EmitRun(run);
        RunPixel = runPixel = p;
        run = 1;
    } while (AdvancePixel(cursor, rowLeft));
    Cursor = cursor;
    RowLeft = rowLeft;
    EmitRun(run);
}

void TRLEEncoder::EmitPlain(int code)
{
    JustCleared = false;
    TGIFEncoder::EmitCode(code);
    ++PlainCount;
    // The decoder widens once its next free entry reaches the next power of two.
    if (PlainCount >= BumpAt) {
        ++CodeWidth;
        BumpAt += 1 << (CodeWidth - 1);
    }
    if (PlainCount >= ClearAt)
        EmitClear();
}

void TRLEEncoder::RestoreClearLimit()
{
    ClearAt = ClearStart;
    if (PlainCount >= ClearAt)
        EmitClear();
}

void TRLEEncoder::RunFromClear(std::int64_t count)
{
    OpenClearLimit();
    TablePixel = RunPixel;
    std::int64_t n = 1;
    while (count > 0) {
        if (n == 1) {
            TableRun = 1;
            EmitPlain(RunPixel);
            --count;
        } else if (count >= n) {
            // Names the entry the decoder is about to create: the last run plus one pixel.
            TableRun = static_cast<std::int32_t>(n);
            EmitPlain(static_cast<int>(FirstFreeCode + n - 2));
            count -= n;
        } else if (count == 1) {
            ++TableRun;
            EmitPlain(RunPixel);
            count = 0;
        } else {
            ++TableRun;
            EmitPlain(static_cast<int>(FirstFreeCode + count - 2));
            count = 0;
        }
        n = PlainCount == 0 ? 1 : n + 1;
    }
    RestoreClearLimit();
}

void TRLEEncoder::RunClearOrRepeat(std::int64_t count)
{
    if (1 + TriangleCost(count, MaxPlainCodes) < count) {
        EmitClear();
        RunFromClear(count);
        return;
    }
    for (std::int64_t i = 0; i < count; ++i)
        EmitPlain(RunPixel);
}

void TRLEEncoder::RunWithTable(std::int64_t count)
{
    std::int64_t reps = count / TableRun;
    std::int64_t left = count % TableRun;
    std::int64_t leftCost = left > 0 ? 1 : 0;
    if (PlainCount + reps + leftCost > MaxPlainCodes) {
        // The table fills before the run is done; the rest starts from a clear.
        reps = MaxPlainCodes - PlainCount;
        left = count - reps * TableRun;
        leftCost = 1 + TriangleCost(left, MaxPlainCodes);
    }
    if (1 + TriangleCost(count, MaxPlainCodes) < reps + leftCost) {
        EmitClear();
        RunFromClear(count);
        return;
    }

    OpenClearLimit();
    const int longest = FirstFreeCode + TableRun - 2;
    for (std::int64_t i = 0; i < reps; ++i)
        EmitPlain(longest);
    if (left > 0) {
        if (JustCleared)
            RunFromClear(left);
        else if (left == 1)
            EmitPlain(RunPixel);
        else
            EmitPlain(static_cast<int>(FirstFreeCode + left - 2));
    }
    RestoreClearLimit();
}

void TRLEEncoder::EmitRun(std::int64_t count)
{
    if (count == 1)
        EmitPlain(RunPixel);
    else if (JustCleared)
        RunFromClear(count);
    else if (TableRun >= 2 && TablePixel == RunPixel)
        RunWithTable(count);
    else
        RunClearOrRepeat(count);
}

} // namespace gif
