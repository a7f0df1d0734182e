#include "DataSourceFactory.h"

std::shared_ptr<CCatalogDataSource> CreateCatalogDataSource(const QString&, const QString&)
{
    return nullptr;
}

void ShowCatalogRoot(CCatalogDataSource&, CViewEventBus&)
{
    // Reached only with a data source, which the factory does not make yet.
}
