/*
 * Holds the part of the host that does not depend on the toolkit: it parses the page's window
 * options, writes monitors as JSON, and joins an EventHub to the implementation's deliver. Emits
 * and window notices go into the hub, which picks the listeners and calls back into deliver with
 * finished messages. When a page changes, its listeners are dropped first and the observer is told
 * afterwards.
 */
#include "host_api/host.h"

#include <array>
#include <cstdio>
#include <utility>

#include "host_api/events.h"

namespace marlovent::host {
namespace {

constexpr std::array<std::pair<std::string_view, ResizeDirection>, 8> kDirections{{
    {"North", ResizeDirection::North},
    {"NorthEast", ResizeDirection::NorthEast},
    {"East", ResizeDirection::East},
    {"SouthEast", ResizeDirection::SouthEast},
    {"South", ResizeDirection::South},
    {"SouthWest", ResizeDirection::SouthWest},
    {"West", ResizeDirection::West},
    {"NorthWest", ResizeDirection::NorthWest},
}};

// Reads one optional member into `out`; a member of the wrong type fails
// with its key.
template <class T>
Status read_member(const core::Json& options, std::string_view key, T& out) {
  // An absent key and an explicit null both leave `out` at its default, so the caller can fill the
  // struct with defaults first.
  const auto found = options.find(key);
  if (found == options.end() || found->is_null()) return {};
  if constexpr (std::is_same_v<T, bool>) {
    if (!found->is_boolean()) return std::unexpected("window option `" + std::string(key) + "` must be a boolean");
    out = found->template get<bool>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!found->is_string()) return std::unexpected("window option `" + std::string(key) + "` must be a string");
    out = found->template get<std::string>();
  } else {
    // Integers count as numbers too: 440 is read as 440.0.
    if (!found->is_number()) return std::unexpected("window option `" + std::string(key) + "` must be a number");
    out = found->template get<double>();
  }
  return {};
}

// The overload for members that may stay unset, such as x or minWidth. It reads into a plain T
// through the overload above and assigns only on success, so an absent key leaves the optional
// empty rather than 0.
template <class T>
Status read_member(const core::Json& options, std::string_view key, std::optional<T>& out) {
  const auto found = options.find(key);
  if (found == options.end() || found->is_null()) return {};
  T value{};
  if (auto read = read_member(options, key, value); !read) return read;
  out = value;
  return {};
}

core::Json point_json(std::int64_t x, std::int64_t y) { return core::Json{{"x", x}, {"y", y}}; }
core::Json size_json(std::int64_t w, std::int64_t h) { return core::Json{{"width", w}, {"height", h}}; }

}  // namespace

void Host::end_failed_start_up(std::string_view error) {
  // The length is passed explicitly because a string_view need not end in a null character.
  std::fprintf(stderr, "marlovent: start-up failed: %.*s\n", static_cast<int>(error.size()), error.data());
  request_exit(kStartUpFailedExitCode);
}

std::optional<ResizeDirection> parse_resize_direction(std::string_view word) {
  for (const auto& [name, direction] : kDirections) {
    // The match is exact, case included: "NorthEast" is found, "northeast" gives none.
    if (name == word) return direction;
  }
  return std::nullopt;
}

