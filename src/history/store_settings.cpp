#include "history/store_settings.h"

#include <limits>

#include "settings/setting_readers.h"
#include "settings/value_forms.h"

namespace marlovent::history {

storage::RepositoryResult<std::optional<std::string>> read_setting_text(storage::Connection& connection,
                                                                        std::string_view key) {
  // Read several times by every search and listing.
  auto statement = connection.prepare_cached("SELECT value FROM app_settings WHERE key = ?1");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_text(1, key); !bound) return storage::database_failure(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return storage::database_failure(std::move(row.error()));
  if (!*row) return std::optional<std::string>{};
  // The column is declared TEXT NOT NULL; anything else stored there reads
  // as its text form, since no stored value may fail a getter.
  if (statement->column_is_null(0)) return std::optional<std::string>{};
  return std::optional<std::string>(statement->column_text(0));
}

bool parse_bool_setting(const std::optional<std::string>& text, bool default_value) {
  return settings::parse_bool_setting(text ? std::optional<std::string_view>(*text) : std::nullopt, default_value);
}

storage::RepositoryResult<bool> read_bool_setting_on(storage::Connection& connection, std::string_view key,
                                                     bool default_value) {
  auto text = read_setting_text(connection, key);
  if (!text) return std::unexpected(std::move(text.error()));
  return parse_bool_setting(*text, default_value);
}

storage::RepositoryResult<bool> read_store_bool_setting(storage::ClipboardRepository& repository,
                                                        std::string_view key, bool default_value) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  return read_bool_setting_on(**guard, key, default_value);
}

// The store keeps its own value type (a 64-bit count, as its statements
// bind it) but the words are the settings' own.
HistoryRetentionLimit parse_history_retention_limit(std::string_view text) {
  const settings::HistoryRetentionLimit parsed = settings::parse_history_retention_limit(text);
  if (!parsed.count) return HistoryRetentionLimit::unlimited();
  return HistoryRetentionLimit::items(*parsed.count);
}

std::string history_retention_limit_word(const HistoryRetentionLimit& limit) {
  if (limit.is_unlimited()) return settings::write_history_retention_limit(settings::HistoryRetentionLimit::unlimited());
  const std::uint64_t count = *limit.count;
  return settings::write_history_retention_limit(settings::HistoryRetentionLimit::items(
      count <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(count) : 1000));
}

}  // namespace marlovent::history
