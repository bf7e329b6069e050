#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include "core/clock.h"
#include "core/poisonable_mutex.h"
#include "storage/clipboard_repository_error.h"
#include "storage/deletion_sweep.h"
#include "storage/disk_full.h"
#include "storage/query_connection.h"
#include "storage/sqlite.h"

namespace marlovent::storage {

// The history store: its connection to the database file, behind one mutex,
// and the folders beside the file. Built once at start-up by
// open_clipboard_repository and shared by reference for the life of the
// process; there is no close, the connection goes with the value. Every
// operation runs on that one connection, but the history query, which reads
// on a connection of its own (QueryConnection) so that a long search never
// holds a save back.
//
// The value is movable (so it can be put into a shared_ptr or a registry)
// but a moved-from value must not be used.
class ClipboardRepository {
 public:
  using ConnectionMutex = core::PoisonableMutex<Connection>;
  // Holds the mutex until dropped; `*guard` / `guard->` is the connection.
  // An operation that unwinds with an exception while holding it poisons the
  // mutex for good.
  using ConnectionGuard = ConnectionMutex::Guard;

  ClipboardRepository(Connection connection, std::filesystem::path database_path, std::filesystem::path images_dir,
                      std::filesystem::path collection_images_dir, std::filesystem::path drag_temp_dir,
                      core::Clock& clock, bool for_reading = false,
                      WriteRefusal reading_cause = WriteRefusal::DiskFull);

  ClipboardRepository(ClipboardRepository&&) noexcept = default;
  ClipboardRepository& operator=(ClipboardRepository&& other) noexcept;
  ~ClipboardRepository();

  // The managed PNG files of history images ("clipboard-images"; thumbnails
  // in its "thumbs" subfolder). Not created by the open.
  const std::filesystem::path& images_dir() const { return images_dir_; }
  // Image files of items saved on boards ("collection-images").
  const std::filesystem::path& collection_images_dir() const { return collection_images_dir_; }
  // Temporary files for dragging items out ("clipboard-drag-temp").
  const std::filesystem::path& drag_temp_dir() const { return drag_temp_dir_; }
  // The database path exactly as the caller passed it to the open.
  const std::filesystem::path& database_path() const { return database_path_; }
  // Source of every timestamp the store writes.
  core::Clock& clock() const { return *clock_; }

  // Takes the store's mutex; Lock once the mutex is poisoned.
  RepositoryResult<ConnectionGuard> lock();

  // The connection one history query reads on: the query connection, where
  // a newer stoppable query (a search) of the same page (the window that
  // asked) stops this one when it is stoppable too (its statements then
  // fail with Database, SQLITE_INTERRUPT). Without one (a store
  // opened on a connection of the caller's), the store's own connection
  // under its mutex, never stopped.
  using QueryLease = std::variant<QueryConnection::Lease, ConnectionGuard>;
  RepositoryResult<QueryLease> lock_for_query(bool stoppable, std::string_view page = {});
  // Gives history queries their own connection (open_clipboard_repository
  // does, for a database file).
  void set_query_connection(std::unique_ptr<QueryConnection> connection);

  // A number that moves whenever a history list read now could differ from
  // one read before: every commit to the database file, made on any of its
  // connections or by another process, and the changes beside the rows that
  // no row records (a thumbnail written). Two equal answers mean nothing
  // changed between them; a list read after an answer is current until the
  // number moves. Lock once the mutex is poisoned, Database when the file
  // cannot be asked.
  RepositoryResult<std::uint64_t> history_revision();
  // Something a history list shows changed outside the database file (a
  // thumbnail written): the revision moves at its next reading.
  void note_files_changed();

