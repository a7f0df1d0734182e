/*
 * A catalogue list window that shows the children of one node of a view data source in a
 * CMultiViewListCtrl. SetContent is the central step: it reads the node's level, picks that
 * level's column set (captions, widths, sort key and direction, view mode) from settings loaded
 * from the data source, creates or drops the list control by content type, and refills rows
 * through FillList, InsertItems and SortItems. Selection changes are gathered by a zero-interval
 * timer and reported to the information panes and item history, and navigation is also broadcast
 * to the catalogue tree. Commands are enabled from the data source's command mask, and their
 * catalogue work is handed to IFrameActions. m_inEvent is set for the span of OnViewEvent so that
 * selections made while handling an event are not reported back.
 */
#include "MultiView.h"

#include "app/AppOptions.h"
#include "app/CatalogApp.h"
#include "model/CatalogDataSource.h"
#include "FrameActions.h"
#include "MultiViewListCtrl.h"
#include "app/ViewEventBus.h"
#include "app/commands.h"

#include "qzshared/PromptService.h"
#include "qzshared/QzStatus.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Stored widths below this are raised when columns are set up, so a saved width of 0 still gives a
// 20-pixel column.
constexpr int kMinimumColumnWidth = 20;

// This maps a view-mode command to its QZ_VIEW_ mode. The 0 returned for any other command is what
// callers test with if (mode = ...).
uint32_t ModeOfCommand(int id)
{
    switch (id) {
    case ID_VIEW_LARGE_ICONS:
        return QZ_VIEW_LARGE_ICONS;
    case ID_VIEW_SMALL_ICONS:
        return QZ_VIEW_SMALL_ICONS;
    case ID_VIEW_LIST:
        return QZ_VIEW_LIST;
    case ID_VIEW_DETAILS:
        return QZ_VIEW_DETAILS;
    case ID_VIEW_THUMBNAILS:
        return QZ_VIEW_THUMBNAILS;
    default:
        return 0;
    }
}

// The command bit that enables an item command; 0 for other commands.
uint32_t BitOfCommand(int id)
{
    switch (id) {
    case ID_EDIT_CUT:
        return QZ_COMMAND_CUT;
    case ID_EDIT_COPY:
        return QZ_COMMAND_COPY;
    case ID_EDIT_PASTE:
        return QZ_COMMAND_PASTE;
    case ID_ITEM_RENAME:
        return QZ_COMMAND_RENAME;
    case ID_ITEM_DELETE:
        return QZ_COMMAND_DELETE;
    case ID_EDIT_FIND:
        return QZ_COMMAND_SEARCH;
    case ID_CREATE_MEDIA_IMAGE:
        return QZ_COMMAND_CREATE_IMAGE;
    case ID_REFRESH_MEDIA_IMAGE:
        return QZ_COMMAND_REFRESH_VOLUME;
    case ID_CREATE_FOLDER:
        return QZ_COMMAND_ADD_FOLDER;
    case ID_ITEM_PROPERTIES:
        return QZ_COMMAND_PROPERTIES;
    default:
        return 0;
    }
}

// Commands on the window's own place, which must still be in the catalogue.
bool ActsOnPlace(int id)
{
    // OnCommand checks these against LeaveIfGone before running them, so a place removed from the
    // catalogue is left instead of acted on.
    return id == ID_VIEW_REFRESH || id == ID_EDIT_PASTE || id == ID_EDIT_FIND || id == ID_CREATE_MEDIA_IMAGE
        || id == ID_CREATE_FOLDER;
}

bool IsArrangeCommand(int id)
{
    // Every id from arrange-by-name through arrange-by-type counts as an arrange command, so these
    // ids must stay contiguous.
    return id >= ID_ARRANGE_BY_NAME && id <= ID_ARRANGE_BY_TYPE;
}

void Describe(CViewEvent& event, CViewDataSource* source, QWidget* sender, uint32_t flags)
{
    event.flags = flags;
    // Every event this view builds uses data-source type 1. The flags come from the caller: 0 for
    // selection reports, 1 for navigation and dialogs.
    event.dataSourceType = 1;
    event.sender = sender;
    event.senderKind = VIEW_KIND_LIST_WINDOW;
    event.dataSource = source;
}

void AddItems(CViewEvent& event, CCatalogItemList& items)
{
    for (CCatalogItemIDList& item : items)
        event.AddItem(&item);
}

}  // namespace

// Bus, frame actions and options come from the application object. Without one, all three are
// null, and the view then skips broadcasts and frame commands.
CMultiView::CMultiView(QWidget* parent)
    : CMultiView(theApp() ? theApp()->EventBus() : nullptr, theApp() ? theApp()->FrameActions() : nullptr,
                 theApp() ? theApp()->Options() : nullptr, parent)
{
}

CMultiView::CMultiView(CViewEventBus* bus, IFrameActions* frame, const CAppOptions* options, QWidget* parent)
    : QWidget(parent)
    , m_bus(bus)
    , m_frame(frame)
    , m_options(options)
    , m_selectionTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("CMultiView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A zero-interval single-shot timer turns the many selectionChanged signals of one step
    // (select all, clear then select) into a single report once control returns to the event loop.
    m_selectionTimer->setSingleShot(true);
    m_selectionTimer->setInterval(0);
    connect(m_selectionTimer, &QTimer::timeout, this, &CMultiView::ReportSelection);
    // This is paired with Unregister in the destructor.
    if (m_bus)
        m_bus->Register(this);
    // With no node yet, the title starts as "No Data".
    UpdateTitle();
}

CMultiView::~CMultiView()
{
    if (m_bus)
        m_bus->Unregister(this);
    // Widths are read from the list's table, so they must be saved before the list is deleted just
    // below.
    SaveColumnSettings();
    delete m_list;
}

