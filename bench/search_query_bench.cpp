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
#include "search/history_query.h"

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
