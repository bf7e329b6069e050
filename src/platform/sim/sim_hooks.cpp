/*
 * Simulates hooks as queues: each installed hook registers one in a shared State, feeding an event
 * pushes it on every queue of its kind, and wait() and step() take it out again. A key travels as
 * a single ticket shared by all keyboard queues; each hook's answer goes through resolve(), and
 * the last one settles whether the pass-through gets the key. Hooks share ownership of State, so
 * they may outlive SimHooks. One mutex guards everything, and handlers and the pass-through run
 * without it.
 */
#include "platform/sim/sim_hooks.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace marlovent::platform::sim {

namespace {

// One fed key on its way through every keyboard hook.
struct KeyTicket {
  KeyEvent event;
  // Hooks that have yet to answer. Fixed at feeding time, so a hook installed later neither sees
  // the key nor is waited for.
  std::size_t remaining = 0;
  // Once true it stays true: one hook's swallow outweighs every other answer.
  bool swallowed = false;
  bool deliver = false;
};

template <class Item>
struct Queue {
  std::deque<Item> items;
  // Lets wait() return with nothing queued. It stays set while nobody waits, so a wake() that
  // comes first is not lost.
  bool woken = false;
};

}  // namespace

struct SimHooks::State {
  std::mutex mutex;
  // Shared by every queue, hence notify_all throughout: waking a single thread could pick a hook
  // whose own queue is still empty.
  std::condition_variable changed;
  std::vector<std::shared_ptr<Queue<MouseEvent>>> mouse;
  std::vector<std::shared_ptr<Queue<std::shared_ptr<KeyTicket>>>> keyboard;
  std::vector<std::shared_ptr<Queue<WinEvent>>> win;
  std::vector<KeyOutcome> outcomes;
  std::set<HookKind> refused;
  std::size_t rules_changes = 0;
  std::function<void(const KeyEvent&)> pass_through;

  // Runs outside the lock: the pass-through edits windows.
  void resolve(const std::shared_ptr<KeyTicket>& ticket, bool swallow, bool record) {
    // Copied under the lock and called after it, so a set_pass_through() in the meantime cannot
    // destroy the function while it runs.
    std::function<void(const KeyEvent&)> deliver;
    {
      std::lock_guard lock(mutex);
      // Keys left over by a removed hook come with `record` false, so key_outcomes() lists only
      // what handlers decided.
      if (record) outcomes.push_back({ticket->event, swallow});
      ticket->swallowed = ticket->swallowed || swallow;
      // With two hooks, `remaining` goes from 2 to 1 to 0. If the first swallows and the second
      // does not, the flag is still set at 0 and nothing is delivered.
      if (--ticket->remaining == 0 && !ticket->swallowed && ticket->deliver) deliver = pass_through;
    }
    if (deliver) deliver(ticket->event);
  }
};

namespace {

using State = SimHooks::State;

// The common part of the three hook kinds. `list` is a pointer to the State vector that holds this
// kind's queues; the constructor adds the queue there and the destructor takes it out.
template <class Base, class Item>
class SimStream : public Base {
 public:
  SimStream(std::shared_ptr<State> state, std::vector<std::shared_ptr<Queue<Item>>> State::*list)
      : state_(std::move(state)), list_(list), queue_(std::make_shared<Queue<Item>>()) {
    std::lock_guard lock(state_->mutex);
    ((*state_).*list_).push_back(queue_);
  }

  // For a keyboard hook this is the second detach(); the queue is off the list and empty by then,
  // so it does nothing.
  ~SimStream() override { detach(); }

  void wait() override {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !queue_->items.empty() || queue_->woken; });
    // Cleared even when an event ended the wait, so several wakes before one wait() count as one.
    // The event itself stays queued for step().
    queue_->woken = false;
  }

  void wake() override {
    std::lock_guard lock(state_->mutex);
    queue_->woken = true;
    state_->changed.notify_all();
  }

 protected:
  // Uninstalls the hook; answers what was still queued. Idempotent.
  std::deque<Item> detach() {
    std::lock_guard lock(state_->mutex);
    // Leaving the list and emptying the queue share one lock, so no feed can slip in a ticket that
    // would never be answered.
    std::erase(((*state_).*list_), queue_);
    return std::exchange(queue_->items, {});
  }

  std::optional<Item> pop() {
    std::lock_guard lock(state_->mutex);
    if (queue_->items.empty()) return std::nullopt;
    Item item = std::move(queue_->items.front());
    queue_->items.pop_front();
    return item;
  }

  std::shared_ptr<State> state_;
  std::vector<std::shared_ptr<Queue<Item>>> State::*list_;
  std::shared_ptr<Queue<Item>> queue_;
};

class SimMouseHook final : public SimStream<MouseHook, MouseEvent> {
 public:
  explicit SimMouseHook(std::shared_ptr<State> state) : SimStream(std::move(state), &State::mouse) {}

  bool step(const std::function<void(const MouseEvent&)>& handler) override {
    const auto event = pop();
    if (!event) return false;
    // Runs after pop() has released the lock, so the handler may itself feed events or query the
    // hooks.
    handler(*event);
    return true;
  }
};

