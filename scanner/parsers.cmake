# Built-in readers of scanned files: ZIP stepping, pictures, icons and thumbnails, archive trees.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(DEVIL REQUIRED IMPORTED_TARGET IL)
find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(qzFreeImage INTERFACE)
target_include_directories(qzFreeImage INTERFACE ${FREEIMAGE_INCLUDE_DIR})
target_link_libraries(qzFreeImage INTERFACE ${FREEIMAGE_LIBRARY})

target_sources(qzCatalog_objects PRIVATE
  include/qzcatalog/UnzipStep.h
  src/UnzipArchive.h
  src/UnzipStep.cpp
  src/UnzipExtract.cpp
  include/qzcatalog/OctreeQuantizer.h
  src/OctreeQuantizer.cpp
  include/qzcatalog/PictureThumbnail.h
  src/PictureThumbnail.cpp
  include/qzcatalog/PictureReader.h
  src/PictureLoaders.h
  src/PictureReader.cpp
  src/FreeImageLoader.cpp
  src/DevilLoader.cpp
  src/QtImageLoader.cpp
  include/qzcatalog/IconReader.h
  src/FileBytes.h
  src/PeResources.h
  src/PeResources.cpp
  src/IconReader.cpp
  include/qzcatalog/ArchiveTree.h
  src/ArchiveTree.cpp
  include/qzcatalog/ZipArchiveAdaptor.h
  src/ZipArchiveAdaptor.cpp
)
target_link_libraries(qzCatalog_objects PUBLIC ZLIB::ZLIB qzFreeImage PkgConfig::DEVIL)

if(VELKOR_TESTS)
  target_sources(qzCatalog_testsupport PRIVATE
    testsupport/LittleEndianBytes.h
    testsupport/ZipBuilder.h
    testsupport/ZipBuilder.cpp
    testsupport/IconFixtures.h
    testsupport/IconFixtures.cpp
    testsupport/PictureFixtures.h
    testsupport/PictureFixtures.cpp
  )

  velkor_add_test(qzCatalog_parsers_tests
    SOURCES
      tests/UnzipStepTest.cpp
      tests/PictureTest.cpp
      tests/IconReaderTest.cpp
      tests/ArchiveTreeTest.cpp
      tests/ZipArchiveAdaptorTest.cpp
    LIBS qzCatalog_testsupport qzCatalog_objects)
  target_include_directories(qzCatalog_parsers_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endif()
