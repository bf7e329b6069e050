#include "backup/backup_export.h"

#include <sqlite3.h>

#include <utility>
#include <map>

#include "backup/backup_items.h"
#include "backup/backup_manifest.h"
#include "backup/backup_zip.h"
#include "backup/export_folders.h"
#include "backup/sink_thread.h"
#include "backup/zip_stream.h"

namespace marlovent::backup {
namespace {

std::string_view scope_condition(HistoryBackupScope scope) {
  switch (scope) {
    case HistoryBackupScope::all: return "";
    case HistoryBackupScope::text: return " WHERE item_kind IN ('text', 'rich_text')";
    case HistoryBackupScope::image: return " WHERE item_kind = 'image'";
  }
  return "";
}

std::string scope_selection_sql(HistoryBackupScope scope) {
  return "SELECT " + std::string(BACKUP_ITEM_COLUMNS) + " FROM clipboard_items" + std::string(scope_condition(scope)) +
         " ORDER BY created_at ASC, id ASC";
}

HistoryBackupError selection_changed() {
  return HistoryBackupError::database({SQLITE_ABORT, "the selection changed while it was read"});
}

// The same condition, kept from any index so that the table is read in id
// order without a sort.
std::string id_order_condition(HistoryBackupScope scope) {
  std::string condition(scope_condition(scope));
  if (const auto at = condition.find("item_kind"); at != std::string::npos) condition.insert(at, "+");
  return condition;
}

// The order a scope's rows are read in, in the caller's snapshot. Sorting
// whole rows held every row's text in SQLite's sorter at once. Rows stored
// in the order they were made (the usual history) are already in selection
// order by id: none then. Otherwise the ids in selection order, from a sort
// of the keys alone.
using SelectionOrder = std::optional<std::vector<std::int64_t>>;

BackupResult<std::vector<std::int64_t>> selection_ids(storage::Connection& connection, HistoryBackupScope scope) {
  auto statement = connection.prepare("SELECT id FROM clipboard_items" + std::string(scope_condition(scope)) +
                                      " ORDER BY created_at ASC, id ASC");
  if (!statement) return std::unexpected(HistoryBackupError::database(std::move(statement.error())));
  std::vector<std::int64_t> ids;
  for (;;) {
    auto step = statement->step();
    if (!step) return std::unexpected(HistoryBackupError::database(std::move(step.error())));
    if (!*step) return ids;
    ids.push_back(statement->column_int64(0));
  }
}

// Reads each row's kind on the way, for the caller's counts.
template <class OnKind>
BackupResult<SelectionOrder> selection_order(storage::Connection& connection, HistoryBackupScope scope,
                                             OnKind&& on_kind) {
  auto statement = connection.prepare("SELECT item_kind, created_at FROM clipboard_items" +
                                      id_order_condition(scope) + " ORDER BY id");
  if (!statement) return std::unexpected(HistoryBackupError::database(std::move(statement.error())));
  bool in_order = true;
  std::string previous;
  // Read in place: a string made of two columns of every row was most of
  // this walk's time.
  sqlite3_stmt* raw = statement->handle();
  const auto text_at = [raw](int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
    return text == nullptr ? std::string_view() : std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(raw, column)));
  };
  for (;;) {
    auto step = statement->step();
    if (!step) return std::unexpected(HistoryBackupError::database(std::move(step.error())));
    if (!*step) break;
    on_kind(history::item_kind_from_db(text_at(0)));
    // Ids rise, so only a time earlier than the one before breaks the order.
    const std::string_view created_at = text_at(1);
    if (in_order && created_at < previous) in_order = false;
    previous.assign(created_at);
  }
  if (in_order) return SelectionOrder{};
  auto ids = selection_ids(connection, scope);
  if (!ids) return std::unexpected(std::move(ids.error()));
  return SelectionOrder{std::move(*ids)};
}

// The rows of scope_selection_sql, in its order, read as `order` says.
template <class Visit>
BackupResult<void> for_each_selected_row(storage::Connection& connection, HistoryBackupScope scope,
                                         const SelectionOrder& order, Visit&& visit) {
  const std::string columns = "SELECT " + std::string(BACKUP_ITEM_COLUMNS) + " FROM clipboard_items";
  if (!order) {
    return for_each_backup_item_row(connection, columns + id_order_condition(scope) + " ORDER BY id", visit);
  }
  auto statement = connection.prepare(columns + " WHERE id = ?");
  if (!statement) return std::unexpected(HistoryBackupError::database(std::move(statement.error())));
  BackupItemRow row;
  for (const std::int64_t id : *order) {
    statement->reset();
    if (auto bound = statement->bind_int64(1, id); !bound) {
      return std::unexpected(HistoryBackupError::database(std::move(bound.error())));
    }
    auto step = statement->step();
    if (!step) return std::unexpected(HistoryBackupError::database(std::move(step.error())));
    if (!*step) return std::unexpected(selection_changed());
    if (auto read = read_backup_item_row(*statement, row); !read) return read;
    if (BackupResult<void> visited = visit(row); !visited) return visited;
  }
  return {};
}

}  // namespace

