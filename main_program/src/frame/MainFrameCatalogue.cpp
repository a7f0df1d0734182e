// The main frame's catalogue work for the views: pasting and dropping catalogue folders and volumes, new
// catalogue folders, and showing a chosen search hit.
#include "MainFrame.h"

#include "app/CatalogApp.h"
#include "model/CatalogDataSource.h"
#include "OutputList.h"
#include "app/ViewEventBus.h"

#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveTypes.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/FileTime.h"
#include "qzshared/PromptService.h"
#include "qzshared/QzStatus.h"

namespace {

// The mode value that means a move. PasteItems checks it three times: it asks MayRemoveItems, it
// passes 1 instead of 0 to CopyItems, and it tells the views that the items left their places.
constexpr uint32_t kMoveEffect = 2;
// Tries 0 to 999, which NewFolderName turns into "New Folder" and then "New Folder_01" to "New
// Folder_999".
constexpr int kFolderNameTries = 1000;

// "A", "B" and "C": the names as the user sees them, each in quotes.
QString QuotedNames(const QStringList& names)
{
    // The list must hold at least one name, because takeLast needs an element. For {A, B, C} the
    // result is "A", "B" and "C". For {A} it is just "A".
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(u'"' + name + u'"');
    const QString last = quoted.takeLast();
    // Only the last name is joined with " and "; all earlier names are joined with ", ".
    return quoted.isEmpty() ? last : quoted.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

}  // namespace

// Callers add their items after this. They may also override fields set here, as OnOutputNotify
// does with senderKind and parameter.
void CMainFrame::FrameEventHeader(CViewEvent& event, CViewDataSource* source)
{
    event.flags = 1;
    event.dataSourceType = 1;
    event.sender = this;
    event.senderKind = VIEW_KIND_MAIN_FRAME;
    event.dataSource = source;
}

void CMainFrame::SendItemsRemoved(const CCatalogItemList& items, const CCatalogItemIDList* movedTo)
{
    // AddItem takes non-const pointers, so the event gets local copies. These live until
    // SendToViews has returned.
    CCatalogItemList copies = items;
    // The event's extra holds the address of this local. It stays valid only during the
    // synchronous send below.
    CCatalogItemIDList target = movedTo ? *movedTo : CCatalogItemIDList();
    CViewEvent event(VIEW_EVENT_ITEMS_MOVED);
    FrameEventHeader(event, m_app.DataSource());
    for (CCatalogItemIDList& item : copies)
        event.AddItem(&item);
    // After a move the views follow the items to their target; after a delete there is none.
    if (movedTo)
        event.extra = reinterpret_cast<uintptr_t>(&target);
    // Without an event bus, nothing is sent and the views are not told.
    if (CViewEventBus* bus = m_app.EventBus())
        bus->SendToViews(&event);
}

// Worked values: 0 gives "New Folder", 1 gives "New Folder_01", 42 gives "New Folder_42" and 999
// gives "New Folder_999". The width of 2 only pads numbers below 10.
QString CMainFrame::NewFolderName(int tryNumber)
{
    const QString base = QStringLiteral("New Folder");
    return tryNumber == 0 ? base : base + QStringLiteral("_%1").arg(tryNumber, 2, 10, QLatin1Char('0'));
}

void CMainFrame::ReportListError(const QString& text)
{
    // Always an error for the message list, with bringIntoView set so the message is shown to the
    // user.
    CErrorMessage record;
    record.type = QZ_MSG_ERROR;
    record.flags = QZ_MSG_TO_LIST;
    record.bringIntoView = 1;
    record.SetText(text);
    SendErrorMessage(&record);
}

// The steps run in order: move guard, copy refusal, name clash, path resolution, archive copy,
// view events. Every early exit leaves the catalogues untouched.
void CMainFrame::PasteItems(const CCatalogItemIDList& target, const CCatalogItemList& items, uint32_t mode)
{
    CCatalogDataSource* source = m_app.DataSource();
    // MayRemoveItems shows its own message when it refuses, so the paste just returns.
    if (!source || (mode == kMoveEffect && !MayRemoveItems(items)))
        return;
    // A non-empty refusal from the data source ends up as an error in the message list.
    if (const QString refusal = source->CopyRefusal(items, target); !refusal.isEmpty()) {
        ReportListError(refusal);
        return;
    }
    // A result of 0 means some names are taken. For clashes {"A"} the text reads "A" is taken in
    // <place>; for two or more names the verb is "are".
    if (QStringList clashes; source->CheckNamesFree(target, items, &clashes) == 0) {
        QString place;
        source->GetDisplayPath(target, 0, place);
        CPromptService::message(QStringLiteral("Duplicity occured during object inserting\n\n%1 %2 taken in %3.")
                                    .arg(QuotedNames(clashes),
                                         clashes.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"), place),
                                windowTitle(), PromptIcon::Warning);
        return;
    }
    // The path list owns the objects BuildPathList puts into it. They are released once, before
    // the result is checked, so failures free them too.
    CArchivePathList paths;
    QString targetPath;
    // 0xFFFF marks "no catalogue" until GetCataloguePath and BuildPathList fill in the real
    // indexes.
    uint16_t targetIndex = 0xFFFF;
    uint16_t itemsIndex = 0xFFFF;
    // Each step runs only after the previous one succeeded. So result holds the first failure, or
    // the copy's own status.
    int32_t result = source->GetCataloguePath(target, targetPath, &targetIndex);
    if (QZ_SUCCEEDED(result))
        result = BuildPathList(&paths, items, &itemsIndex);
    if (QZ_SUCCEEDED(result)) {
        CArchiveCatalog* targetCatalogue = nullptr;
        CArchiveCatalog* itemsCatalogue = nullptr;
        result = source->GetCatalogue(targetIndex, &targetCatalogue);
        if (QZ_SUCCEEDED(result))
            result = source->GetCatalogue(itemsIndex, &itemsCatalogue);
        if (QZ_SUCCEEDED(result)) {
            // The archive refuses a target inside one of the items; that is a failed paste like any other.
            result = targetCatalogue && itemsCatalogue
                ? itemsCatalogue->CopyItems(targetCatalogue, targetPath, &paths, mode == kMoveEffect ? 1 : 0)
                : QZ_E_FAIL;
        }
    }
    // This runs on both the success and the failure path.
    paths.RemoveAllWithObjects();
    if (!QZ_SUCCEEDED(result)) {
        ReportListError(QStringLiteral("Error during drop/paste operation"));
        return;
    }

    // For a move, the views first learn that the items left their places, with the target so they
    // can follow them. Then a single added event names the target folder, not the items
    // themselves.
    CViewEventBus* bus = m_app.EventBus();
    if (mode == kMoveEffect)
        SendItemsRemoved(items, &target);
    CCatalogItemIDList added = target;
    CViewEvent event(VIEW_EVENT_ITEMS_ADDED);
    FrameEventHeader(event, source);
    event.AddItem(&added);
    bus->SendToViews(&event);
}

// The new folder is made in the catalogue folder that node leads to. Volumes, stale nodes and
// catalogues past index 1 create nothing.
void CMainFrame::CreateCatalogueFolder(const CCatalogItemIDList& node)
{
    CCatalogDataSource* source = m_app.DataSource();
    if (!source)
        return;
    CCatalogItemIDList folder = node;
    QString path;
    uint16_t index = 0xFFFF;
    // Inside a volume the catalogue path names the volume's parent folder, which is not the node.
    SCatalogElement element;
    // Inside a volume, the catalogue path would name the volume's parent folder instead of node,
    // so nothing is created.
    if (folder.FindVolumeElement(&element) == 0 && IsVolumeKind(element.kind))
        return;
    // Only catalogue indexes 0 and 1 are accepted; any other index returns silently.
    if (!QZ_SUCCEEDED(source->GetCataloguePath(folder, path, &index)) || index > 1)
        return;
    CArchiveCatalog* catalogue = nullptr;
    // Making the node's folder current first means that FolderExists and CreateFolder below work
    // inside it.
    bool failed = !QZ_SUCCEEDED(source->GetCatalogue(index, &catalogue)) || !catalogue
        || !QZ_SUCCEEDED(catalogue->EnterExistingFolder(path));  // a stale node recreates nothing
    QString created;
    // The loop stops at the first failure, at the first created name, or after 1000 tries. For
    // example, if "New Folder" and "New Folder_01" exist, try 2 creates "New Folder_02".
    for (int tryNumber = 0; !failed && created.isEmpty() && tryNumber < kFolderNameTries; ++tryNumber) {
        const QString name = NewFolderName(tryNumber);
        int exists = 0;
        if (!QZ_SUCCEEDED(catalogue->FolderExists(name, &exists)))
            failed = true;
        else if (!exists && !QZ_SUCCEEDED(catalogue->CreateFolder(name)))
            failed = true;
        else if (!exists)
            created = name;
    }
    // Both an archive failure and the case where all 1000 names are taken end in the same warning.
    if (failed || created.isEmpty()) {
        CPromptService::message(QStringLiteral("Unable to create a folder"), windowTitle(), PromptIcon::Warning);
        return;
    }
    // The new folder's identifier gets the current time as both its created and modified time
    // before the views are told.
    FILETIME now = 0;
    GetCurrentFileTime(&now);
    folder.AppendCatalogueFolder(created, QZ_NO_NUMBER, &now, &now, false, 0);
    CViewEvent event(VIEW_EVENT_FOLDER_CREATED);
    FrameEventHeader(event, source);
    event.AddItem(&folder);
    m_app.EventBus()->SendToViews(&event);
}

// Only activation of a hit in the Search Results list acts. Other notices, or a missing hit or
// data source, return at once.
void CMainFrame::OnOutputNotify(int code, const SOutputNotice& notice)
{
    CCatalogDataSource* source = m_app.DataSource();
    const auto* hit = static_cast<const SArchiveSearchItem*>(notice.itemData);
    if (notice.kind != QZ_OUTPUT_KIND_SEARCH_RESULTS || code != QZ_OUTPUT_ACTIVATE || !hit || !source)
        return;
    CCatalogItemIDList identifier;
    // A non-zero result means the hit's location no longer resolves in the catalogue.
    if (source->ParseDisplayPath(hit->location, &identifier) != 0) {
        // Deleted, moved or renamed since the search.
        CPromptService::message(NoLongerInCatalogueText(hit->location),
                                windowTitle(), PromptIcon::Information);
        return;
    }
    // A file is shown selected inside its folder.
    CCatalogItemIDList folder = identifier;
    CCatalogItemIDList file;
    CViewEvent event(VIEW_EVENT_SHOW_ITEMS);
    FrameEventHeader(event, source);
    // This is set after the header, replacing the main-frame kind that FrameEventHeader wrote.
    event.senderKind = VIEW_KIND_SEARCH_RESULTS;
    event.parameter = 3;
    // For a file hit with more than one element, the folder is the identifier without its last
    // element, and the file is that last element. With 4 elements, the folder is Duplicate(3) and
    // the file is GetAt(3).
    if (hit->kind == QZ_HIT_FILE && identifier.GetCount() > 1) {
        folder = identifier.Duplicate(identifier.GetCount() - 1);
        file = identifier.GetAt(identifier.GetCount() - 1);
        event.AddItem(&folder);
        event.AddItem(&file);
    } else {
        event.AddItem(&folder);
    }
    // Only the catalogue tree receives this event.
    m_app.EventBus()->Broadcast(VIEW_KIND_CATALOG_TREE, &event);
}
