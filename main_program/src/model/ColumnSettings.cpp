/*
 * Builds the built-in column sets of the three list levels, runs the column-set and settings
 * containers, and moves them to and from QSettings. Loading always starts from
 * MakeDefaultColumnSet, so columns, captions, second ids and the secondary sort order come from
 * the built-in table, and only widths, list mode and sort come from the store. Saving writes those
 * plus each column's alignment and a column count, which loading does not read back. CopyTo and
 * Merge copy sets by value, so a target never shares a CColumnSet with its source.
 */
#include "ColumnSettings.h"

#include <QSettings>

#include <algorithm>

namespace {

// Bound of a stored width both ways: loading ignores a larger value and saving clamps to it before
// writing whole pixels.
constexpr double kMaxWidth = 10000;

struct DefaultColumn {
    uint32_t id;
    const char* key;
    double width;
    uint16_t alignment;
    uint32_t secondId;
    const char* secondCaption;
};

struct DefaultSet {
    std::vector<DefaultColumn> columns;
    std::vector<uint32_t> sortOrder;
};

// Levels 1 to 3 map to kLevels[level - 1]; any other level gets the empty kNone, so
// MakeDefaultColumnSet(0) has no columns and no secondary sort order.
const DefaultSet& DefaultOfLevel(uint32_t level)
{
    // At level 3 the Name column carries QZ_COLUMN_TYPE as its second id, so sorting by Type finds
    // the Name column through FindColumnIndex.
    static const DefaultSet kLevels[] = {
        {{{QZ_COLUMN_NAME, "Name", 200, 0, 0, ""}}, {QZ_COLUMN_NAME}},
        {{{QZ_COLUMN_NAME, "Name", 200, 0, 0, ""},
          {QZ_COLUMN_ALIAS, "Alias", 200, 0, 0, ""},
          {QZ_COLUMN_USER_INDEX, "Index", 100, 0, 0, ""},
          {QZ_COLUMN_MODIFIED, "Date Modified", 150, 0, 0, ""}},
         {QZ_COLUMN_NAME, QZ_COLUMN_USER_INDEX, QZ_COLUMN_MODIFIED}},
        {{{QZ_COLUMN_NAME, "Name", 200, 0, QZ_COLUMN_TYPE, "Type"},
          {QZ_COLUMN_ALIAS, "Alias", 200, 0, 0, ""},
          {QZ_COLUMN_LENGTH, "Length", 100, 1, 0, ""},
          {QZ_COLUMN_MODIFIED, "Date Modified", 150, 0, 0, ""},
          {QZ_COLUMN_ATTRIBUTES, "Attr", 50, 0, 0, ""}},
         {QZ_COLUMN_NAME, QZ_COLUMN_MODIFIED, QZ_COLUMN_LENGTH, QZ_COLUMN_ATTRIBUTES, QZ_COLUMN_TYPE}},
    };
    static const DefaultSet kNone;
    return level >= 1 && level <= 3 ? kLevels[level - 1] : kNone;
}

QString LevelGroup(uint32_t level)
{
    // The level is padded to two digits: level 1 gives "Status/MultiView/Mode01".
    return QStringLiteral("Status/MultiView/Mode%1").arg(level, 2, 10, QChar(u'0'));
}

// A stored u32, or fallback when it is missing or not a number.
uint32_t ReadU32(const QSettings& store, const QString& key, uint32_t fallback)
{
    bool ok = false;
    // toUInt reports failure both for a missing key and for text that is not a number, so either
    // case takes the fallback.
    const uint32_t value = store.value(key).toUInt(&ok);
    return ok ? value : fallback;
}

}  // namespace

int CColumnSet::AddColumn(uint32_t id, const QString& key, double width, uint16_t alignment, uint32_t secondId,
                          const QString& secondCaption)
{
    m_columns.push_back(CColumnInfo{id, key, width, alignment, secondId, secondCaption});
    return 0;
}

void CColumnSet::SetSort(uint32_t column, uint32_t direction)
{
    m_sortColumn = column;
    m_sortDirection = direction;
}

void CColumnSet::GetSort(uint32_t* column, uint32_t* direction) const
{
    if (column)
        *column = m_sortColumn;
    if (direction)
        *direction = m_sortDirection;
}

CColumnInfo* CColumnSet::GetColumnAt(int position)
{
    // Any negative position, including the -1 that FindColumnIndex gives for no match, yields
    // null; FindColumn relies on this.
    return position >= 0 && position < GetColumnCount() ? &m_columns[static_cast<size_t>(position)] : nullptr;
}

const CColumnInfo* CColumnSet::GetColumnAt(int position) const
{
    return position >= 0 && position < GetColumnCount() ? &m_columns[static_cast<size_t>(position)] : nullptr;
}

CColumnInfo* CColumnSet::FindColumn(uint32_t id)
{
    return GetColumnAt(FindColumnIndex(id));
}

int CColumnSet::FindColumnIndex(uint32_t id) const
{
    for (int i = 0; i < GetColumnCount(); ++i) {
        const CColumnInfo& column = m_columns[static_cast<size_t>(i)];
        // A second id of 0 means none and is skipped, otherwise looking up id 0 would match the
        // first column without a second id. At level 3, id 8 (Type) finds position 0, the Name
        // column.
        if (column.id == id || (column.secondId != 0 && column.secondId == id))
            return i;
    }
    return -1;
}

int CColumnSet::GetColumnIdAt(int position, uint32_t* id) const
{
    const CColumnInfo* column = GetColumnAt(position);
    if (!column)
        return -1;
    if (id)
        *id = column->id;
    return 0;
}

