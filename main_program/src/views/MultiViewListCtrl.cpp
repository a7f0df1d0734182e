/*
 * Shows one catalogue model either in a table (Details) or in a list view (icon, list and
 * thumbnail modes), stacked so that only the view for the current mode is visible. Both views
 * share one delegate and the table's selection model. SetViewMode reconfigures the list view and
 * the delegate, and ApplyOptions changes how the table highlights. Drag events from either view
 * pass through CDropAwareView into DragEnter, DragMove, DragLeave and Drop. These parse the
 * catalogue items, ask the data source for an effect against the node plus the hovered row, and
 * hand accepted drops to onDrop; without a data source or node every effect is none.
 */
#include "MultiViewListCtrl.h"

#include "FrameActions.h"
#include "model/ViewDataSource.h"

#include "qzshared/QzStatus.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>

// Thumbnails show a border around a selected item; without whole-line selection the Details highlight covers
// the first column only.
class CCatalogItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Clears the selected state for thumbnails, and for columns after the first when not selecting
    // whole lines. Puts back the application's highlight brush, which ApplyOptions made
    // transparent on the table, then draws a border around selected thumbnails.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // A copy, so that option keeps the selected state and the palette the border needs.
        QStyleOptionViewItem plain(option);
        const bool selected = option.state & QStyle::State_Selected;
        // With wholeLine false and a selected row, column 0 is drawn highlighted and columns 1 and
        // later plain.
        if (thumbnails || (!wholeLine && index.column() > 0))
            plain.state &= ~QStyle::State_Selected;
        if (!wholeLine) {
            // The table's own highlight is transparent (it paints whole rows); the first column brings it back.
            const QPalette::ColorGroup group =
                option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
            plain.palette.setBrush(QPalette::Highlight, QApplication::palette().brush(group, QPalette::Highlight));
        }
        QStyledItemDelegate::paint(painter, plain, index);
        // Uses the state read before the copy was cleared.
        if (thumbnails && selected) {
            painter->save();
            painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
            // Inset by one pixel so the two-pixel pen stays inside the cell.
            painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
            painter->restore();
        }
    }

    // Set by SetViewMode.
    bool thumbnails = false;
    // Set by ApplyOptions.
    bool wholeLine = true;
};

namespace {

// A view whose drags and drops go to the list control.
template <class View>
class CDropAwareView : public View {
public:
    explicit CDropAwareView(CMultiViewListCtrl* control)
        : View(control), m_control(control)
    {
    }

protected:
    // Replaces Qt's own drag; the control's onStartDrag builds it.
    void startDrag(Qt::DropActions) override { m_control->StartDrag(); }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        m_control->DragEnter(this, event);
        // The base dragEnterEvent is not called, so the state it would set is set here; dragLeave
        // and drop bring it back.
        if (event->isAccepted())
            this->setState(QAbstractItemView::DraggingState);
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        // The base may accept or ignore; DragMove then decides.
        View::dragMoveEvent(event);  // scrolls near the edges
        m_control->DragMove(this, event);
    }
    void dragLeaveEvent(QDragLeaveEvent* event) override
    {
        View::dragLeaveEvent(event);
        m_control->DragLeave();
    }
    void dropEvent(QDropEvent* event) override
    {
        // The base dropEvent is not called, so auto-scroll and state are reset by hand.
        this->stopAutoScroll();
        this->setState(QAbstractItemView::NoState);
        m_control->Drop(this, event);
    }

private:
    CMultiViewListCtrl* m_control;
};

void SetUpView(QAbstractItemView* view, CCatalogListModel* model, QAbstractItemDelegate* delegate)
{
    view->setModel(model);
    view->setItemDelegate(delegate);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setDragEnabled(true);
    view->setAcceptDrops(true);
    view->setDropIndicatorShown(false);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    // Drops land on items rather than between them, and Qt's indicator is off; the model's drop
    // row marks the target.
    view->setDragDropOverwriteMode(true);
    view->setAutoScroll(true);
    view->setAutoScrollMargin(10);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
}

// Icons stay on their grid. A list view that keeps its items in place also stops dragging and taking drops,
// which the window's own drags and drops need.
void KeepOnGrid(QListView* view)
{
    view->setMovement(QListView::Static);
    view->setDragEnabled(true);
    view->viewport()->setAcceptDrops(true);
}

// Any effect other than a copy, including combined flags, becomes a move.
Qt::DropAction ActionOf(uint32_t effect)
{
    return effect == QZ_DROP_COPY ? Qt::CopyAction : Qt::MoveAction;
}

}  // namespace

