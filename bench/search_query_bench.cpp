// The history query in every search mode at 10,000 and 100,000 items, the
// routes of `partial` and the first search of a process at up to 300,000
// items beside their limit, and a full rebuild of the full-text index. Each
// repetition runs one query, so the median and the p95 statistic are those
// of single queries.
//
//   marlovent_bench --benchmark_filter='BM_Query|BM_PartialRoute|BM_FirstSearch|BM_FtsRebuild'

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "history_generator.h"
#include "core/clock.h"
#include "storage/clipboard_repository.h"
#include "storage/fts_index.h"
#include "search/display_walk.h"
#include "search/history_query.h"
#include "search/indexed_statements.h"
#include "search/search_statements.h"

namespace {

using namespace marlovent;

double p95(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(sorted.size())));
  return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
}

struct ModeQuery {
  search::HistorySearchMode mode;
  const char* query;
};

// Queries that hit a few per cent of the history, as a person types them.
constexpr ModeQuery kQueries[] = {
    {search::HistorySearchMode::Smart, "invoice payment"},
    {search::HistorySearchMode::Partial, "invoice payment"},
    {search::HistorySearchMode::Phrase, "ログインできない"},
    {search::HistorySearchMode::Exact, "weekly report"},
    {search::HistorySearchMode::SemanticOnly, "ログインできない error"},
    // A number a handful of items carry: the full-text hits are few.
    {search::HistorySearchMode::Partial, "73915"},
    {search::HistorySearchMode::Smart, "73915"},
    // One word in a third of the items, and an application label's word.
    {search::HistorySearchMode::Partial, "invoice"},
    {search::HistorySearchMode::Partial, "notepad"},
    // Words too short for the trigram index: beside a long word they are
    // tested on its hits, alone on the whole history.
    {search::HistorySearchMode::Partial, "deploy メモ"},
    {search::HistorySearchMode::Smart, "deploy メモ"},
    {search::HistorySearchMode::Partial, "deploy 72"},
    {search::HistorySearchMode::Partial, "メモ 72"},
    // The first query typing "invoice" sends, and a trigram in a quarter of
    // the texts: one index token whose hits are many and cheap.
    {search::HistorySearchMode::Partial, "inv"},
    {search::HistorySearchMode::Smart, "inv"},
    {search::HistorySearchMode::Partial, "ent"},
};

void BM_Query(benchmark::State& state) {
  const auto items = static_cast<std::size_t>(state.range(0));
  const ModeQuery& mode = kQueries[state.range(1)];
  storage::ClipboardRepository& repository = bench::cached_history(items);
  search::QueryHistoryItemsRequest request;
  request.query = mode.query;
  request.search_mode = mode.mode;
  request.limit = 50;
  std::size_t found = 0;
  for (auto _ : state) {
    auto result = search::query_history_items(repository, request);
    if (!result) {
      state.SkipWithError("query failed");
      break;
    }
    found = result->items.size();
    benchmark::DoNotOptimize(found);
  }
  state.SetLabel(std::string(settings::word(mode.mode)) + " " + mode.query);
  state.counters["items_returned"] = static_cast<double>(found);
}

// `partial` for words many items hold, warm, on the query connection: the
// route without the walk of the list's order (the candidates, the walk over
// gathered hits, the defining statement), the route that estimates and
// walks, the walk forced, and the search as the page asks for it, in
// `partial` and in `smart`. Beside them the limit: the list's order index
// walked newest first, each item's text tested for every word with LIKE,
// until 50 items hold them all (only the ids, and the pinned items left
// out), which no search for a page of 50 newest-first can beat; and the
// same walk led by the pinned items' own, which the list shows first.
constexpr const char* kPartialQueries[] = {"invoice", "invoice payment", "deploy 72", "deploy 会議"};
constexpr const char* kPartialRoutes[] = {"without walk", "estimated", "walk forced", "partial",
                                          "smart",        "limit",     "limit, pinned first"};