  // Rows were deleted on request: schedules the pass that takes their text
  // out of the files too (DeletionSweep).
  void note_deletion();
  // The pass `delay` after the last deletion (the default: 2 s), or never.
  void set_deletion_sweep(std::optional<std::chrono::milliseconds> delay);
  // Runs a scheduled pass now; returns when none is pending.
  void flush_deletion_sweep();
  // The close before the process ends: a pending sweep runs and the WAL is
  // checkpointed (TRUNCATE). The store stays locked as long as the answer is
  // held; none when the lock is poisoned.
  std::optional<ConnectionGuard> close_for_exit();

  // The disk had no room when the store opened, or its folder may not be
  // written, so it was opened for reading only: the history shows, and
  // every write fails (READONLY) until reopen_for_writing succeeds.
  bool opened_for_reading() const { return for_reading_->load(); }
  // Why it was opened for reading (meaningful while opened_for_reading).
  WriteRefusal reading_cause() const { return reading_cause_; }
  // Opens the file for writing again as a start does, and puts the new
  // connection in the reading one's place; nothing to do for a store that
  // writes. The error of the open when the disk still has no room.
  RepositoryResult<void> reopen_for_writing();

 private:
  std::unique_ptr<ConnectionMutex> connection_;  // on the heap so the value can move
  std::filesystem::path database_path_;
  std::filesystem::path images_dir_;
  std::filesystem::path collection_images_dir_;
  std::filesystem::path drag_temp_dir_;
  core::Clock* clock_;
  std::unique_ptr<std::atomic<bool>> for_reading_;
  WriteRefusal reading_cause_ = WriteRefusal::DiskFull;
  std::unique_ptr<QueryConnection> query_connection_;
  // What the revision was last computed from, read and written under the
  // store's mutex but for `outside`.
  struct Revision {
    std::atomic<std::uint64_t> outside{0};  // changes no counter of the connection sees
    std::int64_t data_version = -1;
    std::int64_t total_changes = -1;
    std::uint64_t seen_outside = 0;
    std::uint64_t value = 0;
  };
  std::unique_ptr<Revision> revision_;
  // Last: it uses the connection and must stop before it closes.
  std::unique_ptr<DeletionSweep> sweep_;
};

// Every deletion on request, whatever its outcome, schedules the pass that
// takes the deleted text out of the files (rows may be committed before a
// later step fails): hold one for the deletion's whole run.
class SweepAfterDeletion {
 public:
  explicit SweepAfterDeletion(ClipboardRepository& repository) : repository_(repository) {}
  ~SweepAfterDeletion() { repository_.note_deletion(); }
  SweepAfterDeletion(const SweepAfterDeletion&) = delete;
  SweepAfterDeletion& operator=(const SweepAfterDeletion&) = delete;

 private:
  ClipboardRepository& repository_;
};

// Opens the store on the database file at `path`: creates the folder that
// holds it (0700; Io on failure), opens the file (Database on failure, also
// for a file that is not a database) and runs repository_open. The folders
// of the value are siblings of the file, in "." when the path has no parent.
// When that fails for want of room on the disk, or because the folder or
// the file may not be written (a read-only file system, no permission), the
// file is opened for reading only (opened_for_reading, reading_cause),
// provided its schema is current.
RepositoryResult<ClipboardRepository> open_clipboard_repository(const std::filesystem::path& path, core::Clock& clock);

// Runs the whole schema sequence on a freshly opened connection (schema
// steps, default boards, full-text index set-up, PRAGMA optimize) and
// assembles the value. The first failing step ends the open with its error;
// the connection is then closed.
RepositoryResult<ClipboardRepository> repository_open(Connection connection, const std::filesystem::path& database_path,
                                                      const std::filesystem::path& images_dir,
                                                      const std::filesystem::path& collection_images_dir,
                                                      core::Clock& clock);

// The connection of a QueryLease.
Connection& query_lease_connection(ClipboardRepository::QueryLease& lease);

// The store's locked connection for operations that lock apart from their
// body; same as repository.lock().
RepositoryResult<ClipboardRepository::ConnectionGuard> lock_connection(ClipboardRepository& repository);

}  // namespace marlovent::storage
