# The application: start-up and shutdown, options, view event bus, main frame, single instance, help, About box.
target_sources(Velkor20u_objects PRIVATE
  src/AboutDlg.cpp
  src/AboutDlg.h
  src/AppIcons.cpp
  src/AppIcons.h
  src/AppOptions.cpp
  src/AppOptions.h
  src/CatalogApp.cpp
  src/CatalogApp.h
  src/CommandTable.cpp
  src/CommandTable.h
  src/CommandTarget.h
  src/DataSourceFactory.cpp
  src/DataSourceFactory.h
  src/FrameDialogs.cpp
  src/FrameDialogs.h
  src/HelpTopics.cpp
  src/HelpTopics.h
  src/InstanceChecker.cpp
  src/InstanceChecker.h
  src/LogWriter.cpp
  src/LogWriter.h
  src/MainFrame.cpp
  src/MainFrame.h
  src/OptionsDialog.cpp
  src/OptionsDialog.h
  src/OutputBar.cpp
  src/OutputBar.h
  src/PlaceholderPane.cpp
  src/PlaceholderPane.h
  src/PromptBoxes.cpp
  src/PromptBoxes.h
  src/ScannerFacade.cpp
  src/ScannerFacade.h
  src/ViewEvent.cpp
  src/ViewEvent.h
  src/ViewEventBus.cpp
  src/ViewEventBus.h
  src/WinAppEx.cpp
  src/WinAppEx.h
  src/commands.h
)
find_package(Qt6 REQUIRED COMPONENTS Network)
target_link_libraries(Velkor20u_objects PUBLIC Qt6::Network)

add_executable(Velkor20u src/main.cpp)
target_link_libraries(Velkor20u PRIVATE Velkor20u_objects)

# The help pages lie in "help/" beside the program.
file(GLOB VELKOR_HELP_PAGES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/help/*)
add_custom_target(Velkor20u_help ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:Velkor20u>/help
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELKOR_HELP_PAGES} $<TARGET_FILE_DIR:Velkor20u>/help
  DEPENDS ${VELKOR_HELP_PAGES}
  COMMENT "Copying the help pages")
add_dependencies(Velkor20u Velkor20u_help)

if(VELKOR_TESTS)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  velkor_add_test(Velkor20u_app_tests SOURCES
    tests/ViewEventBusTest.cpp
    tests/AppOptionsTest.cpp
    tests/AppStartupTest.cpp
    tests/MainFrameTest.cpp
    tests/InstanceHelpTest.cpp
    LIBS Velkor20u_objects Qt6::Test)
  target_include_directories(Velkor20u_app_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_definitions(Velkor20u_app_tests PRIVATE
    VELKOR_HELP_DIR="${CMAKE_CURRENT_SOURCE_DIR}/help"
    VELKOR_PROGRAM="$<TARGET_FILE:Velkor20u>")
  add_dependencies(Velkor20u_app_tests Velkor20u)
endif()