constexpr long kLimitRoute = 5;
constexpr long kPinnedLimitRoute = 6;

search::ItemsResult route_without_walk(storage::Connection& connection, const std::filesystem::path& images_dir,
                                       std::string_view text, const search::HistoryFilterArgs& args) {
  auto newest = connection.query_int64("SELECT COALESCE(MAX(id), 0) FROM clipboard_items");
  if (!newest) return storage::database_failure(std::move(newest.error()));
  const std::int64_t max_hits = search::indexed_search_max_hits(*newest, args.offset + args.limit);
  auto walk = search::build_short_word_walk(connection, text, args, max_hits, *newest,
                                            *newest / search::SHORT_WORD_WALK_PART);
  if (!walk) return storage::database_failure(std::move(walk.error()));
  if (*walk) return search::run_search_statement(connection, images_dir, search::OPERATION_WITH_FTS, **walk);
  std::optional<std::string> text_hits;
  auto indexed = search::build_indexed_fts_statement(connection, text, args, max_hits, &text_hits);
  if (!indexed) return storage::database_failure(std::move(indexed.error()));
  const search::SqlStatement statement =
      indexed->has_value() ? std::move(**indexed)
      : text_hits          ? search::build_fts_statement_over_text_hits(text, std::move(*text_hits), args)
                           : search::build_fts_statement(text, args);
  return search::run_search_statement(connection, images_dir, search::OPERATION_WITH_FTS, statement);
}

// The limit's walk of one part of the list, up to `limit` ids; how many it
// found.
storage::SqliteResult<std::size_t> limit_walk(storage::Connection& connection, std::string_view text, bool pinned,
                                              std::size_t limit) {
  std::string sql = pinned ? "SELECT id FROM clipboard_items WHERE pinned_at IS NOT NULL"
                           : "SELECT id FROM clipboard_items INDEXED BY idx_clipboard_items_last_copied_order WHERE "
                             "pinned_at IS NULL";
  const std::vector<std::string> words = search::split_search_words(text);
  for (std::size_t i = 0; i < words.size(); ++i) sql += " AND content LIKE ? ESCAPE '\\'";
  sql += pinned ? " ORDER BY pinned_at DESC, last_copied_at DESC, id DESC LIMIT "
                : " ORDER BY last_copied_at DESC, id DESC LIMIT ";
  sql += std::to_string(limit);
  auto statement = connection.prepare_cached(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (auto bound = statement->bind(static_cast<int>(i + 1), search::escape_like_pattern(words[i])); !bound) {
      return std::unexpected(std::move(bound.error()));
    }
  }
  std::size_t found = 0;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    ++found;
  }
  return found;
}

search::QueryHistoryItemsRequest page_request(const char* query, search::HistorySearchMode mode) {
  search::QueryHistoryItemsRequest request;
  request.query = query;
  request.search_mode = mode;
  request.limit = 50;
  return request;
}

// One route's answer on the repository; false on a failure.
bool run_route(storage::ClipboardRepository& repository, const char* query, long route, std::size_t& found) {
  if (route == 3 || route == 4) {
    auto result = search::query_history_items(
        repository,
        page_request(query, route == 3 ? search::HistorySearchMode::Partial : search::HistorySearchMode::Smart));
    if (!result) return false;
    found = result->items.size();
    return true;
  }
  auto lease = repository.lock_for_query(true);
  if (!lease) return false;
  storage::Connection& connection = storage::query_lease_connection(*lease);
  if (route == kLimitRoute || route == kPinnedLimitRoute) {
    found = 0;
    if (route == kPinnedLimitRoute) {
      auto pinned = limit_walk(connection, query, true, 50);
      if (!pinned) return false;
      found = *pinned;
    }
    if (found < 50) {
      auto ids = limit_walk(connection, query, false, 50 - found);
      if (!ids) return false;
      found += *ids;
    }
    return true;
  }
  search::HistoryFilterArgs args;
  args.limit = 50;
  auto items = route == 0 ? route_without_walk(connection, repository.images_dir(), query, args)
               : route == 1
                   ? search::query_history_items_with_indexed_fts(connection, repository.images_dir(), query, args)
                   : search::run_search_statement(connection, repository.images_dir(), search::OPERATION_WITH_FTS,
                                                  search::build_display_walk_statement(query, args));
  if (!items) return false;
  found = items->size();
  return true;
}

