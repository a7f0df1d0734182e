/*
 * Shows the catalogues as a one-column tree of catalogue folders, volumes and folders, in which
 * each node stores only its own element, and whole identifiers are built by joining the elements
 * from the root down. A node reads its children from the data source when it is expanded and drops
 * them when it is collapsed; reloads match the old nodes against a fresh listing so that open
 * branches stay open. A selection the user makes sends details, show and history events through
 * the view bus, while m_programmatic and m_dragging keep the selections the code makes, and those
 * made during drags, silent. Bus events about added volumes and folders, moved items, added items
 * and renames keep the nodes in step. Commands, the clipboard and drag and drop go through the
 * data source and the frame. CCatalogBar holds the tree as its one tab.
 */
#include "CatalogTree.h"

#include "model/CatalogDataSource.h"
#include "views/FrameActions.h"
#include "app/ViewEventBus.h"
#include "app/commands.h"

#include "qzshared/PromptService.h"
#include "qzshared/QzStatus.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QSet>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// Each node stores under this role the bytes of its own element only, not of its whole path.
constexpr int kIdentifierRole = Qt::UserRole;
// Enumeration flags: folders, catalogue folders and volumes only; 7 adds the small icons.
constexpr uint32_t kEnumFolders = 3;
// Only the root's enumeration asks for icons: the image list it makes is kept in m_icons and
// serves every node read later with kEnumFolders.
constexpr uint32_t kEnumRoot = 7;
// An attribute bit of an element that holds sub-folders; HasButton reads it to give a node its
// expand button before its children are read.
constexpr uint32_t kHoldsSubFolders = 0x40000000;
// Milliseconds a drag must hover over a closed node before the view expands it.
constexpr int kHoverExpandDelay = 800;
// Pixels from the edge of the view within which a drag scrolls it.
constexpr int kScrollMargin = 10;

// The ten commands of the tree and the command bits that enable each.
struct STreeCommand {
    int id;
    uint32_t bits;
};
// FindCommand searches this table; an id that is not in it is not the tree's, and OnUpdateCommand
// leaves it alone.
constexpr STreeCommand kCommands[] = {
    {ID_EDIT_CUT, QZ_COMMAND_CUT},
    {ID_EDIT_COPY, QZ_COMMAND_COPY},
    {ID_EDIT_PASTE, QZ_COMMAND_PASTE},
    {ID_ITEM_RENAME, QZ_COMMAND_RENAME},
    {ID_ITEM_DELETE, QZ_COMMAND_DELETE},
    {ID_EDIT_FIND, QZ_COMMAND_SEARCH},
    {ID_CREATE_MEDIA_IMAGE, QZ_COMMAND_CREATE_IMAGE},
    {ID_REFRESH_MEDIA_IMAGE, QZ_COMMAND_REFRESH_VOLUME},
    {ID_CREATE_FOLDER, QZ_COMMAND_ADD_FOLDER},
    {ID_ITEM_PROPERTIES, QZ_COMMAND_PROPERTIES},
};

// Orders by name and alias through the data source's compare, both when new elements are sorted
// and in the nodes' operator<.
bool ComesBefore(const CCatalogItemIDList& a, const CCatalogItemIDList& b)
{
    return CCatalogDataSource::CompareItemsCallback(a, b, nullptr, CompareMode::NameAndAlias) < 0;
}

// A node whose children sort by name and alias. Sorting in place (QTreeWidgetItem::sortChildren) keeps the open
// branches below the node open, which taking the children out and adding them again would not. The node keeps
// its element as read from its data, so that sorting and look-ups do not read it again for every comparison.
class CCatalogTreeItem : public QTreeWidgetItem {
public:
    // Every write of the identifier role through setData, including those made by
    // ReloadNodeChildren, ReplaceNode and OnPropertiesChanged, refreshes the cached element, so it
    // keeps pace with the stored bytes.
    void setData(int column, int role, const QVariant& value) override
    {
        if (column == 0 && role == kIdentifierRole)
            m_element = CCatalogItemIDList(value.toByteArray());
        QTreeWidgetItem::setData(column, role, value);
    }
    const CCatalogItemIDList& Element() const { return m_element; }
    // sortChildren calls this; the other node's element comes through ItemIdentifier, which also
    // uses the cache when that node is a CCatalogTreeItem.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        return ComesBefore(m_element, CCatalogTreeCtrl::ItemIdentifier(&other));
    }

private:
    CCatalogItemIDList m_element;
};

// Holds the column's width while many nodes change, and fits it to them once at the end: fitted after every
// change, it would measure every node once for each changed node.
class CColumnWidthHold {
public:
    // Only a hold that finds the header in ResizeToContents switches it to Fixed; a nested hold
    // finds Fixed and leaves it, so only the outermost one restores the mode and the column is
    // fitted once.
    explicit CColumnWidthHold(QHeaderView* header)
        : m_header(header), m_outermost(header->sectionResizeMode(0) == QHeaderView::ResizeToContents)
    {
        if (m_outermost)
            m_header->setSectionResizeMode(QHeaderView::Fixed);
    }
    ~CColumnWidthHold()
    {
        if (m_outermost)
            m_header->setSectionResizeMode(QHeaderView::ResizeToContents);
    }
    CColumnWidthHold(const CColumnWidthHold&) = delete;
    CColumnWidthHold& operator=(const CColumnWidthHold&) = delete;

private:
    QHeaderView* m_header;
    bool m_outermost;
};

// A linear search over the ten entries; null for an id the tree does not handle.
const STreeCommand* FindCommand(int id)
{
    const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [id](const STreeCommand& command) { return command.id == id; });
    return found == std::end(kCommands) ? nullptr : found;
}

