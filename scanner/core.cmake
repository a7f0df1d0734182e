# Scanner core: the scanner object, the parser registry, the settings files and the scanning rules.

if(VELKOR_TESTS)
  velkor_add_test(qzCatalog_core_tests
    SOURCES
      tests/ScannerRecordsTest.cpp
    LIBS qzCatalogRecords)
endif()
