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
  if (guard)
    sqlite3_progress_handler((*guard)->handle(), kProgressSteps, &QueryConnection::stop_superseded, turns_.get());
}

int QueryConnection::stop_superseded(void* turns) {
  const auto& t = *static_cast<const Turns*>(turns);
  const std::uint64_t running = t.running.load(std::memory_order_acquire);
  if (running == 0) return 0;
  const std::atomic<std::uint64_t>* newest = t.running_page.load(std::memory_order_acquire);
  return newest != nullptr && newest->load(std::memory_order_relaxed) != running ? 1 : 0;
}

std::atomic<std::uint64_t>& QueryConnection::page_newest(std::string_view page) {
  std::lock_guard lock(turns_->pages_mutex);
  auto found = turns_->newest.find(page);
  if (found == turns_->newest.end()) {
    found = turns_->newest.emplace(std::string(page), std::make_unique<std::atomic<std::uint64_t>>(0)).first;
  }
  return *found->second;
}

core::Expected<QueryConnection::Lease, core::LockPoisoned> QueryConnection::take(bool stoppable,
                                                                                 std::string_view page) {
  // Only a search takes a turn: a listing between two searches (a refresh,
  // another window's list) must not stop the one the user is waiting for.
  std::atomic<std::uint64_t>* newest = stoppable ? &page_newest(page) : nullptr;
  const std::uint64_t turn = stoppable ? turns_->taken.fetch_add(1) + 1 : 0;
  if (newest != nullptr) {
    // Turns are given out in order, but two searches of one page may store
    // theirs out of it: only a newer turn replaces an older one.
    std::uint64_t seen = newest->load();
    while (seen < turn && !newest->compare_exchange_weak(seen, turn)) {
    }
  }
  auto guard = connection_->lock();
  if (!guard) return std::unexpected(guard.error());
  // A turn taken between ours and this point stops us at the first look.
  turns_->running.store(0, std::memory_order_release);
  turns_->running_page.store(newest, std::memory_order_release);
  turns_->running.store(turn, std::memory_order_release);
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
