// The entries of large folders by name, kept in memory while a storage is open, so that finding an entry by name
// costs the same whatever the number of its siblings. Per folder (by its header's address) a table maps a hash of
// the case-folded name to the addresses of the records that bore that name when they were indexed. The table only
// narrows the search: the storage reads each candidate record and compares its flags and name as a walk of the
// list would, so a record deleted since needs no update here, only a name newly written at an address does; a
// rename in place takes the old name out as well, so that renames leave no stale names behind.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CFolderNameIndex {
public:
    // Folders that have had fewer entries than this are walked: their lists are short and an index would cost
    // memory.
    static constexpr size_t kMinEntries = 32;

    // The hash of a name as it compares without case; names equal with or without case have the same.
    static uint32_t Hash(const QString& name);

    // Whether the folder's entries are indexed.
    bool Has(uint32_t folder) const { return m_folders.count(folder) != 0; }
    // Whether the folder's list was found unfit for an index since the folder was last forgotten: its lookups
    // walk the list up to the name, never to its end again.
    bool Refused(uint32_t folder) const { return m_refused.count(folder) != 0; }
    // Indexes a folder from the addresses and names of its list, in list order. A list that does not run to
    // ever higher addresses (the order of a sound file), or too long for the memory kept, is refused.
    void Build(uint32_t folder, const std::vector<std::pair<uint32_t, uint32_t>>& hashedEntries);
    // A list that could not be walked to its end: refused as well.
    void Refuse(uint32_t folder) { m_refused.insert(folder); }
    // A name written at address in an indexed folder: an entry appended behind the last one, or a record of the
    // list taken over or renamed. An entry appended at a lower address than another drops the folder's index.
    void Add(uint32_t folder, uint32_t hash, uint32_t address, bool appended);
    // The name that the record at address bore in an indexed folder, before it was renamed in place.
    void Remove(uint32_t folder, uint32_t hash, uint32_t address);
    // The addresses that may hold the name, in list order; empty when none does or the folder is not indexed.
    std::vector<uint32_t> Candidates(uint32_t folder, uint32_t hash) const;
    // Drops the folder's index, or its refusal: its next lookup walks it to its end to index it again.
    void Forget(uint32_t folder);
    void Clear();

private:
    // Open addressing over slots of (hash << 32 | address); an address is never 0, so 0 marks a free slot.
    struct STable {
        std::vector<uint64_t> cells;
        size_t used = 0;
        uint32_t lastAddress = 0;  // the highest address indexed
    };
    static uint64_t Slot(uint32_t hash, uint32_t address);
    static void Insert(STable& table, uint64_t slot);
    // Gives the table room for entries (its entries kept); false when a table that large is not kept.
    bool Resize(STable& table, size_t entries);
    void DropAllBut(const STable& kept);

    std::unordered_map<uint32_t, STable> m_folders;
    std::unordered_set<uint32_t> m_refused;
    size_t m_slots = 0;  // over every table
};
