/*
 * Checks the text of a performance log line and the two rules for switching logging on: which
 * words an environment flag accepts, and that the process keeps its first answer.
 */
#include "core/perf_log.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace marlovent::core {
namespace {

// In keys and values each replaced character becomes one underscore, not each byte, so 日本語 gives
// three. The operation is written as it stands, spaces included, and an empty key with an empty
// value still leaves a bare "=".
TEST(PerfLog, LineFormatSanitisesKeysAndValues) {
  struct Case {
    const char* operation;
    double ms;
    PerfFields fields;
    const char* line;
  } cases[] = {
      {"window_mode_transition", 0, {{"from", "hidden"}, {"to", "pasting"}},
       "operation=window_mode_transition elapsed_ms=0.00 from=hidden to=pasting"},
      {"op", 12.3456, {}, "operation=op elapsed_ms=12.35"},
      {"op", 0.004, {}, "operation=op elapsed_ms=0.00"},
      {"op", 1, {{"a key.x", "it's \"quoted\" text"}}, "operation=op elapsed_ms=1.00 a_key_x=it_s__quoted__text"},
      {"op", 1, {{"app", "日本語"}}, "operation=op elapsed_ms=1.00 app=___"},
      {"op", 1, {{"", ""}, {"k", "a\tb\nc\x7f"}}, "operation=op elapsed_ms=1.00 = k=a_b_c_"},
      {"name with space", 2.5, {}, "operation=name with space elapsed_ms=2.50"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_perf_line(c.operation, c.ms, c.fields), c.line);
}

TEST(PerfLog, EnvironmentFlagAcceptsExactWordsOnly) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {
      {"1", true}, {"true", true}, {"TRUE", true}, {"yes", true}, {"YES", true},
      {"", false}, {"True", false}, {"Yes", false}, {"on", false}, {" 1", false}, {"1 ", false}, {"0", false},
  };
  for (const auto& c : cases) {
    ::setenv("MARLOVENT_TEST_FLAG", c.value, 1);
    // The match is exact: mixed case or a stray space counts as off, and so does an unset
    // variable.
    EXPECT_EQ(perf_env_flag("MARLOVENT_TEST_FLAG"), c.on) << '"' << c.value << '"';
  }
  ::unsetenv("MARLOVENT_TEST_FLAG");
  EXPECT_FALSE(perf_env_flag("MARLOVENT_TEST_FLAG"));
}

TEST(PerfLog, SwitchIsReadOncePerProcess) {
  // The first call fixes the answer. The variable is then set to the opposite, so a second reading
  // would show.
  const bool before = perf_enabled();
  ::setenv("MARLOVENT_PERF", before ? "0" : "1", 1);
  EXPECT_EQ(perf_enabled(), before);
}

}  // namespace
}  // namespace marlovent::core
