/*
 * Bytes gather in filling_ until a piece is full; hand_over then queues it, and run passes the
 * pieces to the sink in order, with the mutex released. Emptied strings come back through spare_
 * so their memory is reused. One condition variable serves writer, drain and thread, hence
 * notify_all.
 */
#include "backup/sink_thread.h"

#include <utility>

namespace marlovent::backup {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr std::size_t kWaiting = 3;

}  // namespace

// thread_ is declared last, so the members run uses exist before it starts.
SinkThread::SinkThread(ArchiveSink sink) : sink_(std::move(sink)), thread_([this] { run(); }) {}

SinkThread::~SinkThread() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SinkThread::hand_over(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] { return waiting_.size() < kWaiting || failure_; });
  waiting_.push_back(std::move(filling_));
  filling_.clear();
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  changed_.notify_all();
}

BackupResult<void> SinkThread::write(std::string_view bytes) {
  std::unique_lock lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  filling_.append(bytes);
  if (filling_.size() >= kPiece) hand_over(lock);
  return {};
}

BackupResult<void> SinkThread::drain() {
  std::unique_lock lock(mutex_);
  if (!filling_.empty() && !failure_) hand_over(lock);
  changed_.wait(lock, [&] { return (waiting_.empty() && !busy_) || failure_; });
  if (failure_) return std::unexpected(*failure_);
  return {};
}

void SinkThread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !waiting_.empty() || closing_; });
    if (closing_) return;
    std::string piece = std::move(waiting_.front());
    waiting_.pop_front();
    busy_ = true;
    lock.unlock();
    // Read without the lock, as only this thread sets failure_. After a failure, queued pieces are
    // taken and dropped.
    auto sent = failure_ ? BackupResult<void>{} : sink_(piece);
    lock.lock();
    busy_ = false;
    if (!sent && !failure_) failure_ = std::move(sent.error());
    piece.clear();
    spare_.push_back(std::move(piece));
    changed_.notify_all();
  }
}

}  // namespace marlovent::backup
