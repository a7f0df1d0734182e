# The list windows: the list model, the multi-view list control and the MDI list window around them.
target_sources(Velkor20u_objects PRIVATE
  src/views/CatalogListModel.cpp
  src/views/CatalogListModel.h
  src/views/FrameActions.h
  src/views/MultiView.cpp
  src/views/MultiView.h
  src/views/MultiViewListCtrl.cpp
  src/views/MultiViewListCtrl.h
)

if(VELKOR_TESTS)
  velkor20u_area_tests(views
    tests/views/ClipboardTest.cpp
    tests/views/ItemOperationsTest.cpp
    tests/views/MultiViewTest.cpp)
endif()