// Turns the data source's effect into Qt's: 2 move, 1 copy, anything else ignore.
Qt::DropAction ActionOf(uint32_t effect)
{
    return effect == QZ_DROP_MOVE ? Qt::MoveAction : effect == QZ_DROP_COPY ? Qt::CopyAction : Qt::IgnoreAction;
}

// The name of element index (-1 the last), or an empty text when it cannot be read, since the
// status is not checked.
QString ElementName(const CCatalogItemIDList& identifier, int index)
{
    QString name;
    identifier.GetElementName(0, index, name, nullptr);
    return name;
}

}  // namespace

CCatalogTreeCtrl::CCatalogTreeCtrl(const STreeServices& services, QWidget* parent)
    : QTreeWidget(parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("idc_1300"));
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setAutoExpandDelay(kHoverExpandDelay);
    setAutoScrollMargin(kScrollMargin);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);

    connect(this, &QTreeWidget::itemExpanded, this, &CCatalogTreeCtrl::OnExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &CCatalogTreeCtrl::OnCollapsed);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &CCatalogTreeCtrl::OnSelectionChanged);

    CCatalogDataSource* source = m_services.dataSource;
    if (source) {
        CCatalogItemIDList root;
        source->GetRootIdentifier(root);
        source->EnumChildren(root, kEnumRoot, nullptr, nullptr);
        CCatalogItemList unused;
        source->DetachChildren(&unused);
        // Takes the image list the enumeration made; when the data source hands none over, a list
        // of the standard images is made so the nodes still have pictures.
        source->DetachImageLists(&m_icons, nullptr);
        if (!m_icons) {
            m_icons = std::make_unique<CIconList>();
            m_icons->AppendStandardImages();
        }
        QTreeWidgetItem* rootItem = NewItem(root, true);
        addTopLevelItem(rootItem);
        // Expanding fires itemExpanded, which is already connected, so OnExpanded reads the root's
        // children straight away.
        rootItem->setExpanded(true);
    }
    // Registered once the tree is built and unregistered in the destructor, so bus events reach it
    // only while it exists.
    if (m_services.bus)
        m_services.bus->Register(this);
}

CCatalogTreeCtrl::~CCatalogTreeCtrl()
{
    if (m_services.bus)
        m_services.bus->Unregister(this);
}

// Static: gives the cached element of a CCatalogTreeItem, otherwise decodes the stored bytes; a
// null item gives an empty identifier.
CCatalogItemIDList CCatalogTreeCtrl::ItemIdentifier(const QTreeWidgetItem* item)
{
    if (const auto* node = dynamic_cast<const CCatalogTreeItem*>(item))
        return node->Element();
    return item ? CCatalogItemIDList(item->data(0, kIdentifierRole).toByteArray()) : CCatalogItemIDList();
}

// Walks from the node up to the root, collecting each node's element, then joins them root first:
// a node two levels below the root gives three elements, the root's own among them.
CCatalogItemIDList CCatalogTreeCtrl::FullIdentifier(const QTreeWidgetItem* item) const
{
    std::vector<CCatalogItemIDList> chain;
    for (; item; item = item->parent())
        chain.push_back(ItemIdentifier(item));
    std::reverse(chain.begin(), chain.end());
    return CCatalogItemIDList::Join(chain);
}

// A node gets an expand button only when its element carries attributes and the sub-folder bit is
// set in them; a failed read means no button.
bool CCatalogTreeCtrl::HasButton(const CCatalogItemIDList& element)
{
    uint16_t flags = 0;
    uint32_t attributes = 0;
    return element.GetElementFlags(-1, &flags) == 0 && (flags & QZ_ELEMENT_ATTRIBUTES) &&
        element.GetElementAttributes(-1, &attributes) == 0 && (attributes & kHoldsSubFolders);
}

// The element is stored before UpdateItemLook runs, since that reads it back from the node.
QTreeWidgetItem* CCatalogTreeCtrl::NewItem(const CCatalogItemIDList& element, bool button)
{
    auto* item = new CCatalogTreeItem;
    item->setData(0, kIdentifierRole, element.Bytes());
    item->setChildIndicatorPolicy(button ? QTreeWidgetItem::ShowIndicator
                                         : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    UpdateItemLook(item);
    return item;
}

// Shows the alias first with the name in brackets, so alias "Photos" and name "D:" give "Photos
// [D:]"; an expanded node gets the open form of its icon. When the element cannot be read the node
// keeps its text and icon.
void CCatalogTreeCtrl::UpdateItemLook(QTreeWidgetItem* item) const
{
    const CCatalogItemIDList element = ItemIdentifier(item);
    SCatalogElement info;
    const uint32_t iconFlags = item->isExpanded() ? QZ_ICON_OPEN : 0;
    if (element.GetElementInfo(iconFlags, -1, &info) != 0)
        return;
    item->setText(0, info.alias.isEmpty() ? info.name : QStringLiteral("%1 [%2]").arg(info.alias, info.name));
    if (m_services.dataSource) {
        item->setToolTip(0, m_services.dataSource->CatalogueDescription(element));
        // A catalogue that could not be opened keeps its place, greyed, its tooltip saying why.
        const bool closed = m_services.dataSource->IsCatalogueClosed(element);
        item->setForeground(0, closed ? palette().brush(QPalette::Disabled, QPalette::Text) : QBrush());
    }
    const int icon = element.GetIconIndex(iconFlags);
    // An index outside the image list leaves the node's icon as it was.
    if (m_icons && icon >= 0 && icon < m_icons->Count())
        item->setIcon(0, m_icons->At(icon));
}

// The wait cursor covers the enumeration; both the enumeration and the hand-over must succeed, or
// no children are added.
void CCatalogTreeCtrl::LoadChildren(QTreeWidgetItem* item)
{
    CCatalogDataSource* source = m_services.dataSource;
    if (!source)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CCatalogItemList children;
    if (source->EnumChildren(FullIdentifier(item), kEnumFolders, nullptr, nullptr) == QZ_S_OK &&
        source->DetachChildren(&children) == QZ_S_OK)
        AddChildren(item, std::move(children));
    QApplication::restoreOverrideCursor();
}

// elements is taken by value and sorted in place, so callers hand it over with std::move.
void CCatalogTreeCtrl::AddChildren(QTreeWidgetItem* node, CCatalogItemList elements)
{
    // Sorted before they go in, and all in one step: the view takes them in once, not once per node.
    std::stable_sort(elements.begin(), elements.end(), ComesBefore);
    // A node that had no children gets its new ones already in order; one that had some must be
    // sorted as a whole once the new ones are appended after them.
    const bool alone = node->childCount() == 0;
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(elements.size()));
    for (const CCatalogItemIDList& element : elements)
        items.append(NewItem(element, HasButton(element)));
    node->addChildren(items);
    if (!alone)
        SortChildren(node);
}