CColumnSet* CMultiView::CurrentColumnSet() const
{
    CColumnSet* set = nullptr;
    if (m_columns)
        m_columns->Find(m_level, &set);
    return set;
}

void CMultiView::SaveColumnSettings()
{
    if (CColumnSet* set = CurrentColumnSet(); set && m_list)
        StoreColumnWidths(set);
    if (m_dataSource && m_columns)
        m_dataSource->PutColumnSettings(*m_columns, true);
}

int32_t CMultiView::SetContent(uint32_t contentType, const CCatalogItemIDList* node, CViewDataSource* source)
{
    int32_t status = QZ_S_OK;
    const uint32_t oldLevel = m_level;
    if (source) {
        uint32_t level = 0;
        // Without a node, the level stays 0.
        if (node)
            status = source->GetNodeLevel(*node, &level);
        // Settings are loaded only while none are held. They are dropped below when the source is
        // cleared, so the next source loads its own.
        if (!m_columns) {
            m_columns = std::make_unique<CColumnSettings>();
            source->GetColumnSettings(m_columns.get(), false);
        }
        // The old level's widths are saved while m_level still names that level, because
        // CurrentColumnSet looks the set up by m_level. An old level of 0 means nothing was shown
        // yet.
        if (oldLevel != 0 && level != oldLevel && m_list) {
            SaveColumnSettings();
        }
        m_dataSource = source;
        m_level = level;
    } else {
        m_dataSource = nullptr;
        m_columns.reset();
        m_level = 0;
    }

    bool newList = false;
    if (contentType != m_contentType) {
        // Only catalogue content has a list control. Switching away deletes it, and switching back
        // builds a new one with fresh connections.
        if (m_contentType == QZ_CONTENT_CATALOGUE) {
            delete m_list;
            m_list = nullptr;
        }
        if (contentType == QZ_CONTENT_CATALOGUE) {
            m_list = new CMultiViewListCtrl(this);
            layout()->addWidget(m_list);
            connect(m_list, &CMultiViewListCtrl::headerClicked, this, &CMultiView::OnHeaderClicked);
            connect(m_list, &CMultiViewListCtrl::itemActivated, this, &CMultiView::OnItemActivated);
            connect(m_list, &CMultiViewListCtrl::contextMenuWanted, this, &CMultiView::ShowContextMenu);
            connect(m_list->Selection(), &QItemSelectionModel::selectionChanged, this,
                    &CMultiView::OnSelectionChanged);
            m_list->onStartDrag = [this] { StartDrag(); };
            // A drop on the list goes straight to the frame's paste with the target and effect the
            // list computed.
            m_list->onDrop = [this](const CCatalogItemIDList& target, const CCatalogItemList& items, uint32_t effect) {
                if (m_frame)
                    m_frame->PasteItems(target, items, effect);
            };
            newList = true;
        }
        m_contentType = contentType;
    }

    // A null node with any other content type keeps the previous node.
    if (contentType == QZ_CONTENT_NONE) {
        m_node.Empty();
    } else if (node) {
        m_node = *node;
        // A real node ends any wait for a place set by AwaitPlace.
        m_awaitedPlace.clear();
        if (contentType == QZ_CONTENT_CATALOGUE) {
            m_list->SetNode(&m_node);
            m_list->SetDataSource(m_dataSource);
            // The rows are emptied first, so that a level without a column set shows none of the
            // previous node's rows when returning failure below.
            m_list->Model()->SetRows({});
            CColumnSet* set = CurrentColumnSet();
            if (!set) {
                UpdateTitle();
                return QZ_E_FAIL;
            }
            // Mode, options, column layout and sort mark are reapplied only for a new list or a
            // change of level. Moving between two nodes of the same level only refills, which
            // keeps the current mode and the widths dragged by the user.
            if (newList || m_level != oldLevel) {
                m_list->SetViewMode(set->GetListMode());
                ApplyOptions(m_options);
                SetupColumns(*set);
                uint32_t column = 0;
                uint32_t direction = 0;
                set->GetSort(&column, &direction);
                m_list->SetSortMark(set->FindColumnIndex(column), direction == QZ_SORT_ASCENDING);
            }
            FillList();
        }
    }
    UpdateTitle();
    return status;
}

void CMultiView::GetState(uint32_t* contentType, CCatalogItemIDList* node, CViewDataSource** source) const
{
    if (contentType)
        *contentType = m_contentType;
    if (node)
        *node = m_node;
    if (source)
        *source = m_dataSource;
}

void CMultiView::UpdateTitle()
{
    QString title;
    // The title falls back to "No Data" when nothing is shown or the data source cannot give a
    // display path.
    if (m_node.IsEmpty() || !m_dataSource ||
        m_dataSource->GetDisplayPath(m_node, QZ_PATH_WITH_TEXTS, title) != QZ_S_OK)
        title = QStringLiteral("No Data");
    setWindowTitle(title);
}

void CMultiView::ApplyOptions(const CAppOptions* options)
{
    m_options = options;
    // Null options turn off both whole-line selection and grid lines.
    if (m_list)
        m_list->ApplyOptions(options && options->selectWholeLine, options && options->showGridLines);
}

