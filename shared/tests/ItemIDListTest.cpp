/*
 * Tests CItemIDList, which handles lists made of elements, each starting with a little-endian
 * 16-bit byte count that includes the count itself, and ended by a zero count. Static members
 * measure, count, compare and validate raw lists. An instance owns a heap copy obtained through
 * the virtual Alloc and Free, and hands out copies, prefixes, single elements and joined lists.
 * makeList builds raw images, asList views those bytes in place without copying, and bytesOf
 * copies a list back into bytes for comparison. CCountingList overrides the allocator to check
 * that every block is freed by the allocator that made it.
 */
#include "qzshared/ItemIDList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A list image: each payload becomes one element {u16 count, payload}, then the terminator.
Bytes makeList(const std::vector<std::string>& payloads)
{
    Bytes out;
    for (const std::string& payload : payloads) {
        // The count includes its own two bytes: "bcd" gives 5.
        const size_t size = payload.size() + 2;
        out.push_back(static_cast<uint8_t>(size & 0xFF));
        out.push_back(static_cast<uint8_t>(size >> 8));
        out.insert(out.end(), payload.begin(), payload.end());
    }
    // The terminating zero count, which every list image ends with.
    out.push_back(0);
    out.push_back(0);
    return out;
}

LPCITEMIDLIST asList(const Bytes& bytes)
{
    // No copy is made, so the vector must outlive every use of the pointer.
    return reinterpret_cast<LPCITEMIDLIST>(bytes.data());
}

Bytes bytesOf(LPCITEMIDLIST list)
{
    const auto* p = reinterpret_cast<const uint8_t*>(list);
    // The size includes the terminator (2 for a terminator-only list), so the result is compared
    // with makeList output as a whole.
    return Bytes(p, p + CItemIDList::GetPidlSize(list));
}

// A subclass with its own allocator that remembers which blocks it handed out.
class CCountingList : public CItemIDList
{
public:
    // Virtual calls made from the base destructor no longer reach this class's Free, so the list
    // is released here while they still do.
    ~CCountingList() override
    {
        // Free the held list with this allocator before the base destructor runs.
        Empty();
    }
    // Blocks returned by Alloc and not yet passed to Free.
    std::set<void*> live;

protected:
    void* Alloc(size_t bytes) override
    {
        void* block = std::malloc(bytes);
        live.insert(block);
        return block;
    }
    void Free(void* block) override
    {
        // erase returns 1 only for a block this Alloc handed out. A second free or a foreign block
        // fails the expectation.
        EXPECT_EQ(live.erase(block), 1u) << "freed a block this allocator did not hand out";
        std::free(block);
    }
};

} // namespace

TEST(ItemIDListTest, SizesAndCountsOfNullAndTerminatorOnly)
{
    const Bytes terminator = makeList({});
    // Null measures 0 and counts 0. A terminator-only list is 2 bytes with no elements, and an
    // object holding one is not empty.
    EXPECT_EQ(CItemIDList::GetPidlSize(nullptr), 0u);
    EXPECT_EQ(CItemIDList::GetPidlSize(asList(terminator)), 2u);
    EXPECT_EQ(CItemIDList::GetPidlCount(nullptr), 0);
    EXPECT_EQ(CItemIDList::GetPidlCount(asList(terminator)), 0);

    CItemIDList none;
    CItemIDList onlyTerminator(asList(terminator));
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(onlyTerminator.IsEmpty());
    EXPECT_EQ(onlyTerminator.GetSize(), 2u);
    EXPECT_EQ(onlyTerminator.DuplicatePtr(-1), nullptr);
}

TEST(ItemIDListTest, PrefixSizes)
{
    const Bytes list = makeList({"a", "bcd", "ef"}); // elements of 3, 5 and 4 bytes
    const struct {
        int count;
        size_t size;
    } cases[] = {{0, 0}, {1, 3}, {2, 8}, {3, 14}, {7, 14}, {-1, 14}};
    for (const auto& c : cases)
        EXPECT_EQ(CItemIDList::GetPidlSize(asList(list), c.count), c.size) << "count " << c.count;
    EXPECT_EQ(CItemIDList::GetPidlCount(asList(list)), 3);
}