class SimWinEventHook final : public SimStream<WinEventHook, WinEvent> {
 public:
  explicit SimWinEventHook(std::shared_ptr<State> state) : SimStream(std::move(state), &State::win) {}

  bool step(const std::function<void(const WinEvent&)>& handler) override {
    const auto event = pop();
    if (!event) return false;
    handler(*event);
    return true;
  }
};

class SimKeyboardHook final : public SimStream<KeyboardHook, std::shared_ptr<KeyTicket>> {
 public:
  explicit SimKeyboardHook(std::shared_ptr<State> state) : SimStream(std::move(state), &State::keyboard) {}

  // Keys still queued when the hook goes away were never answered; the
  // system lets them pass.
  ~SimKeyboardHook() override {
    // Must happen before the base destructor, which would drop the tickets unanswered. `remaining`
    // would then never reach 0 and the key would be lost even if all the other hooks let it pass.
    for (const auto& ticket : detach()) state_->resolve(ticket, false, false);
  }

  bool step(const std::function<bool(const KeyEvent&)>& handler) override {
    const auto ticket = pop();
    if (!ticket) return false;
    const bool swallow = handler((*ticket)->event);
    // Exactly one answer per ticket and hook; a second would upset the count the other hooks rely
    // on.
    state_->resolve(*ticket, swallow, true);
    return true;
  }

  void swallow_rules_changed() override {
    std::lock_guard lock(state_->mutex);
    ++state_->rules_changes;
  }
};

}  // namespace

SimHooks::SimHooks() : state_(std::make_shared<State>()) {}

SimHooks::~SimHooks() = default;

core::Expected<std::unique_ptr<MouseHook>, HookError> SimHooks::install_mouse() {
  {
    // The scope ends the lock before the hook is built, here and in the two installs below,
    // because the SimStream constructor locks the same mutex.
    std::lock_guard lock(state_->mutex);
    if (state_->refused.contains(HookKind::Mouse)) return std::unexpected(HookError::InstallFailed);
  }
  return std::make_unique<SimMouseHook>(state_);
}

core::Expected<std::unique_ptr<KeyboardHook>, HookError> SimHooks::install_keyboard() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->refused.contains(HookKind::Keyboard)) return std::unexpected(HookError::InstallFailed);
  }
  return std::make_unique<SimKeyboardHook>(state_);
}

core::Expected<std::unique_ptr<WinEventHook>, HookError> SimHooks::install_win_events() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->refused.contains(HookKind::WinEvents)) return std::unexpected(HookError::InstallFailed);
  }
  return std::make_unique<SimWinEventHook>(state_);
}

void SimHooks::refuse_install(HookKind kind, bool refused) {
  std::lock_guard lock(state_->mutex);
  if (refused) {
    state_->refused.insert(kind);
  } else {
    state_->refused.erase(kind);
  }
}

void SimHooks::feed_mouse(const MouseEvent& event) {
  std::lock_guard lock(state_->mutex);
  // Each queue gets its own copy. With no mouse hook installed the event is dropped, and a later
  // hook does not see it.
  for (const auto& q : state_->mouse) q->items.push_back(event);
  state_->changed.notify_all();
}

void SimHooks::feed_key(const KeyEvent& event) { feed_key_impl(event, true); }

void SimHooks::echo_injected(const KeyEvent& event) { feed_key_impl(event, false); }

void SimHooks::feed_key_impl(const KeyEvent& event, bool deliver) {
  std::function<void(const KeyEvent&)> pass_now;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->keyboard.empty()) {
      if (deliver) pass_now = state_->pass_through;
    } else {
      // Counted and pushed under one lock, so `remaining` matches the number of queues that hold
      // the ticket.
      auto ticket = std::make_shared<KeyTicket>(KeyTicket{event, state_->keyboard.size(), false, deliver});
      for (const auto& q : state_->keyboard) q->items.push_back(ticket);
      state_->changed.notify_all();
    }
  }
  // Called once the lock is gone: a pass-through that reaches back into the hooks would otherwise
  // deadlock.
  if (pass_now) pass_now(event);
}

void SimHooks::feed_win_event(const WinEvent& event) {
  std::lock_guard lock(state_->mutex);
  for (const auto& q : state_->win) q->items.push_back(event);
  state_->changed.notify_all();
}

std::vector<KeyOutcome> SimHooks::key_outcomes() const {
  std::lock_guard lock(state_->mutex);
  return state_->outcomes;
}

std::size_t SimHooks::installed(HookKind kind) const {
  std::lock_guard lock(state_->mutex);
  switch (kind) {
    case HookKind::Mouse: return state_->mouse.size();
    case HookKind::Keyboard: return state_->keyboard.size();
    case HookKind::WinEvents: return state_->win.size();
  }
  return 0;
}

std::size_t SimHooks::swallow_rules_changes() const {
  std::lock_guard lock(state_->mutex);
  return state_->rules_changes;
}

// An empty function turns delivery off; both call sites test for it before calling.
void SimHooks::set_pass_through(std::function<void(const KeyEvent&)> pass_through) {
  std::lock_guard lock(state_->mutex);
  state_->pass_through = std::move(pass_through);
}

}  // namespace marlovent::platform::sim
