#include "backup/backup_import.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <functional>
#include <unordered_set>
#include <utility>

#include "backup/backup_archive.h"
#include "backup/backup_images.h"
#include "backup/items_json_stream.h"
#include "core/private_files.h"
#include "core/time.h"
#include "core/utf8.h"
#include "history/content_hash.h"
#include "history/file_items.h"
#include "history/item_import.h"
#include "history/retention.h"
#include "history/rich_text_payload.h"
#include "history/save_gate.h"
#include "history/save_pipelines.h"
#include "images/managed_images.h"
#include "storage/fts_index.h"

namespace marlovent::backup {
namespace {

using history::ClipboardItemKind;

bool admitted_by(HistoryBackupScope scope, ClipboardItemKind kind) {
  switch (scope) {
    case HistoryBackupScope::all: return true;
    case HistoryBackupScope::text: return kind == ClipboardItemKind::text || kind == ClipboardItemKind::rich_text;
    case HistoryBackupScope::image: return kind == ClipboardItemKind::image;
  }
  return false;
}

bool has_image_fields(const HistoryBackupItem& item) {
  return item.image_file_name || item.image_mime || item.image_width || item.image_height || item.image_byte_size;
}

bool has_rich_fields(const HistoryBackupItem& item) {
  return item.html_format || item.rtf_content || item.html_byte_size || item.rtf_byte_size;
}

bool is_free_text(std::string_view text) { return !core::is_unicode_blank(text) && text.find('\0') == std::string_view::npos; }

// A backup's time in the store's own form, or none when it is no time at
// all: every stored time is compared as text, so "9999-99-99" or a
// megabyte of digits would sort above every real item for good.
// How far ahead of this machine's clock an item's time may lie: clocks of
// two machines disagree by minutes, time zones written wrongly by hours. A
// time further ahead (a machine whose clock ran fast) is brought back to
// the import's time: the item is kept, and it cannot sort first until that
// day comes.
constexpr std::int64_t kFutureToleranceMs = 24LL * 60 * 60 * 1000;

std::optional<std::string> normalised_time(std::string_view text, std::int64_t now_ms) {
  const auto instant = core::parse_rfc3339_ms(text);
  if (!instant) return std::nullopt;
  if (now_ms <= std::numeric_limits<std::int64_t>::max() - kFutureToleranceMs && *instant > now_ms + kFutureToleranceMs) {
    return core::format_rfc3339_ms(now_ms);
  }
  std::string formatted = core::format_rfc3339_ms(*instant);
  // A time already in the store's form names a real day: the export's own.
  if (formatted == text) return formatted;
  // A day past the month's end ("02-31") would read as a later day; refuse
  // it rather than move the item.
  const std::string date(text.substr(0, 10));
  const auto midnight = core::parse_rfc3339_ms(date + "T00:00:00Z");
  if (!midnight || core::format_rfc3339_ms(*midnight).compare(0, 10, date) != 0) return std::nullopt;
  return formatted;
}

// Trees of the system's own pseudo and configuration files: a file-list
// item naming one of them came from no copy a user made of their files,
// and pasting it would hand the file to whatever application takes it.
bool names_system_file(const std::filesystem::path& path) {
  static constexpr std::string_view kSystemTrees[] = {"proc", "sys", "dev", "run", "etc", "boot"};
  auto part = path.begin();
  if (part == path.end() || ++part == path.end()) return true;
  return std::ranges::find(kSystemTrees, part->native()) != std::end(kSystemTrees);
}

// An absolute path in its plain form ("/a/b", no "." or ".." parts, no
// empty ones), not the root and not in a system tree, whose last part is
// the item's file name.
bool is_plain_user_file(const HistoryBackupFileItem& file) {
  const std::filesystem::path path(file.file_path);
  if (!path.is_absolute() || path.lexically_normal().native() != file.file_path) return false;
  if (file.file_path.ends_with('/') || names_system_file(path)) return false;
  return path.filename().native() == file.file_name;
}

std::optional<history::RichTextPayload> rich_payload_of(const HistoryBackupItem& item) {
  return history::build_rich_text_payload({item.content, item.html_format, item.rtf_content});
}

std::int64_t byte_length(const std::optional<std::string>& part) {
  return part ? static_cast<std::int64_t>(part->size()) : 0;
}

BackupResult<void> invalid_item() { return std::unexpected(HistoryBackupError::invalid_item()); }

// What an item proved of itself before the duplicate test: a forged item
// must never pin or shadow a stored one.
struct CheckedItem {
  std::optional<history::RichTextPayload> rich;
  std::optional<VerifiedBackupImage> image;
  std::string image_bytes;
};

BackupResult<CheckedItem> check_item_content(const BackupArchive& archive, const HistoryBackupItem& item) {
  CheckedItem checked;
  switch (item.item_kind) {
    case ClipboardItemKind::text:
      if (core::is_unicode_blank(item.content) ||
          core::char_count(item.content) > history::HISTORY_TEXT_MAX_CHARS ||
          item.content_hash != history::content_hash_hex(item.content)) {
        return std::unexpected(HistoryBackupError::invalid_item());
      }
      break;
    case ClipboardItemKind::rich_text:
      checked.rich = rich_payload_of(item);  // validated already
      break;
    case ClipboardItemKind::file: break;  // validated already
    case ClipboardItemKind::image: {
      auto bytes = archive.read_entry("images/" + *item.image_file_name, BACKUP_IMAGE_MAX_BYTES);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      auto verified = validate_backup_image_bytes(item, *bytes);
      if (!verified) return std::unexpected(std::move(verified.error()));
      checked.image = std::move(*verified);
      checked.image_bytes = std::move(*bytes);
      break;
    }
  }
  return checked;
}

BackupResult<void> database_error(storage::SqliteError error) {
  return std::unexpected(HistoryBackupError::database(std::move(error)));
}

// The content hashes an import has stored, as a Bloom filter: "no" is
// certain, "maybe" is asked of the store. Ten bits an item keep the store's
// lookups to about one item in a hundred; a set of the hashes themselves
// grew by some 40 bytes an item, 40 MB for a million.
class OwnHashes {
 public:
  explicit OwnHashes(std::size_t items) : bits_(std::max<std::size_t>(items, 64) * 10 / 64 + 1) {}

