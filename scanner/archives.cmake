# Archives on scanned media: ZIP stepping and extraction, the RAR and CAB adaptors, and the archive trees.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(LIBMSPACK REQUIRED IMPORTED_TARGET libmspack)

target_sources(qzCatalog_objects PRIVATE
  src/archives/ArchiveAdaptor.cpp
  src/archives/ArchiveTree.cpp
  src/archives/CabArchiveAdaptor.cpp
  src/archives/RarArchiveAdaptor.cpp
  src/archives/UnzipArchive.h
  src/archives/UnzipExtract.cpp
  src/archives/UnzipStep.cpp
  src/archives/ZipArchiveAdaptor.cpp
)
target_link_libraries(qzCatalog_objects PUBLIC ZLIB::ZLIB PkgConfig::LIBARCHIVE PkgConfig::LIBMSPACK)

if(VELKOR_TESTS)
  qzcatalog_area_tests(archives
    tests/archives/ArchiveParsersTest.cpp
    tests/archives/ArchiveTreeTest.cpp
    tests/archives/UnzipStepTest.cpp
    tests/archives/ZipArchiveAdaptorTest.cpp)
endif()
