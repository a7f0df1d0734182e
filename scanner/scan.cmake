# Scan engine and walk: the worker thread with its two passes, folders, archives and files stored into the
# job's volume.
target_sources(qzCatalog_objects PRIVATE
  src/scan/FolderPrefetch.cpp
  src/scan/FolderPrefetch.h
  src/scan/HostFolder.cpp
  src/scan/HostFolder.h
  src/scan/ScanEngine.cpp
  src/scan/ScanServices.cpp
  src/scan/ScanWalk.cpp
  src/scan/ScanWalk.h
)

if(VELKOR_TESTS)
  qzcatalog_area_tests(scan
    tests/scan/ScanEndToEndTest.cpp
    tests/scan/ScanEngineTest.cpp
    tests/scan/ScanFixture.cpp
    tests/scan/ScanFixture.h
    tests/scan/HostFaults.cpp
    tests/scan/HostFaults.h
    tests/scan/HostFolderTest.cpp
    tests/scan/ScanWalkTest.cpp)
  # A picture worker whose decoder crashes or hangs on marked files (pictures.cmake).
  target_compile_definitions(qzCatalog_scan_tests PRIVATE STANDIN_WORKER="$<TARGET_FILE:qzPictureWorker_standin>")
  add_dependencies(qzCatalog_scan_tests qzPictureWorker_standin)
  # The real worker meets damaged pictures here too: DevIL's own leaks on them are suppressed, as in the worker's
  # tests.
  set_property(TEST qzCatalog_scan_tests PROPERTY ENVIRONMENT_MODIFICATION
    "LSAN_OPTIONS=set:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tests/pictures/devil-lsan.supp:print_suppressions=0"
    "ASAN_OPTIONS=set:detect_leaks=1:fast_unwind_on_malloc=0")
endif()