void CMultiView::FillList()
{
    CColumnSet* set = CurrentColumnSet();
    if (!m_list || !m_dataSource || !set)
        return;
    const bool thumbnails = m_list->ViewMode() == QZ_VIEW_THUMBNAILS;
    // Repaints are held off while rows are rebuilt and sorted, then released at the end.
    m_list->setUpdatesEnabled(false);
    m_list->Model()->SetRows({});
    // Thumbnail mode enumerates only thumbnails and gives the model only the thumbnail list. The
    // other modes enumerate both icon sizes into the icon list.
    if (thumbnails) {
        m_iconList.Clear();
        m_dataSource->EnumChildren(m_node, QZ_ENUM_THUMBNAILS, nullptr, &m_thumbnailList);
        m_list->Model()->SetImages(nullptr, &m_thumbnailList);
    } else {
        m_iconList.Clear();
        m_dataSource->EnumChildren(m_node, QZ_ENUM_SMALL_ICONS | QZ_ENUM_LARGE_ICONS, &m_iconList, nullptr);
        m_list->Model()->SetImages(&m_iconList, nullptr);
    }
    CCatalogItemList children;
    // The children are taken after the enumeration, and InsertItems turns them into rows.
    m_dataSource->DetachChildren(&children);
    InsertItems(*set, children, false);
    m_list->setUpdatesEnabled(true);
}

void CMultiView::InsertItems(const CColumnSet& set, const CCatalogItemList& identifiers, bool update)
{
    if (!m_list || !m_dataSource)
        return;
    QList<uint16_t> columns;
    // Column ids are passed in the set's order, so the texts returned for each row line up with
    // the model's columns.
    for (int i = 0; i < set.GetColumnCount(); ++i)
        columns.append(uint16_t(set.GetColumnAt(i)->id));
    const bool thumbnails = m_list->ViewMode() == QZ_VIEW_THUMBNAILS;
    CCatalogListModel* model = m_list->Model();
    if (!update) {
        std::vector<CCatalogListModel::SRow> rows;
        rows.reserve(identifiers.size());
        for (const CCatalogItemIDList& identifier : identifiers) {
            CCatalogListModel::SRow row{identifier, {}, -1};
            int icon = -1;
            int second = -1;
            m_dataSource->GetColumnTexts(identifier, 0, columns, row.texts, nullptr, &icon, &second);
            // GetColumnTexts gives two image indices. Thumbnail mode uses the second and the other
            // modes use the icon.
            row.image = thumbnails ? second : icon;
            rows.push_back(std::move(row));
        }
        model->SetRows(std::move(rows));
    } else {
        // In update mode, identifiers holds pairs of old and new elements. For {A, A2}, the first
        // row comparing equal to A gets identifier A2 and fresh texts. An unmatched old element,
        // or a trailing odd element, changes nothing, and the row's image is kept.
        for (size_t pair = 0; pair + 1 < identifiers.size(); pair += 2) {
            const CCatalogItemIDList& old = identifiers[pair];
            const CCatalogItemIDList& changed = identifiers[pair + 1];
            for (int row = 0; row < model->rowCount(); ++row) {
                if (m_dataSource->CompareItems(model->Row(row).identifier, old) != 0)
                    continue;
                QStringList texts;
                m_dataSource->GetColumnTexts(changed, 0, columns, texts, nullptr, nullptr, nullptr);
                model->UpdateRow(row, changed, texts);
                break;
            }
        }
    }
    // Sorting again keeps the order after a rename or a refill.
    SortItems();
}

void CMultiView::SortItems()
{
    const CColumnSet* set = CurrentColumnSet();
    if (!m_list)
        return;
    // The data source compares two rows by the set's sort key and direction. Only a negative
    // result counts as less, which gives the stable sort a strict ordering.
    m_list->Model()->Sort([set](const CCatalogListModel::SRow& a, const CCatalogListModel::SRow& b) {
        return CCatalogDataSource::CompareItemsCallback(a.identifier, b.identifier, set) < 0;
    });
}

void CMultiView::SetupColumns(const CColumnSet& set)
{
    if (!m_list)
        return;
    uint32_t sortColumn = 0;
    uint32_t direction = 0;
    set.GetSort(&sortColumn, &direction);
    QStringList captions;
    QList<uint16_t> alignments;
    for (int i = 0; i < set.GetColumnCount(); ++i) {
        const CColumnInfo* column = set.GetColumnAt(i);
        // A column with a second key shows its second caption when the stored sort key is that
        // second key. Otherwise it shows its key.
        const bool second = column->secondId != 0 && column->secondId == sortColumn;
        captions.append(second ? column->secondCaption : column->key);
        alignments.append(column->alignment);
    }
    m_list->Model()->SetColumns(captions, alignments);
    for (int i = 0; i < set.GetColumnCount(); ++i)
        m_list->Table()->setColumnWidth(i, std::max(kMinimumColumnWidth, int(set.GetColumnAt(i)->width)));
}

void CMultiView::StoreColumnWidths(CColumnSet* set) const
{
    if (!m_list || !set)
        return;
    // Only as many columns as both the set and the model have are copied back.
    const int count = std::min(set->GetColumnCount(), m_list->Model()->columnCount());
    for (int i = 0; i < count; ++i)
        set->GetColumnAt(i)->width = m_list->Table()->columnWidth(i);
}

int32_t CMultiView::SetViewMode(uint32_t mode)
{
    // Modes outside the QZ_VIEW_ range return -1. Without a list, the call succeeds and changes
    // nothing.
    if (mode < QZ_VIEW_LARGE_ICONS || mode > QZ_VIEW_THUMBNAILS)
        return -1;
    if (!m_list)
        return QZ_S_OK;
    if (CColumnSet* set = CurrentColumnSet())
        set->SetListMode(mode);
    // Only a move into or out of thumbnails refills, because only then does the image source
    // change. Details to List just switches the view, while Details to Thumbnails refetches the
    // rows.
    const bool refill = (mode == QZ_VIEW_THUMBNAILS) != (m_list->ViewMode() == QZ_VIEW_THUMBNAILS);
    m_list->SetViewMode(mode);
    if (refill)
        FillList();
    ApplyOptions(m_options);
    return QZ_S_OK;
}

