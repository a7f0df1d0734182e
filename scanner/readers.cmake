# Own readers of document formats found on scanned media (text filters, Flash movies, compound documents,
# Excel and Word text, EXIF) and the metadata blob they fill.
find_package(ZLIB REQUIRED)

target_sources(qzCatalog_objects PRIVATE
  src/TextFilters.cpp
  src/CfbReader.cpp
  src/ExifReader.cpp
  src/MetaDataBlob.cpp
  src/MetaDataWriters.cpp
  src/XlsReader.cpp
  src/WordText.cpp
  src/SwfConverter.cpp
)
target_link_libraries(qzCatalog_objects PUBLIC ZLIB::ZLIB)

if(VELKOR_TESTS)
  target_sources(qzCatalog_testsupport PRIVATE
    testsupport/MutationRun.cpp
    testsupport/CompoundFileWriter.cpp
    testsupport/ExifBuilder.cpp
    testsupport/BiffBuilder.cpp
    testsupport/WordBuilder.cpp
    testsupport/SwfBuilder.cpp
  )
  velkor_add_test(qzCatalog_readers_tests SOURCES
    tests/TextFiltersTest.cpp
    tests/ExifReaderTest.cpp
    tests/MetaDataBlobTest.cpp
    tests/CfbReaderTest.cpp
    tests/XlsReaderTest.cpp
    tests/WordTextTest.cpp
    tests/SwfConverterTest.cpp
    LIBS qzCatalog_testsupport qzCatalog_objects)
endif()
