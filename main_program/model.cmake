# The model behind every view: catalogue item identifiers, the catalogue data source, column texts, sorting
# and column settings.
target_sources(Velkor20u_objects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/CatalogItemIDList.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/ColumnSettings.cpp
)

if(VELKOR_TESTS)
  velkor_add_test(Velkor20u_model_tests
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/CatalogItemIDListTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/ColumnSettingsTest.cpp
    LIBS Velkor20u_objects)
endif()