void CMultiView::OnHeaderClicked(int position)
{
    CColumnSet* set = CurrentColumnSet();
    CColumnInfo* clicked = set ? set->GetColumnAt(position) : nullptr;
    if (!clicked) {
        // The header marks the clicked column itself; put the mark back where the order is.
        m_list->SetSortMark(m_list->SortMarkColumn(), true);
        return;
    }
    uint32_t key = 0;
    uint32_t direction = 0;
    set->GetSort(&key, &direction);
    const int current = set->FindColumnIndex(key);
    // Clicks on the sorted column cycle its order. For a column with a second key the cycle runs:
    // key ascending, key descending, second key ascending, second key descending, then key
    // ascending again, with the caption following the key.
    if (position == current) {
        if (direction == QZ_SORT_ASCENDING) {
            direction = QZ_SORT_DESCENDING;
        } else {
            direction = QZ_SORT_ASCENDING;
            if (clicked->secondId != 0) {
                const bool toSecond = key == clicked->id;
                key = toSecond ? clicked->secondId : clicked->id;
                m_list->SetHeaderText(position, toSecond ? clicked->secondCaption : clicked->key);
            }
        }
    } else {
        // Leaving a column that showed its second caption puts its key back as caption. A new
        // column always starts ascending on its own key.
        if (const CColumnInfo* old = set->GetColumnAt(current); old && old->secondId != 0 && key == old->secondId)
            m_list->SetHeaderText(current, old->key);
        key = clicked->id;
        direction = QZ_SORT_ASCENDING;
    }
    set->SetSort(key, direction);
    m_list->SetSortMark(position, direction == QZ_SORT_ASCENDING);
    SortItems();
}

void CMultiView::ArrangeBy(int command)
{
    CColumnSet* set = CurrentColumnSet();
    uint16_t column = 0;
    // The command is mapped to a column id by the data source. A column not present in the set
    // (position below 0) leaves the order unchanged.
    if (!set || !m_dataSource || m_dataSource->GetColumnFromCommand(uint32_t(command), &column) != QZ_S_OK)
        return;
    const int position = set->FindColumnIndex(column);
    if (position < 0)
        return;
    uint32_t oldKey = 0;
    uint32_t direction = 0;
    set->GetSort(&oldKey, &direction);
    // A header that showed its second caption gets its key back when the order leaves that key.
    if (const CColumnInfo* old = set->GetColumnAt(set->FindColumnIndex(oldKey));
        old && old->secondId != 0 && oldKey == old->secondId && column != oldKey)
        m_list->SetHeaderText(set->FindColumnIndex(oldKey), old->key);
    const CColumnInfo* info = set->GetColumnAt(position);
    if (info->secondId != 0 && info->secondId == column)
        m_list->SetHeaderText(position, info->secondCaption);
    // Arranging always sorts ascending, unlike a header click, which can toggle.
    set->SetSort(column, QZ_SORT_ASCENDING);
    m_list->SetSortMark(position, true);
    SortItems();
}

CCatalogItemList CMultiView::SelectedItems() const
{
    CCatalogItemList items;
    if (!m_list)
        return items;
    // These identifiers are the single-step row elements, in the order SelectedRows gives them.
    for (int row : m_list->SelectedRows())
        items.push_back(m_list->Model()->Row(row).identifier);
    return items;
}

CCatalogItemList CMultiView::SelectedAbsolute() const
{
    CCatalogItemList items = SelectedItems();
    for (CCatalogItemIDList& item : items) {
        CCatalogItemIDList absolute = m_node;
        // Each row element is appended to the shown node to give a full path from the catalogue
        // root.
        absolute.AddPidl(item);
        item = absolute;
    }
    return items;
}

CItemDetailsPtr CMultiView::DetailsOf(const CCatalogItemList& items) const
{
    auto details = std::make_shared<CItemDetails>();
    details->items = items;
    // Details are filled only when the source is a catalogue data source. Otherwise the receivers
    // get just the item list.
    if (auto* catalogue = dynamic_cast<CCatalogDataSource*>(m_dataSource))
        catalogue->GetItemDetails(details.get());
    return details;
}

// Selection changes are not reported at once; the timer gathers them into one ReportSelection.
void CMultiView::OnSelectionChanged()
{
    // Selections made while handling an event are the sender's business.
    if (m_inEvent)
        return;
    m_selectionTimer->start();
}

void CMultiView::ReportSelection()
{
    if (!m_bus || !m_list)
        return;
    // Information panes get full paths and their details.
    CCatalogItemList items = SelectedAbsolute();
    CViewEvent information(VIEW_EVENT_SHOW_ITEMS);
    Describe(information, m_dataSource, this, 0);
    information.itemDetails = DetailsOf(items);
    AddItems(information, items);
    m_bus->Broadcast(VIEW_KIND_INFORMATION_PANE, &information);
    // For exactly one selected item, the item history gets the node and the row's own element as
    // two separate items.
    if (items.size() == 1) {
        CCatalogItemIDList node = m_node;
        CCatalogItemIDList element = SelectedItems().front();
        CViewEvent history(VIEW_EVENT_ADD_TO_HISTORY);
        Describe(history, m_dataSource, this, 0);
        history.AddItem(&node);
        history.AddItem(&element);
        m_bus->Broadcast(VIEW_KIND_ITEM_HISTORY, &history);
    }
}

void CMultiView::OnItemActivated(int row)
{
    // Only rows that have sub-items open. LeaveIfGone runs first, so a place gone from the
    // catalogue is reported and left instead of entered.
    if (!m_dataSource || row < 0 || row >= m_list->Model()->rowCount())
        return;
    CCatalogItemIDList child = m_node;
    child.AddPidl(m_list->Model()->Row(row).identifier);
    uint32_t hasSubItems = 0;
    if (m_dataSource->HasSubItems(child, &hasSubItems) == QZ_S_OK && hasSubItems && !LeaveIfGone(child))
        Navigate(child);
}

