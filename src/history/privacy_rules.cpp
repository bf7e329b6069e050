/*
 * Decides at save time whether a text is kept out of the history, and at listing time how a stored
 * item is flagged or masked. The save gate looks at the source application first and the text
 * second, and only a secret-looking text makes it read the action setting. assess_item_privacy
 * touches no database: it works from a PrivacySettings value, such as load_privacy_settings
 * returns. A failed read is passed up as an error and does not turn into a yes or no.
 */
#include "history/privacy_rules.h"

#include "privacy/app_keys.h"
#include "privacy/secret_like.h"
#include "core/utf8.h"
#include "history/save_gate.h"
#include "history/store_settings.h"
#include "settings/list_settings.h"

namespace marlovent::history {

// The match is case-sensitive: " mask " gives Mask, while "Mask" falls through to Ignore, the
// strictest choice at the save gate.
PrivacySensitiveAction parse_privacy_sensitive_action(const std::optional<std::string>& text) {
  if (!text) return PrivacySensitiveAction::Ignore;
  const std::string_view word = core::trim_unicode_whitespace(*text);
  if (word == "mask") return PrivacySensitiveAction::Mask;
  if (word == "save") return PrivacySensitiveAction::Save;
  return PrivacySensitiveAction::Ignore;
}

storage::RepositoryResult<PrivacySensitiveAction> read_privacy_sensitive_action(storage::Connection& connection) {
  auto text = history::read_setting_text(connection, "privacy_sensitive_action");
  if (!text) return std::unexpected(std::move(text.error()));
  return parse_privacy_sensitive_action(*text);
}

storage::RepositoryResult<PrivacySettings> load_privacy_settings(storage::Connection& connection) {
  auto enabled = history::read_bool_setting_on(connection, "privacy_protection_enabled", true);
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  auto action = read_privacy_sensitive_action(connection);
  if (!action) return std::unexpected(std::move(action.error()));
  return PrivacySettings{*enabled, *action};
}

storage::RepositoryResult<std::vector<std::string>> read_excluded_source_apps(storage::Connection& connection) {
  auto text = history::read_setting_text(connection, "privacy_excluded_source_apps");
  if (!text) return std::unexpected(std::move(text.error()));
  return settings::read_app_key_list(*text ? std::optional<std::string_view>(**text) : std::nullopt, {});
}

storage::RepositoryResult<bool> is_excluded_source_app(storage::ClipboardRepository& repository,
                                                       const std::optional<std::string>& source_app) {
  if (!source_app) return false;
  if (privacy::is_password_manager_app(*source_app)) return true;
  std::vector<std::string> excluded;
  {
    // The guard lives only in this block: the list is moved out and the mutex is free again before
    // the comparison.
    auto guard = repository.lock();
    if (!guard) return std::unexpected(std::move(guard.error()));
    auto list = read_excluded_source_apps(**guard);
    if (!list) return std::unexpected(std::move(list.error()));
    excluded = std::move(*list);
  }
  return privacy::app_key_list_contains(*source_app, excluded);
}

storage::RepositoryResult<bool> should_ignore_for_privacy(storage::ClipboardRepository& repository,
                                                          std::string_view text,
                                                          const std::optional<std::string>& source_app) {
  auto enabled = history::read_bool_setting(repository);
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  if (!*enabled) return false;
  auto excluded = is_excluded_source_app(repository, source_app);
  if (!excluded) return std::unexpected(std::move(excluded.error()));
  if (*excluded) return true;
  // The scan comes before the lock, so text that does not look secret never takes the mutex for
  // the action setting.
  if (!privacy::detect_secret_like(text)) return false;
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto action = read_privacy_sensitive_action(**guard);
  if (!action) return std::unexpected(std::move(action.error()));
  // Mask and Save both let the text be stored; they differ in what assess_item_privacy makes of it
  // later.
  return *action == PrivacySensitiveAction::Ignore;
}

PrivacyAssessment assess_item_privacy(history::ClipboardItemKind kind, std::string_view content,
                                      bool source_private, const PrivacySettings& settings) {
  using history::ClipboardItemKind;
  // Image and file content is not scanned and gets no preview; a private source alone gives a
  // reason.
  if (kind == ClipboardItemKind::image || kind == ClipboardItemKind::file) {
    if (source_private) return {std::string(PRIVATE_APP_PROFILE_REASON), std::nullopt, false};
    return {};
  }
  // A private source outranks the switch: its items are assessed even with protection off.
  if (!settings.protection_enabled && !source_private) return {};
  if (auto reason = privacy::detect_secret_like(content)) {
    // With Save or Ignore the reason and preview are still filled in, but masked stays false
    // unless the source is private.
    const bool masked = source_private || settings.sensitive_action == PrivacySensitiveAction::Mask;
    return {std::move(reason), privacy::mask_secret_like_preview(content), masked};
  }
  if (source_private) return {std::string(PRIVATE_APP_PROFILE_REASON), privacy::mask_secret_like_preview(content), true};
  return {};
}

// Stops at the first other character, so "12a4" fails; "12-34 56" counts six digits and passes; an
// empty text ends with zero digits and fails.
bool is_short_numeric_code(std::string_view text) {
  std::size_t digits = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '-') continue;
    if (c < '0' || c > '9') return false;
    ++digits;
  }
  return digits >= 4 && digits <= 8;
}

}  // namespace marlovent::history
