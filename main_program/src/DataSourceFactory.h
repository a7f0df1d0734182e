// How the application gets its catalogue data source. The data source is made, opened with the storage root and
// the connection string, and given its icon style and thumbnail size here.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class CCatalogDataSource;
class CViewEventBus;

// A shared_ptr carries its deleter, so holders need not see the class.
using DataSourceFactory =
    std::function<std::shared_ptr<CCatalogDataSource>(const QString& storageRoot, const QString& connection)>;

// The program's factory: null while the catalogue model is not part of the build.
std::shared_ptr<CCatalogDataSource> CreateCatalogDataSource(const QString& storageRoot, const QString& connection);

// Shows the catalogue root in a new list window: the show event (code 3) to the catalogue tree and the history
// event (code 8) to the item history.
void ShowCatalogRoot(CCatalogDataSource& source, CViewEventBus& bus);
