/*
 * Reads a release manifest from JSON into typed values, including a strict reader for its date.
 * The date reader moves one position through the text with small helpers, checks the ranges, and
 * fills the result only once the whole text is used up. The manifest reader needs a version, takes
 * notes, date and installers as optional, and refuses the whole manifest when a field it reads is
 * present but wrong. Keys it does not know are ignored.
 */
#include "setup/release_manifest.h"

#include <algorithm>
#include <cstdint>

#include "core/json.h"

namespace marlovent::shell {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `n` digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t n) {
  if (pos + n > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[pos + i];
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += n;
  return value;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table without a check.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// A missing key and a null both give none and leave `ok` alone. `ok` is only ever set to false, so
// one flag can serve several calls and be tested once at the end.
std::optional<std::string> optional_text(const core::Json& object, std::string_view key, bool& ok) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    ok = false;
    return std::nullopt;
  }
  return found->get<std::string>();
}

}  // namespace

std::optional<platform::ReleaseDate> parse_release_date(std::string_view text) {
  std::size_t pos = 0;
  platform::ReleaseDate d;
  const auto year = digits(text, pos, 4);
  if (!year || !expect(text, pos, '-')) return std::nullopt;
  const auto month = digits(text, pos, 2);
  if (!month || !expect(text, pos, '-')) return std::nullopt;
  const auto day = digits(text, pos, 2);
  // The position is tested here because the next line reads a character without going through a
  // helper.
  if (!day || pos >= text.size()) return std::nullopt;
  const char separator = text[pos++];
  if (separator != 'T' && separator != 't' && separator != ' ') return std::nullopt;
  const auto hour = digits(text, pos, 2);
  if (!hour || !expect(text, pos, ':')) return std::nullopt;
  const auto minute = digits(text, pos, 2);
  if (!minute || !expect(text, pos, ':')) return std::nullopt;
  const auto second = digits(text, pos, 2);
  if (!second) return std::nullopt;
  // The order matters: the month is known to be in range before days_in_month uses it.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  // 60 is let through for leap seconds.
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

  std::uint32_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t count = 0;
    while (pos < text.size() && is_digit(text[pos])) {
      // Nine digits are the most that nanoseconds can hold, and 999999999 still fits 32 bits. A
      // tenth is refused rather than rounded.
      if (++count > 9) return std::nullopt;
      nanos = nanos * 10 + static_cast<std::uint32_t>(text[pos] - '0');
      ++pos;
    }
    if (count == 0) return std::nullopt;
    // Fills up to nine places: ".25" reads as 25 with two digits, and seven more factors of ten
    // make it 250000000.
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
  }

  // Seconds to add to UTC to get the written local time. "-05:30" gives 5 * 3600 + 30 * 60 =
  // 19800, negated to -19800.
  std::int32_t offset = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const bool negative = text[pos++] == '-';
    const auto oh = digits(text, pos, 2);
    if (!oh || !expect(text, pos, ':')) return std::nullopt;
    const auto om = digits(text, pos, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    offset = (*oh * 3600 + *om * 60) * (negative ? -1 : 1);
  } else {
    // A time without a zone is refused, since it would not name one moment.
    return std::nullopt;
  }
  // Anything left over, even a space, makes the date invalid.
  if (pos != text.size()) return std::nullopt;

  d.year = *year;
  // The range checks above make these narrowing casts lossless.
  d.month = static_cast<std::uint8_t>(*month);
  d.day = static_cast<std::uint8_t>(*day);
  d.hour = static_cast<std::uint8_t>(*hour);
  d.minute = static_cast<std::uint8_t>(*minute);
  d.second = static_cast<std::uint8_t>(*second);
  d.nanosecond = nanos;
  d.offset_seconds = offset;
  return d;
}

std::optional<ReleaseManifest> parse_release_manifest(std::string_view json_text) {
  const auto parsed = core::parse_json(json_text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const core::Json& json = *parsed;

  ReleaseManifest manifest;
  const auto version = json.find("version");
  if (version == json.end() || !version->is_string()) return std::nullopt;
  // The text is kept beside the parsed form, so the version can be shown or compared exactly as
  // written.
  manifest.version_text = version->get<std::string>();
  const auto semantic = parse_semantic_version(manifest.version_text);
  if (!semantic) return std::nullopt;
  manifest.version = *semantic;

  bool ok = true;
  manifest.notes = optional_text(json, "notes", ok);
  const auto date_text = optional_text(json, "pub_date", ok);
  if (!ok) return std::nullopt;
  if (date_text) {
    // A missing date is fine, but one that is present and unreadable refuses the manifest.
    manifest.date = parse_release_date(*date_text);
    if (!manifest.date) return std::nullopt;
  }

  const auto installers = json.find("installers");
  // No installers, or null, leaves the map empty and the manifest still valid.
  if (installers != json.end() && !installers->is_null()) {
    if (!installers->is_object()) return std::nullopt;
    for (const auto& [key, entry] : installers->items()) {
      // One bad entry refuses the manifest, even if the entry is for another platform than the one
      // running.
      if (!entry.is_object()) return std::nullopt;
      const auto url = entry.find("url");
      const auto signature = entry.find("signature");
      // Only presence and type are tested; the two strings are stored as they come, without
      // checking the address or the signature.
      if (url == entry.end() || !url->is_string() || signature == entry.end() || !signature->is_string()) {
        return std::nullopt;
      }
      manifest.installers.emplace(key, ReleaseInstaller{url->get<std::string>(), signature->get<std::string>()});
    }
  }
  return manifest;
}

}  // namespace marlovent::shell
