# The built-in parsers: the dispatch over the thirteen built-in kinds, from a scanned file to its records.
target_sources(qzCatalog_objects PRIVATE
  src/parsers/BuiltInKinds.cpp
  src/parsers/BuiltInKinds.h
  src/parsers/BuiltInParsers.cpp
  src/parsers/BuiltInTextKinds.cpp
)

if(VELKOR_TESTS)
  qzcatalog_area_tests(parsers tests/parsers/BuiltInParsersTest.cpp)
endif()
