# The wayland backend: the clipboard, the window list and the paste keys
# through the compositor's protocols, over libwayland-client. The protocol
# descriptions Debian does not ship are ours (src/platform/wayland/protocols);
# wayland-scanner turns each into its client code at build time.
pkg_check_modules(MARLOVENT_WAYLAND IMPORTED_TARGET wayland-client xkbcommon)
find_program(MARLOVENT_WAYLAND_SCANNER wayland-scanner)
if(NOT MARLOVENT_WAYLAND_FOUND OR NOT MARLOVENT_WAYLAND_SCANNER)
  return()
endif()

set(MARLOVENT_WAYLAND_GENERATED ${CMAKE_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${MARLOVENT_WAYLAND_GENERATED})
set(MARLOVENT_WAYLAND_PROTOCOL_SOURCES)
foreach(protocol wlr-data-control-unstable-v1 wlr-foreign-toplevel-management-unstable-v1
                 virtual-keyboard-unstable-v1)
  set(xml ${CMAKE_SOURCE_DIR}/src/platform/wayland/protocols/${protocol}.xml)
  set(header ${MARLOVENT_WAYLAND_GENERATED}/${protocol}-client-protocol.h)
  set(code ${MARLOVENT_WAYLAND_GENERATED}/${protocol}-protocol.c)
  add_custom_command(OUTPUT ${header} COMMAND ${MARLOVENT_WAYLAND_SCANNER} client-header ${xml} ${header}
    DEPENDS ${xml} VERBATIM)
  add_custom_command(OUTPUT ${code} COMMAND ${MARLOVENT_WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml} VERBATIM)
  list(APPEND MARLOVENT_WAYLAND_PROTOCOL_SOURCES ${header} ${code})
endforeach()
add_library(marlovent_wayland_protocols STATIC ${MARLOVENT_WAYLAND_PROTOCOL_SOURCES})
target_include_directories(marlovent_wayland_protocols PUBLIC ${MARLOVENT_WAYLAND_GENERATED})
target_link_libraries(marlovent_wayland_protocols PUBLIC PkgConfig::MARLOVENT_WAYLAND)

file(GLOB MARLOVENT_WAYLAND_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/wayland/*.cpp)
add_library(marlovent_wayland STATIC ${MARLOVENT_WAYLAND_SOURCES})
target_compile_options(marlovent_wayland PRIVATE ${MARLOVENT_WARNINGS})
target_link_libraries(marlovent_wayland PUBLIC marlovent_lib marlovent_wayland_protocols)
target_compile_definitions(marlovent_wayland PUBLIC MARLOVENT_HAVE_WAYLAND=1)
target_precompile_headers(marlovent_wayland REUSE_FROM marlovent_lib)

target_link_libraries(marlovent PRIVATE marlovent_wayland)

if(MARLOVENT_BUILD_TESTS AND TARGET marlovent-paste-text-window)
  # The whole program in a headless sway of its own against real Wayland
  # clients: wl-copy and wl-paste, and a GTK text field on Wayland.
  find_program(MARLOVENT_SWAY sway)
  find_program(MARLOVENT_WL_COPY wl-copy)
  if(MARLOVENT_SWAY AND MARLOVENT_WL_COPY)
    foreach(case capture burst copy-back paste)
      add_test(NAME system.wayland.${case}
        COMMAND /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_sway.sh
          /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/wayland_system_test.py
          --marlovent $<TARGET_FILE:marlovent> --field $<TARGET_FILE:marlovent-paste-text-window> ${case})
      set_tests_properties(system.wayland.${case} PROPERTIES TIMEOUT 180)
    endforeach()
    # The burst measures whether capture keeps up in real time: alone.
    set_tests_properties(system.wayland.burst PROPERTIES RUN_SERIAL TRUE)
    # The GTK host's windows as the compositor shows them, beside foot.
    find_program(MARLOVENT_DBUS_RUN_SESSION dbus-run-session)
    if(TARGET marlovent_gtk_host AND MARLOVENT_DBUS_RUN_SESSION)
      foreach(case main-window quick-paste)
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
