// Item-ID lists: a run of length-prefixed elements ended by a 16-bit zero.
//
// Each element is an unsigned 16-bit little-endian byte count of the whole element (the count included),
// then its data; the terminator is a count of 0. The bytes are kept as they are in memory, on the clipboard
// and in drag and drop, and are only ever read through memcpy (the counts are unaligned).
//
// Every list operation allocates and frees through the virtual Alloc and Free, so that a subclass decides
// where list memory comes from. The base uses malloc and free.
#pragma once

#include <cstddef>
#include <cstdint>

// Opaque: a list is addressed as bytes, never as a structure.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

class CItemIDList
{
public:
    CItemIDList() = default;
    CItemIDList(const CItemIDList& other);
    CItemIDList(LPCITEMIDLIST list);

    // The virtual operations, in this order: destructor, the two icon-index forms, Alloc, Free.
    virtual ~CItemIDList();
    // The base knows no icons: -1.
    virtual int GetIconIndex(LPCITEMIDLIST list, uint32_t flags);
    // The list form applied to the held list.
    virtual int GetIconIndex(uint32_t flags);

protected:
    // A block of at least bytes bytes, or null.
    virtual void* Alloc(size_t bytes);
    virtual void Free(void* block);

public:
    CItemIDList& operator=(const CItemIDList& other);
    CItemIDList& operator=(LPCITEMIDLIST list);

    // True when data holds a whole list within bytes bytes: every element count at least 2 and inside the
    // buffer, and the terminator present. Lists from outside (clipboard, drag and drop) pass this first.
    static bool IsValid(const void* data, size_t bytes);

    // Same as assignment from a raw list; returns 1.
    int Create(LPCITEMIDLIST list);
    // Frees the held list and takes the given one without copying (it must come from this object's Alloc).
    void Attach(LPITEMIDLIST list);
    // Returns the held list, which the caller now owns, and holds none.
    LPITEMIDLIST Detach();
    void Empty();
    // True when no list is held (a list of only the terminator is not empty).
    bool IsEmpty() const;
    // Sets the pointer to null first, then frees the old list through Free.
    void FreePidl(LPITEMIDLIST& list);

    operator LPCITEMIDLIST() const;
    operator LPITEMIDLIST();
    // The address of the held pointer, for a caller to fill; the object owns what was filled in.
    operator LPITEMIDLIST*();

    // Element count (0 for null) and size with terminator (0 for null).
    static int GetPidlCount(LPCITEMIDLIST list);
    static size_t GetPidlSize(LPCITEMIDLIST list);
    // The bytes of the first count elements without terminator; when count is negative or at least the
    // element count, the whole size with terminator.
    static size_t GetPidlSize(LPCITEMIDLIST list, int count);
    int GetCount() const;
    size_t GetSize() const;
    // The element after the given one (a terminator stays where it is; null stays null).
    static LPCITEMIDLIST Next(LPCITEMIDLIST element);
    static LPITEMIDLIST Next(LPITEMIDLIST element);

    // New lists allocated through Alloc; null when allocation fails.
    LPITEMIDLIST CopyItemIDList(LPCITEMIDLIST list);
    // A zero-filled block of size bytes.
    LPITEMIDLIST CreatePidl(size_t size);
    // The first count elements and a terminator (a negative count: all); null for count 0 or a null list.
    LPITEMIDLIST CreatePidl(LPCITEMIDLIST list, int count);
    // Element index alone and a terminator; null when index is negative or not below the element count.
    LPITEMIDLIST CreateOnePidl(LPCITEMIDLIST list, int index);
    // The elements of first, then those of second, then one terminator; a null list counts as empty.
    LPITEMIDLIST ConcatPidls(LPCITEMIDLIST first, LPCITEMIDLIST second);

    // Append or prepend the list's elements to the held list (a copy when none is held); nonzero when a list
    // is held afterwards.
    int AddPidl(LPCITEMIDLIST list);
    int InsertPidlAtBegin(LPCITEMIDLIST list);
    // Appends the other object's elements; the result carries no information.
    int operator+=(const CItemIDList& other);
    int operator+=(const CItemIDList* other);
    CItemIDList operator+(const CItemIDList& other) const;

    // The producers below always return plain CItemIDList objects whose lists come from the base allocator,
    // whatever the class of the object they are called on.
    // Element index alone; an object without a list when index is out of range.
    CItemIDList GetAt(int index) const;
    CItemIDList operator[](int index) const;
    // The first count elements (-1 or above the element count: all; 0: no list).
    CItemIDList Duplicate(int count) const;
    // As Duplicate, on the heap for the caller to delete; null for count 0 or a list without elements.
    CItemIDList* DuplicatePtr(int count) const;
    // Element index alone on the heap; null when index is out of range.
    CItemIDList* DuplicateNodePtr(int index) const;
    // The last element alone when there are at least two elements, otherwise an object without a list.
    CItemIDList GetLastPidl() const;

    // Pointers into the held list; null when there is no such element.
    LPITEMIDLIST GetNodePtr(int index) const;
    LPITEMIDLIST GetLastNodePtr() const;

    // Compares two lists element by element, by their bytes: negative, 0 or positive. A shorter element
    // whose bytes begin the other sorts first, and so does a list that is a prefix of the other. Null
    // counts as a list without elements.
    static int ComparePIDL(LPCITEMIDLIST first, LPCITEMIDLIST second);
    bool operator==(const CItemIDList& other) const;

private:
    LPITEMIDLIST m_pidl = nullptr;
};
