# Database catalogue: the small database layer over Qt Sql, the database volume and the catalogue's database
# side. Included by this folder's CMakeLists.txt after the archive's targets exist.
find_package(Qt6 REQUIRED COMPONENTS Sql)

# The schema file is compiled into the library as text.
set(QZ_DB_SCHEMA_FILE ${CMAKE_CURRENT_SOURCE_DIR}/sql/DatabaseCatalog.sql)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QZ_DB_SCHEMA_FILE})
file(READ ${QZ_DB_SCHEMA_FILE} QZ_DB_SCHEMA_TEXT)
configure_file(src/DatabaseSchemaText.h.in ${CMAKE_CURRENT_BINARY_DIR}/generated/DatabaseSchemaText.h @ONLY)

target_sources(qzArchive_objects PRIVATE
  src/ADODatabase.cpp
  src/DbCatalog.cpp
  src/ArchiveDbVolume.cpp
  src/DbScanLock.cpp
  src/SQLiteLockFile.cpp
  src/ArchiveCatalogDb.cpp
  src/DatabaseImageBeingMade.cpp
)
target_include_directories(qzArchive_objects PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(qzArchive_objects PUBLIC Qt6::Sql)
target_link_libraries(qzArchive0200u PUBLIC Qt6::Sql)

if(VELKOR_TESTS)
  velkor_add_test(qzArchive_db_tests
    SOURCES
      tests/DbTestSupport.h
      tests/DbCatalogTest.cpp
    LIBS qzArchive_objects)
  target_include_directories(qzArchive_db_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  # A second program on a catalogue, for what only two processes show (file locks, two names of one file).
  add_executable(qzArchive_db_second_program tests/DbSecondProgram.cpp)
  target_link_libraries(qzArchive_db_second_program PRIVATE qzArchive_objects)
  add_dependencies(qzArchive_db_tests qzArchive_db_second_program)
  target_compile_definitions(qzArchive_db_tests PRIVATE
    DB_SECOND_PROGRAM="$<TARGET_FILE:qzArchive_db_second_program>")
  # The tests' PostgreSQL database is one: its users take turns.
  set_tests_properties(qzArchive_db_tests PROPERTIES RESOURCE_LOCK velkor_test_postgresql)
endif()