void CMultiView::Navigate(const CCatalogItemIDList& target)
{
    CCatalogItemIDList node = target;
    // SetContent keeps what the pointer names, so a local copy is passed instead of the caller's
    // reference.
    SetContent(QZ_CONTENT_CATALOGUE, &node, m_dataSource);
    if (!m_bus)
        return;
    // The tree is told to show the new node, and the information panes get the node itself as the
    // shown item.
    CViewEvent tree(VIEW_EVENT_SHOW_ITEMS);
    Describe(tree, m_dataSource, this, 1);
    tree.AddItem(&node);
    m_bus->Broadcast(VIEW_KIND_CATALOG_TREE, &tree);
    CCatalogItemList shown{node};
    CViewEvent information(VIEW_EVENT_SHOW_ITEMS);
    Describe(information, m_dataSource, this, 1);
    information.itemDetails = DetailsOf(shown);
    AddItems(information, shown);
    m_bus->Broadcast(VIEW_KIND_INFORMATION_PANE, &information);
}

bool CMultiView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange) {
        // The link to a previous sub-window is cut so that a reparented view does not react to two
        // windows.
        if (m_subWindow)
            disconnect(m_subWindow, nullptr, this, nullptr);
        m_subWindow = qobject_cast<QMdiSubWindow*>(parentWidget());
        if (m_subWindow) {
            connect(m_subWindow, &QMdiSubWindow::windowStateChanged, this,
                    [this](Qt::WindowStates before, Qt::WindowStates now) {
                        // XOR picks out a change of the active bit alone. Minimizing or maximizing
                        // without a change of activation is ignored.
                        if ((before ^ now) & Qt::WindowActive)
                            OnMdiActivate(now & Qt::WindowActive);
                    });
        }
    }
    return QWidget::event(event);
}

void CMultiView::OnMdiActivate(bool active)
{
    // Leaving the window stores its widths and sort, since another window of the same level may
    // change them next.
    if (!active)
        SaveColumnSettings();
    // On either change of activation, the tree is pointed at this window's node with parameter 2.
    if (m_bus && m_contentType == QZ_CONTENT_CATALOGUE && !m_node.IsEmpty()) {
        CCatalogItemIDList node = m_node;
        CViewEvent tree(VIEW_EVENT_SHOW_ITEMS);
        Describe(tree, m_dataSource, this, 1);
        tree.parameter = 2;
        tree.AddItem(&node);
        m_bus->Broadcast(VIEW_KIND_CATALOG_TREE, &tree);
    }
    UpdateTitle();
}

int32_t CMultiView::OnViewEvent(CViewEvent* event)
{
    m_inEvent = true;
    int32_t result = QZ_S_OK;
    switch (event->code) {
    case VIEW_EVENT_VOLUME_ADDED:
    case VIEW_EVENT_FOLDER_CREATED:
        OnItemCreated(event);
        break;
    case VIEW_EVENT_SHOW_ITEMS:
        OnShowItems(event);
        break;
    case VIEW_EVENT_ITEMS_MOVED:
        OnItemsMoved(event);
        break;
    case VIEW_EVENT_ITEMS_ADDED:
        // The list is rebuilt only when the single added item names the shown node.
        if (event->items.size() == 1 && m_dataSource && !m_node.IsEmpty() &&
            m_dataSource->CompareIdentifiers(*event->items.first(), m_node) == 0)
            Refresh();
        break;
    case VIEW_EVENT_PROPERTIES_CHANGED:
        result = OnPropertiesChanged(event);
        break;
    case VIEW_EVENT_OPTIONS_CHANGED:
        // For this event, extra carries the new options.
        ApplyOptions(reinterpret_cast<const CAppOptions*>(event->extra));
        break;
    default:
        break;
    }
    m_inEvent = false;
    return result;
}

void CMultiView::OnShowItems(CViewEvent* event)
{
    // The first item is the node to show, and an optional second item is the element to select in
    // it.
    if (event->items.isEmpty() || !event->items.first())
        return;
    const CCatalogItemIDList first = *event->items.first();
    CViewDataSource* source = event->dataSource;
    // Content is rebuilt only when the source, the content type or the node differs, so showing
    // the same node again keeps rows and scroll position.
    if (source != m_dataSource || m_contentType != QZ_CONTENT_CATALOGUE || !source ||
        source->CompareIdentifiers(first, m_node) != 0)
        SetContent(QZ_CONTENT_CATALOGUE, &first, source);
    if (event->items.size() > 1 && event->items.at(1) && m_list) {
        m_list->Selection()->clearSelection();
        m_inEvent = false;  // this one selection is reported
        SelectItem(*event->items.at(1));
        m_inEvent = true;
    }
    // Bit 0x4 of the parameter gives the list keyboard focus.
    if ((event->parameter & 0x4) && m_list)
        m_list->CurrentView()->setFocus();
    UpdateTitle();
}

void CMultiView::SelectItem(const CCatalogItemIDList& element)
{
    CCatalogListModel* model = m_list->Model();
    // The first row comparing equal to the element becomes the only selection and the current row,
    // and is scrolled into view. No match leaves the selection empty.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (m_dataSource->CompareItems(model->Row(row).identifier, element) != 0)
            continue;
        const QModelIndex index = model->index(row, 0);
        m_list->Selection()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_list->CurrentView()->scrollTo(index);
        return;
    }
}

void CMultiView::Refresh()
{
    // A copy is passed because SetContent overwrites m_node from the pointer it receives.
    const CCatalogItemIDList node = m_node;
    SetContent(m_contentType, &node, m_dataSource);
}

