/*
 * Shows the metadata blocks of a single selected item as a two-column tree. Refresh saves which
 * groups were open, parses each block-typed value of the record into groups with ReadBlob, and
 * FillGrid rebuilds the tree from them. Expansion states live in m_states keyed by GUID and
 * section type, so a group of the same key on another item reopens as it was left.
 */
#include "MetaDataPane.h"

#include "qzarchive/VarData.h"
#include "qzcatalog/MetaDataBlob.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>

#include <algorithm>

CMetaDataPane::CMetaDataPane(CViewEventBus* bus, QWidget* parent)
    : CInfoPane(bus, parent)
    , m_grid(new QTreeWidget(this))
    , m_emptyNote(new QLabel(QStringLiteral("No metadata"), this))
{
    setObjectName(QStringLiteral("idc_1306"));
    setWindowTitle(QStringLiteral("MetaData"));
    m_grid->setObjectName(QStringLiteral("idc_100"));
    m_grid->setColumnCount(2);
    m_grid->setHeaderHidden(true);
    m_grid->setRootIsDecorated(true);
    m_grid->setAlternatingRowColors(true);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_emptyNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_emptyNote->setMargin(4);
    m_emptyNote->setBackgroundRole(QPalette::Base);
    m_emptyNote->setAutoFillBackground(true);
    m_grid->hide();
}

void CMetaDataPane::resizeEvent(QResizeEvent* event)
{
    CInfoPane::resizeEvent(event);
    // Both widgets cover the whole pane; visibility alone decides which one the user sees.
    m_grid->setGeometry(rect());
    m_emptyNote->setGeometry(rect());
}

void CMetaDataPane::RememberStates()
{
    // Group i matches top-level item i because FillGrid adds items in m_groups order; bounding by
    // both counts keeps the index valid for each list.
    for (int i = 0; i < m_groups.size() && i < m_grid->topLevelItemCount(); ++i) {
        const SGroup& group = m_groups.at(i);
        const bool expanded = m_grid->topLevelItem(i)->isExpanded();
        // An existing entry is updated and a new GUID and type pair is appended, so the list only
        // grows over the pane's life.
        const auto found = std::find_if(m_states.begin(), m_states.end(), [&](const SGroupState& state) {
            return state.guid == group.guid && state.type == group.type;
        });
        if (found != m_states.end())
            found->expanded = expanded;
        else
            m_states.append({group.guid, group.type, expanded});
    }
}

bool CMetaDataPane::RememberedState(const QUuid& guid, uint16_t type) const
{
    for (const SGroupState& state : m_states) {
        if (state.guid == guid && state.type == type)
            return state.expanded;
    }
    // A group never seen before opens expanded.
    return true;
}

void CMetaDataPane::ReadBlob(const uint8_t* blob, uint32_t bytes)
{
    CMetaDataBlock sections;
    CMetaData::GetSectionHeadPosition(blob, bytes, sections);
    for (;;) {
        QString name;
        QUuid guid;
        uint16_t type = 0;
        // A nonzero result ends the walk, whether at the end of the sections or at damage; groups
        // already inserted stay.
        if (CMetaData::GetNextSection(sections, name, guid, type) != 0)
            break;
        if (type != CMetaData::kSectionExif && type != CMetaData::kSectionGeneral)
            continue;  // a section of an unknown type is passed with its items
        // A section whose GUID and type are already present, from an earlier block or earlier in
        // this one, is skipped, so the first one read wins.
        const bool known = std::any_of(m_groups.cbegin(), m_groups.cend(), [&](const SGroup& group) {
            return group.guid == guid && group.type == type;
        });
        if (known)
            continue;
        SGroup group{name, guid, type, RememberedState(guid, type), {}};
        CMetaDataBlock item;
        CMetaData::GetSubSectionHeadPosition(sections, item);
        SRow row;
        // row is reused; each append copies its current values, and reading stops when
        // GetNextSubSection returns nonzero.
        while (CMetaData::GetNextSubSection(item, row.label, row.value, row.itemType) == 0)
            group.rows.append(row);
        // Ordered by type; equal types keep their arrival order.
        const auto after = std::find_if(m_groups.begin(), m_groups.end(),
                                        [type](const SGroup& other) { return other.type > type; });
        // Example: with groups of types 1, 2 and 5, a new group of type 2 goes after the existing
        // 2 and before the 5.
        m_groups.insert(after, group);
    }
}

void CMetaDataPane::Refresh()
{
    if (!m_groups.isEmpty())
        RememberStates();
    m_groups.clear();
    // With no record, several items or none, m_groups stays empty and the empty note shows instead
    // of the grid.
    if (SelectionCount() == 1) {
        for (const auto& value : Details()->itemData) {
            uint8_t* block = nullptr;
            if (value->GetType() == QZ_VAR_BLOCK && value->GetData(&block) == 0 && block)
                ReadBlob(block, value->GetSize());
        }
    }
    FillGrid();
}

void CMetaDataPane::FillGrid()
{
    m_grid->clear();
    for (const SGroup& group : m_groups) {
        auto* groupItem = new QTreeWidgetItem(m_grid, {group.name});
        groupItem->setData(0, Qt::UserRole, group.type);
        groupItem->setFirstColumnSpanned(true);
        QFont bold = groupItem->font(0);
        bold.setBold(true);
        groupItem->setFont(0, bold);
        for (const SRow& row : group.rows) {
            auto* rowItem = new QTreeWidgetItem(groupItem, {row.label, row.value});
            rowItem->setData(0, Qt::UserRole, row.itemType);
        }
        groupItem->setExpanded(group.expanded);
    }
    m_grid->setVisible(!m_groups.isEmpty());
    m_emptyNote->setVisible(m_groups.isEmpty());
}
