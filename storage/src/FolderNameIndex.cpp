#include "FolderNameIndex.h"

#include "qzshared/CaseFold.h"

#include <QRandomGenerator>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {
constexpr size_t kFirstSlots = 64;
// The recent pairs are merged into the sorted array when they are more than this, and more than an eighth of it:
// each pair is copied a bounded number of times on average however large the folder grows.
constexpr size_t kMergeMin = 256;
// What one deleted record known takes in a std::set, about.
constexpr size_t kSpareBytes = 48;

uint64_t Slot(uint32_t hash, uint32_t address)
{
    return (uint64_t(hash) << 32) | address;
}

uint32_t HashOf(uint64_t slot)
{
    return uint32_t(slot >> 32);
}

uint32_t AddressOf(uint64_t slot)
{
    return uint32_t(slot);
}

bool ByHash(uint64_t a, uint64_t b)
{
    return HashOf(a) < HashOf(b);
}

size_t StartOf(uint32_t hash, size_t capacity)
{
    return size_t(hash) & (capacity - 1);
}

// SipHash-2-4 over a stream of 64-bit words.
class CSipHash {
public:
    CSipHash(uint64_t k0, uint64_t k1)
        : m_v0(k0 ^ 0x736f6d6570736575ull),
          m_v1(k1 ^ 0x646f72616e646f6dull),
          m_v2(k0 ^ 0x6c7967656e657261ull),
          m_v3(k1 ^ 0x7465646279746573ull)
    {
    }

    void Absorb(uint64_t word)
    {
        m_v3 ^= word;
        Round();
        Round();
        m_v0 ^= word;
    }

    // The last word holds the message's length in bytes in its top byte and the bytes left over below.
    uint64_t Finish(uint64_t lastWord)
    {
        Absorb(lastWord);
        m_v2 ^= 0xFF;
        for (int round = 0; round < 4; ++round)
            Round();
        return m_v0 ^ m_v1 ^ m_v2 ^ m_v3;
    }

private:
    static uint64_t Rotate(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

    void Round()
    {
        m_v0 += m_v1;
        m_v1 = Rotate(m_v1, 13);
        m_v1 ^= m_v0;
        m_v0 = Rotate(m_v0, 32);
        m_v2 += m_v3;
        m_v3 = Rotate(m_v3, 16);
        m_v3 ^= m_v2;
        m_v0 += m_v3;
        m_v3 = Rotate(m_v3, 21);
        m_v3 ^= m_v0;
        m_v2 += m_v1;
        m_v1 = Rotate(m_v1, 17);
        m_v1 ^= m_v2;
        m_v2 = Rotate(m_v2, 32);
    }

    uint64_t m_v0, m_v1, m_v2, m_v3;
};

struct SKey {
    uint64_t k0;
    uint64_t k1;
};

// Drawn once per process from the system's source of randomness.
const SKey& HashKey()
{
    static const SKey key{QRandomGenerator::system()->generate64(), QRandomGenerator::system()->generate64()};
    return key;
}
}  // namespace

uint32_t CFolderNameIndex::Hash(const QString& name, bool withCase)
{
    // The UTF-16 units, case-folded unless told otherwise, little-endian, four to a word.
    const SKey& key = HashKey();
    CSipHash hash(key.k0, key.k1);
    uint64_t word = 0;
    int units = 0;
    for (const QChar unit : name) {
        word |= uint64_t(withCase ? unit.unicode() : FoldCase(unit.unicode())) << (16 * units);
        if (++units == 4) {
            hash.Absorb(word);
            word = 0;
            units = 0;
        }
    }
    const uint64_t full = hash.Finish(word | (uint64_t(2 * name.size()) << 56));
    return uint32_t(full ^ (full >> 32));
}

