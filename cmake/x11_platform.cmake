# The x11 backend: the clipboard through X selections (libX11, XFixes for
# the owner-change count), linked into the program, and its system tests
# against real X clients under Xvfb.
pkg_check_modules(MARLOVENT_X11 REQUIRED IMPORTED_TARGET x11 xfixes xtst xi xres)
# The characters keys type (layouts, levels, compose sequences) for the
# keyboard hook: xkbcommon reading the server's keymap over Xlib's XCB.
pkg_check_modules(MARLOVENT_XKB REQUIRED IMPORTED_TARGET xkbcommon xkbcommon-x11 x11-xcb)
# The focused field of other programs (input rescue), over AT-SPI.
pkg_check_modules(MARLOVENT_ATSPI REQUIRED IMPORTED_TARGET atspi-2 gobject-2.0)
# GIO asks the accessibility bus to have applications build their trees.
# Linked only: its compile flags (-pthread) would not match the shared
# precompiled header, and its headers sit beside GLib's.
pkg_check_modules(MARLOVENT_GIO REQUIRED gio-2.0)

file(GLOB MARLOVENT_X11_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/x11/*.cpp)
add_library(marlovent_x11 STATIC ${MARLOVENT_X11_SOURCES})
target_compile_options(marlovent_x11 PRIVATE ${MARLOVENT_WARNINGS})
target_link_libraries(marlovent_x11 PUBLIC marlovent_lib PkgConfig::MARLOVENT_X11 PkgConfig::MARLOVENT_ATSPI
  PkgConfig::MARLOVENT_XKB ${MARLOVENT_GIO_LINK_LIBRARIES})
target_compile_definitions(marlovent_x11 PUBLIC MARLOVENT_HAVE_X11=1)
target_precompile_headers(marlovent_x11 REUSE_FROM marlovent_lib)

target_link_libraries(marlovent PRIVATE marlovent_x11)

# The focused-field reader child, a program of its own beside marlovent:
# linked only with what it uses, it loads neither GTK nor the web engine.
add_executable(marlovent-a11y-reader ${CMAKE_SOURCE_DIR}/src/a11y_reader_main.cpp)
target_compile_options(marlovent-a11y-reader PRIVATE ${MARLOVENT_WARNINGS})
target_link_libraries(marlovent-a11y-reader PRIVATE marlovent_x11)
target_link_options(marlovent-a11y-reader PRIVATE -Wl,--as-needed)
set_target_properties(marlovent-a11y-reader PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(marlovent marlovent-a11y-reader)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/platform/x11/x11_a11y_client.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "MARLOVENT_HELPERS_FROM_BIN=\"${MARLOVENT_HELPERS_FROM_BIN}\"")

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
  # Real programs the clipboard tests copy from (each test skips when its
  # program is missing), and the program itself as the keeper of our copy.
  find_program(MARLOVENT_CLIPBOARD_XDOTOOL xdotool REQUIRED)
  find_program(MARLOVENT_PCMANFM pcmanfm)
  find_program(MARLOVENT_CLIPBOARD_MOUSEPAD mousepad)
  target_compile_definitions(marlovent_x11_system_tests PRIVATE MARLOVENT_XCLIP="${MARLOVENT_XCLIP}"
    MARLOVENT_XDOTOOL="${MARLOVENT_CLIPBOARD_XDOTOOL}" MARLOVENT_PCMANFM="${MARLOVENT_PCMANFM}"
    MARLOVENT_MOUSEPAD="${MARLOVENT_CLIPBOARD_MOUSEPAD}" MARLOVENT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    MARLOVENT_PROGRAM="$<TARGET_FILE:marlovent>")
  add_dependencies(marlovent_x11_system_tests marlovent)

  # Each run gets a server of its own, so the tests never see a person's
  # clipboard and can run beside other Xvfb tests. xvfb-run -a takes the
  # first free display from its -n; a number of its own per test keeps two
  # tests started together from both taking the same one.
  # The burst of copies a tenth of a second apart measures whether capture
  # keeps up in real time: it runs alone, not beside browser suites. The
  # rest need no such quiet.
  set(MARLOVENT_X11_BURST "X11ClipboardSystem.FortyCopiesInQuickSuccession*")
  add_test(NAME system.x11_clipboard
    COMMAND ${MARLOVENT_XVFB_RUN} -a -n 100 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
      $<TARGET_FILE:marlovent_x11_system_tests> --gtest_filter=-${MARLOVENT_X11_BURST})
  set_tests_properties(system.x11_clipboard PROPERTIES TIMEOUT 300)
  add_test(NAME system.x11_clipboard.burst
    COMMAND ${MARLOVENT_XVFB_RUN} -a -n 105 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
      $<TARGET_FILE:marlovent_x11_system_tests> --gtest_filter=${MARLOVENT_X11_BURST})
  set_tests_properties(system.x11_clipboard.burst PROPERTIES TIMEOUT 200 RUN_SERIAL TRUE)

  # Pastes into a GTK text field of another process: the window of that
  # process, and the tests that drive it with XTest.
  pkg_check_modules(MARLOVENT_TEST_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  find_program(MARLOVENT_XDOTOOL xdotool REQUIRED)
  find_program(MARLOVENT_XTERM xterm REQUIRED)
  find_program(MARLOVENT_EMACS emacs REQUIRED)
  find_program(MARLOVENT_EMACSCLIENT emacsclient REQUIRED)
  add_executable(marlovent-paste-text-window ${CMAKE_SOURCE_DIR}/tests/system/paste_text_window.cpp)
  target_compile_options(marlovent-paste-text-window PRIVATE ${MARLOVENT_WARNINGS})
  target_link_libraries(marlovent-paste-text-window PRIVATE PkgConfig::MARLOVENT_TEST_GTK)
  add_executable(marlovent_x11_paste_system_tests ${CMAKE_SOURCE_DIR}/tests/system/x11_paste_system.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp ${CMAKE_SOURCE_DIR}/tests/support/process.cpp)
  target_compile_options(marlovent_x11_paste_system_tests PRIVATE ${MARLOVENT_WARNINGS})
  target_include_directories(marlovent_x11_paste_system_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(marlovent_x11_paste_system_tests PRIVATE marlovent_x11 GTest::gtest GTest::gtest_main)
  target_precompile_headers(marlovent_x11_paste_system_tests REUSE_FROM marlovent_lib)
  target_compile_definitions(marlovent_x11_paste_system_tests PRIVATE
    MARLOVENT_PASTE_TEXT_WINDOW="$<TARGET_FILE:marlovent-paste-text-window>"
    MARLOVENT_XDOTOOL="${MARLOVENT_XDOTOOL}" MARLOVENT_XTERM="${MARLOVENT_XTERM}"
    MARLOVENT_XCLIP="${MARLOVENT_XCLIP}" MARLOVENT_EMACS="${MARLOVENT_EMACS}"
    MARLOVENT_EMACSCLIENT="${MARLOVENT_EMACSCLIENT}")
  add_dependencies(marlovent_x11_paste_system_tests marlovent-paste-text-window)
  add_test(NAME system.x11_paste
    COMMAND ${MARLOVENT_XVFB_RUN} -a -n 110 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
      $<TARGET_FILE:marlovent_x11_paste_system_tests>)
  set_tests_properties(system.x11_paste PROPERTIES TIMEOUT 300 ENVIRONMENT "NO_AT_BRIDGE=1")
  find_program(MARLOVENT_OPENBOX openbox REQUIRED)
  add_test(NAME system.x11_paste_wm
    COMMAND ${MARLOVENT_XVFB_RUN} -a -n 120 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
      /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_window_manager.sh ${MARLOVENT_OPENBOX}
      $<TARGET_FILE:marlovent_x11_paste_system_tests>)
  set_tests_properties(system.x11_paste_wm PROPERTIES TIMEOUT 300
    ENVIRONMENT "NO_AT_BRIDGE=1;MARLOVENT_EXPECT_WINDOW_MANAGER=1")

  # The shortcut and hook groups against real XTest input from xdotool.
  add_executable(marlovent_x11_summon_system_tests ${CMAKE_SOURCE_DIR}/tests/system/x11_summon_system.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/process.cpp)
  target_compile_options(marlovent_x11_summon_system_tests PRIVATE ${MARLOVENT_WARNINGS})
  target_include_directories(marlovent_x11_summon_system_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(marlovent_x11_summon_system_tests PRIVATE marlovent_x11 GTest::gtest GTest::gtest_main)
  target_precompile_headers(marlovent_x11_summon_system_tests REUSE_FROM marlovent_lib)
  find_program(MARLOVENT_SETXKBMAP setxkbmap REQUIRED)
  target_compile_definitions(marlovent_x11_summon_system_tests PRIVATE MARLOVENT_XDOTOOL="${MARLOVENT_XDOTOOL}"
    MARLOVENT_SETXKBMAP="${MARLOVENT_SETXKBMAP}")
  add_test(NAME system.x11_summon
    COMMAND ${MARLOVENT_XVFB_RUN} -a -n 130 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
      $<TARGET_FILE:marlovent_x11_summon_system_tests>)
  set_tests_properties(system.x11_summon PROPERTIES TIMEOUT 300)

  # What the keyboard hook reads from keys and what the injection types, as
  # text expansion uses them: xdotool's keys count as a person's, as a
  # remote desktop's do, into a GTK field of another process. It times key remaps
  # against the field's reading of them: alone.
  add_executable(marlovent_x11_expansion_system_tests ${CMAKE_SOURCE_DIR}/tests/system/x11_expansion_system.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/process.cpp ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp)
  target_compile_options(marlovent_x11_expansion_system_tests PRIVATE ${MARLOVENT_WARNINGS})
  target_include_directories(marlovent_x11_expansion_system_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(marlovent_x11_expansion_system_tests PRIVATE marlovent_x11 GTest::gtest GTest::gtest_main)
  target_precompile_headers(marlovent_x11_expansion_system_tests REUSE_FROM marlovent_lib)
  target_compile_definitions(marlovent_x11_expansion_system_tests PRIVATE MARLOVENT_XDOTOOL="${MARLOVENT_XDOTOOL}"
    MARLOVENT_SETXKBMAP="${MARLOVENT_SETXKBMAP}"
    MARLOVENT_PASTE_TEXT_WINDOW="$<TARGET_FILE:marlovent-paste-text-window>")
  add_dependencies(marlovent_x11_expansion_system_tests marlovent-paste-text-window)
  add_test(NAME system.x11_expansion
    COMMAND ${MARLOVENT_XVFB_RUN} -a -n 400 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
      $<TARGET_FILE:marlovent_x11_expansion_system_tests>)
  set_tests_properties(system.x11_expansion PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE ENVIRONMENT "NO_AT_BRIDGE=1")

  # The screen copy of input rescue against ImageMagick's reading of the
  # same screen area.
  find_program(MARLOVENT_IMPORT import)
  if(MARLOVENT_IMPORT)
    add_executable(marlovent_x11_rescue_system_tests ${CMAKE_SOURCE_DIR}/tests/system/x11_rescue_system.cpp
      ${CMAKE_SOURCE_DIR}/tests/support/process.cpp)
    target_compile_options(marlovent_x11_rescue_system_tests PRIVATE ${MARLOVENT_WARNINGS})
    target_include_directories(marlovent_x11_rescue_system_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(marlovent_x11_rescue_system_tests PRIVATE marlovent_x11 GTest::gtest GTest::gtest_main)
    target_precompile_headers(marlovent_x11_rescue_system_tests REUSE_FROM marlovent_lib)
    target_compile_definitions(marlovent_x11_rescue_system_tests PRIVATE MARLOVENT_IMPORT="${MARLOVENT_IMPORT}")
    add_test(NAME system.x11_rescue
      COMMAND ${MARLOVENT_XVFB_RUN} -a -n 170 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
        $<TARGET_FILE:marlovent_x11_rescue_system_tests>)
    set_tests_properties(system.x11_rescue PROPERTIES TIMEOUT 120)
  endif()

  # The focused field of a GTK window of the tests through AT-SPI, under a
  # D-Bus session (the accessibility bus starts on demand) and a manager.
  find_program(MARLOVENT_DBUS_RUN_SESSION_RESCUE dbus-run-session)
  if(MARLOVENT_DBUS_RUN_SESSION_RESCUE)
    add_executable(marlovent_x11_rescue_a11y_system_tests ${CMAKE_SOURCE_DIR}/tests/system/x11_rescue_a11y_system.cpp
      ${CMAKE_SOURCE_DIR}/tests/support/process.cpp ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp)
    target_compile_options(marlovent_x11_rescue_a11y_system_tests PRIVATE ${MARLOVENT_WARNINGS})
    target_include_directories(marlovent_x11_rescue_a11y_system_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(marlovent_x11_rescue_a11y_system_tests PRIVATE marlovent_x11 GTest::gtest
      GTest::gtest_main)
    target_precompile_headers(marlovent_x11_rescue_a11y_system_tests REUSE_FROM marlovent_lib)
    target_compile_definitions(marlovent_x11_rescue_a11y_system_tests PRIVATE
      MARLOVENT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_test(NAME system.x11_rescue_a11y
      COMMAND /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_private_runtime_dir.sh
        ${MARLOVENT_DBUS_RUN_SESSION_RESCUE} -- ${MARLOVENT_XVFB_RUN} -a -n 190 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
        /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_window_manager.sh ${MARLOVENT_OPENBOX}
        $<TARGET_FILE:marlovent_x11_rescue_a11y_system_tests>)
    set_tests_properties(system.x11_rescue_a11y PROPERTIES TIMEOUT 120)
  endif()

  # The reader child's line protocol, and the client against stand-in
  # children that answer, break their line or never answer.
  add_executable(marlovent_x11_a11y_wire_tests ${CMAKE_SOURCE_DIR}/tests/platform/x11_a11y_wire_checks.cpp)
  target_compile_options(marlovent_x11_a11y_wire_tests PRIVATE ${MARLOVENT_WARNINGS})
  target_link_libraries(marlovent_x11_a11y_wire_tests PRIVATE marlovent_x11 GTest::gtest GTest::gtest_main)
  target_precompile_headers(marlovent_x11_a11y_wire_tests REUSE_FROM marlovent_lib)
  add_test(NAME platform.x11_a11y_wire COMMAND marlovent_x11_a11y_wire_tests)
  set_tests_properties(platform.x11_a11y_wire PROPERTIES TIMEOUT 120)

  # The client beside the GTK host: the program run as the reader child,
  # reading a GTK window of another process on the accessibility bus.
  if(MARLOVENT_DBUS_RUN_SESSION_RESCUE)
    add_executable(marlovent_x11_a11y_client_system_tests ${CMAKE_SOURCE_DIR}/tests/system/x11_a11y_client_system.cpp
      ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp)
    target_compile_options(marlovent_x11_a11y_client_system_tests PRIVATE ${MARLOVENT_WARNINGS})
    target_include_directories(marlovent_x11_a11y_client_system_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(marlovent_x11_a11y_client_system_tests PRIVATE marlovent_x11 GTest::gtest
      GTest::gtest_main)
    target_precompile_headers(marlovent_x11_a11y_client_system_tests REUSE_FROM marlovent_lib)
    target_compile_definitions(marlovent_x11_a11y_client_system_tests PRIVATE
      MARLOVENT_SOURCE_DIR="${CMAKE_SOURCE_DIR}" MARLOVENT_PROGRAM="$<TARGET_FILE:marlovent>"
      MARLOVENT_READER="$<TARGET_FILE:marlovent-a11y-reader>")
    add_dependencies(marlovent_x11_a11y_client_system_tests marlovent marlovent-a11y-reader)
    add_test(NAME system.x11_a11y_client
      COMMAND /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_private_runtime_dir.sh
        ${MARLOVENT_DBUS_RUN_SESSION_RESCUE} -- ${MARLOVENT_XVFB_RUN} -a -n 430 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
        /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_window_manager.sh ${MARLOVENT_OPENBOX}
        $<TARGET_FILE:marlovent_x11_a11y_client_system_tests>)
    # It waits on focus events across three processes: not beside the
    # other desktop suites.
    set_tests_properties(system.x11_a11y_client PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
  endif()

  # The launch shortcut of the whole program under a window manager: the
  # main window shows while a text field of another program keeps the focus.
  find_program(MARLOVENT_DBUS_RUN_SESSION_X11 dbus-run-session)
  # A check script run against the whole program in a desktop of its own:
  # a private runtime folder (for the accessibility bus), D-Bus, Xvfb on
  # `display` and openbox; screenshots stay in test-output. Arguments past
  # `timeout` go to the script.
  function(marlovent_app_check name display script timeout)
    add_test(NAME ${name}
      COMMAND /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_private_runtime_dir.sh
        ${MARLOVENT_DBUS_RUN_SESSION_X11} -- ${MARLOVENT_XVFB_RUN} -a -n ${display} -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
        /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/${script}
        --marlovent $<TARGET_FILE:marlovent> --invoke $<TARGET_FILE:marlovent-invoke> --wm ${MARLOVENT_OPENBOX}
        --shots ${CMAKE_BINARY_DIR}/test-output ${ARGN})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
  endfunction()
  if(TARGET marlovent_gtk_host AND MARLOVENT_DBUS_RUN_SESSION_X11)
    add_test(NAME system.x11_launch_shortcut
      COMMAND ${MARLOVENT_DBUS_RUN_SESSION_X11} -- ${MARLOVENT_XVFB_RUN} -a -n 140 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
        /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/summon_system_test.py
        --marlovent $<TARGET_FILE:marlovent> --invoke $<TARGET_FILE:marlovent-invoke>
        --field $<TARGET_FILE:marlovent-paste-text-window> --wm ${MARLOVENT_OPENBOX})
    set_tests_properties(system.x11_launch_shortcut PROPERTIES TIMEOUT 180)
    # Text expansion of the whole program into a text field of another
    # program, typed by xdotool; the popup's screenshot stays in test-output.
    add_test(NAME system.x11_text_expansion
      COMMAND ${MARLOVENT_DBUS_RUN_SESSION_X11} -- ${MARLOVENT_XVFB_RUN} -a -n 410 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
        /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/expansion_system_test.py
        --marlovent $<TARGET_FILE:marlovent> --invoke $<TARGET_FILE:marlovent-invoke>
        --field $<TARGET_FILE:marlovent-paste-text-window> --wm ${MARLOVENT_OPENBOX}
        --shots ${CMAKE_BINARY_DIR}/test-output)
    set_tests_properties(system.x11_text_expansion PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE)
    # Text expansion into Debian's xterm, which pastes with Shift+Insert and
    # reads Ctrl+V as a control character; a screenshot stays in test-output.
    find_program(MARLOVENT_XTERM xterm)
    if(MARLOVENT_XTERM)
      add_test(NAME system.x11_terminal_expansion
        COMMAND ${MARLOVENT_DBUS_RUN_SESSION_X11} -- ${MARLOVENT_XVFB_RUN} -a -n 415 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
          /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/terminal_expansion_system_test.py
          --marlovent $<TARGET_FILE:marlovent> --invoke $<TARGET_FILE:marlovent-invoke> --wm ${MARLOVENT_OPENBOX}
          --shots ${CMAKE_BINARY_DIR}/test-output)
      set_tests_properties(system.x11_terminal_expansion PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE)
    endif()
    # Text expansion in Debian's Chromium and mousepad, and input rescue of
    # a Chromium textarea next to a password field; screenshots stay in
    # test-output.
    find_program(MARLOVENT_CHROMIUM chromium)
    find_program(MARLOVENT_MOUSEPAD mousepad)
    if(MARLOVENT_CHROMIUM AND MARLOVENT_MOUSEPAD)
      set(display 470)
      foreach(case expansion rescue)
        math(EXPR display "${display} + 5")
        marlovent_app_check(system.linux_apps.${case} ${display} linux_apps_system_test.py 240 ${case})
        # Real applications typed into by xdotool: not beside other desktop
        # suites.
        set_tests_properties(system.linux_apps.${case} PROPERTIES RUN_SERIAL TRUE)
      endforeach()
    endif()
    # Input rescue as the focus moves: mousepad's and Chromium's text kept
    # when xterm comes to the front, and mousepad's when it had the focus
    # before the program started.
    if(MARLOVENT_MOUSEPAD AND MARLOVENT_CHROMIUM)
      set(display 490)
      foreach(case left left-chromium already-focused quiet)
        math(EXPR display "${display} + 3")
        marlovent_app_check(system.rescue_focus.${case} ${display} rescue_focus_system_test.py 180 ${case})
      endforeach()
    endif()
    # The hover image preview over a card while a text field keeps the focus;
    # screenshots stay in the build's test-output folder.
    add_test(NAME system.gtk_image_preview
      COMMAND ${MARLOVENT_DBUS_RUN_SESSION_X11} -- ${MARLOVENT_XVFB_RUN} -a -n 180 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
        /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/preview_system_test.py
        --marlovent $<TARGET_FILE:marlovent> --invoke $<TARGET_FILE:marlovent-invoke>
        --field $<TARGET_FILE:marlovent-paste-text-window> --wm ${MARLOVENT_OPENBOX}
        --shots ${CMAKE_BINARY_DIR}/test-output)
    set_tests_properties(system.gtk_image_preview PROPERTIES TIMEOUT 180)

    # The main window under a window manager, as a person meets it: its
    # first frame, clicks and drags on its header, its place, tooltips, a
    # desktop without a tray.
    set(display 200)
    foreach(case first-frame header-click placement quick-paste-place card-menu resting-tooltip tooltip no-tray)
      math(EXPR display "${display} + 5")
      # Its own runtime folder: the program's warnings are checked, and an
      # accessibility bus another run left behind makes GTK warn.
      add_test(NAME system.main_window.${case}
        COMMAND /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_private_runtime_dir.sh
          ${MARLOVENT_DBUS_RUN_SESSION_X11} -- ${MARLOVENT_XVFB_RUN} -a -n ${display} -s "-screen 0 1600x1000x24 ${MARLOVENT_XVFB_ARGS}"
          /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/main_window_system_test.py
          --marlovent $<TARGET_FILE:marlovent> --invoke $<TARGET_FILE:marlovent-invoke> --wm ${MARLOVENT_OPENBOX}
          ${case})
      set_tests_properties(system.main_window.${case} PROPERTIES TIMEOUT 120)
      # It times the first paint: not beside other tests of ours.
      if(case STREQUAL "first-frame")
        set_tests_properties(system.main_window.${case} PROPERTIES RUN_SERIAL TRUE)
      endif()
    endforeach()
    # The same window under a tiling window manager (Debian's i3): it floats
    # at its own size; the screenshot stays in test-output.
    find_program(MARLOVENT_I3 i3 REQUIRED)
    add_test(NAME system.main_window.tiling
      COMMAND /bin/sh ${CMAKE_SOURCE_DIR}/tests/system/with_private_runtime_dir.sh ${MARLOVENT_DBUS_RUN_SESSION_X11} -- ${MARLOVENT_XVFB_RUN} -a -n 235 -s "-screen 0 1600x1000x24 ${MARLOVENT_XVFB_ARGS}"
        /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/main_window_system_test.py
        --marlovent $<TARGET_FILE:marlovent> --invoke $<TARGET_FILE:marlovent-invoke> --wm ${MARLOVENT_OPENBOX}
        --tiler ${MARLOVENT_I3} --shots ${CMAKE_BINARY_DIR}/test-output tiling)
    set_tests_properties(system.main_window.tiling PROPERTIES TIMEOUT 120)

    # Typing into the search field on a Japanese desktop, with no input
    # method, IBus or Fcitx 5 running; screenshots stay in test-output.
    set(display 260)
    foreach(case none ibus fcitx5)
      math(EXPR display "${display} + 3")
      add_test(NAME system.typing.${case}
        COMMAND ${MARLOVENT_DBUS_RUN_SESSION_X11} -- ${MARLOVENT_XVFB_RUN} -a -n ${display} -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
          /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/typing_system_test.py
          --marlovent $<TARGET_FILE:marlovent> --invoke $<TARGET_FILE:marlovent-invoke> --wm ${MARLOVENT_OPENBOX}
          --locales ${CMAKE_BINARY_DIR}/test-locales --shots ${CMAKE_BINARY_DIR}/test-output ${case})
      set_tests_properties(system.typing.${case} PROPERTIES TIMEOUT 180 RESOURCE_LOCK test-locales)
    endforeach()

    # The backup's save dialog on a Japanese desktop: GTK's own Japanese
    # words, reached through the page's accessible buttons; a screenshot
    # stays in test-output.
    marlovent_app_check(system.file_dialog_locale 290 file_dialog_locale_system_test.py 180
      --locales ${CMAKE_BINARY_DIR}/test-locales)
    set_tests_properties(system.file_dialog_locale PROPERTIES RESOURCE_LOCK test-locales)

    # Quick paste's keys while mousepad keeps the focus: they reach the view,
    # never mousepad.
    add_test(NAME system.quick_paste_keys
      COMMAND ${MARLOVENT_DBUS_RUN_SESSION_X11} -- ${MARLOVENT_XVFB_RUN} -a -n 275 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
        /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/quick_paste_system_test.py
        --marlovent $<TARGET_FILE:marlovent> --invoke $<TARGET_FILE:marlovent-invoke> --wm ${MARLOVENT_OPENBOX}
        --shots ${CMAKE_BINARY_DIR}/test-output)
    set_tests_properties(system.quick_paste_keys PROPERTIES TIMEOUT 180)

    # The snippet candidate list at the caret of mousepad's text, which
    # AT-SPI reports; a runtime folder of its own for the accessibility bus.
    marlovent_app_check(system.snippet_caret 280 snippet_caret_system_test.py 180)
    if(MARLOVENT_CHROMIUM)
      marlovent_app_check(system.snippet_caret_chromium 285 snippet_caret_system_test.py 180 chromium)
      set_tests_properties(system.snippet_caret_chromium PROPERTIES RUN_SERIAL TRUE)
    endif()

    # Later starts on one data folder hand over to the running program and
    # end: the plain start, --show, --quick-paste and a second --autostart.
    marlovent_app_check(system.single_instance 166 instance_system_test.py 240)

    # A windowless owner that takes the clipboard again at every read: the
    # history keeps the user's copies and only a few of its own.
    add_executable(marlovent-x11-flood-owner ${CMAKE_SOURCE_DIR}/tests/system/x11_flood_owner.cpp)
    target_compile_options(marlovent-x11-flood-owner PRIVATE ${MARLOVENT_WARNINGS})
    target_link_libraries(marlovent-x11-flood-owner PRIVATE PkgConfig::MARLOVENT_X11)
    add_dependencies(marlovent_x11_system_tests marlovent-x11-flood-owner)
    marlovent_app_check(system.clipboard_flood 168 flood_system_test.py 240
      --owner $<TARGET_FILE:marlovent-x11-flood-owner>)

    # The whole program idle with its window hidden: its threads sleep.
    add_test(NAME system.x11_idle
      COMMAND ${MARLOVENT_DBUS_RUN_SESSION_X11} -- ${MARLOVENT_XVFB_RUN} -a -n 250 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
        /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/idle_system_test.py
        --marlovent $<TARGET_FILE:marlovent> --wm ${MARLOVENT_OPENBOX})
    set_tests_properties(system.x11_idle PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
    # The same with the window shown, its search field focused: no process
    # of the program, the web processes included, renders or wakes.
    add_test(NAME system.x11_idle_shown
      COMMAND ${MARLOVENT_DBUS_RUN_SESSION_X11} -- ${MARLOVENT_XVFB_RUN} -a -n 251 -s "-screen 0 1280x800x24 ${MARLOVENT_XVFB_ARGS}"
        /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/system/idle_system_test.py
        --marlovent $<TARGET_FILE:marlovent> --wm ${MARLOVENT_OPENBOX} --window shown)
    set_tests_properties(system.x11_idle_shown PROPERTIES TIMEOUT 150 RUN_SERIAL TRUE)
  endif()
endif()
