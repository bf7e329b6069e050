#include "host_api/events.h"

#include <algorithm>
#include <utility>

namespace marlovent::host {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

void EventHub::set_deliver(Deliver deliver) {
  std::lock_guard lock(mutex_);
  deliver_ = std::move(deliver);
}

std::uint64_t EventHub::listen(std::string_view owner, std::string_view event, EventTarget target,
                               std::int64_t handler) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  listeners_.push_back({id, std::string(owner), std::string(event), std::move(target), handler});
  return id;
}

bool EventHub::unlisten(std::string_view owner, std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto removed = std::erase_if(listeners_, [&](const Listener& l) {
    return l.id == id && l.owner == owner && l.event == event;
  });
  return removed > 0;
}

void EventHub::forget(std::string_view owner) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.owner == owner; });
}

bool EventHub::emit_all(std::string_view event, const core::Json& payload) {
  return fan_out(std::nullopt, event, payload);
}

bool EventHub::emit_to(std::string_view label, std::string_view event, const core::Json& payload) {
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
      const bool reaches = l.target.kind == EventTarget::Kind::Any || !to_label || l.target.label == *to_label;
      if (!reaches) continue;
      core::Json message = core::Json::object();
      message["event"] = l.event;
      message["id"] = l.id;
      message["handler"] = l.handler;
      message["payload"] = payload;
      out.emplace_back(l.owner, std::move(message));
    }
  }
  if (!deliver) return false;
  bool reached = false;
  for (const auto& [owner, message] : out) reached = deliver(owner, message) || reached;
  return reached;
}

}  // namespace marlovent::host
