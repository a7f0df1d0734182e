#include "FolderNameIndex.h"

#include "qzshared/CaseFold.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {
// Past this many slots over every table (8 bytes each, 32 MiB) the other folders' indexes are dropped and made
// again when those folders are searched: the memory stays bounded however many large folders a storage holds. A
// folder of more than half as many entries is not indexed.
constexpr size_t kMaxSlots = size_t(1) << 22;
constexpr size_t kFirstSlots = 64;

uint32_t HashOf(uint64_t slot)
{
    return uint32_t(slot >> 32);
}

uint32_t AddressOf(uint64_t slot)
{
    return uint32_t(slot);
}

size_t StartOf(uint32_t hash, size_t capacity)
{
    // Every bit of the hash mixed into the low ones that pick the slot.
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    return size_t(hash) & (capacity - 1);
}
}  // namespace

uint32_t CFolderNameIndex::Hash(const QString& name)
{
    uint32_t hash = 2166136261u;
    for (const QChar unit : name)
        hash = (hash ^ FoldCase(unit.unicode())) * 16777619u;
    return hash;
}

void CFolderNameIndex::Build(uint32_t folder, const std::vector<std::pair<uint32_t, uint32_t>>& hashedEntries)
{
    Forget(folder);
    uint32_t previous = 0;
    for (const auto& [hash, address] : hashedEntries) {
        if (address <= previous)
            return Refuse(folder);
        previous = address;
    }
    STable table;
    if (!Resize(table, hashedEntries.size()))
        return Refuse(folder);
    for (const auto& [hash, address] : hashedEntries)
        Insert(table, Slot(hash, address));
    table.lastAddress = previous;
    m_folders.emplace(folder, std::move(table));
}

void CFolderNameIndex::Add(uint32_t folder, uint32_t hash, uint32_t address, bool appended)
{
    const auto found = m_folders.find(folder);
    if (found == m_folders.end())
        return;
    STable& table = found->second;
    // An entry appended at a lower address than one before it breaks the agreement of list and address order.
    if (appended && address <= table.lastAddress)
        return Forget(folder);
    table.lastAddress = std::max(table.lastAddress, address);
    if (2 * (table.used + 1) > table.cells.size() && !Resize(table, table.used + 1))
        return Forget(folder);
    Insert(table, Slot(hash, address));
}

void CFolderNameIndex::Remove(uint32_t folder, uint32_t hash, uint32_t address)
{
    const auto found = m_folders.find(folder);
    if (found == m_folders.end())
        return;
    std::vector<uint64_t>& cells = found->second.cells;
    const size_t mask = cells.size() - 1;
    const uint64_t slot = Slot(hash, address);
    size_t hole = StartOf(hash, cells.size());
    for (; cells[hole] != slot; hole = (hole + 1) & mask)
        if (cells[hole] == 0)
            return;
    // The slots behind the hole in its run move up into it when they start at or before it, so that no search
    // meets a free slot before the slot it looks for.
    for (size_t at = (hole + 1) & mask; cells[at] != 0; at = (at + 1) & mask) {
        const size_t start = StartOf(HashOf(cells[at]), cells.size());
        if (((at - start) & mask) >= ((at - hole) & mask)) {
            cells[hole] = cells[at];
            hole = at;
        }
    }
    cells[hole] = 0;
    --found->second.used;
}

std::vector<uint32_t> CFolderNameIndex::Candidates(uint32_t folder, uint32_t hash) const
{
    std::vector<uint32_t> addresses;
    const auto found = m_folders.find(folder);
    if (found == m_folders.end())
        return addresses;
    const std::vector<uint64_t>& cells = found->second.cells;
    const size_t mask = cells.size() - 1;
    for (size_t at = StartOf(hash, cells.size()); cells[at] != 0; at = (at + 1) & mask)
        if (HashOf(cells[at]) == hash)
            addresses.push_back(AddressOf(cells[at]));
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

void CFolderNameIndex::Forget(uint32_t folder)
{
    m_refused.erase(folder);
    const auto found = m_folders.find(folder);
    if (found == m_folders.end())
        return;
    m_slots -= found->second.cells.size();
    m_folders.erase(found);
}

void CFolderNameIndex::Clear()
{
    m_folders.clear();
    m_refused.clear();
    m_slots = 0;
}

void CFolderNameIndex::DropAllBut(const STable& kept)
{
    for (auto at = m_folders.begin(); at != m_folders.end();)
        at = &at->second == &kept ? std::next(at) : m_folders.erase(at);
    m_slots = kept.cells.size();
}

uint64_t CFolderNameIndex::Slot(uint32_t hash, uint32_t address)
{
    return (uint64_t(hash) << 32) | address;
}

void CFolderNameIndex::Insert(STable& table, uint64_t slot)
{
    const size_t mask = table.cells.size() - 1;
    for (size_t at = StartOf(HashOf(slot), table.cells.size());; at = (at + 1) & mask) {
        if (table.cells[at] == slot)
            return;
        if (table.cells[at] == 0) {
            table.cells[at] = slot;
            ++table.used;
            return;
        }
    }
}

bool CFolderNameIndex::Resize(STable& table, size_t entries)
{
    size_t capacity = kFirstSlots;
    while (capacity < 2 * entries)
        capacity *= 2;
    if (capacity > kMaxSlots)
        return false;
    if (m_slots + capacity - table.cells.size() > kMaxSlots)
        DropAllBut(table);
    std::vector<uint64_t> old = std::exchange(table.cells, std::vector<uint64_t>(capacity, 0));
    m_slots += capacity - old.size();
    table.used = 0;
    for (const uint64_t slot : old)
        if (slot != 0)
            Insert(table, slot);
    return true;
}
