/*
 * Passes captures between threads through a deque guarded by one mutex. Pushing and popping wait
 * on the same condition variable and wake all waiters after each change, so a pop lets a blocked
 * push go on and a push feeds a blocked pop.
 */
#include "clipboard/pending_captures.h"

#include <type_traits>
#include <utility>

namespace marlovent::clipboard {

std::size_t PendingCapture::byte_size() const {
  return std::visit(
      [](const auto& value) -> std::size_t {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, codec::ClipboardImage>) {
          return value.rgba.size();
        } else if constexpr (std::is_same_v<T, history::RichTextClipboardContent>) {
          return value.plain_text.size() + (value.html ? value.html->size() : 0) + (value.rtf ? value.rtf->size() : 0);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return value.size();
        } else {
          std::size_t total = 0;
          for (const auto& path : value) total += path.native().size();
          return total;
        }
      },
      content);
}

bool PendingCaptures::push(PendingCapture capture) {
  const std::size_t size = capture.byte_size();
  std::unique_lock lock(mutex_);
  // A 300 MiB image enters an empty queue despite the 256 MiB limit, then holds back further
  // pushes until it is popped.
  changed_.wait(lock, [&] {
    return closed_ || queue_.empty() || (queue_.size() < kMaxCount && bytes_ + size <= kMaxBytes);
  });
  if (closed_) return false;
  bytes_ += size;
  queue_.push_back(std::move(capture));
  changed_.notify_all();
  return true;
}

std::optional<PendingCapture> PendingCaptures::pop() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
  if (queue_.empty()) return std::nullopt;
  PendingCapture capture = std::move(queue_.front());
  queue_.pop_front();
  // Must equal the size added at the push, so content may not change while queued or the byte
  // count drifts.
  bytes_ -= capture.byte_size();
  changed_.notify_all();
  return capture;
}

bool PendingCaptures::newer_waiting() const {
  std::lock_guard lock(mutex_);
  return !queue_.empty();
}

void PendingCaptures::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

}  // namespace marlovent::clipboard