  void add(std::string_view hash) {
    for_each_bit(hash, [&](std::size_t bit) { bits_[bit / 64] |= std::uint64_t{1} << (bit % 64); });
  }
  bool maybe_holds(std::string_view hash) const {
    bool all = true;
    for_each_bit(hash, [&](std::size_t bit) { all = all && (bits_[bit / 64] >> (bit % 64) & 1) != 0; });
    return all;
  }

 private:
  static constexpr int kProbes = 7;
  template <class Visit>
  void for_each_bit(std::string_view hash, Visit visit) const {
    // Two halves of one 64-bit digest give every probe (double hashing).
    const std::uint64_t digest = std::hash<std::string_view>{}(hash);
    const std::uint64_t step = (digest >> 32 | digest << 32) | 1;
    const std::uint64_t size = bits_.size() * 64;
    for (int i = 0; i < kProbes; ++i) visit(static_cast<std::size_t>((digest + step * static_cast<std::uint64_t>(i)) % size));
  }
  std::vector<std::uint64_t> bits_;
};

// The writes of one import. Ordinarily IMPORT_BATCH_ITEMS items go to a
// transaction with its statements prepared once and the batch's rows indexed
// for search in one statement at its commit: a commit per item made 100,000
// texts a minute of syncs, and between batches the store's lock is free, so
// copies made during a long import are saved as they come.
//
// An import of many items relative to the stored ones, and few images, goes
// in one transaction instead, with the item table's indexes set aside and built
// once at its end: a row written into eleven indexes cost several times what
// a sorted build of each costs, for 100,000 texts most of the import's time.
class ImportBatch {
 public:
  ImportBatch(storage::ClipboardRepository& repository, std::size_t incoming, std::size_t images)
      : repository_(repository), incoming_(incoming), images_(images) {}

