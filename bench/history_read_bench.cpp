// One page of the history list: read_items over 200 rows of mixed kinds,
// with the privacy assessment of every row, the local analysis subqueries,
// the file rows and rich-text flags of their items, and one thumbnail
// lookup per image.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/clock.h"
#include "history/item_reader.h"
#include "storage/clipboard_repository.h"
#include "bench_dir.h"

namespace {

using namespace marlovent;

using bench::BenchDir;

// 2000 items: mostly text, every fifth rich text, every tenth a file list of
// three paths, every twentieth an image.
bool fill(storage::Connection& db) {
  // All rows go in under one transaction, so SQLite commits once and not after every insert.
  auto transaction = storage::Transaction::begin(db);
  if (!transaction) return false;
  auto item = db.prepare(
      "INSERT INTO clipboard_items (content, content_hash, item_kind, image_file_name, created_at, last_copied_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
  auto rich = db.prepare("INSERT INTO clipboard_rich_text_items (clipboard_item_id, plain_text, html_format, "
                         "html_byte_size) VALUES (?1, ?2, '<p>x</p>', 8)");
  auto file = db.prepare("INSERT INTO clipboard_file_items (clipboard_item_id, file_path, file_name, is_directory, "
                         "position) VALUES (?1, ?2, 'f', 0, ?3)");
  if (!item || !rich || !file) return false;
  for (int i = 0; i < 2000; ++i) {
    // The largest divisor is tested first, since a multiple of 20 is also one of 10 and 5: 40
    // gives an image, 30 a file, 25 rich text and 7 plain text.
    const char* kind = i % 20 == 0 ? "image" : i % 10 == 0 ? "file" : i % 5 == 0 ? "rich_text" : "text";
    const std::string content = fmt::format("copied text number {} with some words, maybe a link https://x/{}", i, i);
    std::optional<std::string> image;
    if (i % 20 == 0) image = fmt::format("image_{:064x}.png", i);
    // SQLite takes new bindings on a statement that has run only after a reset.
    item->reset();
    // Time grows by a second per item, so 1999 gets 00:33:19 and a higher number is a newer item.
    if (!item->bind_all(content, fmt::format("h:{}", i), kind, image,
                        fmt::format("2025-06-01T00:{:02}:{:02}.000Z", i / 60 % 60, i % 60)) ||
        !item->run()) {
      return false;
    }
    // Read before the child rows go in, because those inserts can change the last row id of the
    // connection.
    const std::int64_t id = db.last_insert_rowid();
    // Must pick the same items as the kind chosen above: 15 gets a rich-text row, 20 does not.
    if (i % 5 == 0 && i % 10 != 0) {
      rich->reset();
      if (!rich->bind_all(id, content) || !rich->run()) return false;
    }
    if (i % 10 == 0 && i % 20 != 0) {
      for (int p = 0; p < 3; ++p) {
        file->reset();
        if (!file->bind_all(id, fmt::format("/home/user/file-{}-{}.txt", i, p), p) || !file->run()) return false;
      }
    }
  }
  return transaction->commit().has_value();
}

// The store is built and locked before the loop, so neither the filling nor the locking is timed.
void BM_ReadItemsOfOneListPage(benchmark::State& state) {
  BenchDir dir;
  core::VirtualClock clock;
  auto repository = storage::open_clipboard_repository(dir.path() / "marlovent.sqlite3", clock);
  if (!repository) {
    state.SkipWithError("could not open the store");
    return;
  }
  auto guard = repository->lock();
  if (!guard || !fill(**guard)) {
    state.SkipWithError("could not build the history");
    return;
  }
  // No item is given a pin, so the copy time decides and the page holds items 1999 down to 1800:
  // 10 images, 10 file lists, 20 rich texts and 160 plain texts.
  const std::string sql = "SELECT " + history::history_row_columns("ci", true) +
                          " FROM clipboard_items AS ci ORDER BY ci.pinned_at DESC, ci.last_copied_at DESC, "
                          "ci.id DESC LIMIT ?1";
  for (auto _ : state) {
    auto items = history::read_items(**guard, repository->images_dir(), sql, {history::SqlValue(std::int64_t{200})});
    // A page of any other size would be a different amount of work, so it ends the run.
    if (!items || items->size() != 200) {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(items->data());
  }
}
BENCHMARK(BM_ReadItemsOfOneListPage)->Unit(benchmark::kMicrosecond);

}  // namespace
