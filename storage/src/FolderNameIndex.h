// The entries of large folders by name, kept in memory while a storage is open, so that finding an entry by name
// costs the same whatever the number of its siblings. Per folder (by its header's address) a table maps a hash of
// the name as the storage compares names (its units as they are, or case-folded in a storage that compares without
// case) to the addresses of the records that bore that name when they were indexed. So names that differ only in
// case share a hash only where they are the same name, and a lookup is offered the records of its own name
// however many case variants of it the folder holds. The table only narrows the search: the storage reads each
// candidate record and compares its flags and name as a walk of the list would, so a record deleted since needs
// no update here, only a name newly written at an address does; a rename in place takes the old name out as
// well, so that renames leave no stale names behind.
//
// Beside the names, each table knows the deleted records of its folder with their room, so that a rename that
// moves a record finds the deleted record a walk would take without walking the list. The storage tells the
// index of each record it marks deleted and checks each record offered against the file before it takes it.
//
// Each table also knows the starts (first sector of a body, or header of a sub-folder) that live entries of its
// folder shared when it was indexed: a crash in a moving rename leaves such twins. A removal asks whether the
// entry's start was one of them, instead of walking the list for a twin; no twin arises while the folder is
// indexed, as a rename that fails between its writes drops the folder's table.
//
// The hash is keyed with a key drawn once per process, so that names on a medium cannot be chosen to share one
// hash. A table is a sorted array of (hash, address) pairs with a small open table of the pairs added since the
// array was last made; the open table is merged into the array when it holds an eighth of it. The tables of all
// folders but the largest share a budget of memory; past it the tables used longest ago are dropped, and made
// again by their folders' next lookups. The largest folder's table is never dropped for another's, whatever its
// size, so that one huge folder beside many small ones is indexed once.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <list>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CFolderNameIndex {
public:
    // Folders that have had fewer entries than this are walked: their lists are short and an index would cost
    // memory.
    static constexpr size_t kMinEntries = 32;
    // The bytes that the tables of every folder but the largest may take together.
    static constexpr size_t kBudget = size_t(32) << 20;

    explicit CFolderNameIndex(size_t budget = kBudget) : m_budget(budget) {}

    // The hash of a name as a storage compares it: with case, over its units as they are; without, over its
    // case-folded units, so that names equal without case have the same. Keyed per process: the same name hashes
    // alike within a process only.
    static uint32_t Hash(const QString& name, bool withCase);

    // Whether the folder's entries are indexed.
    bool Has(uint32_t folder) const { return m_folders.count(folder) != 0; }
    // Whether the folder's list was found unfit for an index since the folder was last forgotten: its lookups
    // walk the list up to the name, never to its end again.
    bool Refused(uint32_t folder) const { return m_refused.count(folder) != 0; }
    // Indexes a folder from the hashes and addresses of its list, in list order, the room (reserved dynamic
    // length) and address of its deleted records, and the start of each live entry that has one. A list that does
    // not run to ever higher addresses (the order of a sound file) is refused.
    void Build(uint32_t folder, const std::vector<std::pair<uint32_t, uint32_t>>& hashedEntries,
               const std::vector<std::pair<uint32_t, uint32_t>>& spareRecords = {},
               std::vector<uint32_t> liveStarts = {});
    // A list that could not be walked to its end: refused as well.
    void Refuse(uint32_t folder) { m_refused.insert(folder); }
    // A name written at address in an indexed folder: an entry appended behind the last one, or a record of the
    // list taken over or renamed. An entry appended at a lower address than another drops the folder's index.
    void Add(uint32_t folder, uint32_t hash, uint32_t address, bool appended);
    // The name that the record at address bore in an indexed folder, before it was renamed in place.
    void Remove(uint32_t folder, uint32_t hash, uint32_t address);
    // The addresses that may hold the name, in list order; empty when none does or the folder is not indexed.
    std::vector<uint32_t> Candidates(uint32_t folder, uint32_t hash);

    // A record of an indexed folder marked deleted, with its room.
    void AddSpare(uint32_t folder, uint32_t room, uint32_t address);
    // A deleted record that was taken over, or found no longer deleted.
    void DropSpare(uint32_t folder, uint32_t room, uint32_t address);
    // The deleted record of least room, then of lowest address (first in list order), at or after *room and
    // *address; false when there is none or the folder is not indexed.
    bool NextSpare(uint32_t folder, uint32_t* room, uint32_t* address);

    // Whether the folder is indexed and no two of its live entries shared the start when it was indexed: then no
    // other live entry has it.
    bool Unshared(uint32_t folder, uint32_t start) const;

    // Drops the folder's index, or its refusal: its next lookup walks it to its end to index it again.
    void Forget(uint32_t folder);
    void Clear();

    // The tables made since the index was created: each one is a walk of a folder's whole list.
    size_t Builds() const { return m_builds; }

private:
    // The recent pairs: open addressing over slots of (hash << 32 | address); an address is never 0, so 0 marks
    // a free slot.
    struct SOpenTable {
        std::vector<uint64_t> cells;
        size_t used = 0;
    };
    struct STable {
        std::vector<uint64_t> sorted;  // by hash; a slot of address 0 is a name removed since the array was made
        SOpenTable recent;
        std::set<uint64_t> spares;  // (room << 32 | address)
        std::vector<uint32_t> sharedStarts;  // sorted; nearly always empty
        uint32_t lastAddress = 0;   // the highest address indexed
        size_t bytes = 0;           // as counted in m_bytes
        std::list<uint32_t>::iterator use;
    };

    STable* Find(uint32_t folder);
    // Marks the table used last, for the choice of the tables dropped.
    void Touch(STable& table);
    // Counts the table's memory again after it changed, and drops the tables used longest ago while the tables
    // of the other folders than the largest take more than the budget.
    void Account(uint32_t folder, STable& table);
    void Merge(STable& table);
    static void Insert(SOpenTable& table, uint64_t slot);
    static void Erase(SOpenTable& table, uint64_t slot);
    static void Grow(SOpenTable& table, size_t entries);

    size_t m_budget;
    std::unordered_map<uint32_t, STable> m_folders;
    std::unordered_set<uint32_t> m_refused;
    std::list<uint32_t> m_uses;  // the indexed folders, used last first
    size_t m_bytes = 0;          // over every table
    uint32_t m_largest = 0;      // the folder of the largest table; 0 when unknown
    size_t m_builds = 0;
};
