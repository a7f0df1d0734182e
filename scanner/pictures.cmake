# Pictures and icons: the picture reader over FreeImage, DevIL and Qt, thumbnails with their palette
# quantizer, and icons read from icon files and program modules. Pictures are decoded in the picture worker, a
# program of its own beside the scanner; FreeImage and DevIL run only there.
find_package(PkgConfig REQUIRED)
pkg_check_modules(DEVIL REQUIRED IMPORTED_TARGET IL)
pkg_check_modules(SECCOMP REQUIRED IMPORTED_TARGET libseccomp)
find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(qzFreeImage INTERFACE)
target_include_directories(qzFreeImage INTERFACE ${FREEIMAGE_INCLUDE_DIR})
target_link_libraries(qzFreeImage INTERFACE ${FREEIMAGE_LIBRARY})

# What the scanner and the picture worker share: the worker's messages, the fitting of a picture into the
# thumbnail box, the formats read by their Qt reader alone, and Qt's image readers (the scanner's own where no
# worker can run at all). The worker links no more than this, the decoders and Qt's Gui, so that it starts quickly.
add_library(qzPictureCommon STATIC
  src/pictures/DecoderMessages.cpp
  src/pictures/PictureFit.cpp
  src/pictures/PictureWorkerProtocol.cpp
  src/pictures/PictureWorkerProtocol.h
  src/pictures/QtImageLoader.cpp
  src/pictures/SystemFormats.cpp
  src/pictures/SystemFormats.h
  src/pictures/WorkerControl.cpp
  src/pictures/WorkerControl.h
)
target_include_directories(qzPictureCommon PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
  $<TARGET_PROPERTY:qzShared0200u,INTERFACE_INCLUDE_DIRECTORIES>
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/pictures)
target_link_libraries(qzPictureCommon PUBLIC qzRegularFile Qt6::Core Qt6::Gui)

# The worker's decoders, its serving loop, its confinement, the workers' parent and the program's start.
add_library(qzPictureDecoders STATIC
  src/pictures/DevilLoader.cpp
  src/pictures/FileBytes.h
  src/pictures/FreeImageLoader.cpp
  src/pictures/PictureHeaders.cpp
  src/pictures/PictureHeaders.h
  src/pictures/PictureServer.cpp
  src/pictures/PictureServer.h
  src/pictures/WorkerConfinement.cpp
  src/pictures/WorkerConfinement.h
  src/pictures/WorkerParent.cpp
  src/pictures/WorkerParent.h
  src/pictures/WorkerProgram.cpp
  src/pictures/WorkerProgram.h
)
target_include_directories(qzPictureDecoders PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src/pictures)
target_link_libraries(qzPictureDecoders PUBLIC qzPictureCommon qzRegularFile qzFreeImage PkgConfig::DEVIL)
target_link_libraries(qzPictureDecoders PRIVATE PkgConfig::SECCOMP)

add_executable(qzPictureWorker src/pictures/PictureWorkerMain.cpp)
target_link_libraries(qzPictureWorker PRIVATE qzPictureDecoders)

target_sources(qzCatalog_objects PRIVATE
  src/pictures/FileBytes.h
  src/pictures/IconReader.cpp
  src/pictures/OctreeQuantizer.cpp
  src/pictures/PeResources.cpp
  src/pictures/PeResources.h
  src/pictures/PictureLoaders.h
  src/pictures/PictureMeasure.cpp
  src/pictures/PictureMeasure.h
  src/pictures/PictureReader.cpp
  src/pictures/PictureThumbnail.cpp
  src/pictures/PictureWorker.cpp
  src/pictures/StallDeadline.cpp
  src/pictures/StallDeadline.h
  src/pictures/WorkerFollowUp.cpp
  src/pictures/WorkerFollowUp.h
  src/pictures/WorkerLauncher.cpp
  src/pictures/WorkerLauncher.h
  src/pictures/WorkerPictureLoader.cpp
  src/pictures/WorkerPictureLoader.h
)
target_link_libraries(qzCatalog_objects PUBLIC qzPictureCommon)
# Whatever runs the scanner finds the worker beside it.
add_dependencies(qzCatalog_objects qzPictureWorker)

