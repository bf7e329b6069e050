// Wall time and peak memory of the backup formats over a large history:
// MARLOVENT_BENCH_BACKUP_TEXTS texts (10,000 when unset), 1,000 rich texts
// and MARLOVENT_BENCH_BACKUP_IMAGES PNGs of about 1 MB each (500 when
// unset), exported plain, sealed and portable, and imported into an empty
// store and into one that already holds it all. Peak RSS only grows within
// a process, so run one benchmark per process
// (--benchmark_filter) to read each one's own peak. The key derivation, the
// cipher, base64, the items.json writer and the CRC-32 are measured apart.
// BM_TextHistoryImport/<n> imports a history of n texts alone, as the
// comparison script's history is: 4 to 27 words from a short list and a
// number, each with its source application; run each size in a process of
// its own for its peak, which should stay flat from 10,000 to 300,000.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "backup/backup_export.h"
#include "backup/backup_import.h"
#include "backup/encrypted_backup.h"
#include "backup/portable_export.h"
#include "backup/zip_stream.h"
#include "bench_dir.h"
#include "core/clock.h"
#include "core/private_files.h"
#include "core/sha256.h"
#include "history/content_hash.h"
#include "codec/png_codec.h"
#include "storage/clipboard_repository.h"
#include "storage/sqlite.h"

