# Item-ID lists, thumbnail and icon blobs.
target_sources(qzShared_objects PRIVATE
  src/ItemIDList.cpp
  src/DibFormat.h
  src/DibFormat.cpp
  src/Dib.cpp
  src/Icon.cpp
)

if(VELKOR_TESTS)
  velkor_add_test(qzShared_blobs_tests
    SOURCES
      tests/ItemIDListTest.cpp
      tests/DibTestData.h
      tests/DibTest.cpp
      tests/IconTest.cpp
    LIBS qzShared_objects)
endif()
