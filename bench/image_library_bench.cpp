// The library's image list over its full read (1,200 history and 500 saved
// images, each with 2 KB of recognised text) with a text query, per call;
// and Tesseract on a 2200 x 1650 screenshot-like image, with the engine
// made for every call (as the program does) and kept by the thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_dir.h"
#include "core/clock.h"
#include "codec/png_codec.h"
#include "imagelib/image_listing.h"
#include "storage/clipboard_repository.h"

#ifdef MARLOVENT_HAVE_TESSERACT
#include "platform/tesseract/tesseract_ocr.h"
#endif

namespace {

using namespace marlovent;

// Nearest-rank percentile: for the 40 repetitions below, 0.95 * 40 gives rank 38, the third
// largest value. An empty input gives 0.
double p95(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(sorted.size())));
  // The rank is held between 1 and the size before it becomes an index, so the subtraction cannot
  // wrap below zero.
  return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
}

// Repeats a line until 2048 bytes are reached, so the text ends up slightly longer. The current
// length stands in each line and keeps the lines different.
std::string ocr_text(int i) {
  std::string text;
  while (text.size() < 2048) text += fmt::format("line {} of receipt {} total {} yen paid ", text.size(), i, i * 7);
  // The word searched for stands at the very end of every fiftieth text, behind all the filler.
  if (i % 50 == 0) text += " INVOICE";
  return text;
}

// History images carry their text in their own row, while saved images get theirs through a row in
// the search index, so a listing meets both forms.
bool fill(storage::Connection& db) {
  auto transaction = storage::Transaction::begin(db);
  if (!transaction) return false;
  auto history = db.prepare(
      "INSERT INTO clipboard_items (content, content_hash, item_kind, image_file_name, image_width, image_height, "
      "created_at, last_copied_at, source_app_label, ocr_text, ocr_status) VALUES ('', ?1, 'image', ?2, 800, 600, "
      "?3, ?3, 'Draw', ?4, 'ready')");
  // The board with the lowest id is looked up, so no fixed id has to be assumed.
  auto saved = db.prepare(
      "INSERT INTO collection_items (board_id, title, item_kind, content, content_hash, image_file_name, created_at, "
      "updated_at) VALUES ((SELECT MIN(id) FROM collection_boards), 'saved', 'image', '', ?1, ?2, ?3, ?3)");
  auto index = db.prepare(
      "INSERT INTO image_search_index (source_type, item_id, ocr_text, status, updated_at) VALUES (?1, ?2, ?3, "
      "'completed', ?4)");
  if (!history || !saved || !index) return false;
  for (int i = 0; i < 1200; ++i) {
    // One minute per item: 1199 falls on day 1 at 19:59.
    const std::string at = fmt::format("2026-01-{:02}T{:02}:{:02}:00.000Z", 1 + i / 1440 % 28, i / 60 % 24, i % 60);
    history->reset();
    if (!history->bind_all(fmt::format("h{}", i), fmt::format("image_{:064x}.png", i), at, ocr_text(i)) ||
        !history->run()) {
      return false;
    }
    // The first 500 rounds also add a saved image. Its file number starts at 10,000, clear of the
    // history names 0 to 1199.
    if (i < 500) {
      saved->reset();
      if (!saved->bind_all(fmt::format("s{}", i), fmt::format("image_{:064x}.png", 10'000 + i), at) || !saved->run()) {
        return false;
      }
      index->reset();
      // The row id is that of the saved image just inserted, which ties the index row to it. With
      // i + 1 the texts run from 1 to 500.
      if (!index->bind_all("saved", db.last_insert_rowid(), ocr_text(i + 1), at) || !index->run()) return false;
    }
  }
  return transaction->commit().has_value();
}

void BM_ListLibraryImagesWithQuery(benchmark::State& state) {
  bench::BenchDir dir;
  core::VirtualClock clock(1'767'225'600'000);
  auto repository = storage::open_clipboard_repository(dir.path() / "marlovent.sqlite3", clock);
  if (!repository) return state.SkipWithError("store did not open");
  {
    // The inner block releases the lock before the listing, which is handed the repository itself.
    auto guard = repository->lock();
    if (!guard || !fill(**guard)) return state.SkipWithError("fill failed");
  }
  imagelib::ImageListQuery query;
  query.query = "invoice";
  // Well above the 34 texts that hold the word, 24 in the history and 10 among the saved images,
  // so the limit does not cut them off.
  query.limit = 300;
  for (auto _ : state) {
    auto listed = imagelib::list_image_search_items(*repository, query);
    if (!listed) return state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(listed->size());
  }
}
// One iteration per repetition makes each sample a single call, so the 95th percentile is taken
// over calls and not over averages. The store is rebuilt for every repetition, outside the timed
// loop.
BENCHMARK(BM_ListLibraryImagesWithQuery)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(40)
    ->ComputeStatistics("p95", p95)
    ->ReportAggregatesOnly(true);

#ifdef MARLOVENT_HAVE_TESSERACT
// A light screen with dark text rows, like a document window.
std::filesystem::path screenshot(const bench::BenchDir& dir) {
  const std::uint32_t w = 2200, h = 1650;
  std::string rgba(static_cast<std::size_t>(w) * h * 4, '\xf4');
  // Rows start every 48 pixels from 80 to 1616, 33 in all, and each is 18 pixels high, so the last
  // one ends inside the image.
  for (std::uint32_t y = 80; y + 20 < h; y += 48) {
    // Strokes are 1 to 13 pixels apart by a fixed formula, so every run draws the same picture: in
    // the first row 120 is followed by 131.
    for (std::uint32_t x = 120; x < w - 400; x += 1 + (x * 7 + y) % 13) {
      for (std::uint32_t dy = 0; dy < 18; ++dy) {
        const std::size_t at = (static_cast<std::size_t>(y + dy) * w + x) * 4;
        // Only the three colour bytes are darkened; the alpha byte keeps its fill value.
        rgba[at] = rgba[at + 1] = rgba[at + 2] = '\x20';
      }
    }
  }
  const auto path = dir.path() / "screen.png";
  // The temporary stream is closed at the end of this statement, so the file is fully written
  // before its path is returned.
  std::ofstream(path, std::ios::binary) << images::encode_rgba_png(w, h, rgba).value_or("");
  return path;
}

void BM_TesseractEnginePerCall(benchmark::State& state) {
  bench::BenchDir dir;
  const auto image = screenshot(dir);
  for (auto _ : state) {
    auto text = platform::tesseract_ocr::recognize_image_file_text(image);
    if (!text) return state.SkipWithError("recognition failed");
    benchmark::DoNotOptimize(text->size());
  }
}
BENCHMARK(BM_TesseractEnginePerCall)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The engine is made before the loop and reused, so the gap to the benchmark above shows what
// making one per call costs.
void BM_TesseractEngineKeptPerThread(benchmark::State& state) {
  bench::BenchDir dir;
  const auto image = screenshot(dir);
  auto engine = platform::tesseract_ocr::TesseractEngine::create();
  if (!engine) return state.SkipWithError("no engine");
  for (auto _ : state) {
    auto text = platform::tesseract_ocr::recognize_image_file_text_with(*engine, image);
    if (!text) return state.SkipWithError("recognition failed");
    benchmark::DoNotOptimize(text->size());
  }
}
BENCHMARK(BM_TesseractEngineKeptPerThread)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
#endif

}  // namespace
