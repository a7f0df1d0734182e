# The application: start-up and shutdown, options ("config.xml"), the log, the view event bus, single instance,
# help, the About box, and the facades over the scanner.
target_sources(Velkor20u_objects PRIVATE
  src/app/AboutDlg.cpp
  src/app/AboutDlg.h
  src/app/AppIcons.cpp
  src/app/AppIcons.h
  src/app/AppOptions.cpp
  src/app/AppOptions.h
  src/app/CatalogApp.cpp
  src/app/CatalogApp.h
  src/app/commands.h
  src/app/CommandTarget.h
  src/app/DataSourceFactory.cpp
  src/app/DataSourceFactory.h
  src/app/HelpTopics.cpp
  src/app/HelpTopics.h
  src/app/HelpWindow.cpp
  src/app/HelpWindow.h
  src/app/InstanceChecker.cpp
  src/app/InstanceChecker.h
  src/app/KelParserFacade.cpp
  src/app/KelParserFacade.h
  src/app/LeftoverCleanUp.cpp
  src/app/LeftoverCleanUp.h
  src/app/LogWriter.cpp
  src/app/LogWriter.h
  src/app/PromptBoxes.cpp
  src/app/PromptBoxes.h
  src/app/ScannerFacade.cpp
  src/app/ScannerFacade.h
  src/app/ViewEvent.cpp
  src/app/ViewEvent.h
  src/app/ViewEventBus.cpp
  src/app/ViewEventBus.h
  src/app/WinAppEx.cpp
  src/app/WinAppEx.h
)
find_package(Qt6 REQUIRED COMPONENTS Network)
target_link_libraries(Velkor20u_objects PUBLIC Qt6::Network)

add_executable(Velkor20u src/app/main.cpp)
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
  velkor20u_area_tests(app
    tests/app/AppOptionsTest.cpp
    tests/app/AppStartupTest.cpp
    tests/app/InstanceHelpTest.cpp
    tests/app/PromptBoxesTest.cpp
    tests/app/ViewEventBusTest.cpp)
  # The single-instance test starts the real program.
  target_compile_definitions(Velkor20u_app_tests PRIVATE VELKOR_PROGRAM="$<TARGET_FILE:Velkor20u>")
  add_dependencies(Velkor20u_app_tests Velkor20u)
endif()
