/*
 * Simulates a clipboard as a map from format to bytes, with a sequence number that tells of
 * changes. Our own writes go through one exclusive session: open(), empty(), then set() for each
 * format, and the sequence moves once, when the session is destroyed. external_write() replaces
 * the whole map in one step instead. One mutex guards the state, and one condition variable serves
 * both the threads that wait for a change and those that wait for such waiters to arrive.
 */
#include "platform/sim/sim_clipboard.h"

namespace marlovent::platform::sim {

class SimClipboard::Session final : public ClipHandle {
 public:
  explicit Session(SimClipboard& owner) : owner_(owner) {}

  // Closing announces the edits: they are in the map already, but watchers are told only here, so
  // emptying and then setting three formats moves the sequence by one. A session that only read
  // leaves the sequence and own_write_ alone.
  ~Session() override {
    std::lock_guard lock(owner_.mutex_);
    owner_.open_ = false;
    if (changed_) {
      owner_.own_write_ = true;
      owner_.bump_sequence_locked();
    }
  }

  Block read(Fmt format, std::size_t cap) override {
    std::lock_guard lock(owner_.mutex_);
    const auto it = owner_.formats_.find(format);
    // Comes before the unreadable check, so a format that is not there gives nullopt even when its
    // reads are scripted to fail.
    if (it == owner_.formats_.end()) return std::nullopt;
    if (owner_.unreadable_.contains(format)) return std::unexpected(ClipError::Unreadable);
    const std::string& bytes = it->second;
    if (bytes.empty()) return std::nullopt;
    // The cap is compared with the size less one: with a cap of 4, five bytes are returned and six
    // give TooLarge. The empty check above keeps the subtraction from wrapping.
    if (bytes.size() - 1 > cap) return std::unexpected(ClipError::TooLarge);
    return bytes;
  }

  bool empty() override {
    std::lock_guard lock(owner_.mutex_);
    // Leaves emptied_ untouched, so later set() calls fail as well unless an earlier empty() in
    // this session went through.
    if (owner_.refuse_empty_) return false;
    owner_.formats_.clear();
    owner_.facts_ = {};
    emptied_ = true;
    changed_ = true;
    return true;
  }

  bool set(Fmt format, std::string bytes) override {
    std::lock_guard lock(owner_.mutex_);
    // Setting without emptying first would mix our formats with the
    // previous owner's; real clipboards refuse that too.
    if (!emptied_) return false;
    if (owner_.refused_.contains(format)) return false;
    // sets_ counts this session's successes only: with a limit of 2, two sets pass and the third
    // fails, and a refused format uses up nothing.
    if (owner_.fail_after_sets_ && sets_ >= *owner_.fail_after_sets_) return false;
    owner_.formats_[format] = std::move(bytes);
    ++sets_;
    changed_ = true;
    return true;
  }

 private:
  SimClipboard& owner_;
  bool emptied_ = false;
  bool changed_ = false;
  std::size_t sets_ = 0;
};

std::uint32_t SimClipboard::sequence() {
  std::lock_guard lock(mutex_);
  return sequence_;
}

bool SimClipboard::wait_for_change(std::uint32_t seen, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (!reports_changes_) return false;
  ++change_waiters_;
  // Wakes wait_for_change_waiters(), which watches the count on this same condition variable.
  changed_.notify_all();
  // Returns at once when the sequence has already left `seen`, so a change made between reading
  // the number and waiting is not lost.
  changed_.wait(lock, stop, [&] { return sequence_ != seen || !reports_changes_; });
  --change_waiters_;
  // Judged by the sequence, not by what ended the wait: a stop that arrives together with a change
  // still reports the change.
  return sequence_ != seen;
}

void SimClipboard::report_changes(bool reported) {
  std::lock_guard lock(mutex_);
  reports_changes_ = reported;
  changed_.notify_all();
}

void SimClipboard::wait_for_change_waiters(int count) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return change_waiters_ >= count; });
}

int SimClipboard::change_waiters() const {
  std::lock_guard lock(mutex_);
  return change_waiters_;
}

bool SimClipboard::available(Fmt format) {
  std::lock_guard lock(mutex_);
  return formats_.contains(format);
}

std::unique_ptr<ClipHandle> SimClipboard::open() {
  std::lock_guard lock(mutex_);
  if (held_ || open_) return nullptr;
  open_ = true;
  ++sessions_;
  // Built under the lock, so the Session constructor must not take it; the mutex is not recursive.
  return std::make_unique<Session>(*this);
}

bool SimClipboard::share_as_primary() {
  std::lock_guard lock(mutex_);
  // A copy, so later clipboard changes do not show in the primary selection until this is called
  // again.
  primary_ = formats_;
  return true;
}

SimClipboard::Formats SimClipboard::primary() const {
  std::lock_guard lock(mutex_);
  return primary_;
}

void SimClipboard::external_write(Formats formats, CopyFacts facts) {
  std::lock_guard lock(mutex_);
  formats_ = std::move(formats);
  own_write_ = false;
  facts_ = std::move(facts);
  bump_sequence_locked();
}

bool SimClipboard::holds_own_write() {
  std::lock_guard lock(mutex_);
  return own_write_;
}

CopyFacts SimClipboard::facts() {
  std::lock_guard lock(mutex_);
  return facts_;
}

void SimClipboard::decline(std::uint32_t sequence) {
  std::lock_guard lock(mutex_);
  declined_.push_back(sequence);
}

std::vector<std::uint32_t> SimClipboard::declined() const {
  std::lock_guard lock(mutex_);
  return declined_;
}

SimClipboard::Formats SimClipboard::contents() const {
  std::lock_guard lock(mutex_);
  return formats_;
}

// Takes the number as given, 0 included, and wakes waiters whose `seen` differs. Ownership and
// contents stay as they are.
void SimClipboard::set_sequence(std::uint32_t sequence) {
  std::lock_guard lock(mutex_);
  sequence_ = sequence;
  changed_.notify_all();
}

void SimClipboard::hold_open(bool held) {
  std::lock_guard lock(mutex_);
  held_ = held;
}

void SimClipboard::refuse_format(Fmt format, bool refused) {
  std::lock_guard lock(mutex_);
  if (refused) {
    refused_.insert(format);
  } else {
    refused_.erase(format);
  }
}

void SimClipboard::fail_after_sets(std::optional<std::size_t> sets) {
  std::lock_guard lock(mutex_);
  fail_after_sets_ = sets;
}

void SimClipboard::refuse_empty(bool refused) {
  std::lock_guard lock(mutex_);
  refuse_empty_ = refused;
}

void SimClipboard::fail_reads(Fmt format, bool failing) {
  std::lock_guard lock(mutex_);
  if (failing) {
    unreadable_.insert(format);
  } else {
    unreadable_.erase(format);
  }
}

bool SimClipboard::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

std::size_t SimClipboard::sessions_opened() const {
  std::lock_guard lock(mutex_);
  return sessions_;
}

std::optional<SimClipboard::Formats> SimClipboard::snapshot_for_paste() const {
  std::lock_guard lock(mutex_);
  if (held_ || open_) return std::nullopt;
  return formats_;
}

void SimClipboard::bump_sequence_locked() {
  // 0 means "unknown" to readers, so a wrapping counter skips it.
  ++sequence_;
  // From 4294967295 the increment gives 0, which becomes 1. The caller holds mutex_.
  if (sequence_ == 0) sequence_ = 1;
  changed_.notify_all();
}

}  // namespace marlovent::platform::sim
