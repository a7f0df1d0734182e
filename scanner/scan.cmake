# Scan engine and walk: the worker thread with its two passes, folders, archives and files stored into the
# job's volume.
target_sources(qzCatalog_objects PRIVATE
  src/HostFolder.cpp
  src/ScanEngine.cpp
  src/ScanServices.cpp
  src/ScanWalk.cpp)

if(VELKOR_TESTS)
  velkor_add_test(qzCatalog_scan_tests
    SOURCES
      tests/ScanEngineTest.cpp
      tests/ScanWalkTest.cpp
      tests/ScanEndToEndTest.cpp
      tests/ScanFixture.cpp
    LIBS qzCatalog_testsupport)
  target_include_directories(qzCatalog_scan_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endif()