void CFolderNameIndex::Build(uint32_t folder, const std::vector<std::pair<uint32_t, uint32_t>>& hashedEntries,
                             const std::vector<std::pair<uint32_t, uint32_t>>& spareRecords,
                             std::vector<uint32_t> liveStarts)
{
    Forget(folder);
    uint32_t previous = 0;
    for (const auto& [hash, address] : hashedEntries) {
        if (address <= previous)
            return Refuse(folder);
        previous = address;
    }
    ++m_builds;
    STable& table = m_folders[folder];
    table.sorted.reserve(hashedEntries.size());
    for (const auto& [hash, address] : hashedEntries)
        table.sorted.push_back(Slot(hash, address));
    std::sort(table.sorted.begin(), table.sorted.end());
    for (const auto& [room, address] : spareRecords)
        table.spares.insert(Slot(room, address));
    // The starts found more than once.
    std::sort(liveStarts.begin(), liveStarts.end());
    for (auto at = liveStarts.begin(); (at = std::adjacent_find(at, liveStarts.end())) != liveStarts.end();) {
        table.sharedStarts.push_back(*at);
        at = std::upper_bound(at, liveStarts.end(), *at);
    }
    table.lastAddress = previous;
    table.use = m_uses.insert(m_uses.begin(), folder);
    Account(folder, table);
}

void CFolderNameIndex::Add(uint32_t folder, uint32_t hash, uint32_t address, bool appended)
{
    STable* table = Find(folder);
    if (!table)
        return;
    // An entry appended at a lower address than one before it breaks the agreement of list and address order.
    if (appended && address <= table->lastAddress)
        return Forget(folder);
    table->lastAddress = std::max(table->lastAddress, address);
    Touch(*table);
    if (2 * (table->recent.used + 1) > table->recent.cells.size())
        Grow(table->recent, table->recent.used + 1);
    Insert(table->recent, Slot(hash, address));
    if (table->recent.used > std::max(kMergeMin, table->sorted.size() / 8))
        Merge(*table);
    Account(folder, *table);
}

void CFolderNameIndex::Remove(uint32_t folder, uint32_t hash, uint32_t address)
{
    STable* table = Find(folder);
    if (!table)
        return;
    const uint64_t slot = Slot(hash, address);
    Erase(table->recent, slot);
    // Left in the array as a slot of no address until the next merge: the array stays sorted by hash.
    const auto [from, to] = std::equal_range(table->sorted.begin(), table->sorted.end(), slot, ByHash);
    std::replace(from, to, slot, Slot(hash, 0));
}

