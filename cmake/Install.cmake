# What `cmake --install` puts under the prefix: the programs with their manual
# pages, and the desktop entry, icons and AppStream metadata that let desktops
# list and show the viewer.
include(GNUInstallDirs)

# The application id; the window sets it as its desktop file name.
set(PELMORA_APP_ID io.github.pelmora.PelmoraAmber)
set(PELMORA_DATA ${CMAKE_CURRENT_LIST_DIR}/../data)

# pelmora-amber installs itself in app/.
if(TARGET pelmora-render)
  install(TARGETS pelmora-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PELMORA_DATA}/man/pelmora-render.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(PELMORA_GUI)
  install(FILES ${PELMORA_DATA}/man/pelmora-amber.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PELMORA_DATA}/${PELMORA_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PELMORA_DATA}/${PELMORA_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(DIRECTORY ${PELMORA_DATA}/icons/hicolor
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
          FILES_MATCHING PATTERN "*.png" PATTERN "*.svg")
endif()
