// The decoder against a plain stack-based decoder kept here as the reference. That
// one pops every pixel off a stack and walks each code's prefix chain when the code is read;
// the library's copies strings from its own output, hands malformed data over to a stack
// decoder of its own, and puts interlaced rows in place afterwards. On streams built to reach
// every corner (clear and end codes in odd places, codes beyond the table, circular entries,
// sub-blocks of every size, data cut short or running on, interlacing, transparency, every
// code size) and on every frame of the sample files, both must leave the same pixels, raise
// the same warnings at the same stream positions, fail with the same error and leave the
// stream at the same place.
#include "gif/GIFImage.h"
#include "gif/LZWDecoder.h"
#include "platform/Streams.h"
#include "support/GifBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

namespace reference {

using namespace gif;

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
    auto decoder = std::make_unique<TLZWDecoder>(stream, frame);
    decoder->Decode();
}

} // namespace reference

namespace {

namespace fs = std::filesystem;
using testsupport::ByteVector;
using testsupport::Code;
using testsupport::GifBuilder;
using Decoder = void (*)(platform::TStream&, gif::TGIFSubImage&);

struct FrameSetup {
    int width = 4;
    int height = 1;
    bool interlaced = false;
    int transparent = -1; // the transparent index of the frame's control block, or none
};

// Everything a frame's decoding leaves behind that anyone can see.
struct Outcome {
    ByteVector pixels;
    std::vector<std::string> warnings; // each with the stream position when it was raised
    std::string error;
    std::int64_t end = 0;
    bool operator==(const Outcome&) const = default;
};

Outcome Decode(Decoder decode, const ByteVector& bytes, std::size_t offset, const FrameSetup& setup)
{
    Outcome outcome;
    gif::TGIFImage document;
    platform::TMemoryStream stream(bytes);
    stream.SetPosition(static_cast<std::int64_t>(offset));
    document.OnWarning = [&](platform::TObject*, std::uint8_t, const std::string& message) {
        outcome.warnings.push_back(message + " at " + std::to_string(stream.Position()));
    };
    auto frame = std::make_unique<gif::TGIFSubImage>(&document);
    frame->Descriptor().Width = static_cast<std::uint16_t>(setup.width);
    frame->Descriptor().Height = static_cast<std::uint16_t>(setup.height);
    frame->Descriptor().Packed = setup.interlaced ? 0x40 : 0;
    std::optional<gif::TGIFGraphicControlExtension> control;
    if (setup.transparent >= 0) {
        control.emplace(frame.get());
        control->ControlBlock().Packed |= 1;
        control->ControlBlock().TransparentIndex = static_cast<std::uint8_t>(setup.transparent);
        frame->SetIsTransparent(true);
    }
    try {
        decode(stream, *frame);
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    if (frame->Pixels() != nullptr)
        outcome.pixels.assign(frame->Pixels(), frame->Pixels() + frame->PixelBytes());
    outcome.end = stream.Position();
    document.OnWarning = nullptr;
    return outcome;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n    " + line;
    return text.empty() ? " (none)" : text;
}

::testing::AssertionResult Same(const std::string& name, const ByteVector& bytes, std::size_t offset,
                                const FrameSetup& setup)
{
    const Outcome want = Decode(reference::DecodeFrame, bytes, offset, setup);
    const Outcome got = Decode(gif::DecodeFrame, bytes, offset, setup);
    if (want == got)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << name << " (" << setup.width << " x " << setup.height << (setup.interlaced ? ", interlaced" : "")
            << (setup.transparent >= 0 ? ", transparent " + std::to_string(setup.transparent) : "") << "):";
    if (want.pixels != got.pixels) {
        std::size_t i = 0;
        while (i < want.pixels.size() && i < got.pixels.size() && want.pixels[i] == got.pixels[i])
            ++i;
        failure << "\n  pixels differ from index " << i << " of " << want.pixels.size();
        if (i < want.pixels.size() && i < got.pixels.size())
            failure << ": want " << int(want.pixels[i]) << ", got " << int(got.pixels[i]);
    }
    if (want.warnings != got.warnings)
        failure << "\n  warnings: want" << Join(want.warnings) << "\n  got" << Join(got.warnings);
    if (want.error != got.error)
        failure << "\n  error: want \"" << want.error << "\", got \"" << got.error << "\"";
    if (want.end != got.end)
        failure << "\n  end position: want " << want.end << ", got " << got.end;
    return failure;
}

// The same data read into frames of the given size: plain, interlaced, transparent, both.
::testing::AssertionResult SameInEveryLayout(const std::string& name, const ByteVector& bytes, int width, int height,
                                             int transparent = 3)
{
    for (const bool interlaced : {false, true})
        for (const int t : {-1, transparent}) {
            auto result = Same(name, bytes, 0, {width, height, interlaced, t});
            if (!result)
                return result;
        }
    return ::testing::AssertionSuccess();
}

ByteVector Codes(int minCodeSize, const std::vector<std::uint16_t>& codes, const ByteVector& after = {0x3B})
{
    ByteVector bytes = GifBuilder().CodeStream(minCodeSize, codes).Bytes();
    bytes.insert(bytes.end(), after.begin(), after.end());
    return bytes;
}

ByteVector Concat(ByteVector a, const ByteVector& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Packed code bytes cut into sub-blocks of the sizes given in turn (the last size repeats).
ByteVector Chain(const ByteVector& data, const std::vector<int>& sizes, bool terminator = true)
{
    ByteVector out;
    std::size_t at = 0;
    for (std::size_t k = 0; at < data.size(); ++k) {
        const auto size = std::min<std::size_t>(static_cast<std::size_t>(sizes[std::min(k, sizes.size() - 1)]),
                                                data.size() - at);
        out.push_back(static_cast<std::uint8_t>(size));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    if (terminator)
        out.push_back(0);
    return out;
}

ByteVector RandomPixels(std::mt19937& random, std::size_t n, int colours)
{
    ByteVector pixels(n);
    // Noise, runs, or flat areas with a little noise: short strings, long ones and both.
    const int style = static_cast<int>(random() % 3);
    std::uint8_t run = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (style == 0 || (style == 2 && random() % 16 == 0))
            pixels[i] = static_cast<std::uint8_t>(random() % static_cast<unsigned>(colours));
        else {
            if (random() % (style == 1 ? 12u : 200u) == 0)
                run = static_cast<std::uint8_t>(random() % static_cast<unsigned>(colours));
            pixels[i] = run;
        }
    }
    return pixels;
}

} // namespace

TEST(DecoderReference, HandMadeStreams)
{
    const ByteVector next{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 1, 0, 0x3B};
    std::vector<std::uint16_t> manyCodes{4, 1, 5};
    for (int i = 0; i < 400; ++i)
        manyCodes.push_back(static_cast<std::uint16_t>(i % 4));
    std::vector<std::uint16_t> longData{4, 1, 2, 3};
    for (int i = 0; i < 300; ++i)
        longData.push_back(static_cast<std::uint16_t>(i % 4));
    longData.push_back(5);
    std::vector<std::uint16_t> cycle{4, 1};
    for (int i = 0; i < 600; ++i)
        cycle.push_back(static_cast<std::uint16_t>(4095 - (i % 2) * 4090));

    std::mt19937 random(11);
    const ByteVector noise = RandomPixels(random, 300 * 200, 256);
    auto packed = [](const ByteVector& pixels, int m, bool defer = false) {
        return testsupport::PackCodes(testsupport::LzwEncode(pixels, m, defer));
    };
    const ByteVector small = packed(ByteVector(40 * 30, 7), 3);

    struct Case {
        const char* name;
        ByteVector bytes;
        int width, height;
    };
    const Case cases[] = {
        {"plain", Codes(2, {4, 1, 1, 1, 1, 5}), 2, 2},
        {"double clear", Codes(2, {4, 4, 2, 3, 5}), 4, 1},
        {"free code", Codes(2, {4, 1, 6, 5}), 4, 1},
        {"free codes in a row", Codes(2, {4, 1, 6, 7, 8, 9, 5}), 15, 1},
        {"clear mid-stream", Codes(2, {4, 3, 4, 2, 6, 5}), 4, 1},
        {"code beyond the free code", Codes(2, {4, 1, 2, 3, 1, 15, 2, 5}), 9, 1},
        {"codes beyond the free code, then entries that use them", Codes(2, {4, 1, 2, 3, 1, 15, 9, 10, 14, 2, 5}), 30, 3},
        {"entry code right after the first clear", Codes(2, {4, 6, 1, 2, 5}), 8, 1},
        {"entry code after a clear mid-stream", Codes(2, {4, 1, 2, 4, 7, 1, 6, 5}), 8, 1},
        {"end code right after the clear", Codes(2, {4, 5}, next), 2, 1},
        {"end code early, data goes on", Codes(2, manyCodes, next), 4, 4},
        {"no end code", Codes(2, {4, 1, 2}, next), 3, 2},
        {"no end code, no terminator", [] {
             ByteVector b = Codes(2, {4, 1, 2, 3}, {});
             b.pop_back();
             return b;
         }(), 3, 2},
        {"data past the last pixel", Codes(2, longData, next), 2, 1},
        {"last string runs past the frame", Codes(2, {4, 1, 6, 5}, next), 2, 1},
        {"last string ends with the frame, then clear and end", Codes(2, {4, 1, 1, 4, 5}, next), 2, 1},
        {"last string ends with the frame, then clears and a code", Codes(2, {4, 1, 1, 4, 4, 2, 5}, next), 2, 1},
        {"last string ends with the frame, then no end code", Codes(2, {4, 1, 1}, next), 2, 1},
        {"last string runs past the frame, then no end code", Codes(2, {4, 1, 6}, next), 2, 1},
        // The clear after the last pixel sets the width back to 3 bits, so the end code fits
        // the window and the cut sub-block after it is skipped unread.
        {"last pixel, clear and end code before a cut sub-block", [] {
             ByteVector b = Codes(2, {4, 1, 2, 3, 1, 2, 3, 4, 5}, {});
             b.pop_back();
             b.insert(b.end(), {200, 1, 2, 3});
             return b;
         }(), 6, 1},
        {"self-referencing entry", Codes(2, {4, 1, 7, 7, 7, 5}), 8, 8},
        {"long cycle", Codes(2, cycle), 200, 200},
        {"minimum code size 0", Codes(0, {1, 0, 0, 3, 4, 0, 2}), 6, 2},
        {"minimum code size 1", Codes(1, {2, 1, 0, 4, 5, 6, 1, 3}), 8, 2},
        {"minimum code size 9", Codes(9, {512, 300, 511, 514, 515, 44, 513}), 8, 2},
        {"minimum code size 11", Codes(11, {2048, 1000, 2047, 2050, 2051, 2049}), 8, 2},
        {"minimum code size 12", ByteVector{12, 3, 0xFF, 0xFF, 0xFF, 0, 0x3B}, 2, 1},
        {"no data at all", ByteVector{}, 2, 2},
        {"minimum code size only", ByteVector{2}, 2, 2},
        {"terminator only", ByteVector{2, 0, 0x3B}, 2, 2},
        {"sub-block longer than the data", [] {
             ByteVector b = Codes(2, {4, 1, 2, 3, 1, 5}, {});
             b[1] = 200;
             b.pop_back();
             return b;
         }(), 4, 1},
        {"sub-block longer than the data, later", Concat({3}, [&] {
             ByteVector c = Chain(small, {5});
             c.resize(c.size() - 9);
             c[c.size() - 5] = 90;
             return c;
         }()), 40, 30},
        {"one-byte sub-blocks", Concat({3}, Chain(small, {1})), 40, 30},
        {"one-byte sub-block before the terminator mid-code", Concat({3}, [&] {
             ByteVector c = Chain(ByteVector(small.begin(), small.begin() + 7), {6, 1});
             c.pop_back();
             c.insert(c.end(), {1, 0xAA, 0, 0x3B});
             return c;
         }()), 40, 30},
        {"sub-blocks of mixed sizes", Concat({8}, Chain(packed(noise, 8), {255, 1, 2, 3, 100, 254, 1, 1, 7})), 300, 200},
        {"code cut short by the terminator", Concat({8}, [&] {
             ByteVector data = packed(ByteVector(noise.begin(), noise.begin() + 500), 8);
             data.resize(301);
             return Chain(data, {255});
         }()), 50, 20},
        {"full table, clears", Concat({8}, Chain(packed(noise, 8), {255})), 300, 200},
        {"full table, deferred clear", Concat({8}, Chain(packed(noise, 8, true), {255})), 300, 200},
        {"frame without pixels", Codes(2, {4, 1, 5}), 0, 5},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(SameInEveryLayout(c.name, c.bytes, c.width, c.height));
}

TEST(DecoderReference, EncodedImagesWithDamage)
{
    std::mt19937 random(2024);
    for (int round = 0; round < 3000; ++round) {
        const int m = 1 + static_cast<int>(random() % 8);
        const int colours = 1 + static_cast<int>(random() % (1u << m));
        const bool large = random() % 10 == 0;
        const int width = 1 + static_cast<int>(random() % (large ? 300 : 40));
        const int height = 1 + static_cast<int>(random() % (large ? 100 : 40));
        // The data may be meant for a frame of another size.
        std::size_t count = static_cast<std::size_t>(width) * height;
        if (random() % 5 == 0)
            count = count * (1 + random() % 3) / 2 + random() % 3;
        const ByteVector pixels = RandomPixels(random, count, colours);
        ByteVector data = testsupport::PackCodes(testsupport::LzwEncode(pixels, m, random() % 4 == 0));

        const int damage = static_cast<int>(random() % 6);
        if (damage == 1 && !data.empty()) // flipped bits
            for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k)
                data[random() % data.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        if (damage == 2) // cut short
            data.resize(random() % (data.size() + 1));
        std::vector<int> sizes{255};
        if (random() % 3 == 0) {
            sizes.clear();
            for (int k = 0; k < 8; ++k)
                sizes.push_back(1 + static_cast<int>(random() % (random() % 2 ? 8 : 255)));
        }
        ByteVector bytes{static_cast<std::uint8_t>(m)};
        const ByteVector chain = Chain(data, sizes, damage != 3);
        bytes.insert(bytes.end(), chain.begin(), chain.end());
        if (damage == 4 && bytes.size() > 1) // a size byte that does not fit
            bytes[1] = static_cast<std::uint8_t>(random() % 256);
        if (damage == 5 && bytes.size() > 2) // the file ends anywhere
            bytes.resize(1 + random() % (bytes.size() - 1));
        for (int k = static_cast<int>(random() % 3); k > 0; --k) // what follows the chain
            bytes.push_back(static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random() % 256));

        const FrameSetup setup{width, height, random() % 4 == 0,
                               random() % 3 == 0 ? static_cast<int>(random() % 256) : -1};
        ASSERT_TRUE(Same("round " + std::to_string(round) + ", damage " + std::to_string(damage), bytes, 0, setup));
    }
}

TEST(DecoderReference, RandomCodeStreams)
{
    // Codes drawn at random, at the widths a decoder reads them: mostly pixels and existing
    // entries, some clears and end codes, and codes beyond the table that build entries on
    // slots not yet filled.
    std::mt19937 random(77);
    for (int round = 0; round < 3000; ++round) {
        const int m = random() % 8 == 0 ? static_cast<int>(random() % 12) : 2 + static_cast<int>(random() % 7);
        const int clear = 1 << m;
        int width = m + 1;
        int freeCode = clear + 2;
        bool afterClear = true;
        std::vector<Code> codes{{static_cast<std::uint16_t>(clear), width}};
        const int bogusPercent = static_cast<int>(random() % 4) * 2;
        const int n = 1 + static_cast<int>(random() % 600);
        for (int i = 0; i < n; ++i) {
            const int pick = static_cast<int>(random() % 100);
            int code;
            if (pick < bogusPercent)
                code = static_cast<int>(random() % (1u << width));
            else if (pick < bogusPercent + 2)
                code = clear;
            else if (pick < bogusPercent + 3 && random() % 4 == 0)
                code = clear + 1;
            else if (pick < 60 || afterClear || freeCode <= clear + 2)
                code = static_cast<int>(random() % static_cast<unsigned>(clear));
            else
                code = clear + 2 + static_cast<int>(random() % static_cast<unsigned>(std::min(freeCode, 4095) - clear - 1));
            codes.push_back({static_cast<std::uint16_t>(code), width});
            // Track the width as a decoder does.
            if (code == clear) {
                width = m + 1;
                freeCode = clear + 2;
                afterClear = true;
                continue;
            }
            if (code == clear + 1)
                continue;
            if (afterClear) {
                afterClear = false;
                continue;
            }
            if (freeCode < 4096) {
                ++freeCode;
                if (freeCode >= (1 << width) && width < 12)
                    ++width;
            }
        }
        if (random() % 2 == 0)
            codes.push_back({static_cast<std::uint16_t>(clear + 1), width});
        ByteVector bytes = GifBuilder().CodeStreamWithWidths(static_cast<std::uint8_t>(m), codes).Bytes();
        bytes.push_back(0x3B);
        const int w = 1 + static_cast<int>(random() % 40);
        const int h = 1 + static_cast<int>(random() % 40);
        const FrameSetup setup{w, h, random() % 4 == 0, random() % 3 == 0 ? static_cast<int>(random() % 256) : -1};
        ASSERT_TRUE(Same("round " + std::to_string(round) + ", code size " + std::to_string(m), bytes, 0, setup));
    }
}

TEST(DecoderReference, LargeInterlacedFrames)
{
    // Rows wider than the slice the rows are moved in, and long cycles of rows; whole, cut
    // short mid-row, and with an end code early.
    std::mt19937 random(5);
    struct Shape {
        int width, height;
    };
    for (const Shape shape : {Shape{5000, 19}, Shape{9000, 3}, Shape{7, 3001}, Shape{613, 409}}) {
        const auto count = static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.height);
        const ByteVector pixels = RandomPixels(random, count, 16);
        const ByteVector data = testsupport::PackCodes(testsupport::LzwEncode(pixels, 4));
        const ByteVector whole = Concat({4}, Chain(data, {255}));
        const ByteVector cut = Concat({4}, Chain(ByteVector(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() * 2 / 3)), {255}));
        const std::string name = std::to_string(shape.width) + " x " + std::to_string(shape.height);
        for (const int transparent : {-1, 9}) {
            EXPECT_TRUE(Same(name + ", whole", whole, 0, {shape.width, shape.height, true, transparent}));
            EXPECT_TRUE(Same(name + ", cut short", cut, 0, {shape.width, shape.height, true, transparent}));
        }
    }
}

