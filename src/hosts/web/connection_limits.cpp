/*
 * Counts the web host's open connections against the caps and shuts down waiting ones to make
 * room. admit returns a Slot, whose calls and destructor lead back to set_waiting, set_trusted and
 * release. An entry stays in open_ until release, while waiting_ holds only the ids still owing a
 * head. Both maps and both counters change together under one mutex, which the methods ending in
 * _locked expect to be held already.
 */
#include "hosts/web/connection_limits.h"

#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace marlovent::host::web {

ConnectionLimits::Slot::Slot(Slot&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_) {}

ConnectionLimits::Slot::~Slot() {
  if (owner_) owner_->release(id_);
}

void ConnectionLimits::Slot::awaiting_head() {
  if (owner_) owner_->set_waiting(id_, true);
}

void ConnectionLimits::Slot::head_read() {
  if (owner_) owner_->set_waiting(id_, false);
}

void ConnectionLimits::Slot::trust() {
  if (owner_) owner_->set_trusted(id_);
}

ConnectionLimits::Slot ConnectionLimits::admit(int fd, std::string client) {
  std::lock_guard lock(mutex_);
  // Places held by connections already shut down come free as their threads
  // end; until then they still count, up to twice the cap.
  if (open_.size() >= 2 * caps_.open) return Slot();
  // A waiting connection is never trusted, so one push-out lowers both counts: with caps of 128
  // and 48 both reached, it leaves 127 and 47, and the next check passes without a second.
  if (live_ >= caps_.open && !push_out_oldest_locked()) return Slot();
  if (untrusted_live_ >= caps_.untrusted && !push_out_oldest_locked()) return Slot();
  const std::uint64_t id = next_id_++;
  open_.emplace(id, Entry{fd, std::move(client)});
  ++live_;
  ++untrusted_live_;
  return Slot(this, id);
}

std::size_t ConnectionLimits::open_count() const {
  std::lock_guard lock(mutex_);
  return live_;
}

std::size_t ConnectionLimits::waiting_count(const std::string& client) const {
  std::lock_guard lock(mutex_);
  const auto found = waiting_.find(client);
  return found == waiting_.end() ? 0 : found->second.size();
}

void ConnectionLimits::leave_queue_locked(std::uint64_t id, Entry& entry) {
  // Without this return the lookup below would create an empty queue for a client with nothing
  // waiting.
  if (!entry.waiting) return;
  entry.waiting = false;
  auto& queue = waiting_[entry.client];
  queue.remove(id);
  if (queue.empty()) waiting_.erase(entry.client);
}

void ConnectionLimits::push_out_locked(std::uint64_t id) {
  auto& entry = open_.at(id);
  leave_queue_locked(id, entry);
  if (entry.pushed_out) return;
  entry.pushed_out = true;
  --live_;
  if (!entry.trusted) --untrusted_live_;
  // Its thread sees the end of the stream and closes the socket itself;
  // the entry stays until then, so the number cannot be reused meanwhile.
  ::shutdown(entry.fd, SHUT_RDWR);
}

bool ConnectionLimits::push_out_oldest_locked() {
  std::optional<std::uint64_t> oldest;
  for (const auto& [client, queue] : waiting_) {
    // Ids rise with admission, so the lowest front goes: with fronts 7 and 4, connection 4.
    if (!queue.empty() && (!oldest || queue.front() < *oldest)) oldest = queue.front();
  }
  if (!oldest) return false;
  push_out_locked(*oldest);
  return true;
}

void ConnectionLimits::set_waiting(std::uint64_t id, bool waiting) {
  std::lock_guard lock(mutex_);
  const auto entry = open_.find(id);
  if (entry == open_.end() || entry->second.pushed_out) return;
  if (!waiting) return leave_queue_locked(id, entry->second);
  // The page's own connections wait for its next call as long as they like.
  if (entry->second.trusted || entry->second.waiting) return;
  entry->second.waiting = true;
  const std::string& client = entry->second.client;
  waiting_[client].push_back(id);
  // With a cap of 16, the 17th waiting id pushes out the front one. The queue is looked up anew
  // each round because a push-out erases it once it is empty.
  for (auto queue = waiting_.find(client); queue != waiting_.end() && queue->second.size() > caps_.waiting_per_client;
       queue = waiting_.find(client)) {
    push_out_locked(queue->second.front());
  }
}

void ConnectionLimits::set_trusted(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto entry = open_.find(id);
  if (entry == open_.end() || entry->second.trusted || entry->second.pushed_out) return;
  leave_queue_locked(id, entry->second);
  entry->second.trusted = true;
  --untrusted_live_;
}

void ConnectionLimits::release(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto entry = open_.find(id);
  if (entry == open_.end()) return;
  // An id left in waiting_ after its entry is erased would make open_.at throw at a later
  // push-out.
  leave_queue_locked(id, entry->second);
  // A pushed-out entry has already given its counts back; lowering them twice could wrap the
  // unsigned counters.
  if (!entry->second.pushed_out) {
    --live_;
    if (!entry->second.trusted) --untrusted_live_;
  }
  open_.erase(entry);
}

}  // namespace marlovent::host::web
