# The built-in parsers' dispatch over the thirteen kinds, the RAR and CAB archive adaptors, PDF text and the
# MP3 tag.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(LIBMSPACK REQUIRED IMPORTED_TARGET libmspack)

target_sources(qzCatalog_objects PRIVATE
  include/qzcatalog/ArchiveAdaptor.h
  src/ArchiveAdaptor.cpp
  include/qzcatalog/RarArchiveAdaptor.h
  src/RarArchiveAdaptor.cpp
  include/qzcatalog/CabArchiveAdaptor.h
  src/CabArchiveAdaptor.cpp
  include/qzcatalog/PdfText.h
  src/PdfText.cpp
  include/qzcatalog/Mp3Info.h
  src/Mp3Info.cpp
  include/qzcatalog/BuiltInParsers.h
  src/BuiltInKinds.h
  src/BuiltInKinds.cpp
  src/BuiltInTextKinds.cpp
  src/BuiltInParsers.cpp
)
target_link_libraries(qzCatalog_objects PUBLIC PkgConfig::LIBARCHIVE PkgConfig::LIBMSPACK)

if(VELKOR_TESTS)
  target_sources(qzCatalog_testsupport PRIVATE
    testsupport/BuiltInHost.h
    testsupport/BuiltInHost.cpp
    testsupport/RarBuilder.h
    testsupport/RarBuilder.cpp
    testsupport/CabBuilder.h
    testsupport/CabBuilder.cpp
    testsupport/DocumentBuilders.h
    testsupport/DocumentBuilders.cpp
  )
  velkor_add_test(qzCatalog_dispatch_tests
    SOURCES
      tests/ArchiveParsersTest.cpp
      tests/BuiltInParsersTest.cpp
    LIBS qzCatalog_testsupport qzCatalog_objects)
endif()
