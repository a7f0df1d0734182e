# The model behind every view: catalogue item identifiers, the catalogue data source, column texts, sorting
# and column settings.
target_sources(Velkor20u_objects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/CatalogItemIDList.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/ColumnSettings.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/CatalogImages.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/ShellIcons.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/CatalogDataSource.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/CatalogDataSourceColumns.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/CatalogDataSourcePaths.cpp
)

if(VELKOR_TESTS)
  velkor_add_test(Velkor20u_model_tests
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/CatalogItemIDListTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/ColumnSettingsTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/CatalogDataSourceTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/ColumnTextsTest.cpp
    LIBS Velkor20u_objects)
  # The archive's test helpers: items and picture blobs.
  target_include_directories(Velkor20u_model_tests PRIVATE ${PROJECT_SOURCE_DIR}/archive/tests)
endif()
