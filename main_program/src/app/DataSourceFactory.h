// How the application gets its catalogue data source. The data source is made, opened with the storage root and
// the connection string, and given its icon style and thumbnail size here.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class CCatalogDataSource;
class CViewEventBus;
class IIconSource;
class QSettings;

// A shared_ptr carries its deleter, so holders need not see the class. The store keeps the column sets and has
// no group open; it and the icon source outlive the data source.
using DataSourceFactory = std::function<std::shared_ptr<CCatalogDataSource>(
    QSettings& store, IIconSource* icons, const QString& storageRoot, const QString& connection)>;

// The program's factory: a data source opened on both connections, icon style 2, 96-pixel thumbnails.
std::shared_ptr<CCatalogDataSource> CreateCatalogDataSource(QSettings& store, IIconSource* icons,
                                                            const QString& storageRoot, const QString& connection);

// Shows the catalogue root in a new list window: the show event (code 3) to the catalogue tree and the history
// event (code 8) to the item history.
void ShowCatalogRoot(CCatalogDataSource& source, CViewEventBus& bus);
