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
