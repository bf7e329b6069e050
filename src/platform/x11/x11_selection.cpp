/*
 * Reads X selections from other programs and serves our own. SelectionReader performs one blocking
 * conversion at a time, whether the reply comes whole or in INCR pieces. SelectionOwner runs a
 * thread that handles the events of its connection; acquire, reclaim and share_primary queue a
 * command for that thread, wake it and wait for the result. After an acquire, publish gathers
 * blocks and commit makes them visible to requestors, while save_targets fills saved_ from a
 * program about to quit. mutex_ guards the state shared between threads; the list of running
 * transfers belongs to the owner thread alone.
 */
#include "platform/x11/x11_selection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <utility>

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include "core/named_thread.h"
#include "platform/clip_types.h"
#include "platform/x11/x11_owner.h"

namespace marlovent::platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// Cuts to whole milliseconds and stops at zero: 0.4 ms left gives 0, as does a deadline already
// passed.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// The targets of a TARGETS reply: a list of atoms.
std::vector<Atom> atoms_of(const std::string& bytes) {
  // take_property stores 32-bit items as longs, so with 8-byte longs a string of 16 bytes holds
  // two atoms. A tail shorter than a long is dropped.
  std::vector<Atom> atoms(bytes.size() / sizeof(long));
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    long value = 0;
    std::copy_n(bytes.data() + i * sizeof(long), sizeof(long), reinterpret_cast<char*>(&value));
    atoms[i] = static_cast<Atom>(value);
  }
  return atoms;
}

}  // namespace

// --- reader ------------------------------------------------------------------

core::Expected<SelectionReader, std::string> SelectionReader::open(const char* display_name,
                                                                 std::string_view selection) {
  auto connection = DisplayConnection::open(display_name);
  if (!connection) return std::unexpected(std::move(connection.error()));
  return SelectionReader(std::move(*connection), selection);
}

// The atoms are interned through the connection_ member, since the parameter has been moved from
// by then. Members are initialised in the order the class declares them, so connection_ must stay
// declared ahead of the atoms.
SelectionReader::SelectionReader(DisplayConnection connection, std::string_view selection)
    : connection_(std::move(connection)),
      selection_(connection_.atom(selection)),
      property_(connection_.atom("MARLOVENT_SELECTION")),
      incr_(connection_.atom("INCR")),
      targets_(connection_.atom("TARGETS")) {}

// Reads one property of the hidden window in two passes, first its type and size, then its
// contents, and deletes it. A property that is not there comes back with type None, which lets
// convert tell it from an empty piece. On TooLarge the property stays in place.
core::Expected<SelectionReader::Property, TransferFailure> SelectionReader::take_property(Atom property,
                                                                                      std::size_t max_bytes) {
  Display* display = connection_.get();
  const Window window = connection_.hidden_window();
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // First only the size, so that an oversized reply is never copied.
  if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                         &data) != Success) {
    return Property{};
  }
  if (data != nullptr) XFree(data);
  // Left in place, an INCR announcement keeps the owner from sending its
  // first piece; the connection is dropped after a TooLarge anyway.
  if (after > max_bytes && type != incr_) return std::unexpected(TransferFailure::TooLarge);
  data = nullptr;
  // The length counts 32-bit units and is rounded up: 10 bytes need (10 + 3) / 4 = 3 units.
  const long length = static_cast<long>((after + 3) / 4);
  if (XGetWindowProperty(display, window, property, 0, length, False, AnyPropertyType, &type, &format, &items, &after,
                         &data) != Success) {
    return Property{};
  }
  Property out;
  out.type = type;
  out.format = format;
  if (data != nullptr) {
    // Xlib hands 32-bit items as longs.
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    // Counts the size in memory: three format-32 items take 24 bytes with 8-byte longs, against 12
    // on the wire.
    out.bytes.assign(reinterpret_cast<const char*>(data), items * unit);
    XFree(data);
  }
  // The number in an INCR property is a lower bound on the size, so it can reject a transfer early
  // but not vouch for it; convert goes on counting the pieces.
  if (type == incr_ && out.bytes.size() >= sizeof(long)) {
    unsigned long announced = 0;
    std::copy_n(out.bytes.data(), sizeof(long), reinterpret_cast<char*>(&announced));
    // The size is known before a single piece travels.
    if (announced > max_bytes) return std::unexpected(TransferFailure::TooLarge);
  }
  // The deletion is what asks an incremental owner for its next piece.
  XDeleteProperty(display, window, property);
  return out;
}

