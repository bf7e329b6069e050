#pragma once

// The privacy rules the history store applies: whether a capture may be
// stored at all (the save gate), and which listed items carry a risk reason
// or are shown only by a masked preview. The settings are read straight
// from app_settings over the store's connection.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/item_records.h"
#include "storage/clipboard_repository.h"

namespace marlovent::history {

inline constexpr std::string_view PRIVATE_APP_PROFILE_REASON = "private app profile";

enum class PrivacySensitiveAction { Ignore, Mask, Save };

struct PrivacySettings {
  bool protection_enabled = true;
  PrivacySensitiveAction sensitive_action = PrivacySensitiveAction::Ignore;
};

struct PrivacyAssessment {
  std::optional<std::string> risk_reason;
  std::optional<std::string> masked_preview;
  bool masked = false;
  friend bool operator==(const PrivacyAssessment&, const PrivacyAssessment&) = default;
};

// After trimming, exactly "mask" or "save"; anything else (or none) ignore.
PrivacySensitiveAction parse_privacy_sensitive_action(const std::optional<std::string>& text);

// Over the locked connection.
storage::RepositoryResult<PrivacySensitiveAction> read_privacy_sensitive_action(storage::Connection& connection);
storage::RepositoryResult<PrivacySettings> load_privacy_settings(storage::Connection& connection);
// privacy_excluded_source_apps as a normalised key list; unreadable: empty.
storage::RepositoryResult<std::vector<std::string>> read_excluded_source_apps(storage::Connection& connection);

// No source: false; a built-in password manager: true without reading
// settings; else the excluded list (read under the store's mutex).
storage::RepositoryResult<bool> is_excluded_source_app(storage::ClipboardRepository& repository,
                                                       const std::optional<std::string>& source_app);

// The save gate of text and rich text (true: do not store). Takes the
// store's mutex once per read; the caller must not hold it.
storage::RepositoryResult<bool> should_ignore_for_privacy(storage::ClipboardRepository& repository,
                                                          std::string_view text,
                                                          const std::optional<std::string>& source_app);

PrivacyAssessment assess_item_privacy(history::ClipboardItemKind kind, std::string_view content,
                                      bool source_private, const PrivacySettings& settings);

// One-time codes and PINs: 4 to 8 ASCII digits once ASCII white space (not
// the vertical tab) and hyphens are removed.
bool is_short_numeric_code(std::string_view text);

}  // namespace marlovent::history