void CMultiView::OnItemCreated(CViewEvent* event)
{
    const CCatalogItemIDList* created = event->items.value(0);
    if (!created || m_node.IsEmpty())
        return;
    // An ancestry result of 1 is the case in which a row of this window is concerned (as in
    // OnPropertiesChanged, where such an item's last element is its row), so the rows are rebuilt.
    if (m_node.CompareAncestry(*created) == 1)
        Refresh();
    else if (event->code == VIEW_EVENT_VOLUME_ADDED && ShowsReplacedVolume(*created))
        ShowExistingPart();
}

bool CMultiView::ShowsReplacedVolume(const CCatalogItemIDList& volume) const
{
    // at indexes the volume's last element. The window must show a node at least one step deeper
    // than the volume's parent and lie under that parent. It is then affected when its element at
    // that depth differs from the added volume but FindSameNode returns 0 for the pair.
    const int at = volume.GetCount() - 1;
    if (at < 1 || m_node.GetCount() <= at || volume.Duplicate(at).CompareAncestry(m_node) < 1)
        return false;
    const CCatalogItemIDList shown = m_node.GetAt(at);
    const CCatalogItemIDList added = volume.GetAt(at);
    return shown != added && FindSameNode(added, {shown}) == 0;
}

void CMultiView::ShowExistingPart()
{
    // An empty window was waiting for a place set by AwaitPlace. It opens that place once the path
    // parses to an identifier, and otherwise stays empty.
    if (m_node.IsEmpty()) {
        CCatalogItemIDList awaited;
        if (m_dataSource && !m_awaitedPlace.isEmpty() && m_dataSource->ParseDisplayPath(m_awaitedPlace, &awaited) == 0)
            SetContent(QZ_CONTENT_CATALOGUE, &awaited, m_dataSource);
        return;
    }
    // Folders of the old volume that the new one lacks give way to their nearest parent that it holds.
    auto* catalogue = dynamic_cast<CCatalogDataSource*>(m_dataSource);
    CCatalogItemIDList existing;
    if (catalogue && QZ_SUCCEEDED(catalogue->FindExistingPart(m_node, &existing)))
        SetContent(m_contentType, &existing, m_dataSource);
}

void CMultiView::AwaitPlace(CViewDataSource* source, const QString& path)
{
    // Only the source and the path are stored. ShowExistingPart opens the place after a volume is
    // added.
    m_dataSource = source;
    m_awaitedPlace = path;
}

bool CMultiView::LeaveIfGone(const CCatalogItemIDList& place)
{
    auto* catalogue = dynamic_cast<CCatalogDataSource*>(m_dataSource);
    CCatalogItemIDList left;
    // LostPlace gives, in left, the part of place still in the catalogue. Nothing happens unless
    // the place has been lost.
    if (!catalogue || place.IsEmpty() || !catalogue->LostPlace(place, &left))
        return false;
    QString location;
    // The path is read before navigating away, for the message that follows.
    catalogue->GetDisplayPath(place, 0, location);
    if (m_bus) {
        // The highest step that is gone leaves the tree and every window, as a deleted item does.
        CCatalogItemIDList lost = place.Duplicate(left.GetCount() + 1);
        CViewEvent gone(VIEW_EVENT_ITEMS_MOVED);
        Describe(gone, m_dataSource, this, 1);
        gone.AddItem(&lost);
        m_bus->SendToViews(&gone);
    }
    Navigate(left);
    CPromptService::message(NoLongerInCatalogueText(location), QString(), PromptIcon::Information);
    return true;
}

bool CMultiView::FollowMove(const CCatalogItemIDList& item, const CCatalogItemIDList& target)
{
    auto* catalogue = dynamic_cast<CCatalogDataSource*>(m_dataSource);
    if (!catalogue || item.IsEmpty())
        return false;
    // The part of the shown node from the moved item down is rebuilt under the target. If item has
    // 3 steps and the node has 4, the node's third and fourth elements are appended to target. The
    // window then shows whatever of that path exists.
    CCatalogItemIDList moved = target;
    for (int i = item.GetCount() - 1; i < m_node.GetCount(); ++i)
        moved.AddPidl(m_node.GetAt(i));
    CCatalogItemIDList found;
    if (catalogue->FindExistingPart(moved, &found) != QZ_S_OK)
        return false;
    SetContent(m_contentType, &found, m_dataSource);
    return true;
}

void CMultiView::OnItemsMoved(CViewEvent* event)
{
    // A move names its target: a window inside a moved item goes along with it.
    const auto* target = reinterpret_cast<const CCatalogItemIDList*>(event->extra);
    // The first item that concerns this window decides, and the rest are not checked.
    for (const CCatalogItemIDList* item : event->items) {
        if (!item || m_node.IsEmpty())
            return;
        // A result of 0 or more is taken as the moved item being the shown node or one of its
        // parents.
        if (item->CompareAncestry(m_node) >= 0) {
            if (target && FollowMove(*item, *target))
                return;
            // The node shown is gone from here: its nearest parent that is left shows instead.
            const CCatalogItemIDList parent = item->Duplicate(item->GetCount() - 1);
            // An item of a single step has an empty parent, and the window then shows nothing.
            SetContent(parent.IsEmpty() ? QZ_CONTENT_NONE : m_contentType, &parent, m_dataSource);
            return;
        }
        // The moved item was one of this window's rows, so the rows are rebuilt.
        if (m_node.CompareAncestry(*item) == 1) {
            Refresh();
            return;
        }
    }
}