int CColumnSet::GetSecondColumnAt(int position, uint32_t* secondId, QString* secondCaption) const
{
    const CColumnInfo* column = GetColumnAt(position);
    if (!column)
        return -1;
    if (secondId)
        *secondId = column->secondId;
    if (secondCaption)
        *secondCaption = column->secondCaption;
    return 0;
}

void CColumnSet::RemoveAll()
{
    m_columns.clear();
    m_sortOrder.clear();
}

void CColumnSet::CopyTo(CColumnSet* target) const
{
    // Without this return, RemoveAll would empty the set's own columns and sort order before they
    // were copied.
    if (target == this)
        return;
    target->RemoveAll();
    target->m_columns = m_columns;
    target->m_level = m_level;
    target->m_listMode = m_listMode;
    target->m_sortColumn = m_sortColumn;
    target->m_sortDirection = m_sortDirection;
    target->m_sortOrder = m_sortOrder;
}

// The first set of the level wins; a second set of the same level is never found.
int CColumnSettings::Find(uint32_t level, CColumnSet** set) const
{
    for (const auto& candidate : m_sets) {
        if (candidate->GetLevel() == level) {
            if (set)
                *set = candidate.get();
            return 0;
        }
    }
    if (set)
        *set = nullptr;
    return -1;
}

void CColumnSettings::Merge(CColumnSettings* target, bool overwrite) const
{
    if (target == this)
        return;
    for (const auto& set : m_sets) {
        CColumnSet* existing = nullptr;
        // A level the target lacks is appended after the target's own sets; an existing one is
        // replaced only with overwrite.
        if (target->Find(set->GetLevel(), &existing) != 0) {
            auto copy = std::make_unique<CColumnSet>();
            set->CopyTo(copy.get());
            target->Add(std::move(copy));
        } else if (overwrite) {
            set->CopyTo(existing);
        }
    }
}

std::unique_ptr<CColumnSet> MakeDefaultColumnSet(uint32_t level)
{
    auto set = std::make_unique<CColumnSet>(level);
    const DefaultSet& defaults = DefaultOfLevel(level);
    for (const DefaultColumn& column : defaults.columns)
        set->AddColumn(column.id, QString::fromLatin1(column.key), column.width, column.alignment, column.secondId,
                       QString::fromLatin1(column.secondCaption));
    for (uint32_t id : defaults.sortOrder)
        set->AddSortOrder(id);
    return set;
}

void LoadColumnSettings(QSettings& store, CColumnSettings* settings)
{
    // Emptying first keeps a repeated load from adding each level twice; sets are appended in
    // level order, so GetAt(0) is level 1.
    settings->RemoveAll();
    for (uint32_t level = 1; level <= 3; ++level) {
        std::unique_ptr<CColumnSet> set = MakeDefaultColumnSet(level);
        store.beginGroup(LevelGroup(level));
        for (int i = 0; i < set->GetColumnCount(); ++i) {
            CColumnInfo* column = set->GetColumnAt(i);
            // The column key, which is also the caption, forms the path, e.g. "Date
            // Modified/Width". A stored 250 replaces the default 200, while 0, a missing value or
            // 20000 leaves the default.
            const uint32_t width = ReadU32(store, column->key + QStringLiteral("/Width"), 0);
            if (width > 0 && width <= kMaxWidth)
                column->width = width;
        }
        uint32_t mode = ReadU32(store, QStringLiteral("ModeSettings/ListCtrlMode"), 2);
        uint32_t sortColumn = ReadU32(store, QStringLiteral("ModeSettings/SortColumn"), QZ_COLUMN_NAME);
        uint32_t direction = ReadU32(store, QStringLiteral("ModeSettings/SortDirection"), QZ_SORT_ASCENDING);
        // The group is closed before the checks, which need only the set's own columns.
        store.endGroup();
        if (mode < 1 || mode > 5)
            mode = 2;
        if (direction != QZ_SORT_ASCENDING && direction != QZ_SORT_DESCENDING)
            direction = QZ_SORT_ASCENDING;
        // At level 1 only Name exists, so a stored sort column 6 falls back to 1; at level 3 a
        // stored 8 is kept because it is Name's second id.
        if (sortColumn == 0 || set->FindColumnIndex(sortColumn) < 0)
            sortColumn = QZ_COLUMN_NAME;
        set->SetListMode(mode);
        set->SetSort(sortColumn, direction);
        settings->Add(std::move(set));
    }
}

void SaveColumnSettings(QSettings& store, const CColumnSettings& settings)
{
    for (int i = 0; i < settings.GetCount(); ++i) {
        const CColumnSet* set = settings.GetAt(i);
        uint32_t sortColumn = 0;
        uint32_t direction = 0;
        set->GetSort(&sortColumn, &direction);
        store.beginGroup(LevelGroup(set->GetLevel()));
        store.setValue(QStringLiteral("ModeSettings/SortColumn"), sortColumn);
        store.setValue(QStringLiteral("ModeSettings/SortDirection"), direction);
        store.setValue(QStringLiteral("ModeSettings/ListCtrlMode"), set->GetListMode());
        store.setValue(QStringLiteral("ModeSettings/ColumnsCount"), set->GetColumnCount());
        for (int c = 0; c < set->GetColumnCount(); ++c) {
            const CColumnInfo* column = set->GetColumnAt(c);
            // Clamped and then truncated: 150.7 is written as 150, and a negative width as 0,
            // which the next load ignores in favour of the default.
            const double width = std::clamp(column->width, 0.0, kMaxWidth);
            store.setValue(column->key + QStringLiteral("/Width"), static_cast<uint32_t>(width));
            store.setValue(column->key + QStringLiteral("/Alignment"), static_cast<uint32_t>(column->alignment));
        }
        store.endGroup();
    }
}
