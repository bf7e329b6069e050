/*
 * Proposes unpinned items that are used often enough to be worth pinning, and records when a
 * proposal is dismissed. One query ranks candidates from the usage counters, then each row is
 * mapped and its text checked in code until enough are accepted. Only the accepted items are
 * completed from their child tables. Dismissal writes a timestamp into the same usage table, and
 * the candidate query skips rows that have one.
 */
#include "history/pin_suggestions.h"

#include <algorithm>
#include <array>

#include "history/privacy_rules.h"
#include "privacy/secret_like.h"
#include "core/time.h"
#include "core/utf8.h"
#include "history/item_reader.h"

namespace marlovent::history {
namespace {

using storage::database_failure;

constexpr std::int64_t kDayMs = 86'400'000;
// This is 2,592,000,000 ms, more than a signed 32-bit integer holds, so the window arithmetic has
// to stay 64-bit.
constexpr std::int64_t kUsageWindowMs = 30 * kDayMs;
constexpr std::int64_t kRecentWindowMs = 7 * kDayMs;
constexpr std::int64_t kRecencyBonus = 8;
constexpr std::int64_t kMinimumTotalUses = 5;
constexpr std::int64_t kMinimumUseDates = 3;
// The text checks run after the SQL LIMIT, so the query fetches spare rows to replace refused
// ones.
constexpr std::uint64_t kRowsPerSuggestion = 4;
constexpr std::size_t kMinTextChars = 6;
constexpr std::size_t kMaxTextChars = 8000;
constexpr std::array<std::string_view, 7> kRefusedWords = {"password", "passwd", "token", "api_key",
                                                           "apikey",   "secret", "bearer"};

// What a suggestion reads after the history row.
constexpr std::string_view kSuggestionColumns =
    "(usage.paste_count + usage.copy_count + usage.drag_paste_count) AS total_use_count, usage.used_date_count, "
    "usage.last_used_at, (usage.paste_count + usage.copy_count + usage.drag_paste_count) * 2 + "
    "usage.used_date_count * 5 + CASE WHEN usage.last_used_at >= ?2 THEN ?3 ELSE 0 END AS suggestion_score";
constexpr storage::SelectColumns kSuggestion(kSuggestionColumns);
// The history row fills columns 0 to 21, so the suggestion's own columns start at 22. The
// positions found by kSuggestion count from 0 and need this offset.
constexpr int kFirstSuggestionColumn = static_cast<int>(HISTORY_ROW_COLUMN_COUNT);

// The history columns must come first, because the row mapper reads them from the start of the
// row. Parameters ?2 and ?3 sit in the column list and the others in the conditions, so the
// binding order in suggest_pins has to match both parts.
std::string candidate_query() {
  const std::string total = "(usage.paste_count + usage.copy_count + usage.drag_paste_count)";
  std::string sql = "SELECT ";
  sql += history_row_columns("ci", true);
  sql += ", ";
  sql += kSuggestionColumns;
  sql +=
      " FROM clipboard_usage_stats AS usage JOIN clipboard_items AS ci ON ci.id = "
      "usage.item_id WHERE ci.pinned_at IS NULL AND usage.pin_suggestion_dismissed_at IS NULL AND "
      "usage.last_used_at >= ?1 AND ";
  sql += total;
  sql +=
      " >= ?4 AND usage.used_date_count >= ?5 ORDER BY suggestion_score DESC, usage.last_used_at DESC, "
      "ci.last_copied_at DESC LIMIT ?6";
  return sql;
}

storage::RepositoryResult<PinSuggestion> map_pin_suggestion_row(const storage::Statement& row,
                                                                const history::PrivacySettings& privacy,
                                                                const std::filesystem::path& images_dir) {
  auto item = map_history_item_row(row, privacy, images_dir);
  if (!item) return std::unexpected(std::move(item.error()));
  PinSuggestion suggestion;
  suggestion.item = std::move(*item);
  auto total = row.get_int64(kFirstSuggestionColumn + kSuggestion["total_use_count"]);
  if (!total) return database_failure(std::move(total.error()));
  auto dates = row.get_int64(kFirstSuggestionColumn + kSuggestion["used_date_count"]);
  if (!dates) return database_failure(std::move(dates.error()));
  // A plain text read is enough although the column can be NULL: the query's last_used_at >= ?1 is
  // not true for NULL, so such rows never arrive here.
  auto last_used = row.get_text(kFirstSuggestionColumn + kSuggestion["last_used_at"]);
  if (!last_used) return database_failure(std::move(last_used.error()));
  auto score = row.get_int64(kFirstSuggestionColumn + kSuggestion["suggestion_score"]);
  if (!score) return database_failure(std::move(score.error()));
  suggestion.total_use_count = *total;
  suggestion.used_date_count = *dates;
  suggestion.last_used_at = std::move(*last_used);
  suggestion.score = *score;
  return suggestion;
}

// Texts a person keeps reusing can still be codes, passwords or tokens,
// which must never be proposed for keeping at the top of the list.
bool acceptable_suggestion(const HistoryItem& item) {
  // These kinds skip the text checks altogether; the usage thresholds alone decide about them.
  if (item.item_kind == ClipboardItemKind::image || item.item_kind == ClipboardItemKind::file) return true;
  const std::string_view text = core::trim_unicode_whitespace(item.content);
  const std::size_t chars = core::char_count(text);
  // Length is counted in characters after trimming, and both limits are inclusive: "  abcdef "
  // counts as 6 and passes this check.
  if (chars < kMinTextChars || chars > kMaxTextChars) return false;
  if (history::is_short_numeric_code(text)) return false;
  // Words are matched anywhere in the text and without regard to ASCII case, so "Token ring" is
  // refused too. The detector below gets the text in its original case.
  const std::string lower = core::ascii_lower(text);
  for (const std::string_view word : kRefusedWords) {
    if (lower.find(word) != std::string::npos) return false;
  }
  return !privacy::detect_secret_like(text).has_value();
}

}  // namespace

core::Json to_json_value(const PinSuggestion& suggestion) { return core::encode_record(suggestion); }

storage::RepositoryResult<std::vector<PinSuggestion>> suggest_pins(storage::ClipboardRepository& repository,
                                                                   std::uint64_t limit) {
  const std::int64_t now = repository.clock().unix_ms();
  const std::string since_30 = core::format_rfc3339_ms(now - kUsageWindowMs);
  const std::string since_7 = core::format_rfc3339_ms(now - kRecentWindowMs);
  // A limit of 0 is raised to 1, and larger requests are cut to the maximum.
  const std::uint64_t wanted = std::clamp<std::uint64_t>(limit, 1, PIN_SUGGESTION_MAX_LIMIT);

  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  // Loaded once under the lock, so all rows are mapped with the same settings.
  auto privacy = history::load_privacy_settings(connection);
  if (!privacy) return std::unexpected(std::move(privacy.error()));
  auto statement = connection.prepare(candidate_query());
  if (!statement) return database_failure(std::move(statement.error()));
  // The values go to ?1 through ?6 in this order. For 5 wanted suggestions the last one is 5 * 4 =
  // 20 rows.
  auto bound = statement->bind_all(since_30, since_7, kRecencyBonus, kMinimumTotalUses, kMinimumUseDates,
                                   wanted * kRowsPerSuggestion);
  if (!bound) return database_failure(std::move(bound.error()));

  std::vector<PinSuggestion> accepted;
  // Rows arrive best score first, so stopping early keeps the best accepted ones. If the fetched
  // rows run out first, the result is shorter than asked for, possibly empty.
  while (accepted.size() < wanted) {
    auto row = statement->step();
    if (!row) return database_failure(std::move(row.error()));
    if (!*row) break;
    auto suggestion = map_pin_suggestion_row(*statement, *privacy, repository.images_dir());
    if (!suggestion) return std::unexpected(std::move(suggestion.error()));
    if (acceptable_suggestion(suggestion->item)) accepted.push_back(std::move(*suggestion));
  }

  // The completion step works on a vector of items, so they are moved out, completed as one batch
  // and moved back by index. This relies on the batch keeping its size and order.
  std::vector<HistoryItem> items;
  items.reserve(accepted.size());
  for (auto& suggestion : accepted) items.push_back(std::move(suggestion.item));
  if (auto completed = complete_history_items(connection, items); !completed) {
    return std::unexpected(std::move(completed.error()));
  }
  for (std::size_t i = 0; i < accepted.size(); ++i) accepted[i].item = std::move(items[i]);
  return accepted;
}

storage::RepositoryResult<void> dismiss_pin_suggestion_for_item(storage::ClipboardRepository& repository,
                                                                std::int64_t id) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  const std::string now = core::now_rfc3339_ms(repository.clock());
  // An item without usage gets a new row with zero counters just to hold the dismissal. For an
  // existing row only the dismissal time changes, so its counts and last use are kept; dismissing
  // again replaces the time.
  auto statement = (*guard)->prepare(
      "INSERT INTO clipboard_usage_stats (item_id, paste_count, copy_count, drag_paste_count, last_used_at, "
      "used_date_count, last_used_date, pin_suggestion_dismissed_at) VALUES (?1, 0, 0, 0, NULL, 0, NULL, ?2) "
      "ON CONFLICT(item_id) DO UPDATE SET pin_suggestion_dismissed_at = excluded.pin_suggestion_dismissed_at");
  if (!statement) return database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(id, now); !bound) return database_failure(std::move(bound.error()));
  if (auto ran = statement->run(); !ran) return database_failure(std::move(ran.error()));
  return {};
}

}  // namespace marlovent::history
