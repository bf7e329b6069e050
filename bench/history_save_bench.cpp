// A text save into a full history: the gate's settings reads, the upsert and
// the retention step that prunes the oldest unpinned item at the 5000 limit
// (its image-name query, the delete with its cascades and orphan purge).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/time.h"
#include "history/save_pipelines.h"
#include "storage/clipboard_repository.h"
#include "bench_dir.h"

namespace {

using namespace marlovent;

using bench::BenchDir;

// Holds the lock only until it returns, so the saves that follow do not run under it.
bool fill(storage::ClipboardRepository& repository, int items) {
  auto guard = repository.lock();
  if (!guard) return false;
  storage::Connection& db = **guard;
  // The limit equals the number of items the benchmark asks for, so the store starts exactly full
  // and the first new text already exceeds it.
  if (!db.exec("INSERT INTO app_settings (key, value, updated_at) VALUES ('history_retention_limit', '5000', 'x')")) {
    return false;
  }
  auto transaction = storage::Transaction::begin(db);
  if (!transaction) return false;
  auto insert = db.prepare(
      "INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at) "
      "VALUES (?1, ?2, 'text', ?3, ?3)");
  if (!insert) return false;
  for (int i = 0; i < items; ++i) {
    insert->reset();
    const std::string content = fmt::format("earlier copied text number {} with a few more words", i);
    // The number is spread over milliseconds, seconds and minutes: 4999 gives 00:00:04.999. Times
    // rise with the number, which makes item 0 the oldest.
    const std::string at = fmt::format("2025-01-01T00:{:02}:{:02}.{:03}Z", i / 60000 % 60, i / 1000 % 60, i % 1000);
    if (!insert->bind_all(content, fmt::format("seed:{}", i), at) || !insert->run()) return false;
  }
  return transaction->commit().has_value();
}

// Each save adds one item and the retention step takes one away, so the table stays at 5000 rows
// and late iterations cost the same as early ones.
void BM_SaveTextAtTheRetentionLimit(benchmark::State& state) {
  BenchDir dir;
  core::VirtualClock clock(1'767'225'600'000);
  auto repository = storage::open_clipboard_repository(dir.path() / "marlovent.sqlite3", clock);
  if (!repository || !fill(*repository, 5000)) {
    state.SkipWithError("could not build the history");
    return;
  }
  std::int64_t n = 0;
  for (auto _ : state) {
    // One millisecond per save gives every new item its own, later copy time.
    clock.advance_ms(1);
    // The counter makes each text new, so a save inserts a row and does not merely refresh an
    // earlier copy.
    auto saved = history::save_text(*repository, fmt::format("a new copy {}", n++), std::string("Code.exe"),
                                    core::format_rfc3339_ms(clock.unix_ms()));
    if (!saved) {
      state.SkipWithError("save failed");
      return;
    }
    benchmark::DoNotOptimize(*saved);
  }
}
BENCHMARK(BM_SaveTextAtTheRetentionLimit)->Unit(benchmark::kMicrosecond);

}  // namespace
