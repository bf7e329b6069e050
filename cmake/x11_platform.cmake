# The x11 backend: the clipboard through X selections (libX11, XFixes for
# the owner-change count), linked into the program, and its system tests
# against real X clients under Xvfb.
pkg_check_modules(MARLOVENT_X11 REQUIRED IMPORTED_TARGET x11 xfixes)

file(GLOB MARLOVENT_X11_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/x11/*.cpp)
add_library(marlovent_x11 STATIC ${MARLOVENT_X11_SOURCES})
target_compile_options(marlovent_x11 PRIVATE ${MARLOVENT_WARNINGS})
target_link_libraries(marlovent_x11 PUBLIC marlovent_lib PkgConfig::MARLOVENT_X11)
target_compile_definitions(marlovent_x11 PUBLIC MARLOVENT_HAVE_X11=1)
target_precompile_headers(marlovent_x11 REUSE_FROM marlovent_lib)

target_link_libraries(marlovent PRIVATE marlovent_x11)

if(MARLOVENT_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_program(MARLOVENT_XVFB_RUN xvfb-run REQUIRED)
  find_program(MARLOVENT_XCLIP xclip REQUIRED)

  file(GLOB MARLOVENT_X11_SYSTEM_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/system/x11_clipboard_*.cpp)
  add_executable(marlovent_x11_system_tests ${MARLOVENT_X11_SYSTEM_SOURCES}
    ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp ${CMAKE_SOURCE_DIR}/tests/support/process.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/call_recorder.cpp)
  target_compile_options(marlovent_x11_system_tests PRIVATE ${MARLOVENT_WARNINGS})
  target_include_directories(marlovent_x11_system_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(marlovent_x11_system_tests PRIVATE marlovent_x11 GTest::gtest GTest::gtest_main)
  target_precompile_headers(marlovent_x11_system_tests REUSE_FROM marlovent_lib)
  target_compile_definitions(marlovent_x11_system_tests PRIVATE MARLOVENT_XCLIP="${MARLOVENT_XCLIP}")

  # Each run gets a server of its own, so the tests never see a person's
  # clipboard and can run beside other Xvfb tests.
  add_test(NAME system.x11_clipboard
    COMMAND ${MARLOVENT_XVFB_RUN} -a -s "-screen 0 1280x800x24"
      $<TARGET_FILE:marlovent_x11_system_tests>)
  set_tests_properties(system.x11_clipboard PROPERTIES TIMEOUT 300)
endif()
