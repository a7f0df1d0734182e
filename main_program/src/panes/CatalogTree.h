// The catalogue tree and its dock content: the root, the open catalogues, their catalogue folders and volumes
// and the folders inside each volume, loaded one level at a time from the catalogue data source. The tree is
// a listener of kind 2 on the view event bus and a command target of the frame while it has the focus.
#pragma once

#include "model/CatalogItemIDList.h"
#include "app/CommandTarget.h"
#include "model/ItemDetails.h"
#include "app/ViewEvent.h"

#include <QTabWidget>
#include <QTreeWidget>

#include <memory>
#include <vector>

class CCatalogDataSource;
class CIconList;
class CViewEventBus;
class IFrameActions;
class QMdiArea;
class QMenu;

// Menu commands of the tree's own.
enum : int {
    ID_TREE_EXPAND = 32926,
    ID_TREE_COLLAPSE = 32927,
};

// Where the tree sends its events and hands its commands.
struct STreeServices {
    CCatalogDataSource* dataSource = nullptr;
    CViewEventBus* bus = nullptr;
    IFrameActions* frame = nullptr;         // null: no item commands
    QMdiArea* mdiArea = nullptr;            // the list windows' area, for the history's sender
    QWidget* focusOwner = nullptr;          // takes the focus on Escape
};

class CCatalogTreeCtrl : public QTreeWidget, public CViewEventListener, public CCommandTarget {
    Q_OBJECT
public:
    explicit CCatalogTreeCtrl(const STreeServices& services, QWidget* parent = nullptr);
    ~CCatalogTreeCtrl() override;

    uint32_t GetListenerKind() const override { return VIEW_KIND_CATALOG_TREE; }
    int32_t OnViewEvent(CViewEvent* event) override;

    bool OnUpdateCommand(int id, CCommandState& state) override;
    void OnCommand(int id) override;

    // The item's own identifier (the root's whole identifier) and its identifier from the root.
    static CCatalogItemIDList ItemIdentifier(const QTreeWidgetItem* item);
    CCatalogItemIDList FullIdentifier(const QTreeWidgetItem* item) const;
    // The node of an absolute identifier, loading levels on the way; null when the path is not found. reread: a
    // level that lacks the next name is read again first (its folder may have been renamed or moved outside).
    QTreeWidgetItem* FindNode(const CCatalogItemIDList& identifier, bool reread = false);
    // View > Refresh: a selected node whose catalogue folder or volume is gone goes with a message; otherwise
    // the tree below it is read again.
    void RefreshSelected();
    // Reads the tree again from its root, which is selected: a catalogue joined the open ones, so the root
    // lists other children now.
    void ReloadFromRoot();
    // The item menu: Expand or Collapse when the item has children, then the item's command entries. The caller
    // owns it.
    QMenu* CreateItemMenu(QTreeWidgetItem* item);
    // What a chosen menu entry does.
    void RunMenuCommand(int id, QTreeWidgetItem* item);
    // Pastes the catalogue payload of data below item (effect 1 copy, 2 move; 0 as the payload's cut flag
    // says); nothing when data holds none.
    void PasteFrom(const QMimeData* data, QTreeWidgetItem* item, uint32_t effect);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    QStringList mimeTypes() const override;

private:
    QTreeWidgetItem* NewItem(const CCatalogItemIDList& element, bool button);
    void UpdateItemLook(QTreeWidgetItem* item) const;
    static bool HasButton(const CCatalogItemIDList& element);
    void LoadChildren(QTreeWidgetItem* item);
    // Adds a node for each element below node, in the order of the node's children.
    void AddChildren(QTreeWidgetItem* node, CCatalogItemList elements);
    // Reads the children of node that are shown again: each that is still there (FindSameNode) takes its element
    // as listed now, the others go and new ones come; deep: the branches shown below them too.
    void ReloadChildren(QTreeWidgetItem* node, bool deep);
    // ReloadChildren of one node; loaded, when not null, takes its children that are loaded too.
    void ReloadNodeChildren(QTreeWidgetItem* node, std::vector<QTreeWidgetItem*>* loaded);
    // True when item's catalogue folder or volume is no longer in the catalogue: its node goes with a message
    // naming it, and the nearest node that is left is read again and selected. A place whose database
    // catalogue does not answer keeps its node, with a message that it cannot be read.
    bool RemoveIfGone(QTreeWidgetItem* item);
    void SortChildren(QTreeWidgetItem* item);
    void OnExpanded(QTreeWidgetItem* item);
    void OnCollapsed(QTreeWidgetItem* item);
    void OnSelectionChanged();
    // Selects and scrolls to item without treating it as the user's selection.
    void SelectProgrammatically(QTreeWidgetItem* item);
    // Inserts the identifier's node below its parent's. A node that is already there (FindSameNode) takes the
    // new element instead, and its children are read again: a volume replaced by a new scan of its name.
    QTreeWidgetItem* InsertBelowParent(const CCatalogItemIDList& identifier, bool button, bool select);
    static QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& name);
    static QTreeWidgetItem* SameNodeChild(QTreeWidgetItem* parent, const CCatalogItemIDList& element);
    void ReplaceNode(QTreeWidgetItem* node, const CCatalogItemIDList& element, bool button);

    // Events the tree sends; each names the tree, kind 2 and the data source.
    void InitEvent(CViewEvent& event, uint16_t code) const;
    void SendDetails(const CCatalogItemIDList& identifier);
    void SendShow(const CCatalogItemIDList& identifier, uint32_t parameter);
    void SendShowAndHistory(const CCatalogItemIDList& identifier);

    void OnVolumeAdded(CViewEvent* event);
    void OnFolderCreated(CViewEvent* event);
    void OnShowItems(CViewEvent* event);
    // Deletes the nodes of the identifiers; parents left without children lose their button.
    void RemoveNodes(const QList<CCatalogItemIDList*>& identifiers);
    void OnItemsAdded(CViewEvent* event);
    void OnPropertiesChanged(CViewEvent* event);

    // Command bits of the item's own element; create media image and refresh are dropped while busy.
    uint32_t CommandBits(const QTreeWidgetItem* item) const;
    // The catalogue items of a payload, or none.
    CCatalogItemList ParsePayload(const QMimeData* data, bool* cut) const;
    // The drop effect on the item under pos (mode 6 entering, 7 moving over); 0 none.
    uint32_t DropEffect(int mode, const QMimeData* data, const QPoint& pos, Qt::KeyboardModifiers keys) const;
    // A code 3 event of the selected item with a details record, for rename and properties.
    void RunWithDetailsEvent(void (IFrameActions::*command)(CViewEvent*));

    STreeServices m_services;
    std::unique_ptr<CIconList> m_icons;
    bool m_programmatic = false;
    bool m_dragging = false;
};

// The content of the "Catalogue" dock: one tab "Catalogues" holding the tree.
class CCatalogBar : public QTabWidget {
    Q_OBJECT
public:
    explicit CCatalogBar(const STreeServices& services, QWidget* parent = nullptr);
    CCatalogTreeCtrl* Tree() const { return m_tree; }

private:
    CCatalogTreeCtrl* m_tree;
};
