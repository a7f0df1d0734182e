/*
 * Owns and edits item ID lists: runs of elements that each begin with a little-endian 16-bit size
 * counting itself, ended by a two-byte zero size. CItemIDList holds one heap list in m_pidl,
 * allocated through Alloc and released through FreePidl. Each copy, join or slice builds a new
 * zero-filled block with CreatePidl, so the terminator needs no writing, and Attach hands such a
 * block to an object that frees it later. Walks step with Next by each element's size and stop at
 * a zero size or null.
 */
#include "qzshared/ItemIDList.h"

#include "qzshared/ByteOrder.h"

#include <algorithm>
#include <utility>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kTerminatorSize = 2;

const uint8_t* bytes(LPCITEMIDLIST list)
{
    return reinterpret_cast<const uint8_t*>(list);
}

// The byte count of the element at the given address (0 for the terminator).
uint16_t elementSize(LPCITEMIDLIST element)
{
    return qz::LoadLE<uint16_t>(bytes(element));
}

// The bytes of the first count elements (all of them when count is negative), without terminator.
size_t elementBytes(LPCITEMIDLIST list, int count)
{
    size_t size = 0;
    for (int i = 0; list != nullptr && (count < 0 || i < count); ++i) {
        const uint16_t element = elementSize(list);
        // The walk ends at the terminator even when fewer than count elements were seen.
        if (element == 0)
            break;
        size += element;
        list = CItemIDList::Next(list);
    }
    return size;
}

// Element index of the list; null when there is none.
LPCITEMIDLIST elementAt(LPCITEMIDLIST list, int index)
{
    if (list == nullptr || index < 0)
        return nullptr;
    // Stops early at the terminator, and the final check turns a position on the terminator into
    // null: index 3 of a two-element list gives null.
    for (int i = 0; i < index && elementSize(list) != 0; ++i)
        list = CItemIDList::Next(list);
    return elementSize(list) != 0 ? list : nullptr;
}

} // namespace

CItemIDList::CItemIDList(const CItemIDList& other)
    : m_pidl(CopyItemIDList(other.m_pidl))
{
}

CItemIDList::CItemIDList(LPCITEMIDLIST list)
    : m_pidl(CopyItemIDList(list))
{
}

CItemIDList::~CItemIDList()
{
    FreePidl(m_pidl);
}

// Returns -1 for every list and flags, so the member form below does too.
int CItemIDList::GetIconIndex(LPCITEMIDLIST, uint32_t)
{
    return -1;
}

int CItemIDList::GetIconIndex(uint32_t flags)
{
    return GetIconIndex(m_pidl, flags);
}

void* CItemIDList::Alloc(size_t bytes)
{
    return std::malloc(bytes);
}

void CItemIDList::Free(void* block)
{
    std::free(block);
}

CItemIDList& CItemIDList::operator=(const CItemIDList& other)
{
    // Goes through the list assignment, which copies before freeing, so a = a keeps a's list.
    return *this = other.m_pidl;
}

CItemIDList& CItemIDList::operator=(LPCITEMIDLIST list)
{
    // Copy before freeing, so that assigning an object its own list keeps it.
    LPITEMIDLIST copy = CopyItemIDList(list);
    FreePidl(m_pidl);
    m_pidl = copy;
    return *this;
}

bool CItemIDList::IsValid(const void* data, size_t bytes)
{
    if (data == nullptr)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    size_t offset = 0;
    // bytes - offset cannot wrap, since offset grows only by sizes already checked to fit in bytes
    // - offset.
    while (bytes - offset >= kTerminatorSize) {
        const uint16_t size = qz::LoadLE<uint16_t>(p + offset);
        if (size == 0)
            return true;
        // A non-terminator element must at least cover its own two-byte size field.
        if (size < 2 || size > bytes - offset)
            return false;
        offset += size;
    }
    // Running out of bytes before a zero size means no terminator was found.
    return false;
}

int CItemIDList::Create(LPCITEMIDLIST list)
{
    *this = list;
    // Always 1, even when the copy came out null from a null list or a failed allocation.
    return 1;
}

void CItemIDList::Attach(LPITEMIDLIST list)
{
    // Takes the pointer as is, after freeing the current list, and frees it in turn later.
    FreePidl(m_pidl);
    m_pidl = list;
}