void CCatalogTreeCtrl::SortChildren(QTreeWidgetItem* item)
{
    item->sortChildren(0, Qt::AscendingOrder);
}

// Ignored while the code itself changes the tree; a node with no children reads them, one with
// children keeps them, and its icon switches to the open form.
void CCatalogTreeCtrl::OnExpanded(QTreeWidgetItem* item)
{
    if (m_programmatic)
        return;
    if (item->childCount() == 0)
        LoadChildren(item);
    UpdateItemLook(item);
}

// Runs for every collapse, the code's own as well, since m_programmatic is not checked here.
void CCatalogTreeCtrl::OnCollapsed(QTreeWidgetItem* item)
{
    // The next expansion reads the children again.
    qDeleteAll(item->takeChildren());
    UpdateItemLook(item);
}

// The child at the index FindNameExactFirst gives among the children's last names, or null when
// that index is negative.
QTreeWidgetItem* CCatalogTreeCtrl::ChildNamed(QTreeWidgetItem* parent, const QString& name)
{
    QStringList names;
    for (int i = 0; i < parent->childCount(); ++i)
        names.append(ElementName(ItemIdentifier(parent->child(i)), -1));
    const int index = FindNameExactFirst(name, names);
    return index >= 0 ? parent->child(index) : nullptr;
}

// Without deep, only node is read again; with deep, every kept child that already holds children
// is queued and read again as well, depth first.
void CCatalogTreeCtrl::ReloadChildren(QTreeWidgetItem* node, bool deep)
{
    // The nodes whose children are read again, kept here rather than on the call stack: a deep reload reaches
    // loaded nodes at any depth.
    std::vector<QTreeWidgetItem*> pending{node};
    while (!pending.empty()) {
        QTreeWidgetItem* next = pending.back();
        pending.pop_back();
        ReloadNodeChildren(next, deep ? &pending : nullptr);
    }
}

// Matches the current children against a fresh listing through CSameNodeIndex, walking backwards
// so that deleting a child does not shift the ones still to visit. With old children A, B, C and a
// listing of B, C, D, A is deleted, B and C are refreshed in place and D is added.
void CCatalogTreeCtrl::ReloadNodeChildren(QTreeWidgetItem* node, std::vector<QTreeWidgetItem*>* loaded)
{
    CCatalogDataSource* source = m_services.dataSource;
    CCatalogItemList listed;
    if (!source || source->EnumChildren(FullIdentifier(node), kEnumFolders, nullptr, nullptr) != QZ_S_OK
        || source->DetachChildren(&listed) != QZ_S_OK)
        return;
    // The selection that leaves with a removed child is not the user's.
    QScopedValueRollback<bool> guard(m_programmatic, true);
    const CColumnWidthHold hold(header());
    // kept marks the listed entries already given to a node, so a second node that matches the
    // same entry is deleted and duplicates become one.
    std::vector<bool> kept(listed.size(), false);
    const CSameNodeIndex same(listed);
    for (int i = node->childCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* child = node->child(i);
        const int index = same.Find(ItemIdentifier(child));
        // A child with no match in the listing is gone from the catalogue and is deleted along
        // with its subtree.
        if (index < 0 || kept[size_t(index)]) {
            delete child;
            continue;
        }
        kept[size_t(index)] = true;
        const CCatalogItemIDList& element = listed[size_t(index)];
        // The matched node takes the fresh element in place, so its expansion and its loaded
        // children stay.
        child->setData(0, kIdentifierRole, element.Bytes());
        child->setChildIndicatorPolicy(HasButton(element) ? QTreeWidgetItem::ShowIndicator
                                                          : QTreeWidgetItem::DontShowIndicatorWhenChildless);
        UpdateItemLook(child);
        // Only nodes that already hold children go deeper; unopened ones read theirs when they are
        // expanded.
        if (loaded && child->childCount() > 0)
            loaded->push_back(child);
    }
    // The listed entries that matched no node are new; AddChildren adds them and sorts them in
    // among the kept ones.
    CCatalogItemList added;
    for (size_t i = 0; i < listed.size(); ++i) {
        if (!kept[i])
            added.push_back(listed[i]);
    }
    AddChildren(node, std::move(added));
}

// Walks from the root node one element at a time, starting at element 1 because element 0 is the
// root's own: a three-element identifier takes two steps. When a step finds nothing, a node with
// no children reads them, or with reread a loaded node reads them again, before the search gives
// up with null. An empty identifier gives null.
QTreeWidgetItem* CCatalogTreeCtrl::FindNode(const CCatalogItemIDList& identifier, bool reread)
{
    QTreeWidgetItem* node = topLevelItem(0);
    const int count = identifier.GetCount();
    for (int index = 1; node && index < count; ++index) {
        // A database catalogue's volume is the node of its id: two of them may share a name.
        const CCatalogItemIDList element = identifier.GetAt(index);
        const auto find = [&] {
            return DatabaseVolumeId(element) ? SameNodeChild(node, element)
                                             : ChildNamed(node, ElementName(element, -1));
        };
        QTreeWidgetItem* child = find();
        if (!child && node->childCount() == 0) {
            LoadChildren(node);
            child = find();
        } else if (!child && reread) {
            ReloadChildren(node, false);
            child = find();
        }
        node = child;
    }
    return count > 0 ? node : nullptr;
}

