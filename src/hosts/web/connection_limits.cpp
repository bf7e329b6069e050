#include "hosts/web/connection_limits.h"

#include <sys/socket.h>

#include <algorithm>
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

ConnectionLimits::Slot ConnectionLimits::admit(int fd, std::string client) {
  std::lock_guard lock(mutex_);
  if (open_.size() >= caps_.open) return Slot();
  const std::uint64_t id = next_id_++;
  open_.emplace(id, Entry{fd, std::move(client), false});
  return Slot(this, id);
}

std::size_t ConnectionLimits::open_count() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

std::size_t ConnectionLimits::waiting_count(const std::string& client) const {
  std::lock_guard lock(mutex_);
  const auto found = waiting_.find(client);
  return found == waiting_.end() ? 0 : found->second.size();
}

void ConnectionLimits::set_waiting(std::uint64_t id, bool waiting) {
  std::lock_guard lock(mutex_);
  const auto entry = open_.find(id);
  if (entry == open_.end() || entry->second.waiting == waiting) return;
  entry->second.waiting = waiting;
  auto& queue = waiting_[entry->second.client];
  if (!waiting) {
    queue.remove(id);
    if (queue.empty()) waiting_.erase(entry->second.client);
    return;
  }
  queue.push_back(id);
  while (queue.size() > caps_.waiting_per_client) {
    const std::uint64_t oldest = queue.front();
    queue.pop_front();
    const auto pushed_out = open_.find(oldest);
    pushed_out->second.waiting = false;
    // Its thread sees the end of the stream and closes the socket itself;
    // the entry stays until then, so the number cannot be reused meanwhile.
    ::shutdown(pushed_out->second.fd, SHUT_RDWR);
  }
}

void ConnectionLimits::release(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto entry = open_.find(id);
  if (entry == open_.end()) return;
  if (entry->second.waiting) {
    auto& queue = waiting_[entry->second.client];
    queue.remove(id);
    if (queue.empty()) waiting_.erase(entry->second.client);
  }
  open_.erase(entry);
}

}  // namespace marlovent::host::web
