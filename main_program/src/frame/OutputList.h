// The report lists of the Output bar: the base COutputList and its two kinds, the message list and the search
// results list. A row may carry item data, which the list owns and frees (through DeleteItemData) when the row
// goes. The lists tell the main frame when a row is chosen (OutputNotify) and keep their column widths in the
// registry below the current section.
#pragma once

#include "app/CommandTarget.h"

#include "qzarchive/ArchiveSearch.h"
#include "qzshared/ErrorMessage.h"

#include <QIcon>
#include <QList>
#include <QWidget>

class CWinAppEx;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

// Codes of the row notices.
enum : int {
    QZ_OUTPUT_CLICK = -2,
    QZ_OUTPUT_ACTIVATE = -4,
};

// List kinds named in the notices.
enum : uint32_t {
    QZ_OUTPUT_KIND_MESSAGES = 8,
    QZ_OUTPUT_KIND_SEARCH_RESULTS = 9,
};

class COutputList;

// The notice that goes with a row notice.
struct SOutputNotice {
    COutputList* list = nullptr;
    uint32_t kind = 0;
    void* itemData = nullptr;
};

class COutputList : public QWidget, public CCommandTarget {
    Q_OBJECT
public:
    // Policies at the row limit.
    enum LimitPolicy : uint32_t {
        LIMIT_INSERT_ANYWAY = 0,
        LIMIT_REFUSE = 1,
        LIMIT_DROP_OLDEST = 2,
    };

    // Builds the list control, its columns and images and loads the column widths. app (optional) holds the
    // registry; listId is 1 or 3.
    COutputList(uint32_t listId, CWinAppEx* app, QWidget* parent = nullptr);
    ~COutputList() override;

    virtual int32_t AddMessage(const CErrorMessage& record);
    // 0, or -1 when the row limit refuses the row (the item data then stays the caller's).
    virtual int32_t InsertRow(const QString& text, int image, void* itemData);
    virtual uint32_t GetListKind() const = 0;
    virtual QString GetRegistrySection() const { return {}; }
    void LoadColumnWidths();
    void SaveColumnWidths();
    // Sends the row notice to the frame.
    void Notify(int code, void* itemData);

    int RowCount() const;
    QString RowText(int row, int column = 0) const;
    void* RowData(int row) const;
    // The row's image index; -1 for none.
    int RowImage(int row) const;
    // Deletes every row, freeing its item data.
    void DeleteAllRows();
    void DeleteRow(int row);
    // Deletes the rows and saves the column widths; the bar calls it before the list goes.
    void Close();
    QTreeWidget* ListControl() const { return m_list; }
    uint32_t ListId() const { return m_listId; }
    // "&Clear All Items".
    QMenu* CreateContextMenu();

    bool OnUpdateCommand(int id, CCommandState& state) override;
    void OnCommand(int id) override;

signals:
    void OutputNotify(int code, const SOutputNotice& notice);

protected:
    // Called by the derived constructors, once their virtual operations answer.
    void Setup(const QStringList& columns, const QList<int>& widths, bool header);
    virtual void DeleteItemData(void*) {}
    void SetRowLimit(int limit, uint32_t policy);
    QTreeWidgetItem* Row(int row) const;
    void SetImages(const QList<QIcon>& images) { m_images = images; }
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QTreeWidget* m_list;
    uint32_t m_listId;
    CWinAppEx* m_app;
    int m_rowLimit = -1;
    uint32_t m_limitPolicy = LIMIT_INSERT_ANYWAY;
    QList<QIcon> m_images;
    bool m_closed = false;
};

class CMessageList : public COutputList {
    Q_OBJECT
public:
    explicit CMessageList(CWinAppEx* app, QWidget* parent = nullptr);
    ~CMessageList() override;
    int32_t AddMessage(const CErrorMessage& record) override;
    uint32_t GetListKind() const override { return QZ_OUTPUT_KIND_MESSAGES; }
    QString GetRegistrySection() const override { return QStringLiteral("MessageWindow"); }
};

class CSearchResultList : public COutputList, public CArchiveSearchResult {
    Q_OBJECT
public:
    static constexpr int kRowLimit = 500;

    explicit CSearchResultList(CWinAppEx* app, QWidget* parent = nullptr);
    ~CSearchResultList() override;

    uint32_t GetListKind() const override { return QZ_OUTPUT_KIND_SEARCH_RESULTS; }
    QString GetRegistrySection() const override { return QStringLiteral("SearchResultWindow"); }

    int32_t AddItem(SArchiveSearchItem* item) override;
    void SetStatusText(const QString& text) override;
    int32_t GetItemCount() override;
    void RemoveAll() override;

protected:
    void DeleteItemData(void* itemData) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool HasStatusRow() const;
    void FitColumn(const QString& text);
};
