# Built-in readers of scanned files: ZIP stepping, pictures, icons and thumbnails, archive trees.
find_package(ZLIB REQUIRED)

target_sources(qzCatalog_objects PRIVATE
  include/qzcatalog/UnzipStep.h
  src/UnzipArchive.h
  src/UnzipStep.cpp
  src/UnzipExtract.cpp
)
set(QZ_PARSER_LIBRARIES ZLIB::ZLIB)
target_link_libraries(qzCatalog_objects PUBLIC ${QZ_PARSER_LIBRARIES})
# The shared library is made after the areas' files are read.
cmake_language(DEFER CALL target_link_libraries qzCatalog0200u PRIVATE ${QZ_PARSER_LIBRARIES})

if(VELKOR_TESTS)
  target_sources(qzCatalog_testsupport PRIVATE
    testsupport/ZipBuilder.h
    testsupport/ZipBuilder.cpp
  )

  velkor_add_test(qzCatalog_parsers_tests
    SOURCES
      tests/UnzipStepTest.cpp
    LIBS qzCatalog_testsupport qzCatalog_objects)
endif()