// Asks the selection's owner for one target and blocks until the answer is complete. An empty
// optional means that nobody owns the selection or that the owner refused the target; a silent
// owner or too much data is an error.
core::Expected<std::optional<SelectionData>, TransferFailure> SelectionReader::convert(std::string_view target,
                                                                                      std::size_t max_bytes) {
  Display* display = connection_.get();
  const Window window = connection_.hidden_window();
  // One connection serves many transfers: the notices earlier ones left in
  // the queue (of our own property deletions) are not this one's.
  XEvent stale{};
  while (XCheckWindowEvent(display, window, PropertyChangeMask, &stale)) {
  }
  // The answer to a conversion that timed out may have come in since. With the same target it
  // would pass for the answer to the new request.
  while (XCheckTypedWindowEvent(display, window, SelectionNotify, &stale)) {
  }
  if (XGetSelectionOwner(display, selection_) == None) return std::nullopt;
  const Atom wanted = connection_.atom(target);
  // A value left by an aborted transfer must not be taken for the new reply. The notice this
  // deletion causes has state PropertyDelete and is skipped in the INCR loop.
  XDeleteProperty(display, window, property_);
  XConvertSelection(display, selection_, wanted, property_, window, CurrentTime);
  XFlush(display);

  // The overall limit runs from the request but is checked in the INCR loop; the wait for the
  // first answer is bounded by the idle limit.
  const auto overall = Clock::now() + kOverallTimeout;
  auto idle = Clock::now() + kIdleTimeout;
  XEvent event{};
  for (;;) {
    if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event) && event.xselection.target == wanted) break;
    if (Clock::now() >= idle) return std::unexpected(TransferFailure::TimedOut);
    (void)connection_.wait_for_event(std::min(remaining(idle), std::chrono::milliseconds(50)));
  }
  if (event.xselection.property == None) return std::nullopt;

  auto first = take_property(property_, max_bytes);
  if (!first) return std::unexpected(first.error());
  // Sends the deletion out of Xlib's buffer. An INCR owner waits for it before writing its first
  // piece, so without the flush both sides could wait on each other.
  XFlush(display);
  if (first->type != incr_) return SelectionData{connection_.atom_name(first->type), std::move(first->bytes)};

  // INCR: each deletion asks for the next piece; an empty piece ends it.
  std::string data;
  Atom type = None;
  idle = Clock::now() + kIdleTimeout;
  for (;;) {
    if (XCheckTypedWindowEvent(display, window, PropertyNotify, &event)) {
      // Our own deletions raise notices on this property too; a new value is the one sign of a
      // piece.
      if (event.xproperty.atom != property_ || event.xproperty.state != PropertyNewValue) continue;
      // What is left of the limit: with 100 allowed and 70 collected, the piece may have 30.
      // Format-32 data grows when it is stored as longs, so data can exceed the limit, and the min
      // keeps the unsigned subtraction from wrapping to a huge allowance.
      auto piece = take_property(property_, max_bytes - std::min(max_bytes, data.size()));
      XFlush(display);
      if (!piece) return std::unexpected(piece.error());
      // A notice queued before the piece it announced was taken: no
      // property now, which is not the empty piece that ends the transfer.
      if (piece->type == None) continue;
      // The type comes from the last piece that held data, not from the empty one that closes the
      // transfer.
      if (piece->bytes.empty()) return SelectionData{connection_.atom_name(type), std::move(data)};
      type = piece->type;
      data += piece->bytes;
      // Each piece renews the idle limit, so a slow but steady owner is stopped by the overall
      // limit alone.
      idle = Clock::now() + kIdleTimeout;
      continue;
    }
    if (Clock::now() >= std::min(idle, overall)) return std::unexpected(TransferFailure::TimedOut);
    (void)connection_.wait_for_event(std::min(remaining(std::min(idle, overall)), std::chrono::milliseconds(50)));
  }
}

// Lists the target names on offer. No owner, or an owner that refuses TARGETS, gives an empty list
// and not an error.
core::Expected<std::vector<std::string>, TransferFailure> SelectionReader::targets() {
  auto reply = convert("TARGETS", 64 * 1024);
  if (!reply) return std::unexpected(reply.error());
  std::vector<std::string> names;
  if (!*reply) return names;
  std::vector<Atom> atoms = atoms_of((*reply)->bytes);
  // None is not a valid atom, and one bad atom makes the joint name request below fail.
  std::erase(atoms, static_cast<Atom>(None));
  if (atoms.empty()) return names;
  // One round trip for all the names.
  std::vector<char*> raw(atoms.size(), nullptr);
  // Zero means that at least one name could not be had. The fallback asks for them one by one, at
  // a round trip for each the connection does not know.
  if (XGetAtomNames(connection_.get(), atoms.data(), static_cast<int>(atoms.size()), raw.data()) == 0) {
    for (const Atom atom : atoms) names.push_back(connection_.atom_name(atom));
    return names;
  }
  for (char* name : raw) {
    if (name == nullptr) continue;
    names.emplace_back(name);
    XFree(name);
  }
  return names;
}

// --- owner -------------------------------------------------------------------

// One INCR transfer to a requestor, a piece per deletion of its property.
struct SelectionOwner::Transfer {
  Window requestor = None;
  Atom property = None;
  Atom type = None;
  // The transfer's own copy: losing the selection or publishing new blocks does not disturb a
  // paste under way.
  std::string data;
  // Bytes already written. Once it equals the size of data, the next piece is the empty one that
  // ends the transfer.
  std::size_t offset = 0;
  Clock::time_point last_activity = Clock::now();
};

