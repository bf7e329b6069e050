# The gnome backend: GNOME Shell on Wayland through our extension inside the
# shell (src/platform/gnome/extension), over GDBus. The build keeps the
# extension ready to install, with its settings schema compiled.
pkg_check_modules(MARLOVENT_GNOME_GIO gio-2.0)
pkg_check_modules(MARLOVENT_GNOME_XKB IMPORTED_TARGET xkbcommon)
find_program(MARLOVENT_GLIB_COMPILE_SCHEMAS glib-compile-schemas)
if(NOT MARLOVENT_GNOME_GIO_FOUND OR NOT MARLOVENT_GNOME_XKB_FOUND OR NOT MARLOVENT_GLIB_COMPILE_SCHEMAS)
  return()
endif()

set(MARLOVENT_GNOME_EXTENSION_SOURCE ${CMAKE_SOURCE_DIR}/src/platform/gnome/extension)
set(MARLOVENT_GNOME_EXTENSION_DIR ${CMAKE_BINARY_DIR}/gnome-extension/marlovent@marlovent.org)
set(MARLOVENT_GNOME_SCHEMA ${MARLOVENT_GNOME_EXTENSION_SOURCE}/schemas/org.gnome.shell.extensions.marlovent.gschema.xml)
add_custom_command(OUTPUT ${MARLOVENT_GNOME_EXTENSION_DIR}/schemas/gschemas.compiled
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${MARLOVENT_GNOME_EXTENSION_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MARLOVENT_GNOME_EXTENSION_DIR}/schemas
  COMMAND ${CMAKE_COMMAND} -E copy ${MARLOVENT_GNOME_EXTENSION_SOURCE}/metadata.json
    ${MARLOVENT_GNOME_EXTENSION_SOURCE}/extension.js ${MARLOVENT_GNOME_EXTENSION_DIR}/
  COMMAND ${CMAKE_COMMAND} -E copy ${MARLOVENT_GNOME_SCHEMA} ${MARLOVENT_GNOME_EXTENSION_DIR}/schemas/
  COMMAND ${MARLOVENT_GLIB_COMPILE_SCHEMAS} --strict ${MARLOVENT_GNOME_EXTENSION_DIR}/schemas
  DEPENDS ${MARLOVENT_GNOME_EXTENSION_SOURCE}/metadata.json ${MARLOVENT_GNOME_EXTENSION_SOURCE}/extension.js
    ${MARLOVENT_GNOME_SCHEMA}
  VERBATIM)
add_custom_target(marlovent_gnome_extension DEPENDS ${MARLOVENT_GNOME_EXTENSION_DIR}/schemas/gschemas.compiled)

file(GLOB MARLOVENT_GNOME_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/gnome/*.cpp)
add_library(marlovent_gnome STATIC ${MARLOVENT_GNOME_SOURCES})
target_compile_options(marlovent_gnome PRIVATE ${MARLOVENT_WARNINGS})
target_link_libraries(marlovent_gnome PUBLIC marlovent_lib PkgConfig::MARLOVENT_GNOME_XKB ${MARLOVENT_GNOME_GIO_LINK_LIBRARIES})
target_include_directories(marlovent_gnome SYSTEM PRIVATE ${MARLOVENT_GNOME_GIO_INCLUDE_DIRS})
target_compile_definitions(marlovent_gnome PUBLIC MARLOVENT_HAVE_GNOME=1
  PRIVATE MARLOVENT_GNOME_EXTENSION_BUILD_DIR="${MARLOVENT_GNOME_EXTENSION_DIR}")
target_precompile_headers(marlovent_gnome REUSE_FROM marlovent_lib)
add_dependencies(marlovent_gnome marlovent_gnome_extension)
target_link_libraries(marlovent PRIVATE marlovent_gnome)

if(MARLOVENT_BUILD_TESTS)
  # What the backend makes of our formats and accelerators for the shell, and
  # the extension's installation.
  find_package(GTest REQUIRED)
  add_executable(marlovent_gnome_tests ${CMAKE_SOURCE_DIR}/tests/platform/gnome_checks.cpp)
  target_compile_options(marlovent_gnome_tests PRIVATE ${MARLOVENT_WARNINGS})
  target_include_directories(marlovent_gnome_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(marlovent_gnome_tests PRIVATE marlovent_gnome GTest::gtest GTest::gtest_main)
  target_precompile_headers(marlovent_gnome_tests REUSE_FROM marlovent_lib)
  add_test(NAME platform.gnome COMMAND marlovent_gnome_tests)
endif()

if(MARLOVENT_BUILD_TESTS AND TARGET marlovent-paste-text-window)
  # The whole program on the real GNOME Shell, headless, through the
  # extension the program installs, against GTK programs on Wayland; and
  # the same shell without the extension enabled.
  find_program(MARLOVENT_GNOME_SHELL gnome-shell)
  find_program(MARLOVENT_UNSHARE unshare)
  if(MARLOVENT_GNOME_SHELL AND MARLOVENT_UNSHARE)
    set(gnome_run /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_gnome_shell.sh
      --before "$<TARGET_FILE:marlovent> --install-gnome-extension")
    set(gnome_check /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/gnome_shell_system_test.py
      --marlovent $<TARGET_FILE:marlovent> --field $<TARGET_FILE:marlovent-paste-text-window>)
    foreach(case capture copy-back paste shortcuts)
      add_test(NAME system.gnome.${case} COMMAND ${gnome_run} --enable marlovent@marlovent.org ${gnome_check} ${case})
      set_tests_properties(system.gnome.${case} PROPERTIES TIMEOUT 240)
    endforeach()
    foreach(case fallback without-x)
      add_test(NAME system.gnome.${case} COMMAND ${gnome_run} ${gnome_check} ${case})
      set_tests_properties(system.gnome.${case} PROPERTIES TIMEOUT 240)
    endforeach()
  endif()
endif()
