/*
 * Reads and writes whole-number settings and the main window's saved geometry as decimal text in
 * the settings repository. A single number is loaded by load_number under a constant rule, whose
 * limits its store function reuses, while size and position travel as pairs through load_pair and
 * store_pair. Repository errors go back to the caller, but missing or unparsable text is no error:
 * a number reads as its default and a pair as no value.
 */
#include "settings/number_settings.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/utf8.h"
#include "settings/load_settings.h"
#include "settings/setting_keys.h"
#include "settings/setting_readers.h"

namespace marlovent::settings {
namespace {

// These limits apply on loading as well as storing, so a pair saved under wider limits still comes
// back inside them.
constexpr std::int32_t kMinWidth = 360, kMaxWidth = 1600, kMinHeight = 420, kMaxHeight = 1400;
constexpr std::int32_t kMinCoordinate = -100000, kMaxCoordinate = 100000;

// What a read does with a number that parses but lies outside min..max: Clamp moves it to the
// nearer limit, Default discards it. Writes clamp either way.
enum class OutOfRange { Clamp, Default };

struct NumberRule {
  std::string_view key;
  // Returned without clamping, so it has to lie within min..max itself.
  std::uint32_t fallback;
  std::uint32_t min;
  std::uint32_t max;
  bool trimmed;
  OutOfRange out_of_range;
};

// A stored 0 loads as 1 and a stored 50 as 10; neither becomes the default 5.
constexpr NumberRule kMaxItems{keys::kSnippetSuggestionMaxItems, 5, 1, 10, false, OutOfRange::Clamp};
constexpr NumberRule kMinChars{keys::kSnippetSuggestionMinChars, 1, 1, 8, false, OutOfRange::Clamp};
// A stored 0 or 500 loads as 10, where Clamp would give 1 or 120.
constexpr NumberRule kIdleMinutes{keys::kLocalAiUnloadAfterIdleMinutes, 10, 1, 120, true, OutOfRange::Default};

SettingsResult<std::uint32_t> load_number(SettingsRepository& repository, const NumberRule& rule) {
  auto text = storage::read_setting(repository, rule.key);
  if (!text) return std::unexpected(std::move(text.error()));
  // An outer error is a failed read; an empty inner value means that nothing is stored under the
  // key.
  if (!*text) return rule.fallback;
  // A view into the string held by text, which has to stay alive and unchanged until parsing is
  // done.
  const std::string_view stored = rule.trimmed ? core::trim_unicode_whitespace(**text) : std::string_view(**text);
  const auto value = parse_strict_u32(stored);
  if (!value) return rule.fallback;
  // Has to come before the clamp, which would turn 500 into 120 and hide that it was out of range.
  if (rule.out_of_range == OutOfRange::Default && (*value < rule.min || *value > rule.max)) return rule.fallback;
  return std::clamp(*value, rule.min, rule.max);
}

// Both halves under one hold; none unless both are stored strict numbers.
SettingsResult<std::optional<std::array<std::int32_t, 2>>> load_pair(SettingsRepository& repository,
                                                                     std::string_view first_key,
                                                                     std::string_view second_key) {
  using Pair = std::array<std::int32_t, 2>;
  const std::array<std::string_view, 2> pair_keys = {first_key, second_key};
  auto texts = storage::read_settings(repository, pair_keys);
  if (!texts) return std::unexpected(std::move(texts.error()));
  const auto& values = *texts;
  // One stored half counts as none, since a width without a height gives no size.
  if (!values[0] || !values[1]) return std::optional<Pair>{};
  const auto first = parse_strict_i32(*values[0]);
  const auto second = parse_strict_i32(*values[1]);
  if (!first || !second) return std::optional<Pair>{};
  return std::optional<Pair>(Pair{*first, *second});
}

// Hands both halves to a single write_settings call; two separate writes could leave a new width
// beside an old height if the second failed.
SettingsResult<void> store_pair(SettingsRepository& repository, std::string_view first_key, std::int32_t first,
                                std::string_view second_key, std::int32_t second) {
  const std::array<storage::SettingWrite, 2> writes = {
      storage::SettingWrite{first_key, std::to_string(first)},
      storage::SettingWrite{second_key, std::to_string(second)},
  };
  return storage::write_settings(repository, writes);
}

// Each side is clamped on its own, so the proportions may change: 200 by 2000 becomes 360 by 1400.
WindowSizeSetting clamp_size(std::int32_t width, std::int32_t height) {
  return {std::clamp(width, kMinWidth, kMaxWidth), std::clamp(height, kMinHeight, kMaxHeight)};
}

// Negative coordinates are kept, since a monitor left of or above the primary one has them:
// (250000, -40) becomes (100000, -40).
WindowPositionSetting clamp_position(std::int32_t x, std::int32_t y) {
  return {std::clamp(x, kMinCoordinate, kMaxCoordinate), std::clamp(y, kMinCoordinate, kMaxCoordinate)};
}

}  // namespace

SettingsResult<std::uint32_t> load_snippet_suggestion_max_items(SettingsRepository& repository) {
  return load_number(repository, kMaxItems);
}
SettingsResult<std::uint32_t> load_snippet_suggestion_min_chars(SettingsRepository& repository) {
  return load_number(repository, kMinChars);
}
SettingsResult<std::uint32_t> load_local_ai_unload_after_idle_minutes(SettingsRepository& repository) {
  return load_number(repository, kIdleMinutes);
}

SettingsResult<AppSettings> store_snippet_suggestion_max_items(SettingsRepository& repository, std::uint32_t value) {
  return store_numeric_setting(repository, kMaxItems.key, value, kMaxItems.min, kMaxItems.max);
}
SettingsResult<AppSettings> store_snippet_suggestion_min_chars(SettingsRepository& repository, std::uint32_t value) {
  return store_numeric_setting(repository, kMinChars.key, value, kMinChars.min, kMinChars.max);
}
SettingsResult<AppSettings> store_local_ai_unload_after_idle_minutes(SettingsRepository& repository,
                                                                     std::uint32_t value) {
  return store_numeric_setting(repository, kIdleMinutes.key, value, kIdleMinutes.min, kIdleMinutes.max);
}

SettingsResult<AppSettings> store_numeric_setting(SettingsRepository& repository, std::string_view key,
                                                  std::uint32_t value, std::uint32_t min, std::uint32_t max) {
  // Below the minimum wins over above the maximum should a caller ever pass
  // an empty range.
  const std::uint32_t clamped = value < min ? min : std::min(value, max);
  // The write is finished before the reload, so an error from load_settings can reach the caller
  // although the new value is already stored.
  if (auto written = storage::write_setting(repository, key, std::to_string(clamped)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return load_settings(repository);
}

SettingsResult<std::optional<WindowSizeSetting>> load_window_size(SettingsRepository& repository) {
  auto pair = load_pair(repository, keys::kWindowWidth, keys::kWindowHeight);
  if (!pair) return std::unexpected(std::move(pair.error()));
  if (!*pair) return std::optional<WindowSizeSetting>{};
  return std::optional<WindowSizeSetting>(clamp_size((**pair)[0], (**pair)[1]));
}

SettingsResult<std::optional<WindowPositionSetting>> load_window_position(SettingsRepository& repository) {
  auto pair = load_pair(repository, keys::kWindowX, keys::kWindowY);
  if (!pair) return std::unexpected(std::move(pair.error()));
  if (!*pair) return std::optional<WindowPositionSetting>{};
  return std::optional<WindowPositionSetting>(clamp_position((**pair)[0], (**pair)[1]));
}

// Returns the clamped size, not the requested one, so the caller learns what was stored.
SettingsResult<WindowSizeSetting> store_window_size(SettingsRepository& repository, std::int32_t width,
                                                    std::int32_t height) {
  const WindowSizeSetting size = clamp_size(width, height);
  if (auto stored = store_pair(repository, keys::kWindowWidth, size.width, keys::kWindowHeight, size.height);
      !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  return size;
}

// Writes the default size instead of removing the keys, so a later load finds a stored pair, not
// an empty one.
SettingsResult<WindowSizeSetting> reset_window_size(SettingsRepository& repository) {
  return store_window_size(repository, kDefaultWindowSize.width, kDefaultWindowSize.height);
}

SettingsResult<WindowPositionSetting> store_window_position(SettingsRepository& repository, std::int32_t x,
                                                            std::int32_t y) {
  const WindowPositionSetting position = clamp_position(x, y);
  if (auto stored = store_pair(repository, keys::kWindowX, position.x, keys::kWindowY, position.y); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  return position;
}

}  // namespace marlovent::settings
