/*
 * Tests CBTree index files both through the public calls and by reading and writing the file bytes
 * directly. The BTreeIndex fixture creates one index in a temporary directory, and its helpers
 * insert, delete and walk kind/size keys and compare the results with a std::multiset model.
 * CheckIndexFile parses a closed or flushed file on its own and checks the tree and the free list,
 * so tests compare the library's view with the bytes on disk. DamagedIndex builds a three-level
 * file, alters bytes in it, and checks that every operation either succeeds or returns 0 with
 * desc.failed set. CBTree calls return 1 on success throughout.
 */
#include "qzstorage/BTree.h"

#include "qzshared/ErrorMessage.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// {kind, size, record address} of a free-space entry.
using Item = std::tuple<uint8_t, uint32_t, uint32_t>;

// Builds a kind/size key through BTreeSetKindSizeKey. As KeyEncodingLengthAndOrderPerType checks,
// the kind goes in key[0], the size follows as four little-endian bytes, and key[5..8] are zero.
// address becomes the record pointer.
ENTRY Key8(uint8_t kind, uint32_t size, uint32_t address = 0)
{
    ENTRY entry;
    BTreeSetKindSizeKey(&entry, kind, size);
    entry.recptr = address;
    return entry;
}

// Turns an entry back into the tuple the model stores, so walks can be compared with multiset
// contents.
Item ItemOf(const ENTRY& entry) { return {BTreeKeyKind(entry), BTreeKeySize(entry), entry.recptr}; }

