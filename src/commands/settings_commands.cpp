/*
 * Registers the commands that read and change settings. Small builders turn a name, an argument
 * key and a store function into a binding, and the add_ functions are mostly tables of such rows.
 * A call's argument is decoded to the row's type, handed to the store function with the settings
 * repository, and the result goes back through settings::answered. Commands that need two
 * arguments, the shell, the app handle or the autostart registry are written out by hand.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/with_shell.h"
#include "rescue/trigger_channel.h"
#include "settings/auto_start_setting.h"
#include "settings/choice_settings.h"
#include "settings/list_settings.h"
#include "settings/load_settings.h"
#include "settings/number_settings.h"
#include "settings/safe_diagnostics.h"
#include "settings/setting_keys.h"
#include "settings/settings_commands.h"
#include "settings/switch_settings.h"
#include "setup/autostart.h"
#include "summon/placement.h"

namespace marlovent::commands {
namespace {

using settings::answered;
using storage::SettingsRepository;

// Passed by all commands here except save_auto_start_enabled, which has its own text.
const std::string kFailure(settings::kSettingsFailureMessage);

// Keeps the service key in one place, so that no command in this table can ask for the repository
// under a different one.
Service<SettingsRepository> settings_service() { return service<SettingsRepository>("settingsRepository"); }

// A reading command without arguments.
template <class Load>
CommandBinding reader(std::string name, Load load) {
  // All it needs is a callable that takes the repository alone, so reset_window_size is registered
  // through it too. `load` is copied into the body and lives as long as the binding.
  return make_command(
      std::move(name), kFailure, [load](SettingsRepository& repository) { return answered(load(repository)); },
      settings_service());
}

// A setter command: its one argument goes to the store's setter unchanged.
template <class T, class Store>
CommandBinding setter(std::string name, std::string_view key, Store store) {
  // T is written out by the caller because it decides how the argument is decoded; Store is
  // deduced. The two need not match exactly: text rows decode a std::string and pass it to a store
  // function taking a string_view. That view points into the body's own `value`, so it is valid
  // only during the call.
  return make_command(
      std::move(name), kFailure,
      [store](SettingsRepository& repository, T value) { return answered(store(repository, value)); },
      settings_service(), arg<T>(key));
}

// The exact function pointer type makes the compiler refuse a store function that answers with
// something other than AppSettings. The argument key is fixed to `enabled`.
CommandBinding switch_setter(std::string name, storage::SettingsResult<settings::AppSettings> (*store)(
                                                   SettingsRepository&, bool)) {
  return setter<bool>(std::move(name), "enabled", store);
}

// Same shape as switch_setter, apart from the store functions' result type: these answer with
// ImageSearchSettings, which switch_setter's pointer type would reject.
CommandBinding image_search_setter(std::string name, storage::SettingsResult<settings::ImageSearchSettings> (*store)(
                                                         SettingsRepository&, bool)) {
  return setter<bool>(std::move(name), "enabled", store);
}

// The argument key differs from row to row, so it is a parameter here, unlike in the switch
// builders.
CommandBinding text_setter(std::string name, std::string_view key,
                           storage::SettingsResult<settings::AppSettings> (*store)(SettingsRepository&,
                                                                                   std::string_view)) {
  return setter<std::string>(std::move(name), key, store);
}

// An input-rescue number: stored clamped into the key's own range.
CommandBinding ranged_setter(std::string name, std::string_view key, settings::keys::RangedNumber number) {
  // The RangedNumber is copied into the body, so the setting key and its bounds travel together
  // and cannot be mixed up between rows. The value arrives unsigned, so the bounds are applied to
  // a number that is never negative.
  return setter<std::uint32_t>(std::move(name), key, [number](SettingsRepository& repository, std::uint32_t value) {
    return settings::store_numeric_setting(repository, number.key, value, number.min, number.max);
  });
}

// The capture worker sleeps without a deadline while input rescue is off,
// so a change of the switch wakes it to read the setting again.
storage::SettingsResult<settings::AppSettings> store_input_rescue_enabled_waking(SettingsRepository& repository,
                                                                                bool value) {
  // Store first, then wake: a worker woken earlier could still read the old value and go back to
  // sleep without a deadline.
  auto stored = settings::store_input_rescue_enabled(repository, value);
  // Runs whether or not the store succeeded. The worker then merely reads the setting again, and
  // the caller still gets the store's own result.
  rescue::wake_work_snapshot_worker();
  return stored;
}

// To add a switch, add a row. The page sends the argument as `enabled` for all of them, also where
// the command name does not end that way, as in save_snippet_suggestion_show_preview.
void add_switches(std::vector<CommandBinding>& table) {
  using namespace settings;
  table.push_back(switch_setter("save_local_ai_enabled", store_local_ai_enabled));
  table.push_back(switch_setter("save_file_history_enabled", store_file_history_enabled));
  // Bound to the local wrapper and not to settings::store_input_rescue_enabled, which would leave
  // the worker asleep after the switch is turned on.
  table.push_back(switch_setter("save_input_rescue_enabled", store_input_rescue_enabled_waking));
  table.push_back(switch_setter("save_pin_suggestions_enabled", store_pin_suggestions_enabled));
  table.push_back(switch_setter("save_semantic_search_enabled", store_semantic_search_enabled));
  table.push_back(switch_setter("save_rich_text_history_enabled", store_rich_text_history_enabled));
  table.push_back(switch_setter("save_snippet_expansion_enabled", store_snippet_expansion_enabled));
  table.push_back(switch_setter("save_privacy_protection_enabled", store_privacy_protection_enabled));
  table.push_back(switch_setter("save_snippet_suggestion_enabled", store_snippet_suggestion_enabled));
  table.push_back(switch_setter("save_input_rescue_screen_ocr_enabled", store_input_rescue_screen_ocr_enabled));
  table.push_back(switch_setter("save_shortcut_type_to_search_enabled", store_shortcut_type_to_search_enabled));
  table.push_back(switch_setter("save_snippet_suggestion_show_preview", store_snippet_suggestion_show_preview));
  table.push_back(switch_setter("save_update_check_on_startup_enabled", store_update_check_on_startup_enabled));
  table.push_back(
      switch_setter("save_local_ai_pause_on_battery_enabled", store_local_ai_pause_on_battery_enabled));
  table.push_back(
      switch_setter("save_shortcut_key_repeat_select_enabled", store_shortcut_key_repeat_select_enabled));
  table.push_back(
      switch_setter("save_image_preview_keyboard_zoom_enabled", store_image_preview_keyboard_zoom_enabled));
  table.push_back(
      switch_setter("save_local_ai_pause_on_high_load_enabled", store_local_ai_pause_on_high_load_enabled));
  table.push_back(
      switch_setter("save_snippet_expansion_clipboard_restore", store_snippet_expansion_clipboard_restore));
  table.push_back(
      switch_setter("save_technical_content_monospace_enabled", store_technical_content_monospace_enabled));
  table.push_back(switch_setter("save_snippet_suggestion_use_space_to_expand_exact_match",
                                store_snippet_suggestion_use_space_to_expand_exact_match));

  // From here on the rows answer with the image search settings, not with the whole AppSettings.
  table.push_back(image_search_setter("save_image_text_search_enabled", store_image_text_search_enabled));
  table.push_back(image_search_setter("save_image_search_auto_ocr_enabled", store_image_search_auto_ocr_enabled));
  table.push_back(image_search_setter("save_image_search_ocr_search_enabled", store_image_search_ocr_search_enabled));
  table.push_back(
      image_search_setter("save_image_search_exclude_private_apps", store_image_search_exclude_private_apps));
  table.push_back(image_search_setter("save_image_search_ai_description_manual_only",
                                      store_image_search_ai_description_manual_only));
}

// These settings travel as text. No value is checked in this function; what is accepted is up to
// each store function.
void add_choices(std::vector<CommandBinding>& table) {
  using namespace settings;
  table.push_back(text_setter("save_app_theme", "theme", store_app_theme));
  table.push_back(text_setter("save_display_language", "language", store_display_language));
  table.push_back(text_setter("save_history_text_size", "size", store_history_text_size));
  table.push_back(text_setter("save_image_preview_size", "size", store_image_preview_size));
  table.push_back(text_setter("save_history_display_density", "density", store_history_display_density));
  table.push_back(text_setter("save_image_preview_trigger_mode", "mode", store_image_preview_trigger_mode));
  table.push_back(text_setter("save_image_preview_keyboard_zoom_key", "key", store_image_preview_keyboard_zoom_key));
  table.push_back(text_setter("save_semantic_search_default_mode", "mode", store_semantic_search_default_mode));
  // The limit is decoded as a string although it sounds like a number, so a call that sends a JSON
  // number does not fit this row. The large ratio below is text as well.
  table.push_back(text_setter("save_history_retention_limit", "limit", store_history_retention_limit));
  table.push_back(text_setter("save_privacy_sensitive_action", "action", store_privacy_sensitive_action));
  table.push_back(text_setter("save_image_preview_large_ratio", "ratio", store_image_preview_large_ratio));
  table.push_back(text_setter("save_snippet_expansion_prefix", "prefix", store_snippet_expansion_prefix));
  // Written by hand because the result is returned without passing through answered, which
  // text_setter would add.
  table.push_back(make_command(
      "save_open_position_mode", kFailure,
      [](SettingsRepository& repository, std::string mode) { return save_open_position_mode(repository, mode); },
      settings_service(), arg<std::string>("mode")));
}

void add_numbers(std::vector<CommandBinding>& table) {
  using namespace settings;
  // This row and the next two hand the number to a store function of their own, with no bounds
  // given here.
  table.push_back(setter<std::uint32_t>("save_snippet_suggestion_min_chars", "chars",
                                        store_snippet_suggestion_min_chars));
  table.push_back(setter<std::uint32_t>("save_snippet_suggestion_max_items", "items",
                                        store_snippet_suggestion_max_items));
  table.push_back(setter<std::uint32_t>("save_local_ai_unload_after_idle_minutes", "minutes",
                                        store_local_ai_unload_after_idle_minutes));
  // From here on a row names a RangedNumber and no store function; key, minimum and maximum all
  // come from settings::keys.
  table.push_back(ranged_setter("save_input_rescue_interval_seconds", "seconds", keys::kInputRescueIntervalSeconds));
  table.push_back(ranged_setter("save_input_rescue_min_content_chars", "chars", keys::kInputRescueMinContentChars));
  table.push_back(ranged_setter("save_input_rescue_retention_days", "days", keys::kInputRescueRetentionDays));
  table.push_back(ranged_setter("save_input_rescue_max_storage_mb", "mb", keys::kInputRescueMaxStorageMb));
  table.push_back(ranged_setter("save_input_rescue_screen_ocr_interval_seconds", "seconds",
                                keys::kInputRescueScreenOcrIntervalSeconds));
  table.push_back(ranged_setter("save_input_rescue_screen_ocr_retention_days", "days",
                                keys::kInputRescueScreenOcrRetentionDays));
  table.push_back(ranged_setter("save_input_rescue_screen_ocr_max_storage_mb", "mb",
                                keys::kInputRescueScreenOcrMaxStorageMb));
}

void add_lists(std::vector<CommandBinding>& table) {
  using namespace settings;
  using Apps = std::vector<std::string>;
  // The whole list is a single argument, decoded element by element type before the store function
  // sees it.
  table.push_back(setter<std::vector<AppClipboardProfile>>("save_app_clipboard_profiles", "profiles",
                                                           store_app_clipboard_profiles));
  table.push_back(setter<std::vector<SnippetExpansionAppOverride>>("save_snippet_expansion_app_overrides",
                                                                   "overrides", store_snippet_expansion_app_overrides));
  table.push_back(setter<Apps>("save_privacy_excluded_source_apps", "apps", store_privacy_excluded_source_apps));
  table.push_back(setter<Apps>("save_input_rescue_excluded_apps", "apps", store_input_rescue_excluded_apps));
  table.push_back(setter<Apps>("save_input_rescue_screen_ocr_included_apps", "apps",
                               store_input_rescue_screen_ocr_included_apps));
  // Trigger keys and confirm keys share one element type, so the compiler would not notice if
  // their store functions were swapped.
  table.push_back(setter<std::vector<TextExpansionConfirmKey>>("save_snippet_expansion_trigger_keys", "keys",
                                                               store_snippet_expansion_trigger_keys));
  table.push_back(setter<std::vector<TextExpansionConfirmKey>>("save_snippet_suggestion_confirm_keys", "keys",
                                                               store_snippet_suggestion_confirm_keys));
}

void add_readers_and_window(std::vector<CommandBinding>& table) {
  using namespace settings;
  table.push_back(reader("get_settings", load_settings));
  table.push_back(reader("get_display_language", load_display_language));
  table.push_back(reader("get_image_search_settings", load_image_search_settings));
  table.push_back(reader("get_window_size_setting", load_window_size));
  table.push_back(reader("reset_window_size_setting", reset_window_size));
  // Setter builds commands with exactly one argument, so width and height need a binding of their
  // own.
  table.push_back(make_command(
      "save_window_size_setting", kFailure,
      [](SettingsRepository& repository, std::int32_t width, std::int32_t height) {
        return answered(store_window_size(repository, width, height));
      },
      settings_service(), arg<std::int32_t>("width"), arg<std::int32_t>("height")));
  // The page reports the main window's place before each hide; the shell
  // knows when that place is quick paste's and not the main view's.
  table.push_back(with_shell([](std::shared_ptr<summon::Shell> shell) {
    // The body keeps the shared_ptr it was given and passes only a raw pointer on, so the shell
    // cannot be destroyed while the position is being saved. Both coordinates are signed, because
    // a monitor left of or above the primary one has negative positions.
    return make_command(
        "save_window_position_setting", kFailure,
        [shell](SettingsRepository& repository, std::int32_t x, std::int32_t y) {
          return answered(summon::save_main_view_position(shell.get(), repository, x, y));
        },
        settings_service(), arg<std::int32_t>("x"), arg<std::int32_t>("y"));
  }));
  // Body parameters follow the order of the app() and settings_service() entries. The app handle
  // is therefore the first parameter, although the body leaves it unnamed and reads only the
  // repository and the version macro.
  table.push_back(make_command(
      "get_safe_diagnostics", kFailure,
      [](const std::shared_ptr<AppHandle>&, SettingsRepository& repository) {
        return get_safe_diagnostics(repository, MARLOVENT_VERSION);
      },
      app(), settings_service()));
}

}  // namespace

void add_settings_commands(std::vector<CommandBinding>& table, const platform::Platform& platform) {
  add_readers_and_window(table);
  add_switches(table);
  add_choices(table);
  add_numbers(table);
  add_lists(table);

  // Only the address is kept, so the Autostart object must outlive the command table and the
  // handlers in it.
  platform::Autostart* autostart = &platform.autostart;
  // Binds the registry into a function of path and flag, so save_auto_start_enabled can switch
  // autostart without knowing the platform object.
  const settings::AutostartWriter writer = [autostart](const std::filesystem::path& executable, bool enabled) {
    return shell::set_autostart_registry(*autostart, executable, enabled);
  };
  table.push_back(make_command(
      "save_auto_start_enabled", "自動起動を設定できませんでした",
      [writer](SettingsRepository& repository, bool enabled) {
        // The executable path is looked up on each call, not at registration. The writer is passed
        // along with it, so the setting and the registry entry are both handled inside this one
        // function.
        return settings::save_auto_start_enabled(repository, shell::current_executable_path(), writer, enabled);
      },
      settings_service(), arg<bool>("enabled")));
}

}  // namespace marlovent::commands
