# CDDB client: disc id from an audio CD (libcdio), CDDB server commands over HTTP, xmcd records.
find_package(PkgConfig REQUIRED)
# GLOBAL: every directory that links the shared library sees the imported target.
pkg_check_modules(CDIO REQUIRED IMPORTED_TARGET GLOBAL libcdio)

target_sources(qzShared_objects PRIVATE
  src/CDDBText.h
  src/CDDBText.cpp
  src/CDDBCommand.h
  src/CDDBHTTPSocket.cpp
  src/CDDB.cpp
  src/CDDBCommands.cpp
  src/CDDBRecord.cpp
  src/CDDBServerSetting.cpp
  src/CDDBTrackPositions.cpp
  src/CDDBLocal.cpp
)
# anl: the host name lookup in the background (getaddrinfo_a), part of libc itself from glibc 2.34 on.
target_link_libraries(qzShared_objects PUBLIC PkgConfig::CDIO anl)

if(VELKOR_TESTS)
  velkor_add_test(qzShared_cddb_tests
    SOURCES
      tests/CDDBTestSupport.h
      tests/CDDBTestSupport.cpp
      tests/CDDBDiscIdTest.cpp
      tests/CDDBExchangeTest.cpp
      tests/CDDBAnswerTest.cpp
      tests/CDDBRecordTest.cpp
      tests/CDDBServerSettingTest.cpp
    LIBS qzShared_objects)
endif()