// A request of another thread that must run on the owner thread.
struct SelectionOwner::Command {
  // Claims PRIMARY as well instead of CLIPBOARD, to go back to `before`.
  bool primary = false;
  std::optional<PrimaryTargets> before;
  // Claims CLIPBOARD at the time of its latest change we heard of.
  bool reclaim = false;
  // Guards done and result. The waiting thread and the queue share the command through a
  // shared_ptr, so it outlives whichever lets go first.
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  bool result = false;
};

core::Expected<std::unique_ptr<SelectionOwner>, std::string> SelectionOwner::start(const char* display_name) {
  auto connection = DisplayConnection::open(display_name);
  if (!connection) return std::unexpected(std::move(connection.error()));
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return std::unexpected(std::string("cannot create the wake-up descriptor"));
  std::unique_ptr<SelectionOwner> owner(
      new SelectionOwner(std::move(*connection), wake, display_name != nullptr ? display_name : ""));
  SelectionOwner* raw = owner.get();
  // Started after the constructor has finished, so the constructor's X calls and those of run
  // never overlap on the connection. The thread holds a bare pointer; the destructor joins it
  // before the object goes.
  raw->thread_ = std::thread([raw] {
    core::set_current_thread_name("marlovent-x11-clipboard");
    raw->run();
  });
  return owner;
}

SelectionOwner::SelectionOwner(DisplayConnection connection, int wake_fd, std::string display_name)
    : connection_(std::move(connection)),
      wake_fd_(wake_fd),
      clipboard_(connection_.atom("CLIPBOARD")),
      primary_(XA_PRIMARY),
      targets_(connection_.atom("TARGETS")),
      timestamp_(connection_.atom("TIMESTAMP")),
      multiple_(connection_.atom("MULTIPLE")),
      incr_(connection_.atom("INCR")),
      atom_(XA_ATOM),
      integer_(XA_INTEGER),
      stamp_property_(connection_.atom("MARLOVENT_TIMESTAMP")),
      manager_(connection_.atom("CLIPBOARD_MANAGER")),
      save_targets_(connection_.atom("SAVE_TARGETS")),
      null_(connection_.atom("NULL")),
      display_name_(std::move(display_name)) {
  Display* display = connection_.get();
  int error_base = 0;
  // XFixes reports changes of CLIPBOARD made by any client, where core X tells an owner about its
  // own loss alone. Without it the base becomes -1, wait_for_change returns false at once and
  // handle skips its XFixes branch.
  if (XFixesQueryExtension(display, &xfixes_event_base_, &error_base)) {
    XFixesSelectSelectionInput(display, connection_.root(), clipboard_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    sequence_ = 1;
  } else {
    xfixes_event_base_ = -1;
  }
  XFlush(display);
}

SelectionOwner::~SelectionOwner() {
  // The flag is set before the wake-up, so the thread sees it when poll returns. The descriptor is
  // closed after the join, since the thread polls it until then.
  stop_ = true;
  wake();
  if (thread_.joinable()) thread_.join();
  ::close(wake_fd_);
}

// An eventfd keeps its count until it is read, so a wake-up sent before the thread reaches poll is
// not lost, and several in a row merge into one.
void SelectionOwner::wake() {
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof(one));
}

void SelectionOwner::bump_sequence() {
  // Called from handle on the owner thread, so no other writer can slip in between this load and
  // the store below. 4294967295 is followed by 1.
  std::uint32_t next = sequence_.load() + 1;
  if (next == 0) next = 1;  // 0 means "cannot tell"
  {
    // Under the waiters' lock, so none checks the count and then misses
    // the signal.
    std::lock_guard lock(sequence_mutex_);
    sequence_ = next;
  }
  sequence_moved_.notify_all();
}

// Waits until the count differs from `seen`, returning at once if it already does. False means the
// stop token fired, the owner thread ended, or changes cannot be watched here.
bool SelectionOwner::wait_for_change(std::uint32_t seen, std::stop_token stop) {
  if (xfixes_event_base_ < 0) return false;
  std::unique_lock lock(sequence_mutex_);
  sequence_moved_.wait(lock, stop, [&] { return sequence_.load() != seen || sequence_ended_; });
  // The wait also ends on a stop or at the end of the thread, so the count is compared once more.
  return sequence_.load() != seen;
}

bool SelectionOwner::acquire() { return run_command(false, std::nullopt); }

bool SelectionOwner::reclaim() { return run_command(false, std::nullopt, true); }

bool SelectionOwner::share_primary(std::optional<PrimaryTargets> before) { return run_command(true, std::move(before)); }

bool SelectionOwner::owns_primary() const {
  std::lock_guard lock(mutex_);
  // GivenBack counts as owning: the X ownership is still ours then, and we answer with the user's
  // earlier selection.
  return primary_state_ != Primary::Elsewhere;
}

// Hands a command to the owner thread and blocks until it has run. It must not be called on that
// thread, which would wait for itself, nor with mutex_ held, which the thread needs to pick the
// command up.
bool SelectionOwner::run_command(bool primary, std::optional<PrimaryTargets> before, bool reclaim) {
  auto command = std::make_shared<Command>();
  command->primary = primary;
  command->before = std::move(before);
  command->reclaim = reclaim;
  {
    std::lock_guard lock(mutex_);
    // Checked under the lock that the end of run takes to empty the queue: a command is either
    // refused here or released there, and its caller is not left waiting.
    if (stop_) return false;
    commands_.push_back(command);
  }
  wake();
  std::unique_lock lock(command->mutex);
  command->done_signal.wait(lock, [&] { return command->done; });
  return command->result;
}

