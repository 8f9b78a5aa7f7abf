// The write-only stream in front of a destination and the sub-blocks its writer cuts.
#include "EncoderChecks.h"

#include "gif/Encoders.h"
#include "gif/GIFErrors.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using namespace encoderchecks;

// ---------------------------------------------------------------------------------------------
// Sub-blocks

// Accepts a given number of bytes, then fails every write.
class TFailingStream : public platform::TStream {
public:
    // Room counts the bytes still accepted; Write hands Inner only min(count, Room) and returns
    // that short count, and each test below expects the encoder to raise platform::EWriteError
    // when it gets one; Read and Seek do nothing.
    explicit TFailingStream(std::int64_t room) : Room(room) {}
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override
    {
        // With Room 100 and count 256, 100 bytes go to Inner, Room drops to 0, and every later
        // write stores nothing and returns 0.
        const std::int64_t n = std::min(count, Room);
        Room -= n;
        Inner.Write(buffer, n);
        return n;
    }
    std::int64_t Seek(std::int64_t, platform::TSeekOrigin) override { return 0; }
    std::int64_t Room;
    // Records exactly the accepted bytes, so a test can compare their number with the room it
    // gave.
    platform::TMemoryStream Inner;
};

// The chain the writer should produce for n bytes: full blocks, then the rest, no terminator.
Bytes ExpectedBlocks(const Bytes& data)
{
    Bytes out;
    // For 511 bytes this yields 255 and 255 data bytes, then 1 and one byte; for 0 bytes it yields
    // an empty chain.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    return out;
}

TEST(GIFWriterTest, CutsDataIntoFullSubBlocksWithoutEmptyOnes)
{
    // All four ways of feeding the same data must produce the same chain.
    enum class Feed { Whole, ByteByByte, Chunks, Codes };
    // The sizes sit on either side of one and two full 255-byte blocks, plus the empty case.
    for (std::size_t size : {0u, 1u, 254u, 255u, 256u, 510u, 511u, 1000u})
        for (Feed feed : {Feed::Whole, Feed::ByteByByte, Feed::Chunks, Feed::Codes}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", feed " + std::to_string(static_cast<int>(feed)));
            Bytes data(size);
            for (std::size_t i = 0; i < size; ++i)
                data[i] = static_cast<std::uint8_t>(i * 7 + 3);
            platform::TMemoryStream target;
            {
                gif::TGIFWriter writer(target);
                switch (feed) {
                case Feed::Whole:
                    EXPECT_EQ(writer.Write(data.data(), static_cast<std::int64_t>(size)),
                              static_cast<std::int64_t>(size));
                    break;
                case Feed::ByteByByte:
                    for (std::uint8_t b : data)
                        writer.PutByte(b);
                    break;
                case Feed::Chunks:
                    for (std::size_t at = 0; at < size; at += 7)
                        writer.Write(data.data() + at, static_cast<std::int64_t>(std::min<std::size_t>(7, size - at)));
                    break;
                case Feed::Codes:
                    // As an encoder hands over each code's whole bytes: 0 to 7 at a time, with
                    // bits above them that must not reach the block.
                    for (std::size_t at = 0, step = 0; at < size; step = (step + 1) % 8) {
                        const std::size_t count = std::min<std::size_t>(step, size - at);
                        // Bytes are shifted in from the highest index down, so data[at] ends up in
                        // the low byte and the leftover ones sit above the count bytes; for count
                        // 2 the value is all ones, then data[at+1], then data[at].
                        std::uint64_t bits = ~std::uint64_t{0};
                        for (std::size_t i = count; i-- > 0;)
                            bits = bits << 8 | data[at + i];
                        writer.PutBytes(bits, static_cast<int>(count));
                        at += count;
                    }
                    // A last call with a count of zero and every bit set must add nothing.
                    writer.PutBytes(~std::uint64_t{0}, 0);
                    break;
                }
                // Only a partly filled block is pending.
                EXPECT_EQ(writer.IsDirty(), size % 255 != 0);
                writer.Close();
                EXPECT_FALSE(writer.IsDirty());
            }
            // Checked after the writer is gone, and no terminator byte is expected at the end.
            EXPECT_EQ(target.Bytes(), ExpectedBlocks(data));
        }
}

TEST(GIFWriterTest, DestroyingTheWriterSendsThePartialBlock)
{
    platform::TMemoryStream target;
    {
        gif::TGIFWriter writer(target);
        writer.PutByte(0xAB);
        writer.PutByte(0xCD);
        // The two bytes stay in the writer's pending block until the writer is destroyed.
        EXPECT_TRUE(target.Bytes().empty());
    }
    EXPECT_EQ(target.Bytes(), Hex({0x02, 0xAB, 0xCD}));
}

TEST(GIFWriterTest, ReadSeekAndBaseWriteAreInvalidOperations)
{
    platform::TMemoryStream target;
    // Both objects share one target, and none of the refused calls may write to it.
    gif::TGIFStream base(target);
    gif::TGIFWriter writer(target);
    std::uint8_t buffer[4] = {};
    // A GIF error counts as a failure; any other platform::Exception must carry the
    // InvalidStreamOperation text.
    auto expectInvalid = [](auto&& operation, const char* what) {
        try {
            operation();
            ADD_FAILURE() << what << ": no error";
        } catch (const gif::GIFException&) {
            ADD_FAILURE() << what << ": raised as a GIF error";
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.what(), gif::msg::InvalidStreamOperation) << what;
        }
    };
    expectInvalid([&] { base.Read(buffer, 1); }, "base read");
    expectInvalid([&] { base.Write(buffer, 1); }, "base write");
    expectInvalid([&] { base.Seek(0, platform::TSeekOrigin::soBeginning); }, "base seek");
    expectInvalid([&] { writer.Read(buffer, 1); }, "writer read");
    expectInvalid([&] { writer.Seek(0, platform::TSeekOrigin::soCurrent); }, "writer seek");
    EXPECT_TRUE(target.Bytes().empty());
}

TEST(GIFWriterTest, DestinationErrorsPropagate)
{
    const Bytes pixels = RandomFrame(5000, 256, 3);
    for (Kind kind : AllKinds) {
        // The normal encoded length places the rooms at the points named below; size - 1 leaves
        // only the final byte unwritten.
        const auto size = static_cast<std::int64_t>(Encode(kind, 8, 256, pixels, false, 50, 100).size());
        // The destination fails on the code size byte, on a full block, on the last partial
        // block and on the terminator.
        for (std::int64_t room : {std::int64_t{0}, std::int64_t{100}, size - 3, size - 1}) {
            SCOPED_TRACE(std::string(KindName(kind)) + ", room " + std::to_string(room));
            TFailingStream target(room);
            EXPECT_THROW(EncodeTo(kind, target, 8, 256, pixels.data(), false, 50, 100), platform::EWriteError);
            // Writes past Room store nothing, so this equality holds only if the encoder offered
            // at least room bytes before it threw.
            EXPECT_EQ(static_cast<std::int64_t>(target.Inner.Bytes().size()), room);
        }
    }
}

} // namespace
