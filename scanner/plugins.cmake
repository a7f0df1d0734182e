# Plug-in parsers and parser sessions: plug-in discovery and registration, the session host, external
# commands, temporary names, and the icon groups with the extension icons.

target_sources(qzCatalog_objects PRIVATE
  src/plugins/ExtensionIcons.cpp
  src/plugins/FileParser.cpp
  src/plugins/IconGroups.cpp
  src/plugins/PlugInFinder.cpp
  src/plugins/PlugInLibrary.cpp
  src/plugins/PlugInLibrary.h
  src/plugins/PlugInRegistration.cpp
  src/plugins/ProcessRunner.cpp
  src/plugins/TempFiles.cpp
)
target_link_libraries(qzCatalog_objects PUBLIC ${CMAKE_DL_LIBS})

# The icon groups are drawn by a generator at build time and embedded as ICO files.
add_library(qzCatalogIconWriter STATIC tools/IconWriter.cpp)
target_include_directories(qzCatalogIconWriter PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools)
target_link_libraries(qzCatalogIconWriter PUBLIC Qt6::Gui)

add_executable(qzCatalogIconGenerator tools/IconGroupGenerator.cpp)
target_link_libraries(qzCatalogIconGenerator PRIVATE qzCatalogIconWriter)
set_target_properties(qzCatalogIconGenerator PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

set(QZ_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(QZ_ICON_FILES)
foreach(group 1 2 151 200 258 23017 23027 32529 32530 32531 32532 32533 32534)
  list(APPEND QZ_ICON_FILES ${QZ_ICON_DIR}/${group}.ico)
endforeach()
add_custom_command(OUTPUT ${QZ_ICON_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QZ_ICON_DIR}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:qzCatalogIconGenerator> ${QZ_ICON_DIR}
  DEPENDS qzCatalogIconGenerator
  COMMENT "Drawing the scanner's icon groups")
set_source_files_properties(${QZ_ICON_FILES} PROPERTIES GENERATED TRUE)
qt_add_resources(qzCatalog_objects "qzcatalog_icons" PREFIX "/qzcatalog/icons" BASE ${QZ_ICON_DIR}
  FILES ${QZ_ICON_FILES})

if(VELKOR_TESTS)
  # Test plug-ins: one source built in variants, copied by the tests into a "PlugIns" folder of their own.
  set(QZ_TEST_PLUGIN_DIR ${CMAKE_CURRENT_BINARY_DIR}/testplugins)
  set(QZ_TEST_PLUGINS)
  foreach(variant good noinfo refuse throwinfo badrecords txt200)
    set(target qztest_${variant})
    add_library(${target} MODULE tests/plugins/TestPlugIn.cpp)
    target_link_libraries(${target} PRIVATE qzCatalogRecords qzShared0200u Qt6::Core)
    set_target_properties(${target} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON LIBRARY_OUTPUT_DIRECTORY ${QZ_TEST_PLUGIN_DIR})
    list(APPEND QZ_TEST_PLUGINS ${target})
  endforeach()
  # A library that defines every export, and a plug-in without GetPlugInInfo that links it: dlsym finds the
  # dependency's GetPlugInInfo, which must not count as the plug-in's own.
  add_library(qztest_exporter SHARED tests/plugins/TestPlugIn.cpp)
  add_library(qztest_borrowed MODULE tests/plugins/TestPlugIn.cpp)
  foreach(target qztest_exporter qztest_borrowed)
    target_link_libraries(${target} PRIVATE qzCatalogRecords qzShared0200u Qt6::Core)
    set_target_properties(${target} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON LIBRARY_OUTPUT_DIRECTORY ${QZ_TEST_PLUGIN_DIR})
  endforeach()
  target_link_libraries(qztest_borrowed PRIVATE qztest_exporter)
  target_compile_definitions(qztest_borrowed PRIVATE TESTPLUGIN_NO_INFO)
  list(APPEND QZ_TEST_PLUGINS qztest_borrowed)
  target_compile_definitions(qztest_noinfo PRIVATE TESTPLUGIN_NO_INFO)
  target_compile_definitions(qztest_refuse PRIVATE TESTPLUGIN_REFUSE)
  target_compile_definitions(qztest_throwinfo PRIVATE TESTPLUGIN_THROW_INFO)
  target_compile_definitions(qztest_badrecords PRIVATE TESTPLUGIN_BAD_RECORDS)
  target_compile_definitions(qztest_txt200 PRIVATE TESTPLUGIN_TXT200)

  qzcatalog_area_tests(plugins
    tests/plugins/IconGroupsTest.cpp
    tests/plugins/ParserSessionsTest.cpp
    tests/plugins/PlugInRegistrationTest.cpp
    tests/plugins/PlugInTestFolder.h
    tests/plugins/ProcessRunnerTest.cpp
    tests/plugins/ScannerPlugInsTest.cpp)
  target_link_libraries(qzCatalog_plugins_tests PRIVATE qzCatalogIconWriter)
  add_dependencies(qzCatalog_plugins_tests ${QZ_TEST_PLUGINS})
  target_compile_definitions(qzCatalog_plugins_tests PRIVATE QZ_TEST_PLUGIN_DIR="${QZ_TEST_PLUGIN_DIR}")
endif()
