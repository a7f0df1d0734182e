# Scanner core: the scanner object, the parser registry, the settings files and the scanning rules.
target_sources(qzCatalog_objects PRIVATE
  src/BuiltInParserTable.cpp
  src/ExtensionsFile.cpp
  src/KelParser.cpp
  src/ParserRegistry.cpp
  src/RulesFile.cpp
  src/SettingsEntryPoints.cpp
)
# The settings dialogs that the entry points open.
target_link_libraries(qzCatalog_objects PUBLIC qzCtlgSet0200u)

if(VELKOR_TESTS)
  target_sources(qzCatalog_testsupport PRIVATE testsupport/ScannerSandbox.cpp)

  velkor_add_test(qzCatalog_core_tests
    SOURCES
      tests/ScannerRecordsTest.cpp
      tests/KelParserTest.cpp
      tests/ParserRegistryTest.cpp
      tests/SettingsFilesTest.cpp
    LIBS qzCatalog_testsupport)
  target_include_directories(qzCatalog_core_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endif()
