// The pixel pool: buffers never overlap, freed space is used again, and mappings go back.
#include "platform/PixelMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// Fills a buffer with a pattern of its own, so that an overlap with another shows.
void Stamp(std::uint8_t* pixels, std::size_t bytes, int id)
{
    for (std::size_t i = 0; i < bytes; i += 997)
        pixels[i] = static_cast<std::uint8_t>(id * 31 + i);
    pixels[bytes - 1] = static_cast<std::uint8_t>(id);
}

bool HasStamp(const std::uint8_t* pixels, std::size_t bytes, int id)
{
    for (std::size_t i = 0; i < bytes; i += 997)
        if (pixels[i] != static_cast<std::uint8_t>(id * 31 + i) && i != bytes - 1)
            return false;
    return pixels[bytes - 1] == static_cast<std::uint8_t>(id);
}

} // namespace

TEST(PixelMemory, BuffersAreAlignedApartAndReused)
{
    if (!PixelPoolEnabled())
        GTEST_SKIP() << "checked builds give every buffer its own heap block";
    const TPixelPoolStats before = PixelPoolStats();
    const std::size_t bytes = 300 * 1000 + 7; // a long animation's frames: more than one mapping
    std::vector<TPixelMemory> frames;
    for (int i = 0; i < 250; ++i) {
        frames.push_back(AllocatePixelMemory(bytes, false));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(frames.back().get()) % 64, 0u);
        Stamp(frames.back().get(), bytes, i);
    }
    for (int i = 0; i < 250; ++i)
        ASSERT_TRUE(HasStamp(frames[i].get(), bytes, i)) << i;
    const TPixelPoolStats loaded = PixelPoolStats();
    EXPECT_EQ(loaded.liveBuffers, before.liveBuffers + 250);
    EXPECT_GE(loaded.mappings, before.mappings + 2);

    // Two freed neighbours make room for a buffer of twice the size without a new mapping.
    frames[10].reset();
    frames[11].reset();
    TPixelMemory twice = AllocatePixelMemory(2 * bytes, false);
    EXPECT_EQ(PixelPoolStats().mappedBytes, loaded.mappedBytes);
    Stamp(twice.get(), 2 * bytes, 99);
    EXPECT_TRUE(HasStamp(frames[9].get(), bytes, 9));
    EXPECT_TRUE(HasStamp(frames[12].get(), bytes, 12));

    twice.reset();
    frames.clear();
    const TPixelPoolStats released = PixelPoolStats();
    EXPECT_EQ(released.liveBuffers, before.liveBuffers);
    EXPECT_LE(released.mappedBytes, before.mappedBytes + (std::size_t{32} << 20)); // one kept at most
    // Loading the same again takes no more than it did.
    for (int i = 0; i < 250; ++i)
        frames.push_back(AllocatePixelMemory(bytes, false));
    EXPECT_EQ(PixelPoolStats().mappedBytes, loaded.mappedBytes);
}

TEST(PixelMemory, LargeBuffersHaveTheirOwnMappingUntilReleased)
{
    if (!PixelPoolEnabled())
        GTEST_SKIP() << "checked builds give every buffer its own heap block";
    const TPixelPoolStats before = PixelPoolStats();
    const std::size_t bytes = std::size_t{40} << 20;
    TPixelMemory large = AllocatePixelMemory(bytes, true);
    EXPECT_EQ(PixelPoolStats().mappings, before.mappings + 1);
    Stamp(large.get(), bytes, 5);
    large.reset();
    EXPECT_EQ(PixelPoolStats().mappings, before.mappings);
    EXPECT_EQ(PixelPoolStats().mappedBytes, before.mappedBytes);
}

TEST(PixelMemory, ClearedBuffersAreZeroEvenWhereMemoryIsReused)
{
    for (const std::size_t bytes : {std::size_t{100}, std::size_t{200 * 1000}}) {
        std::vector<TPixelMemory> dirty;
        for (int i = 0; i < 8; ++i) {
            dirty.push_back(AllocatePixelMemory(bytes, false));
            std::memset(dirty.back().get(), 0xA5, bytes);
        }
        dirty.clear();
        for (int i = 0; i < 8; ++i) {
            TPixelMemory clean = AllocatePixelMemory(bytes, true);
            for (std::size_t j = 0; j < bytes; ++j)
                ASSERT_EQ(clean[j], 0) << bytes << " bytes, at " << j;
            dirty.push_back(std::move(clean));
        }
    }
}

TEST(PixelMemory, ThreadsShareThePool)
{
    const std::size_t bytes = 150 * 1000;
    auto work = [bytes](int id) {
        bool intact = true;
        for (int round = 0; round < 20; ++round) {
            std::vector<TPixelMemory> frames;
            for (int i = 0; i < 20; ++i) {
                frames.push_back(AllocatePixelMemory(bytes, false));
                Stamp(frames.back().get(), bytes, id * 100 + i);
            }
            for (int i = 0; i < 20; ++i)
                intact = intact && HasStamp(frames[i].get(), bytes, id * 100 + i);
        }
        return intact;
    };
    bool first = false;
    bool second = false;
    std::thread other([&] { second = work(2); });
    first = work(1);
    other.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

TEST(PixelMemory, ThreadsFillMappingsOfTheirOwn)
{
    if (!PixelPoolEnabled())
        GTEST_SKIP() << "checked builds give every buffer its own heap block";
    // Buffers two threads fill at once must not share a large page, where their first touches
    // would wait for each other.
    const std::size_t bytes = 150 * 1000;
    std::vector<TPixelMemory> mine;
    std::vector<TPixelMemory> theirs;
    for (int i = 0; i < 4; ++i)
        mine.push_back(AllocatePixelMemory(bytes, false));
    std::thread([&] {
        for (int i = 0; i < 4; ++i)
            theirs.push_back(AllocatePixelMemory(bytes, false));
    }).join();
    constexpr int LargePageBits = 21;
    auto firstPage = [](const TPixelMemory& m) { return reinterpret_cast<std::uintptr_t>(m.get()) >> LargePageBits; };
    auto lastPage = [&](const TPixelMemory& m) {
        return (reinterpret_cast<std::uintptr_t>(m.get()) + bytes - 1) >> LargePageBits;
    };
    for (const auto& a : mine)
        for (const auto& b : theirs)
            EXPECT_TRUE(lastPage(a) < firstPage(b) || lastPage(b) < firstPage(a));
    // The room left in the mapping of a thread that has ended goes to the next thread, and on
    // from that one when it ends in turn - also while a thread lives that may have been given
    // its identifier.
    const std::size_t mappings = PixelPoolStats().mappings;
    std::thread([&] { theirs.push_back(AllocatePixelMemory(bytes, false)); }).join();
    EXPECT_EQ(PixelPoolStats().mappings, mappings);
    std::atomic<bool> release{false};
    std::thread idle([&] {
        while (!release)
            std::this_thread::yield();
    });
    std::thread([&] { theirs.push_back(AllocatePixelMemory(bytes, false)); }).join();
    release = true;
    idle.join();
    EXPECT_EQ(PixelPoolStats().mappings, mappings);
}
