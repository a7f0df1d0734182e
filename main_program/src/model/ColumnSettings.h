// The column sets of the lists: which columns a list shows at each node level (1 the root with both
// catalogues, 2 inside a catalogue, 3 inside a volume), their widths, the sort column and direction, the
// list mode and the secondary sort order; and how they are kept in the settings under
// "Status/MultiView/Mode01" to "Mode03".
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QSettings;

// Column ids.
enum : uint32_t {
    QZ_COLUMN_NAME = 1,
    QZ_COLUMN_ALIAS = 2,
    QZ_COLUMN_LENGTH = 3,
    QZ_COLUMN_ATTRIBUTES = 4,
    QZ_COLUMN_CREATED = 5,
    QZ_COLUMN_MODIFIED = 6,
    QZ_COLUMN_USER_INDEX = 7,
    QZ_COLUMN_TYPE = 8,
    QZ_COLUMN_VOLUME_PATH = 9,
    QZ_COLUMN_SOURCE_PATH = 10,
};

enum : uint32_t {
    QZ_SORT_ASCENDING = 1,
    QZ_SORT_DESCENDING = 2,
};

// One column of a set. The key names the column in the settings and is also the caption shown. A second
// id lets one list column stand for two sort keys (Name and Type).
struct CColumnInfo {
    uint32_t id = 0;
    QString key;
    double width = 0;
    uint16_t alignment = 0;  // 0 left, 1 right
    uint32_t secondId = 0;   // 0 none
    QString secondCaption;
};

// The columns of one node level.
class CColumnSet {
public:
    CColumnSet() = default;
    explicit CColumnSet(uint32_t level) : m_level(level) {}

    uint32_t GetLevel() const { return m_level; }
    void SetLevel(uint32_t level) { m_level = level; }

    // Appends a column; 0.
    int AddColumn(uint32_t id, const QString& key, double width, uint16_t alignment, uint32_t secondId = 0,
                  const QString& secondCaption = QString());
    void SetSort(uint32_t column, uint32_t direction);
    void GetSort(uint32_t* column, uint32_t* direction) const;
    void SetListMode(uint32_t mode) { m_listMode = mode; }
    uint32_t GetListMode() const { return m_listMode; }
    void AddSortOrder(uint32_t id) { m_sortOrder.push_back(id); }
    const std::vector<uint32_t>& GetSortOrder() const { return m_sortOrder; }

    int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
    // The column at a list position; null past the end.
    CColumnInfo* GetColumnAt(int position);
    const CColumnInfo* GetColumnAt(int position) const;
    // The first column whose id or second id is id: the column (null when none) or its position (-1).
    CColumnInfo* FindColumn(uint32_t id);
    int FindColumnIndex(uint32_t id) const;
    // -1 past the end, else 0.
    int GetColumnIdAt(int position, uint32_t* id) const;
    int GetSecondColumnAt(int position, uint32_t* secondId, QString* secondCaption) const;

    // Deletes the columns and empties the secondary sort order.
    void RemoveAll();
    // Empties target, then copies every column, the level, list mode, sort and the secondary sort order.
    void CopyTo(CColumnSet* target) const;

private:
    uint32_t m_level = 0;
    uint32_t m_listMode = 2;
    uint32_t m_sortColumn = QZ_COLUMN_NAME;
    uint32_t m_sortDirection = QZ_SORT_ASCENDING;
    std::vector<CColumnInfo> m_columns;
    std::vector<uint32_t> m_sortOrder;
};

// The column sets of a data source or a list window.
class CColumnSettings {
public:
    int GetCount() const { return static_cast<int>(m_sets.size()); }
    CColumnSet* GetAt(int index) { return m_sets.at(static_cast<size_t>(index)).get(); }
    const CColumnSet* GetAt(int index) const { return m_sets.at(static_cast<size_t>(index)).get(); }
    void Add(std::unique_ptr<CColumnSet> set) { m_sets.push_back(std::move(set)); }
    void RemoveAll() { m_sets.clear(); }

    // 0 and the set of that level, or -1 and null.
    int Find(uint32_t level, CColumnSet** set) const;
    // For each set: a target without that level gets a copy; an existing one is overwritten only when asked.
    void Merge(CColumnSettings* target, bool overwrite) const;

private:
    std::vector<std::unique_ptr<CColumnSet>> m_sets;
};

// The default set of a level (1 to 3); an empty set of that level for any other.
std::unique_ptr<CColumnSet> MakeDefaultColumnSet(uint32_t level);

// Replaces settings' sets by the three levels' defaults, with the widths, sort and list mode found in the
// store. Stored values that make no sense fall back: list mode outside 1 to 5 to 2, a direction other than
// 1 or 2 to 1, a sort column that is no column (nor second id) of the set to 1, a width outside 1 to 10,000
// to the default width. The store's paths are taken from its root ("Status/MultiView/Mode01/...").
void LoadColumnSettings(QSettings& store, CColumnSettings* settings);
// Writes every set: "ModeSettings" with "SortColumn", "SortDirection", "ListCtrlMode" and "ColumnsCount",
// and per column "Width" (whole pixels) and "Alignment".
void SaveColumnSettings(QSettings& store, const CColumnSettings& settings);
