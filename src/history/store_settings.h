#pragma once

// The settings that steer saving and listing, read by the history store
// itself over its own connection (never through the settings service), so a
// change applies at the next save or listing. Every stored text is accepted:
// what does not parse gives the key's default.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/clipboard_repository.h"

namespace marlovent::history {

// "SELECT value FROM app_settings WHERE key = ?1": the first row's value,
// none when there is no row or the value is NULL. The caller holds the lock.
storage::RepositoryResult<std::optional<std::string>> read_setting_text(storage::Connection& connection,
                                                                        std::string_view key);

// Trimmed (Unicode white space), ASCII lower-cased; "1"/"true" true,
// "0"/"false" false, anything else (or no text) the default.
bool parse_bool_setting(const std::optional<std::string>& text, bool default_value);

// A switch read over the locked connection with its default.
storage::RepositoryResult<bool> read_bool_setting_on(storage::Connection& connection, std::string_view key,
                                                     bool default_value);
// The same, taking and releasing the store's mutex around the one read.
storage::RepositoryResult<bool> read_store_bool_setting(storage::ClipboardRepository& repository,
                                                        std::string_view key, bool default_value);

// The retention limit: unlimited (no count) or a number of items.
struct HistoryRetentionLimit {
  std::optional<std::uint64_t> count;  // none: unlimited

  static HistoryRetentionLimit unlimited() { return {}; }
  static HistoryRetentionLimit items(std::uint64_t n) { return {n}; }
  bool is_unlimited() const { return !count.has_value(); }
  friend bool operator==(const HistoryRetentionLimit&, const HistoryRetentionLimit&) = default;
};

// Trimmed, case kept: exactly "unlimited", "100", "500", "5000" (and
// "1000"); everything else 1000.
HistoryRetentionLimit parse_history_retention_limit(std::string_view text);
// "unlimited", "100", "500", "5000", and "1000" for any other count.
std::string history_retention_limit_word(const HistoryRetentionLimit& limit);

}  // namespace marlovent::history
