#include "backup/backup_import.h"

#include <algorithm>
#include <unordered_set>

#include "backup/backup_archive.h"
#include "backup/backup_images.h"
#include "core/private_files.h"
#include "core/utf8.h"
#include "history/content_hash.h"
#include "history/file_items.h"
#include "history/retention.h"
#include "history/rich_text_payload.h"
#include "history/save_gate.h"
#include "history/save_pipelines.h"
#include "images/managed_images.h"

namespace marlovent::backup {
namespace {

using history::ClipboardItemKind;

bool is_blank(std::string_view text) { return core::trim_unicode_whitespace(text).empty(); }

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

bool is_free_text(std::string_view text) { return !is_blank(text) && text.find('\0') == std::string_view::npos; }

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
      if (is_blank(item.content) || core::char_count(item.content) > history::HISTORY_TEXT_MAX_CHARS ||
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

template <class... Args>
BackupResult<std::int64_t> insert_item_row(storage::Connection& connection, std::string_view sql,
                                           const Args&... values) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(HistoryBackupError::database(std::move(statement.error())));
  if (auto bound = statement->bind_all(values...); !bound) {
    return std::unexpected(HistoryBackupError::database(std::move(bound.error())));
  }
  if (auto ran = statement->run(); !ran) return std::unexpected(HistoryBackupError::database(std::move(ran.error())));
  return connection.last_insert_rowid();
}

constexpr std::string_view kInsertItem =
    "INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at, pinned_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

BackupResult<void> import_text_item(storage::ClipboardRepository& repository, const HistoryBackupItem& item) {
  auto guard = storage::lock_connection(repository);
  if (!guard) return std::unexpected(HistoryBackupError(std::move(guard.error())));
  auto inserted = insert_item_row(**guard, kInsertItem, item.content, item.content_hash, "text", item.created_at,
                                  item.last_copied_at, item.pinned_at);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return {};
}

// Runs `children` for the new row inside one transaction with it.
template <class Children>
BackupResult<void> insert_with_children(storage::ClipboardRepository& repository, const HistoryBackupItem& item,
                                        std::string_view content, std::string_view kind, Children children) {
  auto guard = storage::lock_connection(repository);
  if (!guard) return std::unexpected(HistoryBackupError(std::move(guard.error())));
  storage::Connection& connection = **guard;
  auto transaction = storage::Transaction::begin(connection, storage::TransactionMode::Immediate);
  if (!transaction) return std::unexpected(HistoryBackupError::database(std::move(transaction.error())));
  auto id = insert_item_row(connection, kInsertItem, content, item.content_hash, kind, item.created_at,
                            item.last_copied_at, item.pinned_at);
  if (!id) return std::unexpected(std::move(id.error()));
  if (auto added = children(connection, *id); !added) return added;
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(HistoryBackupError::database(std::move(committed.error())));
  }
  return {};
}

BackupResult<void> import_file_item(storage::ClipboardRepository& repository, const HistoryBackupItem& item) {
  return insert_with_children(
      repository, item, item.content, "file", [&](storage::Connection& connection, std::int64_t id) {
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

BackupResult<void> import_rich_text_item(storage::ClipboardRepository& repository, const HistoryBackupItem& item,
                                         const history::RichTextPayload& payload) {
  return insert_with_children(
      repository, item, payload.plain_text, "rich_text", [&](storage::Connection& connection, std::int64_t id) {
        auto row = insert_item_row(connection,
                                   "INSERT INTO clipboard_rich_text_items (clipboard_item_id, plain_text, "
                                   "html_format, rtf_content, html_byte_size, rtf_byte_size) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                   id, payload.plain_text, payload.html_format, payload.rtf_content,
                                   byte_length(payload.html_format), byte_length(payload.rtf_content));
        if (!row) return BackupResult<void>(std::unexpected(std::move(row.error())));
        return BackupResult<void>{};
      });
}

bool exists_at(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

BackupResult<void> import_image_item(storage::ClipboardRepository& repository, const HistoryBackupItem& item,
                                     const VerifiedBackupImage& image, std::string_view bytes) {
  const std::filesystem::path& folder = repository.images_dir();
  if (auto made = core::create_private_directories(folder); !made) {
    return std::unexpected(HistoryBackupError::io(made.error()));
  }
  const auto path = images::managed_image_path(folder, image.file_name);
  if (!path) return invalid_item();
  // From the existence test to the insert the store's mutex is held, so a
  // storage clean-up cannot remove the file before its row exists.
  auto guard = storage::lock_connection(repository);
  if (!guard) return std::unexpected(HistoryBackupError(std::move(guard.error())));
  std::optional<history::TempFileGuard> written;
  if (!exists_at(*path)) {
    // A temporary name renamed into place: a file under the final name is
    // always whole, so an existing one is reused untouched.
    if (auto wrote = core::write_private_file_atomic(*path, bytes); !wrote) {
      return std::unexpected(HistoryBackupError::io(wrote.error()));
    }
    written.emplace(*path);
  }
  auto inserted = insert_item_row(
      **guard,
      "INSERT INTO clipboard_items (content, content_hash, item_kind, image_file_name, image_mime, image_width, "
      "image_height, image_byte_size, created_at, last_copied_at, pinned_at) "
      "VALUES ('', ?1, 'image', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      image.content_hash, image.file_name, images::DEFAULT_IMAGE_MIME, image.width, image.height, image.byte_size,
      item.created_at, item.last_copied_at, item.pinned_at);
  // On failure the guard removes only the copy this import made.
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  if (written) written->release();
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

BackupResult<void> check_counts(const HistoryBackupManifest& manifest, const std::vector<HistoryBackupItem>& items) {
  const auto count = [&](ClipboardItemKind kind) {
    return static_cast<std::uint64_t>(
        std::count_if(items.begin(), items.end(), [kind](const auto& item) { return item.item_kind == kind; }));
  };
  if (manifest.item_count != items.size() || manifest.text_count != count(ClipboardItemKind::text) ||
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
  }
  return true;
}

BackupResult<void> validate_history_backup_item(const HistoryBackupItem& item) {
  if (item.content_hash.empty() || is_blank(item.created_at) || is_blank(item.last_copied_at)) return invalid_item();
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
  auto guard = storage::lock_connection(repository);
  if (!guard) return std::unexpected(HistoryBackupError(std::move(guard.error())));
  storage::Connection& connection = **guard;
  auto statement = connection.prepare("SELECT pinned_at FROM clipboard_items WHERE content_hash = ?1");
  if (!statement) return std::unexpected(HistoryBackupError::database(std::move(statement.error())));
  if (auto bound = statement->bind_all(item.content_hash); !bound) {
    return std::unexpected(HistoryBackupError::database(std::move(bound.error())));
  }
  auto row = statement->step();
  if (!row) return std::unexpected(HistoryBackupError::database(std::move(row.error())));
  if (!*row) return false;
  auto pinned = statement->get_optional_text(0);
  if (!pinned) return std::unexpected(HistoryBackupError::database(std::move(pinned.error())));
  if (!*pinned && item.pinned_at) {
    auto update = connection.prepare("UPDATE clipboard_items SET pinned_at = ?1 WHERE content_hash = ?2");
    if (!update) return std::unexpected(HistoryBackupError::database(std::move(update.error())));
    if (auto bound = update->bind_all(*item.pinned_at, item.content_hash); !bound) {
      return std::unexpected(HistoryBackupError::database(std::move(bound.error())));
    }
    if (auto ran = update->run(); !ran) return std::unexpected(HistoryBackupError::database(std::move(ran.error())));
  }
  return true;
}

BackupResult<HistoryImportCounts> import_history_items(storage::ClipboardRepository& repository,
                                                       const std::filesystem::path& path,
                                                       const std::optional<std::string>& password) {
  auto backup = open_checked_backup(path, password);
  if (!backup) return std::unexpected(std::move(backup.error()));
  auto items_text = backup->archive.read_entry("items.json", BACKUP_JSON_ENTRY_MAX_BYTES);
  if (!items_text) return std::unexpected(std::move(items_text.error()));
  auto items = read_items_json(*items_text);
  if (!items) return std::unexpected(std::move(items.error()));
  std::string().swap(*items_text);  // the parsed list is all that is needed now
  if (auto counted = check_counts(backup->manifest, *items); !counted) return std::unexpected(counted.error());

  HistoryImportCounts counts;
  for (const auto& item : *items) {
    if (!admitted_by(backup->manifest.scope, item.item_kind)) {
      return std::unexpected(HistoryBackupError::invalid_backup());
    }
    if (!validate_history_backup_item(item)) {
      ++counts.failed_items;
      continue;
    }
    auto checked = check_item_content(backup->archive, item);
    if (!checked) {
      ++counts.failed_items;
      continue;
    }
    auto stored = import_pinned_state(repository, item);
    if (!stored) {
      ++counts.failed_items;
      continue;
    }
    if (*stored) {
      ++counts.skipped_duplicates;
      continue;
    }
    BackupResult<void> inserted;
    switch (item.item_kind) {
      case ClipboardItemKind::text: inserted = import_text_item(repository, item); break;
      case ClipboardItemKind::file: inserted = import_file_item(repository, item); break;
      case ClipboardItemKind::rich_text: inserted = import_rich_text_item(repository, item, *checked->rich); break;
      case ClipboardItemKind::image:
        inserted = import_image_item(repository, item, *checked->image, checked->image_bytes);
        break;
    }
    if (!inserted) {
      ++counts.failed_items;
      continue;
    }
    count_import(counts, item.item_kind);
  }

  if (!backup->manifest.backup_kind) {
    auto guard = storage::lock_connection(repository);
    if (!guard) return std::unexpected(HistoryBackupError(std::move(guard.error())));
    if (auto pruned = history::enforce_retention_limit(**guard, repository.images_dir()); !pruned) {
      return std::unexpected(HistoryBackupError(std::move(pruned.error())));
    }
  }
  return counts;
}

}  // namespace marlovent::backup
