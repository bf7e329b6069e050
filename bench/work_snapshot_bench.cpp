// Input rescue's store at its size in a long session: 10,000 groups holding
// 100,000 versions. A capture's save followed by its pruning pass, with the
// 95th percentile of each (the store's lock is held for the whole of each,
// so these are also its hold times), and a search of ten terms.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "core/clock.h"
#include "core/time.h"
#include "rescue/snapshot_prune.h"
#include "rescue/snapshot_queries.h"
#include "rescue/snapshot_save.h"
#include "storage/clipboard_repository.h"

namespace {

using namespace marlovent;

using bench::BenchDir;

// Together with the versions per group this gives 110,000 rows to insert, groups and versions
// added up.
constexpr int kGroups = 10'000;
constexpr int kVersionsPerGroup = 10;

// Fills the store that both benchmarks start from. The guard lives until the function returns, so
// the lock is free again when the measured calls need it, and true comes back only once the commit
// has gone through.
bool fill(storage::ClipboardRepository& repository) {
  auto guard = repository.lock();
  if (!guard) return false;
  storage::Connection& db = **guard;
  // One transaction spans all the inserts; without it SQLite would commit each of them separately
  // and the setup would dwarf the benchmark.
  auto transaction = storage::Transaction::begin(db);
  if (!transaction) return false;
  auto group = db.prepare(
      "INSERT INTO work_snapshot_groups (app_key, app_name, window_title, field_hint, first_seen_at, last_seen_at, "
      "latest_content_hash, latest_content_length) VALUES ('app', 'App', ?1, 'Body', ?2, ?2, ?3, 60)");
  auto version = db.prepare(
      "INSERT INTO work_snapshot_versions (group_id, content, content_hash, content_length, created_at, "
      "capture_reason) VALUES (?1, ?2, ?3, 60, ?4, 'interval')");
  if (!group || !version) return false;
  for (int g = 0; g < kGroups; ++g) {
    // Groups are stamped one second apart, so the newest lies 9,999 seconds after the first. All
    // of them are some two and a half days older than the benchmarks' clock, well inside the 365
    // passed to the pruning pass.
    const std::string at = core::format_rfc3339_ms(1'767'000'000'000 + std::int64_t{g} * 1000);
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    group->reset();
    // The latest hash ends in 9 because the last version written below has v = 9; it has to follow
    // any change to kVersionsPerGroup.
    if (!group->bind_all(fmt::format("window {}", g), at, fmt::format("h{}-9", g)) || !group->run()) return false;
    // Read before the versions go in, since every insert on the connection changes this value.
    const std::int64_t id = db.last_insert_rowid();
    for (int v = 0; v < kVersionsPerGroup; ++v) {
      version->reset();
      const std::string content = fmt::format("draft {} of field {} with words alpha beta gamma delta", v, g);
      if (!version->bind_all(id, content, fmt::format("h{}-{}", g, v), at) || !version->run()) return false;
    }
  }
  return transaction->commit().has_value();
}

// Takes a copy, so sorting leaves the caller's samples in order. With 200 samples the index is 200
// * 95 / 100 = 190, the 191st smallest value.
double p95(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * 95 / 100)];
}

void BM_SaveThenPruneIntoTenThousandGroups(benchmark::State& state) {
  BenchDir dir;
  core::VirtualClock clock(1'767'225'600'000);
  auto repository = storage::open_clipboard_repository(dir.path() / "marlovent.sqlite3", clock);
  if (!repository || !fill(*repository)) {
    state.SkipWithError("could not build the snapshots");
    return;
  }
  std::vector<double> saves;
  std::vector<double> prunes;
  std::int64_t n = 0;
  for (auto _ : state) {
    clock.advance_ms(1);
    rescue::SaveWorkSnapshotRequest request;
    request.app_key = "app";
    request.app_name = "App";
    // App, title and hint repeat what fill wrote for group n, while the content is new each round;
    // n moves on only after both have used it.
    request.window_title = fmt::format("window {}", n % kGroups);
    request.field_hint = "Body";
    request.content = fmt::format("a new capture {} of the field", n++);
    const auto start = std::chrono::steady_clock::now();
    auto saved = rescue::save_work_snapshot(*repository, std::move(request));
    const auto middle = std::chrono::steady_clock::now();
    // The budget admits everything: the pass selects, sums and deletes nothing.
    auto pruned = rescue::prune_work_snapshots(*repository, 365, 500ULL * 1'048'576);
    const auto end = std::chrono::steady_clock::now();
    if (!saved || !pruned) {
      state.SkipWithError("save or prune failed");
      return;
    }
    saves.push_back(std::chrono::duration<double, std::micro>(middle - start).count());
    prunes.push_back(std::chrono::duration<double, std::micro>(end - middle).count());
  }
  state.counters["save_p95_us"] = p95(saves);
  state.counters["prune_p95_us"] = p95(prunes);
}
// The fixed count gives the percentiles 200 samples.
BENCHMARK(BM_SaveThenPruneIntoTenThousandGroups)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_SearchTenTermsInTenThousandGroups(benchmark::State& state) {
  BenchDir dir;
  core::VirtualClock clock(1'767'225'600'000);
  auto repository = storage::open_clipboard_repository(dir.path() / "marlovent.sqlite3", clock);
  if (!repository || !fill(*repository)) {
    state.SkipWithError("could not build the snapshots");
    return;
  }
  // Version 9 of every group holds all ten words, as in "draft 9 of field 0 with words alpha beta
  // gamma delta".
  const std::string query = "draft field words alpha beta gamma delta 9 of with";
  for (auto _ : state) {
    auto found = rescue::search_work_snapshots(*repository, query, 120);
    if (!found) {
      state.SkipWithError("search failed");
      return;
    }
    benchmark::DoNotOptimize(*found);
  }
}
BENCHMARK(BM_SearchTenTermsInTenThousandGroups)->Unit(benchmark::kMillisecond);

}  // namespace