// Blocks wait in pending_, unseen by requestors, until commit. False tells the caller that
// ownership is gone, for instance because another program copied something meanwhile.
bool SelectionOwner::publish(Fmt format, std::string block) {
  std::lock_guard lock(mutex_);
  if (!owns_) return false;
  pending_[format] = std::move(block);
  return true;
}

void SelectionOwner::commit() {
  std::lock_guard lock(mutex_);
  // merge moves over the formats that blocks_ does not hold yet; a format already committed keeps
  // its block until the next do_acquire clears them. Without ownership the pending blocks are
  // dropped.
  if (owns_) blocks_.merge(pending_);
  pending_.clear();
}

bool SelectionOwner::owns() const {
  std::lock_guard lock(mutex_);
  return owns_;
}

bool SelectionOwner::owns_format(Fmt format) const {
  std::lock_guard lock(mutex_);
  return owns_ && (blocks_.contains(format) || raw_block_locked(format).has_value());
}

std::optional<std::string> SelectionOwner::owned_block(Fmt format) const {
  std::lock_guard lock(mutex_);
  if (!owns_) return std::nullopt;
  const auto found = blocks_.find(format);
  if (found == blocks_.end()) return raw_block_locked(format);
  return found->second;
}

// Builds a block from the bytes kept for a program that quit. The caller holds mutex_. Targets are
// tried in the order of read_targets, and the first whose bytes convert wins.
std::optional<std::string> SelectionOwner::raw_block_locked(Fmt format) const {
  for (const std::string_view target : read_targets(format)) {
    const auto found = saved_.find(std::string(target));
    if (found == saved_.end()) continue;
    // For kText the type that came with the bytes says how to decode them; the target's name does
    // not.
    const std::string_view as = target == kText ? std::string_view(found->second.type) : target;
    if (auto block = block_from_target(format, as, found->second.bytes)) return block;
  }
  return std::nullopt;
}

