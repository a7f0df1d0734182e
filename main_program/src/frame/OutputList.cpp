/*
 * A report list built on a QTreeWidget, whose rows keep an optional image index and an item
 * pointer in two item-data roles. Deleting a row passes its pointer to the virtual DeleteItemData.
 * Derived constructors call Setup once their overrides answer, which loads the column widths kept
 * under the list's registry section. Close runs once, from the first destructor that calls it: it
 * frees the rows and saves the widths. Clicks and activations are sent on as OutputNotify with the
 * row's pointer. The message list adds timestamped rows with an icon, which wrap their text. The
 * search list keeps an optional status row without data at the top and fits its one column to the
 * text.
 */
#include "OutputList.h"

#include "app/ViewEvent.h"
#include "app/WinAppEx.h"
#include "app/commands.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kImageSize = 14;
constexpr int kTextMargin = 6;
constexpr int kDataRole = Qt::UserRole;
// The index is stored as well as the icon, so that RowImage can give it back.
constexpr int kImageRole = Qt::UserRole + 1;

QString WidthKey(const QString& section, int column)
{
    // For example, section "MessageWindow" and column 2 give "MessageWindow/Column02".
    return QStringLiteral("%1/Column%2").arg(section).arg(column, 2, 10, QLatin1Char('0'));
}

}  // namespace

COutputList::COutputList(uint32_t listId, CWinAppEx* app, QWidget* parent)
    : QWidget(parent)
    , m_list(new QTreeWidget(this))
    , m_listId(listId)
    , m_app(app)
{
    setObjectName(QStringLiteral("idc_%1").arg(listId));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setIconSize(QSize(kImageSize, kImageSize));
    m_list->setContextMenuPolicy(Qt::NoContextMenu);  // the list window shows the menu
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    // The notice carries the row's pointer, which is null for rows that have none (message rows
    // and the status row).
    connect(m_list, &QTreeWidget::itemActivated, this, [this] {
        if (QTreeWidgetItem* focused = m_list->currentItem())
            Notify(QZ_OUTPUT_ACTIVATE, focused->data(0, kDataRole).value<void*>());
    });
    connect(m_list, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* row) { Notify(QZ_OUTPUT_CLICK, row->data(0, kDataRole).value<void*>()); });
}

COutputList::~COutputList()
{
    // When a derived destructor has already called Close this does nothing. Otherwise only the
    // base versions of the virtual calls answer here, so no data is freed and no widths are saved.
    Close();
}

void COutputList::Setup(const QStringList& columns, const QList<int>& widths, bool header)
{
    m_list->setColumnCount(int(columns.size()));
    m_list->setHeaderLabels(columns);
    m_list->setHeaderHidden(!header);
    // These defaults apply first; LoadColumnWidths then replaces any column that has a stored
    // width.
    for (int i = 0; i < widths.size(); ++i)
        m_list->setColumnWidth(i, widths[i]);
    LoadColumnWidths();
}

void COutputList::Close()
{
    if (m_closed)
        return;
    // Set before the work, so the second call (derived destructor, then base destructor) returns
    // at once.
    m_closed = true;
    DeleteAllRows();
    SaveColumnWidths();
}

int32_t COutputList::AddMessage(const CErrorMessage&)
{
    // Messages are ignored here; CMessageList overrides this.
    return 0;
}

void COutputList::SetRowLimit(int limit, uint32_t policy)
{
    // A negative limit means no limit; the check in InsertRow is skipped.
    m_rowLimit = limit;
    m_limitPolicy = policy;
}

int32_t COutputList::InsertRow(const QString& text, int image, void* itemData)
{
    // With LIMIT_INSERT_ANYWAY the row is added regardless; with LIMIT_DROP_OLDEST row 0 and its
    // data go first.
    if (m_rowLimit >= 0 && RowCount() > m_rowLimit) {
        if (m_limitPolicy == LIMIT_REFUSE)
            return -1;
        if (m_limitPolicy == LIMIT_DROP_OLDEST)
            DeleteRow(0);
    }
    auto* row = new QTreeWidgetItem(m_list);
    row->setText(0, text);
    // An index outside the image list leaves the row with no icon and no image role, so RowImage
    // gives -1.
    if (image >= 0 && image < m_images.size()) {
        row->setIcon(0, m_images[image]);
        row->setData(0, kImageRole, image);
    }
    if (itemData)
        row->setData(0, kDataRole, QVariant::fromValue(itemData));
    return 0;
}

QTreeWidgetItem* COutputList::Row(int row) const
{
    return m_list->topLevelItem(row);
}