bool has_file_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  return !name.empty() && name != "." && name != "..";
}

BackupResult<std::vector<HistoryBackupItem>> read_backup_items(storage::Connection& connection,
                                                               HistoryBackupScope scope) {
  return read_completed_backup_items(connection, scope_selection_sql(scope));
}

AttachedBackupImages attach_backup_image_files(std::vector<HistoryBackupItem> items,
                                               const std::filesystem::path& images_dir) {
  AttachedBackupImages out;
  out.items.reserve(items.size());
  for (auto& item : items) {
    if (item.item_kind == history::ClipboardItemKind::image) {
      auto file = read_backup_image_file(images_dir, item);
      if (!file) continue;
      out.images.push_back(std::move(*file));
    }
    out.items.push_back(std::move(item));
  }
  return out;
}

BackupResult<AttachedBackupImages> select_backup_items(storage::ClipboardRepository& repository,
                                                       HistoryBackupScope scope) {
  std::vector<HistoryBackupItem> items;
  {
    auto guard = storage::lock_connection(repository);
    if (!guard) return std::unexpected(HistoryBackupError(std::move(guard.error())));
    auto read = read_backup_items(**guard, scope);
    if (!read) return std::unexpected(std::move(read.error()));
    items = std::move(*read);
  }
  return attach_backup_image_files(std::move(items), repository.images_dir());
}

void remember_export_destination(const storage::ClipboardRepository& repository, const std::filesystem::path& path) {
  // Only a later start's clean-up needs the note; no export fails for it.
  core::discard(remember_export_folder(repository.images_dir().parent_path(), path),
                "only a later start's clean-up needs the note; no export fails for it");
}

std::filesystem::path backup_scratch_folder(const storage::ClipboardRepository& repository) {
  return repository.images_dir().parent_path();
}

void count_exported_item(HistoryExportCounts& counts, history::ClipboardItemKind kind) {
  ++counts.exported_items;
  switch (kind) {
    case history::ClipboardItemKind::text: ++counts.text_items; break;
    case history::ClipboardItemKind::rich_text:
      ++counts.text_items;
      ++counts.rich_text_items;
      break;
    case history::ClipboardItemKind::image: ++counts.image_items; break;
    case history::ClipboardItemKind::file: ++counts.file_items; break;
  }
}

HistoryExportCounts count_exported_items(const std::vector<HistoryBackupItem>& items) {
  HistoryExportCounts counts;
  for (const auto& item : items) count_exported_item(counts, item.item_kind);
  return counts;
}

namespace {

struct CheckedImage {
  HistoryBackupItem item;
  BackupImageFile file;
};

bool same_image(const HistoryBackupItem& checked, const HistoryBackupItem& row) {
  return checked.image_file_name == row.image_file_name && checked.image_mime == row.image_mime &&
         checked.image_width == row.image_width && checked.image_height == row.image_height &&
         checked.image_byte_size == row.image_byte_size;
}

// The image items of the scope whose files pass their check, by content hash.
BackupResult<std::map<std::string, CheckedImage, std::less<>>> check_scope_images(
    storage::ClipboardRepository& repository, HistoryBackupScope scope) {
  std::map<std::string, CheckedImage, std::less<>> checked;
  if (scope == HistoryBackupScope::text) return checked;
  std::vector<HistoryBackupItem> items;
  {
    auto guard = storage::lock_connection(repository);
    if (!guard) return std::unexpected(HistoryBackupError(std::move(guard.error())));
    auto read = read_backup_items(**guard, HistoryBackupScope::image);
    if (!read) return std::unexpected(std::move(read.error()));
    items = std::move(*read);
  }
  for (auto& item : items) {
    auto file = read_backup_image_file(repository.images_dir(), item);
    if (!file) continue;
    std::string hash = item.content_hash;
    checked.insert_or_assign(std::move(hash), CheckedImage{std::move(item), std::move(*file)});
  }
  return checked;
}

}  // namespace

