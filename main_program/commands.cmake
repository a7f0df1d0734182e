# The main frame's catalogue commands: output bar, item history, field strings and reopened windows.
target_sources(Velkor20u_objects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/FieldString.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/FieldString.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/FindComboButton.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/FindComboButton.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/ItemHistory.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/ItemHistory.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/KelParserFacade.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/KelParserFacade.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/MainFrameCatalogue.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/MainFrameCommands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/MainFrameFind.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/MainFrameMediaImage.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OpenWindows.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OutputList.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/OutputList.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/WindowPlacement.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/WindowPlacement.h
)
# The real scanner and the settings dialogs it opens; the sound at the end of a scan.
find_package(Qt6 REQUIRED COMPONENTS Multimedia)
target_link_libraries(Velkor20u_objects PUBLIC qzCatalog0200u qzCtlgSet0200u Qt6::Multimedia)

if(VELKOR_TESTS)
  velkor_add_test(Velkor20u_commands_tests
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/CatalogueCommandsTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/EndToEndTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/FieldStringTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/FindComboButtonTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/ItemHistoryTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/OutputBarTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/OpenWindowsTest.cpp
    LIBS Velkor20u_objects Qt6::Test)
  target_include_directories(Velkor20u_commands_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
    ${PROJECT_SOURCE_DIR}/archive/tests ${PROJECT_SOURCE_DIR}/scanner_settings/src)
  target_compile_definitions(Velkor20u_commands_tests PRIVATE VELKOR_HELP_DIR="${CMAKE_CURRENT_SOURCE_DIR}/help")
endif()