LPITEMIDLIST CItemIDList::Detach()
{
    // The caller receives the list and the object is left empty.
    return std::exchange(m_pidl, nullptr);
}

void CItemIDList::Empty()
{
    FreePidl(m_pidl);
}

bool CItemIDList::IsEmpty() const
{
    // A list holding only the terminator is not empty here, although GetCount gives 0 for it.
    return m_pidl == nullptr;
}

void CItemIDList::FreePidl(LPITEMIDLIST& list)
{
    if (list == nullptr)
        return;
    // The reference is nulled before the block is freed, so the member never holds a freed
    // address.
    LPITEMIDLIST old = std::exchange(list, nullptr);
    Free(old);
}

CItemIDList::operator LPCITEMIDLIST() const
{
    return m_pidl;
}

CItemIDList::operator LPITEMIDLIST()
{
    return m_pidl;
}

// Lets a function with an out-parameter store a list straight into m_pidl, which the object then
// frees.
CItemIDList::operator LPITEMIDLIST*()
{
    return &m_pidl;
}

int CItemIDList::GetPidlCount(LPCITEMIDLIST list)
{
    int count = 0;
    for (; list != nullptr && elementSize(list) != 0; list = Next(list))
        ++count;
    return count;
}

size_t CItemIDList::GetPidlSize(LPCITEMIDLIST list)
{
    return GetPidlSize(list, -1);
}

size_t CItemIDList::GetPidlSize(LPCITEMIDLIST list, int count)
{
    if (list == nullptr)
        return 0;
    const size_t size = elementBytes(list, count);
    // The terminator counts only when the whole list is covered: for three elements, count 2 gives
    // the first two elements' bytes, while count 3 or -1 adds 2.
    return count < 0 || count >= GetPidlCount(list) ? size + kTerminatorSize : size;
}

int CItemIDList::GetCount() const
{
    return GetPidlCount(m_pidl);
}

size_t CItemIDList::GetSize() const
{
    return GetPidlSize(m_pidl);
}

LPCITEMIDLIST CItemIDList::Next(LPCITEMIDLIST element)
{
    if (element == nullptr)
        return nullptr;
    // On the terminator this returns the same address, since its size is 0; callers test
    // elementSize first.
    return reinterpret_cast<LPCITEMIDLIST>(bytes(element) + elementSize(element));
}

LPITEMIDLIST CItemIDList::Next(LPITEMIDLIST element)
{
    return const_cast<LPITEMIDLIST>(Next(static_cast<LPCITEMIDLIST>(element)));
}

LPITEMIDLIST CItemIDList::CopyItemIDList(LPCITEMIDLIST list)
{
    return CreatePidl(list, -1);
}

LPITEMIDLIST CItemIDList::CreatePidl(size_t size)
{
    void* block = Alloc(size);
    if (block != nullptr)
        std::memset(block, 0, size);
    return static_cast<LPITEMIDLIST>(block);
}

LPITEMIDLIST CItemIDList::CreatePidl(LPCITEMIDLIST list, int count)
{
    // A count of 0 gives null, not a list holding only a terminator.
    if (list == nullptr || count == 0)
        return nullptr;
    // The zero-filled block's last two bytes form the terminator.
    const size_t size = elementBytes(list, count);
    LPITEMIDLIST copy = CreatePidl(size + kTerminatorSize);
    if (copy != nullptr)
        std::memcpy(copy, list, size);
    return copy;
}

LPITEMIDLIST CItemIDList::CreateOnePidl(LPCITEMIDLIST list, int index)
{
    LPCITEMIDLIST element = elementAt(list, index);
    return element != nullptr ? CreatePidl(element, 1) : nullptr;
}

LPITEMIDLIST CItemIDList::ConcatPidls(LPCITEMIDLIST first, LPCITEMIDLIST second)
{
    const size_t firstBytes = elementBytes(first, -1);
    const size_t secondBytes = elementBytes(second, -1);
    // Either input may be null or empty; the result then copies the other, and two empty inputs
    // give a lone terminator.
    LPITEMIDLIST list = CreatePidl(firstBytes + secondBytes + kTerminatorSize);
    if (list == nullptr)
        return nullptr;
    auto* out = reinterpret_cast<uint8_t*>(list);
    if (firstBytes != 0)
        std::memcpy(out, first, firstBytes);
    if (secondBytes != 0)
        std::memcpy(out + firstBytes, second, secondBytes);
    return list;
}

