# The web host: loopback HTTP over cpp-httplib, and its end-to-end tests in
# Debian's Chromium. Debian ships the library split into a header and a
# shared library built with TLS and compression; its pkg-config flags give
# the header the same configuration, which the class layouts depend on.
# Only the files that include the header get them, so the rest of the
# library keeps its precompiled header.
pkg_check_modules(CPP_HTTPLIB REQUIRED cpp-httplib)
set(MARLOVENT_HTTP_SOURCES ${CMAKE_SOURCE_DIR}/src/hosts/web/web_server.cpp
                           ${CMAKE_SOURCE_DIR}/src/hosts/web/guarded_server.cpp)
set_source_files_properties(${MARLOVENT_HTTP_SOURCES} TARGET_DIRECTORY marlovent_lib PROPERTIES
  COMPILE_OPTIONS "${CPP_HTTPLIB_CFLAGS}"
  SKIP_PRECOMPILE_HEADERS ON)
target_link_libraries(marlovent_lib PRIVATE ${CPP_HTTPLIB_LINK_LIBRARIES})

if(MARLOVENT_BUILD_TESTS)
  find_program(MARLOVENT_NODE node REQUIRED)
  # One browser suite: its script run on the program, with the page's
  # packages and the build's folder for screenshots and figures.
  function(marlovent_e2e_suite name script timeout)
    add_test(NAME e2e.${name}
      COMMAND ${MARLOVENT_NODE} ${CMAKE_SOURCE_DIR}/tests/e2e/${script} $<TARGET_FILE:marlovent>
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
    set_tests_properties(e2e.${name} PROPERTIES
      ENVIRONMENT "MARLOVENT_UI_DIR=${CMAKE_SOURCE_DIR}/ui;MARLOVENT_E2E_OUTPUT=${CMAKE_BINARY_DIR}/test-output"
      TIMEOUT ${timeout})
  endfunction()
  marlovent_e2e_suite(web_host run.mjs 300)
  # The desktop page: the drawn tray, no dead ends after a hide or a reload.
  marlovent_e2e_suite(desktop desktop.mjs 180)
  # The main window's history against the real back end, with measured figures.
  marlovent_e2e_suite(main_window main_window.mjs 600)
  # The search overlay, the detail view, quick paste and the panels.
  marlovent_e2e_suite(main_window_views main_window_views.mjs 300)
  # What floats over the main window: the card menu, hover previews and
  # tooltips, and the window's size after quick paste.
  marlovent_e2e_suite(main_window_overlays main_window_overlays.mjs 300)
  # The settings page: its sections, dialogs and flows against the real back
  # end, with screenshots of every category and its measured figures.
  marlovent_e2e_suite(settings settings.mjs 600)
  # The popups, the image viewer and the library beside main.
  marlovent_e2e_suite(windows windows.mjs 300)
  # Copies while the data folder's disk is full: the page's status line and
  # the tray's tooltip say so once. Needs user namespaces for its small disk.
  marlovent_e2e_suite(disk_full disk_full.mjs 180)
  set_tests_properties(e2e.disk_full PROPERTIES SKIP_RETURN_CODE 77)
  # A start while that disk is already full: the history shows, the status
  # line says it, a failed import or save names the full disk.
  marlovent_e2e_suite(disk_full_start disk_full_start.mjs 180)
  set_tests_properties(e2e.disk_full_start PROPERTIES SKIP_RETURN_CODE 77)
  # The library window with real file, board and image items, and the input
  # rescue view in every theme.
  marlovent_e2e_suite(library library.mjs 300)
  # The local AI section, the translation panel and the snippet dialog's AI
  # button against the real back end without a runtime.
  marlovent_e2e_suite(local_ai local_ai.mjs 300)
  # Every text of the main window, quick paste and the settings page at
  # 4.5:1 in every look, nothing cut by its box or the window's edge.
  marlovent_e2e_suite(readability readability.mjs 300)
  # Floods of connections, with and without the token, against the real
  # host: new pages still show a new copy and every call is answered.
  marlovent_e2e_suite(flood flood.mjs 300)
  # The browser suites wait on what a person would see, with time-outs sized
  # for a machine that is not busy: one browser at a time.
  get_property(marlovent_tests DIRECTORY PROPERTY TESTS)
  foreach(marlovent_test ${marlovent_tests})
    if(marlovent_test MATCHES "^e2e\\.")
      set_property(TEST ${marlovent_test} APPEND PROPERTY RESOURCE_LOCK browser)
    endif()
  endforeach()
  # Deleted text on the real X clipboard: copied with xclip, deleted by the
  # page's call, the process ended with SIGTERM; the data folder is grepped.
  find_program(MARLOVENT_XVFB_RUN_WEB xvfb-run)
  find_program(MARLOVENT_XCLIP xclip)
  if(MARLOVENT_XVFB_RUN_WEB AND MARLOVENT_XCLIP)
    add_test(NAME system.deleted_text
      COMMAND ${MARLOVENT_XVFB_RUN_WEB} -a -n 230 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
              /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/deleted_text_system_test.py
              --marlovent $<TARGET_FILE:marlovent> --invoke $<TARGET_FILE:marlovent-invoke>)
    set_tests_properties(system.deleted_text PROPERTIES TIMEOUT 120 ENVIRONMENT "MARLOVENT_UI_DIR=${CMAKE_SOURCE_DIR}/ui")
    # The web host on this display's desktop: real copies, no sim controls.
    find_program(MARLOVENT_DBUS_RUN_SESSION_WEB dbus-run-session)
    if(MARLOVENT_DBUS_RUN_SESSION_WEB)
      add_test(NAME system.web_host_desktop
        COMMAND ${MARLOVENT_DBUS_RUN_SESSION_WEB} -- ${MARLOVENT_XVFB_RUN_WEB} -a -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
                /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/web_host_desktop_system_test.py
                --marlovent $<TARGET_FILE:marlovent>)
      set_tests_properties(system.web_host_desktop PROPERTIES TIMEOUT 120)
    endif()
  endif()
endif()
