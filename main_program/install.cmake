# Installing under a prefix like a desktop program: the program, its libraries, the plug-in folder and the help
# pages together in <prefix>/lib/velkor (the program looks for "PlugIns/" and "help/" beside itself), a "velkor"
# command in <prefix>/bin, and the desktop entry with the program's icon so that the desktop's menu shows it.
include(GNUInstallDirs)
set(VELKOR_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/velkor)

install(TARGETS Velkor20u qzPictureWorker
  qzCatalog0200u qzCtlgSet0200u qzArchive0200u qzStorage0200u qzXML0200u qzShared0200u
  RUNTIME DESTINATION ${VELKOR_INSTALL_DIR}
  LIBRARY DESTINATION ${VELKOR_INSTALL_DIR})
install(DIRECTORY help/ DESTINATION ${VELKOR_INSTALL_DIR}/help)
install(DIRECTORY DESTINATION ${VELKOR_INSTALL_DIR}/PlugIns)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK ../${VELKOR_INSTALL_DIR}/Velkor20u
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velkor\" SYMBOLIC)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velkor\")")

# The desktop entry names the launcher by its full path, so that it works whatever the prefix.
install(CODE "
  set(VELKOR_LAUNCHER \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velkor\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/desktop/velkor.desktop.in\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/velkor.desktop\" @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/velkor.desktop\")")
install(FILES desktop/velkor.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

if(VELKOR_TESTS)
  # Installs into a temporary prefix and starts the program from there.
  add_test(NAME Velkor20u_install_tests
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/install-check.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
endif()