namespace {

using CheckedImages = std::map<std::string, CheckedImage, std::less<>>;

// The checked image file of an image row, when the row is still the item
// that was checked; otherwise the row is left out, as when it came after
// the check.
const BackupImageFile* checked_file_of(const CheckedImages& checked, const HistoryBackupItem& row) {
  const auto image = checked.find(row.content_hash);
  if (image == checked.end() || !same_image(image->second.item, row)) return nullptr;
  return &image->second.file;
}

// The counts of the rows that go into items.json, the order they are read
// in and the image files in the order their items stand there. The caller
// holds the snapshot the rows are then read in.
struct CountedSelection {
  HistoryExportCounts counts;
  SelectionOrder order;
  std::vector<const BackupImageFile*> images;
};

BackupResult<CountedSelection> count_selection(storage::Connection& connection, HistoryBackupScope scope,
                                               const CheckedImages& checked) {
  CountedSelection out;
  if (scope != HistoryBackupScope::text) {
    // Image rows are few and hold no text: sorted whole, through the
    // index on their kind.
    auto walked = for_each_backup_item_row(
        connection, scope_selection_sql(HistoryBackupScope::image), [&](BackupItemRow& row) {
          if (const BackupImageFile* file = checked_file_of(checked, row.item)) {
            out.images.push_back(file);
            count_exported_item(out.counts, history::ClipboardItemKind::image);
          }
          return BackupResult<void>{};
        });
    if (!walked) return std::unexpected(std::move(walked.error()));
  }
  auto order = selection_order(connection, scope, [&](history::ClipboardItemKind kind) {
    if (kind != history::ClipboardItemKind::image) count_exported_item(out.counts, kind);
  });
  if (!order) return std::unexpected(std::move(order.error()));
  out.order = std::move(*order);
  return out;
}

bool same_counts(const HistoryExportCounts& a, const HistoryExportCounts& b) {
  return a.exported_items == b.exported_items && a.text_items == b.text_items &&
         a.rich_text_items == b.rich_text_items && a.image_items == b.image_items && a.file_items == b.file_items;
}

}  // namespace

namespace {

// A connection of the export's own to the store's file, so that the store's
// mutex is not held while the archive is written, which on a slow disk can
// take long. Only reads: the file is in WAL mode already, and a reader's
// snapshot never waits for a writer. None for a store without a file.
BackupResult<std::optional<storage::Connection>> open_export_connection(storage::ClipboardRepository& repository) {
  std::optional<std::filesystem::path> file;
  {
    auto guard = storage::lock_connection(repository);
    if (!guard) return std::unexpected(HistoryBackupError(std::move(guard.error())));
    file = (**guard).file_path();
  }
  if (!file) return std::optional<storage::Connection>{};
  auto connection = storage::open_database_file(*file);
  if (!connection) return std::unexpected(HistoryBackupError::database(std::move(connection.error())));
  if (auto set = connection->exec("PRAGMA busy_timeout = 3000; PRAGMA temp_store = MEMORY;"); !set) {
    return std::unexpected(HistoryBackupError::database(std::move(set.error())));
  }
  return std::optional<storage::Connection>(std::move(*connection));
}

// manifest.json, items.json and settings.json of the selection, read on
// `connection` in one snapshot; the image files the items name, in order.
BackupResult<HistoryExportCounts> add_text_entries(storage::Connection& connection, HistoryBackupScope scope,
                                                   const std::optional<core::Json>& settings,
                                                   const CheckedImages& checked, core::Clock& clock, ZipStream& zip,
                                                   std::vector<const BackupImageFile*>& images) {
  // One snapshot for the counts, the keys and the rows; only read, so
  // never committed.
  auto snapshot = storage::Transaction::begin(connection);
  if (!snapshot) return std::unexpected(HistoryBackupError::database(std::move(snapshot.error())));
  // manifest.json comes first and holds the counts, so they are settled
  // before items.json is written.
  auto counted = count_selection(connection, scope, checked);
  if (!counted) return std::unexpected(std::move(counted.error()));
  const HistoryExportCounts counts = counted->counts;
  images = std::move(counted->images);
  auto manifest = write_manifest_json(manifest_of_selection(scope, counts, clock));
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  if (auto added = zip.add({"manifest.json", std::move(*manifest)}); !added) return std::unexpected(added.error());
  auto items = zip.add_produced("items.json", [&](const ArchiveSink& sink) -> BackupResult<void> {
    ItemsJsonWriter text(sink);
    HistoryExportCounts written;
    auto walked = for_each_selected_row(connection, scope, counted->order, [&](BackupItemRow& row) {
      if (row.item.item_kind == history::ClipboardItemKind::image) {
        if (checked_file_of(checked, row.item) == nullptr) return BackupResult<void>{};
      } else if (auto completed = complete_backup_item(connection, row.id, row.item); !completed) {
        return completed;
      }
      if (auto added = text.add(row.item); !added) return added;
      count_exported_item(written, row.item.item_kind);
      return BackupResult<void>{};
    });
    if (!walked) return walked;
    if (!same_counts(written, counts)) return std::unexpected(selection_changed());
    return text.finish();
  });
  if (!items) return std::unexpected(std::move(items.error()));
  if (settings) {
    auto settings_text = pretty_backup_json(*settings);
    if (!settings_text) return std::unexpected(std::move(settings_text.error()));
    if (auto added = zip.add({"settings.json", std::move(*settings_text)}); !added) {
      return std::unexpected(added.error());
    }
  }
  return counts;
}

}  // namespace