CMultiViewListCtrl::CMultiViewListCtrl(QWidget* parent)
    : QStackedWidget(parent)
    , m_model(new CCatalogListModel(this))
    , m_table(new CDropAwareView<QTableView>(this))
    , m_icons(new CDropAwareView<QListView>(this))
    , m_delegate(new CCatalogItemDelegate(this))
{
    setObjectName(QStringLiteral("idc_1310"));
    // Both views get the same setup and become pages of the stack.
    for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{m_table, m_icons}) {
        SetUpView(view, m_model, m_delegate);
        connect(view, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
            emit itemActivated(index.row());
        });
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
            // overItem is true only when the click was over a row.
            emit contextMenuWanted(view->viewport()->mapToGlobal(pos), view->indexAt(pos).isValid());
        });
        addWidget(view);
    }
    // One selection for both views.
    QItemSelectionModel* own = m_icons->selectionModel();
    m_icons->setSelectionModel(m_table->selectionModel());
    delete own;

    m_table->verticalHeader()->hide();
    m_table->setSortingEnabled(false);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    // Row height is the font height plus 6, e.g. 14 gives 20.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->setIconSize(QSize(16, 16));
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, &CMultiViewListCtrl::headerClicked);
    KeepOnGrid(m_icons);
    m_icons->setResizeMode(QListView::Adjust);
    // Called last, after both views are configured.
    SetViewMode(QZ_VIEW_DETAILS);
}

QAbstractItemView* CMultiViewListCtrl::CurrentView() const
{
    // Every mode other than Details uses the list view.
    return m_mode == QZ_VIEW_DETAILS ? static_cast<QAbstractItemView*>(m_table) : m_icons;
}

QItemSelectionModel* CMultiViewListCtrl::Selection() const
{
    // Both views use this selection model, so it is the selection in either mode.
    return m_table->selectionModel();
}

QList<int> CMultiViewListCtrl::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : Selection()->selectedRows())
        rows.append(index.row());
    // selectedRows follows selection order, not row order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CMultiViewListCtrl::SetViewMode(uint32_t mode)
{
    m_mode = mode;
    m_delegate->thumbnails = mode == QZ_VIEW_THUMBNAILS;
    if (mode == QZ_VIEW_DETAILS) {
        setCurrentWidget(m_table);
    } else {
        const bool icons = mode == QZ_VIEW_LARGE_ICONS || mode == QZ_VIEW_THUMBNAILS;
        // Thumbnails 96, large icons 32, small icons and list 16.
        const int size = mode == QZ_VIEW_THUMBNAILS ? 96 : mode == QZ_VIEW_LARGE_ICONS ? 32 : 16;
        m_icons->setViewMode(icons ? QListView::IconMode : QListView::ListMode);
        m_icons->setIconSize(QSize(size, size));
        // List fills columns top to bottom; the other modes fill rows.
        m_icons->setFlow(mode == QZ_VIEW_LIST ? QListView::TopToBottom : QListView::LeftToRight);
        m_icons->setWrapping(true);
        m_icons->setWordWrap(icons);
        // Room for two lines of name below each picture; thumbnails need less room beside them.
        const int margin = mode == QZ_VIEW_THUMBNAILS ? 28 : 72;
        // Large icons with font height 13 give 104 × 70; thumbnails give 124 × 134. An empty size
        // clears the grid for the small-icon and list modes.
        m_icons->setGridSize(icons ? QSize(size + margin, size + 2 * m_icons->fontMetrics().height() + 12) : QSize());
        m_icons->setSpacing(icons ? 0 : 2);
        // setViewMode to IconMode sets movement back to Free, so the grid and drag settings are
        // applied again afterwards.
        KeepOnGrid(m_icons);
        setCurrentWidget(m_icons);
    }
    // The sort arrow shows only in Details.
    m_table->horizontalHeader()->setSortIndicatorShown(mode == QZ_VIEW_DETAILS);
}

void CMultiViewListCtrl::ApplyOptions(bool selectWholeLine, bool showGridLines)
{
    m_delegate->wholeLine = selectWholeLine;
    QPalette palette;  // nothing of its own: the table follows the application's look
    if (!selectWholeLine)
        palette.setBrush(QPalette::Highlight, Qt::transparent);
    m_table->setPalette(palette);
    m_table->setShowGrid(showGridLines);
    // The view does not notice the delegate's flags changing, so it is repainted.
    m_table->viewport()->update();
}

