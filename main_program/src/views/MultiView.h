// A list window: an MDI child showing the children of one catalogue node in one of five view modes. It
// navigates by itself, sorts by columns, offers the item commands of its node and selection, drags and takes
// drops, and keeps the other windows informed over the view event bus (listener kind 6).
#pragma once

#include "model/CatalogImages.h"
#include "model/CatalogItemIDList.h"
#include "model/ColumnSettings.h"
#include "app/CommandTarget.h"
#include "app/ViewEvent.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class CAppOptions;
class CMultiViewListCtrl;
class CViewDataSource;
class CViewEventBus;
class IFrameActions;
class QMenu;
class QMdiSubWindow;
class QTimer;

// Content types.
enum : uint32_t {
    QZ_CONTENT_NONE = 0,
    QZ_CONTENT_CATALOGUE = 1,
};

class CMultiView : public QWidget, public CViewEventListener, public CCommandTarget {
    Q_OBJECT
public:
    // The application's bus, frame and options.
    explicit CMultiView(QWidget* parent = nullptr);
    CMultiView(CViewEventBus* bus, IFrameActions* frame, const CAppOptions* options, QWidget* parent = nullptr);
    ~CMultiView() override;
    QSize sizeHint() const override { return {560, 380}; }

    // Shows the node (content type 1) or nothing (0). 0x80004005 when the window has no column set for the
    // node's level, else the node level status.
    int32_t SetContent(uint32_t contentType, const CCatalogItemIDList* node, CViewDataSource* source);
    void GetState(uint32_t* contentType, CCatalogItemIDList* node, CViewDataSource** source) const;
    // -1 for a mode outside 1 to 5.
    int32_t SetViewMode(uint32_t mode);
    void FillList();
    // Normal insertion: one identifier per row. Update: pairs of old and new identifiers; rows are matched by
    // identity and keep their images. Sorts afterwards.
    void InsertItems(const CColumnSet& set, const CCatalogItemList& identifiers, bool update);
    void SetupColumns(const CColumnSet& set);
    void StoreColumnWidths(CColumnSet* set) const;

    uint32_t GetListenerKind() const override { return VIEW_KIND_LIST_WINDOW; }
    int32_t OnViewEvent(CViewEvent* event) override;
    bool OnUpdateCommand(int id, CCommandState& state) override;
    void OnCommand(int id) override;

    // The context menu for the selection (over an item) or the empty area; owned by the caller.
    std::unique_ptr<QMenu> BuildContextMenu(bool overItem);
    void ShowContextMenu(const QPoint& globalPos, bool overItem);

    CMultiViewListCtrl* ListCtrl() const { return m_list; }
    const CCatalogItemIDList& CurrentNode() const { return m_node; }
    uint32_t ContentType() const { return m_contentType; }
    // The window's column set of the current level, or null.
    CColumnSet* CurrentColumnSet() const;
    // Shows as much of the current node as the catalogues still hold, read again from them; a window that shows
    // nothing shows the place it awaits once the catalogues hold it.
    void ShowExistingPart();
    // For a window opened at a place that could not be read then (its database did not open at the start): it
    // shows nothing and awaits the place, its display path in source, until it shows another.
    void AwaitPlace(CViewDataSource* source, const QString& path);
    const QString& AwaitedPlace() const { return m_awaitedPlace; }

protected:
    bool event(QEvent* event) override;

private:
    void UpdateTitle();
    void ApplyOptions(const CAppOptions* options);
    void OnHeaderClicked(int position);
    void ArrangeBy(int command);
    void SortItems();
    void OnSelectionChanged();
    void ReportSelection();
    void OnItemActivated(int row);
    // Shows node and announces it to the tree and the information window.
    void Navigate(const CCatalogItemIDList& node);
    void OnMdiActivate(bool active);
    void SaveColumnSettings();
    // The selected rows' one-element identifiers, or absolute ones (the node followed by each element).
    CCatalogItemList SelectedItems() const;
    CCatalogItemList SelectedAbsolute() const;
    CItemDetailsPtr DetailsOf(const CCatalogItemList& items) const;
    void CopyItems(bool cut);
    void PasteItems();
    void DeleteItems();
    void OpenItemDialog(bool rename);
    void StartDrag();
    void SelectItem(const CCatalogItemIDList& element);
    // Shows the current node again.
    void Refresh();
    // True when the current node lies in an older volume that the new volume (its absolute identifier)
    // replaced: a volume of the same place and name, shown with another element.
    bool ShowsReplacedVolume(const CCatalogItemIDList& volume) const;
    // True when place is no longer in the catalogue, changed outside the program: every view leaves it as it
    // leaves a deleted item, this window shows the nearest place that is left, and the user is told.
    bool LeaveIfGone(const CCatalogItemIDList& place);
    // After item moved into target (by drag or paste), with the current node at or below item: true when the node
    // now shows in its new place.
    bool FollowMove(const CCatalogItemIDList& item, const CCatalogItemIDList& target);
    // Event handlers.
    void OnItemCreated(CViewEvent* event);
    void OnShowItems(CViewEvent* event);
    void OnItemsMoved(CViewEvent* event);
    int32_t OnPropertiesChanged(CViewEvent* event);
    uint32_t CommandBits() const;

    CViewEventBus* m_bus;
    IFrameActions* m_frame;
    const CAppOptions* m_options;
    uint32_t m_contentType = QZ_CONTENT_NONE;
    CMultiViewListCtrl* m_list = nullptr;
    CCatalogItemIDList m_node;
    CViewDataSource* m_dataSource = nullptr;
    QString m_awaitedPlace;
    std::unique_ptr<CColumnSettings> m_columns;
    uint32_t m_level = 0;
    CIconList m_iconList;
    CThumbnailList m_thumbnailList;
    bool m_inEvent = false;
    bool m_selectionChanged = false;
    QTimer* m_selectionTimer;
    QPointer<QMdiSubWindow> m_subWindow;
};