BackupResult<HistoryExportCounts> add_backup_archive(storage::ClipboardRepository& repository, HistoryBackupScope scope,
                                                     const std::optional<core::Json>& settings, ZipStream& zip) {
  auto checked = check_scope_images(repository, scope);
  if (!checked) return std::unexpected(std::move(checked.error()));
  auto own = open_export_connection(repository);
  if (!own) return std::unexpected(std::move(own.error()));
  std::vector<const BackupImageFile*> images;
  BackupResult<HistoryExportCounts> counts = [&]() -> BackupResult<HistoryExportCounts> {
    if (*own) return add_text_entries(**own, scope, settings, *checked, repository.clock(), zip, images);
    auto guard = storage::lock_connection(repository);
    if (!guard) return std::unexpected(HistoryBackupError(std::move(guard.error())));
    return add_text_entries(**guard, scope, settings, *checked, repository.clock(), zip, images);
  }();
  if (!counts) return counts;
  for (const BackupImageFile* image : images) {
    if (auto added = zip.add({"images/" + image->name, {}, image}); !added) return std::unexpected(added.error());
  }
  counts->image_files = images.size();
  return counts;
}

HistoryBackupManifest manifest_of_selection(HistoryBackupScope scope, const HistoryExportCounts& counts,
                                            core::Clock& clock) {
  HistoryBackupManifest manifest =
      build_history_backup_manifest(scope, std::nullopt, std::nullopt, std::nullopt, {}, clock);
  manifest.item_count = counts.exported_items;
  manifest.text_count = counts.text_items - counts.rich_text_items;
  manifest.rich_text_count = counts.rich_text_items;
  manifest.image_count = counts.image_items;
  manifest.file_count = counts.file_items;
  return manifest;
}

BackupResult<HistoryExportCounts> write_history_backup(storage::ClipboardRepository& repository,
                                                       HistoryBackupScope scope, const std::filesystem::path& path,
                                                       const std::optional<core::Json>& settings) {
  if (!has_file_name(path)) return std::unexpected(HistoryBackupError::invalid_destination());
  remember_export_destination(repository, path);
  auto file = StagedFile::create(path);
  if (!file) return std::unexpected(HistoryBackupError::io(file.error()));
  SinkThread writes([&](std::string_view bytes) -> BackupResult<void> {
    if (auto wrote = file->write(bytes); !wrote) return std::unexpected(HistoryBackupError::io(wrote.error()));
    return {};
  });
  // The file can be written over, so items.json goes through once and its
  // header is mended after.
  ZipStream zip([&](std::string_view bytes) { return writes.write(bytes); },
                [&](std::uint64_t offset, std::string_view bytes) -> BackupResult<void> {
                  if (auto drained = writes.drain(); !drained) return drained;
                  if (auto wrote = file->write_at(offset, bytes); !wrote) {
                    return std::unexpected(HistoryBackupError::io(wrote.error()));
                  }
                  return {};
                });
  auto counts = add_backup_archive(repository, scope, settings, zip);
  if (!counts) return std::unexpected(std::move(counts.error()));
  auto finished = zip.finish();
  if (!finished) return std::unexpected(std::move(finished.error()));
  if (auto drained = writes.drain(); !drained) return std::unexpected(std::move(drained.error()));
  if (auto published = file->publish(ExistingDestination::Replace); !published) {
    return std::unexpected(HistoryBackupError::io(published.error()));
  }
  counts->total_bytes = *finished;
  return *counts;
}

}  // namespace marlovent::backup