void CMultiViewListCtrl::SetSortMark(int column, bool ascending)
{
    m_sortColumn = column;
    m_sortAscending = ascending;
    m_table->horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CMultiViewListCtrl::SetHeaderText(int column, const QString& text)
{
    m_model->SetHeaderText(column, text);
}

CCatalogItemIDList CMultiViewListCtrl::DropTarget(int row) const
{
    // Needs m_node set; the callers check it. Row -1 gives the node itself, and row 3 gives the
    // node plus row 3's identifier.
    CCatalogItemIDList target = *m_node;
    if (row >= 0)
        target.AddPidl(m_model->Row(row).identifier);
    return target;
}

int CMultiViewListCtrl::RowAt(QAbstractItemView* view, const QPoint& pos) const
{
    const QModelIndex index = view->indexAt(pos);
    return index.isValid() ? index.row() : -1;
}

uint32_t CMultiViewListCtrl::GetDragEffect(int phase, const QMimeData* data, int row,
                                           Qt::KeyboardModifiers modifiers) const
{
    const CCatalogItemList items = DraggedItems(data);
    if (items.empty() || !m_node)
        return QZ_DROP_NONE;
    // The modifiers are passed in as the starting effect; the data source replaces it.
    uint32_t effect = uint32_t(modifiers.toInt());
    // Phase 1 asks as an enter, any other phase as an over. A failing call means no drop.
    if (m_dataSource->GetDropEffect(phase == 1 ? QZ_DROP_ENTER : QZ_DROP_OVER, &effect, items, DropTarget(row)) !=
        QZ_S_OK)
        return QZ_DROP_NONE;
    return effect;
}

CCatalogItemList CMultiViewListCtrl::DraggedItems(const QMimeData* data) const
{
    const QString format = QString::fromLatin1(kCatalogueMimeType);
    CCatalogItemList items;
    if (!data || !data->hasFormat(format) || !m_dataSource)
        return items;
    QByteArray block = data->data(format);
    // A failed parse drops any items it produced.
    if (m_dataSource->ClipboardData(QZ_CLIPBOARD_PARSE, &block, &items, nullptr) != QZ_S_OK)
        items.clear();
    return items;
}

void CMultiViewListCtrl::StartDrag()
{
    if (onStartDrag)
        onStartDrag();
}

void CMultiViewListCtrl::DragEnter(QAbstractItemView* view, QDragMoveEvent* event)
{
    // A view that refuses the entering drag hears nothing more of it: every drag of catalogue items is taken,
    // and each position decides whether a drop there does anything (a drag starts over its own rows).
    const QString format = QString::fromLatin1(kCatalogueMimeType);
    if (!event->mimeData() || !event->mimeData()->hasFormat(format)) {
        event->ignore();
        return;
    }
    const int row = RowAt(view, event->position().toPoint());
    const uint32_t effect = GetDragEffect(1, event->mimeData(), row, event->modifiers());
    // Accepted even when the effect is none, so later moves over other rows still arrive.
    event->setDropAction(effect == QZ_DROP_NONE ? Qt::IgnoreAction : ActionOf(effect));
    event->accept();
}

void CMultiViewListCtrl::DragMove(QAbstractItemView* view, QDragMoveEvent* event)
{
    const int row = RowAt(view, event->position().toPoint());
    // The drop row is marked for every position, whether or not a drop there is allowed.
    m_model->SetDropRow(row);
    const uint32_t effect = GetDragEffect(2, event->mimeData(), row, event->modifiers());
    if (effect == QZ_DROP_NONE) {
        // The reason for refusal is shown only when there are items and a node to judge them
        // against.
        if (const CCatalogItemList items = DraggedItems(event->mimeData()); !items.empty() && m_node)
            ShowDropRefusal(view, m_dataSource->CopyRefusal(items, DropTarget(row)));
        event->ignore();
        return;
    }
    event->setDropAction(ActionOf(effect));
    event->accept();
}

void CMultiViewListCtrl::DragLeave()
{
    m_model->SetDropRow(-1);
}

void CMultiViewListCtrl::Drop(QAbstractItemView* view, QDropEvent* event)
{
    // Cleared first, so the mark goes away even when the drop is refused.
    m_model->SetDropRow(-1);
    const int row = RowAt(view, event->position().toPoint());
    const uint32_t effect = GetDragEffect(2, event->mimeData(), row, event->modifiers());
    if (effect == QZ_DROP_NONE) {
        event->ignore();
        return;
    }
    QByteArray block = event->mimeData()->data(QString::fromLatin1(kCatalogueMimeType));
    CCatalogItemList items;
    // GetDragEffect has already parsed this block successfully, so the result is not checked
    // again.
    m_dataSource->ClipboardData(QZ_CLIPBOARD_PARSE, &block, &items, nullptr);
    if (onDrop)
        onDrop(DropTarget(row), items, effect);
    // Tells the drag source which action was taken.
    event->setDropAction(ActionOf(effect));
    event->accept();
}
