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
  add_test(NAME e2e.web_host
    COMMAND ${MARLOVENT_NODE} ${CMAKE_SOURCE_DIR}/tests/e2e/run.mjs $<TARGET_FILE:marlovent>
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
  set_tests_properties(e2e.web_host PROPERTIES
    ENVIRONMENT "MARLOVENT_UI_DIR=${CMAKE_SOURCE_DIR}/ui"
    TIMEOUT 300)
  # The desktop page: the drawn tray, no dead ends after a hide or a reload.
  add_test(NAME e2e.desktop
    COMMAND ${MARLOVENT_NODE} ${CMAKE_SOURCE_DIR}/tests/e2e/desktop.mjs $<TARGET_FILE:marlovent>
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
  set_tests_properties(e2e.desktop PROPERTIES ENVIRONMENT "MARLOVENT_UI_DIR=${CMAKE_SOURCE_DIR}/ui" TIMEOUT 180)
  # The main window's history against the real back end; screenshots and
  # measured figures stay in the build's test-output folder.
  add_test(NAME e2e.main_window
    COMMAND ${MARLOVENT_NODE} ${CMAKE_SOURCE_DIR}/tests/e2e/main_window.mjs $<TARGET_FILE:marlovent>
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
  set_tests_properties(e2e.main_window PROPERTIES
    ENVIRONMENT "MARLOVENT_UI_DIR=${CMAKE_SOURCE_DIR}/ui;MARLOVENT_E2E_OUTPUT=${CMAKE_BINARY_DIR}/test-output"
    TIMEOUT 600)
  # The search overlay, the detail view, quick paste and the panels.
  add_test(NAME e2e.main_window_views
    COMMAND ${MARLOVENT_NODE} ${CMAKE_SOURCE_DIR}/tests/e2e/main_window_views.mjs $<TARGET_FILE:marlovent>
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
  set_tests_properties(e2e.main_window_views PROPERTIES
    ENVIRONMENT "MARLOVENT_UI_DIR=${CMAKE_SOURCE_DIR}/ui;MARLOVENT_E2E_OUTPUT=${CMAKE_BINARY_DIR}/test-output"
    TIMEOUT 300)
  # What floats over the main window: the card menu, hover previews and
  # tooltips, and the window's size after quick paste.
  add_test(NAME e2e.main_window_overlays
    COMMAND ${MARLOVENT_NODE} ${CMAKE_SOURCE_DIR}/tests/e2e/main_window_overlays.mjs $<TARGET_FILE:marlovent>
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
  set_tests_properties(e2e.main_window_overlays PROPERTIES
    ENVIRONMENT "MARLOVENT_UI_DIR=${CMAKE_SOURCE_DIR}/ui;MARLOVENT_E2E_OUTPUT=${CMAKE_BINARY_DIR}/test-output"
    TIMEOUT 300)
  # The settings page: its sections, dialogs and flows against the real back
  # end, with screenshots of every category and its measured figures.
  add_test(NAME e2e.settings
    COMMAND ${MARLOVENT_NODE} ${CMAKE_SOURCE_DIR}/tests/e2e/settings.mjs $<TARGET_FILE:marlovent>
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
  set_tests_properties(e2e.settings PROPERTIES
    ENVIRONMENT "MARLOVENT_UI_DIR=${CMAKE_SOURCE_DIR}/ui;MARLOVENT_E2E_OUTPUT=${CMAKE_BINARY_DIR}/test-output"
    TIMEOUT 600)
  # The popups, the image viewer and the library beside main.
  add_test(NAME e2e.windows
    COMMAND ${MARLOVENT_NODE} ${CMAKE_SOURCE_DIR}/tests/e2e/windows.mjs $<TARGET_FILE:marlovent>
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
  set_tests_properties(e2e.windows PROPERTIES
    ENVIRONMENT "MARLOVENT_UI_DIR=${CMAKE_SOURCE_DIR}/ui;MARLOVENT_E2E_OUTPUT=${CMAKE_BINARY_DIR}/test-output"
    TIMEOUT 300)
  # The library window with real file, board and image items, and the input
  # rescue view in every theme.
  add_test(NAME e2e.library
    COMMAND ${MARLOVENT_NODE} ${CMAKE_SOURCE_DIR}/tests/e2e/library.mjs $<TARGET_FILE:marlovent>
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
  set_tests_properties(e2e.library PROPERTIES
    ENVIRONMENT "MARLOVENT_UI_DIR=${CMAKE_SOURCE_DIR}/ui;MARLOVENT_E2E_OUTPUT=${CMAKE_BINARY_DIR}/test-output"
    TIMEOUT 300)
  # The local AI section, the translation panel and the snippet dialog's AI
  # button against the real back end without a runtime.
  add_test(NAME e2e.local_ai
    COMMAND ${MARLOVENT_NODE} ${CMAKE_SOURCE_DIR}/tests/e2e/local_ai.mjs $<TARGET_FILE:marlovent>
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
  set_tests_properties(e2e.local_ai PROPERTIES
    ENVIRONMENT "MARLOVENT_UI_DIR=${CMAKE_SOURCE_DIR}/ui;MARLOVENT_E2E_OUTPUT=${CMAKE_BINARY_DIR}/test-output"
    TIMEOUT 300)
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