// Only for a catalogue folder or volume below the root that the data source reports as lost:
// existing is the part of its path still there, and the walk climbs one node for each missing
// element, so a four-element identifier with two left climbs two levels.
bool CCatalogTreeCtrl::RemoveIfGone(QTreeWidgetItem* item)
{
    CCatalogDataSource* source = m_services.dataSource;
    const CCatalogItemIDList full = FullIdentifier(item);
    uint8_t kind = QZ_KIND_NONE;
    CCatalogItemIDList existing;
    // Only catalogue folders and volumes change outside the program; folders inside a volume go with it.
    if (!source || !item->parent() || full.GetElementKind(-1, &kind) != 0
        || (kind != QZ_KIND_CATALOGUE_FOLDER && !IsVolumeKind(kind)) || !source->LostPlace(full, &existing))
        return false;
    QTreeWidgetItem* left = item;
    for (int count = full.GetCount(); left && count > existing.GetCount(); --count)
        left = left->parent();
    if (!left)
        return false;
    QString location;
    // The lost place's display path is kept for the message shown at the end.
    source->GetDisplayPath(full, 0, location);
    // Reading the surviving node's children again drops the lost branch from the tree.
    ReloadChildren(left, false);
    // The views show the node that is left, as when the user selects it, while the message is read.
    SelectProgrammatically(left);
    const CCatalogItemIDList shown = FullIdentifier(left);
    SendDetails(shown);
    SendShowAndHistory(shown);
    if (m_services.bus) {
        // Every list window that shows it reads its items again as well.
        CCatalogItemIDList changed = shown;
        CViewEvent event;
        InitEvent(event, VIEW_EVENT_ITEMS_ADDED);
        event.AddItem(&changed);
        m_services.bus->Broadcast(VIEW_KIND_LIST_WINDOW, &event);
    }
    // The message comes last, after the views have already moved to the surviving node.
    CPromptService::message(NoLongerInCatalogueText(location), QString(), PromptIcon::Information);
    return true;
}

// Checks first that the selected place still exists; a node with loaded children then reads them
// again, along with every loaded branch below it.
void CCatalogTreeCtrl::RefreshSelected()
{
    QTreeWidgetItem* item = currentItem();
    if (!item || RemoveIfGone(item))
        return;
    if (item->childCount() > 0)
        ReloadChildren(item, true);
}

// The root is selected quietly first, so that deleting the selected descendant leaves the
// selection on the root; the root's children are then read afresh.
void CCatalogTreeCtrl::ReloadFromRoot()
{
    QTreeWidgetItem* root = topLevelItem(0);
    if (!root)
        return;
    SelectProgrammatically(root);
    qDeleteAll(root->takeChildren());
    LoadChildren(root);
    UpdateItemLook(root);
}

// Selections made here send no details, show or history events, because OnSelectionChanged sees
// m_programmatic; the rollback restores the earlier value, so nested uses work.
void CCatalogTreeCtrl::SelectProgrammatically(QTreeWidgetItem* item)
{
    QScopedValueRollback<bool> guard(m_programmatic, true);
    setCurrentItem(item);
    scrollToItem(item);
}

// The child that FindSameNode picks among the children's elements, for places where names alone
// may be ambiguous.
QTreeWidgetItem* CCatalogTreeCtrl::SameNodeChild(QTreeWidgetItem* parent, const CCatalogItemIDList& element)
{
    CCatalogItemList children;
    for (int i = 0; i < parent->childCount(); ++i)
        children.push_back(ItemIdentifier(parent->child(i)));
    const int index = FindSameNode(element, children);
    return index >= 0 ? parent->child(index) : nullptr;
}

