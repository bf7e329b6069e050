# Every test carries one label naming its group, taken from the first part of
# its name, so a developer runs one group with `ctest -L <label>` and the
# quick groups with `scripts/test --quick`:
#   unit     the C++ unit tests (gtest, labelled where they are discovered)
#   layers   the folder floors of src/ and ui/src/
#   oracle   the golden values recomputed from first principles
#   compile  the compiler refusing a dropped result or a column or field it
#            does not know
#   format   the C++ files already in the style of .clang-format
#   ui       the page's unit tests and type check
#   platform the desktop backends' own test programs
#   e2e      the page in a real browser against the real program
#   system   the whole program on a real X server or Wayland compositor
# A test whose name starts otherwise stops the configuration: a new group
# gets its label here.
set(MARLOVENT_TEST_LABELS
  "oracle.=oracle" "layers.=layers" "core.dropped_result.=compile" "core.position_lookups.=compile"
  "format.=format" "ui.=ui"
  "platform.=platform" "e2e.=e2e" "system.=system")

function(marlovent_label_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    set(label "")
    foreach(entry ${MARLOVENT_TEST_LABELS})
      string(REPLACE "=" ";" pair "${entry}")
      list(GET pair 0 prefix)
      list(GET pair 1 name)
      string(FIND "${test}" "${prefix}" at)
      if(at EQUAL 0)
        set(label ${name})
        break()
      endif()
    endforeach()
    if(label STREQUAL "")
      message(FATAL_ERROR "Test ${test} has no group label: add its prefix to cmake/test_labels.cmake")
    endif()
    set_property(TEST ${test} APPEND PROPERTY LABELS ${label})
  endforeach()
endfunction()