  // The connection of the open batch, opening one when none is.
  BackupResult<storage::Connection*> connection() {
    if (transaction_) return &**guard_;
    auto guard = storage::lock_connection(repository_);
    if (!guard) return std::unexpected(HistoryBackupError(std::move(guard.error())));
    guard_.emplace(std::move(*guard));
    auto opened = begin(**guard_);
    if (!opened) {
      transaction_.reset();
      guard_.reset();
      return std::unexpected(std::move(opened.error()));
    }
    return &**guard_;
  }

  // True while the whole import is one transaction: the store's lock is then
  // held throughout, images included.
  bool whole() const { return held_indexes_.has_value(); }

  // The batch's prepared writes, opening the batch when none is open.
  BackupResult<history::ItemImportStatements*> writes() {
    auto db = connection();
    if (!db) return std::unexpected(std::move(db.error()));
    if (!writes_) writes_.emplace(**db);
    return &*writes_;
  }

  // An image file this import wrote: removed again unless the row it
  // belongs to is committed.
  void keep_until_commit(history::TempFileGuard written) { written_.push_back(std::move(written)); }

  // After a failed statement: SQLite ends the whole transaction on some
  // errors (a full disk, an I/O error), taking the batch's earlier items
  // with it; those were counted as imported, so the import must fail.
  BackupResult<void> still_open() {
    if (transaction_ && (*guard_)->autocommit()) {
      return database_error({SQLITE_ABORT, "the import's transaction was rolled back"});
    }
    return {};
  }

  // False only when no row can hold this content hash: in a one-pass
  // import into an empty history every row is this import's own, and each
  // one's hash is noted as it goes in, so the store's lookup is needed only
  // for a hash seen before (or one the filter mistakes for such).
  bool maybe_stored(std::string_view content_hash) const { return !fresh_ || own_hashes_.maybe_holds(content_hash); }
  void note_stored(std::string_view content_hash) {
    if (fresh_) own_hashes_.add(content_hash);
  }

  // One item is through; a full batch is committed.
  BackupResult<void> item_done() {
    if (whole() || ++items_ < IMPORT_BATCH_ITEMS) return {};
    return commit();
  }

  BackupResult<void> commit() {
    items_ = 0;
    if (!transaction_) return {};
    writes_.reset();
    auto finished = finish(**guard_);
    auto committed = finished ? transaction_->commit() : storage::SqliteResult<void>(std::unexpected(finished.error()));
    transaction_.reset();
    guard_.reset();
    held_indexes_.reset();
    fresh_ = false;
    own_hashes_ = OwnHashes(0);
    if (!committed) {
      written_.clear();  // their rows are gone
      return database_error(std::move(committed.error()));
    }
    for (auto& written : written_) written.release();
    written_.clear();
    return {};
  }

 private:
  // An import of fewer than this goes in batches whatever the store holds.
  static constexpr std::size_t kWholeImportMinItems = IMPORT_BATCH_ITEMS;
  // In one transaction every image is read and decoded with the store's
  // lock held, each for milliseconds where a text takes microseconds; past
  // this many, copies made meanwhile would wait too long, so the import
  // goes in batches that let the lock go for each image.
  static constexpr std::size_t kWholeImportMaxImages = 64;

  BackupResult<void> begin(storage::Connection& db) {
    auto transaction = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
    if (!transaction) return database_error(std::move(transaction.error()));
    transaction_.emplace(std::move(*transaction));
    auto newest = storage::hold_fts_insert_trigger(db);
    if (!newest) return database_error(std::move(newest.error()));
    newest_before_ = *newest;
    if (std::exchange(first_, false) && incoming_ >= kWholeImportMinItems && images_ <= kWholeImportMaxImages) {
      // Building an index sorts every row the table holds; inserting into
      // it costs several times a row's share of that. A quarter keeps the
      // rebuild of a large history for imports that clearly pay for it.
      auto stored = db.query_int64("SELECT COUNT(*) FROM clipboard_items");
      if (!stored) return database_error(std::move(stored.error()));
      if (static_cast<std::uint64_t>(*stored) <= 4 * static_cast<std::uint64_t>(incoming_)) {
        auto held = history::hold_item_indexes(db);
        if (!held) return database_error(std::move(held.error()));
        held_indexes_.emplace(std::move(*held));
        fresh_ = *stored == 0;
        if (fresh_) own_hashes_ = OwnHashes(incoming_);
      }
    }
    return {};
  }

