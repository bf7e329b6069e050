/*
 * Fills a store with a made-up clipboard history drawn from a seeded generator, so that one build
 * gives the same rows for the same shape. generate_history writes everything under one lock and
 * one transaction: each item gets a kind, a text and perhaps a pin, files get their own rows, and
 * a share of the items gets an analysis row with a lexical embedding. cached_history keeps one
 * such store per size for the whole process, in a temporary folder removed at exit, and aborts
 * when it cannot build one.
 */
#include "history_generator.h"

#include <stdlib.h>

#include <array>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "search/lexical_embedding.h"
#include "search/semantic_index_store.h"
#include "storage/sqlite.h"

namespace marlovent::bench {
namespace {

constexpr std::array<std::string_view, 48> kEnglish = {
    "invoice", "payment", "receipt", "order",   "login",    "password", "error",  "failed",   "react",   "layout",
    "render",  "meeting", "agenda",  "project", "deadline", "report",   "weekly", "budget",   "customer", "shipping",
    "address", "contact", "phone",   "email",   "server",   "deploy",   "build",  "function", "const",   "select",
    "from",    "table",   "update",  "review",  "draft",    "final",    "note",   "memo",     "link",    "https",
    "github",  "issue",   "stack",   "trace",   "crash",    "release",  "notes",  "summary"};

constexpr std::array<std::string_view, 24> kJapanese = {
    "ログインできない", "請求書を送付しました", "会議の議事録", "エラーが発生しました", "画面の表示が崩れる",
    "支払い期限",       "住所の変更",           "注文番号",     "来週の予定",           "資料を共有します",
    "確認お願いします", "ありがとうございます", "修正版",       "見積もり",             "納品書",
    "問い合わせ",       "パスワード再設定",     "障害報告",     "リリースノート",       "打ち合わせ",
    "東京都千代田区",   "メモ",                 "プロンプト",   "返信文"};

constexpr std::array<std::string_view, 8> kApps = {"chrome", "code", "slack", "outlook",
                                                   "excel",  "notepad", "teams", "explorer"};
constexpr std::array<std::string_view, 8> kExtensions = {"pdf", "docx", "xlsx", "png", "txt", "zip", "csv", "pptx"};

// Every draw comes from this one generator and moves it on, so adding, dropping or reordering a
// draw changes what is generated after it.
class Texts {
 public:
  explicit Texts(std::uint64_t seed) : random_(seed) {}

  // Both ends of the distribution are included, hence n - 1. n must not be 0, which would wrap
  // round to the largest size_t.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  // pick(100) gives 0 to 99, so a p of 0 is never true, 100 always is, and 30 is true for 0 to 29.
  bool percent(unsigned p) { return pick(100) < p; }

