// The frame's item operations: delete, the path list of a selection, rename and properties.
#include "app/CatalogApp.h"
#include "model/CatalogDataSource.h"
#include "MainFrame.h"
#include "panes/PropertyDialogs.h"
#include "app/ViewEventBus.h"

#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveTypes.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/PromptService.h"
#include "qzshared/QzStatus.h"

namespace {
constexpr uint16_t kNoCatalogue = 0xFFFF;

// Deletes a database catalogue's volumes with their folders, each by the id it was listed with: two volumes
// there may share a name. A volume that is gone already counts as deleted.
int32_t DeleteDatabaseVolumes(CArchiveCatalog* catalogue, const CCatalogItemList& items)
{
    for (const CCatalogItemIDList& item : items) {
        const uint32_t id = DatabaseVolumeId(item);
        if (id == 0 || QZ_FAILED(catalogue->DeleteVolumeById(id)))
            return QZ_E_FAIL;
    }
    return QZ_S_OK;
}
}  // namespace

int32_t CMainFrame::BuildPathList(CArchivePathList* pathList, const CCatalogItemList& items, uint16_t* catalogue)
{
    *catalogue = kNoCatalogue;
    CCatalogDataSource* source = m_app.DataSource();
    if (!source)
        return QZ_E_FAIL;
    for (const CCatalogItemIDList& item : items) {
        QString path;
        uint16_t index = kNoCatalogue;
        if (!QZ_SUCCEEDED(source->GetCataloguePath(item, path, &index)))
            return QZ_E_FAIL;
        if (*catalogue == kNoCatalogue)
            *catalogue = index;
        else if (index != *catalogue)
            return QZ_E_FAIL;
        uint8_t kind = QZ_KIND_NONE;
        if (item.GetElementKind(-1, &kind) != 0)
            return QZ_E_FAIL;
        if (kind != QZ_KIND_CATALOGUE_FOLDER && !IsVolumeKind(kind))
            return QZ_E_FAIL;
        pathList->AddPath(kind == QZ_KIND_CATALOGUE_FOLDER ? QZ_ARCHIVE_PATH_FOLDER : QZ_ARCHIVE_PATH_VOLUME, path);
    }
    return QZ_S_OK;
}

bool CMainFrame::DeleteItems(const CCatalogItemList& items)
{
    // Refused before the question: nothing of the selection goes while one item holds a running scan's folder.
    if (!MayRemoveItems(items))
        return false;
    if (CPromptService::ask(QStringLiteral("Do you want to delete selected items?"), QString(), PromptYesNoCancel,
                            PromptIcon::Question, PromptYes) != PromptYes)
        return false;
    CArchivePathList pathList;
    uint16_t index = kNoCatalogue;
    int32_t result = BuildPathList(&pathList, items, &index);
    if (QZ_SUCCEEDED(result)) {
        CArchiveCatalog* catalogue = nullptr;
        result = m_app.DataSource()->GetCatalogue(index, &catalogue);
        if (QZ_SUCCEEDED(result))
            result = !catalogue             ? QZ_E_FAIL
                : catalogue->IsDatabase() ? DeleteDatabaseVolumes(catalogue, items)
                                          : catalogue->DeleteItems(&pathList);
    }
    pathList.RemoveAllWithObjects();
    if (!QZ_SUCCEEDED(result)) {
        SendErrorMessage(QStringLiteral("Error during delete operation"), QZ_MSG_ERROR, 0);
        return false;
    }

    // Every view that shows a deleted item hears of it, the one that asked for the delete included.
    SendItemsRemoved(items);
    if (CViewEventBus* bus = m_app.EventBus()) {
        // What the panes showed is gone: they show the place it was deleted from.
        CCatalogItemIDList place = items.front().Duplicate(items.front().GetCount() - 1);
        auto details = std::make_shared<CItemDetails>();
        details->items.push_back(place);
        m_app.DataSource()->GetItemDetails(details.get());
        CViewEvent show(VIEW_EVENT_SHOW_ITEMS);
        FrameEventHeader(show, m_app.DataSource());
        show.AddItem(&place);
        show.itemDetails = details;
        bus->Broadcast(VIEW_KIND_INFORMATION_PANE, &show);
    }
    return true;
}

void CMainFrame::RenameItem(CViewEvent* event)
{
    CRenameDialog dialog(*event, m_app.EventBus(), this);
    dialog.exec();
}

void CMainFrame::ShowItemProperties(CViewEvent* event)
{
    CPropertyDialog dialog(*event, m_app.EventBus(), this);
    dialog.exec();
}