TEST(ItemIDListTest, ElementsByIndex)
{
    const Bytes list = makeList({"a", "bcd", "ef"});
    CItemIDList held(asList(list));
    CItemIDList helper;
    const int count = held.GetCount();

    // Copies the element at the index into a fresh one-element list with a terminator. Indices out
    // of range give null.
    LPITEMIDLIST last = helper.CreateOnePidl(held, count - 1);
    EXPECT_EQ(bytesOf(last), makeList({"ef"}));
    helper.FreePidl(last);
    // FreePidl also sets the caller's pointer to null.
    EXPECT_EQ(last, nullptr);
    EXPECT_EQ(helper.CreateOnePidl(held, count), nullptr);
    EXPECT_EQ(helper.CreateOnePidl(held, -1), nullptr);

    EXPECT_EQ(bytesOf(held.GetAt(1)), makeList({"bcd"}));
    EXPECT_EQ(bytesOf(held[0]), makeList({"a"}));
    // GetAt with an index past the last element gives an empty object.
    EXPECT_TRUE(held.GetAt(3).IsEmpty());
    EXPECT_EQ(bytesOf(held.GetLastPidl()), makeList({"ef"}));
    // A one-element list has no last element apart from its first, so GetLastPidl gives an empty
    // object.
    EXPECT_TRUE(CItemIDList(asList(makeList({"x"}))).GetLastPidl().IsEmpty());

    const auto* first = reinterpret_cast<const uint8_t*>(held.GetNodePtr(0));
    // Node pointers point into the held list: element 1 begins 3 bytes after element 0.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(held.GetNodePtr(1)) - first, 3);
    EXPECT_EQ(held.GetNodePtr(3), nullptr);
    EXPECT_EQ(held.GetLastNodePtr(), held.GetNodePtr(2));
    EXPECT_EQ(CItemIDList().GetLastNodePtr(), nullptr);
    EXPECT_EQ(CItemIDList::Next(held.GetNodePtr(0)), held.GetNodePtr(1));

    // DuplicateNodePtr returns a heap object the caller must delete, or null for an index out of
    // range.
    std::unique_ptr<CItemIDList> node(held.DuplicateNodePtr(2));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(bytesOf(*node), makeList({"ef"}));
    EXPECT_EQ(held.DuplicateNodePtr(3), nullptr);
}

TEST(ItemIDListTest, Prefixes)
{
    CItemIDList held(asList(makeList({"a", "bcd", "ef"})));
    // Duplicate(n) keeps the first n elements. Zero gives an empty object, while -1 or a count
    // past the end gives the whole list.
    EXPECT_TRUE(held.Duplicate(0).IsEmpty());
    EXPECT_EQ(bytesOf(held.Duplicate(2)), makeList({"a", "bcd"}));
    EXPECT_EQ(bytesOf(held.Duplicate(-1)), makeList({"a", "bcd", "ef"}));
    EXPECT_EQ(bytesOf(held.Duplicate(9)), makeList({"a", "bcd", "ef"}));
    EXPECT_EQ(held.DuplicatePtr(0), nullptr);
    std::unique_ptr<CItemIDList> one(held.DuplicatePtr(1));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(bytesOf(*one), makeList({"a"}));
}

TEST(ItemIDListTest, Concatenation)
{
    const Bytes three = makeList({"a", "bcd", "ef"});
    const Bytes two = makeList({"gh", "i"});
    CItemIDList helper;
    const struct {
        const Bytes* first;
        const Bytes* second;
        Bytes expected;
    } cases[] = {
        {&three, nullptr, three},
        {nullptr, &two, two},
        {nullptr, nullptr, makeList({})},
        {&three, &two, makeList({"a", "bcd", "ef", "gh", "i"})},
    };
    for (const auto& c : cases) {
        LPITEMIDLIST joined =
            helper.ConcatPidls(c.first ? asList(*c.first) : nullptr, c.second ? asList(*c.second) : nullptr);
        EXPECT_EQ(bytesOf(joined), c.expected);
        helper.FreePidl(joined);
    }

    CItemIDList held(asList(three));
    CItemIDList other(asList(two));
    const CItemIDList sum = held + other;
    EXPECT_EQ(bytesOf(sum), makeList({"a", "bcd", "ef", "gh", "i"}));
    // operator+ builds a new object and leaves its left operand unchanged.
    EXPECT_EQ(bytesOf(held), three);

    held += other;
    EXPECT_EQ(bytesOf(held), makeList({"a", "bcd", "ef", "gh", "i"}));
    // Adding the object to itself doubles the list, 5 elements to 10, so the source must be read
    // before the old block is released.
    held += &held;
    EXPECT_EQ(held.GetCount(), 10);

    CItemIDList front(asList(two));
    EXPECT_NE(front.InsertPidlAtBegin(asList(makeList({"z"}))), 0);
    EXPECT_EQ(bytesOf(front), makeList({"z", "gh", "i"}));

    CItemIDList empty;
    // Adding null reports 0 and leaves the object empty. A successful add reports nonzero.
    EXPECT_EQ(empty.AddPidl(nullptr), 0);
    EXPECT_NE(empty.AddPidl(asList(two)), 0);
    EXPECT_EQ(bytesOf(empty), two);
}

TEST(ItemIDListTest, OwnershipAndAssignment)
{
    const Bytes list = makeList({"a", "bcd"});
    CItemIDList held(asList(list));
    CItemIDList copy(held);
    // The copy holds its own block with the same bytes.
    EXPECT_NE(static_cast<LPCITEMIDLIST>(copy), static_cast<LPCITEMIDLIST>(held));
    EXPECT_EQ(bytesOf(copy), list);

    copy = copy;
    EXPECT_EQ(bytesOf(copy), list);
    // Assigning a null list empties the object. Create then reports 1 on success.
    copy = static_cast<LPCITEMIDLIST>(nullptr);
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.Create(asList(list)), 1);
    EXPECT_EQ(bytesOf(copy), list);

    LPITEMIDLIST detached = copy.Detach();
    EXPECT_TRUE(copy.IsEmpty());
    // Attach takes the pointer back as it is, without copying it.
    copy.Attach(detached);
    EXPECT_EQ(static_cast<LPCITEMIDLIST>(copy), detached);

    // A caller may fill the held pointer; the object owns what it filled in.
    CItemIDList filled;
    // The object converts to the address of its own held pointer. Writing through that address
    // hands the new list to the object, and Empty later frees it.
    LPITEMIDLIST* slot = filled;
    *slot = filled.CopyItemIDList(asList(list));
    EXPECT_EQ(bytesOf(filled), list);
    filled.Empty();
    EXPECT_TRUE(filled.IsEmpty());
}

