# The wayland backend: the clipboard, the window list and the paste keys
# through the compositor's protocols, over libwayland-client. The protocol
# descriptions Debian does not ship are ours (src/platform/wayland/protocols);
# wayland-scanner turns each into its client code at build time.
pkg_check_modules(MARLOVENT_WAYLAND IMPORTED_TARGET wayland-client xkbcommon)
# The desktop's portals (global shortcuts, the remote-desktop keyboard) over
# GDBus. Its include folders only: its -pthread would not match the shared
# precompiled header.
pkg_check_modules(MARLOVENT_WAYLAND_GIO gio-2.0)
find_program(MARLOVENT_WAYLAND_SCANNER wayland-scanner)
if(NOT MARLOVENT_WAYLAND_FOUND OR NOT MARLOVENT_WAYLAND_SCANNER OR NOT MARLOVENT_WAYLAND_GIO_FOUND)
  return()
endif()

set(MARLOVENT_WAYLAND_GENERATED ${CMAKE_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${MARLOVENT_WAYLAND_GENERATED})
set(MARLOVENT_WAYLAND_PROTOCOL_SOURCES)
foreach(protocol ext-data-control-v1 wlr-data-control-unstable-v1 wlr-foreign-toplevel-management-unstable-v1
                 virtual-keyboard-unstable-v1 wlr-screencopy-unstable-v1)
  set(xml ${CMAKE_SOURCE_DIR}/src/platform/wayland/protocols/${protocol}.xml)
  set(header ${MARLOVENT_WAYLAND_GENERATED}/${protocol}-client-protocol.h)
  set(code ${MARLOVENT_WAYLAND_GENERATED}/${protocol}-protocol.c)
  add_custom_command(OUTPUT ${header} COMMAND ${MARLOVENT_WAYLAND_SCANNER} client-header ${xml} ${header}
    DEPENDS ${xml} VERBATIM)
  add_custom_command(OUTPUT ${code} COMMAND ${MARLOVENT_WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml} VERBATIM)
  list(APPEND MARLOVENT_WAYLAND_PROTOCOL_SOURCES ${header} ${code})
endforeach()
# KWin lists its windows through KDE's own protocol, from Debian's package
# of KDE's protocol descriptions; without it the window list is wlroots' only.
find_file(MARLOVENT_PLASMA_WINDOWS_XML plasma-window-management.xml PATHS /usr/share/plasma-wayland-protocols
  NO_DEFAULT_PATH)
if(MARLOVENT_PLASMA_WINDOWS_XML)
  set(header ${MARLOVENT_WAYLAND_GENERATED}/plasma-window-management-client-protocol.h)
  set(code ${MARLOVENT_WAYLAND_GENERATED}/plasma-window-management-protocol.c)
  add_custom_command(OUTPUT ${header} COMMAND ${MARLOVENT_WAYLAND_SCANNER} client-header
    ${MARLOVENT_PLASMA_WINDOWS_XML} ${header} DEPENDS ${MARLOVENT_PLASMA_WINDOWS_XML} VERBATIM)
  add_custom_command(OUTPUT ${code} COMMAND ${MARLOVENT_WAYLAND_SCANNER} private-code
    ${MARLOVENT_PLASMA_WINDOWS_XML} ${code} DEPENDS ${MARLOVENT_PLASMA_WINDOWS_XML} VERBATIM)
  list(APPEND MARLOVENT_WAYLAND_PROTOCOL_SOURCES ${header} ${code})
endif()
add_library(marlovent_wayland_protocols STATIC ${MARLOVENT_WAYLAND_PROTOCOL_SOURCES})
target_include_directories(marlovent_wayland_protocols PUBLIC ${MARLOVENT_WAYLAND_GENERATED})
target_link_libraries(marlovent_wayland_protocols PUBLIC PkgConfig::MARLOVENT_WAYLAND)

file(GLOB MARLOVENT_WAYLAND_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/wayland/*.cpp)
add_library(marlovent_wayland STATIC ${MARLOVENT_WAYLAND_SOURCES})
target_compile_options(marlovent_wayland PRIVATE ${MARLOVENT_WARNINGS})
target_link_libraries(marlovent_wayland PUBLIC marlovent_lib marlovent_wayland_protocols
  ${MARLOVENT_WAYLAND_GIO_LINK_LIBRARIES})
target_include_directories(marlovent_wayland SYSTEM PRIVATE ${MARLOVENT_WAYLAND_GIO_INCLUDE_DIRS})
target_compile_definitions(marlovent_wayland PUBLIC MARLOVENT_HAVE_WAYLAND=1)
if(MARLOVENT_PLASMA_WINDOWS_XML)
  target_compile_definitions(marlovent_wayland PRIVATE MARLOVENT_HAVE_PLASMA_WINDOWS=1)
endif()
target_precompile_headers(marlovent_wayland REUSE_FROM marlovent_lib)

target_link_libraries(marlovent PRIVATE marlovent_wayland)

if(MARLOVENT_BUILD_TESTS)
  # What the backend reads off sway's answers and the compositor's buffers.
  find_package(GTest REQUIRED)
  add_executable(marlovent_wayland_tests ${CMAKE_SOURCE_DIR}/tests/platform/wayland_checks.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/fixtures.cpp)
  target_compile_options(marlovent_wayland_tests PRIVATE ${MARLOVENT_WARNINGS})
  target_include_directories(marlovent_wayland_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(marlovent_wayland_tests PRIVATE
    MARLOVENT_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
  target_link_libraries(marlovent_wayland_tests PRIVATE marlovent_wayland GTest::gtest GTest::gtest_main)
  target_precompile_headers(marlovent_wayland_tests REUSE_FROM marlovent_lib)
  add_test(NAME platform.wayland COMMAND marlovent_wayland_tests)
endif()

if(MARLOVENT_BUILD_TESTS AND TARGET marlovent-paste-text-window)
  # The whole program in a headless sway of its own against real Wayland
  # clients: wl-copy and wl-paste, and a GTK text field on Wayland.
  find_program(MARLOVENT_SWAY sway)
  find_program(MARLOVENT_WL_COPY wl-copy)
  if(MARLOVENT_SWAY AND MARLOVENT_WL_COPY)
    # A password manager's copy (a text beside the secret hint), which
    # wl-copy cannot make: it offers one type.
    add_executable(marlovent-wayland-secret-copy ${CMAKE_SOURCE_DIR}/tests/system/wayland_secret_copy.cpp)
    target_compile_options(marlovent-wayland-secret-copy PRIVATE ${MARLOVENT_WARNINGS})
    target_link_libraries(marlovent-wayland-secret-copy PRIVATE marlovent_wayland_protocols)
    foreach(case capture burst copy-back owner-gone quit screen-ocr paste paste-xwayland secret)
      add_test(NAME system.wayland.${case}
        COMMAND /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_sway.sh
          /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/wayland_system_test.py
          --marlovent $<TARGET_FILE:marlovent> --field $<TARGET_FILE:marlovent-paste-text-window>
          --secret-copy $<TARGET_FILE:marlovent-wayland-secret-copy> ${case})
      set_tests_properties(system.wayland.${case} PROPERTIES TIMEOUT 180)
    endforeach()
    # The burst measures whether capture keeps up in real time: alone.
    set_tests_properties(system.wayland.burst PROPERTIES RUN_SERIAL TRUE)
    # The GTK host's windows as the compositor shows them, beside foot.
    find_program(MARLOVENT_DBUS_RUN_SESSION dbus-run-session)
    if(TARGET marlovent_gtk_host AND MARLOVENT_DBUS_RUN_SESSION)
      foreach(case main-window quick-paste normal-start own-app-id exit-signals)
        add_test(NAME system.wayland.${case}
          COMMAND /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_sway.sh ${MARLOVENT_DBUS_RUN_SESSION} --
            /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/wayland_windows_system_test.py
            --marlovent $<TARGET_FILE:marlovent> --invoke $<TARGET_FILE:marlovent-invoke>
            --shots ${CMAKE_BINARY_DIR}/test-output/wayland ${case})
        set_tests_properties(system.wayland.${case} PROPERTIES TIMEOUT 240)
      endforeach()
    endif()
  endif()
endif()

if(MARLOVENT_BUILD_TESTS)
  # The portals' side: the real xdg-desktop-portal on a private session bus,
  # over a stand-in desktop behind it (no desktop with these portals runs
  # on a test machine).
  add_executable(marlovent-portal-keyboard-probe ${CMAKE_SOURCE_DIR}/tests/system/portal_keyboard_probe.cpp)
  target_compile_options(marlovent-portal-keyboard-probe PRIVATE ${MARLOVENT_WARNINGS})
  target_link_libraries(marlovent-portal-keyboard-probe PRIVATE marlovent_wayland)
  target_precompile_headers(marlovent-portal-keyboard-probe REUSE_FROM marlovent_lib)
  # A compositor of ours that offers the staging clipboard-manager protocol,
  # which no compositor on a test machine offers yet.
  pkg_check_modules(MARLOVENT_WAYLAND_SERVER IMPORTED_TARGET wayland-server)
  if(MARLOVENT_WAYLAND_SERVER_FOUND)
    set(server_headers)
    foreach(protocol ext-data-control-v1 wlr-data-control-unstable-v1)
      set(header ${MARLOVENT_WAYLAND_GENERATED}/${protocol}-server-protocol.h)
      add_custom_command(OUTPUT ${header} COMMAND ${MARLOVENT_WAYLAND_SCANNER} server-header
        ${CMAKE_SOURCE_DIR}/src/platform/wayland/protocols/${protocol}.xml ${header}
        DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/wayland/protocols/${protocol}.xml VERBATIM)
      list(APPEND server_headers ${header})
    endforeach()
    add_executable(marlovent-ext-data-control-compositor
      ${CMAKE_SOURCE_DIR}/tests/system/ext_data_control_compositor.cpp ${server_headers})
    target_compile_options(marlovent-ext-data-control-compositor PRIVATE ${MARLOVENT_WARNINGS})
    target_link_libraries(marlovent-ext-data-control-compositor PRIVATE marlovent_wayland_protocols
      PkgConfig::MARLOVENT_WAYLAND_SERVER)
    add_test(NAME system.wayland.ext-data-control
      COMMAND /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_private_runtime_dir.sh
        /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/ext_data_control_system_test.py
        --marlovent $<TARGET_FILE:marlovent> --compositor $<TARGET_FILE:marlovent-ext-data-control-compositor>)
    set_tests_properties(system.wayland.ext-data-control PROPERTIES TIMEOUT 120)
  endif()
  find_program(MARLOVENT_DBUS_RUN_SESSION dbus-run-session)
  if(MARLOVENT_DBUS_RUN_SESSION AND EXISTS /usr/libexec/xdg-desktop-portal)
    add_test(NAME system.portal.keyboard
      COMMAND ${MARLOVENT_DBUS_RUN_SESSION} --config-file=${CMAKE_SOURCE_DIR}/tests/system/private-bus.conf --
        /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/portal_system_test.py
        --probe $<TARGET_FILE:marlovent-portal-keyboard-probe> keyboard)
    set_tests_properties(system.portal.keyboard PROPERTIES TIMEOUT 180)
    add_test(NAME system.portal.kept-grant
      COMMAND ${MARLOVENT_DBUS_RUN_SESSION} --config-file=${CMAKE_SOURCE_DIR}/tests/system/private-bus.conf --
        /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/portal_system_test.py
        --probe $<TARGET_FILE:marlovent-portal-keyboard-probe> kept-grant)
    set_tests_properties(system.portal.kept-grant PROPERTIES TIMEOUT 180)
    if(TARGET marlovent-paste-text-window AND MARLOVENT_SWAY AND MARLOVENT_WL_COPY)
      add_test(NAME system.wayland.portal-shortcuts
        COMMAND /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_sway.sh ${MARLOVENT_DBUS_RUN_SESSION}
          --config-file=${CMAKE_SOURCE_DIR}/tests/system/private-bus.conf -- /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/wayland_system_test.py
          --marlovent $<TARGET_FILE:marlovent> --field $<TARGET_FILE:marlovent-paste-text-window> portal-shortcuts)
      set_tests_properties(system.wayland.portal-shortcuts PROPERTIES TIMEOUT 240)
    endif()
  endif()
  # KDE's Wayland desktop itself: the real KWin headless, with KDE's desktop
  # portal and the global shortcuts KWin carries.
  find_program(MARLOVENT_KWIN kwin_wayland)
  find_program(MARLOVENT_QDBUS qdbus)
  if(MARLOVENT_KWIN AND MARLOVENT_QDBUS AND MARLOVENT_WL_COPY AND TARGET marlovent-paste-text-window
     AND EXISTS /usr/libexec/xdg-desktop-portal)
    foreach(case shortcuts paste)
      add_test(NAME system.kwin.${case}
        COMMAND /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_kwin.sh
          /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/kwin_system_test.py
          --marlovent $<TARGET_FILE:marlovent> --field $<TARGET_FILE:marlovent-paste-text-window>
          --shots ${CMAKE_BINARY_DIR}/test-output/kwin ${case})
      set_tests_properties(system.kwin.${case} PROPERTIES TIMEOUT 240)
    endforeach()
    # Quick paste in the GTK host, its digit typed through a portal session
    # of the test's own.
    if(TARGET marlovent_gtk_host AND TARGET marlovent-invoke)
      add_test(NAME system.kwin.quick-paste
        COMMAND /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_kwin.sh
          /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/kwin_system_test.py
          --marlovent $<TARGET_FILE:marlovent> --field $<TARGET_FILE:marlovent-paste-text-window>
          --invoke $<TARGET_FILE:marlovent-invoke> --shots ${CMAKE_BINARY_DIR}/test-output/kwin quick-paste)
      set_tests_properties(system.kwin.quick-paste PROPERTIES TIMEOUT 240)
    endif()
  endif()
  # The desktop that offers no clipboard protocol (Mutter): the program
  # falls back to XWayland and says so.
  find_program(MARLOVENT_MUTTER mutter)
  find_program(MARLOVENT_XCLIP xclip)
  if(MARLOVENT_MUTTER AND MARLOVENT_XCLIP AND TARGET marlovent-paste-text-window)
    add_test(NAME system.mutter.xwayland-fallback
      COMMAND /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_mutter.sh
        /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/wayland_system_test.py
        --marlovent $<TARGET_FILE:marlovent> --field $<TARGET_FILE:marlovent-paste-text-window> xwayland-fallback)
    set_tests_properties(system.mutter.xwayland-fallback PROPERTIES TIMEOUT 180)
  endif()
endif()
