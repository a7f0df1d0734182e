/*
 * A flat table model for one list window, held in a vector of rows. Each row carries its
 * identifier, its column texts and an image index. Whole-list changes (SetColumns, SetRows) reset
 * the model, while UpdateRow and SetDropRow emit dataChanged for single rows. Sort reorders the
 * rows in place and carries persistent indexes with them, so selections and the current item stay
 * on their items. Images are looked up at paint time in the icon or thumbnail list set by
 * SetImages; the model does not own those lists.
 */
#include "CatalogListModel.h"

#include <QApplication>
#include <QPalette>
#include <QPixmap>

#include <algorithm>
#include <numeric>

CCatalogListModel::CCatalogListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int CCatalogListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CCatalogListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_captions.size());
}

QVariant CCatalogListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SRow& row = m_rows.at(size_t(index.row()));
    switch (role) {
    case Qt::DisplayRole:
        // A row with fewer texts than there are columns shows empty cells for the rest.
        return index.column() < row.texts.size() ? row.texts.at(index.column()) : QString();
    case Qt::DecorationRole:
        // Only the first column has an image, and a negative image index means none.
        if (index.column() != 0 || row.image < 0)
            return {};
        // A thumbnail list takes precedence when it is set and the index fits it. Otherwise the
        // icon list is tried, and an index beyond either list gives no image.
        if (m_thumbnails && row.image < m_thumbnails->Count())
            return QPixmap::fromImage(m_thumbnails->At(row.image));
        if (m_icons && row.image < m_icons->Count())
            return m_icons->At(row.image);
        return {};
    case Qt::TextAlignmentRole:
        // Cells in column 0 stay left-aligned even when their alignment is 1, while the header
        // below honours alignment 1 for every section.
        if (index.column() > 0 && index.column() < m_alignments.size() && m_alignments.at(index.column()) == 1)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::BackgroundRole:
        // The drop-target row is drawn in the palette's highlight colours.
        if (index.row() == m_dropRow)
            return QApplication::palette().brush(QPalette::Highlight);
        return {};
    case Qt::ForegroundRole:
        if (index.row() == m_dropRow)
            return QApplication::palette().brush(QPalette::HighlightedText);
        return {};
    default:
        return {};
    }
}

QVariant CCatalogListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_captions.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_captions.at(section);
    if (role == Qt::TextAlignmentRole && section < m_alignments.size() && m_alignments.at(section) == 1)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags CCatalogListModel::flags(const QModelIndex& index) const
{
    // The invalid index stands for the empty area outside any row. It accepts drops so that items
    // can be dropped onto the shown place itself.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

void CCatalogListModel::SetColumns(const QStringList& captions, const QList<uint16_t>& alignments)
{
    // Old rows are dropped because their texts follow the old column layout.
    beginResetModel();
    m_rows.clear();
    m_captions = captions;
    m_alignments = alignments;
    m_dropRow = -1;
    endResetModel();
}

void CCatalogListModel::SetHeaderText(int column, const QString& text)
{
    if (column < 0 || column >= m_captions.size())
        return;
    m_captions[column] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void CCatalogListModel::SetRows(std::vector<SRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_dropRow = -1;
    endResetModel();
}

void CCatalogListModel::UpdateRow(int row, const CCatalogItemIDList& identifier, const QStringList& texts)
{
    SRow& entry = m_rows.at(size_t(row));
    entry.identifier = identifier;
    entry.texts = texts;
    // Every column of the row is repainted, since any text may have changed.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void CCatalogListModel::Sort(const RowLess& less)
{
    // The layout signals bracket the reorder so that views keep selections through persistent
    // indexes instead of resetting.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Row indices are sorted instead of rows, which keeps the mapping from old to new. For rows
    // [B, A, C] sorted by name, order becomes [1, 0, 2] and newRowOf becomes [1, 0, 2], so a
    // selection on old row 0 (B) moves to row 1. The stable sort keeps equal rows in their
    // previous order.
    std::vector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return less(m_rows[size_t(a)], m_rows[size_t(b)]); });
    std::vector<SRow> sorted;
    sorted.reserve(m_rows.size());
    std::vector<int> newRowOf(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(std::move(m_rows[size_t(order[i])]));
        newRowOf[size_t(order[i])] = int(i);
    }
    m_rows = std::move(sorted);
    // Persistent indexes still hold old row numbers at this point, and newRowOf translates each
    // one.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    for (const QModelIndex& old : before)
        after.append(index(newRowOf[size_t(old.row())], old.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CCatalogListModel::SetImages(const CIconList* icons, const CThumbnailList* thumbnails)
{
    // Nothing is emitted here. The list window sets the images before filling rows, and that reset
    // makes the views fetch the decorations again.
    m_icons = icons;
    m_thumbnails = thumbnails;
}

void CCatalogListModel::SetDropRow(int row)
{
    if (row == m_dropRow)
        return;
    const int old = m_dropRow;
    m_dropRow = row;
    // Both the row losing the mark and the row gaining it are repainted. A value of -1, or a row
    // past the end, is skipped.
    for (int changed : {old, row}) {
        if (changed >= 0 && changed < rowCount())
            emit dataChanged(index(changed, 0), index(changed, columnCount() - 1));
    }
}
