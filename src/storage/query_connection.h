#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/poisonable_mutex.h"
#include "storage/sqlite.h"

namespace marlovent::storage {

// The history query's own connection to the database file, beside the
// store's: read only, so saves on the store's connection never wait for a
// search (WAL lets readers run beside a writer), and stoppable, so a newer
// query need not wait for an older one that nobody will look at.
//
// Each search takes a turn of its page (the window that asked) before it
// waits for the connection and runs under it; while it runs, SQLite asks
// the progress handler every few thousand steps whether a newer search of
// the same page took a turn since, and ends the statement (SQLITE_INTERRUPT)
// when one did, which gives the connection up to the newer search. Another
// page's search waits for it instead: each window waits for its own answer.
// A listing takes no turn and is never stopped: it is bounded by its page,
// and it waits for a search running before it.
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

  // A stoppable lease (a search) takes a turn of `page`, which stops a
  // search of that page running under an older one, then waits for the
  // connection; its statements end with SQLITE_INTERRUPT once a newer search
  // of that page takes a turn. LockPoisoned as the mutex.
  core::Expected<Lease, core::LockPoisoned> take(bool stoppable, std::string_view page = {});

 private:
  struct Turns {
    std::atomic<std::uint64_t> taken{0};    // the last turn given out, of any page
    std::atomic<std::uint64_t> running{0};  // the turn a stoppable query runs under; 0: none
    // The newest turn of the running query's page.
    std::atomic<const std::atomic<std::uint64_t>*> running_page{nullptr};
    std::mutex pages_mutex;
    // One counter a page, kept for the connection's life (pages are the
    // program's few windows); on the heap, so a running query's look at
    // its page's counter needs no lock.
    std::map<std::string, std::unique_ptr<std::atomic<std::uint64_t>>, std::less<>> newest;
  };
  static int stop_superseded(void* turns);
  std::atomic<std::uint64_t>& page_newest(std::string_view page);

  // On the heap: the progress handler keeps their address.
  std::unique_ptr<Turns> turns_;
  std::unique_ptr<ConnectionMutex> connection_;
};

// Opens the query connection on the store's database file: the settings of
// every connection, read only (PRAGMA query_only) and with the page cache a
// search wants.
SqliteResult<std::unique_ptr<QueryConnection>> open_query_connection(const std::filesystem::path& database_file);

}  // namespace marlovent::storage
