# The list windows and the item operations behind them: commands, context menus, renaming, path parsing,
# search, clipboard and drag and drop.
target_sources(Velkor20u_objects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/src/CatalogDataSourceOperations.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/ViewDataSourceClipboard.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/FrameActions.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/CatalogListModel.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/CatalogListModel.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/MultiViewListCtrl.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/MultiViewListCtrl.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/MultiView.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/MultiView.h
)

if(VELKOR_TESTS)
  velkor_add_test(Velkor20u_views_tests
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/ClipboardTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/ItemOperationsTest.cpp
    LIBS Velkor20u_objects Qt6::Test)
  target_include_directories(Velkor20u_views_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
    ${PROJECT_SOURCE_DIR}/archive/tests)
endif()
