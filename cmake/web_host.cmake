# The web host: loopback HTTP over cpp-httplib, and its end-to-end tests in
# Debian's Chromium. Debian ships the library split into a header and a
# shared library built with TLS and compression; its pkg-config flags give
# the header the same configuration, which the class layouts depend on.
# Only the one file that includes the header gets them, so the rest of the
# library keeps its precompiled header.
pkg_check_modules(CPP_HTTPLIB REQUIRED cpp-httplib)
set(MARLOVENT_HTTP_SOURCE ${CMAKE_SOURCE_DIR}/src/hosts/web/web_server.cpp)
set_source_files_properties(${MARLOVENT_HTTP_SOURCE} TARGET_DIRECTORY marlovent_lib PROPERTIES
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
endif()