// Little-endian 32-bit read at a byte offset with no bounds check, so callers check addresses
// against the file size first.
uint32_t U32At(const QByteArray& bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(QByteArray* bytes, qsizetype at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

// A file that cannot be opened yields an empty array, which CheckIndexFile reports as "header".
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An ASSERT inside a void helper ends only this helper on failure; the calling test goes on.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Reads an index file of type-8 keys straight from its bytes, following the documented layout only, and checks
// the tree: every block's own address, leaves exactly at the lowest level, keys in order, every block of the file
// either in the tree or on the free list.
struct Shape {
    std::string fault;  // empty when the file is sound
    // Level count as read from the descriptor.
    uint32_t levels = 0;
    size_t entries = 0;
    // Tree blocks reached by the walk, not counting the root, which lies in the header area.
    size_t blocks = 0;
    // Blocks reached through the free list.
    size_t freeBlocks = 0;
};

// Layout as read here: 25 header bytes starting with the seven magic bytes, the 1024-byte root at
// 25, then the free-list head at 25+1024, the level count at 25+1028 and the key type at 25+1032,
// ending at 1059; every later block is 1024 bytes. Example: a 4131-byte file has (4131 - 1059) /
// 1024 = 3 blocks. A failure returns a Shape whose fault names the part.
Shape CheckIndexFile(const QString& path)
{
    // A type-8 entry is a 4-byte child, a 4-byte record pointer and 9 key bytes.
    constexpr uint32_t entrySize = 17;
    const QByteArray bytes = ReadAll(path);
    Shape shape;
    if (bytes.size() < 1059 || !bytes.startsWith(QByteArray("QZIF\0\1\0", 7)))
        return {"header"};
    if ((bytes.size() - 1059) % 1024 != 0)
        return {"file length"};
    const size_t fileBlocks = static_cast<size_t>(bytes.size() - 1059) / 1024;
    shape.levels = U32At(bytes, 25 + 1028);
    // From 1 to 8 levels are accepted, and only type-8 keys can be checked here.
    if (shape.levels < 1 || shape.levels > 8 || bytes[25 + 1032] != 8)
        return {"descriptor"};
    std::set<uint32_t> seen;
    std::pair<uint8_t, uint32_t> last{0, 0};
    // Walks in key order: the child below the first entry, then each entry followed by its own
    // child. The root is level 0, so leaves sit at levels - 1. last carries the previous key
    // across blocks, so the order check covers the whole tree.
    std::function<bool(qsizetype, uint32_t)> walk = [&](qsizetype at, uint32_t level) {
        const uint32_t bend = U32At(bytes, at + 4);
        const uint32_t p0 = U32At(bytes, at + 8);
        const bool leaf = level + 1 == shape.levels;
        // Block layout: own address at 0, bytes in use at 4, first child at 8, entries from 12.
        // Bytes in use must fit 1024 - 12 = 1012 and hold whole entries. The first child is
        // 0xFFFFFFFF in leaves and only in leaves.
        if (bend > 1012 || bend % entrySize != 0 || (p0 == 0xFFFFFFFF) != leaf)
            return false;
        auto child = [&](uint32_t address) {
            // A child must start on a block boundary after the root, lie wholly inside the file,
            // not be reached twice (which catches cycles and shared blocks), and store its own
            // address.
            if (address < 1059 || (address - 1059) % 1024 != 0 || address + 1024u > static_cast<uint32_t>(bytes.size())
                || !seen.insert(address).second || U32At(bytes, address) != address)
                return false;
            return walk(address, level + 1);
        };
        if (!leaf && !child(p0))
            return false;
        for (uint32_t off = 0; off < bend; off += entrySize) {
            const qsizetype entry = at + 12 + off;
            // Kind at entry+8 and size at entry+9, compared as a pair; equal keys pass because
            // duplicates are allowed.
            const std::pair<uint8_t, uint32_t> key{static_cast<uint8_t>(bytes[entry + 8]), U32At(bytes, entry + 9)};
            if (key < last)
                return false;
            last = key;
            ++shape.entries;
            const uint32_t next = U32At(bytes, entry);
            // A leaf entry's child must be 0xFFFFFFFF, while an inner entry's child is walked.
            if (leaf ? next != 0xFFFFFFFF : !child(next))
                return false;
        }
        return true;
    };
    if (!walk(25, 0))
        return {"tree"};
    // The free list starts at 25+1024 and links through offset 0 of each free block, which holds
    // 0xFFFFFFFE at offset 8. The shared seen set also catches a block that is both free and in
    // the tree, and a cyclic list.
    for (uint32_t free = U32At(bytes, 25 + 1024); free != 0xFFFFFFFF; free = U32At(bytes, free)) {
        if (free < 1059 || free + 1024u > static_cast<uint32_t>(bytes.size()) || !seen.insert(free).second
            || U32At(bytes, free + 8) != 0xFFFFFFFE)
            return {"free list"};
        ++shape.freeBlocks;
    }
    // The root is never put in seen, so blocks counts only the blocks after the header area, as
    // fileBlocks does, and every one of them must be reached.
    shape.blocks = seen.size() - shape.freeBlocks;
    if (seen.size() != fileBlocks)
        return {"lost blocks"};
    return shape;
}

class BTreeIndex : public ::testing::Test {
protected:
    // Closes only when desc.fd shows the index still open, so tests may close it themselves or
    // leave a failed open behind.
    void TearDown() override
    {
        if (desc.fd >= 0)
            tree.Close(&desc);
    }

    // Kind/size keys, with duplicates allowed unless flags says otherwise.
    void CreateIndex(int flags = QZ_BT_DUPLICATES)
    {
        ASSERT_EQ(tree.Create(path, &desc, QZ_BT_KEY_KIND_SIZE, flags), 1);
    }

    void Reopen()
    {
        ASSERT_EQ(tree.Close(&desc), 1);
        ASSERT_EQ(tree.Open(path, &desc), 1);
    }

    int Insert(uint8_t kind, uint32_t size, uint32_t address)
    {
        ENTRY entry = Key8(kind, size, address);
        return tree.Insert(&entry, &desc);
    }

    int Delete(const Item& item)
    {
        ENTRY entry = Key8(std::get<0>(item), std::get<1>(item), std::get<2>(item));
        return tree.Delete(&entry, &desc);
    }

    std::vector<Item> WalkForward()
    {
        std::vector<Item> items;
        ENTRY entry;
        // Walks until a call returns anything other than 1; desc.failed tells a clean end from an
        // error, which would also stop the loop.
        for (int result = tree.GoFirst(&entry, &desc); result == 1; result = tree.GoNext(&entry, &desc))
            items.push_back(ItemOf(entry));
        EXPECT_FALSE(desc.failed);
        return items;
    }

    std::vector<Item> WalkBackward()
    {
        std::vector<Item> items;
        ENTRY entry;
        for (int result = tree.GoLast(&entry, &desc); result == 1; result = tree.GoPrev(&entry, &desc))
            items.push_back(ItemOf(entry));
        EXPECT_FALSE(desc.failed);
        return items;
    }

    // The entries of the index ordered by key; equal keys in any order.
    static std::vector<Item> SortedKeys(std::vector<Item> items)
    {
        // Stable sort on kind and size only, so comparing the result with the walk checks key
        // order while leaving duplicates in whatever record order the tree keeps them.
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
        });
        return items;
    }

    static std::multiset<Item> AsSet(const std::vector<Item>& items) { return {items.begin(), items.end()}; }

    // The forward walk must hold exactly the model's entries, in key order. The backward walk,
    // reversed, must equal it entry for entry, which also pins the order of duplicates in both
    // directions.
    void ExpectWalksMatch(const std::multiset<Item>& model)
    {
        const std::vector<Item> forward = WalkForward();
        EXPECT_EQ(AsSet(forward), model);
        EXPECT_EQ(SortedKeys(forward), forward) << "forward walk out of key order";
        std::vector<Item> backward = WalkBackward();
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, forward);
    }

    QTemporaryDir dir;
    // dir is declared before path, so it already exists when path is built from it.
    QString path = dir.filePath(QStringLiteral("volume.QZD"));
    CBTree tree;
    IX_DESC desc;
};

// A fresh index is exactly 1059 bytes: the magic, an empty root leaf, no free block, one level,
// key type 8 and the duplicates byte 2 at 25+1033.
TEST_F(BTreeIndex, NewFileHasHeaderAndEmptyRootAndFirstBlockFollowsIt)
{
    CreateIndex();
    ASSERT_EQ(tree.Close(&desc), 1);
    const QByteArray bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 1059);
    QByteArray expected(1059, '\0');
    expected.replace(0, 7, QByteArray("QZIF\0\1\0", 7));
    PutU32(&expected, 25 + 8, 0xFFFFFFFF);     // root: a leaf
    PutU32(&expected, 25 + 1024, 0xFFFFFFFF);  // no free block
    PutU32(&expected, 25 + 1028, 1);           // one level
    expected[25 + 1032] = 8;
    expected[25 + 1033] = 2;
    EXPECT_EQ(bytes, expected);

    ASSERT_EQ(tree.Open(path, &desc), 1);
    // Inserts until the root splits, that is, until desc.disk.nl is no longer 1.
    for (uint32_t size = 1; desc.disk.nl == 1; ++size)
        ASSERT_EQ(Insert(1, size, size * 10), 1);
    ASSERT_EQ(tree.Close(&desc), 1);
    const Shape shape = CheckIndexFile(path);
    ASSERT_EQ(shape.fault, "");
    EXPECT_EQ(shape.levels, 2u);
    EXPECT_EQ(ReadAll(path).size(), 1059 + 2 * 1024);  // the right half at 1059, the old root's copy after it
    // The block at 1059 stores its own address in its first four bytes.
    EXPECT_EQ(U32At(ReadAll(path), 1059), 1059u);
}

