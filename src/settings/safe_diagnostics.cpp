/*
 * Condenses the full settings into a smaller record for diagnostics and adds the time, the
 * application version and the platform the program was built for. get_safe_diagnostics drives the
 * work: it loads the settings, passes them to build_safe_diagnostics_settings and fills the outer
 * record, which to_json_value can then encode. The builder works from its argument alone and
 * doesn't touch the repository.
 */
#include "settings/safe_diagnostics.h"

#include "core/time.h"
#include "settings/load_settings.h"
#include "settings/settings_commands.h"

namespace marlovent::settings {
// A member that isn't assigned here keeps its initializer from the struct and would be reported as
// if it were the user's choice. A new member therefore needs its line here as well as its entry in
// describe.
SafeDiagnosticsSettings build_safe_diagnostics_settings(const AppSettings& s) {
  SafeDiagnosticsSettings d;
  // Reports only whether a shortcut is set; the shortcut itself stays behind.
  d.launch_shortcut_configured = s.launch_shortcut.has_value();
  d.quick_paste_shortcut_configured = s.quick_paste_shortcut.has_value();
  d.open_position_mode = s.open_position_mode;
  d.history_retention_limit = s.history_retention_limit;
  d.privacy_protection_enabled = s.privacy_protection_enabled;
  d.privacy_sensitive_action = s.privacy_sensitive_action;
  // Only the length of the list is taken, so three excluded applications are reported as 3 without
  // their names.
  d.custom_privacy_exclusion_count = s.privacy_excluded_source_apps.size();
  d.app_clipboard_profile_count = s.app_clipboard_profiles.size();
  d.auto_start_enabled = s.auto_start_enabled;
  d.file_history_enabled = s.file_history_enabled;
  d.rich_text_history_enabled = s.rich_text_history_enabled;
  d.shortcut_type_to_search_enabled = s.shortcut_type_to_search_enabled;
  d.shortcut_key_repeat_select_enabled = s.shortcut_key_repeat_select_enabled;
  d.update_check_on_startup_enabled = s.update_check_on_startup_enabled;
  d.snippet_expansion_enabled = s.snippet_expansion_enabled;
  d.snippet_expansion_prefix = s.snippet_expansion_prefix;
  d.snippet_expansion_trigger_keys = s.snippet_expansion_trigger_keys;
  d.snippet_expansion_app_override_count = s.snippet_expansion_app_overrides.size();
  d.snippet_expansion_clipboard_restore = s.snippet_expansion_clipboard_restore;
  d.snippet_suggestion_enabled = s.snippet_suggestion_enabled;
  d.snippet_suggestion_min_chars = s.snippet_suggestion_min_chars;
  d.snippet_suggestion_max_items = s.snippet_suggestion_max_items;
  d.snippet_suggestion_confirm_keys = s.snippet_suggestion_confirm_keys;
  d.snippet_suggestion_show_preview = s.snippet_suggestion_show_preview;
  d.snippet_suggestion_use_space_to_expand_exact_match = s.snippet_suggestion_use_space_to_expand_exact_match;
  d.local_ai_enabled = s.local_ai_enabled;
  d.local_ai_paused = s.local_ai_paused;
  d.local_ai_pause_on_battery_enabled = s.local_ai_pause_on_battery_enabled;
  d.local_ai_pause_on_high_load_enabled = s.local_ai_pause_on_high_load_enabled;
  d.local_ai_unload_after_idle_minutes = s.local_ai_unload_after_idle_minutes;
  d.semantic_search_enabled = s.semantic_search_enabled;
  d.semantic_search_default_mode = s.semantic_search_default_mode;
  // The nested group is flattened: its members gain the input_rescue_ prefix, and its two
  // application lists shrink to counts.
  const InputRescueSettings& r = s.input_rescue;
  d.input_rescue_enabled = r.enabled;
  d.input_rescue_interval_seconds = r.interval_seconds;
  d.input_rescue_min_content_chars = r.min_content_chars;
  d.input_rescue_retention_days = r.retention_days;
  d.input_rescue_max_storage_mb = r.max_storage_mb;
  d.input_rescue_excluded_app_count = r.excluded_apps.size();
  d.input_rescue_screen_ocr_enabled = r.screen_ocr_enabled;
  d.input_rescue_screen_ocr_interval_seconds = r.screen_ocr_interval_seconds;
  d.input_rescue_screen_ocr_retention_days = r.screen_ocr_retention_days;
  d.input_rescue_screen_ocr_max_storage_mb = r.screen_ocr_max_storage_mb;
  d.input_rescue_screen_ocr_included_app_count = r.screen_ocr_included_apps.size();
  return d;
}

core::Json to_json_value(const SafeDiagnosticsSettings& d) { return core::encode_record(d); }

core::Json to_json_value(const SafeDiagnostics& diagnostics) { return core::encode_record(diagnostics); }

// The preprocessor decides this for the build target; the running system isn't asked. The view
// points at a string literal and stays valid for the whole run.
std::string_view build_os_name() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

// In each test the first macro comes from GCC and Clang, the second from MSVC. An x86_64 build run
// under emulation on an ARM machine still reports x86_64.
std::string_view build_arch_name() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#else
  return "unknown";
#endif
}

core::Expected<SafeDiagnostics, std::string> get_safe_diagnostics(storage::SettingsRepository& repository,
                                                                 std::string_view app_version) {
  auto settings = load_settings(repository);
  // The repository's own error is replaced by a fixed message, so the caller can't tell one cause
  // from another.
  if (!settings) return std::unexpected(std::string(kSettingsFailureMessage));
  // Filled by position: the first four members are all strings, so a swapped pair would still
  // compile. The time is taken after the settings have been read.
  return SafeDiagnostics{core::now_rfc3339_ms(repository.clock()), std::string(app_version),
                         std::string(build_os_name()), std::string(build_arch_name()),
                         build_safe_diagnostics_settings(*settings)};
}

}  // namespace marlovent::settings
