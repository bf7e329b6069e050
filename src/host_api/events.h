#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace marlovent::host {

// What a page listens for: an event from anywhere, or the events that reach
// one label (those emitted to every window and those emitted to that label).
struct EventTarget {
  enum class Kind : std::uint8_t { Any, Window };
  Kind kind = Kind::Any;
  std::string label{};
};

// Event names as pages and the back end use them: letters, digits and
// "-", "/", ":", "_"; never empty.
bool is_valid_event_name(std::string_view name);

// The listeners of every page, and the fan-out of events to them.
//
// A delivered event is one message to the listening page:
//   {"event": NAME, "id": EVENT_ID, "handler": HANDLER, "payload": P}
// where EVENT_ID is what listen returned and HANDLER the page's own number
// for its callback (so an event racing the answer to listen still finds it).
class EventHub {
 public:
  using Deliver = std::function<bool(std::string_view label, const core::Json& message)>;

  // Set once by the host before any page loads.
  void set_deliver(Deliver deliver);

  // `event` tells a state rather than a happening: from now on the hub keeps
  // the payload of its last emit_all and hands it to each new listener of
  // it, so a page that (re)loads learns the state without waiting for the
  // next change. Until the first emit_all a new listener gets nothing.
  void keep_latest(std::string_view event);

  // Registers a listener of the page `owner`; returns its id (never 0). For
  // an event kept by keep_latest, the page is sent the latest payload before
  // this returns, in order with every emit_all of it.
  std::uint64_t listen(std::string_view owner, std::string_view event, EventTarget target, std::int64_t handler);
  // false when the page has no such listener.
  bool unlisten(std::string_view owner, std::string_view event, std::uint64_t id);
  // Drops every listener of a page (it reloaded or went away).
  void forget(std::string_view owner);

  // To every listener of `event`. true when at least one page was reached.
  bool emit_all(std::string_view event, const core::Json& payload);
  // To the listeners whose target is Any or this label.
  bool emit_to(std::string_view label, std::string_view event, const core::Json& payload);

  std::size_t listener_count(std::string_view owner) const;

 private:
  struct Listener {
    std::uint64_t id = 0;
    std::string owner;
    std::string event;
    EventTarget target;
    std::int64_t handler = 0;
  };
  bool fan_out(std::optional<std::string_view> to_label, std::string_view event, const core::Json& payload);
  static core::Json message_for(const Listener& listener, const core::Json& payload);
  bool kept(std::string_view event) const;

  // Held across the delivery of a kept event's emit_all and of a new
  // listener's latest payload, so that a page never gets an older state
  // after a newer one. Taken before mutex_; the deliveries only queue.
  std::mutex kept_order_;
  mutable std::mutex mutex_;
  // The kept events with their latest payload (none before the first).
  std::map<std::string, std::optional<core::Json>, std::less<>> kept_;
  Deliver deliver_;
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace marlovent::host
