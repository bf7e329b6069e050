#include "storage/clipboard_repository.h"

#include "core/perf_log.h"
#include "core/private_files.h"
#include "storage/fts_index.h"
#include "storage/default_boards.h"
#include "storage/schema_migration.h"

namespace marlovent::storage {
namespace {

std::filesystem::path parent_or_current(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

ClipboardRepository::ClipboardRepository(Connection connection, std::filesystem::path database_path,
                                         std::filesystem::path images_dir,
                                         std::filesystem::path collection_images_dir,
                                         std::filesystem::path drag_temp_dir, core::Clock& clock)
    : connection_(std::make_unique<ConnectionMutex>(std::move(connection))),
      database_path_(std::move(database_path)),
      images_dir_(std::move(images_dir)),
      collection_images_dir_(std::move(collection_images_dir)),
      drag_temp_dir_(std::move(drag_temp_dir)),
      clock_(&clock) {}

RepositoryResult<ClipboardRepository::ConnectionGuard> ClipboardRepository::lock() {
  auto guard = connection_->lock();
  if (!guard) return std::unexpected(ClipboardRepositoryError::lock());
  return std::move(*guard);
}

RepositoryResult<ClipboardRepository::ConnectionGuard> lock_connection(ClipboardRepository& repository) {
  return repository.lock();
}

RepositoryResult<ClipboardRepository> open_clipboard_repository(const std::filesystem::path& path,
                                                                core::Clock& clock) {
  if (const std::filesystem::path parent = path.parent_path(); !parent.empty()) {
    if (auto made = core::create_private_directories(parent); !made) {
      return std::unexpected(ClipboardRepositoryError::io(made.error()));
    }
  }
  const std::filesystem::path images_dir = parent_or_current(path) / "clipboard-images";
  const std::filesystem::path collection_images_dir = parent_or_current(images_dir) / "collection-images";

  auto connection = open_database_file(path);
  if (!connection) return database_failure(std::move(connection.error()));
  return repository_open(std::move(*connection), path, images_dir, collection_images_dir, clock);
}

RepositoryResult<ClipboardRepository> repository_open(Connection connection, const std::filesystem::path& database_path,
                                                      const std::filesystem::path& images_dir,
                                                      const std::filesystem::path& collection_images_dir,
                                                      core::Clock& clock) {
  const core::PerfSpan open_span = core::start_perf_span("repository_open");
  const core::PerfSpan migration_span = core::start_perf_span("sqlite_schema_migration");

  if (auto migrated = migrate_schema(connection); !migrated) return std::unexpected(std::move(migrated.error()));
  if (auto boards = ensure_default_boards(connection, clock); !boards) {
    return std::unexpected(std::move(boards.error()));
  }
  core::finish_perf_span(migration_span);

  // The rebuild thread opens the file SQLite actually opened (absolute), so
  // a relative path or a later change of folder cannot send it elsewhere.
  if (auto fts = storage::fts_initialization(connection, connection.file_path()); !fts) {
    return std::unexpected(std::move(fts.error()));
  }
  if (auto optimized = connection.exec("PRAGMA optimize;"); !optimized) {
    return database_failure(std::move(optimized.error()));
  }

  std::filesystem::path drag_temp_dir = parent_or_current(images_dir) / "clipboard-drag-temp";
  ClipboardRepository repository(std::move(connection), database_path, images_dir, collection_images_dir,
                                 std::move(drag_temp_dir), clock);
  core::finish_perf_span(open_span, {{"database", "file"}});
  return repository;
}

}  // namespace marlovent::storage
