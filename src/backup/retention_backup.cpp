/*
 * Saves the rows that a lower limit would remove, together with their image files, to a backup
 * archive next to the images folder. The rows and pictures are all read into memory first; only
 * then is the folder created, a free name picked and the archive written. A failed read therefore
 * leaves nothing on disk. The caller must prune with the same limit, under the same lock, or the
 * archive and the deletion would cover different rows.
 */
#include "backup/retention_backup.h"

#include <fmt/format.h>

#include "backup/backup_items.h"
#include "backup/backup_manifest.h"
#include "backup/backup_zip.h"
#include "core/private_files.h"
#include "core/time.h"

namespace marlovent::backup {
namespace {

// The rows a limit removes (the same selection the prune deletes), oldest
// first.
std::string rows_to_go_sql() {
  // The inner query ranks unpinned rows newest first and skips the ?1 rows that stay; SQLite
  // accepts OFFSET only after a LIMIT, and -1 sets no bound. With 130 unpinned rows and a limit of
  // 100, the 30 oldest are selected. The id settles equal times, so the cut is the same on each
  // run. IN carries no order, hence the second ORDER BY.
  return "SELECT " + std::string(backup::BACKUP_ITEM_COLUMNS) +
         " FROM clipboard_items WHERE id IN (SELECT id FROM clipboard_items WHERE pinned_at IS NULL "
         "ORDER BY last_copied_at DESC, id DESC LIMIT -1 OFFSET ?1) ORDER BY last_copied_at ASC, id ASC";
}

}  // namespace

std::filesystem::path retention_backups_dir(const std::filesystem::path& images_dir) {
  // A bare relative "images" has an empty parent, which becomes "./retention-backups".
  std::filesystem::path parent = images_dir.parent_path();
  if (parent.empty()) parent = ".";
  return parent / RETENTION_BACKUPS_DIR_NAME;
}

std::string retention_backup_file_name(std::int64_t unix_ms, int number) {
  // "2025-03-14T09:15:02.123Z" → "20250314_091502".
  const std::string t = core::format_rfc3339_ms(unix_ms);
  // Milliseconds are dropped, so two backups in the same second share a stamp and need the number
  // to differ.
  const std::string stamp =
      t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2) + "_" + t.substr(11, 2) + t.substr(14, 2) + t.substr(17, 2);
  if (number == 0) return fmt::format("Marlovent_RetentionBackup_{}.marloventbackup", stamp);
  return fmt::format("Marlovent_RetentionBackup_{}_{}.marloventbackup", stamp, number);
}

std::optional<std::filesystem::path> choose_retention_backup_path(const std::filesystem::path& folder,
                                                                  std::int64_t unix_ms) {
  for (int number = 0; number <= RETENTION_BACKUP_MAX_NUMBER; ++number) {
    std::filesystem::path candidate = folder / retention_backup_file_name(unix_ms, number);
    std::error_code error;
    // Does not follow links, so a dangling link still counts as taken. A status that cannot be
    // read is not not_found either, and that name is passed over too.
    const auto status = std::filesystem::symlink_status(candidate, error);
    if (status.type() == std::filesystem::file_type::not_found) return candidate;
  }
  return std::nullopt;
}

backup::BackupResult<std::optional<std::filesystem::path>> write_retention_backup(
    storage::Connection& connection, const std::filesystem::path& images_dir, core::Clock& clock, std::uint64_t limit,
    const std::string& old_limit_word, const std::string& new_limit_word) {
  auto items = backup::read_completed_backup_items(connection, rows_to_go_sql(), limit);
  if (!items) return std::unexpected(std::move(items.error()));
  if (items->empty()) return std::optional<std::filesystem::path>{};

  std::vector<backup::BackupImageFile> images;
  for (const auto& item : *items) {
    if (item.item_kind != history::ClipboardItemKind::image) continue;
    auto file = backup::read_backup_image_file(images_dir, item);
    // An item that would go without its picture is not backed up at all.
    if (!file) return std::unexpected(backup::HistoryBackupError::invalid_item());
    images.push_back(std::move(*file));
  }
  const auto manifest =
      backup::build_history_backup_manifest(backup::HistoryBackupScope::all, backup::HistoryBackupKind::retention_prune,
                                            old_limit_word, new_limit_word, *items, clock);

  const std::filesystem::path folder = retention_backups_dir(images_dir);
  if (auto made = core::create_private_directories(folder); !made) {
    return std::unexpected(backup::HistoryBackupError::io(made.error()));
  }
  auto path = choose_retention_backup_path(folder, clock.unix_ms());
  if (!path) return std::unexpected(backup::HistoryBackupError::io(std::make_error_code(std::errc::file_exists)));
  // The name was only checked, not reserved; Refuse covers a file that appears there in the
  // meantime.
  auto written = backup::write_history_backup_zip(*path, manifest, *items, images, std::nullopt,
                                                  backup::ExistingDestination::Refuse);
  if (!written) return std::unexpected(std::move(written.error()));
  return std::optional<std::filesystem::path>(std::move(*path));
}

}  // namespace marlovent::backup
