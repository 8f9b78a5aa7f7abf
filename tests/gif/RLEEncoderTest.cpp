// The run-length encoder: its table use and the arithmetic that sizes its runs.
#include "EncoderChecks.h"

#include "gif/Encoders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using namespace encoderchecks;

using gif::TRLEEncoder;

// For code sizes 1, 4 and 8, a random 100000-pixel frame (250 rows of 400) goes through the
// run-length encoder and the checking decoder. freeAtClear holds the decoder's next free code at
// each clear, and every one must stay below 4096, so the encoder clears before the twelve-bit
// table fills.
TEST(EncodersTest, RleNeverFillsTheDecoderTable)
{
    for (int bits : {1, 4, 8}) {
        // The seed differs per code size but is fixed, so a failure repeats.
        const Bytes pixels = RandomFrame(100000, 1 << bits, 40u + static_cast<std::uint32_t>(bits));
        const Trace trace = RoundTrip(Kind::RLE, bits, 1 << bits, pixels, false, 250, 400);
        for (int next : trace.freeAtClear)
            EXPECT_LT(next, 4096);
    }
}

// ---------------------------------------------------------------------------------------------
// Run-length arithmetic

TEST(RleArithmeticTest, IntSqrtIsTheFloorOfTheRoot)
{
    // Up to 300000 a double square root is exact, so it serves as the reference.
    for (std::int64_t x = 0; x <= 300000; ++x)
        ASSERT_EQ(TRLEEncoder::IntSqrt(x), static_cast<std::int64_t>(std::sqrt(static_cast<double>(x)))) << x;
    // Past that range the result is bracketed instead: root squared at most x, (root + 1) squared
    // above it, tried right around each perfect square r*r.
    for (std::int64_t r : {std::int64_t{4095}, std::int64_t{46340}, std::int64_t{65536}, std::int64_t{3037000}})
        for (std::int64_t x : {r * r - 1, r * r, r * r + 1, r * r + 2 * r}) {
            const std::int64_t root = TRLEEncoder::IntSqrt(x);
            EXPECT_LE(root * root, x);
            EXPECT_GT((root + 1) * (root + 1), x);
        }
}

// Runs grow by one pixel per code, so k codes cover k(k+1)/2 pixels. For example, 4 codes cover
// 1+2+3+4 = 10, so 11 pixels need 5, and 3837 codes cover 3837*3838/2 = 7363203.
TEST(RleArithmeticTest, TriangleCostCountsCodesForARun)
{
    struct Case {
        std::int64_t count;
        int n;
        std::int64_t cost;
    };
    const Case cases[] = {
        {0, 4089, 0}, {1, 4089, 1}, {2, 4089, 2}, {3, 4089, 2},  {4, 4089, 3},   {6, 4089, 3},
        {7, 4089, 4}, {10, 4089, 4}, {11, 4089, 5},
        // tables of 3 codes cover 6 pixels each
        {6, 3, 3},    {12, 3, 6},    {13, 3, 7},   {15, 3, 8},   {16, 3, 9},
        // one full table at code size 8, then one more pixel
        {7363203, 3837, 3837}, {7363204, 3837, 3838},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRLEEncoder::TriangleCost(c.count, c.n), c.cost) << c.count << " with " << c.n;
}

} // namespace
