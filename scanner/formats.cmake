# Own readers of the document formats found on scanned media (text filters, compound documents, Excel and
# Word text, Flash movies, EXIF, MP3 tags, PDF text) and the metadata blob they fill.
find_package(ZLIB REQUIRED)

target_sources(qzCatalog_objects PRIVATE
  src/formats/CfbReader.cpp
  src/formats/ExifReader.cpp
  src/formats/MetaDataBlob.cpp
  src/formats/MetaDataWriters.cpp
  src/formats/Mp3Info.cpp
  src/formats/PdfText.cpp
  src/formats/SwfConverter.cpp
  src/formats/TextFilters.cpp
  src/formats/WordText.cpp
  src/formats/XlsReader.cpp
)
target_link_libraries(qzCatalog_objects PUBLIC ZLIB::ZLIB)

if(VELKOR_TESTS)
  qzcatalog_area_tests(formats
    tests/formats/CfbReaderTest.cpp
    tests/formats/ExifReaderTest.cpp
    tests/formats/MetaDataBlobTest.cpp
    tests/formats/SwfConverterTest.cpp
    tests/formats/TextFiltersTest.cpp
    tests/formats/WordTextTest.cpp
    tests/formats/XlsReaderTest.cpp)
  # Small documents written by word processors.
  target_compile_definitions(qzCatalog_formats_tests PRIVATE QZ_TEST_RTF_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/formats/rtf")
endif()
