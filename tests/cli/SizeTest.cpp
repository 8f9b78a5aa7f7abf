// optimize --lossy and --target-size: what any decoder reads, what stays lossless, and a target
// met or refused with the smallest size reached.
#include "CliFixture.h"
#include "gif/ComposedPlayback.h"
#include "gif/GIFImage.h"
#include "support/GiflibReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>

namespace fs = std::filesystem;
using testsupport::ByteVector;
using testsupport::GifBuilder;
using testsupport::Rgb;

namespace {

// Eight frames of a photograph-like picture: a smooth field of 128 colours, dithered, that drifts
// a little from frame to frame, so that nearly every pixel changes and lossless coding gains
// little.
ByteVector Footage()
{
    std::vector<Rgb> table;
    for (int i = 0; i < 128; ++i)
        table.push_back({static_cast<std::uint8_t>(2 * i), static_cast<std::uint8_t>(255 - 2 * i),
                         static_cast<std::uint8_t>((i * 5) % 256)});
    GifBuilder gif;
    gif.Screen(96, 64).GlobalTable(table).Loop(0);
    std::uint32_t noise = 7;
    for (int f = 0; f < 8; ++f) {
        ByteVector pixels(96 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x) {
                noise = noise * 1103515245 + 12345;
                const int value = (x + 2 * f) + y / 2 + static_cast<int>((noise >> 16) % 3);
                pixels[static_cast<std::size_t>(y) * 96 + x] = static_cast<std::uint8_t>(std::clamp(value, 0, 127));
            }
        gif.Control(10, 1).Image(0, 0, 96, 64, pixels);
    }
    return gif.Trailer().Bytes();
}

// Mean PSNR of the pictures b plays against those a plays, over red, green and blue.
double MeanPsnr(const std::string& a, const std::string& b)
{
    gif::TGIFImage first, second;
    first.LoadFromFile(a);
    second.LoadFromFile(b);
    const auto pa = MergeRepeats(PlayComposed(first, true));
    const auto pb = MergeRepeats(PlayComposed(second, true));
    EXPECT_EQ(pa.size(), pb.size());
    double total = 0;
    for (std::size_t k = 0; k < std::min(pa.size(), pb.size()); ++k) {
        double squares = 0;
        for (std::size_t i = 0; i < std::min(pa[k].pixels.size(), pb[k].pixels.size()); ++i) {
            const double d = static_cast<double>(pa[k].pixels[i]) - static_cast<double>(pb[k].pixels[i]);
            squares += d * d;
        }
        total += squares == 0 ? 100 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(pa[k].pixels.size()) / squares);
    }
    return total / static_cast<double>(std::max<std::size_t>(pa.size(), 1));
}

class SizeOptions : public CliFixture {};

} // namespace

TEST_F(SizeOptions, LossyFilesAreSmallerCloseAndReadByGiflib)
{
    const fs::path in = Write("in.gif", Footage());
    const std::string lossless = (FDir / "lossless.gif").string();
    ASSERT_EQ(Cli("optimize " + in.string() + " " + lossless).exitCode, 0);
    // Lossless unless asked: --lossy 0 is the default, byte for byte.
    const std::string zero = (FDir / "zero.gif").string();
    ASSERT_EQ(Cli("optimize " + in.string() + " " + zero + " --lossy 0").exitCode, 0);
    EXPECT_EQ(ReadText(lossless), ReadText(zero));
    EXPECT_GE(MeanPsnr(in.string(), lossless), 100.0);

    std::int64_t previous = static_cast<std::int64_t>(fs::file_size(lossless));
    for (const int level : {20, 80, 200}) {
        SCOPED_TRACE(level);
        const std::string lossy = (FDir / ("lossy" + std::to_string(level) + ".gif")).string();
        const CliRun run = Cli("optimize " + in.string() + " " + lossy + " --lossy " + std::to_string(level));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto size = static_cast<std::int64_t>(fs::file_size(lossy));
        EXPECT_LT(size, previous);
        previous = size;
        std::string error;
        EXPECT_TRUE(testsupport::GiflibDecode(lossy, &error).has_value()) << error;
        EXPECT_GT(MeanPsnr(in.string(), lossy), level <= 80 ? 30.0 : 24.0);
    }
    EXPECT_LT(previous * 10, static_cast<std::int64_t>(fs::file_size(lossless)) * 8);
}

TEST_F(SizeOptions, ATargetSizeIsMetOrRefusedWithTheSmallestSizeReached)
{
    const fs::path in = Write("in.gif", Footage());
    const std::string lossless = (FDir / "lossless.gif").string();
    ASSERT_EQ(Cli("optimize " + in.string() + " " + lossless).exitCode, 0);
    const auto losslessSize = static_cast<std::int64_t>(fs::file_size(lossless));

    // Met: a file at or under the target, and what was done to get there.
    for (const std::int64_t target : {losslessSize + 10, losslessSize * 7 / 10, losslessSize / 4}) {
        SCOPED_TRACE(target);
        const std::string out = (FDir / "fitted.gif").string();
        const CliRun run = Cli("optimize " + in.string() + " " + out + " --target-size " + std::to_string(target));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_LE(static_cast<std::int64_t>(fs::file_size(out)), target);
        EXPECT_NE(run.out.find("Fitted: "), std::string::npos) << run.out;
        std::string error;
        EXPECT_TRUE(testsupport::GiflibDecode(out, &error).has_value()) << error;
    }

    // Refused: nothing written, and the smallest size reached named.
    const std::string out = (FDir / "refused.gif").string();
    const CliRun run = Cli("optimize " + in.string() + " " + out + " --target-size 200");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(fs::exists(out));
    std::smatch smallest;
    ASSERT_TRUE(std::regex_search(run.err, smallest, std::regex("the smallest reached is ([0-9,]+) bytes"))) << run.err;
    EXPECT_GT(std::stoll(std::regex_replace(smallest[1].str(), std::regex(","), "")), 200);

    for (const char* bad : {"12Q", "0", "-5", "1.5", "K", "2T"})
        EXPECT_EQ(Cli("optimize " + in.string() + " " + out + " --target-size " + bad).exitCode, 2) << bad;
    EXPECT_EQ(Cli("optimize " + in.string() + " " + out + " --lossy 10001").exitCode, 2);
}
