#pragma once

// The two sides of the CLIPBOARD selection (and of PRIMARY, which our owner
// serves with the same data for a paste into a terminal).
//
// SelectionReader asks the current owner for one target at a time through a
// connection of the calling thread, with INCR for large data and a time-out
// when the owner does not answer.
//
// SelectionOwner is our side: a thread with its own connection and hidden
// window that owns the selection after our writes and serves other
// programs' requests (INCR too), and that counts XFixes owner changes as
// the clipboard's sequence number.
//
// It also takes the desktop's clipboard-manager role (the CLIPBOARD_MANAGER
// selection, when no other program holds it): a program about to quit asks
// it to SAVE_TARGETS, and it then reads the copy's targets from that program
// and serves them, under the same names and types, once the program is gone.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include "core/expected.h"
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "platform/x11/x11_display.h"

namespace marlovent::platform::x11 {

// A selection's data by target name, as its owner served it.
using PrimaryTargets = std::map<std::string, std::string>;

// The owner did not answer in time, the connection broke, or the data is
// larger than the reader takes. After any of them the connection must not
// serve another transfer: a late answer, or the rest of a transfer cut
// short, could be taken for the next one's.
enum class TransferFailure { TimedOut, Broken, TooLarge };

// What an owner answered: the type it gave the data (for TEXT its own choice
// of encoding) and the bytes.
struct SelectionData {
  std::string type;
  std::string bytes;
};

class SelectionReader {
 public:
  // Reads CLIPBOARD, or the selection named.
  static core::Expected<SelectionReader, std::string> open(const char* display_name,
                                                           std::string_view selection = "CLIPBOARD");

  // nullopt: no owner, or the owner
  // refused the target. Data beyond max_bytes is TooLarge as soon as the
  // size is known: from the property, or from the size an incremental
  // transfer announces before its first piece, which then never travels.
  core::Expected<std::optional<SelectionData>, TransferFailure> convert(std::string_view target, std::size_t max_bytes);
  // The owner's TARGETS as names; empty when there is no owner.
  core::Expected<std::vector<std::string>, TransferFailure> targets();
  // For queries about the selection beside its transfers.
  Display* display() const { return connection_.get(); }
  Atom selection() const { return selection_; }

  // No answer for this long fails a transfer; a whole transfer may take at
  // most the overall time.
  static constexpr std::chrono::milliseconds kIdleTimeout{1000};
  static constexpr std::chrono::milliseconds kOverallTimeout{30000};

 private:
  SelectionReader(DisplayConnection connection, std::string_view selection);

  struct Property {
    Atom type = None;
    int format = 0;
    std::string bytes;
  };
  // Reads and deletes the property; TooLarge, the property left alone, when
  // it holds more than max_bytes.
  core::Expected<Property, TransferFailure> take_property(Atom property, std::size_t max_bytes);

  DisplayConnection connection_;
  Atom selection_;
  Atom property_;
  Atom incr_;
  Atom targets_;
};

class SelectionOwner {
 public:
  static core::Expected<std::unique_ptr<SelectionOwner>, std::string> start(const char* display_name);
  ~SelectionOwner();
  SelectionOwner(const SelectionOwner&) = delete;
  SelectionOwner& operator=(const SelectionOwner&) = delete;

  // Counts owner changes of CLIPBOARD, ours included; never 0 once XFixes
  // is there, always 0 without it.
  std::uint32_t sequence() const { return sequence_.load(); }
  // Until the count differs from `seen`: true then; false at once without
  // XFixes, and once the owner thread has ended.
  bool wait_for_change(std::uint32_t seen, std::stop_token stop);