int CItemIDList::AddPidl(LPCITEMIDLIST list)
{
    // The joined list replaces the old one, which Attach frees; the result is nonzero whenever the
    // object holds a list afterwards.
    LPITEMIDLIST joined = m_pidl == nullptr ? CopyItemIDList(list) : ConcatPidls(m_pidl, list);
    if (joined != nullptr)
        Attach(joined);
    return m_pidl != nullptr;
}

int CItemIDList::InsertPidlAtBegin(LPCITEMIDLIST list)
{
    LPITEMIDLIST joined = m_pidl == nullptr ? CopyItemIDList(list) : ConcatPidls(list, m_pidl);
    if (joined != nullptr)
        Attach(joined);
    return m_pidl != nullptr;
}

int CItemIDList::operator+=(const CItemIDList& other)
{
    return AddPidl(other.m_pidl);
}

int CItemIDList::operator+=(const CItemIDList* other)
{
    return AddPidl(other != nullptr ? other->m_pidl : nullptr);
}

CItemIDList CItemIDList::operator+(const CItemIDList& other) const
{
    CItemIDList sum;
    sum.Attach(sum.ConcatPidls(m_pidl, other.m_pidl));
    return sum;
}

CItemIDList CItemIDList::GetAt(int index) const
{
    CItemIDList element;
    element.Attach(element.CreateOnePidl(m_pidl, index));
    return element;
}

CItemIDList CItemIDList::operator[](int index) const
{
    return GetAt(index);
}

CItemIDList CItemIDList::Duplicate(int count) const
{
    CItemIDList prefix;
    prefix.Attach(prefix.CreatePidl(m_pidl, count));
    return prefix;
}

CItemIDList* CItemIDList::DuplicatePtr(int count) const
{
    // Returns null rather than an empty object when nothing would be copied; otherwise the object
    // is allocated with new.
    if (count == 0 || GetCount() == 0)
        return nullptr;
    auto* prefix = new CItemIDList;
    prefix->Attach(prefix->CreatePidl(m_pidl, count));
    return prefix;
}

CItemIDList* CItemIDList::DuplicateNodePtr(int index) const
{
    if (elementAt(m_pidl, index) == nullptr)
        return nullptr;
    auto* element = new CItemIDList;
    element->Attach(element->CreateOnePidl(m_pidl, index));
    return element;
}

CItemIDList CItemIDList::GetLastPidl() const
{
    const int count = GetCount();
    // A one-element list yields an empty object, not its only element.
    return count >= 2 ? GetAt(count - 1) : CItemIDList();
}

LPITEMIDLIST CItemIDList::GetNodePtr(int index) const
{
    return const_cast<LPITEMIDLIST>(elementAt(m_pidl, index));
}

LPITEMIDLIST CItemIDList::GetLastNodePtr() const
{
    // On an empty list the index is -1, which elementAt turns into null.
    return GetNodePtr(GetCount() - 1);
}

int CItemIDList::ComparePIDL(LPCITEMIDLIST first, LPCITEMIDLIST second)
{
    for (;;) {
        // A null list compares like an empty one.
        const uint16_t firstSize = first != nullptr ? elementSize(first) : 0;
        const uint16_t secondSize = second != nullptr ? elementSize(second) : 0;
        // A list that ends first sorts before the other, and two ended lists are equal: (0 != 0) -
        // (5 != 0) gives -1.
        if (firstSize == 0 || secondSize == 0)
            return (firstSize != 0) - (secondSize != 0);
        // The count field is part of the element; compare the data after it.
        const int order = std::memcmp(bytes(first) + 2, bytes(second) + 2, std::min(firstSize, secondSize) - 2u);
        if (order != 0)
            return order < 0 ? -1 : 1;
        // When the shared bytes match, the shorter element sorts first, so data "ab" comes before
        // "abc".
        if (firstSize != secondSize)
            return firstSize < secondSize ? -1 : 1;
        first = Next(first);
        second = Next(second);
    }
}

bool CItemIDList::operator==(const CItemIDList& other) const
{
    return ComparePIDL(m_pidl, other.m_pidl) == 0;
}