TEST_F(BTreeIndex, KeyEncodingLengthAndOrderPerType)
{
    // 0x01020304 is stored low byte first, so key[1] is 0x04 and key[4] is 0x01.
    ENTRY entry = Key8(2, 0x01020304, 7);
    EXPECT_EQ(entry.key[0], 2);
    EXPECT_EQ(entry.key[1], 0x04);
    EXPECT_EQ(entry.key[4], 0x01);
    EXPECT_EQ(entry.key[5] | entry.key[6] | entry.key[7] | entry.key[8], 0);

    auto le32 = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24), 0, 0, 0, 0, 0}; };
    auto dbl = [](double d) {
        std::vector<uint8_t> bytes(8);
        std::memcpy(bytes.data(), &d, 8);  // the test host is little-endian
        return bytes;
    };
    auto text = [](std::u16string s) {
        std::vector<uint8_t> bytes;
        for (char16_t c : s + u'\0') {
            bytes.push_back(uint8_t(c));
            bytes.push_back(uint8_t(c >> 8));
        }
        return bytes;
    };
    auto kind = [](uint8_t k, uint32_t size) {
        ENTRY e = Key8(k, size);
        return std::vector<uint8_t>(e.key, e.key + 9);
    };
    struct Case {
        int type;
        std::vector<uint8_t> a;
        std::vector<uint8_t> b;
        int order;
        int length;
    };
    // Each case gives a key type, the expected sign of comparing a with b, and the key length
    // taken from a. Text (type 1) ends with a zero unit counted in the length, so "abc" is 8 bytes
    // and "" is 2. Types 3 and 5 compare signed, 4 unsigned and 7 as double. Type 8 compares kind
    // first and then the size as a number, so 0x10000000 sorts above 0x0FFFFFFF even though its
    // low byte is smaller. Types 2 and 9 compare equal with length 0.
    const std::vector<Case> cases = {
        {1, text(u"abc"), text(u"abd"), -1, 8},
        {1, text(u"ab"), text(u"abc"), -1, 6},
        {1, text(u"\uE000"), text(u"z"), 1, 4},  // code units compare unsigned
        {1, text(u""), text(u""), 0, 2},
        {3, le32(0xFFFFFFFF), le32(1), -1, 4},   // -1 < 1
        {5, le32(0x80000000), le32(0), -1, 4},
        {4, le32(0xFFFFFFFF), le32(1), 1, 4},
        {6, le32(7), le32(7), 0, 4},
        {7, dbl(-2.5), dbl(1.0), -1, 8},
        {7, dbl(3.0), dbl(3.0), 0, 8},
        {8, kind(1, 5000), kind(2, 1), -1, 9},
        {8, kind(1, 0x10000000), kind(1, 0x0FFFFFFF), 1, 9},
        {2, le32(1), le32(2), 0, 0},
        {9, le32(1), le32(2), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(CBTree::_KeyCompare(c.type, c.a.data(), c.b.data())), c.order);
        // Swapping the arguments must flip the sign.
        EXPECT_EQ(sign(CBTree::_KeyCompare(c.type, c.b.data(), c.a.data())), -c.order);
        EXPECT_EQ(CBTree::_GetKeyLen(c.type, c.a.data(), c.a.size()), c.length);
    }
    // A text key with no zero unit within the available bytes, and a type-8 key given only 8 of
    // its 9 bytes, both get length -1.
    const std::vector<uint8_t> unterminated(QZ_BT_MAX_KEY + 8, 'x');
    EXPECT_EQ(CBTree::_GetKeyLen(1, unterminated.data(), unterminated.size()), -1);
    EXPECT_EQ(CBTree::_GetKeyLen(8, unterminated.data(), 8), -1);
}

// FindExact matches key and record pointer together. Delete removes the one entry matching both,
// so a second Delete of it returns 0. Find then matches on the key alone and finds the entry that
// remains.
TEST_F(BTreeIndex, DuplicatesAreKeptFoundExactlyAndDeletedOneByOne)
{
    CreateIndex();
    ASSERT_EQ(Insert(1, 100, 0xA), 1);
    ASSERT_EQ(Insert(1, 100, 0xB), 1);
    ENTRY entry = Key8(1, 100, 0xB);
    ASSERT_EQ(tree.FindExact(&entry, &desc), 1);
    EXPECT_EQ(entry.recptr, 0xBu);
    entry = Key8(1, 100, 0xC);
    EXPECT_EQ(tree.FindExact(&entry, &desc), 0);
    EXPECT_FALSE(desc.failed);

    EXPECT_EQ(Delete({1, 100, 0xA}), 1);
    EXPECT_EQ(Delete({1, 100, 0xA}), 0);
    entry = Key8(1, 100);
    ASSERT_EQ(tree.Find(&entry, &desc), 1);
    EXPECT_EQ(entry.recptr, 0xBu);
    EXPECT_EQ(WalkForward(), (std::vector<Item>{{1, 100, 0xB}}));
}

// Without QZ_BT_DUPLICATES a repeated key is refused with 0, yet desc.failed stays false because a
// refusal is not an error, and the first record is kept.
TEST_F(BTreeIndex, WithoutDuplicatesAnExistingKeyIsRefusedUnchanged)
{
    CreateIndex(0);
    ASSERT_EQ(Insert(1, 100, 0xA), 1);
    EXPECT_EQ(Insert(1, 100, 0xB), 0);
    EXPECT_FALSE(desc.failed);
    EXPECT_EQ(WalkForward(), (std::vector<Item>{{1, 100, 0xA}}));
}

