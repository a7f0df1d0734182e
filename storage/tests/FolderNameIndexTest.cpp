// The name index's tables: removing names keeps every other name findable, whatever runs of slots they share;
// names chosen to collide under an unkeyed hash do not collide; names hash alike where they compare alike, with or
// without case; a live entry's start shared with another is known.
#include "FolderNameIndex.h"

#include "FnvCollisions.h"

#include <QSet>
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

// Names chosen offline to share one value of an unkeyed FNV-1a hash over case-folded units, half indexed by a walk
// and half added after it: each lookup is offered its own record and hardly any other, where a shared hash would
// offer every record for each name (the storage reads and compares each one offered).
TEST(FolderNameIndexTest, NamesCollidingUnderAnUnkeyedHashAreOfferedAlone)
{
    constexpr uint32_t kFolder = 4096;
    constexpr int kNames = 512;
    const QStringList names = fnvcollisions::CollidingNames(kNames);
    ASSERT_EQ(names.size(), kNames);
    ASSERT_EQ(QSet<QString>(names.begin(), names.end()).size(), kNames);
    for (const QString& name : names)
        ASSERT_EQ(fnvcollisions::Fnv1a(name), fnvcollisions::Fnv1a(names.front())) << name.toStdString();

    CFolderNameIndex index;
    std::vector<std::pair<uint32_t, uint32_t>> walked;
    for (int i = 0; i < kNames / 2; ++i)
        walked.emplace_back(CFolderNameIndex::Hash(names[i], false), 100 + 20 * i);
    index.Build(kFolder, walked);
    for (int i = kNames / 2; i < kNames; ++i)
        index.Add(kFolder, CFolderNameIndex::Hash(names[i], false), 100 + 20 * i, true);
    size_t offered = 0;
    for (int i = 0; i < kNames; ++i) {
        const std::vector<uint32_t> candidates = index.Candidates(kFolder, CFolderNameIndex::Hash(names[i], false));
        ASSERT_NE(std::find(candidates.begin(), candidates.end(), uint32_t(100 + 20 * i)), candidates.end());
        offered += candidates.size();
    }
    EXPECT_LE(offered, size_t(kNames + 4));
}

// Names that compare alike hash alike, as the storage compares them: without case, the case-folded units; with
// case, the units as they are. Names that differ in a unit, in length or only by a letter that simple folding
// keeps apart hash apart either way (a chance of 2^-32 each to meet).
TEST(FolderNameIndexTest, NamesHashAsTheyCompare)
{
    const std::pair<QString, QString> alikeWithoutCase[] = {
        {"README.TXT", "readme.txt"}, {QString::fromUtf8("ÄÖÜ Été"), QString::fromUtf8("äöü été")},
        {QString::fromUtf8("ΣΟΦΙΑ"), QString::fromUtf8("σοφια")}, {"a", "A"}, {"MixedCase.Name", "mIXEDcASE.nAME"}};
    for (const auto& [a, b] : alikeWithoutCase) {
        EXPECT_EQ(CFolderNameIndex::Hash(a, false), CFolderNameIndex::Hash(b, false)) << a.toStdString();
        EXPECT_NE(CFolderNameIndex::Hash(a, true), CFolderNameIndex::Hash(b, true)) << a.toStdString();
        EXPECT_EQ(CFolderNameIndex::Hash(a, true), CFolderNameIndex::Hash(QString(a), true)) << a.toStdString();
    }
    const std::pair<QString, QString> apart[] = {
        {"readme.txt", "readme.txu"}, {"abcd", "abcde"}, {"abcdefgh", QString("abcdefgh") + QChar(0)}, {"", "a"},
        {QString::fromUtf8("straße"), "strasse"}, {"file0001", "file0010"}};
    for (const auto& [a, b] : apart) {
        for (const bool withCase : {false, true})
            EXPECT_NE(CFolderNameIndex::Hash(a, withCase), CFolderNameIndex::Hash(b, withCase)) << a.toStdString();
    }
}

// The starts that live entries shared when the folder was indexed, and only those, are said to be shared; a
// folder not indexed knows nothing of its starts.
TEST(FolderNameIndexTest, StartsSharedWhenIndexedAreKnown)
{
    constexpr uint32_t kFolder = 4096;
    CFolderNameIndex index;
    EXPECT_FALSE(index.Unshared(kFolder, 500));
    index.Build(kFolder, {{1, 100}, {2, 120}, {3, 140}, {4, 160}, {5, 180}}, {}, {700, 500, 900, 700, 800, 700});
    for (const uint32_t start : {500u, 800u, 900u, 1000u})
        EXPECT_TRUE(index.Unshared(kFolder, start)) << start;
    EXPECT_FALSE(index.Unshared(kFolder, 700));
    index.Forget(kFolder);
    EXPECT_FALSE(index.Unshared(kFolder, 500));
}