  std::string sentence() {
    const std::size_t words = 4 + pick(24);
    std::string out;
    for (std::size_t w = 0; w < words; ++w) {
      if (w > 0) out += pick(5) == 0 ? "、" : " ";
      out += pick(3) == 0 ? kJapanese[pick(kJapanese.size())] : kEnglish[pick(kEnglish.size())];
      if (pick(9) == 0) out += fmt::format(" {}", pick(100'000));
    }
    return out;
  }

  std::string file_name() {
    return fmt::format("{}_{}.{}", kEnglish[pick(kEnglish.size())], pick(10'000), kExtensions[pick(kExtensions.size())]);
  }

  std::string_view app() { return kApps[pick(kApps.size())]; }

 private:
  std::mt19937_64 random_;
};

std::string timestamp(std::size_t index, std::size_t items) {
  // Spread over the 90 days before 2026-01-01, newest last.
  const std::int64_t start = 1'767'225'600'000 - 90LL * 86'400'000;
  // For 100,000 items the step is 77,760 ms, so item 0 is at 2025-10-03T00:00:00.000Z, item 1 at
  // 00:01:17.760Z, and the last one step before 2026-01-01. The test keeps a count of 0 from
  // dividing by zero.
  const std::int64_t step = items > 0 ? (90LL * 86'400'000) / static_cast<std::int64_t>(items) : 0;
  const std::int64_t ms = start + step * static_cast<std::int64_t>(index);
  const std::int64_t seconds = ms / 1000;
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, ms % 1000);
}

}  // namespace

BenchFolder::BenchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "marlovent-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

BenchFolder::~BenchFolder() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor. An
  // empty path means that mkdtemp failed and there is nothing to remove.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

bool generate_history(storage::ClipboardRepository& repository, const HistoryShape& shape) {
  auto guard = repository.lock();
  if (!guard) return false;
  storage::Connection& db = **guard;
  auto transaction = storage::Transaction::begin(db);
  if (!transaction) return false;
  auto item = db.prepare(
      "INSERT INTO clipboard_items (content, content_hash, item_kind, image_file_name, image_width, image_height, "
      "image_byte_size, source_app_key, source_app_label, ocr_text, ocr_status, created_at, last_copied_at, pinned_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12, ?13)");
  auto file = db.prepare(
      "INSERT INTO clipboard_file_items (clipboard_item_id, file_path, file_name, extension, is_directory, size_bytes, "
      "exists_at_last_check, position) VALUES (?1, ?2, ?3, ?4, 0, 1024, 1, ?5)");
  auto analysis = db.prepare(
      "INSERT INTO local_ai_analysis_cache (item_id, content_hash, model_version, status, label, summary, "
      "keywords_json, search_text, indexable, updated_at) VALUES (?1, ?2, ?3, 'completed', ?4, ?5, '[]', ?6, 1, ?7)");
  // The 384 dimensions are written into the statement and not taken from the embedding, so they
  // have to change with it.
  auto vector = db.prepare(
      "INSERT INTO semantic_search_embeddings (item_id, content_hash, embedding_model_version, chunk_index, "
      "source_text_hash, search_text, embedding_blob, dimensions, norm, status, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6, 384, ?7, 'ready', ?8, ?8)");
  if (!item || !file || !analysis || !vector) return false;

  Texts texts(shape.seed);
  for (std::size_t i = 0; i < shape.items; ++i) {
    const std::string at = timestamp(i, shape.items);
    const bool is_file = texts.percent(shape.file_percent);
    // Drawn only for items that are not files, so the percentage is of the rest: with 10 for files
    // and 20 for images, images are 20% of the other 90%, or 18% of the history.
    const bool is_image = !is_file && texts.percent(shape.image_percent);
    const std::string_view app = texts.app();
    std::vector<std::string> files;
    std::string content;
    std::string kind = "text";
    std::optional<std::string> ocr;
    std::optional<std::string> image_name;
    if (is_file) {
      kind = "file";
      const std::size_t count = 1 + texts.pick(4);
      for (std::size_t f = 0; f < count; ++f) files.push_back(texts.file_name());
      for (const auto& name : files) content += (content.empty() ? "" : "\n") + ("C:\\Users\\me\\Documents\\" + name);
    } else if (is_image) {
      kind = "image";
      // The index padded to 64 hex digits, the length of a SHA-256 in hex. Only the name is
      // stored: no image file is written.
      image_name = fmt::format("image_{:064x}.png", i);
      content = "image:" + *image_name;
      if (texts.percent(40)) ocr = texts.sentence();
    } else {
      content = texts.sentence();
    }
    // Made from the kind and the index, not from the content, so it is unique even if two
    // sentences come out alike: a text at index 255 gives text:00000000000000ff.
    const std::string hash = fmt::format("{}:{:016x}", kind, i);
    const std::optional<std::string> pinned =
        texts.percent(shape.pinned_percent) ? std::optional<std::string>(at) : std::nullopt;
    item->reset();
    const auto width = is_image ? std::optional<std::int64_t>(800) : std::nullopt;
    if (!item->bind_all(content, hash, kind, image_name, width, width, width, std::string(app),
                        std::string(app) + " app", ocr, ocr ? std::optional<std::string>("ready") : std::nullopt, at,
                        pinned)) {
      return false;
    }
    if (!item->run()) return false;
    // Read before the file and analysis rows go in, as their inserts would change
    // last_insert_rowid.
    const std::int64_t id = db.last_insert_rowid();
    for (std::size_t f = 0; f < files.size(); ++f) {
      file->reset();
      const auto dot = files[f].rfind('.');
      if (!file->bind_all(id, "C:\\Users\\me\\Documents\\" + files[f], files[f], files[f].substr(dot + 1),
                          static_cast<std::int64_t>(f))) {
        return false;
      }
      if (!file->run()) return false;
    }
    if (texts.percent(shape.analysed_percent)) {
      const std::string search_text = texts.sentence();
      analysis->reset();
      if (!analysis->bind_all(id, hash, search::LOCAL_AI_SAFETY_MODEL_VERSION, std::string(kEnglish[texts.pick(20)]),
                              search_text, search_text, at)) {
        return false;
      }
      if (!analysis->run()) return false;
      auto embedding = search::compute_lexical_embedding(search_text);
      // A text without an embedding keeps its analysis row and just gets no vector.
      if (!embedding) continue;
      const auto blob = search::embedding_to_le_bytes(embedding->values);
      vector->reset();
      if (!vector->bind_all(id, hash, search::LEXICAL_EMBEDDING_MODEL_VERSION, search::source_text_hash(search_text),
                            search_text, std::span<const std::byte>(blob), static_cast<double>(embedding->norm), at)) {
        return false;
      }
      if (!vector->run()) return false;
    }
  }
  if (!transaction->commit()) return false;
  // Run after the commit, so that the planner's statistics describe the full tables. A failure
  // here returns false although the rows are already stored.
  return db.exec("ANALYZE; PRAGMA optimize;").has_value();
}

storage::ClipboardRepository& cached_history(std::size_t items) {
  // Members are destroyed in reverse order: the repository closes first, then its clock goes, and
  // the folder is removed last.
  struct Cached {
    BenchFolder folder;
    core::RealClock clock;
    std::unique_ptr<storage::ClipboardRepository> repository;
  };
  static std::mutex mutex;
  static std::map<std::size_t, std::unique_ptr<Cached>> cache;
  // Held while a history is being built, so a second caller waits for it instead of building the
  // same one.
  std::lock_guard lock(mutex);
  auto& slot = cache[items];
  if (!slot) {
    slot = std::make_unique<Cached>();
    auto opened = storage::open_clipboard_repository(slot->folder.path() / "marlovent.sqlite3", slot->clock);
    if (!opened) {
      fmt::print(stderr, "cannot open the benchmark history: {}\n", opened.error().debug_string());
      std::abort();
    }
    slot->repository = std::make_unique<storage::ClipboardRepository>(std::move(*opened));
    HistoryShape shape;
    shape.items = items;
    if (!generate_history(*slot->repository, shape)) {
      fmt::print(stderr, "cannot generate the benchmark history of {} items\n", items);
      std::abort();
    }
  }
  return *slot->repository;
}

}  // namespace marlovent::bench