// Gets a server timestamp by appending zero bytes to a property, which changes nothing but still
// raises a PropertyNotify carrying the time. Blocks the owner thread for two seconds at most and
// then returns CurrentTime, which the ownership checks treat as an unknown time.
Time SelectionOwner::server_time() {
  Display* display = connection_.get();
  const Window window = connection_.hidden_window();
  XChangeProperty(display, window, stamp_property_, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XFlush(display);
  XEvent event{};
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  Time stamp = CurrentTime;
  while (Clock::now() < deadline) {
    // Looks at the hidden window alone, so the deletions by which requestors ask for INCR pieces
    // stay queued for handle.
    if (XCheckTypedWindowEvent(display, window, PropertyNotify, &event)) {
      if (event.xproperty.atom == stamp_property_) {
        stamp = event.xproperty.time;
        break;
      }
      continue;
    }
    (void)connection_.wait_for_event(std::chrono::milliseconds(50));
  }
  return stamp;
}

bool SelectionOwner::do_acquire(bool reclaim) {
  Display* display = connection_.get();
  const Window window = connection_.hidden_window();
  // An owner that goes away leaves the selection's time of change as it
  // was: a claim at that time loses to any claim made since.
  if (reclaim && !ownerless_.load()) return false;
  // The server ignores a claim older than the selection's last change. Say the owner quit after a
  // change at 5000 and another program claimed at 5200: a reclaim stamped 5000 has no effect,
  // where a fresh stamp would take the clipboard from that program.
  const Time changed = last_change_.load();
  const Time stamp = reclaim && changed != CurrentTime ? changed : server_time();
  // The old blocks go; a terminal must not paste the new ones from
  // PRIMARY unasked: a loan ends here.
  give_primary_back();
  {
    // The old contents go before the new claim, so they cannot be served under it. While the lock
    // is released for the X calls, owns_ is false and publish from another thread is refused.
    std::lock_guard lock(mutex_);
    blocks_.clear();
    saved_.clear();
    saved_from_sequence_ = 0;
    saved_for_pid_ = 0;
    pending_.clear();
    owns_ = false;
  }
  XSetSelectionOwner(display, clipboard_, window, stamp);
  // XSetSelectionOwner reports nothing when the server ignores it, so the owner is asked for to
  // learn whether the claim held.
  const bool owned = XGetSelectionOwner(display, clipboard_) == window;
  std::lock_guard lock(mutex_);
  owns_ = owned;
  owned_since_ = stamp;
  return owned;
}

bool SelectionOwner::do_share_primary(std::optional<PrimaryTargets> before) {
  Display* display = connection_.get();
  const Window window = connection_.hidden_window();
  {
    std::lock_guard lock(mutex_);
    // A loan serves the CLIPBOARD blocks through PRIMARY, so without CLIPBOARD there is nothing to
    // lend.
    if (!owns_) return false;
  }
  const Time stamp = server_time();
  XSetSelectionOwner(display, primary_, window, stamp);
  const bool owned = XGetSelectionOwner(display, primary_) == window;
  std::lock_guard lock(mutex_);
  // Without a value, what an earlier call saved stays in place.
  if (before) primary_before_ = std::move(*before);
  if (!owned || !owns_) {
    primary_state_ = Primary::Elsewhere;
    primary_before_.clear();
    return false;
  }
  primary_state_ = Primary::Lent;
  primary_since_ = stamp;
  // The deadline that run watches: it shortens its poll to this moment and ends a loan nobody has
  // used.
  primary_loan_ends_ = Clock::now() + kPrimaryLoan;
  return true;
}

// Ends a loan in one of two ways. With a saved selection we stay the X owner and switch to
// GivenBack, so handle_request answers from primary_before_; with none, PRIMARY is left without an
// owner. It does nothing unless a loan is running, so it may be called repeatedly.
void SelectionOwner::give_primary_back() {
  {
    std::lock_guard lock(mutex_);
    if (primary_state_ != Primary::Lent) return;
    primary_state_ = primary_before_.empty() ? Primary::Elsewhere : Primary::GivenBack;
    if (primary_state_ == Primary::GivenBack) return;
  }
  // Nothing was selected before: nothing is again.
  Display* display = connection_.get();
  // Another program may have claimed PRIMARY without our having handled the notice yet. Clearing
  // it unasked would take the selection from that program.
  if (XGetSelectionOwner(display, primary_) == connection_.hidden_window()) {
    XSetSelectionOwner(display, primary_, None, CurrentTime);
  }
}

// Finds the saved selection's bytes for a target, with the name of the reply's type in front. A
// TEXT request is answered as UTF8_STRING if that was saved, else as STRING. The caller holds
// mutex_.
std::optional<std::pair<std::string, std::string>> SelectionOwner::primary_data(const std::string& target) const {
  if (const auto found = primary_before_.find(target); found != primary_before_.end()) return *found;
  // TEXT is answered in an encoding of the owner's choice.
  if (target == "TEXT") {
    for (const char* encoding : {"UTF8_STRING", "STRING"}) {
      if (const auto found = primary_before_.find(encoding); found != primary_before_.end()) return *found;
    }
  }
  return std::nullopt;
}

// The owner thread: each round runs the queued commands, then the waiting events, drops dead
// transfers, and sleeps until the server, a wake-up or the nearest deadline calls.
void SelectionOwner::run() {
  Display* display = connection_.get();
  take_manager_role();
  while (!stop_) {
    std::vector<std::shared_ptr<Command>> commands;
    {
      std::lock_guard lock(mutex_);
      // The queue is taken in one swap and run without the lock, because do_acquire and
      // do_share_primary lock mutex_ themselves.
      commands.swap(commands_);
    }
    for (const auto& command : commands) {
      const bool result =
          command->primary ? do_share_primary(std::move(command->before)) : do_acquire(command->reclaim);
      std::lock_guard lock(command->mutex);
      command->result = result;
      command->done = true;
      command->done_signal.notify_all();
    }
    // The round trips of the commands may have pulled events off the socket into Xlib's own queue,
    // where poll cannot see them; they have to be handled before sleeping.
    while (XPending(display) > 0) {
      XEvent event{};
      XNextEvent(display, &event);
      handle(event);
    }
    expire_transfers();
    // -1 sleeps without limit. With transfers running, the loop comes round every 250 ms at the
    // latest to expire them.
    int timeout = transfers_.empty() ? -1 : 250;
    {
      std::unique_lock lock(mutex_);
      if (primary_state_ == Primary::Lent) {
        const auto left = remaining(primary_loan_ends_);
        if (left.count() == 0) {
          // The terminal never asked: the user's selection comes back all
          // the same.
          lock.unlock();
          // Takes mutex_ itself, hence the unlock before it.
          give_primary_back();
        } else {
          // The nearer deadline wins: a loan with 120 ms left and a transfer running give 120, not
          // 250.
          timeout = timeout < 0 ? static_cast<int>(left.count()) : std::min(timeout, static_cast<int>(left.count()));
        }
      }
    }
    XFlush(display);

    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0) continue;
    // The server connection is gone. The steps after the loop still run, so waiting threads are
    // released.
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) break;
    if ((fds[1].revents & POLLIN) != 0) {
      // Reading resets the count to zero; otherwise poll would return at once in each round from
      // here on.
      std::uint64_t count = 0;
      (void)!::read(wake_fd_, &count, sizeof(count));
    }
  }
  // Nobody may wait for a change that will never be seen.
  {
    std::lock_guard lock(sequence_mutex_);
    sequence_ended_ = true;
  }
  sequence_moved_.notify_all();
  // Nobody may wait for a command that will never run.
  std::lock_guard lock(mutex_);
  // The loop may have ended through a lost connection and not through the destructor. Setting the
  // flag makes later calls of run_command return false at once; commands released below keep their
  // result of false.
  stop_ = true;
  for (const auto& command : commands_) {
    std::lock_guard done(command->mutex);
    command->done = true;
    command->done_signal.notify_all();
  }
  commands_.clear();
}

