// The hash table of LZW strings: its hash, its probe sequence and full probe cycles.
#include "gif/Encoders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using gif::THashTable;

// ---------------------------------------------------------------------------------------------
// The string table

// Keys below 2^20 whose hash is h, in increasing order.
std::vector<std::int32_t> KeysHashingTo(int h, std::size_t count)
{
    std::vector<std::int32_t> keys;
    for (std::int32_t key = 0; key < (1 << 20) && keys.size() < count; ++key)
        if (THashTable::HashOf(key) == h)
            keys.push_back(key);
    return keys;
}

TEST(HashTableTest, HashAndProbeSequence)
{
    // (key XOR key / 16) mod 8009
    const std::pair<std::int32_t, int> hashes[] = {
        {0, 0}, {1, 1}, {16, 17}, {8009, 7869}, {1048319, 6214},
    };
    for (const auto& [key, hash] : hashes)
        EXPECT_EQ(THashTable::HashOf(key), hash) << "key " << key;
    // Every key a string table can hold: codes below 4095, pixel values below 256.
    for (std::int32_t key = 0; key < 4095 * 256; ++key)
        ASSERT_EQ(THashTable::HashOf(key), (key ^ (key >> 4)) % 8009) << "key " << key;

    EXPECT_EQ(THashTable::NextProbe(0), 8008);
    EXPECT_EQ(THashTable::NextProbe(1), 2);
    EXPECT_EQ(THashTable::NextProbe(4004), 8008);
    EXPECT_EQ(THashTable::NextProbe(4005), 1);
    EXPECT_EQ(THashTable::NextProbe(8008), 8007);
    for (int h = 1; h < THashTable::SlotCount; ++h)
        ASSERT_EQ(THashTable::NextProbe(h), 2 * h % 8009) << h;
}

TEST(HashTableTest, CollidingKeysTakeTheNextProbes)
{
    for (int h : {0, 1, 3000, 8008}) {
        SCOPED_TRACE("hash " + std::to_string(h));
        const std::vector<std::int32_t> keys = KeysHashingTo(h, 4);
        ASSERT_EQ(keys.size(), 4u);
        THashTable table;
        table.StoreCode(keys[0], 258);
        table.StoreCode(keys[1], 0x1FFF); // only the low 12 bits are kept
        table.StoreCode(keys[2], 4094);

        int slot = h;
        const int codes[] = {258, 0xFFF, 4094};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(table.Slot(slot), (static_cast<std::uint32_t>(keys[static_cast<std::size_t>(i)]) << 12) |
                                            static_cast<std::uint32_t>(codes[i]))
                << "slot " << slot;
            EXPECT_EQ(table.FindCode(keys[static_cast<std::size_t>(i)]), codes[i]);
            slot = THashTable::NextProbe(slot);
        }
        EXPECT_TRUE(THashTable::IsEmptySlot(table.Slot(slot)));
        EXPECT_EQ(table.FindCode(keys[3]), -1);

        table.ResetSlots();
        for (int i = 0; i < THashTable::SlotCount; ++i)
            ASSERT_TRUE(THashTable::IsEmptySlot(table.Slot(i)));
        EXPECT_EQ(table.FindCode(keys[0]), -1);
    }
}

// Doubling modulo 8009 visits only 4004 slots from any start. Keys crafted to land in one
// such cycle must still all be stored and found when there are more of them than it holds.
TEST(HashTableTest, AFullProbeCycleStillStoresAndFinds)
{
    std::set<int> cycle;
    for (int h = 1; cycle.insert(h).second; h = THashTable::NextProbe(h)) {
    }
    ASSERT_EQ(cycle.size(), 4004u);

    std::vector<std::int32_t> keys;
    for (std::int32_t key = 0; keys.size() < 4089; ++key)
        if (cycle.count(THashTable::HashOf(key)) != 0)
            keys.push_back(key);
    THashTable table;
    for (std::size_t i = 0; i < keys.size(); ++i)
        table.StoreCode(keys[i], static_cast<int>(i & 0xFFF));
    for (std::size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(table.FindCode(keys[i]), static_cast<int>(i & 0xFFF)) << "key " << keys[i];
    std::int32_t missing = keys.back() + 1;
    while (cycle.count(THashTable::HashOf(missing)) == 0)
        ++missing;
    EXPECT_EQ(table.FindCode(missing), -1);
}

} // namespace
