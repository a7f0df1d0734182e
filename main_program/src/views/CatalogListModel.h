// The rows of a list window: each row owns its item's one-element identifier, the column texts and its image.
#pragma once

#include "model/CatalogImages.h"
#include "model/CatalogItemIDList.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <vector>

class CCatalogListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct SRow {
        CCatalogItemIDList identifier;
        QStringList texts;
        int image = -1;
    };
    using RowLess = std::function<bool(const SRow&, const SRow&)>;

    explicit CCatalogListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Captions and alignments (0 left, 1 right) of the columns; the rows are dropped.
    void SetColumns(const QStringList& captions, const QList<uint16_t>& alignments);
    void SetHeaderText(int column, const QString& text);
    // Replaces every row at once.
    void SetRows(std::vector<SRow> rows);
    const SRow& Row(int row) const { return m_rows.at(size_t(row)); }
    // New identifier and texts for a row; its image stays.
    void UpdateRow(int row, const CCatalogItemIDList& identifier, const QStringList& texts);
    // Orders the rows; selections and the current item follow their rows.
    void Sort(const RowLess& less);
    // Where the images come from: the icon list, or in thumbnail mode the thumbnail list.
    void SetImages(const CIconList* icons, const CThumbnailList* thumbnails);
    // The row shown as the drop target; -1 none.
    void SetDropRow(int row);

private:
    std::vector<SRow> m_rows;
    QStringList m_captions;
    QList<uint16_t> m_alignments;
    const CIconList* m_icons = nullptr;
    const CThumbnailList* m_thumbnails = nullptr;
    int m_dropRow = -1;
};
