# The desktop application's own parts: the updater's libraries and release
# settings (every build, since the shell's commands use them whatever the
# host), and the GTK host with its system tests where GTK, WebKitGTK and
# AppIndicator exist.

# --- the updater ------------------------------------------------------------
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(marlovent_lib PUBLIC PkgConfig::CURL PkgConfig::SODIUM)

# Where releases are announced and the key they are signed with. Both are
# public values; an empty endpoint leaves the updater unconfigured, and a
# check then answers that it could not check.
set(MARLOVENT_UPDATE_ENDPOINT "" CACHE STRING
  "https address of the signed release manifest (its signature at the same address + .minisig)")
set(MARLOVENT_UPDATE_PUBKEY "" CACHE STRING
  "minisign public key of the releases (key line, key file, or base64 of the key file)")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/setup/release_updater.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "MARLOVENT_UPDATE_ENDPOINT=\"${MARLOVENT_UPDATE_ENDPOINT}\""
  "MARLOVENT_UPDATE_PUBKEY=\"${MARLOVENT_UPDATE_PUBKEY}\"")

# --- the GTK host -------------------------------------------------------------
# libX11 and its shape extension for what GDK does not wrap (other clients'
# selections, window manager messages, a window mapped but not yet shown).
pkg_check_modules(MARLOVENT_GTK IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 x11 xext)
if(NOT MARLOVENT_GTK_FOUND)
  message(STATUS "GTK 3, WebKitGTK 4.1 or AppIndicator missing: marlovent runs the web host only")
  return()
endif()

file(GLOB MARLOVENT_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/hosts/gtk/*.cpp)
add_library(marlovent_gtk_host STATIC ${MARLOVENT_GTK_SOURCES})
target_compile_options(marlovent_gtk_host PRIVATE ${MARLOVENT_WARNINGS})
# GTK stays private: gtk_host.h names no GTK type, so the program's main.cpp
# compiles with the library's flags and keeps its precompiled header (GTK's
# -pthread would make that header unusable).
target_link_libraries(marlovent_gtk_host PUBLIC marlovent_lib PRIVATE PkgConfig::MARLOVENT_GTK)
# On Wayland the main window is a layer surface where the compositor has
# layer shell; without the library it is an ordinary window there.
pkg_check_modules(MARLOVENT_GTK_LAYER_SHELL IMPORTED_TARGET gtk-layer-shell-0)
if(MARLOVENT_GTK_LAYER_SHELL_FOUND)
  target_link_libraries(marlovent_gtk_host PRIVATE PkgConfig::MARLOVENT_GTK_LAYER_SHELL)
  target_compile_definitions(marlovent_gtk_host PRIVATE MARLOVENT_HAVE_GTK_LAYER_SHELL=1)
endif()

target_link_libraries(marlovent PRIVATE marlovent_gtk_host)
target_compile_definitions(marlovent PRIVATE MARLOVENT_HAVE_GTK_HOST=1)

# A small program that drives the GTK host's page for the system tests:
# local storage across runs, a call through the bridge.
add_executable(marlovent-gtk-probe ${CMAKE_SOURCE_DIR}/tests/system/gtk_probe.cpp)
target_compile_options(marlovent-gtk-probe PRIVATE ${MARLOVENT_WARNINGS})
target_link_libraries(marlovent-gtk-probe PRIVATE marlovent_gtk_host PkgConfig::MARLOVENT_GTK)
set_target_properties(marlovent-gtk-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Drags out of our windows into a drop target, the pointer driven by xdotool.
add_executable(marlovent-gtk-drag-probe ${CMAKE_SOURCE_DIR}/tests/system/gtk_drag_probe.cpp)
target_compile_options(marlovent-gtk-drag-probe PRIVATE ${MARLOVENT_WARNINGS})
target_link_libraries(marlovent-gtk-drag-probe PRIVATE marlovent_gtk_host PkgConfig::MARLOVENT_GTK)

# The desktop checks: a real X server (Xvfb) and a D-Bus session for the
# tray, the real program and its page. They need the tools of
# scripts/deps/desktop.txt; the screenshot lands in test-output/.
if(MARLOVENT_BUILD_TESTS)
  find_program(MARLOVENT_DBUS_RUN_SESSION dbus-run-session)
  find_program(MARLOVENT_XVFB_RUN xvfb-run)
  if(MARLOVENT_DBUS_RUN_SESSION AND MARLOVENT_XVFB_RUN)
    # One entry per case, each with an X server and a session bus of its own.
    # xvfb-run -a looks for a free display from its -n upwards; starting each
    # case at a number of its own keeps cases run side by side from racing
    # for the same one.
    add_test(NAME system.gtk_drag
      COMMAND ${MARLOVENT_XVFB_RUN} -a -n 160 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}" $<TARGET_FILE:marlovent-gtk-drag-probe>)
    set_tests_properties(system.gtk_drag PROPERTIES TIMEOUT 120)

    set(display 300)
    foreach(case autostart shown page styles csp storage navigation assets appearance)
      math(EXPR display "${display} + 5")
      add_test(NAME system.gtk_host.${case}
        COMMAND ${MARLOVENT_DBUS_RUN_SESSION} -- ${MARLOVENT_XVFB_RUN} -a -n ${display} -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
                /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/gtk_host_system_test.py
                --marlovent $<TARGET_FILE:marlovent>
                --probe $<TARGET_FILE:marlovent-gtk-probe>
                --output ${CMAKE_BINARY_DIR}/test-output
                ${case})
      set_tests_properties(system.gtk_host.${case} PROPERTIES TIMEOUT 180)
    endforeach()
  else()
    message(STATUS "dbus-run-session or xvfb-run missing: the GTK host's system tests are not added")
  endif()
endif()