  storage::SqliteResult<void> finish(storage::Connection& db) {
    if (auto indexed = storage::index_items_after_held_trigger(db, newest_before_); !indexed) return indexed;
    if (held_indexes_) return history::rebuild_item_indexes(db, *held_indexes_);
    return {};
  }

  storage::ClipboardRepository& repository_;
  const std::size_t incoming_;
  const std::size_t images_;
  // Declared first so that, dropped with the batch still open, the files go
  // only after the transaction that held their rows has rolled back.
  std::vector<history::TempFileGuard> written_;
  std::optional<storage::ClipboardRepository::ConnectionGuard> guard_;
  std::optional<storage::Transaction> transaction_;
  std::optional<history::HeldItemIndexes> held_indexes_;
  std::optional<history::ItemImportStatements> writes_;
  std::size_t items_ = 0;
  std::int64_t newest_before_ = 0;
  bool first_ = true;
  // The one transaction began on an empty history (see maybe_stored).
  bool fresh_ = false;
  OwnHashes own_hashes_{0};
};

// True when an item of the same content hash is stored, after taking the
// backup's pin where the stored item has none.
BackupResult<bool> pinned_state_in(ImportBatch& batch, const HistoryBackupItem& item) {
  auto writes = batch.writes();
  if (!writes) return std::unexpected(std::move(writes.error()));
  if (!batch.maybe_stored(item.content_hash)) return false;
  auto stored = (*writes)->stored_pin(item.content_hash);
  if (!stored) return std::unexpected(HistoryBackupError::database(std::move(stored.error())));
  if (!stored->stored) return false;
  if (!stored->pinned_at && item.pinned_at) {
    if (auto taken = (*writes)->take_pin(item.content_hash, *item.pinned_at); !taken) {
      return std::unexpected(HistoryBackupError::database(std::move(taken.error())));
    }
  }
  return true;
}

history::ImportedItemTimes times_of(const HistoryBackupItem& item) {
  return {item.created_at, item.last_copied_at, item.pinned_at};
}

BackupResult<std::int64_t> insert_item_row(ImportBatch& batch, const HistoryBackupItem& item,
                                           std::string_view content, std::string_view kind) {
  auto writes = batch.writes();
  if (!writes) return std::unexpected(std::move(writes.error()));
  auto id = (*writes)->insert_item(content, item.content_hash, kind, times_of(item));
  if (!id) return std::unexpected(HistoryBackupError::database(std::move(id.error())));
  batch.note_stored(item.content_hash);
  return *id;
}

BackupResult<void> import_text_item(ImportBatch& batch, const HistoryBackupItem& item) {
  auto inserted = insert_item_row(batch, item, item.content, "text");
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return {};
}

// The new row and what `children` adds for it go in together or not at all.
template <class Children>
BackupResult<void> insert_with_children(ImportBatch& batch, const HistoryBackupItem& item, std::string_view content,
                                        std::string_view kind, Children children) {
  auto db = batch.connection();
  if (!db) return std::unexpected(std::move(db.error()));
  storage::Connection& connection = **db;
  if (auto opened = connection.exec("SAVEPOINT backup_item"); !opened) return database_error(std::move(opened.error()));
  auto added = [&]() -> BackupResult<void> {
    auto id = insert_item_row(batch, item, content, kind);
    if (!id) return std::unexpected(std::move(id.error()));
    return children(connection, *id);
  }();
  if (!added && !connection.autocommit())
    core::discard(
        connection.exec("ROLLBACK TO backup_item"),
        "the item's own error is the one reported; a failed rollback leaves the outer transaction to roll back");
  if (!connection.autocommit()) {
    if (auto released = connection.exec("RELEASE backup_item"); !released && added) {
      return database_error(std::move(released.error()));
    }
  }
  return added;
}

BackupResult<void> import_file_item(ImportBatch& batch, const HistoryBackupItem& item) {
  return insert_with_children(batch, item, item.content, "file", [&](storage::Connection& connection, std::int64_t id) {
    std::vector<history::CapturedFileItem> rows;
    rows.reserve(item.file_items.size());
    for (const auto& file : item.file_items) {
      // Whether a path exists is never taken from a backup.
      rows.push_back({file.file_path, file.file_name, file.extension, file.is_directory, file.size_bytes,
                      std::nullopt, file.position});
    }
    auto inserted = history::insert_file_items(connection, id, rows);
    if (!inserted) return BackupResult<void>(std::unexpected(HistoryBackupError(std::move(inserted.error()))));
    return BackupResult<void>{};
  });
}

BackupResult<void> import_rich_text_item(ImportBatch& batch, const HistoryBackupItem& item,
                                         const history::RichTextPayload& payload) {
  return insert_with_children(batch, item, payload.plain_text, "rich_text", [&](storage::Connection&, std::int64_t id) {
    auto writes = batch.writes();
    if (!writes) return BackupResult<void>(std::unexpected(std::move(writes.error())));
    if (auto inserted = (*writes)->insert_rich_text(id, payload); !inserted) {
      return database_error(std::move(inserted.error()));
    }
    return BackupResult<void>{};
  });
}

bool exists_at(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

BackupResult<void> import_image_item(ImportBatch& batch, const std::filesystem::path& folder,
                                     const HistoryBackupItem& item, const VerifiedBackupImage& image,
                                     std::string_view bytes) {
  if (auto made = core::create_private_directories(folder); !made) {
    return std::unexpected(HistoryBackupError::io(made.error()));
  }
  const auto path = images::managed_image_path(folder, image.file_name);
  if (!path) return invalid_item();
  // From the existence test to the commit the store's mutex is held, so a
  // storage clean-up cannot remove the file before its row exists.
  auto writes = batch.writes();
  if (!writes) return std::unexpected(std::move(writes.error()));
  std::optional<history::TempFileGuard> written;
  if (!exists_at(*path)) {
    // A temporary name renamed into place: a file under the final name is
    // always whole, so an existing one is reused untouched.
    if (auto wrote = core::write_private_file_atomic(*path, bytes); !wrote) {
      return std::unexpected(HistoryBackupError::io(wrote.error()));
    }
    written.emplace(*path);
  }
  // On failure the guard removes only the copy this import made.
  const history::ImportedImageRow row{image.content_hash, image.file_name, images::DEFAULT_IMAGE_MIME,
                                      image.width, image.height, static_cast<std::int64_t>(image.byte_size)};
  if (auto inserted = (*writes)->insert_image(row, times_of(item)); !inserted) {
    return database_error(std::move(inserted.error()));
  }
  batch.note_stored(image.content_hash);
  batch.note_stored(item.content_hash);
  // The file stays only with its row: a failed commit takes both.
  if (written) batch.keep_until_commit(std::move(*written));
  return {};
}

void count_import(HistoryImportCounts& counts, ClipboardItemKind kind) {
  ++counts.imported_items;
  switch (kind) {
    case ClipboardItemKind::text: ++counts.imported_text_items; break;
    case ClipboardItemKind::rich_text:
      ++counts.imported_text_items;
      ++counts.imported_rich_text_items;
      break;
    case ClipboardItemKind::image: ++counts.imported_image_items; break;
    case ClipboardItemKind::file: ++counts.imported_file_items; break;
  }
}

// Each item of items.json in turn, read as the entry is read; the first
// failure, of the reading or of `visit`, ends the walk.
template <class Visit>
BackupResult<void> for_each_backup_item(const BackupArchive& archive, Visit&& visit) {
  auto entry = archive.open_entry("items.json", BACKUP_JSON_ENTRY_MAX_BYTES);
  if (!entry) return std::unexpected(std::move(entry.error()));
  ItemsJsonStream items([&](char* into, std::size_t room) { return entry->read(into, room); });
  for (;;) {
    auto item = items.next();
    if (!item) return std::unexpected(std::move(item.error()));
    if (!*item) return {};
    if (BackupResult<void> visited = visit(**item); !visited) return visited;
  }
}

// Steps 5 and 6 without holding the list: items.json is read through once
// to see that all of it reads and that its counts are the manifest's,
// before the import reads it again to write anything.
BackupResult<void> check_items(const BackupArchive& archive, const HistoryBackupManifest& manifest) {
  std::uint64_t items = 0;
  std::array<std::uint64_t, 4> kinds{};
  auto walked = for_each_backup_item(archive, [&](const HistoryBackupItem& item) {
    ++items;
    ++kinds[static_cast<std::size_t>(item.item_kind)];
    return BackupResult<void>{};
  });
  if (!walked) return walked;
  const auto count = [&](ClipboardItemKind kind) { return kinds[static_cast<std::size_t>(kind)]; };
  if (manifest.item_count != items || manifest.text_count != count(ClipboardItemKind::text) ||
      manifest.rich_text_count != count(ClipboardItemKind::rich_text) ||
      manifest.image_count != count(ClipboardItemKind::image) ||
      manifest.file_count != count(ClipboardItemKind::file)) {
    return std::unexpected(HistoryBackupError::invalid_backup());
  }
  return {};
}

}  // namespace

bool validate_backup_file_items(const std::vector<HistoryBackupFileItem>& files) {
  std::unordered_set<std::int64_t> positions;
  for (const auto& file : files) {
    if (file.position < 0 || !positions.insert(file.position).second) return false;
    if (!is_free_text(file.file_path) || !is_free_text(file.file_name)) return false;
    if (file.extension && !is_free_text(*file.extension)) return false;
    if (!is_plain_user_file(file)) return false;
  }
  return true;
}

bool normalise_backup_item_times(HistoryBackupItem& item, std::int64_t now_ms) {
  auto created = normalised_time(item.created_at, now_ms);
  auto copied = normalised_time(item.last_copied_at, now_ms);
  std::optional<std::string> pinned;
  if (item.pinned_at) pinned = normalised_time(*item.pinned_at, now_ms);
  if (!created || !copied || (item.pinned_at && !pinned)) return false;
  item.created_at = std::move(*created);
  item.last_copied_at = std::move(*copied);
  if (pinned) item.pinned_at = std::move(*pinned);
  return true;
}

BackupResult<void> validate_history_backup_item(const HistoryBackupItem& item) {
  if (item.content_hash.empty() || core::is_unicode_blank(item.created_at) ||
      core::is_unicode_blank(item.last_copied_at)) {
    return invalid_item();
  }
  switch (item.item_kind) {
    case ClipboardItemKind::text:
      if (has_image_fields(item) || has_rich_fields(item) || !item.file_items.empty()) return invalid_item();
      return {};
    case ClipboardItemKind::image: {
      const bool positive = item.image_width > 0 && item.image_height > 0 && item.image_byte_size > 0;
      if (!item.content.empty() || item.image_mime != images::DEFAULT_IMAGE_MIME || !positive ||
          !item.file_items.empty() || has_rich_fields(item) || !item.image_file_name ||
          !images::is_managed_image_file_name(*item.image_file_name)) {
        return invalid_item();
      }
      return {};
    }
    case ClipboardItemKind::file: {
      std::string joined;
      for (std::size_t i = 0; i < item.file_items.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += item.file_items[i].file_path;
      }
      if (has_image_fields(item) || has_rich_fields(item) || item.file_items.empty() ||
          !validate_backup_file_items(item.file_items) || item.content != joined ||
          item.content_hash != history::file_list_content_hash(item.file_items)) {
        return invalid_item();
      }
      return {};
    }
    case ClipboardItemKind::rich_text: {
      const auto payload = rich_payload_of(item);
      if (!payload || has_image_fields(item) || !item.file_items.empty() ||
          item.content_hash != history::rich_text_content_hash(payload->plain_text, payload->html_format,
                                                               payload->rtf_content) ||
          item.html_byte_size != byte_length(payload->html_format) ||
          item.rtf_byte_size != byte_length(payload->rtf_content)) {
        return invalid_item();
      }
      return {};
    }
  }
  return invalid_item();
}

BackupResult<bool> import_pinned_state(storage::ClipboardRepository& repository, const HistoryBackupItem& item) {
  ImportBatch batch(repository, 1, 0);
  auto stored = pinned_state_in(batch, item);
  if (!stored) return stored;
  if (auto committed = batch.commit(); !committed) return std::unexpected(committed.error());
  return stored;
}

BackupResult<HistoryImportCounts> import_history_items(storage::ClipboardRepository& repository,
                                                       const std::filesystem::path& path,
                                                       const std::optional<std::string>& password) {
  auto backup = open_checked_backup(path, password, backup_scratch_folder(repository));
  if (!backup) return std::unexpected(std::move(backup.error()));
  return import_history_items(repository, *backup);
}

BackupResult<HistoryImportCounts> import_history_items(storage::ClipboardRepository& repository,
                                                       const CheckedBackup& backup) {
  if (auto checked = check_items(backup.archive, backup.manifest); !checked) return std::unexpected(checked.error());

  HistoryImportCounts counts;
  const std::int64_t now_ms = repository.clock().unix_ms();
  ImportBatch batch(repository, static_cast<std::size_t>(backup.manifest.item_count),
                    static_cast<std::size_t>(backup.manifest.image_count));
  // Set when an item outside the scope ends the import.
  std::optional<HistoryBackupError> stopped;
  // Ends the walk without an error of the reading.
  const HistoryBackupError stop = HistoryBackupError::invalid_backup();
  auto walked = for_each_backup_item(backup.archive, [&](HistoryBackupItem& item) -> BackupResult<void> {
    if (!admitted_by(backup.manifest.scope, item.item_kind)) {
      stopped = stop;
      return std::unexpected(stop);
    }
    if (!validate_history_backup_item(item) || !normalise_backup_item_times(item, now_ms)) {
      ++counts.failed_items;
      return {};
    }
    // An image is read and decoded with the store's lock let go, unless
    // the import is one transaction.
    if (item.item_kind == ClipboardItemKind::image && !batch.whole()) {
      if (auto committed = batch.commit(); !committed) return std::unexpected(committed.error());
    }
    auto checked = check_item_content(backup.archive, item);
    if (!checked) {
      ++counts.failed_items;
      return {};
    }
    auto stored = pinned_state_in(batch, item);
    BackupResult<void> inserted;
    if (stored && !*stored) {
      switch (item.item_kind) {
        case ClipboardItemKind::text: inserted = import_text_item(batch, item); break;
        case ClipboardItemKind::file: inserted = import_file_item(batch, item); break;
        case ClipboardItemKind::rich_text: inserted = import_rich_text_item(batch, item, *checked->rich); break;
        case ClipboardItemKind::image:
          inserted = import_image_item(batch, repository.images_dir(), item, *checked->image, checked->image_bytes);
          break;
      }
    }
    if (!stored || !inserted) {
      // Every item after it would fail the same way, so the import ends
      // and says why rather than counting each as failed.
      if (const HistoryBackupError& why = !stored ? stored.error() : inserted.error(); is_disk_full(why)) {
        return std::unexpected(why);
      }
      if (auto open = batch.still_open(); !open) return std::unexpected(open.error());
      ++counts.failed_items;
    } else if (*stored) {
      ++counts.skipped_duplicates;
    } else {
      count_import(counts, item.item_kind);
    }
    return batch.item_done();
  });
  if (stopped) {
    // What went in before the item stays.
    if (auto committed = batch.commit(); !committed) return std::unexpected(committed.error());
    return std::unexpected(*stopped);
  }
  // Any other failure, the text read differently the second time included
  // (the file changed meanwhile), leaves the open batch rolled back.
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (auto committed = batch.commit(); !committed) return std::unexpected(committed.error());

  if (!backup.manifest.backup_kind) {
    auto guard = storage::lock_connection(repository);
    if (!guard) return std::unexpected(HistoryBackupError(std::move(guard.error())));
    if (auto pruned = history::enforce_retention_limit(**guard, repository.images_dir()); !pruned) {
      return std::unexpected(HistoryBackupError(std::move(pruned.error())));
    }
  }
  return counts;
}

}  // namespace marlovent::backup
