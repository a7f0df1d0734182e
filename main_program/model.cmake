# The model behind every view: catalogue item identifiers, the catalogue data source with its columns, paths,
# operations and clipboard, icons and column settings.
target_sources(Velkor20u_objects PRIVATE
  src/model/CatalogDataSource.cpp
  src/model/CatalogDataSource.h
  src/model/CatalogDataSourceColumns.cpp
  src/model/CatalogDataSourceOperations.cpp
  src/model/CatalogDataSourcePaths.cpp
  src/model/CatalogImages.cpp
  src/model/CatalogImages.h
  src/model/CatalogItemIDList.cpp
  src/model/CatalogItemIDList.h
  src/model/ColumnSettings.cpp
  src/model/ColumnSettings.h
  src/model/IconSource.h
  src/model/ItemDetails.h
  src/model/ShellIcons.cpp
  src/model/ViewDataSource.h
  src/model/ViewDataSourceClipboard.cpp
)

if(VELKOR_TESTS)
  velkor20u_area_tests(model
    tests/model/CatalogDataSourceTest.cpp
    tests/model/CatalogItemIDListTest.cpp
    tests/model/ColumnSettingsTest.cpp
    tests/model/ColumnTextsTest.cpp)
endif()