int32_t CMultiView::OnPropertiesChanged(CViewEvent* event)
{
    // items[0] is the old identifier and items[1] the changed one. Fewer than two, a null item, or
    // an empty window changes nothing.
    if (event->items.size() < 2 || !event->items.at(0) || !event->items.at(1) || m_node.IsEmpty())
        return QZ_S_OK;
    const CCatalogItemIDList& old = *event->items.at(0);
    const CCatalogItemIDList& changed = *event->items.at(1);
    // A renamed row is updated in place from the last elements of both paths, then resorted.
    if (m_node.CompareAncestry(old) == 1) {
        const CColumnSet* set = CurrentColumnSet();
        if (!set)
            return QZ_E_FAIL;
        InsertItems(*set, {old.GetAt(old.GetCount() - 1), changed.GetAt(changed.GetCount() - 1)}, true);
    } else if (old.CompareAncestry(m_node) >= 0) {
        // Only the changed element is replaced; the steps below it stay.
        CCatalogItemIDList node = changed;
        // For a node [c, v, f, g] with old [c, v] and changed [c, v2], the node becomes [c, v2, f,
        // g].
        for (int i = old.GetCount(); i < m_node.GetCount(); ++i)
            node.AddPidl(m_node.GetAt(i));
        m_node = node;
        UpdateTitle();
    }
    return QZ_S_OK;
}

uint32_t CMultiView::CommandBits() const
{
    if (!m_dataSource || m_contentType != QZ_CONTENT_CATALOGUE)
        return 0;
    SCommandContext context;
    const CCatalogItemList selection = SelectedItems();
    // The data source decides which item commands apply to the node with the current selection.
    m_dataSource->GetCommandMask(&context, &m_node, &selection);
    return context.commandBits;
}

bool CMultiView::OnUpdateCommand(int id, CCommandState& state)
{
    const bool shown = m_contentType == QZ_CONTENT_CATALOGUE && m_list;
    const bool busy = m_frame && m_frame->IsBusy();
    if (const uint32_t mode = ModeOfCommand(id)) {
        // View modes are enabled whenever something is shown, but checked only when a list exists.
        state.enabled = m_contentType != QZ_CONTENT_NONE;
        state.checked = shown && m_list->ViewMode() == mode;
        return true;
    }
    if (const uint32_t bit = BitOfCommand(id)) {
        // While a scan runs, creating or refreshing a media image stays disabled even if the mask
        // allows it.
        state.enabled = shown && (CommandBits() & bit) &&
            !(busy && (id == ID_CREATE_MEDIA_IMAGE || id == ID_REFRESH_MEDIA_IMAGE));
        return true;
    }
    if (IsArrangeCommand(id)) {
        CColumnSet* set = shown ? CurrentColumnSet() : nullptr;
        uint16_t column = 0;
        uint32_t key = 0;
        uint32_t direction = 0;
        state.enabled = set != nullptr;
        // An arrange command is checked when its column is the current sort key.
        if (set && m_dataSource->GetColumnFromCommand(uint32_t(id), &column) == QZ_S_OK) {
            set->GetSort(&key, &direction);
            state.checked = key == column;
        }
        return true;
    }
    switch (id) {
    case ID_GO_ROOT:
        // A window that shows nothing leaves Root to the frame, which knows the catalogues.
        if (m_node.IsEmpty())
            return false;
        [[fallthrough]];
    case ID_GO_UP:
        // Up and Root need at least two steps, since Root goes to the first step and Up drops the
        // last.
        state.enabled = shown && m_node.GetCount() > 1;
        return true;
    case ID_VIEW_REFRESH:
        // A window that shows nothing leaves Refresh to the frame, which opens the catalogues again.
        return m_contentType != QZ_CONTENT_NONE;
    case ID_EDIT_SELECT_ALL:
    case ID_EDIT_INVERT_SELECTION:
        state.enabled = shown && m_list->Model()->rowCount() > 0;
        return true;
    // Returning false leaves the command to the next handler.
    default:
        return false;
    }
}

void CMultiView::OnCommand(int id)
{
    // For commands on the place, a place that has left the catalogue is abandoned first, and the
    // command is dropped.
    if (ActsOnPlace(id) && m_contentType == QZ_CONTENT_CATALOGUE && LeaveIfGone(m_node))
        return;
    if (const uint32_t mode = ModeOfCommand(id)) {
        SetViewMode(mode);
        return;
    }
    if (IsArrangeCommand(id)) {
        ArrangeBy(id);
        return;
    }
    switch (id) {
    case ID_GO_UP:
        Navigate(m_node.Duplicate(m_node.GetCount() - 1));
        break;
    case ID_GO_ROOT:
        Navigate(m_node.Duplicate(1));
        break;
    case ID_VIEW_REFRESH:
        Refresh();
        break;
    case ID_EDIT_SELECT_ALL:
        m_list->CurrentView()->selectAll();
        break;
    case ID_EDIT_INVERT_SELECTION: {
        CCatalogListModel* model = m_list->Model();
        // Toggling the rectangle over all rows and columns inverts the selection. The update
        // handler disables this when there are no rows.
        const QItemSelection all(model->index(0, 0), model->index(model->rowCount() - 1, model->columnCount() - 1));
        m_list->Selection()->select(all, QItemSelectionModel::Toggle);
        break;
    }
    case ID_EDIT_CUT:
    case ID_EDIT_COPY:
        CopyItems(id == ID_EDIT_CUT);
        break;
    case ID_EDIT_PASTE:
        PasteItems();
        break;
    case ID_ITEM_DELETE:
        DeleteItems();
        break;
    case ID_ITEM_RENAME:
    case ID_ITEM_PROPERTIES:
        OpenItemDialog(id == ID_ITEM_RENAME);
        break;
    case ID_EDIT_FIND:
        if (m_frame)
            m_frame->FindItems(m_dataSource, m_node);
        break;
    case ID_CREATE_MEDIA_IMAGE:
        if (m_frame)
            m_frame->CreateMediaImage(m_node);
        break;
    case ID_CREATE_FOLDER:
        if (m_frame)
            m_frame->CreateCatalogueFolder(m_node);
        break;
    default:
        break;
    }
}

