/*
 * Keeps the table of page listeners and turns each emitted event into one message per matching
 * listener, passed to the delivery callback the host installs. Listeners, kept payloads and the
 * callback share one mutex, which is released before the callback runs. Events marked by
 * keep_latest also use an outer mutex, so that storing, replaying and sending a state happen in
 * one order.
 */
#include "host_api/events.h"

#include <algorithm>
#include <utility>

namespace marlovent::host {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // Plain ASCII ranges keep the answer independent of the locale, which the isalnum family would
  // not.
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

void EventHub::set_deliver(Deliver deliver) {
  std::lock_guard lock(mutex_);
  deliver_ = std::move(deliver);
}

void EventHub::keep_latest(std::string_view event) {
  std::lock_guard lock(mutex_);
  // Marking an event a second time leaves a payload already stored in place.
  kept_.try_emplace(std::string(event));
}

bool EventHub::kept(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return kept_.contains(event);
}

std::uint64_t EventHub::listen(std::string_view owner, std::string_view event, EventTarget target,
                               std::int64_t handler) {
  // Must be taken before mutex_, as emit_all does; the opposite order could deadlock. It is held
  // to the end, so an emit_all of a kept event either finds this listener registered or has its
  // payload replayed here.
  std::lock_guard order(kept_order_);
  std::optional<core::Json> latest;
  Deliver deliver;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    listeners_.push_back({id, std::string(owner), std::string(event), std::move(target), handler});
    if (const auto found = kept_.find(event); found != kept_.end() && found->second) {
      latest = message_for(listeners_.back(), *found->second);
      deliver = deliver_;
    }
  }
  if (latest && deliver) (void)deliver(owner, *latest);
  return id;
}

bool EventHub::unlisten(std::string_view owner, std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto removed = std::erase_if(listeners_, [&](const Listener& l) {
    // The id alone would be unique, but matching the owner too stops one page from removing
    // another page's listener.
    return l.id == id && l.owner == owner && l.event == event;
  });
  return removed > 0;
}

void EventHub::forget(std::string_view owner) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.owner == owner; });
}

bool EventHub::emit_all(std::string_view event, const core::Json& payload) {
  if (!kept(event)) return fan_out(std::nullopt, event, payload);
  std::lock_guard order(kept_order_);
  {
    std::lock_guard lock(mutex_);
    // Entries are never erased from kept_, so the find cannot miss once kept() has answered true.
    // The payload is stored even when no page is listening.
    kept_.find(event)->second = payload;
  }
  return fan_out(std::nullopt, event, payload);
}

bool EventHub::emit_to(std::string_view label, std::string_view event, const core::Json& payload) {
  // Does not touch the stored payload, so what one label was sent is not replayed to later
  // listeners.
  return fan_out(label, event, payload);
}

std::size_t EventHub::listener_count(std::string_view owner) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::ranges::count_if(listeners_, [&](const Listener& l) { return l.owner == owner; }));
}

// The messages are built under the lock and delivered after it, so a page
// transport that calls back into the hub (a listener added from a delivery)
// cannot deadlock.
bool EventHub::fan_out(std::optional<std::string_view> to_label, std::string_view event, const core::Json& payload) {
  std::vector<std::pair<std::string, core::Json>> out;
  Deliver deliver;
  {
    std::lock_guard lock(mutex_);
    deliver = deliver_;
    for (const Listener& l : listeners_) {
      if (l.event != event) continue;
      // Without a label (emit_all) every listener of the event matches. With label "main", a
      // Window target "main" and an Any target match, but a Window target "other" does not.
      const bool reaches = l.target.kind == EventTarget::Kind::Any || !to_label || l.target.label == *to_label;
      if (!reaches) continue;
      out.emplace_back(l.owner, message_for(l, payload));
    }
  }
  if (!deliver) return false;
  bool reached = false;
  // deliver stands left of || so that it runs for each message even after one has succeeded.
  for (const auto& [owner, message] : out) reached = deliver(owner, message) || reached;
  return reached;
}

core::Json EventHub::message_for(const Listener& listener, const core::Json& payload) {
  core::Json message = core::Json::object();
  message["event"] = listener.event;
  message["id"] = listener.id;
  message["handler"] = listener.handler;
  message["payload"] = payload;
  return message;
}

}  // namespace marlovent::host
