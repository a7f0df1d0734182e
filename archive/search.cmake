# Catalogue search and copying, moving and deleting catalogue items. Included by this folder's CMakeLists.txt
# after the archive's targets exist.
target_sources(qzArchive_objects PRIVATE
  src/SearchCriteria.cpp
  src/ArchiveCatalogSearch.cpp
  src/ArchiveVolumeSearch.cpp
  src/ArchiveCatalogCopy.cpp
)

if(VELKOR_TESTS)
  velkor_add_test(qzArchive_search_tests
    SOURCES
      tests/CatalogSearchTest.cpp
      tests/CatalogCopyTest.cpp
    LIBS qzArchive_objects)
  target_include_directories(qzArchive_search_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endif()
