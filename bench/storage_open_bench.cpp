// Cost of opening an up-to-date history database: the whole schema sequence
// runs at every start (51 column look-ups, the index and trigger batches, the
// default boards, the full-text count check and PRAGMA optimize), so this is
// the store's share of the start-up time.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "core/clock.h"
#include "storage/clipboard_repository.h"
#include "storage/sqlite.h"
#include "bench_dir.h"

namespace {

using namespace marlovent;

using bench::BenchDir;

bool fill_history(const std::filesystem::path& path, std::int64_t items) {
  auto db = storage::open_database_file(path);
  if (!db) return false;
  auto transaction = storage::Transaction::begin(*db);
  if (!transaction) return false;
  auto insert = db->prepare(
      "INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at) "
      "VALUES (?1, ?2, 'text', ?3, ?3)");
  if (!insert) return false;
  for (std::int64_t i = 0; i < items; ++i) {
    const std::string content = fmt::format("copied text number {} with a few more words to index", i);
    insert->reset();
    if (!insert->bind_all(content, fmt::format("text:{}", i), "2026-01-01T00:00:00.000Z")) return false;
    if (!insert->run()) return false;
  }
  return transaction->commit().has_value();
}

void BM_OpenUpToDateRepository(benchmark::State& state) {
  BenchDir dir;
  const std::filesystem::path path = dir.path() / "marlovent.sqlite3";
  core::RealClock clock;
  if (!storage::open_clipboard_repository(path, clock) || !fill_history(path, state.range(0))) {
    state.SkipWithError("cannot create the database");
    return;
  }
  // The first open after the fill settles the index; every timed open then
  // finds an up-to-date file.
  if (!storage::open_clipboard_repository(path, clock)) {
    state.SkipWithError("cannot open the database");
    return;
  }
  for (auto _ : state) {
    auto repository = storage::open_clipboard_repository(path, clock);
    if (!repository) {
      state.SkipWithError("open failed");
      break;
    }
    benchmark::DoNotOptimize(repository->database_path());
  }
  state.counters["history_items"] = static_cast<double>(state.range(0));
}

BENCHMARK(BM_OpenUpToDateRepository)->Arg(0)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
