# Pictures and icons: the picture reader over FreeImage, DevIL and Qt, thumbnails with their palette
# quantizer, and icons read from icon files and program modules.
find_package(PkgConfig REQUIRED)
pkg_check_modules(DEVIL REQUIRED IMPORTED_TARGET IL)
find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(qzFreeImage INTERFACE)
target_include_directories(qzFreeImage INTERFACE ${FREEIMAGE_INCLUDE_DIR})
target_link_libraries(qzFreeImage INTERFACE ${FREEIMAGE_LIBRARY})

target_sources(qzCatalog_objects PRIVATE
  src/pictures/DevilLoader.cpp
  src/pictures/FileBytes.h
  src/pictures/FreeImageLoader.cpp
  src/pictures/IconReader.cpp
  src/pictures/OctreeQuantizer.cpp
  src/pictures/PeResources.cpp
  src/pictures/PeResources.h
  src/pictures/PictureLoaders.h
  src/pictures/PictureReader.cpp
  src/pictures/PictureThumbnail.cpp
  src/pictures/QtImageLoader.cpp
)
target_link_libraries(qzCatalog_objects PUBLIC qzFreeImage PkgConfig::DEVIL)

if(VELKOR_TESTS)
  qzcatalog_area_tests(pictures
    tests/pictures/IconReaderTest.cpp
    tests/pictures/PictureTest.cpp)
endif()