void SelectionOwner::handle(XEvent& event) {
  // XFixes numbers its events from a base the server hands out at run time, so they cannot be
  // cases of the switch.
  if (xfixes_event_base_ >= 0 && event.type == xfixes_event_base_ + XFixesSelectionNotify) {
    const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    // The owner quit (its window or its connection went), or gave the
    // clipboard up without a successor.
    ownerless_ = notify.subtype != XFixesSetSelectionOwnerNotify || notify.owner == None;
    last_change_ = notify.selection_timestamp;
    // Comes last, so a thread woken by the new count already finds ownerless_ and last_change_ up
    // to date.
    bump_sequence();
    return;
  }
  switch (event.type) {
    case SelectionRequest: handle_request(event.xselectionrequest); break;
    case SelectionClear: {
      if (event.xselectionclear.selection == manager_) {
        manages_ = false;
        break;
      }
      if (event.xselectionclear.selection == primary_) {
        std::lock_guard lock(mutex_);
        // A clear from before our latest claim concerns an earlier ownership: with a claim at
        // 5200, one stamped 5000 must not end the new loan. If the claim's time is unknown, the
        // clear counts.
        if (primary_since_ != CurrentTime && event.xselectionclear.time < primary_since_) break;
        // The user selected something new: the saved selection is history.
        primary_state_ = Primary::Elsewhere;
        primary_before_.clear();
        break;
      }
      if (event.xselectionclear.selection != clipboard_) break;
      std::lock_guard lock(mutex_);
      // A loss from before our latest claim is old news.
      if (owned_since_ != CurrentTime && event.xselectionclear.time < owned_since_) break;
      owns_ = false;
      blocks_.clear();
      saved_.clear();
      saved_from_sequence_ = 0;
      saved_for_pid_ = 0;
      pending_.clear();
      break;
    }
    case PropertyNotify:
      // A requestor deletes its property to ask for the next piece. Deletions that match no
      // running transfer are ignored in continue_transfer.
      if (event.xproperty.state == PropertyDelete) continue_transfer(event.xproperty.window, event.xproperty.atom);
      break;
    default: break;
  }
}

// Answers one request for CLIPBOARD or PRIMARY. What to send is settled and copied under the lock,
// then written to the requestor's property after the lock is released, and a SelectionNotify tells
// the requestor the outcome.
void SelectionOwner::handle_request(const XSelectionRequestEvent& request) {
  if (request.selection == manager_) {
    handle_manager_request(request);
    return;
  }
  Display* display = connection_.get();
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  // Obsolete clients name no property: the target then is the property.
  const Atom property = request.property == None ? request.target : request.property;
  // None is a refusal, and it stands unless one of the branches below writes the property.
  reply.property = None;

  std::optional<std::string> data;
  Atom type = request.target;
  std::vector<long> atoms;
  bool as_atoms = false;
  bool as_integer = false;
  // Read without the lock, which is fine on this thread: do_acquire, the one writer, runs here
  // too.
  long stamp = static_cast<long>(owned_since_);
  // Remembers that a loan answered this request, so that the end of the method can close it.
  // TARGETS and TIMESTAMP leave data empty and the loan running, since a terminal may ask those
  // before the paste itself.
  bool lent = false;
  {
    std::lock_guard lock(mutex_);
    const auto claimed_before = [&](Time since) {
      // A request is for the owner at its own time: with ownership since 5000, one stamped 4900 is
      // refused. CurrentTime on either side gives nothing to compare and passes.
      return request.time == CurrentTime || since == CurrentTime || request.time >= since;
    };
    const bool primary = request.selection == primary_ && claimed_before(primary_since_);
    lent = primary && primary_state_ == Primary::Lent && owns_;
    const bool given_back = primary && primary_state_ == Primary::GivenBack;
    // A loan counts as ours, so a PRIMARY request gets the CLIPBOARD contents; after the loan,
    // given_back leads to the user's saved selection instead.
    const bool ours = (owns_ && request.selection == clipboard_ && claimed_before(owned_since_)) || lent;
    if (primary) stamp = static_cast<long>(primary_since_);
    if (ours || given_back) {
      if (request.target == targets_) {
        as_atoms = true;
        atoms.push_back(static_cast<long>(targets_));
        atoms.push_back(static_cast<long>(timestamp_));
        if (ours) {
          for (const auto& name : served_targets(blocks_)) atoms.push_back(static_cast<long>(connection_.atom(name)));
          for (const auto& [name, kept] : saved_) atoms.push_back(static_cast<long>(connection_.atom(name)));
        } else {
          for (const auto& [name, bytes] : primary_before_) atoms.push_back(static_cast<long>(connection_.atom(name)));
        }
      } else if (request.target == timestamp_) {
        // MULTIPLE is neither listed in the TARGETS reply nor served: both branches below pass it
        // over, and the refusal stands.
        as_integer = true;
      } else if (request.target != multiple_ && ours) {
        const std::string name = connection_.atom_name(request.target);
        // Bytes kept for a program that quit come first and go out unchanged under their original
        // type; otherwise the data is made from the committed blocks.
        if (const auto kept = saved_.find(name); kept != saved_.end()) {
          data = kept->second.bytes;
          if (!kept->second.type.empty()) type = connection_.atom(kept->second.type);
        } else {
          data = served_data(blocks_, name);
        }
      } else if (request.target != multiple_) {
        if (auto saved = primary_data(connection_.atom_name(request.target))) {
          type = connection_.atom(saved->first);
          data = std::move(saved->second);
        }
      }
    }
  }

  if (as_atoms) {
    XChangeProperty(display, request.requestor, property, atom_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    reply.property = property;
  } else if (as_integer) {
    XChangeProperty(display, request.requestor, property, integer_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&stamp), 1);
    reply.property = property;
  } else if (data) {
    if (data->size() > connection_.max_property_bytes()) {
      // Too large for one request: announce INCR, then a piece per deletion.
      XSelectInput(display, request.requestor, PropertyChangeMask);
      const long size = static_cast<long>(data->size());
      XChangeProperty(display, request.requestor, property, incr_, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
      auto transfer = std::make_unique<Transfer>();
      transfer->requestor = request.requestor;
      transfer->property = property;
      transfer->type = type;
      transfer->data = std::move(*data);
      transfers_.push_back(std::move(transfer));
    } else {
      XChangeProperty(display, request.requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
    }
    reply.property = property;
  }
  // Sent after a refusal as well, since the requestor waits for this event. The property is
  // written beforehand, so its contents are there when the event arrives.
  XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display);
  // The terminal has its paste (an INCR transfer goes on from its copy):
  // the user's selection comes back.
  if (lent && data) give_primary_back();
}

void SelectionOwner::take_manager_role() {
  Display* display = connection_.get();
  const Window window = connection_.hidden_window();
  // Another manager keeps its role; a program that quits hands its copy to it.
  if (XGetSelectionOwner(display, manager_) != None) return;
  const Time stamp = server_time();
  XSetSelectionOwner(display, manager_, window, stamp);
  // Another program may have won the role since the check above; manages_ then stays false and
  // nothing is announced.
  if (XGetSelectionOwner(display, manager_) != window) return;
  manager_since_ = stamp;
  manages_ = true;
  // Clients waiting for a manager learn of it from the root window.
  XEvent notice{};
  notice.xclient.type = ClientMessage;
  notice.xclient.window = connection_.root();
  notice.xclient.message_type = connection_.atom("MANAGER");
  notice.xclient.format = 32;
  notice.xclient.data.l[0] = static_cast<long>(stamp);
  notice.xclient.data.l[1] = static_cast<long>(manager_);
  notice.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display, connection_.root(), False, StructureNotifyMask, &notice);
  XFlush(display);
}

