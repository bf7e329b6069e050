#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlovent::core {

class Clock;

// Earliest instant our timestamps can express: 0000-01-01T00:00:00.000Z.
inline constexpr std::int64_t kMinTimestampUnixMs = -62'167'219'200'000;
// Latest: 9999-12-31T23:59:59.999Z.
inline constexpr std::int64_t kMaxTimestampUnixMs = 253'402'300'799'999;

// UTC RFC 3339 with milliseconds and "Z", e.g. "2026-12-16T18:13:43.120Z".
// Values outside years 0000..9999 are clamped to the nearest end so that the
// text always sorts like the instant it stands for.
std::string format_rfc3339_ms(std::int64_t unix_ms);
std::string now_rfc3339_ms(Clock& clock);

// Reads the form above, with or without the fraction (1 to 9 digits), "Z" or
// an offset "+hh:mm"/"-hh:mm".
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

// The UTC calendar date "YYYY-MM-DD" of an instant.
std::string format_utc_date(std::int64_t unix_ms);

}  // namespace marlovent::core
