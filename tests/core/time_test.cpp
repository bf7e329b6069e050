/*
 * Checks timestamps written as UTC text and read back, including times before 1970 and the ends of
 * the year range.
 */
#include "core/time.h"

#include <gtest/gtest.h>

namespace marlovent::core {
namespace {

TEST(Time, FormatsUtcWithMillisecondsAndZ) {
  struct Case {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1'797'445'623'120, "2026-12-16T18:27:03.120Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {951'782'400'000, "2000-02-29T00:00:00.000Z"},
      {kMinTimestampUnixMs, "0000-01-01T00:00:00.000Z"},
      {kMinTimestampUnixMs - 86'400'000, "0000-01-01T00:00:00.000Z"},  // clamped
      {INT64_MAX, "9999-12-31T23:59:59.999Z"},
  };
  // Times outside years 0000 to 9999 are clamped, not refused, and -1 counts back to the last
  // millisecond of 1969.
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339_ms(c.ms), c.text) << c.ms;
  }
}

TEST(Time, ParsesWhatItFormatsAndOffsets) {
  const std::int64_t instants[] = {0, 1'797'445'623'120, -1, kMinTimestampUnixMs};
  for (std::int64_t ms : instants) {
    EXPECT_EQ(parse_rfc3339_ms(format_rfc3339_ms(ms)), ms);
  }
  // 09:00 at +09:00 is midnight UTC, so 0.
  EXPECT_EQ(parse_rfc3339_ms("1970-01-01T09:00:00+09:00"), 0);
  // The digits are a fraction of a second: .5 is 500 ms, not 5.
  EXPECT_EQ(parse_rfc3339_ms("1970-01-01T00:00:00.5Z"), 500);
  for (const char* bad : {"", "1970-01-01", "1970-13-01T00:00:00Z", "1970-01-01T00:00:00", "x970-01-01T00:00:00Z",
                          "1970-01-01T00:00:00.Z", "1970-01-01T00:00:00Zjunk"}) {
    EXPECT_EQ(parse_rfc3339_ms(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace marlovent::core
