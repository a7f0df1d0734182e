// The name index's table: removing names keeps every other name findable, whatever runs of slots they share.
#include "FolderNameIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

// Many entries over few hashes and crowded slots, removed in a random order: after each removal every hash
// gives exactly the addresses that still bear it, in list order.
TEST(FolderNameIndexTest, RemovedNamesLeaveTheOthersFindable)
{
    constexpr uint32_t kFolder = 4096;
    std::mt19937 random(7);
    for (const uint32_t distinctHashes : {3u, 40u, 1000u}) {
        SCOPED_TRACE(distinctHashes);
        CFolderNameIndex index;
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        std::map<uint32_t, std::set<uint32_t>> expected;
        for (uint32_t address = 100; address < 100 + 60 * 20; address += 20) {
            const uint32_t hash = random() % distinctHashes;
            entries.emplace_back(hash, address);
            expected[hash].insert(address);
        }
        index.Build(kFolder, entries);
        ASSERT_TRUE(index.Has(kFolder));
        std::shuffle(entries.begin(), entries.end(), random);
        for (const auto& [hash, address] : entries) {
            index.Remove(kFolder, hash, address);
            index.Remove(kFolder, hash + 1, address);  // a name the record does not bear changes nothing
            expected[hash].erase(address);
            for (const auto& [each, addresses] : expected)
                ASSERT_EQ(index.Candidates(kFolder, each), std::vector<uint32_t>(addresses.begin(), addresses.end()));
        }
    }
}