std::vector<uint32_t> CFolderNameIndex::Candidates(uint32_t folder, uint32_t hash)
{
    std::vector<uint32_t> addresses;
    STable* table = Find(folder);
    if (!table)
        return addresses;
    Touch(*table);
    const auto [from, to] = std::equal_range(table->sorted.begin(), table->sorted.end(), Slot(hash, 0), ByHash);
    for (auto at = from; at != to; ++at)
        if (AddressOf(*at) != 0)
            addresses.push_back(AddressOf(*at));
    const std::vector<uint64_t>& cells = table->recent.cells;
    if (!cells.empty()) {
        const size_t mask = cells.size() - 1;
        for (size_t at = StartOf(hash, cells.size()); cells[at] != 0; at = (at + 1) & mask)
            if (HashOf(cells[at]) == hash)
                addresses.push_back(AddressOf(cells[at]));
    }
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

void CFolderNameIndex::AddSpare(uint32_t folder, uint32_t room, uint32_t address)
{
    if (STable* table = Find(folder)) {
        table->spares.insert(Slot(room, address));
        Account(folder, *table);
    }
}

void CFolderNameIndex::DropSpare(uint32_t folder, uint32_t room, uint32_t address)
{
    if (STable* table = Find(folder)) {
        table->spares.erase(Slot(room, address));
        Account(folder, *table);
    }
}

bool CFolderNameIndex::NextSpare(uint32_t folder, uint32_t* room, uint32_t* address)
{
    STable* table = Find(folder);
    if (!table)
        return false;
    Touch(*table);
    const auto next = table->spares.lower_bound(Slot(*room, *address));
    if (next == table->spares.end())
        return false;
    *room = HashOf(*next);
    *address = AddressOf(*next);
    return true;
}

bool CFolderNameIndex::Unshared(uint32_t folder, uint32_t start) const
{
    const auto found = m_folders.find(folder);
    return found != m_folders.end()
           && !std::binary_search(found->second.sharedStarts.begin(), found->second.sharedStarts.end(), start);
}

void CFolderNameIndex::Forget(uint32_t folder)
{
    m_refused.erase(folder);
    const auto found = m_folders.find(folder);
    if (found == m_folders.end())
        return;
    m_bytes -= found->second.bytes;
    m_uses.erase(found->second.use);
    m_folders.erase(found);
    if (m_largest != folder)
        return;
    // The largest table went: the next largest takes its place, so that no table of another size is taken for
    // the largest and leaves the true one to the budget.
    const auto next = std::max_element(m_folders.begin(), m_folders.end(), [](const auto& a, const auto& b) {
        return a.second.bytes < b.second.bytes;
    });
    m_largest = next == m_folders.end() ? 0 : next->first;
}

void CFolderNameIndex::Clear()
{
    m_folders.clear();
    m_refused.clear();
    m_uses.clear();
    m_bytes = 0;
    m_largest = 0;
}

CFolderNameIndex::STable* CFolderNameIndex::Find(uint32_t folder)
{
    const auto found = m_folders.find(folder);
    return found == m_folders.end() ? nullptr : &found->second;
}

void CFolderNameIndex::Touch(STable& table)
{
    m_uses.splice(m_uses.begin(), m_uses, table.use);
}

void CFolderNameIndex::Account(uint32_t folder, STable& table)
{
    const size_t bytes = sizeof(uint64_t) * (table.sorted.capacity() + table.recent.cells.size())
                         + kSpareBytes * table.spares.size() + sizeof(uint32_t) * table.sharedStarts.size();
    m_bytes = m_bytes - table.bytes + bytes;
    table.bytes = bytes;
    const STable* largest = Find(m_largest);
    if (!largest || largest->bytes < bytes) {
        m_largest = folder;
        largest = &table;
    }
    // From the table used longest ago on, passing over the one that grew and the largest.
    for (auto at = m_uses.end(); m_bytes - largest->bytes > m_budget && at != m_uses.begin();) {
        --at;
        if (*at == folder || *at == m_largest)
            continue;
        const auto victim = m_folders.find(*at);
        m_bytes -= victim->second.bytes;
        m_folders.erase(victim);
        at = m_uses.erase(at);
    }
}

void CFolderNameIndex::Merge(STable& table)
{
    std::vector<uint64_t> added;
    added.reserve(table.recent.used);
    std::copy_if(table.recent.cells.begin(), table.recent.cells.end(), std::back_inserter(added),
                 [](uint64_t slot) { return slot != 0; });
    std::sort(added.begin(), added.end());
    std::vector<uint64_t> merged;
    merged.reserve(table.sorted.size() + added.size());
    std::merge(table.sorted.begin(), table.sorted.end(), added.begin(), added.end(), std::back_inserter(merged),
               ByHash);
    merged.erase(std::remove_if(merged.begin(), merged.end(), [](uint64_t slot) { return AddressOf(slot) == 0; }),
                 merged.end());
    table.sorted = std::move(merged);
    table.recent = SOpenTable();
}

void CFolderNameIndex::Insert(SOpenTable& table, uint64_t slot)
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

void CFolderNameIndex::Erase(SOpenTable& table, uint64_t slot)
{
    std::vector<uint64_t>& cells = table.cells;
    if (cells.empty())
        return;
    const size_t mask = cells.size() - 1;
    size_t hole = StartOf(HashOf(slot), cells.size());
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
    --table.used;
}

void CFolderNameIndex::Grow(SOpenTable& table, size_t entries)
{
    size_t capacity = kFirstSlots;
    while (capacity < 2 * entries)
        capacity *= 2;
    std::vector<uint64_t> old = std::exchange(table.cells, std::vector<uint64_t>(capacity, 0));
    table.used = 0;
    for (const uint64_t slot : old)
        if (slot != 0)
            Insert(table, slot);
}
