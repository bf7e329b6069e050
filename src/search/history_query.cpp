/*
 * Turns one history request into a page of items. The text is trimmed and bounded, the page and
 * filters go into HistoryFilterArgs, and a lease then supplies the one connection used for the
 * settings, the app profile and the search itself. The search mode, together with whether the
 * full-text index is being rebuilt, picks the query function that runs. search_items and
 * list_items are fixed requests sent through the same path, so its limits hold for them too.
 */
#include "search/history_query.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include "privacy/app_keys.h"
#include "history/app_profiles.h"
#include "core/perf_log.h"
#include "core/time.h"
#include "core/utf8.h"
#include "history/store_settings.h"
#include "storage/fts_rebuild.h"
#include "search/hybrid_search.h"
#include "search/indexed_statements.h"
#include "search/search_statements.h"
#include "settings/setting_keys.h"

namespace marlovent::search {
namespace {

std::string_view word_of(bool value) { return value ? "true" : "false"; }

// No cutoff when the filter has no length. A filter of 86400 seconds gives a window of 86400000
// ms, taken off now_ms.
std::optional<std::string> date_cutoff(HistoryDateFilter filter, std::int64_t now_ms) {
  const auto seconds = date_filter_seconds(filter);
  if (!seconds) return std::nullopt;
  const std::int64_t window_ms = *seconds * 1000;
  // Far in the past the cutoff stays at the earliest instant we can write.
  const std::int64_t cutoff =
      now_ms < core::kMinTimestampUnixMs + window_ms ? core::kMinTimestampUnixMs : now_ms - window_ms;
  return core::format_rfc3339_ms(cutoff);
}

// Only listing steers the query; the other two flags are reported in the performance log.
struct SearchPath {
  bool listing = false;
  bool fts_used = false;
  bool fallback_search = false;
};

// Has to stay in step with the dispatch in query_history_items, which switches on the mode again
// by itself. Phrase and Exact report neither flag.
SearchPath choose_path(std::string_view search_text, HistorySearchMode mode, bool rebuild_running) {
  if (search_text.empty()) return {true, false, false};
  switch (mode) {
    case HistorySearchMode::Smart:
    case HistorySearchMode::SemanticOnly: return {false, !rebuild_running, rebuild_running};
    case HistorySearchMode::Partial: return {false, !rebuild_running, rebuild_running};
    case HistorySearchMode::Phrase:
    case HistorySearchMode::Exact: break;
  }
  return {false, false, false};
}

}  // namespace

// Returns a prefix of the argument, cut between code points and without trailing white space; it
// is a view, so the argument's text must outlive it. With a word limit of 1, "ab cd" sets end to 2
// after the b, meets a second word at the c, stops and gives "ab". A word crossing the character
// limit is kept up to that limit.
std::string_view bound_search_text(std::string_view search_text) {
  std::size_t chars = 0;
  std::size_t words = 0;
  bool in_word = false;
  std::size_t end = 0;  // just past the last character kept that is not white space
  // next_code_point moves pos, so the header steps only chars. White space counts towards the
  // character limit as well.
  for (std::size_t pos = 0; pos < search_text.size() && chars < HISTORY_QUERY_MAX_CHARS; ++chars) {
    const bool space = core::is_unicode_whitespace(core::next_code_point(search_text, pos));
    if (space) {
      in_word = false;
      continue;
    }
    // A word is counted at its first character, and the break comes before end moves, so the word
    // over the limit leaves nothing behind.
    if (!in_word && ++words > HISTORY_QUERY_MAX_WORDS) break;
    in_word = true;
    end = pos;
  }
  return search_text.substr(0, end);
}

storage::RepositoryResult<QueryHistoryItemsResult> query_history_items(storage::ClipboardRepository& repository,
                                                                       const QueryHistoryItemsRequest& request,
                                                                       std::string_view page) {
  const std::int64_t now_ms = repository.clock().unix_ms();
  // Trimmed first, so leading white space uses up none of the character limit. The view points
  // into request.query.
  const std::string_view search_text = bound_search_text(core::trim_unicode_whitespace(request.query));
  HistoryFilterArgs args;
  // A limit of 0 becomes 1, and values that are too large are lowered without an error.
  args.limit = std::clamp<std::uint64_t>(request.limit, 1, HISTORY_QUERY_MAX_LIMIT);
  args.offset = std::min(request.offset, HISTORY_QUERY_MAX_OFFSET);
  args.date_cutoff = date_cutoff(request.date_range, now_ms);
  args.pinned_only = request.pinned_only;
  args.ai_category = request.ai_category;

  const bool widely_scanning =
      request.search_mode == HistorySearchMode::Smart || request.search_mode == HistorySearchMode::Partial;
  const std::size_t chars = core::char_count(search_text);
  // Answered before any lock is taken. Empty text passes on, since it means the plain list, and
  // the other modes accept short text.
  if (widely_scanning && chars > 0 && chars <= SHORT_QUERY_MAX_CHARS) {
    QueryHistoryItemsResult skipped;
    skipped.full_search_skipped = true;
    return skipped;
  }

  const core::PerfSpan span = core::start_perf_span("query_history_items");
  // Held until the function returns: connection is a reference obtained from the lease, and every
  // read below uses it.
  auto lease = repository.lock_for_query(!search_text.empty(), page);
  if (!lease) return std::unexpected(std::move(lease.error()));
  storage::Connection& connection = storage::query_lease_connection(*lease);

  auto local_ai = history::read_bool_setting_on(connection, settings::keys::kLocalAiEnabled.key,
                                                settings::keys::kLocalAiEnabled.fallback);
  if (!local_ai) return std::unexpected(std::move(local_ai.error()));
  auto semantic = history::read_bool_setting_on(connection, settings::keys::kSemanticSearchEnabled.key,
                                                settings::keys::kSemanticSearchEnabled.fallback);
  if (!semantic) return std::unexpected(std::move(semantic.error()));
  args.include_local_ai = *local_ai;

  // The profile's default filter replaces only All; a request for Text stays Text whatever the
  // profile says. An app key that normalizes to nothing, or has no profile, changes nothing.
  args.kind = request.kind;
  if (request.active_source_app_key) {
    const std::string app_key = privacy::normalize_app_key(*request.active_source_app_key);
    if (!app_key.empty()) {
      auto profile = history::find_app_clipboard_profile(connection, app_key);
      if (!profile) return std::unexpected(std::move(profile.error()));
      if (*profile) {
        if (request.kind == HistoryKindFilter::All) {
          args.kind = (*profile)->default_filter;
        }
        if ((*profile)->prioritize) args.preferred_app = (*profile)->app_key;
      }
    }
  }

  // Read once, so the logged path and the function chosen below agree even if a rebuild starts or
  // ends meanwhile.
  const bool rebuild_running = storage::fts_rebuild_running().load();
  const SearchPath path = choose_path(search_text, request.search_mode, rebuild_running);
  const std::filesystem::path& images_dir = repository.images_dir();
  ItemsResult items = [&]() -> ItemsResult {
    // Comes before the switch because empty text lists items in every mode.
    if (path.listing) return query_history_items_without_search(connection, images_dir, args);
    switch (request.search_mode) {
      case HistorySearchMode::Smart:
      case HistorySearchMode::SemanticOnly:
        return query_history_items_with_semantic(connection, images_dir, search_text, request.search_mode,
                                                 !rebuild_running, args, *semantic);
      case HistorySearchMode::Exact:
        return query_history_items_with_indexed_exact(connection, images_dir, search_text, !rebuild_running, args);
      case HistorySearchMode::Phrase:
        return query_history_items_with_like(connection, images_dir, search_text, false, args);
      case HistorySearchMode::Partial: break;
    }
    // Only Partial gets here. It stays off the full-text index during a rebuild and matches with
    // LIKE instead.
    if (rebuild_running) return query_history_items_with_like(connection, images_dir, search_text, true, args);
    return query_history_items_with_indexed_fts(connection, images_dir, search_text, args);
  }();
  if (!items) return std::unexpected(std::move(items.error()));

  // Reached only when the query succeeded. filter_kind is the kind after the profile was applied,
  // which can differ from the request's, and the search text itself is not among the fields.
  core::finish_perf_span(span, {{"query_kind", path.listing ? "recent" : "search"},
                                {"filter_kind", std::string(settings::word(args.kind))},
                                {"ai_category", std::string(word(request.ai_category))},
                                {"result_count", std::to_string(items->size())},
                                {"offset", std::to_string(args.offset)},
                                {"fts_used", std::string(word_of(path.fts_used))},
                                {"fallback_search", std::string(word_of(path.fallback_search))},
                                {"search_mode", std::string(settings::word(request.search_mode))},
                                {"local_ai_included", std::string(word_of(args.include_local_ai))}});

  QueryHistoryItemsResult result;
  result.items = std::move(*items);
  return result;
}

// Partial mode skips very short queries, so such a query gives an empty list here, and the
// full_search_skipped mark is dropped.
storage::RepositoryResult<std::vector<history::HistoryItem>> search_items(storage::ClipboardRepository& repository,
                                                                          std::string_view query,
                                                                          std::string_view page) {
  QueryHistoryItemsRequest request;
  request.query = std::string(query);
  request.search_mode = HistorySearchMode::Partial;
  request.limit = SEARCH_ITEMS_DEFAULT_LIMIT;
  auto result = query_history_items(repository, request, page);
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(result->items);
}

// SQLITE_INTERRUPT is SQLite's code for a statement stopped by sqlite3_interrupt. An error without
// an SQLite cause is not a superseded query.
bool is_superseded(const storage::ClipboardRepositoryError& error) {
  const storage::SqliteError* cause = error.sqlite_error();
  return cause != nullptr && cause->primary_code() == SQLITE_INTERRUPT;
}

// The query stays empty, so the Partial mode set here never meets the short-query rule and the
// request runs as a plain list.
QueryHistoryItemsRequest list_items_request() {
  QueryHistoryItemsRequest request;
  request.search_mode = HistorySearchMode::Partial;
  request.limit = SEARCH_ITEMS_DEFAULT_LIMIT;
  return request;
}

storage::RepositoryResult<std::vector<history::HistoryItem>> list_items(storage::ClipboardRepository& repository) {
  auto result = query_history_items(repository, list_items_request());
  if (!result) return std::unexpected(std::move(result.error()));
  // The move is spelled out because items is a member of a local, which a return statement would
  // otherwise copy.
  return std::move(result->items);
}

}  // namespace marlovent::search
