# Scanning job window, Set Password dialog and the create-media-image wizard with its CDDB lookup.
target_sources(qzCtlgSet_objects PRIVATE
  src/JobProgress.cpp
  src/PasswordDlg.cpp
  src/JobWnd.cpp
  src/MediaServices.cpp
  src/ImageName.cpp
  src/SetupVolume.cpp
  src/VolumePages.cpp
  src/CddbLookUp.cpp
  src/VolumePage4.cpp
  src/JobEntryPoints.cpp
)
target_link_libraries(qzCtlgSet_objects PUBLIC Qt6::Network)
target_link_libraries(qzCtlgSet0200u PUBLIC Qt6::Network)

if(VELKOR_TESTS)
  velkor_add_test(qzCtlgSetJobs_tests
    SOURCES
      tests/SettingsFixture.cpp
      tests/JobWindowTest.cpp
      tests/WizardTest.cpp
      tests/JobSnapshotTest.cpp
      ${PROJECT_SOURCE_DIR}/shared/tests/CDDBTestSupport.cpp
    LIBS qzCtlgSet_objects Qt6::Test)
  # The CDDB lookup runs against the CDDB client's fake server.
  target_include_directories(qzCtlgSetJobs_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                             ${PROJECT_SOURCE_DIR}/shared/tests)
endif()
