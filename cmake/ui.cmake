# The web page: its npm packages, its build into the build folder, the Brotli
# table compiled into the program, and its unit tests.
find_program(MARLOVENT_NPM npm REQUIRED)
find_program(MARLOVENT_NODE_FOR_UI node REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

set(MARLOVENT_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(MARLOVENT_UI_DIST ${CMAKE_BINARY_DIR}/ui/dist)
set(MARLOVENT_UI_STAMP ${MARLOVENT_UI_DIR}/node_modules/.marlovent-lock-stamp)

# The same stamp scripts/install-deps writes, so a tree it prepared is not
# installed a second time.
add_custom_command(
  OUTPUT ${MARLOVENT_UI_STAMP}
  COMMAND ${MARLOVENT_NPM} ci --no-audit --no-fund
  COMMAND ${CMAKE_COMMAND} -E copy ${MARLOVENT_UI_DIR}/package-lock.json ${MARLOVENT_UI_STAMP}
  DEPENDS ${MARLOVENT_UI_DIR}/package-lock.json ${MARLOVENT_UI_DIR}/package.json
  WORKING_DIRECTORY ${MARLOVENT_UI_DIR}
  COMMENT "Installing the web page's npm packages"
  VERBATIM)

# The page's command client and record types are generated from the back
# end's command table and field lists (the fixtures its tests keep equal to
# the C++ lists). They stay committed, so an editor sees them without a
# build; the build writes them again whenever a fixture or the generator
# changes, and the page's unit tests check that they are current.
set(MARLOVENT_UI_GENERATED
  ${MARLOVENT_UI_DIR}/src/app/commands.generated.ts
  ${MARLOVENT_UI_DIR}/src/app/records.generated.ts)
add_custom_command(
  OUTPUT ${MARLOVENT_UI_GENERATED}
  COMMAND ${MARLOVENT_NODE_FOR_UI} scripts/gen-commands.mjs
  DEPENDS ${MARLOVENT_UI_DIR}/scripts/gen-commands.mjs
    ${CMAKE_SOURCE_DIR}/tests/fixtures/commands.json
    ${CMAKE_SOURCE_DIR}/tests/fixtures/records.json
  WORKING_DIRECTORY ${MARLOVENT_UI_DIR}
  COMMENT "Generating the page's command client and record types"
  VERBATIM)
add_custom_target(marlovent_ui_generated DEPENDS ${MARLOVENT_UI_GENERATED})

file(GLOB_RECURSE MARLOVENT_UI_SOURCES CONFIGURE_DEPENDS
  ${MARLOVENT_UI_DIR}/src/*
  ${MARLOVENT_UI_DIR}/public/*)
list(FILTER MARLOVENT_UI_SOURCES EXCLUDE REGEX "\\.test\\.ts$")
set(MARLOVENT_UI_INPUTS
  ${MARLOVENT_UI_SOURCES}
  ${MARLOVENT_UI_DIR}/index.html
  ${MARLOVENT_UI_DIR}/desktop.html
  ${MARLOVENT_UI_DIR}/vite.config.ts
  ${MARLOVENT_UI_DIR}/tsconfig.json
  ${MARLOVENT_UI_GENERATED}
  ${MARLOVENT_UI_STAMP})

# The build writes into this build folder, never into ui/, so several build
# folders over one source tree do not overwrite each other's output.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/ui/dist.stamp
  COMMAND ${MARLOVENT_NPM} run --silent build -- --outDir ${MARLOVENT_UI_DIST} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/ui/dist.stamp
  DEPENDS ${MARLOVENT_UI_INPUTS}
  WORKING_DIRECTORY ${MARLOVENT_UI_DIR}
  COMMENT "Building the web page"
  VERBATIM)

add_executable(marlovent-embed-assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_compile_options(marlovent-embed-assets PRIVATE ${MARLOVENT_WARNINGS})
target_link_libraries(marlovent-embed-assets PRIVATE PkgConfig::BROTLI)

set(MARLOVENT_ASSET_TABLE ${CMAKE_BINARY_DIR}/generated/embedded_assets_table.cpp)
add_custom_command(
  OUTPUT ${MARLOVENT_ASSET_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND marlovent-embed-assets ${MARLOVENT_ASSET_TABLE} ${MARLOVENT_UI_DIST}
  DEPENDS ${CMAKE_BINARY_DIR}/ui/dist.stamp marlovent-embed-assets
  COMMENT "Embedding the web page"
  VERBATIM)

target_sources(marlovent_lib PRIVATE ${MARLOVENT_ASSET_TABLE})
set_source_files_properties(${MARLOVENT_ASSET_TABLE} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
target_link_libraries(marlovent_lib PUBLIC PkgConfig::BROTLI)

if(MARLOVENT_BUILD_TESTS)
  # The page's own logic; the command client is generated from the command
  # fixture and checked against it here.
  add_test(NAME ui.unit
    COMMAND ${MARLOVENT_NPM} test --silent -- --run
    WORKING_DIRECTORY ${MARLOVENT_UI_DIR})
  add_test(NAME ui.typecheck
    COMMAND ${MARLOVENT_NPM} run --silent typecheck
    WORKING_DIRECTORY ${MARLOVENT_UI_DIR})
endif()
