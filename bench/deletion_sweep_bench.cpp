// Deleting 1,000 items one by one from a 100,000-item history, with the
// pass that takes deleted text out of the files (index merge and WAL
// checkpoint) on and off. "delete" is the wall time of the 1,000 deletions;
// "sweep" the one pass the burst leaves pending, run at the end. The
// iteration's own time includes building the history; read the counters.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/clock.h"
#include "history/delete_history.h"
#include "history_generator.h"
#include "storage/clipboard_repository.h"

namespace {

using namespace marlovent;
using Clock = std::chrono::steady_clock;

std::vector<std::int64_t> newest_ids(storage::ClipboardRepository& repository, int count) {
  std::vector<std::int64_t> ids;
  auto guard = repository.lock();
  if (!guard) return ids;
  auto statement = (*guard)->prepare("SELECT id FROM clipboard_items ORDER BY id DESC LIMIT ?1");
  if (!statement || !statement->bind_int64(1, count)) return ids;
  while (true) {
    auto row = statement->step();
    if (!row || !*row) break;
    ids.push_back(statement->column_int64(0));
  }
  return ids;
}

void BM_DeleteOneByOne(benchmark::State& state) {
  const bool sweep_on = state.range(0) != 0;
  double delete_seconds = 0;
  double sweep_seconds = 0;
  for (auto _ : state) {
    bench::BenchFolder folder;
    core::VirtualClock clock(1'767'225'600'000);
    auto opened = storage::open_clipboard_repository(folder.path() / "marlovent.sqlite3", clock);
    if (!opened || !bench::generate_history(*opened, bench::HistoryShape{.items = 100'000})) {
      state.SkipWithError("no history");
      return;
    }
    storage::ClipboardRepository& repository = *opened;
    // A long delay: the burst leaves one pass pending, timed on its own.
    repository.set_deletion_sweep(sweep_on ? std::optional(std::chrono::milliseconds(60'000)) : std::nullopt);
    const auto ids = newest_ids(repository, 1000);

    const auto start = Clock::now();
    for (const std::int64_t id : ids) benchmark::DoNotOptimize(history::delete_history_item(repository, id));
    const auto deleted = Clock::now();
    repository.flush_deletion_sweep();
    const auto swept = Clock::now();
    delete_seconds += std::chrono::duration<double>(deleted - start).count();
    sweep_seconds += std::chrono::duration<double>(swept - deleted).count();
  }
  state.counters["delete_s"] = benchmark::Counter(delete_seconds, benchmark::Counter::kAvgIterations);
  state.counters["sweep_s"] = benchmark::Counter(sweep_seconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DeleteOneByOne)->ArgName("sweep")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
