// The history query in every search mode at 10,000 and 100,000 items, and a
// full rebuild of the full-text index. Each repetition runs one query, so
// the median and the p95 statistic are those of single queries.
//
//   marlovent_bench --benchmark_filter='BM_Query|BM_FtsRebuild'

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "history_generator.h"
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
// walks, and the walk forced, which is as fast as a page of 50 can be found.
constexpr const char* kPartialQueries[] = {"invoice", "invoice payment", "deploy 72", "deploy 会議"};
constexpr const char* kPartialRoutes[] = {"without walk", "estimated", "walk forced"};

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

void BM_PartialRoute(benchmark::State& state) {
  storage::ClipboardRepository& repository = bench::cached_history(static_cast<std::size_t>(state.range(0)));
  const char* query = kPartialQueries[state.range(1)];
  const long route = state.range(2);
  search::HistoryFilterArgs args;
  args.limit = 50;
  std::size_t found = 0;
  for (auto _ : state) {
    auto lease = repository.lock_for_query(true);
    if (!lease) {
      state.SkipWithError("no query connection");
      break;
    }
    storage::Connection& connection = storage::query_lease_connection(*lease);
    auto items = route == 0 ? route_without_walk(connection, repository.images_dir(), query, args)
                 : route == 1
                     ? search::query_history_items_with_indexed_fts(connection, repository.images_dir(), query, args)
                     : search::run_search_statement(connection, repository.images_dir(), search::OPERATION_WITH_FTS,
                                                    search::build_display_walk_statement(query, args));
    if (!items) {
      state.SkipWithError("query failed");
      break;
    }
    found = items->size();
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
