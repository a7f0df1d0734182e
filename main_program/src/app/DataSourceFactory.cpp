#include "DataSourceFactory.h"

#include "model/CatalogDataSource.h"
#include "ViewEventBus.h"

std::shared_ptr<CCatalogDataSource> CreateCatalogDataSource(QSettings& store, IIconSource* icons,
                                                            const QString& storageRoot, const QString& connection)
{
    auto source = std::make_shared<CCatalogDataSource>(store, icons);
    // A connection that fails is remembered and reported once the frame receives errors.
    source->Open(storageRoot, connection);
    source->SetIconStyle(2, QZ_THUMBNAIL_SIZE);
    return source;
}

void ShowCatalogRoot(CCatalogDataSource& source, CViewEventBus& bus)
{
    CCatalogItemIDList root;
    source.GetRootIdentifier(root);
    CViewEvent show(VIEW_EVENT_SHOW_ITEMS);
    show.dataSourceType = 1;
    show.senderKind = VIEW_KIND_APPLICATION;
    show.dataSource = &source;
    show.parameter = 3;
    show.AddItem(&root);
    bus.Broadcast(VIEW_KIND_CATALOG_TREE, &show);
    // The catalogue tree passes a show with parameter bit 1 on to the topmost list window; until the program
    // has a tree, the new window is told directly.
    CViewEvent direct(VIEW_EVENT_SHOW_ITEMS);
    direct.dataSourceType = 1;
    direct.senderKind = VIEW_KIND_APPLICATION;
    direct.dataSource = &source;
    direct.AddItem(&root);
    bus.SendToActiveView(&direct);

    CViewEvent history(VIEW_EVENT_ADD_TO_HISTORY);
    history.dataSourceType = 1;
    history.senderKind = VIEW_KIND_APPLICATION;
    history.dataSource = &source;
    history.AddItem(&root);
    bus.Broadcast(VIEW_KIND_ITEM_HISTORY, &history);
}