int COutputList::RowCount() const
{
    return m_list->topLevelItemCount();
}

QString COutputList::RowText(int row, int column) const
{
    QTreeWidgetItem* item = Row(row);
    return item ? item->text(column) : QString();
}

int COutputList::RowImage(int row) const
{
    const QVariant image = Row(row) ? Row(row)->data(0, kImageRole) : QVariant();
    return image.isValid() ? image.toInt() : -1;
}

void* COutputList::RowData(int row) const
{
    QTreeWidgetItem* item = Row(row);
    return item ? item->data(0, kDataRole).value<void*>() : nullptr;
}

void COutputList::DeleteRow(int row)
{
    // takeTopLevelItem gives null for an index out of range, so a bad row number does nothing.
    QTreeWidgetItem* item = m_list->takeTopLevelItem(row);
    if (!item)
        return;
    // The pointer is freed through the virtual call before the item goes; the base version frees
    // nothing.
    if (void* data = item->data(0, kDataRole).value<void*>())
        DeleteItemData(data);
    delete item;
}

void COutputList::DeleteAllRows()
{
    // Deleting from the end means no remaining row has to shift.
    while (RowCount() > 0)
        DeleteRow(RowCount() - 1);
}

void COutputList::LoadColumnWidths()
{
    const QString section = GetRegistrySection();
    // With no section or no app the widths stay as Setup left them.
    if (section.isEmpty() || !m_app)
        return;
    for (int column = 0; column < m_list->columnCount(); ++column) {
        const QVariant width = m_app->GetSectionValue(WidthKey(section, column));
        // A column with no stored value keeps its current width.
        if (width.isValid())
            m_list->setColumnWidth(column, width.toInt());
    }
}

void COutputList::SaveColumnWidths()
{
    const QString section = GetRegistrySection();
    if (section.isEmpty() || !m_app)
        return;
    for (int column = 0; column < m_list->columnCount(); ++column)
        m_app->WriteSectionValue(WidthKey(section, column), m_list->columnWidth(column));
}

void COutputList::Notify(int code, void* itemData)
{
    emit OutputNotify(code, SOutputNotice{this, GetListKind(), itemData});
}

QMenu* COutputList::CreateContextMenu()
{
    auto* menu = new QMenu(this);
    QAction* clear = menu->addAction(QStringLiteral("&Clear All Items"));
    // The action is named after the command id it matches.
    clear->setObjectName(QStringLiteral("idc_%1").arg(ID_CLEAR_ALL_MESSAGES));
    // Uses the same rule as OnUpdateCommand: disabled while the list is empty.
    clear->setEnabled(RowCount() > 0);
    connect(clear, &QAction::triggered, this, &COutputList::DeleteAllRows);
    return menu;
}

void COutputList::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = CreateContextMenu();
    menu->exec(event->globalPos());
    // exec blocks until the menu closes, so the menu can be deleted straight after.
    delete menu;
}

bool COutputList::OnUpdateCommand(int id, CCommandState& state)
{
    // Any other command returns false, so another target can handle it.
    if (id != ID_CLEAR_ALL_MESSAGES)
        return false;
    state.enabled = RowCount() > 0;
    return true;
}

void COutputList::OnCommand(int id)
{
    if (id == ID_CLEAR_ALL_MESSAGES)
        DeleteAllRows();
}

// Message list ------------------------------------------------------------------------------------------------

namespace {

// Measures a row's text wrapped at the width of its column, which the tree view does not pass on.
class CWrappingDelegate : public QStyledItemDelegate {
public:
    CWrappingDelegate(const QHeaderView* header, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_header(header)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The style wraps at the rectangle's width only when the rectangle is a valid one.
        QStyleOptionViewItem wrapped = option;
        // The width is the header's current section size, so the text wraps where the column ends.
        wrapped.rect = QRect(0, 0, m_header->sectionSize(index.column()), std::max(option.rect.height(), 1));
        return QStyledItemDelegate::sizeHint(wrapped, index);
    }

private:
    const QHeaderView* m_header;
};

}  // namespace

