# The panes beside the list windows: the catalogue tree, the information bar with its general, text and
# metadata panes, and the item dialogs (properties, rename, search progress).
target_sources(Velkor20u_objects PRIVATE
  src/panes/CatalogTree.cpp
  src/panes/CatalogTree.h
  src/panes/GeneralPane.cpp
  src/panes/GeneralPane.h
  src/panes/InfoPane.cpp
  src/panes/InfoPane.h
  src/panes/InformationBar.cpp
  src/panes/InformationBar.h
  src/panes/MetaDataPane.cpp
  src/panes/MetaDataPane.h
  src/panes/PropertyDialogs.cpp
  src/panes/PropertyDialogs.h
  src/panes/SearchProgressDlg.cpp
  src/panes/SearchProgressDlg.h
  src/panes/TextPane.cpp
  src/panes/TextPane.h
)
# The metadata section readers come from the scanner.
target_link_libraries(Velkor20u_objects PUBLIC qzCatalog0200u)

if(VELKOR_TESTS)
  velkor20u_area_tests(panes
    tests/panes/CatalogTreeTest.cpp
    tests/panes/InformationPanesTest.cpp
    tests/panes/ItemDialogsTest.cpp)
endif()
