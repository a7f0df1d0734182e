// What the list windows and the catalogue tree leave to the main frame: the catalogue work of their commands.
#pragma once

#include "model/CatalogItemIDList.h"

#include <QMainWindow>
#include <QStatusBar>

#include <cstdint>

class CViewDataSource;
class CViewEvent;

class IFrameActions {
public:
    virtual ~IFrameActions() = default;
    // Copies (effect 1) or moves (2) the items into target.
    virtual void PasteItems(const CCatalogItemIDList& target, const CCatalogItemList& items, uint32_t effect) = 0;
    // Asks, deletes and tells every view; true only when the items were deleted.
    virtual bool DeleteItems(const CCatalogItemList& items) = 0;
    // Whether the items may leave their place (delete, cut, move): false, told to the user, when one of them
    // holds the catalogue folder a running scan stores its volume in.
    virtual bool MayRemoveItems(const CCatalogItemList&) { return true; }
    // The event carries the selected items and their details.
    virtual void RenameItem(CViewEvent* event) = 0;
    virtual void ShowItemProperties(CViewEvent* event) = 0;
    virtual void FindItems(CViewDataSource* source, const CCatalogItemIDList& place) = 0;
    virtual void CreateMediaImage(const CCatalogItemIDList& place) = 0;
    virtual void CreateCatalogueFolder(const CCatalogItemIDList& place) = 0;
    // True while a scan runs.
    virtual bool IsBusy() const = 0;
};

// Tells the user for a while, in the main window's status bar, why a drag cannot be dropped where it is (no
// drop follows a refused drag). Nothing for an empty reason.
inline void ShowDropRefusal(QWidget* view, const QString& reason)
{
    constexpr int kShownMs = 4000;
    auto* frame = view ? qobject_cast<QMainWindow*>(view->window()) : nullptr;
    if (frame && !reason.isEmpty())
        frame->statusBar()->showMessage(reason, kShownMs);
}
