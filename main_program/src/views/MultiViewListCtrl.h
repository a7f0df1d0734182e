// The list control of a list window ("idc_1310"): one model shown by a table for Details and by a list view
// for the icon, list and thumbnail modes, with one selection; the views' drags and drops come here.
#pragma once

#include "model/CatalogItemIDList.h"
#include "CatalogListModel.h"

#include <QStackedWidget>

#include <cstdint>
#include <functional>

class CViewDataSource;
class QAbstractItemView;
class QDragMoveEvent;
class QDropEvent;
class QItemSelectionModel;
class QListView;
class QMimeData;
class QTableView;

// View modes.
enum : uint32_t {
    QZ_VIEW_LARGE_ICONS = 1,
    QZ_VIEW_DETAILS = 2,
    QZ_VIEW_SMALL_ICONS = 3,
    QZ_VIEW_LIST = 4,
    QZ_VIEW_THUMBNAILS = 5,
};

class CMultiViewListCtrl : public QStackedWidget {
    Q_OBJECT
public:
    explicit CMultiViewListCtrl(QWidget* parent = nullptr);

    CCatalogListModel* Model() const { return m_model; }
    QTableView* Table() const { return m_table; }
    QListView* Icons() const { return m_icons; }
    QAbstractItemView* CurrentView() const;
    QItemSelectionModel* Selection() const;
    // The selected rows in ascending order.
    QList<int> SelectedRows() const;

    // The data source and the node shown (the window's, not owned) that drops are judged against.
    void SetDataSource(CViewDataSource* source) { m_dataSource = source; }
    void SetNode(const CCatalogItemIDList* node) { m_node = node; }

    void SetViewMode(uint32_t mode);
    uint32_t ViewMode() const { return m_mode; }
    void ApplyOptions(bool selectWholeLine, bool showGridLines);
    // The sort indicator on column (Details only).
    void SetSortMark(int column, bool ascending);
    int SortMarkColumn() const { return m_sortColumn; }
    void SetHeaderText(int column, const QString& text);

    // The effect of dropping data on row (-1 the empty area): phase 1 enter, 2 over. 0 when the data holds no
    // catalogue items or anything fails.
    uint32_t GetDragEffect(int phase, const QMimeData* data, int row, Qt::KeyboardModifiers modifiers) const;

    // Called by the views.
    void StartDrag();
    void DragEnter(QAbstractItemView* view, QDragMoveEvent* event);
    void DragMove(QAbstractItemView* view, QDragMoveEvent* event);
    void DragLeave();
    void Drop(QAbstractItemView* view, QDropEvent* event);

    // Set by the window: starting a drag of the selection, and a drop of items on a target with an effect.
    std::function<void()> onStartDrag;
    std::function<void(const CCatalogItemIDList& target, const CCatalogItemList& items, uint32_t effect)> onDrop;

signals:
    void headerClicked(int column);
    void itemActivated(int row);
    void contextMenuWanted(const QPoint& globalPos, bool overItem);

private:
    CCatalogItemIDList DropTarget(int row) const;
    // The catalogue items that data carries; none when it carries none or does not parse.
    CCatalogItemList DraggedItems(const QMimeData* data) const;
    int RowAt(QAbstractItemView* view, const QPoint& pos) const;

    CCatalogListModel* m_model;
    QTableView* m_table;
    QListView* m_icons;
    class CCatalogItemDelegate* m_delegate;
    CViewDataSource* m_dataSource = nullptr;
    const CCatalogItemIDList* m_node = nullptr;
    uint32_t m_mode = QZ_VIEW_DETAILS;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
};
