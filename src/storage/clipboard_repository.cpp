#include "storage/clipboard_repository.h"

#include <sqlite3.h>

#include "core/perf_log.h"
#include "core/private_files.h"
#include "storage/connection_settings.h"
#include "storage/disk_full.h"
#include "storage/fts_index.h"
#include "storage/default_boards.h"
#include "storage/schema_migration.h"

namespace marlovent::storage {
namespace {

// The page cache of the repository's connection, in KiB.
constexpr int kRepositoryCacheKib = 16 * 1024;

// Long enough that a burst of deletions (a selection removed item by item)
// costs one pass, short enough that the text is gone soon after.
constexpr std::chrono::milliseconds kDeletionSweepDelay{2000};

std::filesystem::path parent_or_current(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// Everything the open does to a fresh connection before the value is made.
RepositoryResult<void> prepare_connection(Connection& connection, core::Clock& clock) {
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
  return {};
}

// A search reads the full-text index's pages and then the rows of its
// hits; with the library's 2 MB cache most of those reads went back to
// the file, one system call a page, for most of a query's time. The cache
// fills only as pages are read.
RepositoryResult<void> size_cache(Connection& connection) {
  if (auto cached = connection.exec("PRAGMA cache_size = -" + std::to_string(kRepositoryCacheKib) + ";"); !cached) {
    return database_failure(std::move(cached.error()));
  }
  return {};
}

// Why a failed open may still open for reading: a disk without room, or a
// folder or file that may not be written. Any other failure (a damaged
// file, a schema from a newer build) fails the open as before.
std::optional<WriteRefusal> reading_cause_of(const ClipboardRepositoryError& error, const std::filesystem::path& path) {
  if (const SqliteError* cause = error.sqlite_error(); cause && cause->primary_code() == SQLITE_FULL) {
    return WriteRefusal::DiskFull;
  }
  if (const std::error_code* cause = error.io_error(); cause && is_disk_full(*cause)) return WriteRefusal::DiskFull;
  return write_refusal(path);
}

// The reading half of an open: the schema must be current already, since
// no step can be made; the default boards, the full-text index's repairs
// and the optimiser's statistics wait for a start that can write.
RepositoryResult<Connection> open_for_reading(const std::filesystem::path& path) {
  auto connection = open_database_file_for_reading(path);
  if (!connection) return database_failure(std::move(connection.error()));
  if (auto pragmas = connection->exec(kReadingConnectionPragmas); !pragmas) {
    return database_failure(std::move(pragmas.error()));
  }
  if (auto current = apply_schema_steps(*connection); !current) return std::unexpected(std::move(current.error()));
  if (auto cached = size_cache(*connection); !cached) return std::unexpected(std::move(cached.error()));
  return std::move(*connection);
}

}  // namespace

ClipboardRepository::ClipboardRepository(Connection connection, std::filesystem::path database_path,
                                         std::filesystem::path images_dir, std::filesystem::path collection_images_dir,
                                         std::filesystem::path drag_temp_dir, core::Clock& clock, bool for_reading,
                                         WriteRefusal reading_cause)
    : connection_(std::make_unique<ConnectionMutex>(std::move(connection))),
      database_path_(std::move(database_path)),
      images_dir_(std::move(images_dir)),
      collection_images_dir_(std::move(collection_images_dir)),
      drag_temp_dir_(std::move(drag_temp_dir)),
      clock_(&clock),
      for_reading_(std::make_unique<std::atomic<bool>>(for_reading)),
      reading_cause_(reading_cause),
      revision_(std::make_unique<Revision>()),
      sweep_(std::make_unique<DeletionSweep>(*connection_, kDeletionSweepDelay)) {}

ClipboardRepository& ClipboardRepository::operator=(ClipboardRepository&& other) noexcept {
  if (this == &other) return *this;
  sweep_.reset();
  connection_ = std::move(other.connection_);
  database_path_ = std::move(other.database_path_);
  images_dir_ = std::move(other.images_dir_);
  collection_images_dir_ = std::move(other.collection_images_dir_);
  drag_temp_dir_ = std::move(other.drag_temp_dir_);
  clock_ = other.clock_;
  for_reading_ = std::move(other.for_reading_);
  reading_cause_ = other.reading_cause_;
  query_connection_ = std::move(other.query_connection_);
  revision_ = std::move(other.revision_);
  sweep_ = std::move(other.sweep_);
  return *this;
}

// The pending pass runs before the connection closes.
ClipboardRepository::~ClipboardRepository() { sweep_.reset(); }

RepositoryResult<std::uint64_t> ClipboardRepository::history_revision() {
  auto guard = lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  Connection& connection = **guard;
  // SQLite counts the commits of every other connection to the file in
  // data_version, and this connection's own changes in total_changes; each
  // only grows while the connection lives.
  auto data_version = connection.query_int64("PRAGMA data_version");
  if (!data_version) return database_failure(std::move(data_version.error()));
  const std::int64_t total_changes = sqlite3_total_changes64(connection.handle());
  const std::uint64_t outside = revision_->outside.load();
  Revision& seen = *revision_;
  if (seen.data_version != *data_version || seen.total_changes != total_changes || seen.seen_outside != outside) {
    seen.data_version = *data_version;
    seen.total_changes = total_changes;
    seen.seen_outside = outside;
    ++seen.value;
  }
  return seen.value;
}

void ClipboardRepository::note_files_changed() { revision_->outside.fetch_add(1); }

void ClipboardRepository::note_deletion() {
  if (sweep_) sweep_->request();
}

void ClipboardRepository::set_deletion_sweep(std::optional<std::chrono::milliseconds> delay) {
  sweep_.reset();
  if (delay && connection_) sweep_ = std::make_unique<DeletionSweep>(*connection_, *delay);
}

void ClipboardRepository::flush_deletion_sweep() {
  if (sweep_) sweep_->flush();
}

std::optional<ClipboardRepository::ConnectionGuard> ClipboardRepository::close_for_exit() {
  if (sweep_) sweep_->flush();
  auto guard = connection_->lock();
  if (!guard) return std::nullopt;
  (void)(*guard)->exec("PRAGMA wal_checkpoint(TRUNCATE);");
  return std::move(*guard);
}

RepositoryResult<ClipboardRepository::ConnectionGuard> ClipboardRepository::lock() {
  auto guard = connection_->lock();
  if (!guard) return std::unexpected(ClipboardRepositoryError::lock());
  return std::move(*guard);
}

RepositoryResult<void> ClipboardRepository::reopen_for_writing() {
  if (!opened_for_reading()) return {};
  auto connection = open_database_file(database_path_);
  if (!connection) return database_failure(std::move(connection.error()));
  if (auto prepared = prepare_connection(*connection, *clock_); !prepared) return prepared;
  if (auto cached = size_cache(*connection); !cached) return cached;
  auto guard = lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  **guard = std::move(*connection);
  for_reading_->store(false);
  // The new connection counts from the start again.
  note_files_changed();
  // The history queries go on reading on this connection until the next
  // start: the query connection is set only while the store is opened,
  // before any other thread can look for it.
  return {};
}

RepositoryResult<ClipboardRepository::QueryLease> ClipboardRepository::lock_for_query(bool stoppable,
                                                                                      std::string_view page) {
  if (query_connection_) {
    // A holder of the store's mutex that unwound may have left rows half
    // written: nobody reads them either.
    if (connection_->poisoned()) return std::unexpected(ClipboardRepositoryError::lock());
    auto lease = query_connection_->take(stoppable, page);
    if (!lease) return std::unexpected(ClipboardRepositoryError::lock());
    return QueryLease(std::in_place_index<0>, std::move(*lease));
  }
  auto guard = lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  return QueryLease(std::in_place_index<1>, std::move(*guard));
}

void ClipboardRepository::set_query_connection(std::unique_ptr<QueryConnection> connection) {
  query_connection_ = std::move(connection);
}

Connection& query_lease_connection(ClipboardRepository::QueryLease& lease) {
  return std::visit([](auto& held) -> Connection& { return *held; }, lease);
}

RepositoryResult<ClipboardRepository::ConnectionGuard> lock_connection(ClipboardRepository& repository) {
  return repository.lock();
}

RepositoryResult<ClipboardRepository> open_clipboard_repository(const std::filesystem::path& path, core::Clock& clock) {
  if (const std::filesystem::path parent = path.parent_path(); !parent.empty()) {
    if (auto made = core::create_private_directories(parent); !made) {
      return std::unexpected(ClipboardRepositoryError::io(made.error()));
    }
  }
  const std::filesystem::path images_dir = parent_or_current(path) / "clipboard-images";
  const std::filesystem::path collection_images_dir = parent_or_current(images_dir) / "collection-images";
  // A copied or restored folder keeps the modes it came with: every file
  // the store owns is made private again before anything reads it.
  for (const std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
    core::tighten_private_tree(path.native() + std::string(suffix));
  }
  for (const auto& folder :
       {images_dir, collection_images_dir, parent_or_current(images_dir) / "clipboard-drag-temp"}) {
    core::tighten_private_tree(folder);
  }

  auto connection = open_database_file(path);
  RepositoryResult<ClipboardRepository> opened =
      connection ? repository_open(std::move(*connection), path, images_dir, collection_images_dir, clock)
                 : RepositoryResult<ClipboardRepository>(database_failure(std::move(connection.error())));
  if (!opened) {
    const auto cause = reading_cause_of(opened.error(), path);
    if (!cause) return opened;
    auto reading = open_for_reading(path);
    if (!reading) return opened;
    return ClipboardRepository(std::move(*reading), path, images_dir, collection_images_dir,
                               parent_or_current(images_dir) / "clipboard-drag-temp", clock, true, *cause);
  }
  // Opened after the schema steps, so it never sees a file half set up.
  auto query_connection = open_query_connection(path);
  if (!query_connection) return database_failure(std::move(query_connection.error()));
  opened->set_query_connection(std::move(*query_connection));
  return opened;
}

RepositoryResult<ClipboardRepository> repository_open(Connection connection, const std::filesystem::path& database_path,
                                                      const std::filesystem::path& images_dir,
                                                      const std::filesystem::path& collection_images_dir,
                                                      core::Clock& clock) {
  const core::PerfSpan open_span = core::start_perf_span("repository_open");
  if (auto prepared = prepare_connection(connection, clock); !prepared)
    return std::unexpected(std::move(prepared.error()));
  if (auto cached = size_cache(connection); !cached) return std::unexpected(std::move(cached.error()));

  std::filesystem::path drag_temp_dir = parent_or_current(images_dir) / "clipboard-drag-temp";
  ClipboardRepository repository(std::move(connection), database_path, images_dir, collection_images_dir,
                                 std::move(drag_temp_dir), clock);
  core::finish_perf_span(open_span, {{"database", "file"}});
  return repository;
}

}  // namespace marlovent::storage
