#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "clipboard/own_writes.h"

namespace marlovent::snippets {

// The busy flag of text expansion: one expansion at a time, whether the
// worker or a command started it.
class TextExpansionManager {
 public:
  // Held for one expansion; the flag drops with it.
  class Busy {
   public:
    explicit Busy(std::atomic<bool>& flag) : flag_(&flag) {}
    Busy(Busy&& other) noexcept : flag_(other.flag_) { other.flag_ = nullptr; }
    Busy& operator=(Busy&&) = delete;
    ~Busy() {
      if (flag_ != nullptr) flag_->store(false);
    }

   private:
    std::atomic<bool>* flag_;
  };

  // None while another expansion runs.
  std::optional<Busy> try_begin() {
    bool expected = false;
    if (!busy_.compare_exchange_strong(expected, true)) return std::nullopt;
    return Busy(busy_);
  }
  bool busy() const { return busy_.load(); }
  // The hook and the worker start once per manager; true on the first call.
  bool mark_hook_started() { return !hook_started_.exchange(true); }
  void hook_failed() { hook_started_.store(false); }
  // The texts expansions put on the clipboard, which the clipboard watcher
  // is given so that it keeps none of them.
  const std::shared_ptr<clipboard::OwnClipboardWrites>& own_clipboard_writes() const { return own_writes_; }

 private:
  std::atomic<bool> busy_{false};
  std::atomic<bool> hook_started_{false};
  std::shared_ptr<clipboard::OwnClipboardWrites> own_writes_ = std::make_shared<clipboard::OwnClipboardWrites>();
};

}  // namespace marlovent::snippets
