// The platform base: streams, rounding and palettes.
#include "platform/Exceptions.h"
#include "platform/Geometry.h"
#include "platform/Palette.h"
#include "platform/Streams.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace platform;

TEST(MulDiv, RoundsHalvesAwayFromZero)
{
    const struct {
        int a, b, c, expected;
    } cases[] = {{5, 1, 2, 3}, {-5, 1, 2, -3}, {7, 3, 2, 11}, {10, 10, 3, 33}, {20, 10, 3, 67},
                 {1 << 30, 4, 8, 1 << 29}, {5, -1, 2, -3}, {1, 1, 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(MemoryStream, ReadsWritesAndSeeks)
{
    TMemoryStream stream;
    stream.WriteBuffer("abcdef", 6);
    EXPECT_EQ(stream.Size(), 6);
    stream.SetPosition(4);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 8), 2); // plain reads return what is there
    EXPECT_STREQ(buffer, "ef");
    stream.Seek(-3, TSeekOrigin::soEnd);
    EXPECT_THROW(stream.ReadBuffer(buffer, 4), EReadError); // checked reads insist
    stream.SetPosition(8);
    stream.WriteByte('z'); // writing past the end fills the gap with zeros
    EXPECT_EQ(stream.Bytes(), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 'z'}));
    std::uint8_t b = 0;
    EXPECT_FALSE(stream.ReadByte(b));
}

TEST(FileStream, RoundTripsAndReportsMissingFiles)
{
    const auto path = std::filesystem::temp_directory_path() / ("loopcraft-platform-" + std::to_string(::getpid()));
    {
        TFileStream out(path.string(), TFileMode::fmCreate);
        out.WriteBuffer("hello", 5);
    }
    {
        TFileStream in(path.string(), TFileMode::fmOpenRead);
        EXPECT_EQ(in.Size(), 5);
        in.Seek(1, TSeekOrigin::soBeginning);
        char buffer[4] = {};
        in.ReadBuffer(buffer, 3);
        EXPECT_STREQ(buffer, "ell");
        EXPECT_EQ(in.Position(), 4);
    }
    std::filesystem::remove(path);
    try {
        TFileStream missing(path.string(), TFileMode::fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos);
    }
}

TEST(Palette, KeepsAtMost256Entries)
{
    HPALETTE palette = CreatePalette(std::vector<TPaletteEntry>(300, TPaletteEntry{1, 2, 3, 0}));
    EXPECT_EQ(PaletteEntries(palette).size(), 256u);
    DeletePalette(palette);
    EXPECT_TRUE(PaletteEntries(nullptr).empty());
}
