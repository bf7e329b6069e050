/*
 * Converts between Unix milliseconds and RFC 3339 text by integer arithmetic alone. Formatting
 * clamps the instant, splits it into a day number and a time of day, and turns the day number into
 * a date. Parsing checks fixed positions first, then runs the opposite day count and takes off the
 * zone offset.
 */
#include "core/time.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "core/clock.h"

namespace marlovent::core {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days, and 719468 is the day count from 0000-03-01 to 1970-01-01.
  // For that last date era is 4 and doe 135080, and 584388 + 135080 - 719468 gives 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of days_from_civil. Day 0 becomes doe 135080, yoe 369, doy 306 and mp 10, which is
// January 1 of the March-based year 1969; the last line moves it to 1970.
constexpr Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp + (mp < 10 ? 3 : -9);
  return Civil{y + (m <= 2), m, d};
}

// Rounds towards minus infinity, where plain division rounds towards zero. For -1 ms the day is
// -1, which leaves 86399999 ms in the day: 1969-12-31T23:59:59.999Z.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool read_digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

}  // namespace

std::string format_rfc3339_ms(std::int64_t unix_ms) {
  unix_ms = std::clamp(unix_ms, kMinTimestampUnixMs, kMaxTimestampUnixMs);
  const std::int64_t days = floor_div(unix_ms, 86'400'000);
  const std::int64_t in_day = unix_ms - days * 86'400'000;
  const Civil date = civil_from_days(days);
  const auto h = in_day / 3'600'000;
  const auto mi = (in_day / 60'000) % 60;
  const auto s = (in_day / 1000) % 60;
  const auto ms = in_day % 1000;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", date.year, date.month, date.day, h,
                     mi, s, ms);
}

std::string now_rfc3339_ms(Clock& clock) { return format_rfc3339_ms(clock.unix_ms()); }

std::string format_utc_date(std::int64_t unix_ms) {
  // The date is exactly ten characters long because the clamp keeps the year to four digits.
  return format_rfc3339_ms(unix_ms).substr(0, 10);
}

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // 19 characters of date and time plus a "Z" are the shortest form; this also keeps the fixed
  // index reads below in bounds.
  if (text.size() < 20) return std::nullopt;
  if (!read_digits(text, 0, 4, year) || text[4] != '-' || !read_digits(text, 5, 2, month) ||
      text[7] != '-' || !read_digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
      !read_digits(text, 11, 2, hour) || text[13] != ':' || !read_digits(text, 14, 2, minute) ||
      text[16] != ':' || !read_digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  // Second 60 is let through for leap seconds and counts as second 0 of the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  std::int64_t millis = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits after the third are dropped, not rounded: ".1239" gives 123. Shorter fractions are
      // scaled up below, so ".12" gives 120.
      if (digits < 3) millis = millis * 10 + (text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0 || digits > 9) return std::nullopt;
    for (std::size_t i = digits; i < 3; ++i) millis *= 10;
  }
  std::int64_t offset_ms = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int oh = 0, om = 0;
    const bool negative = text[pos] == '-';
    if (!read_digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !read_digits(text, pos + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // The offset is subtracted at the end: 09:00+09:00 takes off 540 minutes and gives 00:00 UTC.
    offset_ms = (oh * 60 + om) * 60'000LL * (negative ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  const std::int64_t days =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return days * 86'400'000 + hour * 3'600'000LL + minute * 60'000LL + second * 1000LL + millis -
         offset_ms;
}

}  // namespace marlovent::core
