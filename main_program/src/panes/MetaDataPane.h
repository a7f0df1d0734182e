// The MetaData pane: the metadata sections of one item as groups of label and value rows. Whether a group is
// expanded is remembered by its GUID and section type for the pane's life.
#pragma once

#include "InfoPane.h"

#include <QList>
#include <QUuid>

class QLabel;
class QTreeWidget;

class CMetaDataPane : public CInfoPane {
    Q_OBJECT
public:
    struct SRow {
        QString label;
        QString value;
        uint16_t itemType = 0;
    };
    struct SGroup {
        QString name;
        QUuid guid;
        uint16_t type = 0;
        bool expanded = true;
        QList<SRow> rows;
    };

    CMetaDataPane(CViewEventBus* bus, QWidget* parent = nullptr);
    QTreeWidget* Grid() const { return m_grid; }
    // Stands in the grid's place while the item in use has no metadata to show.
    QLabel* EmptyNote() const { return m_emptyNote; }

protected:
    void Refresh() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct SGroupState {
        QUuid guid;
        uint16_t type = 0;
        bool expanded = true;
    };

    void RememberStates();
    bool RememberedState(const QUuid& guid, uint16_t type) const;
    // Adds the groups of one blob; a damaged blob gives what was read before the damage.
    void ReadBlob(const uint8_t* blob, uint32_t bytes);
    void FillGrid();

    QTreeWidget* m_grid;
    QLabel* m_emptyNote;
    QList<SGroup> m_groups;
    QList<SGroupState> m_states;
};