Result<WindowOptions> window_options_from_json(const core::Json& options) {
  if (!options.is_object()) return std::unexpected(std::string("window options must be an object"));
  WindowOptions o;
  // Each step binds one page key to one field of `o`. A new option needs a line here as well as
  // its field, otherwise the key is ignored like any unknown one.
  const std::initializer_list<std::function<Status()>> steps{
      [&] { return read_member(options, "label", o.label); },
      [&] { return read_member(options, "url", o.url); },
      [&] { return read_member(options, "title", o.title); },
      [&] { return read_member(options, "x", o.x); },
      [&] { return read_member(options, "y", o.y); },
      [&] { return read_member(options, "width", o.width); },
      [&] { return read_member(options, "height", o.height); },
      [&] { return read_member(options, "minWidth", o.min_width); },
      [&] { return read_member(options, "minHeight", o.min_height); },
      [&] { return read_member(options, "maxWidth", o.max_width); },
      [&] { return read_member(options, "maxHeight", o.max_height); },
      [&] { return read_member(options, "center", o.center); },
      [&] { return read_member(options, "visible", o.visible); },
      [&] { return read_member(options, "decorations", o.decorations); },
      [&] { return read_member(options, "transparent", o.transparent); },
      [&] { return read_member(options, "shadow", o.shadow); },
      [&] { return read_member(options, "resizable", o.resizable); },
      [&] { return read_member(options, "maximizable", o.maximizable); },
      [&] { return read_member(options, "minimizable", o.minimizable); },
      [&] { return read_member(options, "closable", o.closable); },
      [&] { return read_member(options, "maximized", o.maximized); },
      [&] { return read_member(options, "alwaysOnTop", o.always_on_top); },
      [&] { return read_member(options, "skipTaskbar", o.skip_taskbar); },
      [&] { return read_member(options, "focus", o.focus); },
      [&] { return read_member(options, "focusable", o.focusable); }};
  for (const auto& step : steps) {
    // The first failing key in list order is the one reported; later keys are not looked at.
    if (auto read = step(); !read) return std::unexpected(read.error());
  }
  // Written as !(x > 0) so that NaN is turned away along with zero and negatives. An omitted size
  // passes with the 800 x 600 defaults.
  if (!(o.width > 0.0) || !(o.height > 0.0)) return std::unexpected(std::string("window size must be positive"));
  return o;
}

// The work area is nested with its own position and size, in the same shape as the monitor's outer
// pair.
core::Json monitor_to_json(const platform::Monitor& m) {
  core::Json out = core::Json::object();
  out["name"] = m.name;
  out["position"] = point_json(m.area.left, m.area.top);
  out["size"] = size_json(m.area.width(), m.area.height());
  out["workArea"] = core::Json{{"position", point_json(m.work_area.left, m.work_area.top)},
                               {"size", size_json(m.work_area.width(), m.work_area.height())}};
  out["scaleFactor"] = m.scale_factor;
  return out;
}

Host::Host(std::shared_ptr<core::StateRegistry> registry)
    : registry_(registry ? std::move(registry) : std::make_shared<core::StateRegistry>()),
      events_(std::make_unique<EventHub>()) {
  // The callback only stores `this` here. It ends in the pure virtual deliver, so nothing may be
  // emitted until the implementing class has been constructed.
  events_->set_deliver([this](std::string_view label, const core::Json& message) { return deliver(label, message); });
}

// Defined here, where EventHub is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
Host::~Host() = default;

bool Host::emit_all(const std::string& event, const core::Json& payload) { return events_->emit_all(event, payload); }

bool Host::emit_to(const std::string& label, const std::string& event, const core::Json& payload) {
  return events_->emit_to(label, event, payload);
}

void Host::notify_resized(std::string_view label, platform::Size physical) {
  // Besides listeners targeting this label, those with an Any target receive the notice as well,
  // whichever page they belong to.
  events_->emit_to(label, WINDOW_RESIZED_EVENT.name, WINDOW_RESIZED_EVENT.payload({physical.width, physical.height}));
}

void Host::notify_focus_changed(std::string_view label, bool focused) {
  events_->emit_to(label, WINDOW_FOCUS_CHANGED_EVENT.name, WINDOW_FOCUS_CHANGED_EVENT.payload({focused}));
}

void Host::notify_close_requested(std::string_view label) {
  events_->emit_to(label, WINDOW_CLOSE_REQUESTED_EVENT.name, WINDOW_CLOSE_REQUESTED_EVENT.payload());
}

void Host::page_changed(std::string_view label, PageEvent event) {
  // Comes before the observer, so that anything the observer emits no longer reaches handlers of
  // the old page.
  events_->forget(label);
  std::function<void(std::string_view, PageEvent)> observer;
  {
    std::lock_guard lock(observer_mutex_);
    // The observer is copied under the lock and called after it, so it may itself call
    // set_page_observer without deadlocking. A call already under way keeps using the copy it
    // took.
    observer = page_observer_;
  }
  if (observer) observer(label, event);
}

void Host::set_page_observer(std::function<void(std::string_view label, PageEvent event)> observer) {
  std::lock_guard lock(observer_mutex_);
  page_observer_ = std::move(observer);
}

}  // namespace marlovent::host