if(VELKOR_TESTS)
  qzcatalog_area_tests(pictures
    tests/pictures/IconReaderTest.cpp
    tests/pictures/PictureTest.cpp)

  # The worker's tests: its decoders called directly, and the worker run with a stand-in decoder that crashes,
  # hangs or asks for too much memory on marked files. DevIL's own leaks are suppressed here only.
  add_executable(qzPictureWorker_standin tests/pictures/StandInWorker.cpp)
  target_link_libraries(qzPictureWorker_standin PRIVATE qzPictureDecoders)
  qzcatalog_area_tests(picture_worker tests/pictures/PictureWorkerTest.cpp)
  target_link_libraries(qzCatalog_picture_worker_tests PRIVATE qzPictureDecoders)
  # The worker's confinement, tried in a confined child of the test, and the worker program's own.
  qzcatalog_area_tests(worker_confinement tests/pictures/WorkerConfinementTest.cpp)
  target_link_libraries(qzCatalog_worker_confinement_tests PRIVATE qzPictureDecoders)
  target_compile_definitions(qzCatalog_worker_confinement_tests PRIVATE PICTURE_WORKER="$<TARGET_FILE:qzPictureWorker>")
  add_dependencies(qzCatalog_worker_confinement_tests qzPictureWorker)
  # A program that holds a worker in a call, for the test that kills it there.
  add_executable(qzPictureWorker_holder tests/pictures/WorkerHolder.cpp)
  target_link_libraries(qzPictureWorker_holder PRIVATE qzCatalog0200u)
  # Pictures that ImageMagick writes: 16 bits a channel, PICT, a palette larger than the thumbnail box, a BMP
  # with the 124-byte header, an X pixmap and a TIFF, each with four coloured quarters; a GIF of three frames,
  # red, green and blue; TIFFs of 4-bit grey and of a 4-bit palette, and a CMYK TIFF and JPEG.
  find_program(IMAGEMAGICK_CONVERT convert REQUIRED)
  set(picture_fixtures ${CMAKE_CURRENT_BINARY_DIR}/picture_fixtures)
  set(quarters -size 8x8 xc:red xc:lime +append ( -size 8x8 xc:blue xc:white +append ) -append)
  set(quarters_files quarters16.sgi quarters.pict quarters.gif quarters.bmp quarters.xpm quarters.tif frames.gif
      grey4.tif palette4.tif cmyk.tif cmyk.jpg)
  list(TRANSFORM quarters_files PREPEND ${picture_fixtures}/)
  add_custom_command(
    OUTPUT ${quarters_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${picture_fixtures}
    COMMAND ${IMAGEMAGICK_CONVERT} ${quarters} -depth 16 ${picture_fixtures}/quarters16.sgi
    COMMAND ${IMAGEMAGICK_CONVERT} ${quarters} -scale 70x46! ${picture_fixtures}/quarters.pict
    COMMAND ${IMAGEMAGICK_CONVERT} ${quarters} -scale 200x120! ${picture_fixtures}/quarters.gif
    COMMAND ${IMAGEMAGICK_CONVERT} ${quarters} ${picture_fixtures}/quarters.bmp
    COMMAND ${IMAGEMAGICK_CONVERT} ${quarters} ${picture_fixtures}/quarters.xpm
    COMMAND ${IMAGEMAGICK_CONVERT} ${quarters} ${picture_fixtures}/quarters.tif
    COMMAND ${IMAGEMAGICK_CONVERT} -size 8x8 xc:red xc:lime xc:blue ${picture_fixtures}/frames.gif
    COMMAND ${IMAGEMAGICK_CONVERT} -size 16x16 gradient: -depth 4 ${picture_fixtures}/grey4.tif
    COMMAND ${IMAGEMAGICK_CONVERT} -size 16x16 gradient:red-blue -colors 16 -type Palette -depth 4
            ${picture_fixtures}/palette4.tif
    COMMAND ${IMAGEMAGICK_CONVERT} ${quarters} -colorspace cmyk -depth 8 ${picture_fixtures}/cmyk.tif
    COMMAND ${IMAGEMAGICK_CONVERT} ${quarters} -colorspace cmyk ${picture_fixtures}/cmyk.jpg
    VERBATIM)
  add_custom_target(qzPictureFixtures DEPENDS ${quarters_files})
  # Preloaded into the worker, it slows the reads of files as a slow medium would. It is left without the
  # sanitizers: a sanitized program needs their library loaded first.
  add_library(qzSlowReads MODULE tests/pictures/SlowReads.cpp)
  target_compile_options(qzSlowReads PRIVATE -fno-sanitize=all)
  target_link_options(qzSlowReads PRIVATE -fno-sanitize=all)
  target_link_libraries(qzSlowReads PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(qzCatalog_picture_worker_tests PRIVATE
    STANDIN_WORKER="$<TARGET_FILE:qzPictureWorker_standin>"
    WORKER_HOLDER="$<TARGET_FILE:qzPictureWorker_holder>"
    SLOW_READS="$<TARGET_FILE:qzSlowReads>"
    PICTURE_FIXTURES="${picture_fixtures}")
  add_dependencies(qzCatalog_picture_worker_tests qzPictureWorker_standin qzPictureWorker_holder qzSlowReads
    qzPictureFixtures)
  # The library has no frame pointers: its functions show in a leak's stack only with the slow unwinder.
  set_property(TEST qzCatalog_picture_worker_tests PROPERTY ENVIRONMENT_MODIFICATION
    "LSAN_OPTIONS=set:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tests/pictures/devil-lsan.supp:print_suppressions=0"
    "ASAN_OPTIONS=set:detect_leaks=1:fast_unwind_on_malloc=0")
endif()
