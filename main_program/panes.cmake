# The panes beside the list windows: the catalogue tree, the information window, and the item dialogs
# (properties, rename, search progress) with the frame's delete.
target_sources(Velkor20u_objects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/PaneServices.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/CatalogTree.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/CatalogTree.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/InfoPane.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/InfoPane.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/GeneralPane.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/GeneralPane.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/TextPane.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/TextPane.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/MetaDataPane.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/MetaDataPane.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/InformationBar.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/InformationBar.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/FrameItemCommands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/FrameItemCommands.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/PropertyDialogs.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/PropertyDialogs.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/SearchProgressDlg.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/SearchProgressDlg.h
)
# The metadata section readers come from the scanner.
target_link_libraries(Velkor20u_objects PUBLIC qzCatalog0200u)

if(VELKOR_TESTS)
  velkor_add_test(Velkor20u_panes_tests
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/InformationPanesTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/CatalogTreeTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/ItemDialogsTest.cpp
    LIBS Velkor20u_objects)
  target_include_directories(Velkor20u_panes_tests PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/archive/tests)
endif()