// Locate returns 1 for an exact key, 0 with entry set to the next larger entry, and QZ_BT_END past
// the last one. {0, 99999} lands on {1, 40} because kind is compared before size.
TEST_F(BTreeIndex, LocateGivesTheKeyOrTheNextEntryOrTheEnd)
{
    CreateIndex();
    ASSERT_EQ(Insert(1, 40, 0x40), 1);
    ASSERT_EQ(Insert(1, 60, 0x60), 1);
    struct Case {
        uint8_t kind;
        uint32_t size;
        int result;
        Item found;
    };
    const Case cases[] = {
        {1, 50, 0, {1, 60, 0x60}},
        {1, 40, 1, {1, 40, 0x40}},
        {1, 60, 1, {1, 60, 0x60}},
        {0, 99999, 0, {1, 40, 0x40}},
        {1, 61, QZ_BT_END, {}},
        {2, 0, QZ_BT_END, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << "/" << c.size);
        ENTRY entry = Key8(c.kind, c.size);
        ASSERT_EQ(tree.Locate(&entry, &desc), c.result);
        EXPECT_FALSE(desc.failed);
        if (c.result != QZ_BT_END) {
            EXPECT_EQ(ItemOf(entry), c.found);
        }
    }
    ENTRY entry = Key8(1, 50);
    // Find, unlike Locate, reports a missing key as 0.
    EXPECT_EQ(tree.Find(&entry, &desc), 0);
    // Locate leaves the position on what it returned.
    entry = Key8(1, 41);
    ASSERT_EQ(tree.Locate(&entry, &desc), 0);
    ASSERT_EQ(tree.GoPrev(&entry, &desc), 1);
    EXPECT_EQ(ItemOf(entry), (Item{1, 40, 0x40}));
    EXPECT_EQ(tree.GoPrev(&entry, &desc), QZ_BT_END);
}

TEST_F(BTreeIndex, EmptyIndexWalksToTheEnd)
{
    CreateIndex();
    ENTRY entry;
    EXPECT_EQ(tree.GoFirst(&entry, &desc), QZ_BT_END);
    EXPECT_EQ(tree.GoLast(&entry, &desc), QZ_BT_END);
    EXPECT_EQ(tree.GoNext(&entry, &desc), QZ_BT_END);
    EXPECT_EQ(tree.GoPrev(&entry, &desc), QZ_BT_END);
    EXPECT_FALSE(desc.failed);
}

// Each descending key goes in at the front. The loop stops at the first root split, so the walk
// holds 100000 - size entries, ascending from size.
TEST_F(BTreeIndex, DescendingInsertsSplitTheRootAndWalkAscending)
{
    CreateIndex();
    uint32_t size = 100000;
    while (desc.disk.nl < 2) {
        --size;
        ASSERT_EQ(Insert(1, size, size), 1);
    }
    const std::vector<Item> items = WalkForward();
    ASSERT_EQ(items.size(), 100000 - size);
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i], (Item{1, size + i, size + i}));
    // Insert leaves the position on the new entry.
    ASSERT_EQ(Insert(1, 99999 + 10, 7), 1);
    ENTRY entry;
    // GoPrev from the largest key, just inserted, reaches the previous largest, 99999.
    ASSERT_EQ(tree.GoPrev(&entry, &desc), 1);
    EXPECT_EQ(ItemOf(entry), (Item{1, 99999, 99999}));
}

// Random inserts and deletes against a model, across several levels, with duplicates and reopening.
TEST_F(BTreeIndex, RandomOperationsMatchAModelAcrossLevelsAndReopening)
{
    CreateIndex();
    // A fixed seed makes failures reproducible. Kinds 1 and 2, sizes below 3000 and record
    // pointers below 4 produce repeated identical entries, which the multiset counts.
    std::mt19937 random(1234);
    std::multiset<Item> model;
    auto randomItem = [&] {
        return Item{uint8_t(1 + random() % 2), uint32_t(random() % 3000), uint32_t(random() % 4)};
    };
    for (int i = 0; i < 9000; ++i) {
        const Item item = randomItem();
        ASSERT_EQ(Insert(std::get<0>(item), std::get<1>(item), std::get<2>(item)), 1);
        model.insert(item);
    }
    // 9000 entries must reach at least three levels, so inner blocks split too.
    EXPECT_GE(desc.disk.nl, 3u);
    ExpectWalksMatch(model);

    Reopen();
    ExpectWalksMatch(model);
    for (int i = 0; i < 6000; ++i) {
        const Item item = randomItem();
        // Looked up before the change; erase(at) removes a single copy, matching a single tree
        // Delete.
        const auto at = model.find(item);
        if (i % 3 == 0) {
            ASSERT_EQ(Insert(std::get<0>(item), std::get<1>(item), std::get<2>(item)), 1);
            model.insert(item);
        } else {
            // Deleting an entry the model lacks must return 0.
            ASSERT_EQ(Delete(item), at == model.end() ? 0 : 1) << i;
            if (at != model.end())
                model.erase(at);
        }
        ASSERT_FALSE(desc.failed) << i;
        if (i % 100 == 0) {
            ENTRY entry = Key8(std::get<0>(item), std::get<1>(item));
            // Locate must land on the model's first entry whose key is not below the searched key,
            // and return 1 only when that key equals the searched one.
            const auto next = std::find_if(model.begin(), model.end(), [&](const Item& m) {
                return std::tie(std::get<0>(m), std::get<1>(m)) >= std::tie(std::get<0>(item), std::get<1>(item));
            });
            const int result = tree.Locate(&entry, &desc);
            if (next == model.end()) {
                EXPECT_EQ(result, QZ_BT_END);
            } else {
                // The bool comparison converts to 1 or 0, matching Locate's result.
                EXPECT_EQ(result, std::get<1>(*next) == std::get<1>(item) && std::get<0>(*next) == std::get<0>(item));
                EXPECT_EQ(BTreeKeySize(entry), std::get<1>(*next));
                // Turning back and forth returns to the same entry, wherever in the tree it lies.
                const Item located = ItemOf(entry);
                if (tree.GoPrev(&entry, &desc) == 1) {
                    ASSERT_EQ(tree.GoNext(&entry, &desc), 1);
                    EXPECT_EQ(ItemOf(entry), located);
                }
            }
        }
    }
    ExpectWalksMatch(model);
    ASSERT_EQ(tree.Close(&desc), 1);
    const Shape shape = CheckIndexFile(path);
    ASSERT_EQ(shape.fault, "");
    EXPECT_EQ(shape.entries, model.size());
}

