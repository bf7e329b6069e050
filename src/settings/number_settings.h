#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "settings/settings_records.h"
#include "storage/settings_repository.h"

// Whole-number settings and the saved geometry of the main window. Every
// write clamps into the key's range; how a read treats a number out of range
// differs by key.
namespace marlovent::settings {

using storage::SettingsRepository;
using storage::SettingsResult;

inline constexpr WindowSizeSetting kDefaultWindowSize{440, 600};

// Strict number (not trimmed), clamped into 1..10 (default 5) and 1..8
// (default 1).
SettingsResult<std::uint32_t> load_snippet_suggestion_max_items(SettingsRepository& repository);
SettingsResult<std::uint32_t> load_snippet_suggestion_min_chars(SettingsRepository& repository);
// Trimmed; a number outside 1..120 reads as the default 10.
SettingsResult<std::uint32_t> load_local_ai_unload_after_idle_minutes(SettingsRepository& repository);

SettingsResult<AppSettings> store_snippet_suggestion_max_items(SettingsRepository& repository, std::uint32_t value);
SettingsResult<AppSettings> store_snippet_suggestion_min_chars(SettingsRepository& repository, std::uint32_t value);
SettingsResult<AppSettings> store_local_ai_unload_after_idle_minutes(SettingsRepository& repository,
                                                                     std::uint32_t value);
// Clamps into [min, max], stores the decimal text under `key`, then
// load_settings.
SettingsResult<AppSettings> store_numeric_setting(SettingsRepository& repository, std::string_view key,
                                                  std::uint32_t value, std::uint32_t min, std::uint32_t max);

// A pair is saved and read whole: present only when both keys hold strict
// signed numbers, then clamped (360..1600 by 420..1400; -100000..100000).
SettingsResult<std::optional<WindowSizeSetting>> load_window_size(SettingsRepository& repository);
SettingsResult<std::optional<WindowPositionSetting>> load_window_position(SettingsRepository& repository);
// Both keys in one transaction, so a failure leaves neither written.
SettingsResult<WindowSizeSetting> store_window_size(SettingsRepository& repository, std::int32_t width,
                                                    std::int32_t height);
SettingsResult<WindowSizeSetting> reset_window_size(SettingsRepository& repository);
SettingsResult<WindowPositionSetting> store_window_position(SettingsRepository& repository, std::int32_t x,
                                                            std::int32_t y);

}  // namespace marlovent::settings
