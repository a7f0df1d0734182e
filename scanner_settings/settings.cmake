# Settings dialogs: seams, table copies, extensions and parsers, scanning rules and their pages, Find Files.
target_sources(qzCtlgSet_objects PRIVATE
  src/SettingsUi.cpp
  src/DialogParts.cpp
  src/TableCopies.cpp
  src/EntryPoints.cpp
  src/ExtensionsEditor.cpp
  src/ExtensionsDlg.cpp
  src/ExtensionDlg.cpp
  src/RuleOps.cpp
  src/RuleChoiceDlg.cpp
  src/RulePages.cpp
  src/FilterDlg.cpp
  src/ChangeIconDlg.cpp
  src/RulesDlg.cpp
  src/FindForm.cpp
  src/FindDlg.cpp
)

if(VELKOR_TESTS)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  velkor_add_test(qzCtlgSet_tests
    SOURCES
      tests/SettingsFixture.cpp
      tests/ExtensionsTest.cpp
      tests/RulesTest.cpp
      tests/FindTest.cpp
      tests/EntryPointsTest.cpp
      tests/SnapshotTest.cpp
    LIBS qzCtlgSet_objects Qt6::Test)
  target_include_directories(qzCtlgSet_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  # The help pages of the dialogs, which the program carries.
  target_compile_definitions(qzCtlgSet_tests PRIVATE VELKOR_HELP_DIR="${PROJECT_SOURCE_DIR}/main_program/help")

  # The files the dialogs write, read back by the scanner's readers (the scanner's test sandbox, tests only).
  # The scanner links the dialogs as the shared library, so the test takes them from there too.
  velkor_add_test(qzCtlgSet_roundtrip_tests
    SOURCES tests/ReaderRoundTripTest.cpp
    LIBS qzCatalog_testsupport)
  target_include_directories(qzCtlgSet_roundtrip_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endif()
