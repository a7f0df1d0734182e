# Core utilities: status codes, error and log channel, prompt service, paths, search expressions, file times.
target_sources(qzShared_objects PRIVATE
  src/ThreadReceiver.h
  src/ErrorMessage.cpp
  src/SettingsFileNotices.cpp
  src/PromptService.cpp
  src/KeyboardReturn.cpp
  src/HelpService.cpp
  src/CaseFold.cpp
  src/FileTime.cpp
  src/Path.cpp
  src/SearchExpression.cpp
  src/DateTime.cpp
  src/EditEx.cpp
  src/ProgressDlg.cpp
  src/MetaDataInfo.cpp
  src/CodePage.cpp
)

if(VELKOR_TESTS)
  velkor_add_test(qzShared_core_tests SOURCES
    tests/PathTest.cpp
    tests/ErrorMessageTest.cpp
    tests/SearchExpressionTest.cpp
    tests/DateTimeTest.cpp
    tests/SmallClassesTest.cpp
    tests/CodePageTest.cpp
    LIBS qzShared_objects)
endif()
