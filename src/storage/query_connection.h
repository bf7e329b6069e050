#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/poisonable_mutex.h"
#include "storage/sqlite.h"

namespace marlovent::storage {

// The history query's own connection to the database file, beside the
// store's: read only, so saves on the store's connection never wait for a
// search (WAL lets readers run beside a writer), and stoppable, so a newer
// query need not wait for an older one that nobody will look at.
//
// Each search takes a turn before it waits for the connection and runs under
// it; while it runs, SQLite asks the progress handler every few thousand
// steps whether a newer search took a turn since, and ends the statement
// (SQLITE_INTERRUPT) when one did, which gives the connection up to the newer
// search. A listing takes no turn and is never stopped: it is bounded by its
// page, and it waits for a search running before it.
class QueryConnection {
 public:
  using ConnectionMutex = core::PoisonableMutex<Connection>;

  explicit QueryConnection(Connection connection);
  QueryConnection(const QueryConnection&) = delete;
  QueryConnection& operator=(const QueryConnection&) = delete;

  // The connection taken for one query; the turn ends when it is dropped.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    ~Lease();
    Connection& operator*() { return *guard_; }
    Connection* operator->() { return &*guard_; }

   private:
    friend class QueryConnection;
    Lease(ConnectionMutex::Guard guard, std::atomic<std::uint64_t>* running)
        : guard_(std::move(guard)), running_(running) {}
    ConnectionMutex::Guard guard_;
    std::atomic<std::uint64_t>* running_;
  };

  // A stoppable lease (a search) takes a turn, which stops a search running
  // under an older one, then waits for the connection; its statements end
  // with SQLITE_INTERRUPT once a newer search takes a turn. LockPoisoned as
  // the mutex.
  core::Expected<Lease, core::LockPoisoned> take(bool stoppable);

 private:
  struct Turns {
    std::atomic<std::uint64_t> newest{0};
    std::atomic<std::uint64_t> running{0};  // the turn a stoppable query runs under; 0: none
  };
  static int stop_superseded(void* turns);

  // On the heap: the progress handler keeps their address.
  std::unique_ptr<Turns> turns_;
  std::unique_ptr<ConnectionMutex> connection_;
};

// Opens the query connection on the store's database file: the settings of
// every connection, read only (PRAGMA query_only) and with the page cache a
// search wants.
SqliteResult<std::unique_ptr<QueryConnection>> open_query_connection(const std::filesystem::path& database_file);

}  // namespace marlovent::storage
