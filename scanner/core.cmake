# Scanner core: the scanner object, the parser registry, the settings files and the scanning rules.
target_sources(qzCatalog_objects PRIVATE
  src/core/BuiltInParserTable.cpp
  src/core/BuiltInParserTable.h
  src/core/ExtensionsFile.cpp
  src/core/KelParser.cpp
  src/core/ParserRegistry.cpp
  src/core/RulesFile.cpp
  src/core/SettingsEntryPoints.cpp
  src/core/SettingsFiles.h
)
# The settings dialogs that the entry points open.
target_link_libraries(qzCatalog_objects PUBLIC qzCtlgSet0200u)

# Opening a scanned file only while it is still a regular file: every reader needs it, the picture worker too.
add_library(qzRegularFile STATIC src/core/RegularFile.cpp)
target_include_directories(qzRegularFile PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(qzRegularFile PUBLIC Qt6::Core)
target_link_libraries(qzCatalog_objects PUBLIC qzRegularFile)

if(VELKOR_TESTS)
  qzcatalog_area_tests(core
    tests/core/KelParserTest.cpp
    tests/core/ParserRegistryTest.cpp
    tests/core/RegularFileTest.cpp
    tests/core/ScannerRecordsTest.cpp
    tests/core/SettingsFilesTest.cpp)
endif()