CMessageList::CMessageList(CWinAppEx* app, QWidget* parent)
    : COutputList(OUTPUT_LIST_MESSAGES, app, parent)
{
    const QStyle* look = style();
    // This order fixes image 0 as information, 1 as warning and 2 as critical, which AddMessage
    // relies on.
    SetImages({look->standardIcon(QStyle::SP_MessageBoxInformation),
               look->standardIcon(QStyle::SP_MessageBoxWarning),
               look->standardIcon(QStyle::SP_MessageBoxCritical)});
    Setup({QStringLiteral("!"), QStringLiteral("Time"), QStringLiteral("Message")}, {20, 160, 200}, true);
    ListControl()->headerItem()->setTextAlignment(0, Qt::AlignCenter);
    // A long message (a driver's reason) wraps inside its column instead of running past it; the rows take
    // their heights again whenever a column's width changes.
    QTreeWidget* list = ListControl();
    list->setUniformRowHeights(false);
    list->setWordWrap(true);
    list->setTextElideMode(Qt::ElideNone);
    list->setItemDelegateForColumn(2, new CWrappingDelegate(list->header(), list));
    // doItemsLayout asks every row for its size again, so the heights follow the new width.
    connect(list->header(), &QHeaderView::sectionResized, list, [list] { list->doItemsLayout(); });
}

CMessageList::~CMessageList()
{
    Close();  // while GetRegistrySection still names this list's section
}

int32_t CMessageList::AddMessage(const CErrorMessage& record)
{
    // For example, a warning picks image 1; any type other than warning or error keeps image 0.
    int image = 0;
    if (record.type == QZ_MSG_WARNING)
        image = 1;
    else if (record.type == QZ_MSG_ERROR)
        image = 2;
    // This list sets no row limit, so the row is always added at the end, and Row(RowCount() - 1)
    // is that row.
    InsertRow(QString(), image, nullptr);
    QTreeWidgetItem* row = Row(RowCount() - 1);
    row->setText(1, QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    QString text = record.Text();
    if (record.code != 0)
        text += QStringLiteral(" (Code %1)").arg(int32_t(record.code));
    row->setText(2, text);
    // Scrolls so that the newest message is in view.
    ListControl()->scrollToItem(row);
    return 0;
}

// Search results list -----------------------------------------------------------------------------------------

CSearchResultList::CSearchResultList(CWinAppEx* app, QWidget* parent)
    : COutputList(OUTPUT_LIST_SEARCH_RESULTS, app, parent)
{
    // Past the limit InsertRow returns -1, so AddItem fails and the caller keeps its item.
    SetRowLimit(kRowLimit, LIMIT_REFUSE);
    Setup({QStringLiteral("Message")}, {100}, false);
    ListControl()->header()->setStretchLastSection(false);  // the column is fitted to the rows instead
}

CSearchResultList::~CSearchResultList()
{
    // The base cannot reach DeleteItemData any more once this part is gone.
    Close();
}

void CSearchResultList::DeleteItemData(void* itemData)
{
    // Each pointer is an SArchiveSearchItem that the list owns once AddItem has taken it.
    delete static_cast<SArchiveSearchItem*>(itemData);
}

bool CSearchResultList::HasStatusRow() const
{
    // Result rows always carry a pointer, because AddItem rejects null, so a first row without
    // data is the status row.
    return RowCount() > 0 && !RowData(0);
}

int32_t CSearchResultList::AddItem(SArchiveSearchItem* item)
{
    // On a null item or a refused row nothing is stored and -1 is returned.
    if (!item || InsertRow(item->location, -1, item) != 0)
        return -1;
    FitColumn(item->location);
    return 0;
}

void CSearchResultList::SetStatusText(const QString& text)
{
    // The heading is read whole, however narrow the list was when it came.
    FitColumn(text);
    if (HasStatusRow()) {
        Row(0)->setText(0, text);
        return;
    }
    auto* row = new QTreeWidgetItem;
    row->setText(0, text);
    // Inserted at index 0 directly, not through InsertRow, so the row limit does not apply to it.
    ListControl()->insertTopLevelItem(0, row);
}

int32_t CSearchResultList::GetItemCount()
{
    // For example, a status row and 3 results give RowCount 4 and an item count of 3.
    return RowCount() - (HasStatusRow() ? 1 : 0);
}

void CSearchResultList::RemoveAll()
{
    DeleteAllRows();
}

void CSearchResultList::FitColumn(const QString& text)
{
    // Wide enough for the new row and never narrower than the list; only the new text is measured, so that
    // filling the list stays linear.
    QTreeWidget* list = ListControl();
    // For example, text 200 pixels wide needs 212. The column takes the largest of its current
    // width, 212 and the viewport width, so it only ever grows.
    const int textWidth = text.isEmpty() ? 0 : list->fontMetrics().horizontalAdvance(text) + 2 * kTextMargin;
    list->setColumnWidth(0, std::max({list->columnWidth(0), textWidth, list->viewport()->width()}));
}

void CSearchResultList::resizeEvent(QResizeEvent* event)
{
    COutputList::resizeEvent(event);
    // An empty text measures 0, so a resize only widens the column up to the viewport.
    FitColumn(QString());
}