  // Takes the selection with no formats; false when the server gave it to
  // someone else or the connection is gone. Gives up PRIMARY if we held it.
  bool acquire();
  // As acquire(), but only while nobody has taken CLIPBOARD since the
  // latest change we heard of: the claim carries that change's time, which
  // the server refuses once a later claim was made.
  bool reclaim();
  // Also takes PRIMARY, served from the same blocks as CLIPBOARD until a
  // program has read it, another client takes it, our next acquire() or
  // kPrimaryLoan has passed; false when CLIPBOARD is not ours or the server
  // gave PRIMARY to someone else. Then PRIMARY goes back to what `before`
  // holds (target name → bytes), the user's selection as it was, which we
  // keep serving until someone selects anew; with `before` empty, to no
  // owner. nullopt: PRIMARY was ours already, and what it held before
  // that still is what it goes back to.
  bool share_primary(std::optional<PrimaryTargets> before);
  // PRIMARY is ours now, lent or given back.
  bool owns_primary() const;
  static constexpr std::chrono::milliseconds kPrimaryLoan{5000};
  // Adds a format to the write in progress; false when we no longer own
  // the selection. Nobody sees it before commit().
  bool publish(Fmt format, std::string block);
  // Ends the write: from now on we serve every format it published, all at
  // once, so no reader ever sees a write half done.
  void commit();
  bool owns() const;
  bool owns_format(Fmt format) const;
  // One of our blocks while we own the selection, or the block a target
  // kept for a program that quit gives.
  std::optional<std::string> owned_block(Fmt format) const;
  // Nobody owns CLIPBOARD since its owner quit or gave it up, and the
  // sequence number moved on for that.
  bool ownerless() const { return ownerless_.load(); }
  // Whether we hold CLIPBOARD_MANAGER.
  bool manages() const { return manages_.load(); }
  // The history refused the copy made at `sequence`: a program that quits
  // with it gets no answer to SAVE_TARGETS, and what we kept of it for a
  // program that already quit goes.
  void decline(std::uint32_t sequence);
  // The pid of the program that quit and left us the copy we serve; 0 when
  // what we serve is our own.
  std::uint32_t kept_for_pid() const;

  // The most a program that quits may leave with us, over all its targets.
  static constexpr std::size_t kSavedTargetsMaxBytes = 256 * 1024 * 1024;

 private:
  SelectionOwner(DisplayConnection connection, int wake_fd, std::string display_name);

  struct Transfer;
  struct Command;

  void run();
  void handle(XEvent& event);
  void handle_request(const XSelectionRequestEvent& request);
  // CLIPBOARD_MANAGER, per the ICCCM's manager selections.
  void take_manager_role();
  void handle_manager_request(const XSelectionRequestEvent& request);
  // Reads the requestor's copy; true once we own it.
  bool save_targets(const XSelectionRequestEvent& request);
  std::optional<std::string> raw_block_locked(Fmt format) const;
  void continue_transfer(Window requestor, Atom property);
  void expire_transfers();
  bool run_command(bool primary, std::optional<PrimaryTargets> before, bool reclaim = false);
  bool do_acquire(bool reclaim = false);
  bool do_share_primary(std::optional<PrimaryTargets> before);
  // Ends a loan of PRIMARY: the saved selection is served again, or none.
  void give_primary_back();
  // The saved selection's answer to a target: its type and bytes.
  std::optional<std::pair<std::string, std::string>> primary_data(const std::string& target) const;
  // A server timestamp for a claim: the time of a property change of ours.
  Time server_time();
  void wake();
  void bump_sequence();

  DisplayConnection connection_;
  int wake_fd_;
  int xfixes_event_base_ = -1;
  Atom clipboard_, primary_, targets_, timestamp_, multiple_, incr_, atom_, integer_, stamp_property_;
  Atom manager_, save_targets_, null_;
  std::string display_name_;

  mutable std::mutex mutex_;
  std::map<Fmt, std::string> blocks_;
  // Targets kept for a program that quit, served as it served them, the
  // sequence number of its copy, and its pid.
  std::map<std::string, SelectionData> saved_;
  std::uint32_t saved_from_sequence_ = 0;
  std::uint32_t saved_for_pid_ = 0;
  // The latest copies the history refused.
  std::vector<std::uint32_t> declined_;
  // The formats of the write in progress.
  std::map<Fmt, std::string> pending_;
  bool owns_ = false;
  Time owned_since_ = CurrentTime;
  // PRIMARY serves our blocks (lent) or the user's saved selection (given
  // back); `primary_before_` is that saved selection.
  enum class Primary { Elsewhere, Lent, GivenBack };
  Primary primary_state_ = Primary::Elsewhere;
  Time primary_since_ = CurrentTime;
  PrimaryTargets primary_before_;
  std::chrono::steady_clock::time_point primary_loan_ends_{};
  std::vector<std::shared_ptr<Command>> commands_;
  std::atomic<std::uint32_t> sequence_{0};
  std::atomic<bool> ownerless_{false};
  // The server's time of the latest change of CLIPBOARD's owner we heard of.
  std::atomic<Time> last_change_{CurrentTime};
  std::atomic<bool> manages_{false};
  Time manager_since_ = CurrentTime;
  std::mutex sequence_mutex_;
  std::condition_variable_any sequence_moved_;
  bool sequence_ended_ = false;
  std::atomic<bool> stop_{false};

  // Owner thread only.
  std::vector<std::unique_ptr<Transfer>> transfers_;
  std::thread thread_;
};

}  // namespace marlovent::platform::x11