TEST(ItemIDListTest, SubclassAllocatorAndBaseProducers)
{
    const Bytes list = makeList({"a", "bcd", "ef"});
    auto* counting = new CCountingList;
    counting->Create(asList(list));
    // One live block after Create, and still one after AddPidl: the replaced list was freed
    // through this subclass's Free.
    EXPECT_EQ(counting->live.size(), 1u);
    counting->AddPidl(asList(makeList({"g"})));
    EXPECT_EQ(counting->live.size(), 1u) << "the old list goes back to the subclass allocator";

    // Producers return base objects whose lists the subclass allocator never saw.
    std::unique_ptr<CItemIDList> copy(counting->DuplicatePtr(-1));
    ASSERT_NE(copy, nullptr);
    // Producers return plain base objects, so their blocks come from the base allocator and never
    // appear in live.
    EXPECT_EQ(typeid(*copy), typeid(CItemIDList));
    EXPECT_EQ(counting->live.count(static_cast<LPITEMIDLIST>(*copy)), 0u);
    EXPECT_EQ(bytesOf(*copy), makeList({"a", "bcd", "ef", "g"}));
    copy.reset();
    const CItemIDList sum = *counting + *counting;
    EXPECT_EQ(sum.GetCount(), 8);
    EXPECT_EQ(counting->live.size(), 1u);
    // The destructor's Empty frees the last live block through Free.
    delete counting;
}

TEST(ItemIDListTest, BaseKnowsNoIcons)
{
    CItemIDList held(asList(makeList({"a"})));
    // The base class gives -1 for both forms.
    EXPECT_EQ(held.GetIconIndex(0u), -1);
    EXPECT_EQ(held.GetIconIndex(held, 0u), -1);
}

TEST(ItemIDListTest, CompareByElementBytes)
{
    const struct {
        std::vector<std::string> first;
        std::vector<std::string> second;
        int order;
    } cases[] = {
        {{"ab", "c"}, {"ab", "c"}, 0},
        {{"ab"}, {"ac"}, -1},
        {{"ab"}, {"a"}, 1},             // the shorter element whose bytes begin the other sorts first
        {{"ab"}, {"ab", "c"}, -1},      // a prefix sorts first
        {{"b"}, {"ab", "c"}, 1},
        {{}, {}, 0},
    };
    for (const auto& c : cases) {
        const Bytes first = makeList(c.first);
        const Bytes second = makeList(c.second);
        const int order = CItemIDList::ComparePIDL(asList(first), asList(second));
        // Only the sign of the comparison is checked: each case maps it to -1, 0 or 1.
        EXPECT_EQ((order > 0) - (order < 0), c.order);
        // Equality agrees with a zero comparison.
        EXPECT_EQ(CItemIDList(asList(first)) == CItemIDList(asList(second)), c.order == 0);
    }
    // Null compares equal to a terminator-only list and sorts before a non-empty one.
    EXPECT_EQ(CItemIDList::ComparePIDL(nullptr, asList(makeList({}))), 0);
    EXPECT_LT(CItemIDList::ComparePIDL(nullptr, asList(makeList({"a"}))), 0);
}

TEST(ItemIDListTest, ValidityOfForeignBytes)
{
    const Bytes good = makeList({"a", "bcd"});
    // Bytes after the terminator do not make a list invalid.
    EXPECT_TRUE(CItemIDList::IsValid(good.data(), good.size()));
    Bytes trailing = good;
    trailing.push_back(0x55);
    EXPECT_TRUE(CItemIDList::IsValid(trailing.data(), trailing.size()));

    const struct {
        const char* name;
        Bytes bytes;
    } bad[] = {
        {"empty buffer", {}},
        {"one byte", {0}},
        {"no terminator", {3, 0, 'a'}},
        {"element count 1", {1, 0, 0, 0}},
        {"element past the end", {9, 0, 'a', 0, 0}},
        {"terminator cut in half", {3, 0, 'a', 0}},
    };
    for (const auto& c : bad)
        EXPECT_FALSE(CItemIDList::IsValid(c.bytes.data(), c.bytes.size())) << c.name;
    // Dropping the last byte cuts the terminator in half.
    EXPECT_FALSE(CItemIDList::IsValid(good.data(), good.size() - 1));
    // Null data is rejected whatever size is given.
    EXPECT_FALSE(CItemIDList::IsValid(nullptr, 8));
}