void BM_PartialRoute(benchmark::State& state) {
  storage::ClipboardRepository& repository = bench::cached_history(static_cast<std::size_t>(state.range(0)));
  const char* query = kPartialQueries[state.range(1)];
  const long route = state.range(2);
  std::size_t found = 0;
  for (auto _ : state) {
    if (!run_route(repository, query, route, found)) {
      state.SkipWithError("query failed");
      break;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetLabel(std::string(kPartialRoutes[route]) + " " + query);
  state.counters["items_returned"] = static_cast<double>(found);
}

void partial_route_arguments(benchmark::internal::Benchmark* b) {
  for (const long items : {10'000L, 100'000L, 300'000L}) {
    for (long query = 0; query < static_cast<long>(std::size(kPartialQueries)); ++query) {
      for (long route = 0; route < static_cast<long>(std::size(kPartialRoutes)); ++route) {
        b->Args({items, query, route});
      }
    }
  }
}

BENCHMARK(BM_PartialRoute)
    ->Apply(partial_route_arguments)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(40)
    ->ComputeStatistics("p95", p95)
    ->ReportAggregatesOnly(true);

// The first search of a process: each repetition opens the store afresh on
// the same file (new connections, nothing cached in SQLite, statements not
// yet prepared; the system's file cache stays warm) and times only the
// search, as the page asks for it, and the limit on such a connection.
constexpr long kFreshRoutes[] = {3, 4, kLimitRoute, kPinnedLimitRoute};

void BM_FirstSearch(benchmark::State& state) {
  storage::ClipboardRepository& cached = bench::cached_history(static_cast<std::size_t>(state.range(0)));
  const char* query = kPartialQueries[state.range(1)];
  const long route = kFreshRoutes[state.range(2)];
  core::RealClock clock;
  std::size_t found = 0;
  for (auto _ : state) {
    auto opened = storage::open_clipboard_repository(cached.database_path(), clock);
    if (!opened) {
      state.SkipWithError("cannot open the store");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool ran = run_route(*opened, query, route, found);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!ran) {
      state.SkipWithError("query failed");
      break;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetLabel(std::string(kPartialRoutes[route]) + " " + query);
  state.counters["items_returned"] = static_cast<double>(found);
}

void first_search_arguments(benchmark::internal::Benchmark* b) {
  for (const long items : {10'000L, 100'000L, 300'000L}) {
    for (long query = 0; query < static_cast<long>(std::size(kPartialQueries)); ++query) {
      for (long route = 0; route < static_cast<long>(std::size(kFreshRoutes)); ++route) {
        b->Args({items, query, route});
      }
    }
  }
}

BENCHMARK(BM_FirstSearch)
    ->Apply(first_search_arguments)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ComputeStatistics("p95", p95)
    ->ReportAggregatesOnly(true);

void BM_FtsRebuild(benchmark::State& state) {
  storage::ClipboardRepository& repository = bench::cached_history(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto guard = repository.lock();
    if (!guard || !storage::run_fts_rebuild_batch(**guard)) {
      state.SkipWithError("rebuild failed");
      break;
    }
  }
}

void query_arguments(benchmark::internal::Benchmark* b) {
  for (const long items : {10'000L, 100'000L}) {
    for (long mode = 0; mode < static_cast<long>(std::size(kQueries)); ++mode) b->Args({items, mode});
  }
}

BENCHMARK(BM_Query)
    ->Apply(query_arguments)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(40)
    ->ComputeStatistics("p95", p95)
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_FtsRebuild)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