// Gives an existing node a new element and throws its children away; an expanded node reads them
// again at once, a closed one on its next expansion.
void CCatalogTreeCtrl::ReplaceNode(QTreeWidgetItem* node, const CCatalogItemIDList& element, bool button)
{
    // The selection that leaves with a dropped child is not the user's.
    QScopedValueRollback<bool> guard(m_programmatic, true);
    node->setData(0, kIdentifierRole, element.Bytes());
    node->setChildIndicatorPolicy(button ? QTreeWidgetItem::ShowIndicator
                                         : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    qDeleteAll(node->takeChildren());
    if (node->isExpanded())
        LoadChildren(node);
    UpdateItemLook(node);
}

// Finds the new item's parent, reading changed branches again when needed, then either gives the
// node of the same element the new element or adds a new node when the parent's children are
// loaded or showing. Otherwise the parent's expansion reads them, and the new node is looked up
// afterwards. Null when the parent or the node cannot be found.
QTreeWidgetItem* CCatalogTreeCtrl::InsertBelowParent(const CCatalogItemIDList& identifier, bool button, bool select)
{
    // The parent's folder may have been renamed or moved outside the program (a scan's volume goes along).
    QTreeWidgetItem* parent = FindNode(identifier.Duplicate(identifier.GetCount() - 1), true);
    if (!parent)
        return nullptr;
    const CCatalogItemIDList element = identifier.GetAt(identifier.GetCount() - 1);
    QTreeWidgetItem* node = SameNodeChild(parent, element);
    if (node) {
        ReplaceNode(node, element, button);
    } else if (parent->isExpanded() || parent->childCount() > 0) {
        node = NewItem(element, button);
        parent->addChild(node);
    }
    // A parent whose children were never read reads them now, the new node among them.
    parent->setExpanded(true);
    if (!node)
        node = SameNodeChild(parent, element);
    // Sorted in both cases, since a replaced node's name or a new node's place may not match where
    // it sits.
    SortChildren(parent);
    if (node && select)
        SelectProgrammatically(node);
    return node;
}

// Events

void CCatalogTreeCtrl::InitEvent(CViewEvent& event, uint16_t code) const
{
    event.code = code;
    event.flags = 1;
    // 1 is the catalogue data source, the number GetDataSourceType gives for it.
    event.dataSourceType = 1;
    event.sender = const_cast<CCatalogTreeCtrl*>(this);
    event.senderKind = VIEW_KIND_CATALOG_TREE;
    event.dataSource = m_services.dataSource;
}

// Fills a shared details record through the data source and broadcasts it to every information
// pane; nothing happens without a bus or a data source.
void CCatalogTreeCtrl::SendDetails(const CCatalogItemIDList& identifier)
{
    if (!m_services.bus || !m_services.dataSource)
        return;
    auto details = std::make_shared<CItemDetails>();
    details->items.push_back(identifier);
    m_services.dataSource->GetItemDetails(details.get());
    CCatalogItemIDList item = identifier;
    CViewEvent event;
    InitEvent(event, VIEW_EVENT_SHOW_ITEMS);
    event.AddItem(&item);
    event.itemDetails = details;
    m_services.bus->Broadcast(VIEW_KIND_INFORMATION_PANE, &event);
}

// Goes to the active view only, with parameter as the event's parameter.
void CCatalogTreeCtrl::SendShow(const CCatalogItemIDList& identifier, uint32_t parameter)
{
    if (!m_services.bus)
        return;
    CCatalogItemIDList item = identifier;
    CViewEvent event;
    InitEvent(event, VIEW_EVENT_SHOW_ITEMS);
    event.AddItem(&item);
    event.parameter = parameter;
    m_services.bus->SendToActiveView(&event);
}

void CCatalogTreeCtrl::SendShowAndHistory(const CCatalogItemIDList& identifier)
{
    SendShow(identifier, 0);
    if (!m_services.bus)
        return;
    CCatalogItemIDList item = identifier;
    CViewEvent event;
    InitEvent(event, VIEW_EVENT_ADD_TO_HISTORY);
    event.AddItem(&item);
    // The history event's sender is the active MDI subwindow, or null when there is no MDI area,
    // not the tree.
    event.sender = m_services.mdiArea ? m_services.mdiArea->activeSubWindow() : nullptr;
    m_services.bus->Broadcast(VIEW_KIND_ITEM_HISTORY, &event);
}

// Reacts only to the user's own selections: those the code makes and those during a drag are
// skipped, and a lost place goes to RemoveIfGone instead. The tree takes focus, then details, show
// and history events go out for the whole identifier.
void CCatalogTreeCtrl::OnSelectionChanged()
{
    if (m_programmatic || m_dragging)
        return;
    QTreeWidgetItem* item = currentItem();
    if (!item || !item->isSelected() || RemoveIfGone(item))
        return;
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    const CCatalogItemIDList full = FullIdentifier(item);
    SendDetails(full);
    SendShowAndHistory(full);
}

// Coming back into focus sends the selected node's details to the information panes again, but
// shows nothing and adds no history.
void CCatalogTreeCtrl::focusInEvent(QFocusEvent* event)
{
    QTreeWidget::focusInEvent(event);
    if (m_programmatic || m_dragging)
        return;
    if (QTreeWidgetItem* item = currentItem(); item && item->isSelected())
        SendDetails(FullIdentifier(item));
}

// Every handled event needs a first item; an event with none, or with a null first item, is
// ignored. The result is 0 in every case.
int32_t CCatalogTreeCtrl::OnViewEvent(CViewEvent* event)
{
    if (event->items.isEmpty() || !event->items.first())
        return 0;
    switch (event->code) {
    case VIEW_EVENT_VOLUME_ADDED:
        OnVolumeAdded(event);
        break;
    case VIEW_EVENT_FOLDER_CREATED:
        OnFolderCreated(event);
        break;
    case VIEW_EVENT_SHOW_ITEMS:
        OnShowItems(event);
        break;
    case VIEW_EVENT_ITEMS_MOVED:
        RemoveNodes(event->items);  // the list windows hear of the move from its sender
        break;
    case VIEW_EVENT_ITEMS_ADDED:
        OnItemsAdded(event);
        break;
    case VIEW_EVENT_PROPERTIES_CHANGED:
        OnPropertiesChanged(event);
        break;
    default:
        break;
    }
    return 0;
}

// parameter 1 gives the new volume an expand button; the new node is selected, shown in the active
// view and described.
void CCatalogTreeCtrl::OnVolumeAdded(CViewEvent* event)
{
    const CCatalogItemIDList subject = *event->items.first();
    if (!InsertBelowParent(subject, event->parameter == 1, true))
        return;
    SendShow(subject, 0);
    SendDetails(subject);
}

// The new folder is inserted but not selected; the active view and the information panes are
// pointed at its parent, the place it was made in.
void CCatalogTreeCtrl::OnFolderCreated(CViewEvent* event)
{
    // The list windows hear of the new folder from its sender, as they do of every change.
    const CCatalogItemIDList subject = *event->items.first();
    if (!InsertBelowParent(subject, false, false))
        return;
    const CCatalogItemIDList parent = subject.Duplicate(subject.GetCount() - 1);
    SendShow(parent, 0);
    SendDetails(parent);
}

// Selects the first item's node quietly. Bit 0 of parameter also activates the MDI window named by
// extra and asks the active view to show the first item, and the second when there is one; bit 1
// sends details when there is a single item.
void CCatalogTreeCtrl::OnShowItems(CViewEvent* event)
{
    const CCatalogItemIDList subject = *event->items.first();
    QTreeWidgetItem* node = FindNode(subject);
    if (!node)
        return;
    SelectProgrammatically(node);
    if ((event->parameter & 1) && m_services.bus) {
        if (m_services.mdiArea && event->extra) {
            // extra carries a widget pointer, matched against both each subwindow and the widget
            // inside it.
            auto* named = reinterpret_cast<QWidget*>(event->extra);
            for (QMdiSubWindow* window : m_services.mdiArea->subWindowList()) {
                if (window == named || window->widget() == named)
                    m_services.mdiArea->setActiveSubWindow(window);
            }
        }
        CViewEvent show;
        InitEvent(show, VIEW_EVENT_SHOW_ITEMS);
        show.flags = 0;
        show.parameter = 4;
        CCatalogItemIDList first = subject;
        show.AddItem(&first);
        CCatalogItemIDList second;
        if (event->items.size() > 1 && event->items.at(1)) {
            second = *event->items.at(1);
            show.AddItem(&second);
        }
        m_services.bus->SendToActiveView(&show);
    }
    if ((event->parameter & 2) && event->items.size() == 1)
        SendDetails(subject);
}

// Deletes the nodes of moved items, skipping the root and places that are not found; each parent
// whose listing then has no containers loses its button.
void CCatalogTreeCtrl::RemoveNodes(const QList<CCatalogItemIDList*>& identifiers)
{
    // A selection that moves because its node goes is not the user's.
    QScopedValueRollback<bool> guard(m_programmatic, true);
    std::set<QTreeWidgetItem*> parents;
    for (const CCatalogItemIDList* identifier : identifiers) {
        if (!identifier)
            continue;
        QTreeWidgetItem* node = FindNode(*identifier);
        if (!node || !node->parent())
            continue;
        // A node that an earlier item recorded as a parent is taken out of the set before it is
        // deleted here, so the loop below does not reach it.
        parents.erase(node);
        parents.insert(node->parent());
        delete node;
    }
    for (QTreeWidgetItem* parent : parents) {
        CCatalogItemList children;
        // Containers only: a parent that holds files but no folders counts as childless in the
        // tree.
        if (m_services.dataSource &&
            m_services.dataSource->EnumChildren(FullIdentifier(parent), QZ_ENUM_CONTAINERS_ONLY, nullptr, nullptr) ==
                QZ_S_OK &&
            m_services.dataSource->DetachChildren(&children) == QZ_S_OK && children.empty())
            parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    }
}

// An open node adds the listed children whose last names it does not show yet; a closed node gets
// a button and is expanded, which reads all its children. The node is then selected quietly.
void CCatalogTreeCtrl::OnItemsAdded(CViewEvent* event)
{
    QTreeWidgetItem* node = FindNode(*event->items.first());
    if (!node)
        return;
    if (node->isExpanded()) {
        CCatalogItemList children;
        if (m_services.dataSource &&
            m_services.dataSource->EnumChildren(FullIdentifier(node), kEnumFolders, nullptr, nullptr) == QZ_S_OK &&
            m_services.dataSource->DetachChildren(&children) == QZ_S_OK) {
            QSet<QString> shown;
            for (int i = 0; i < node->childCount(); ++i)
                shown.insert(ElementName(ItemIdentifier(node->child(i)), -1));
            CCatalogItemList added;
            for (const CCatalogItemIDList& child : children) {
                const QString name = ElementName(child, -1);
                if (!shown.contains(name)) {
                    // Recording the name also drops later entries of the same name within the
                    // listing itself.
                    shown.insert(name);
                    added.push_back(child);
                }
            }
            AddChildren(node, std::move(added));
        }
    } else {
        node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        node->setExpanded(true);
    }
    SelectProgrammatically(node);
}

// The second item is the renamed item's new identifier; the node takes its last element and is
// sorted into its new place. The root is never renamed here.
void CCatalogTreeCtrl::OnPropertiesChanged(CViewEvent* event)
{
    if (event->items.size() < 2 || !event->items.at(1))
        return;
    QTreeWidgetItem* node = FindNode(*event->items.first());
    if (!node || !node->parent())
        return;
    const CCatalogItemIDList& renamed = *event->items.at(1);
    node->setData(0, kIdentifierRole, renamed.GetAt(renamed.GetCount() - 1).Bytes());
    UpdateItemLook(node);
    // The node that was current before the sort is made current again afterwards, without sending
    // events.
    QScopedValueRollback<bool> guard(m_programmatic, true);
    QTreeWidgetItem* current = currentItem();
    SortChildren(node->parent());
    if (current)
        setCurrentItem(current);
}

// Commands

uint32_t CCatalogTreeCtrl::CommandBits(const QTreeWidgetItem* item) const
{
    if (!item || !m_services.dataSource)
        return 0;
    SCommandContext context;
    // The whole identifier: what a node offers may depend on the catalogue it lies in.
    const CCatalogItemIDList node = FullIdentifier(item);
    // No selection is passed, so the bits are those of the node itself.
    if (m_services.dataSource->GetCommandMask(&context, &node, nullptr) != QZ_S_OK)
        return 0;
    // While the frame is busy, the two media-image commands are taken out.
    if (m_services.frame && m_services.frame->IsBusy())
        context.commandBits &= ~(QZ_COMMAND_CREATE_IMAGE | QZ_COMMAND_REFRESH_VOLUME);
    return context.commandBits;
}

// True for the tree's ten commands, whose state it sets, false for others, which are left
// untouched; a command is enabled only with a frame, a selected current node and the command's
// bit.
bool CCatalogTreeCtrl::OnUpdateCommand(int id, CCommandState& state)
{
    const STreeCommand* command = FindCommand(id);
    if (!command)
        return false;
    QTreeWidgetItem* item = currentItem();
    state.enabled = m_services.frame && item && item->isSelected() && (CommandBits(item) & command->bits) != 0;
    return true;
}

// Builds a details record for the current node as SendDetails does and hands it to the frame
// action given as a member pointer; OnCommand has already checked for the frame and data source.
void CCatalogTreeCtrl::RunWithDetailsEvent(void (IFrameActions::*command)(CViewEvent*))
{
    CCatalogItemIDList full = FullIdentifier(currentItem());
    auto details = std::make_shared<CItemDetails>();
    details->items.push_back(full);
    m_services.dataSource->GetItemDetails(details.get());
    CViewEvent event;
    InitEvent(event, VIEW_EVENT_SHOW_ITEMS);
    event.AddItem(&full);
    event.itemDetails = details;
    (m_services.frame->*command)(&event);
}

// Acts on the current node's whole identifier; nothing happens without a current node, a frame or
// a data source.
void CCatalogTreeCtrl::OnCommand(int id)
{
    QTreeWidgetItem* item = currentItem();
    if (!item || !m_services.frame || !m_services.dataSource)
        return;
    const CCatalogItemIDList full = FullIdentifier(item);
    switch (id) {
    case ID_EDIT_CUT:
    case ID_EDIT_COPY: {
        // A cut goes ahead only when the frame allows the item to be removed; the clipboard then
        // marks it as cut, so a later paste moves it.
        if (id == ID_EDIT_CUT && !m_services.frame->MayRemoveItems({full}))
            break;
        SClipboardHeader header;
        header.origin = VIEW_KIND_CATALOG_TREE;
        header.cut = id == ID_EDIT_CUT ? 1 : 0;
        // With no effect pointer the item goes onto the clipboard rather than into a drag.
        m_services.dataSource->CopyToClipboardOrDrag({full}, header, nullptr);
        break;
    }
    case ID_EDIT_PASTE:
        // QZ_DROP_NONE lets the clipboard's cut mark choose between move and copy.
        PasteFrom(QGuiApplication::clipboard()->mimeData(), item, QZ_DROP_NONE);
        break;
    case ID_ITEM_RENAME:
        RunWithDetailsEvent(&IFrameActions::RenameItem);
        break;
    case ID_ITEM_DELETE:
        m_services.frame->DeleteItems({full});
        break;
    case ID_EDIT_FIND:
        m_services.frame->FindItems(m_services.dataSource, full);
        break;
    case ID_CREATE_MEDIA_IMAGE:
        m_services.frame->CreateMediaImage(full);
        break;
    case ID_CREATE_FOLDER:
        m_services.frame->CreateCatalogueFolder(full);
        break;
    case ID_ITEM_PROPERTIES:
        RunWithDetailsEvent(&IFrameActions::ShowItemProperties);
        break;
    default:  // refresh media image is only enabled or disabled
        break;
    }
}

// The items of a catalogue payload as the data source parses them; empty for other data, a damaged
// payload or a missing data source. cut, when given, gets the header's cut mark.
CCatalogItemList CCatalogTreeCtrl::ParsePayload(const QMimeData* data, bool* cut) const
{
    const QString format = QString::fromLatin1(kCatalogueMimeType);
    CCatalogItemList items;
    if (!data || !m_services.dataSource || !data->hasFormat(format))
        return items;
    QByteArray block = data->data(format);
    SClipboardHeader header;
    // items is empty going in, so a payload of zero items also comes back empty.
    m_services.dataSource->ClipboardData(QZ_CLIPBOARD_PARSE, &block, &items, &header);
    if (cut)
        *cut = header.cut != 0;
    return items;
}

// effect comes from a drop; QZ_DROP_NONE, from a paste, means a move for cut items and a copy
// otherwise.
void CCatalogTreeCtrl::PasteFrom(const QMimeData* data, QTreeWidgetItem* item, uint32_t effect)
{
    if (!item || !m_services.frame)
        return;
    bool cut = false;
    const CCatalogItemList items = ParsePayload(data, &cut);
    if (items.empty())
        return;
    if (effect == QZ_DROP_NONE)
        effect = cut ? QZ_DROP_MOVE : QZ_DROP_COPY;
    m_services.frame->PasteItems(FullIdentifier(item), items, effect);
}

// Menus and keys

QMenu* CCatalogTreeCtrl::CreateItemMenu(QTreeWidgetItem* item)
{
    // Parented to the tree; contextMenuEvent deletes it once the user has chosen.
    auto* menu = new QMenu(this);
    // A node counts as having children when they are loaded or when it shows a button, so an
    // unread branch still offers Expand.
    const bool hasChildren = item->childCount() > 0 || item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
    if (hasChildren) {
        QAction* action = item->isExpanded() ? menu->addAction(QStringLiteral("&Collapse"))
                                             : menu->addAction(QStringLiteral("&Expand"));
        // The action's data is the command id, as BuildContextMenu sets for its own actions, so
        // RunMenuCommand reads both the same way.
        action->setData(item->isExpanded() ? int(ID_TREE_COLLAPSE) : int(ID_TREE_EXPAND));
        menu->addSeparator();
    }
    if (m_services.dataSource && m_services.frame) {
        SCommandContext context;
        context.commandBits = CommandBits(item);
        m_services.dataSource->BuildContextMenu(menu, context);
    }
    return menu;
}

// Menu commands go through OnUpdateCommand again, so a command that is disabled now does nothing;
// id 0, an action without a command, is ignored.
void CCatalogTreeCtrl::RunMenuCommand(int id, QTreeWidgetItem* item)
{
    if (id == ID_TREE_EXPAND)
        item->setExpanded(true);
    else if (id == ID_TREE_COLLAPSE)
        item->setExpanded(false);
    else if (id != 0) {
        CCommandState state;
        if (OnUpdateCommand(id, state) && state.enabled)
            OnCommand(id);
    }
}

// A right click only focuses and selects the node under the cursor and never reaches the base
// class; since setCurrentItem is not guarded here, the new selection sends its events as a left
// click's would.
void CCatalogTreeCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        if (QTreeWidgetItem* item = itemAt(event->position().toPoint())) {
            setFocus(Qt::MouseFocusReason);
            setCurrentItem(item);
        }
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void CCatalogTreeCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->pos());
    if (!item)
        return;  // the empty area has no menu
    std::unique_ptr<QMenu> menu(CreateItemMenu(item));
    // An empty menu is not shown.
    if (menu->isEmpty())
        return;
    const QAction* chosen = menu->exec(event->globalPos());
    if (chosen)
        RunMenuCommand(chosen->data().toInt(), item);
}

