#include "storage/query_connection.h"

#include <sqlite3.h>

#include <string>

#include "storage/connection_settings.h"

namespace marlovent::storage {
namespace {

// VM steps between two looks at the turns: a look is two atomic loads, and a
// superseded search ends within a fraction of a millisecond.
constexpr int kProgressSteps = 4000;

// A search reads the full-text index's pages and then the rows of its hits;
// with the library's 2 MB cache most of those reads went back to the file,
// one system call a page. The cache fills only as pages are read.
constexpr int kQueryCacheKib = 16 * 1024;

}  // namespace

QueryConnection::QueryConnection(Connection connection)
    : turns_(std::make_unique<Turns>()), connection_(std::make_unique<ConnectionMutex>(std::move(connection))) {
  auto guard = connection_->lock();
  if (guard) sqlite3_progress_handler((*guard)->handle(), kProgressSteps, &QueryConnection::stop_superseded, turns_.get());
}

int QueryConnection::stop_superseded(void* turns) {
  const auto& t = *static_cast<const Turns*>(turns);
  const std::uint64_t running = t.running.load(std::memory_order_relaxed);
  return running != 0 && running != t.newest.load(std::memory_order_relaxed) ? 1 : 0;
}

core::Expected<QueryConnection::Lease, core::LockPoisoned> QueryConnection::take(bool stoppable) {
  // Only a search takes a turn: a listing between two searches (a refresh,
  // another window's list) must not stop the one the user is waiting for.
  const std::uint64_t turn = stoppable ? turns_->newest.fetch_add(1) + 1 : 0;
  auto guard = connection_->lock();
  if (!guard) return std::unexpected(guard.error());
  // A turn taken between ours and this point stops us at the first look.
  turns_->running.store(turn);
  return Lease(std::move(*guard), &turns_->running);
}

QueryConnection::Lease::Lease(Lease&& other) noexcept
    : guard_(std::move(other.guard_)), running_(std::exchange(other.running_, nullptr)) {}

QueryConnection::Lease::~Lease() {
  if (running_ != nullptr) running_->store(0);
}

SqliteResult<std::unique_ptr<QueryConnection>> open_query_connection(const std::filesystem::path& database_file) {
  auto connection = open_database_file(database_file);
  if (!connection) return std::unexpected(std::move(connection.error()));
  // Appended step by step: GCC 12 misreads one long chain of temporaries as
  // a copy past a string's end (-Warray-bounds).
  std::string settings(kConnectionPragmas);
  settings += "PRAGMA query_only = ON;\nPRAGMA cache_size = -";
  settings += std::to_string(kQueryCacheKib);
  settings += ";\n";
  if (auto ran = connection->exec(settings); !ran) return std::unexpected(std::move(ran.error()));
  return std::make_unique<QueryConnection>(std::move(*connection));
}

}  // namespace marlovent::storage