// Answers requests to the clipboard manager: its targets, the time it took the role, and
// SAVE_TARGETS. Once the role is lost, each request is refused.
void SelectionOwner::handle_manager_request(const XSelectionRequestEvent& request) {
  Display* display = connection_.get();
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  const Atom property = request.property == None ? request.target : request.property;
  if (manages_) {
    if (request.target == targets_) {
      const long atoms[] = {static_cast<long>(targets_), static_cast<long>(timestamp_),
                            static_cast<long>(save_targets_)};
      XChangeProperty(display, request.requestor, property, atom_, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(atoms), 3);
      reply.property = property;
    } else if (request.target == timestamp_) {
      const long stamp = static_cast<long>(manager_since_);
      XChangeProperty(display, request.requestor, property, integer_, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&stamp), 1);
      reply.property = property;
    } else if (request.target == save_targets_ && save_targets(request)) {
      // A side-effect target answers with an empty property of type NULL,
      // and only once every transfer is done: the program quits on it.
      XChangeProperty(display, request.requestor, property, null_, 32, PropModeReplace, nullptr, 0);
      reply.property = property;
    }
  }
  XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display);
}

// Takes over the clipboard of a program about to quit: reads its targets over a second connection,
// claims CLIPBOARD and serves the same bytes. Our own state is untouched until at least one target
// has arrived. The owner thread is busy here throughout, so other requests wait.
bool SelectionOwner::save_targets(const XSelectionRequestEvent& request) {
  Display* display = connection_.get();
  const Window window = connection_.hidden_window();
  // The clipboard is already ours, so there is nothing to fetch. Converting it would also mean
  // waiting for an answer from this very thread.
  if (XGetSelectionOwner(display, clipboard_) == window) return true;
  // The copy the program asks us to keep is the one its last owner change
  // made.
  const std::uint32_t copy_sequence = sequence_.load();
  {
    std::lock_guard lock(mutex_);
    // The history may have refused this copy before the program asked for keeping.
    if (std::find(declined_.begin(), declined_.end(), copy_sequence) != declined_.end()) return false;
  }
  auto reader = SelectionReader::open(display_name_.empty() ? nullptr : display_name_.c_str());
  if (!reader) return false;
  // A copy its owner marked as a secret is kept nowhere, whatever targets
  // the program names for keeping.
  {
    auto offered = reader->targets();
    if (!offered) return false;
    if (std::find(offered->begin(), offered->end(), kPasswordManagerHint) != offered->end()) {
      auto hint = reader->convert(kPasswordManagerHint, kPasswordManagerHintMaxBytes);
      // If the mark is offered but cannot be read, the copy is not kept: a doubt counts as a
      // secret.
      if (!hint) return false;
      Block value = *hint ? Block(std::optional<std::string>((**hint).bytes)) : Block(std::nullopt);
      if (hint_marks_secret(value)) return false;
    }
  }
  // The targets the program names in its property, else all it offers.
  std::vector<std::string> names;
  // A missing property, another type or an empty list leaves names empty, and the fallback below
  // asks the owner for its full list.
  if (request.property != None) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, request.requestor, request.property, 0, 4096, False, atom_, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr) {
      if (type == atom_ && format == 32) {
        const auto* atoms = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < items; ++i) names.push_back(connection_.atom_name(static_cast<Atom>(atoms[i])));
      }
      XFree(data);
    }
  }
  if (names.empty()) {
    auto offered = reader->targets();
    if (!offered) return false;
    names = std::move(*offered);
  }
  // Targets that stand for an action or describe the selection itself
  // are not data to keep.
  static constexpr std::string_view kNotData[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",
                                                 "INSERT_PROPERTY", "INSERT_SELECTION", "TARGET_SIZES"};
  std::map<std::string, SelectionData> kept;
  std::size_t total = 0;
  for (const std::string& name : names) {
    if (name.empty() || std::find(std::begin(kNotData), std::end(kNotData), name) != std::end(kNotData)) continue;
    // A name listed twice is fetched once.
    if (kept.contains(name)) continue;
    // Each target may use what the earlier ones left of the shared limit, so the order of the
    // names decides what fits.
    auto data = reader->convert(name, kSavedTargetsMaxBytes - total);
    if (!data) {
      // Too large, or the program stopped answering: keep what came so far.
      if (data.error() != TransferFailure::TooLarge) break;
      // After TooLarge the old connection may still hold an unfinished transfer, so the reader is
      // replaced. A smaller target later in the list can still fit.
      reader = SelectionReader::open(display_name_.empty() ? nullptr : display_name_.c_str());
      if (!reader) break;
      continue;
    }
    if (!*data) continue;
    total += (*data)->bytes.size();
    kept.emplace(name, std::move(**data));
  }
  if (kept.empty()) return false;
  // Looked up while the program still runs: it may quit as soon as it has our reply, and its
  // window with it.
  const std::uint32_t pid = client_pid_of(display, request.requestor);
  if (!do_acquire()) return false;
  std::lock_guard lock(mutex_);
  // Has to follow do_acquire, which empties saved_. No request can meet the gap between the two,
  // as requests are handled on this same thread.
  saved_ = std::move(kept);
  saved_from_sequence_ = copy_sequence;
  saved_for_pid_ = pid;
  return true;
}