namespace {

using namespace marlovent;

constexpr const char* kPassword = "bench password";

// The fallback stands in only for an unset variable. One that is set but holds no digits gives 0,
// as strtoull does when there is nothing to convert; "250" gives 250.
std::size_t count_from(const char* variable, std::size_t fallback) {
  const char* text = ::getenv(variable);
  return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : fallback;
}

std::size_t image_count() { return count_from("MARLOVENT_BENCH_BACKUP_IMAGES", 500); }
std::size_t text_count() { return count_from("MARLOVENT_BENCH_BACKUP_TEXTS", 10'000); }

// ru_maxrss is the highest resident size since the process began, so it takes in the building of
// the history as well as the timed work. Linux gives it in KiB: 512,000 reads as 500.
double peak_rss_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Noise does not compress, so 512 x 512 pixels give a PNG of about 1 MB.
std::string noise_png(std::uint32_t seed) {
  std::string rgba(512 * 512 * 4, '\0');
  // Each seed starts its own xorshift stream, the same on every run. The + 1 is for seed 0, whose
  // product would be 0: xorshift never leaves a zero state, and the picture would be flat and
  // compress to almost nothing.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL * (seed + 1);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    rgba[i] = static_cast<char>(i % 4 == 3 ? 255 : state & 0xFF);
  }
  return images::encode_rgba_png(512, 512, rgba).value_or("");
}

// Adds the texts, then the rich texts, then the images, under one lock and one transaction. The
// commit is reached only after every insert and file write has worked; a failure returns false
// before it.
bool fill(storage::ClipboardRepository& repository) {
  auto guard = repository.lock();
  if (!guard) return false;
  storage::Connection& db = **guard;
  auto transaction = storage::Transaction::begin(db);
  if (!transaction) return false;
  auto item = db.prepare(
      "INSERT INTO clipboard_items (content, content_hash, item_kind, image_file_name, image_mime, image_width, "
      "image_height, image_byte_size, created_at, last_copied_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)");
  auto rich = db.prepare(
      "INSERT INTO clipboard_rich_text_items (clipboard_item_id, plain_text, html_format, html_byte_size) "
      "VALUES (?1, ?2, ?3, ?4)");
  if (!item || !rich) return false;
  // One millisecond per item: 61,234 gives 00:01:01.234. The fixed width makes text order the same
  // as time order, and the default 11,500 items end at 00:00:11.499, far from the wrap after an
  // hour.
  const auto time = [](std::size_t i) { return fmt::format("2026-01-01T00:{:02}:{:02}.{:03}Z", i / 60000 % 60, i / 1000 % 60, i % 1000); };
  // Runs on through all three loops while i starts again in each, so the times keep rising from
  // one kind to the next.
  std::size_t n = 0;
  const std::optional<std::string> none;
  const std::optional<std::int64_t> no_number;
  for (std::size_t i = 0; i < text_count(); ++i, ++n) {
    // The number makes each text, and so its hash, different; the quotes and the line break have
    // to be escaped when the text is written as JSON.
    const std::string text = fmt::format("copied text {} with some words, a \"quote\" and a line\nbreak", i);
    // SQLite refuses new bindings on a statement that has been stepped and not reset, and this one
    // is reused for every row.
    item->reset();
    if (!item->bind_all(text, history::content_hash_hex(text), "text", none, none, no_number, no_number, no_number,
                        time(n)) ||
        !item->run()) {
      return false;
    }
  }
  for (std::size_t i = 0; i < 1'000; ++i, ++n) {
    const std::string plain = fmt::format("rich text {}", i);
    const std::string html = fmt::format("<p><b>rich</b> text {}</p>", i) + std::string(2000, ' ');
    item->reset();
    if (!item->bind_all(plain, history::rich_text_content_hash(plain, html, std::nullopt), "rich_text", none, none,
                        no_number, no_number, no_number, time(n)) ||
        !item->run()) {
      return false;
    }
    rich->reset();
    // The rich row points at the item inserted just above. The id is read before this insert runs,
    // which would move last_insert_rowid on.
    if (!rich->bind_all(db.last_insert_rowid(), plain, html, static_cast<std::int64_t>(html.size())) || !rich->run()) {
      return false;
    }
  }
  if (!core::create_private_directories(repository.images_dir())) return false;
  for (std::size_t i = 0; i < image_count(); ++i, ++n) {
    const std::string png = noise_png(static_cast<std::uint32_t>(i));
    const std::string hex = core::sha256_hex(png);
    const std::string name = "image_" + hex + ".png";
    if (!core::write_private_file_atomic(repository.images_dir() / name, png)) return false;
    item->reset();
    if (!item->bind_all("", "image:" + hex, "image", name, std::string("image/png"), std::int64_t{512},
                        std::int64_t{512}, static_cast<std::int64_t>(png.size()), time(n)) ||
        !item->run()) {
      return false;
    }
  }
  return transaction->commit().has_value();
}

// Unlimited, so that an import measures the inserts and not a prune of
// everything past the default limit.
bool keep_everything(storage::ClipboardRepository& repository) {
  // REPLACE makes it work whether or not the store already has the setting. The lock is let go on
  // return, before the constructors go on to fill the store, which takes it again.
  auto guard = repository.lock();
  return guard && (*guard)
                      ->exec("INSERT OR REPLACE INTO app_settings (key, value, updated_at) VALUES "
                             "('history_retention_limit', 'unlimited', '2026-01-01T00:00:00.000Z')")
                      .has_value();
}

// The source store and its backup files, shared by the export benchmarks and import_into. Members
// are destroyed in reverse order: the repository closes before the clock it was opened with goes,
// and the folder is removed last.
struct Fixture {
  bench::BenchDir dir;
  core::RealClock clock;
  std::optional<storage::ClipboardRepository> repository;
  std::filesystem::path plain;
  std::filesystem::path sealed;

  Fixture() {
    auto opened = storage::open_clipboard_repository(dir.path() / "source" / "marlovent.sqlite3", clock);
    // Lifts the limit before the rows go in. The first step that fails ends the chain and leaves
    // repository empty, which run_export and import_into test before they use anything else here.
    if (!opened || !keep_everything(*opened) || !fill(*opened)) return;
    repository.emplace(std::move(*opened));
    plain = dir.path() / "plain.marloventbackup";
    sealed = dir.path() / "sealed.marloventbackup";
  }

  // Made when first asked for, so an export measured in a process of its
  // own shows its own peak.
  const std::filesystem::path& backup_file(bool encrypted) {
    const auto& path = encrypted ? sealed : plain;
    if (!std::filesystem::exists(path)) {
      const bool made =
          encrypted ? backup::write_encrypted_history_backup(*repository, backup::HistoryBackupScope::all, path,
                                                             core::Json::object(), kPassword)
                          .has_value()
                    : backup::write_history_backup(*repository, backup::HistoryBackupScope::all, path,
                                                   core::Json::object())
                          .has_value();
      // A failed write must leave no file, or the next call would take the remains for a finished
      // backup. The path is returned all the same, and the import then reports the failure.
      if (!made) std::filesystem::remove(path);
    }
    return path;
  }
};

// Built on the first call, which comes before the timed loop, so its cost is in no timing; a run
// of only the cipher or base64 benchmarks never builds it. It is destroyed at exit, which removes
// the folder.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// Run takes the repository and an output path and returns a result that tests false on failure and
// otherwise has total_bytes. Every iteration writes to the same out.zip, and file_mb is the size
// from the last one.
template <class Run>
void run_export(benchmark::State& state, Run run) {
  auto& f = fixture();
  if (!f.repository) return state.SkipWithError("cannot build the history");
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    auto counts = run(*f.repository, f.dir.path() / "out.zip");
    if (!counts) return state.SkipWithError("the export failed");
    bytes = counts->total_bytes;
  }
  state.counters["file_mb"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

void BM_PlainExport(benchmark::State& state) {
  run_export(state, [](storage::ClipboardRepository& repository, const std::filesystem::path& path) {
    return backup::write_history_backup(repository, backup::HistoryBackupScope::all, path, core::Json::object());
  });
}

void BM_EncryptedExport(benchmark::State& state) {
  run_export(state, [](storage::ClipboardRepository& repository, const std::filesystem::path& path) {
    return backup::write_encrypted_history_backup(repository, backup::HistoryBackupScope::all, path,
                                                  core::Json::object(), kPassword);
  });
}

void BM_PortableExport(benchmark::State& state) {
  run_export(state, [](storage::ClipboardRepository& repository, const std::filesystem::path& path) {
    return backup::write_portable_export(repository, backup::HistoryBackupScope::all, path);
  });
}

// Imports either into a new store per iteration, opened with the timer paused, or into the source
// store itself, where every item is already present, so the same store serves all iterations.
void import_into(benchmark::State& state, bool empty, bool sealed) {
  auto& f = fixture();
  if (!f.repository) return state.SkipWithError("cannot build the history");
  const std::optional<std::string> password = sealed ? std::optional<std::string>(kPassword) : std::nullopt;
  // Writes the backup if there is none yet. This happens before the loop, so it is not timed, but
  // it can raise the peak that this process reports.
  const auto& path = f.backup_file(sealed);
  std::uint64_t imported = 0;
  static int round = 0;  // every empty store is a new one, across benchmarks
  for (auto _ : state) {
    std::optional<storage::ClipboardRepository> target;
    if (empty) {
      state.PauseTiming();
      // With two iterations each, the plain import takes target-0 and target-1 and the sealed one,
      // run after it, target-2 and target-3. Starting from 0 again would open a store that is
      // already full.
      auto opened = storage::open_clipboard_repository(
          f.dir.path() / fmt::format("target-{}", round++) / "marlovent.sqlite3", f.clock);
      if (!opened || !keep_everything(*opened)) return state.SkipWithError("cannot open a store");
      target.emplace(std::move(*opened));
      state.ResumeTiming();
    }
    auto counts = backup::import_history_items(empty ? *target : *f.repository, path, password);
    if (!counts) return state.SkipWithError("the import failed");
    imported = counts->imported_items + counts->skipped_duplicates;
  }
  state.counters["items"] = static_cast<double>(imported);
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

void BM_ImportIntoEmptyStore(benchmark::State& state) { import_into(state, true, false); }
void BM_ImportIntoFullStore(benchmark::State& state) { import_into(state, false, false); }
void BM_EncryptedImportIntoEmptyStore(benchmark::State& state) { import_into(state, true, true); }

// A store of `texts` texts alone, exported plain and sealed once.
struct TextHistory {
  bench::BenchDir dir;
  core::RealClock clock;
  std::filesystem::path plain;
  std::filesystem::path sealed;
  // True only once both files are written; until then the paths must not be used.
  bool made = false;

  explicit TextHistory(std::size_t texts) {
    // A local, so the source store is closed when the constructor returns. The imports need only
    // the two files, and the folder for their own targets.
    auto opened = storage::open_clipboard_repository(dir.path() / "source" / "marlovent.sqlite3", clock);
    if (!opened || !keep_everything(*opened) || !fill_texts(*opened, texts)) return;
    plain = dir.path() / "plain.marloventbackup";
    sealed = dir.path() / "sealed.marloventbackup";
    made = backup::write_history_backup(*opened, backup::HistoryBackupScope::all, plain, core::Json::object())
               .has_value() &&
           backup::write_encrypted_history_backup(*opened, backup::HistoryBackupScope::all, sealed,
                                                  core::Json::object(), kPassword)
               .has_value();
  }

  // The generator starts from the same state for every size, so a smaller history is the beginning
  // of a larger one: the first 10,000 of 300,000 texts are those of the 10,000 history.
  static bool fill_texts(storage::ClipboardRepository& repository, std::size_t texts) {
    static constexpr std::array<const char*, 16> kWords = {"invoice", "payment", "receipt", "order",
                                                           "login",   "error",   "meeting", "project",
                                                           "report",  "budget",  "customer", "server",
                                                           "deploy",  "review",  "draft",   "release"};
    static constexpr std::array<const char*, 8> kApps = {"chrome", "code",  "slack", "outlook",
                                                         "excel",  "notepad", "teams", "explorer"};
    auto guard = repository.lock();
    if (!guard) return false;
    storage::Connection& db = **guard;
    auto transaction = storage::Transaction::begin(db);
    auto insert = db.prepare(
        "INSERT INTO clipboard_items (content, content_hash, item_kind, source_app_key, source_app_label, created_at, "
        "last_copied_at) VALUES (?1, ?2, 'text', ?3, ?4, ?5, ?5)");
    if (!transaction || !insert) return false;
    std::uint64_t state = 20260101;
    const auto next = [&state](std::uint64_t bound) {
      // A linear congruential step modulo 2^64. Its low bits repeat after short cycles, so the
      // draw comes from the top 31; the result runs from 0 to bound - 1.
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return (state >> 33) % bound;
    };
    for (std::size_t i = 0; i < texts; ++i) {
      std::string text;
      for (std::uint64_t w = 4 + next(24); w > 0; --w) {
        text += kWords[next(kWords.size())];
        text += ' ';
      }
      text += std::to_string(i);
      const std::string app = kApps[next(kApps.size())];
      // One minute per text, in months of 28 days (40,320 minutes) so that every date exists. Text
      // 50,000 gives month 2, day 7, 17:20. The dates start over after 483,840 texts, beyond the
      // largest size run.
      const std::string at = fmt::format("2025-{:02}-{:02}T{:02}:{:02}:00.000Z", 1 + i / 40320 % 12,
                                         1 + i / 1440 % 28, i / 60 % 24, i % 60);
      insert->reset();
      if (!insert->bind_all(text, history::content_hash_hex(text), app, app + " app", at) || !insert->run()) {
        return false;
      }
    }
    return transaction->commit().has_value();
  }
};

TextHistory& text_history(std::size_t texts) {
  // One history per size, used by the plain and sealed benchmarks alike. It sits behind a
  // unique_ptr because TextHistory, holding a BenchDir, can be neither copied nor moved. One that
  // failed is kept too, with made false, and not tried again.
  static std::map<std::size_t, std::unique_ptr<TextHistory>> made;
  auto& slot = made[texts];
  if (!slot) slot = std::make_unique<TextHistory>(texts);
  return *slot;
}

// Into an empty, unlimited store each time: the import alone, no prune.
void BM_TextHistoryImport(benchmark::State& state, bool sealed) {
  auto& history = text_history(static_cast<std::size_t>(state.range(0)));
  if (!history.made) return state.SkipWithError("cannot build the history");
  const std::optional<std::string> password = sealed ? std::optional<std::string>(kPassword) : std::nullopt;
  std::uint64_t imported = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto folder = history.dir.path() / fmt::format("target-{}-{}", sealed ? "sealed" : "plain", round++);
    std::optional<storage::ClipboardRepository> target;
    if (auto opened = storage::open_clipboard_repository(folder / "marlovent.sqlite3", history.clock)) {
      target.emplace(std::move(*opened));
    }
    if (!target || !keep_everything(*target)) return state.SkipWithError("cannot open a store");
    state.ResumeTiming();
    auto counts = backup::import_history_items(*target, sealed ? history.sealed : history.plain, password);
    state.PauseTiming();
    if (!counts) return state.SkipWithError("the import failed");
    imported = counts->imported_items;
    // The store has to close before its folder is deleted from under it, and both happen with the
    // timer stopped.
    target.reset();
    std::filesystem::remove_all(folder);
    // The loop stops the timer itself after the last iteration, and the PauseTiming at the top
    // needs it running too, so it must be started again here.
    state.ResumeTiming();
  }
  state.counters["items"] = static_cast<double>(imported);
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

void BM_PlainTextHistoryImport(benchmark::State& state) { BM_TextHistoryImport(state, false); }
void BM_SealedTextHistoryImport(benchmark::State& state) { BM_TextHistoryImport(state, true); }

void BM_Pbkdf2KeyDerivation(benchmark::State& state) {
  const std::string salt(16, 's');
  for (auto _ : state) {
    auto key = backup::derive_backup_key(kPassword, salt, backup::ENCRYPTED_BACKUP_ITERATIONS);
    benchmark::DoNotOptimize(key);
  }
}

void BM_GcmSeal(benchmark::State& state) {
  const std::string data(static_cast<std::size_t>(state.range(0)), 'x');
  // One iteration is enough here: sealing speed does not depend on how the key was derived, and
  // the cost of the full count is what BM_Pbkdf2KeyDerivation measures.
  auto key = backup::derive_backup_key(kPassword, std::string(16, 's'), 1).value();
  const std::string nonce(12, 'n');
  for (auto _ : state) {
    auto sealed = backup::seal_backup_archive(key, nonce, data);
    benchmark::DoNotOptimize(sealed);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// 1,000 texts like the history's, as items.json's records.
std::vector<backup::HistoryBackupItem> history_like_items() {
  std::vector<backup::HistoryBackupItem> items(1'000);
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].content = fmt::format("copied text {} with some words, a \"quote\", ü and a line\nbreak", i);
    items[i].content_hash = history::content_hash_hex(items[i].content);
    items[i].created_at = items[i].last_copied_at = "2026-01-01T00:00:00.000Z";
  }
  return items;
}

// items.json's text for texts like the history's, into a sink that drops it.
void BM_ItemsJsonWrite(benchmark::State& state) {
  const auto items = history_like_items();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    // Counts the bytes and reports success, so the time is the writer's alone, with no file or
    // compression in it.
    backup::ItemsJsonWriter writer([&](std::string_view piece) -> backup::BackupResult<void> {
      bytes += piece.size();
      return {};
    });
    for (const auto& item : items) {
      if (!writer.add(item)) return state.SkipWithError("an item was refused");
    }
    if (!writer.finish()) return state.SkipWithError("the text was refused");
  }
  // bytes has grown through all iterations, so it is not multiplied by their number, as the item
  // count below is.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items.size()));
}

void BM_ZipCrc32(benchmark::State& state) {
  const std::string data(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(backup::zip_crc32(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// items.json of 1,000 texts like the history's read back, straight into the
// records (arg 1, what an import uses) or through a tree of each item (arg 0).
void BM_ItemsJsonRead(benchmark::State& state) {
  const auto items = history_like_items();
  const std::string text = backup::write_items_json(items).value();
  const bool direct = state.range(0) != 0;
  for (auto _ : state) {
    auto read = direct ? backup::read_items_json(text, items.size()) : backup::read_items_json_tree(text, items.size());
    if (!read || read->size() != items.size()) return state.SkipWithError("the text was not read");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_Base64Encode(benchmark::State& state) {
  const std::string data(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(backup::base64_encode_bytes(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Base64Decode(benchmark::State& state) {
  const std::string text = backup::base64_encode_bytes(std::string(static_cast<std::size_t>(state.range(0)), 'x'));
  for (auto _ : state) benchmark::DoNotOptimize(backup::base64_decode_canonical(text));
  // Counted in decoded bytes, not in the text read, so the rate can be set against
  // BM_Base64Encode's; 64 MiB of data is about 85 MiB of base64.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Each iteration goes over the whole history, so the count is fixed and small. UseRealTime reports
// wall time, as waiting for the disk would not show in CPU time.
BENCHMARK(BM_PlainExport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EncryptedExport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PortableExport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ImportIntoEmptyStore)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ImportIntoFullStore)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_EncryptedImportIntoEmptyStore)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PlainTextHistoryImport)->Arg(10'000)->Arg(100'000)->Arg(300'000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SealedTextHistoryImport)->Arg(10'000)->Arg(100'000)->Arg(300'000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Pbkdf2KeyDerivation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GcmSeal)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemsJsonWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemsJsonRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipCrc32)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
