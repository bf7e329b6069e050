#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace marlovent::platform::sim {

// The system clipboard as a format map. Sessions are exclusive: while one
// is open, every other open() gets null, as a clipboard held by another
// program does. Handles must not outlive the clipboard.
class SimClipboard final : public Clipboard {
 public:
  using Formats = std::map<Fmt, std::string>;

  std::uint32_t sequence() override;
  // Wakes on every change, ours included, as a server with XFixes does.
  bool wait_for_change(std::uint32_t seen, std::stop_token stop) override;
  bool available(Fmt format) override;
  std::unique_ptr<ClipHandle> open() override;
  bool share_as_primary() override;
  bool holds_own_write() override;

  // Another program copies: every format is replaced, the sequence moves on;
  // `facts` is what the desktop tells of that copy.
  void external_write(Formats formats, CopyFacts facts = {});
  CopyFacts facts() override;
  void decline(std::uint32_t sequence) override;
  // The sequence numbers the history declined, in order.
  std::vector<std::uint32_t> declined() const;
  Formats contents() const;
  // What the primary selection holds: set by share_as_primary() only.
  Formats primary() const;
  void set_sequence(std::uint32_t sequence);
  // Off: wait_for_change() says it cannot tell, as a server without XFixes.
  void report_changes(bool reported);
  // Blocks until at least `count` threads wait for a change.
  void wait_for_change_waiters(int count) const;
  int change_waiters() const;

  // Another program holds the clipboard open.
  void hold_open(bool held);
  void refuse_format(Fmt format, bool refused = true);
  // In every session, set() fails once `sets` formats were set.
  void fail_after_sets(std::optional<std::size_t> sets);
  void refuse_empty(bool refused);
  // The format stays announced but its data cannot be read.
  void fail_reads(Fmt format, bool failing = true);

  // A session of ours is open right now.
  bool is_open() const;
  std::size_t sessions_opened() const;

  // What another program's paste sees: nullopt when it could not open the
  // clipboard because a session is open or the clipboard is held.
  std::optional<Formats> snapshot_for_paste() const;

 private:
  class Session;

  void bump_sequence_locked();

  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  bool reports_changes_ = true;
  int change_waiters_ = 0;
  Formats formats_;
  Formats primary_;
  std::uint32_t sequence_ = 1;
  bool own_write_ = false;
  CopyFacts facts_;
  std::vector<std::uint32_t> declined_;
  bool open_ = false;
  bool held_ = false;
  bool refuse_empty_ = false;
  std::set<Fmt> refused_;
  std::set<Fmt> unreadable_;
  std::optional<std::size_t> fail_after_sets_;
  std::size_t sessions_ = 0;
};

}  // namespace marlovent::platform::sim