// Records that a copy must not be kept, and drops it if it already is. Sequence 0 names no
// particular copy and is ignored.
void SelectionOwner::decline(std::uint32_t sequence) {
  if (sequence == 0) return;
  std::lock_guard lock(mutex_);
  declined_.push_back(sequence);
  constexpr std::size_t kRemembered = 16;
  // The seventeenth entry pushes out the oldest.
  if (declined_.size() > kRemembered) declined_.erase(declined_.begin());
  // Refused after we took it over (the program quit before the history
  // judged its copy), or refused as we serve it.
  if (!saved_.empty() && (sequence == saved_from_sequence_ || sequence == sequence_.load())) {
    saved_.clear();
    saved_from_sequence_ = 0;
    saved_for_pid_ = 0;
  }
}

std::uint32_t SelectionOwner::kept_for_pid() const {
  std::lock_guard lock(mutex_);
  return saved_.empty() ? 0 : saved_for_pid_;
}

// Writes the next piece after the requestor has deleted the last one. With a limit of 100 bytes,
// 250 bytes travel as 100, 100, 50 and an empty piece that marks the end.
void SelectionOwner::continue_transfer(Window requestor, Atom property) {
  const auto found = std::find_if(transfers_.begin(), transfers_.end(), [&](const auto& transfer) {
    return transfer->requestor == requestor && transfer->property == property;
  });
  if (found == transfers_.end()) return;
  Transfer& transfer = **found;
  Display* display = connection_.get();
  const std::size_t piece = std::min(connection_.max_property_bytes(), transfer.data.size() - transfer.offset);
  XChangeProperty(display, requestor, property, transfer.type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(transfer.data.data() + transfer.offset),
                  static_cast<int>(piece));
  XFlush(display);
  transfer.offset += piece;
  transfer.last_activity = Clock::now();
  // The empty piece that ends the transfer has just been written.
  if (piece == 0) {
    XSelectInput(display, requestor, NoEventMask);
    transfers_.erase(found);
  }
}

// Drops transfers whose requestor has stopped asking, for example because it quit. The time runs
// from the last piece, so a long transfer that keeps moving is not cut off.
void SelectionOwner::expire_transfers() {
  const auto now = Clock::now();
  std::erase_if(transfers_, [&](const auto& transfer) {
    return now - transfer->last_activity > SelectionReader::kIdleTimeout * 5;
  });
}

}  // namespace marlovent::platform::x11