// i * 7 % 5000 visits every size from 0 to 4999 exactly once, because 7 and 5000 share no factor.
TEST_F(BTreeIndex, DeletingEverythingCollapsesAndFreedBlocksAreReused)
{
    CreateIndex();
    std::vector<Item> items;
    for (uint32_t i = 0; i < 5000; ++i)
        items.push_back({uint8_t(1), i * 7 % 5000, i});
    for (const Item& item : items)
        ASSERT_EQ(Insert(std::get<0>(item), std::get<1>(item), std::get<2>(item)), 1);
    ASSERT_GE(desc.disk.nl, 3u);
    // Flushing writes back the cached blocks, so the file size reflects every block in use.
    ASSERT_EQ(tree.BufferFlush(&desc), 1);
    const qsizetype grownTo = ReadAll(path).size();

    std::vector<Item> shuffled = items;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(99));
    for (const Item& item : shuffled)
        ASSERT_EQ(Delete(item), 1);
    // Deleting every entry leaves a single level, and every block after the header area must then
    // be on the free list.
    EXPECT_EQ(desc.disk.nl, 1u);
    EXPECT_TRUE(WalkForward().empty());
    ASSERT_EQ(tree.BufferFlush(&desc), 1);
    Shape shape = CheckIndexFile(path);
    ASSERT_EQ(shape.fault, "");
    EXPECT_EQ(shape.blocks, 0u);
    EXPECT_EQ(shape.freeBlocks, static_cast<size_t>(grownTo - 1059) / 1024);

    // The same insertions again need the same blocks, all of which come from the free list.
    for (const Item& item : items)
        ASSERT_EQ(Insert(std::get<0>(item), std::get<1>(item), std::get<2>(item)), 1);
    ASSERT_EQ(tree.Close(&desc), 1);
    EXPECT_EQ(ReadAll(path).size(), grownTo);
    shape = CheckIndexFile(path);
    ASSERT_EQ(shape.fault, "");
    EXPECT_EQ(shape.entries, items.size());
}

// The duplicates setting is stored in the file and restored by Open. Create on the same path
// truncates the file, and its flags replace the old ones.
TEST_F(BTreeIndex, ReopenKeepsDuplicatesAllowedAndCreateTruncates)
{
    CreateIndex();
    ASSERT_EQ(Insert(1, 5, 1), 1);
    Reopen();
    EXPECT_TRUE(desc.duplicates);
    EXPECT_EQ(Insert(1, 5, 2), 1);
    EXPECT_EQ(WalkForward().size(), 2u);
    ASSERT_EQ(tree.Close(&desc), 1);

    CreateIndex(0);
    EXPECT_TRUE(WalkForward().empty());
    ASSERT_EQ(tree.Close(&desc), 1);
    ASSERT_EQ(tree.Open(path, &desc), 1);
    EXPECT_FALSE(desc.duplicates);
}

// Each text key is 1 to 62 copies of a random lowercase letter followed by an uppercase letter, so
// lengths vary widely. u16string ordering compares code units, as the tree does.
TEST_F(BTreeIndex, TextKeysOfMixedLengthsSurviveInsertAndDelete)
{
    ASSERT_EQ(tree.Create(path, &desc, QZ_BT_KEY_STRING, QZ_BT_DUPLICATES), 1);
    std::mt19937 random(5);
    std::vector<std::u16string> texts;
    for (int i = 0; i < 1500; ++i)
        texts.push_back(std::u16string(1 + random() % 62, char16_t(u'a' + random() % 26)) + char16_t(u'A' + i % 26));
    auto entryOf = [](const std::u16string& text, uint32_t address) {
        ENTRY entry;
        for (size_t i = 0; i < text.size(); ++i) {
            // Code units are stored low byte first.
            entry.key[2 * i] = uint8_t(text[i]);
            entry.key[2 * i + 1] = uint8_t(text[i] >> 8);
        }
        entry.recptr = address;
        return entry;
    };
    for (size_t i = 0; i < texts.size(); ++i) {
        ENTRY entry = entryOf(texts[i], uint32_t(i));
        ASSERT_EQ(tree.Insert(&entry, &desc), 1);
    }
    EXPECT_GE(desc.disk.nl, 3u);
    std::vector<std::u16string> sorted = texts;
    std::sort(sorted.begin(), sorted.end());
    auto walk = [&] {
        std::vector<std::u16string> seen;
        ENTRY entry;
        for (int r = tree.GoFirst(&entry, &desc); r == 1; r = tree.GoNext(&entry, &desc))
            seen.emplace_back(reinterpret_cast<const char16_t*>(entry.key));  // the test host is little-endian
        return seen;
    };
    EXPECT_EQ(walk(), sorted);
    // Deletes the entries at even indices, each by key and record pointer, so only the odd-index
    // texts remain.
    for (size_t i = 0; i < texts.size(); i += 2) {
        ENTRY entry = entryOf(texts[i], uint32_t(i));
        ASSERT_EQ(tree.Delete(&entry, &desc), 1) << i;
    }
    sorted.clear();
    for (size_t i = 1; i < texts.size(); i += 2)
        sorted.push_back(texts[i]);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(walk(), sorted);

    ENTRY unterminated;
    // A key made entirely of 'x' has no zero unit, so Insert rejects it and sets desc.failed.
    std::memset(unterminated.key, 'x', sizeof unterminated.key);
    EXPECT_EQ(tree.Insert(&unterminated, &desc), 0);
    EXPECT_TRUE(desc.failed);
}