TEST(DecoderReference, SampleFiles)
{
    const fs::path root(LOOPCRAFT_CORPUS_DIR);
    if (!fs::is_directory(root))
        GTEST_SKIP() << "no sample folder at " << LOOPCRAFT_CORPUS_DIR;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    int frames = 0;
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        const ByteVector bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() < 13 || std::memcmp(bytes.data(), "GIF", 3) != 0)
            continue;
        // Walk the blocks as far as they make sense; each image's data is decoded where it
        // lies, with the rest of the file after it.
        std::size_t at = 13;
        if (bytes[10] & 0x80)
            at += 3u * (2u << (bytes[10] & 7));
        int transparent = -1;
        while (at < bytes.size()) {
            if (bytes[at] == 0x21 && at + 1 < bytes.size()) {
                if (bytes[at + 1] == 0xF9 && at + 6 < bytes.size() && bytes[at + 2] == 4)
                    transparent = (bytes[at + 3] & 1) ? bytes[at + 6] : -1;
                at += 2;
                while (at < bytes.size() && bytes[at] != 0)
                    at += bytes[at] + 1u;
                ++at;
            } else if (bytes[at] == 0x2C && at + 10 <= bytes.size()) {
                FrameSetup setup{bytes[at + 5] | bytes[at + 6] << 8, bytes[at + 7] | bytes[at + 8] << 8,
                                 (bytes[at + 9] & 0x40) != 0, transparent};
                const std::uint8_t packed = bytes[at + 9];
                at += 10;
                if (packed & 0x80)
                    at += 3u * (2u << (packed & 7));
                if (at >= bytes.size() ||
                    static_cast<std::int64_t>(setup.width) * setup.height > (std::int64_t{1} << 26))
                    break;
                ASSERT_TRUE(Same(path.string() + " frame at " + std::to_string(at), bytes, at, setup));
                ++frames;
                transparent = -1;
                const Outcome read = Decode(reference::DecodeFrame, bytes, at, setup);
                if (!read.error.empty() || static_cast<std::size_t>(read.end) <= at)
                    break;
                at = static_cast<std::size_t>(read.end);
            } else {
                break;
            }
        }
    }
    EXPECT_GT(frames, 0);
}
