# What `cmake --install` puts on a system: the program, its helpers under
# libexec, the desktop's entry, icons and AppStream data, the manual page
# and the licence texts of the page's npm packages. Nothing of the tests.
set(MARLOVENT_DATA ${CMAKE_SOURCE_DIR}/data)

install(TARGETS marlovent RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET marlovent-a11y-reader)
  install(TARGETS marlovent-a11y-reader RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/marlovent)
endif()

install(CODE "set(MARLOVENT_ENTRY_IN \"${MARLOVENT_DATA}/marlovent.desktop\")
  set(MARLOVENT_ENTRY_OUT \"${CMAKE_BINARY_DIR}/data/marlovent.desktop\")
  set(MARLOVENT_ENTRY_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/desktop_entry.cmake\")")
install(FILES ${CMAKE_BINARY_DIR}/data/marlovent.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${MARLOVENT_DATA}/com.marlovent.app.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The PNGs are marlovent.svg rendered at each size
# (rsvg-convert -w N -h N marlovent.svg -o marlovent-N.png).
install(FILES ${MARLOVENT_DATA}/icons/marlovent.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${MARLOVENT_DATA}/icons/marlovent-symbolic.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
foreach(size 16 22 24 32 48 64 128 256 512)
  install(FILES ${MARLOVENT_DATA}/icons/marlovent-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME marlovent.png)
endforeach()

configure_file(${MARLOVENT_DATA}/marlovent.1.in ${CMAKE_BINARY_DIR}/data/marlovent.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/marlovent.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The GNOME Shell extension for every user, with its compiled settings
# schema, and beside it the program it answers: the installed executable,
# under the prefix the install is made for (not the one configured).
if(TARGET marlovent_gnome_extension)
  set(MARLOVENT_GNOME_EXTENSION_DEST ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions/marlovent@marlovent.org)
  install(FILES ${MARLOVENT_GNOME_EXTENSION_DIR}/metadata.json ${MARLOVENT_GNOME_EXTENSION_DIR}/extension.js
    DESTINATION ${MARLOVENT_GNOME_EXTENSION_DEST})
  install(FILES ${MARLOVENT_GNOME_EXTENSION_DIR}/schemas/gschemas.compiled ${MARLOVENT_GNOME_SCHEMA}
    DESTINATION ${MARLOVENT_GNOME_EXTENSION_DEST}/schemas)
  install(CODE "
    set(program \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/marlovent\")
    file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${MARLOVENT_GNOME_EXTENSION_DEST}/program\" \"\${program}\\n\")
    message(STATUS \"Installing: the GNOME Shell extension answers \${program}\")")
endif()

if(DEFINED MARLOVENT_UI_STAMP)
  set(MARLOVENT_BUNDLED_LICENSES ${CMAKE_BINARY_DIR}/data/bundled-npm-licenses.txt)
  add_custom_command(
    OUTPUT ${MARLOVENT_BUNDLED_LICENSES}
    COMMAND ${MARLOVENT_NODE_FOR_UI} scripts/bundled-licenses.mjs ${MARLOVENT_BUNDLED_LICENSES}
    DEPENDS ${MARLOVENT_UI_DIR}/scripts/bundled-licenses.mjs ${MARLOVENT_UI_DIR}/package-lock.json ${MARLOVENT_UI_STAMP}
    WORKING_DIRECTORY ${MARLOVENT_UI_DIR}
    COMMENT "Collecting the licences of the page's npm packages"
    VERBATIM)
  add_custom_target(marlovent_bundled_licenses ALL DEPENDS ${MARLOVENT_BUNDLED_LICENSES})
  add_dependencies(marlovent marlovent_bundled_licenses)
  install(FILES ${MARLOVENT_BUNDLED_LICENSES} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The package installed into a fresh minimal Debian root file system. It
# packages this build folder as it is, so it costs no second compile: about
# the time of mmdebstrap and of apt-get installing the package's
# dependencies from the Debian registry.
if(MARLOVENT_BUILD_TESTS)
  find_program(MARLOVENT_MMDEBSTRAP mmdebstrap)
  find_program(MARLOVENT_DH dh)
  if(MARLOVENT_MMDEBSTRAP AND MARLOVENT_DH)
    add_test(NAME system.package_install
      COMMAND ${CMAKE_SOURCE_DIR}/tests/system/package_system_test.sh
              ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} $<TARGET_FILE:marlovent_tests>)
    set_tests_properties(system.package_install PROPERTIES TIMEOUT 1200)
  else()
    message(STATUS "mmdebstrap or debhelper missing: the package's system test is not added")
  endif()
endif()