// Escape hands the focus to the focus owner given in the services; other keys go to the tree.
void CCatalogTreeCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_services.focusOwner) {
        m_services.focusOwner->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// Dragging and dropping

QStringList CCatalogTreeCtrl::mimeTypes() const
{
    // The one format the tree declares for drag and drop.
    return {QString::fromLatin1(kCatalogueMimeType)};
}

// Takes the place of Qt's own drag: the data source decides whether the node may be dragged and
// builds and runs the drag itself.
void CCatalogTreeCtrl::startDrag(Qt::DropActions)
{
    QTreeWidgetItem* item = currentItem();
    if (!item || !m_services.dataSource)
        return;
    const CCatalogItemList items = {FullIdentifier(item)};
    uint32_t mayDrag = QZ_DROP_NONE;
    // The target is empty, since mode 5 asks only about the items.
    if (m_services.dataSource->GetDropEffect(QZ_DROP_MAY_DRAG, &mayDrag, items, {}) != QZ_S_OK || !mayDrag)
        return;
    SClipboardHeader header;
    header.origin = VIEW_KIND_CATALOG_TREE;
    uint32_t effect = QZ_DROP_NONE;
    m_services.dataSource->CopyToClipboardOrDrag(items, header, &effect, this);
}

// Asks the data source for the effect over the node under pos, the keyboard modifiers going in
// through effect and the drop effect coming out; no node, data that is not a catalogue payload or
// a failed call give QZ_DROP_NONE.
uint32_t CCatalogTreeCtrl::DropEffect(int mode, const QMimeData* data, const QPoint& pos,
                                      Qt::KeyboardModifiers keys) const
{
    QTreeWidgetItem* item = itemAt(pos);
    if (!item || !m_services.dataSource)
        return QZ_DROP_NONE;
    const CCatalogItemList items = ParsePayload(data, nullptr);
    if (items.empty())
        return QZ_DROP_NONE;
    uint32_t effect = uint32_t(keys);
    if (m_services.dataSource->GetDropEffect(mode, &effect, items, FullIdentifier(item)) != QZ_S_OK)
        return QZ_DROP_NONE;
    return effect;
}

// Accepts only drags that carry a parseable catalogue payload; m_dragging keeps selection changes
// during the drag from sending events.
void CCatalogTreeCtrl::dragEnterEvent(QDragEnterEvent* event)
{
    if (ParsePayload(event->mimeData(), nullptr).empty()) {
        event->ignore();
        return;
    }
    m_dragging = true;
    // The base dragEnterEvent is not called, so the view is put into its dragging state here.
    setState(QAbstractItemView::DraggingState);
    event->accept();
}

// The base class runs first, and the tree's own effect then overrides whatever it decided.
void CCatalogTreeCtrl::dragMoveEvent(QDragMoveEvent* event)
{
    // The view scrolls near the edges, highlights the row and expands a hovered node after the delay.
    QTreeWidget::dragMoveEvent(event);
    const uint32_t effect =
        DropEffect(QZ_DROP_OVER, event->mimeData(), event->position().toPoint(), event->modifiers());
    if (effect == QZ_DROP_NONE) {
        // Over a node the drop is refused for, the data source's reason for that kind of items and
        // place is shown.
        if (QTreeWidgetItem* item = itemAt(event->position().toPoint()); item && m_services.dataSource)
            ShowDropRefusal(this, m_services.dataSource->CopyRefusal(ParsePayload(event->mimeData(), nullptr),
                                                                     FullIdentifier(item)));
        event->ignore();
        return;
    }
    event->setDropAction(ActionOf(effect));
    event->accept();
}

void CCatalogTreeCtrl::dragLeaveEvent(QDragLeaveEvent* event)
{
    QTreeWidget::dragLeaveEvent(event);
    m_dragging = false;
}

// The drag state ends first, so the paste that follows, and any selection change it causes, is
// handled as the user's; the effect is taken as for a hover, with the modifiers held at the drop.
void CCatalogTreeCtrl::dropEvent(QDropEvent* event)
{
    m_dragging = false;
    setState(QAbstractItemView::NoState);
    viewport()->update();
    const uint32_t effect =
        DropEffect(QZ_DROP_OVER, event->mimeData(), event->position().toPoint(), event->modifiers());
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (!item || effect == QZ_DROP_NONE) {
        event->ignore();
        return;
    }
    // The frame pastes the items below the node with the chosen effect, and Qt gets the same
    // action, which the dragging side's exec then returns.
    PasteFrom(event->mimeData(), item, effect);
    event->setDropAction(ActionOf(effect));
    event->accept();
}

// A tab widget, tabs at the bottom, whose one tab is the catalogue tree it owns as a child.
CCatalogBar::CCatalogBar(const STreeServices& services, QWidget* parent)
    : QTabWidget(parent)
    , m_tree(new CCatalogTreeCtrl(services, this))
{
    setObjectName(QStringLiteral("CatalogueBar"));
    setDocumentMode(true);
    setTabPosition(QTabWidget::South);
    addTab(m_tree, QStringLiteral("Catalogues"));
}