std::unique_ptr<QMenu> CMultiView::BuildContextMenu(bool overItem)
{
    // Without a source or a list, the menu comes back empty.
    auto menu = std::make_unique<QMenu>(this);
    if (!m_dataSource || !m_list)
        return menu;
    if (!overItem) {
        // Only the background menu offers view modes, each checked against the current mode.
        const std::pair<int, const char*> modes[] = {{ID_VIEW_LARGE_ICONS, "Large Icons"},
                                                     {ID_VIEW_SMALL_ICONS, "Small Icons"},
                                                     {ID_VIEW_LIST, "List"},
                                                     {ID_VIEW_DETAILS, "Details"},
                                                     {ID_VIEW_THUMBNAILS, "Thumbnails"}};
        for (const auto& [id, text] : modes) {
            QAction* action = menu->addAction(QString::fromLatin1(text));
            action->setData(id);
            action->setCheckable(true);
            action->setChecked(m_list->ViewMode() == ModeOfCommand(id));
        }
        menu->addSeparator();
    }
    SCommandContext context;
    // On the background, the mask is computed with no selection, so commands are judged for the
    // place itself.
    const CCatalogItemList selection = overItem ? SelectedItems() : CCatalogItemList{};
    m_dataSource->GetCommandMask(&context, &m_node, &selection);
    if (m_frame && m_frame->IsBusy())
        context.commandBits &= ~uint32_t{QZ_COMMAND_CREATE_IMAGE | QZ_COMMAND_REFRESH_VOLUME};
    m_dataSource->BuildContextMenu(menu.get(), context);
    return menu;
}

void CMultiView::ShowContextMenu(const QPoint& globalPos, bool overItem)
{
    const std::unique_ptr<QMenu> menu = BuildContextMenu(overItem);
    const QAction* chosen = menu->exec(globalPos);
    if (!chosen)
        return;
    // Each action's data holds its command id.
    const int id = chosen->data().toInt();
    if (const uint32_t mode = ModeOfCommand(id)) {
        SetViewMode(mode);
        return;
    }
    CCommandState state;
    // Other commands are checked again through the update handler, so an entry runs only when it
    // is handled and enabled.
    if (OnUpdateCommand(id, state) && state.enabled)
        OnCommand(id);
}

void CMultiView::CopyItems(bool cut)
{
    const CCatalogItemList items = SelectedAbsolute();
    // A cut first asks the frame whether the items may leave their place. A refusal copies
    // nothing.
    if (items.empty() || !m_dataSource || (cut && m_frame && !m_frame->MayRemoveItems(items)))
        return;
    SClipboardHeader header;
    header.origin = VIEW_KIND_LIST_WINDOW;
    header.cut = cut ? 1 : 0;
    // Unlike StartDrag, no effect pointer and no widget are passed.
    m_dataSource->CopyToClipboardOrDrag(items, header, nullptr);
}

void CMultiView::PasteItems()
{
    const QList<int> rows = m_list->SelectedRows();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const QString format = QString::fromLatin1(kCatalogueMimeType);
    // With more than one row selected there is no single target, so nothing is pasted.
    if (rows.size() > 1 || !m_frame || !m_dataSource || !data || !data->hasFormat(format))
        return;
    QByteArray block = data->data(format);
    CCatalogItemList items;
    SClipboardHeader header;
    m_dataSource->ClipboardData(QZ_CLIPBOARD_PARSE, &block, &items, &header);
    if (items.empty())
        return;
    CCatalogItemIDList target = m_node;
    // With no selection, the items go into the shown node. With one selected row, they go into
    // that row's item.
    if (!rows.isEmpty())
        target.AddPidl(m_list->Model()->Row(rows.first()).identifier);
    // A cut on the clipboard becomes a move and anything else a copy.
    m_frame->PasteItems(target, items, header.cut ? QZ_DROP_MOVE : QZ_DROP_COPY);
}

void CMultiView::DeleteItems()
{
    // The frame's notice of a delete that succeeded removes the rows, here as in every other window.
    const CCatalogItemList items = SelectedAbsolute();
    if (!items.empty() && m_frame)
        m_frame->DeleteItems(items);
}

void CMultiView::OpenItemDialog(bool rename)
{
    CCatalogItemList items = SelectedAbsolute();
    if (items.empty() || !m_frame)
        return;
    CViewEvent event(VIEW_EVENT_SHOW_ITEMS);
    // The event carries the selection with flags 1 and the items' details, which the frame passes
    // to the dialog.
    Describe(event, m_dataSource, this, 1);
    AddItems(event, items);
    event.itemDetails = DetailsOf(items);
    if (rename)
        m_frame->RenameItem(&event);
    else
        m_frame->ShowItemProperties(&event);
}

void CMultiView::StartDrag()
{
    const CCatalogItemList items = SelectedAbsolute();
    if (items.empty() || !m_dataSource)
        return;
    uint32_t mayDrag = QZ_DROP_NONE;
    // The data source decides whether these items may be dragged from this place. A failed call or
    // a zero answer starts no drag.
    if (m_dataSource->GetDropEffect(QZ_DROP_MAY_DRAG, &mayDrag, items, m_node) != QZ_S_OK || !mayDrag)
        return;
    SClipboardHeader header;
    header.origin = VIEW_KIND_LIST_WINDOW;
    uint32_t effect = QZ_DROP_NONE;
    m_dataSource->CopyToClipboardOrDrag(items, header, &effect, m_list);
}
