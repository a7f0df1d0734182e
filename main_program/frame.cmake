# The main frame: menus and command table, the catalogue commands (new folder, media image, find, delete),
# the output bar, item history, the options dialog and the windows reopened at start-up.
target_sources(Velkor20u_objects PRIVATE
  src/frame/CommandTable.cpp
  src/frame/CommandTable.h
  src/frame/FieldString.cpp
  src/frame/FieldString.h
  src/frame/FindComboButton.cpp
  src/frame/FindComboButton.h
  src/frame/FrameDialogs.cpp
  src/frame/FrameDialogs.h
  src/frame/FrameItemActions.cpp
  src/frame/ItemHistory.cpp
  src/frame/ItemHistory.h
  src/frame/MainFrame.cpp
  src/frame/MainFrame.h
  src/frame/MainFrameCatalogue.cpp
  src/frame/MainFrameCommands.cpp
  src/frame/MainFrameFind.cpp
  src/frame/MainFrameMediaImage.cpp
  src/frame/OpenWindows.cpp
  src/frame/OptionsDialog.cpp
  src/frame/OptionsDialog.h
  src/frame/OutputBar.cpp
  src/frame/OutputBar.h
  src/frame/OutputList.cpp
  src/frame/OutputList.h
  src/frame/PlaceholderPane.cpp
  src/frame/PlaceholderPane.h
  src/frame/WindowPlacement.cpp
  src/frame/WindowPlacement.h
)
# The real scanner and the settings dialogs it opens; the sound at the end of a scan.
find_package(Qt6 REQUIRED COMPONENTS Multimedia)
target_link_libraries(Velkor20u_objects PUBLIC qzCatalog0200u qzCtlgSet0200u Qt6::Multimedia)

if(VELKOR_TESTS)
  velkor20u_area_tests(frame
    tests/frame/CatalogueCommandsTest.cpp
    tests/frame/DatabaseServerTest.cpp
    tests/frame/EndToEndTest.cpp
    tests/frame/FieldStringTest.cpp
    tests/frame/FindComboButtonTest.cpp
    tests/frame/ItemHistoryTest.cpp
    tests/frame/MainFrameTest.cpp
    tests/frame/OpenWindowsTest.cpp
    tests/frame/OutputBarTest.cpp)
  # Scans into the tests' one PostgreSQL database (see the archive's database tests).
  target_include_directories(Velkor20u_frame_tests PRIVATE ${PROJECT_SOURCE_DIR}/archive/src)
  # A test that stops and starts a PostgreSQL server makes one of its own with this script.
  target_compile_definitions(Velkor20u_frame_tests PRIVATE
    VELKOR_POSTGRESQL_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/postgres-for-tests.sh")
  set_tests_properties(Velkor20u_frame_tests PROPERTIES RESOURCE_LOCK velkor_test_postgresql)
endif()