// Same encoding as the text lambda above: UTF-16, low byte first, ending with a zero unit.
QByteArray TextKey(const QString& text)
{
    QByteArray bytes;
    for (QChar c : text + QChar(0)) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// One block as stored: own address, bytes in use, child below the first entry, then {child, record, key} entries.
QByteArray BlockBytes(uint32_t own, uint32_t p0, const std::vector<std::tuple<uint32_t, uint32_t, QByteArray>>& entries)
{
    QByteArray data;
    for (const auto& [child, record, key] : entries) {
        QByteArray entry(8, '\0');
        PutU32(&entry, 0, child);
        PutU32(&entry, 4, record);
        data += entry + key;
    }
    QByteArray block(1024, '\0');
    PutU32(&block, 0, own);
    // Bytes in use count the entries only; the block is zero past them.
    PutU32(&block, 4, static_cast<uint32_t>(data.size()));
    PutU32(&block, 8, p0);
    block.replace(12, data.size(), data);
    return block;
}

// A file laid out byte by byte: a root full of short text keys over one-entry leaves of long keys. Deleting a
// root entry brings up a longer successor that the root cannot hold, so the root splits.
TEST_F(BTreeIndex, AssembledTextFileReadsAndSplitsWhenASuccessorIsLonger)
{
    // Each separator "kNN" is 3 units plus the zero unit, so 8 key bytes after the 8-byte child
    // and record fields make a 16-byte entry.
    const int separators = 63;  // 63 entries of 16 bytes: 1008 bytes in use
    auto leafAddress = [](int i) { return static_cast<uint32_t>(1059 + 1024 * i); };
    std::vector<QString> expected{QStringLiteral("a")};
    std::vector<std::tuple<uint32_t, uint32_t, QByteArray>> rootEntries;
    // Leaf 0 at 1059 holds "a", which sorts below every separator. Leaf i+1 holds its separator
    // followed by 50 'x', which sorts right after that separator.
    QByteArray leaves = BlockBytes(leafAddress(0), 0xFFFFFFFF, {{0xFFFFFFFF, 0, TextKey(expected[0])}});
    for (int i = 0; i < separators; ++i) {
        const QString separator = QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0'));
        const QString below = separator + QString(50, QLatin1Char('x'));
        rootEntries.push_back({leafAddress(i + 1), uint32_t(100 + i), TextKey(separator)});
        leaves += BlockBytes(leafAddress(i + 1), 0xFFFFFFFF, {{0xFFFFFFFF, uint32_t(200 + i), TextKey(below)}});
        expected.push_back(separator);
        expected.push_back(below);
    }
    QByteArray file(25, '\0');
    file.replace(0, 7, QByteArray("QZIF\0\1\0", 7));
    // The root's own address is 0, and its first child is leaf 0.
    file += BlockBytes(0, leafAddress(0), rootEntries);
    // Descriptor: no free block, two levels, text keys, duplicates allowed.
    QByteArray tail(10, '\0');
    PutU32(&tail, 0, 0xFFFFFFFF);
    PutU32(&tail, 4, 2);
    tail[8] = QZ_BT_KEY_STRING;
    tail[9] = QZ_BT_DUPLICATES;
    file += tail + leaves;
    WriteAll(path, file);

    auto walk = [&](bool backwards) {
        std::vector<QString> seen;
        ENTRY entry;
        int r = backwards ? tree.GoLast(&entry, &desc) : tree.GoFirst(&entry, &desc);
        for (; r == 1; r = backwards ? tree.GoPrev(&entry, &desc) : tree.GoNext(&entry, &desc))
            seen.push_back(QString::fromUtf16(reinterpret_cast<const char16_t*>(entry.key)));
        EXPECT_FALSE(desc.failed);
        if (backwards)
            std::reverse(seen.begin(), seen.end());
        return seen;
    };
    ASSERT_EQ(tree.Open(path, &desc), 1);
    EXPECT_EQ(walk(false), expected);

    ENTRY entry;
    entry.recptr = 100;
    const QByteArray key = TextKey(QStringLiteral("k00"));
    std::memcpy(entry.key, key.constData(), key.size());
    // Deleting "k00" with record 100 from the root replaces it with the successor from its right
    // leaf. That successor is 53 letters plus the zero unit, a 108-byte key and a 116-byte entry,
    // so the root would need 1008 - 16 + 116 = 1108 bytes. That is above 1012, so the root splits
    // and a third level appears.
    ASSERT_EQ(tree.Delete(&entry, &desc), 1);
    // Removes "k00", which sits at index 1 right after "a".
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(desc.disk.nl, 3u);
    EXPECT_EQ(walk(false), expected);
    Reopen();
    // Walking backwards after reopening checks that the split blocks were written out correctly.
    EXPECT_EQ(walk(true), expected);
}

// Two index files share the eight cache slots; blocks written back for one never land in the other.
TEST_F(BTreeIndex, TwoFilesShareTheCacheWithoutMixingBlocks)
{
    // Because 3001 is prime, the sizes i * 13 % 3001 and i * 17 % 3001 are distinct within each
    // file. The kinds also differ, 1 against 2, so a block written into the wrong file shows up as
    // a wrong entry in either check.
    CreateIndex();
    IX_DESC other;
    const QString otherPath = dir.filePath(QStringLiteral("other.QZD"));
    ASSERT_EQ(tree.Create(otherPath, &other, QZ_BT_KEY_KIND_SIZE, QZ_BT_DUPLICATES), 1);
    std::multiset<Item> model;
    for (uint32_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(Insert(1, i * 13 % 3001, i), 1);
        model.insert({1, i * 13 % 3001, i});
        ENTRY entry = Key8(2, i * 17 % 3001, i);
        ASSERT_EQ(tree.Insert(&entry, &other), 1);
    }
    ASSERT_EQ(tree.Close(&other), 1);
    Reopen();
    ExpectWalksMatch(model);
    const Shape shape = CheckIndexFile(otherPath);
    ASSERT_EQ(shape.fault, "");
    EXPECT_EQ(shape.entries, 3000u);
}

// While the first descriptor holds the file, a second Open and a second Create both fail and leave
// fd at -1; after Close, the second Open succeeds.
TEST_F(BTreeIndex, SecondOpenOfALockedFileFails)
{
    CreateIndex();
    CBTree second;
    IX_DESC secondDesc;
    EXPECT_EQ(second.Open(path, &secondDesc), 0);
    EXPECT_EQ(second.Create(path, &secondDesc, QZ_BT_KEY_KIND_SIZE, 0), 0);
    EXPECT_EQ(secondDesc.fd, -1);
    ASSERT_EQ(Insert(1, 1, 1), 1);
    ASSERT_EQ(tree.Close(&desc), 1);
    ASSERT_EQ(second.Open(path, &secondDesc), 1);
    EXPECT_EQ(second.Close(&secondDesc), 1);
}

// Damaged files: every operation ends (0 with failed set, or a refused open); nothing loops or reads past the end.
class DamagedIndex : public BTreeIndex {
protected:
    // 6000 ascending keys give exactly three levels. rootChild is the root's first child, read
    // from 25+8, and leftmostLeaf is that child's first child.
    void SetUp() override
    {
        CreateIndex();
        for (uint32_t i = 0; i < 6000; ++i)
            ASSERT_EQ(Insert(1, i, i), 1);
        ASSERT_EQ(desc.disk.nl, 3u);
        ASSERT_EQ(tree.Close(&desc), 1);
        bytes = ReadAll(path);
        rootChild = U32At(bytes, 25 + 8);
        leftmostLeaf = U32At(bytes, rootChild + 8);
    }

    QByteArray bytes;
    uint32_t rootChild = 0;
    uint32_t leftmostLeaf = 0;
};

TEST_F(DamagedIndex, OpenRefusesBadHeaderOrDescriptor)
{
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> damage;
    };
    // Every case must make Open return 0, leave fd at -1 and send an error message with the
    // expected text to the receiver.
    const Case cases[] = {
        {"bad magic", [](QByteArray& b) { b[0] = 'X'; }},
        {"no levels", [](QByteArray& b) { PutU32(&b, 25 + 1028, 0); }},
        {"nine levels", [](QByteArray& b) { PutU32(&b, 25 + 1028, 9); }},
        {"absurd levels", [](QByteArray& b) { PutU32(&b, 25 + 1028, 0x7FFFFFFF); }},
        {"root bytes in use too large", [](QByteArray& b) { PutU32(&b, 25 + 4, 2000); }},
        {"root child is the root", [](QByteArray& b) { PutU32(&b, 25 + 8, 0); }},
        {"short file", [](QByteArray& b) { b.truncate(1000); }},
    };
    CErrorMessage last;
    QObject context;
    SetErrorMessageReceiver(&context, [&](const CErrorMessage& message) { last = message; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray damaged = bytes;
        c.damage(damaged);
        WriteAll(path, damaged);
        EXPECT_EQ(tree.Open(path, &desc), 0);
        EXPECT_EQ(desc.fd, -1);
        EXPECT_TRUE(last.Text().contains(QStringLiteral("Error While Reading File - Record Number")));
    }
    ClearErrorMessageReceiver();
    // With the receiver cleared, a file whose magic letters are lowercase must still open.
    bytes.replace(0, 4, "qzif");
    WriteAll(path, bytes);
    EXPECT_EQ(tree.Open(path, &desc), 1);
}

TEST_F(DamagedIndex, WalksAndChangesFailCleanlyOnBadBlocks)
{
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> damage;
    };
    // The damage lies below the root, so Open succeeds and each later call must return 0 with
    // desc.failed set. pastEnd is five blocks beyond the end of the file.
    const uint32_t pastEnd = static_cast<uint32_t>(bytes.size()) + 5 * 1024;
    const Case cases[] = {
        {"child past the end", [&](QByteArray& b) { PutU32(&b, rootChild + 8, pastEnd); }},
        {"child into the header", [&](QByteArray& b) { PutU32(&b, rootChild + 8, 100); }},
        {"child is its own parent", [&](QByteArray& b) { PutU32(&b, rootChild + 8, rootChild); }},
        {"child is a leaf one level early", [&](QByteArray& b) { PutU32(&b, 25 + 8, leftmostLeaf); }},
        {"fewer levels than the tree", [&](QByteArray& b) { PutU32(&b, 25 + 1028, 2); }},
        {"more levels than the tree", [&](QByteArray& b) { PutU32(&b, 25 + 1028, 4); }},
        {"leaf bytes in use too large", [&](QByteArray& b) { PutU32(&b, leftmostLeaf + 4, 5000); }},
        {"leaf own address wrong", [&](QByteArray& b) { PutU32(&b, leftmostLeaf, leftmostLeaf + 1024); }},
        {"leaf cut off", [&](QByteArray& b) { b.truncate(leftmostLeaf + 100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray damaged = bytes;
        c.damage(damaged);
        WriteAll(path, damaged);
        ASSERT_EQ(tree.Open(path, &desc), 1);
        ENTRY entry;
        EXPECT_EQ(tree.GoFirst(&entry, &desc), 0);
        EXPECT_TRUE(desc.failed);
        entry = Key8(1, 0);
        EXPECT_EQ(tree.Locate(&entry, &desc), 0);
        EXPECT_TRUE(desc.failed);
        EXPECT_EQ(Insert(1, 0, 77), 0);
        EXPECT_EQ(Delete({1, 0, 0}), 0);
        EXPECT_TRUE(desc.failed);
        entry = Key8(1, 5999);  // the end of the tree may still be sound
        const int result = tree.Locate(&entry, &desc);
        // The path to the largest key may avoid the damaged block and find it, or else the call
        // fails with failed set.
        EXPECT_TRUE(result == 1 || (result == 0 && desc.failed));
        tree.Close(&desc);
    }
}

// Random damage to block headers, entries and the descriptor: under the sanitizers, opening, walking, looking up,
// inserting and deleting end without reading out of bounds, and every single step returns.
TEST_F(DamagedIndex, BoundedMutationFuzzNeverCrashes)
{
    // Fixed seed; 150 rounds of one to three changes each.
    std::mt19937 random(77);
    const uint32_t blocks = static_cast<uint32_t>((bytes.size() - 1059) / 1024);
    for (int round = 0; round < 150; ++round) {
        QByteArray damaged = bytes;
        for (int change = 1 + random() % 3; change > 0; --change) {
            const uint32_t block = random() % (blocks + 1);
            // Block 0 is the root at 25, and block n lies at 1059 + (n - 1) * 1024. Entry child
            // fields sit 17 bytes apart from offset 12, and the rewritten children point at block
            // boundaries up to two blocks past the end.
            const qsizetype base = block == 0 ? 25 : 1059 + qsizetype(block - 1) * 1024;
            switch (random() % 4) {
            case 0:  // a header field of a block gets a nearby or arbitrary value
                PutU32(&damaged, base + 4 * (random() % 3), random() % 2 ? uint32_t(random()) : uint32_t(random() % 200000));
                break;
            case 1:  // a child address inside the entries
                PutU32(&damaged, base + 12 + 17 * (random() % 59), 1059 + 1024 * (random() % (blocks + 3)));
                break;
            case 2:  // the free list or the level count
                PutU32(&damaged, 25 + 1024 + 4 * (random() % 2), random() % 2 ? uint32_t(random() % 10) : uint32_t(random()));
                break;
            default:  // any byte
                damaged[random() % damaged.size()] = static_cast<char>(random());
                break;
            }
        }
        WriteAll(path, damaged);
        // A refused Open is an accepted outcome and skips the round.
        if (tree.Open(path, &desc) != 1)
            continue;
        ENTRY entry;
        int steps = 0;
        // steps caps the walks at 20000 forward and 40000 in all, so a cyclic tree ends the round
        // instead of holding up the test.
        for (int r = tree.GoFirst(&entry, &desc); r == 1 && steps < 20000; r = tree.GoNext(&entry, &desc))
            ++steps;
        for (int r = tree.GoLast(&entry, &desc); r == 1 && steps < 40000; r = tree.GoPrev(&entry, &desc))
            ++steps;
        for (uint32_t i = 0; i < 60; ++i) {
            entry = Key8(1, random() % 7000, i);
            tree.Locate(&entry, &desc);
            Insert(1, random() % 7000, i);
            Delete({1, uint32_t(random() % 6000), uint32_t(random() % 6000)});
        }
        tree.Close(&desc);
    }
}

TEST_F(DamagedIndex, ABadFreeListFailsTheInsertAndLeavesTheTreeAsItWas)
{
    PutU32(&bytes, 25 + 1024, leftmostLeaf);  // the free list claims a live block
    WriteAll(path, bytes);
    ASSERT_EQ(tree.Open(path, &desc), 1);
    uint32_t inserted = 0;
    int result = 1;
    // New largest keys are inserted while they fit existing blocks. The first insert that needs a
    // new block takes it from the bad free list and must fail. The 2000 cap bounds the loop.
    while (result == 1 && inserted < 2000) {
        result = Insert(1, 1000000 + inserted, inserted);
        inserted += result == 1;
    }
    ASSERT_EQ(result, 0);  // the first insert that needed a new block
    EXPECT_TRUE(desc.failed);
    // The tree must still hold the original 6000 entries plus those inserted before the failure,
    // and walk the same way in both directions.
    const std::vector<Item> items = WalkForward();
    EXPECT_EQ(items.size(), 6000 + inserted);
    ExpectWalksMatch(AsSet(items));
}

}  // namespace
