/*
 * Answers the page's host commands by name. run_host_command looks the command up in one fixed
 * table and calls its handler with the host, the calling page's label and the JSON arguments. A
 * handler checks what it was given before it acts on the Host, or on a Window found through
 * target_window, and gives back JSON (null where there is nothing to tell) or an error text. op,
 * bool_setter and reader build the handlers of simple window operations from member pointers; the
 * other commands have a function each. Apart from the table no state is kept here: windows and
 * listeners belong to the host.
 */
#include "hosts/plugin_commands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "hosts/access_list.h"
#include "host_api/events.h"

namespace marlovent::host {
namespace {

using Handler = std::function<Result<core::Json>(Host&, std::string_view caller, const core::Json& args)>;

// The windows the page may open besides main, which the host makes itself.
constexpr std::array<std::string_view, 5> kPageWindows{
    "marlovent-image-preview", "marlovent-text-preview", "marlovent-snippet-candidates",
    "marlovent-image-viewer",  "marlovent-library",
};

// The value converts to each Result type used here, so an error from a Result<double> can be
// passed on as fail(x.error()) by a function that returns another Result.
std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// A missing member and one of another type give the same error. An empty string passes, so a
// caller that needs text must check for it.
Result<std::string> string_member(const core::Json& args, std::string_view key) {
  const auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return fail("missing string `" + std::string(key) + "`");
  return found->get<std::string>();
}

Result<double> number_member(const core::Json& args, std::string_view key) {
  const auto found = args.find(key);
  if (found == args.end() || !found->is_number()) return fail("missing number `" + std::string(key) + "`");
  const double value = found->get<double>();
  // The range checks of the callers rely on this: NaN compares false with everything, so it would
  // slip through a test such as `*width <= 0 || *width > 100000`.
  if (!std::isfinite(value)) return fail("number `" + std::string(key) + "` out of range");
  return value;
}

// The window a window operation names; the caller's own when none is named.
Result<std::shared_ptr<Window>> target_window(Host& host, std::string_view caller, const core::Json& args) {
  std::string label(caller);
  // A null label counts as none and leaves the caller's own window. A label of another type is an
  // error instead, so a malformed request does not act on the wrong window.
  if (const auto found = args.find("label"); found != args.end() && !found->is_null()) {
    if (!found->is_string()) return fail("missing string `label`");
    label = found->get<std::string>();
  }
  // The shared pointer keeps the Window object alive while the handler works on it, even if the
  // host lets go of it meanwhile.
  auto window = host.window(label);
  if (!window) return fail("window not found");
  return window;
}

// Turns the outcome of an operation without a result into a command's answer: null on success, the
// error text otherwise.
Result<core::Json> done(const Status& status) {
  if (!status) return fail(status.error());
  return core::Json(nullptr);
}

Result<Unit> unit_of(const core::Json& value) {
  const auto type = value.find("type");
  if (type == value.end() || !type->is_string()) return fail("missing string `type`");
  // The names are compared exactly, so "logical" is an unknown unit.
  if (*type == "Logical") return Unit::Logical;
  if (*type == "Physical") return Unit::Physical;
  return fail("unknown unit `" + type->get<std::string>() + "`");
}

// A window operation without a value.
Handler op(Status (Window::*method)()) {
  // The member pointer is captured by value because the handler lives on in the table after op has
  // returned. In `**window` the first star opens the Result and the second the shared pointer.
  return [method](Host& host, std::string_view caller, const core::Json& args) -> Result<core::Json> {
    auto window = target_window(host, caller, args);
    if (!window) return fail(window.error());
    return done(((**window).*method)());
  };
}

Handler bool_setter(Status (Window::*method)(bool)) {
  return [method](Host& host, std::string_view caller, const core::Json& args) -> Result<core::Json> {
    auto window = target_window(host, caller, args);
    if (!window) return fail(window.error());
    const auto value = args.find("value");
    // Only a JSON boolean will do: 0, 1, null or a missing value is an error and is not read as
    // false, so the window keeps its state.
    if (value == args.end() || !value->is_boolean()) return fail("missing boolean `value`");
    return done(((**window).*method)(value->get<bool>()));
  };
}

// T has to be named at the call, as in reader<double>(...), because it cannot be deduced from a
// lambda or function passed for a std::function parameter. encode turns the value read into the
// JSON the page gets.
template <class T>
Handler reader(Result<T> (Window::*method)(), std::function<core::Json(const T&)> encode) {
  return [method, encode](Host& host, std::string_view caller, const core::Json& args) -> Result<core::Json> {
    auto window = target_window(host, caller, args);
    if (!window) return fail(window.error());
    auto value = ((**window).*method)();
    if (!value) return fail(value.error());
    return encode(*value);
  };
}

core::Json point_json(const platform::Point& p) { return core::Json{{"x", p.x}, {"y", p.y}}; }
core::Json size_json(const platform::Size& s) { return core::Json{{"width", s.width}, {"height", s.height}}; }
// Having no monitor is a valid answer, told as null, and not an error.
core::Json optional_monitor(const std::optional<platform::Monitor>& m) {
  return m ? monitor_to_json(*m) : core::Json(nullptr);
}

Result<core::Json> set_size(Host& host, std::string_view caller, const core::Json& args) {
  auto window = target_window(host, caller, args);
  if (!window) return fail(window.error());
  const auto value = args.find("value");
  if (value == args.end() || !value->is_object()) return fail("missing object `value`");
  // All three members are read before one is checked. With several bad ones the page hears of the
  // first in the order unit, width, height, and the window has not been touched.
  auto unit = unit_of(*value);
  auto width = number_member(*value, "width");
  auto height = number_member(*value, "height");
  if (!unit) return fail(unit.error());
  if (!width) return fail(width.error());
  if (!height) return fail(height.error());
  // The limits hold for the numbers as sent, whatever their unit: 0 is refused, 0.5 and 100000
  // pass.
  if (*width <= 0 || *height <= 0 || *width > 100000 || *height > 100000) return fail("window size out of range");
  return done((*window)->set_size({*unit, *width, *height}));
}

Result<core::Json> set_position(Host& host, std::string_view caller, const core::Json& args) {
  auto window = target_window(host, caller, args);
  if (!window) return fail(window.error());
  const auto value = args.find("value");
  if (value == args.end() || !value->is_object()) return fail("missing object `value`");
  auto unit = unit_of(*value);
  auto x = number_member(*value, "x");
  auto y = number_member(*value, "y");
  if (!unit) return fail(unit.error());
  if (!x) return fail(x.error());
  if (!y) return fail(y.error());
  // Negative values are allowed, since a monitor left of or above the origin has negative
  // coordinates. Exactly 1000000 or -1000000 still passes.
  if (std::abs(*x) > 1e6 || std::abs(*y) > 1e6) return fail("window position out of range");
  return done((*window)->set_position({*unit, *x, *y}));
}

Result<core::Json> start_resize_dragging(Host& host, std::string_view caller, const core::Json& args) {
  auto window = target_window(host, caller, args);
  if (!window) return fail(window.error());
  const auto value = args.find("value");
  // A missing value, one that is not a string and an unknown name all end as nullopt, so one check
  // below covers them.
  const auto direction = value != args.end() && value->is_string()
                             ? parse_resize_direction(value->get<std::string>())
                             : std::nullopt;
  if (!direction) return fail("unknown resize direction");
  return done((*window)->start_resize_dragging(*direction));
}

// Our page only, by a relative URL: "index.html" with an optional query.
bool is_page_url(std::string_view url) {
  // "index.html?view=a" passes; "/index.html", "index.html#a" and a URL with a scheme do not. The
  // question mark in the prefix keeps out names that merely begin alike, such as "index.html.bak".
  if (url != "index.html" && !url.starts_with("index.html?")) return false;
  // Control characters are refused in the query too. Without the cast, bytes from 0x80 up would be
  // negative where char is signed and would be refused as below 0x20.
  return std::ranges::none_of(url, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

Result<core::Json> create_webview_window(Host& host, std::string_view, const core::Json& args) {
  const auto options = args.find("options");
  if (options == args.end()) return fail("missing object `options`");
  auto parsed = window_options_from_json(*options);
  if (!parsed) return fail(parsed.error());
  // The label and the URL are checked on the parsed options, the same object create_window gets,
  // and before it is called, so a refused request makes no window.
  if (std::ranges::find(kPageWindows, parsed->label) == kPageWindows.end()) {
    return fail("window label not allowed");
  }
  if (!is_page_url(parsed->url)) return fail("window url not allowed");
  auto made = host.create_window(*parsed);
  if (!made) return fail(made.error());
  return core::Json(nullptr);
}

Result<core::Json> get_all_windows(Host& host, std::string_view, const core::Json&) {
  // Made an array explicitly, so that a host without windows answers [] and not null.
  core::Json labels = core::Json::array();
  for (const std::string& label : host.labels()) labels.push_back(label);
  return labels;
}

Result<core::Json> current_monitor(Host& host, std::string_view caller, const core::Json& args) {
  auto window = target_window(host, caller, args);
  if (!window) return fail(window.error());
  auto monitor = (*window)->current_monitor();
  // Two cases are kept apart: a query that failed is an error, while one that succeeded without
  // finding a monitor becomes null.
  if (!monitor) return fail(monitor.error());
  return optional_monitor(*monitor);
}

Result<core::Json> primary_monitor(Host& host, std::string_view, const core::Json&) {
  return optional_monitor(host.primary_monitor());
}

Result<core::Json> monitor_from_point(Host& host, std::string_view, const core::Json& args) {
  auto x = number_member(args, "x");
  auto y = number_member(args, "y");
  if (!x) return fail(x.error());
  if (!y) return fail(y.error());
  return optional_monitor(host.monitor_from_point({*x, *y}));
}

Result<core::Json> cursor_position(Host& host, std::string_view, const core::Json&) {
  const auto cursor = host.cursor_position();
  // Unlike a missing monitor, a missing cursor position is an error, so a page that gets an answer
  // can count on x and y.
  if (!cursor) return fail("cursor position unavailable");
  return core::Json{{"x", cursor->x}, {"y", cursor->y}};
}

// --- events -------------------------------------------------------------------

Result<std::string> event_name(const core::Json& args) {
  auto name = string_member(args, "event");
  if (!name) return name;
  // listen, unlisten, emit and emit_to all take their name from here, so the same rule holds for
  // each of them.
  if (!is_valid_event_name(*name)) return fail("invalid event name");
  return name;
}

Result<core::Json> listen(Host& host, std::string_view caller, const core::Json& args) {
  auto name = event_name(args);
  if (!name) return fail(name.error());
  // The default target stays when "target" is missing or not an object, and for the kind "Any". An
  // object must have a kind: "Window" also needs a label, and another or missing kind is refused.
  EventTarget target;
  if (const auto t = args.find("target"); t != args.end() && t->is_object()) {
    const auto kind = t->find("kind");
    if (kind != t->end() && *kind == "Window") {
      auto label = string_member(*t, "label");
      if (!label) return fail(label.error());
      target = {EventTarget::Kind::Window, *label};
    } else if (kind == t->end() || *kind != "Any") {
      return fail("unknown event target");
    }
  }
  const auto handler = args.find("handler");
  // The handler may be negative, but a number written with a fraction, such as 3.0, is not an
  // integer here.
  if (handler == args.end() || !handler->is_number_integer()) return fail("missing integer `handler`");
  return host.events().listen(caller, *name, std::move(target), handler->get<std::int64_t>());
}

Result<core::Json> unlisten(Host& host, std::string_view caller, const core::Json& args) {
  auto name = event_name(args);
  if (!name) return fail(name.error());
  const auto id = args.find("eventId");
  if (id == args.end() || !id->is_number_unsigned()) return fail("missing integer `eventId`");
  host.events().unlisten(caller, *name, id->get<std::uint64_t>());
  // The answer is null for every well-formed request; whether a listener was removed is not told.
  return core::Json(nullptr);
}

core::Json payload_of(const core::Json& args) {
  const auto payload = args.find("payload");
  // An event without a payload is still sent, with null in its place.
  return payload == args.end() ? core::Json(nullptr) : *payload;
}

Result<core::Json> emit(Host& host, std::string_view, const core::Json& args) {
  auto name = event_name(args);
  if (!name) return fail(name.error());
  host.events().emit_all(*name, payload_of(args));
  return core::Json(nullptr);
}

Result<core::Json> emit_to(Host& host, std::string_view, const core::Json& args) {
  auto name = event_name(args);
  if (!name) return fail(name.error());
  std::string label;
  // The label may stand in a target object or directly in the arguments. If target is an object,
  // only its label counts, even when the arguments have one too; a target of another type is
  // passed over. The kind is not looked at.
  if (const auto target = args.find("target"); target != args.end() && target->is_object()) {
    auto l = string_member(*target, "label");
    if (!l) return fail(l.error());
    label = *l;
  } else {
    auto l = string_member(args, "label");
    if (!l) return fail(l.error());
    label = *l;
  }
  host.events().emit_to(label, *name, payload_of(args));
  return core::Json(nullptr);
}

// --- dialogs ------------------------------------------------------------------

Result<std::vector<DialogFilter>> filters_of(const core::Json& args) {
  std::vector<DialogFilter> out;
  const auto filters = args.find("filters");
  // Filters are optional, so missing or null gives an empty list. Once a list is given it must be
  // right as a whole: one bad filter or extension fails the command before a dialog opens.
  if (filters == args.end() || filters->is_null()) return out;
  if (!filters->is_array()) return fail("filters must be a list");
  for (const core::Json& f : *filters) {
    if (!f.is_object()) return fail("a filter must be an object");
    auto name = string_member(f, "name");
    if (!name) return fail(name.error());
    DialogFilter filter{*name, {}};
    const auto extensions = f.find("extensions");
    if (extensions == f.end() || !extensions->is_array()) return fail("missing list `extensions`");
    for (const core::Json& e : *extensions) {
      if (!e.is_string()) return fail("an extension must be a string");
      filter.extensions.push_back(e.get<std::string>());
    }
    out.push_back(std::move(filter));
  }
  return out;
}

// More lenient than string_member: a value of the wrong type counts as missing, so a title of 5
// opens the dialog without a title of the page's own.
std::optional<std::string> optional_string(const core::Json& args, std::string_view key) {
  const auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

core::Json chosen(const std::optional<std::string>& path) { return path ? core::Json(*path) : core::Json(nullptr); }

Result<core::Json> dialog_save(Host& host, std::string_view caller, const core::Json& args) {
  auto filters = filters_of(args);
  if (!filters) return fail(filters.error());
  SaveDialogOptions options{optional_string(args, "title"), optional_string(args, "defaultPath"), *filters};
  auto path = host.save_dialog(caller, options);
  // The Result tells of a dialog that failed, the optional inside it of one that gave no path. The
  // second is not an error and reaches the page as null.
  if (!path) return fail(path.error());
  return chosen(*path);
}

Result<core::Json> dialog_open(Host& host, std::string_view caller, const core::Json& args) {
  // Only a true boolean sets a flag; missing, null or 1 reads as false.
  const auto flag = [&](std::string_view key) {
    const auto found = args.find(key);
    return found != args.end() && found->is_boolean() && found->get<bool>();
  };
  // Refused before the dialog opens, because the answer has room for one path only.
  if (flag("multiple") || flag("directory")) return fail("only a single file can be chosen");
  auto filters = filters_of(args);
  if (!filters) return fail(filters.error());
  OpenDialogOptions options{optional_string(args, "title"), optional_string(args, "defaultPath"), *filters};
  auto path = host.open_dialog(caller, options);
  if (!path) return fail(path.error());
  return chosen(*path);
}

const std::map<std::string_view, Handler>& handlers() {
  // Built once, at the first call, and not changed afterwards. The keys are views of string
  // literals, which last as long as the program; a key made from a temporary string would dangle.
  static const std::map<std::string_view, Handler> table{
      {"plugin:event|listen", listen},
      {"plugin:event|unlisten", unlisten},
      {"plugin:event|emit", emit},
      {"plugin:event|emit_to", emit_to},
      {"plugin:webview|create_webview_window", create_webview_window},
      {"plugin:window|get_all_windows", get_all_windows},
      {"plugin:window|show", op(&Window::show)},
      {"plugin:window|hide", op(&Window::hide)},
      {"plugin:window|set_focus", op(&Window::set_focus)},
      {"plugin:window|unminimize", op(&Window::unminimize)},
      {"plugin:window|maximize", op(&Window::maximize)},
      {"plugin:window|close", op(&Window::close)},
      {"plugin:window|start_dragging", op(&Window::start_dragging)},
      {"plugin:window|start_resize_dragging", start_resize_dragging},
      {"plugin:window|set_size", set_size},
      {"plugin:window|set_position", set_position},
      {"plugin:window|outer_position", reader<platform::Point>(&Window::outer_position, point_json)},
      {"plugin:window|inner_position", reader<platform::Point>(&Window::inner_position, point_json)},
      {"plugin:window|outer_size", reader<platform::Size>(&Window::outer_size, size_json)},
      {"plugin:window|inner_size", reader<platform::Size>(&Window::inner_size, size_json)},
      {"plugin:window|scale_factor", reader<double>(&Window::scale_factor, [](const double& v) { return core::Json(v); })},
      {"plugin:window|is_maximized", reader<bool>(&Window::is_maximized, [](const bool& v) { return core::Json(v); })},
      {"plugin:window|is_visible", reader<bool>(&Window::is_visible, [](const bool& v) { return core::Json(v); })},
      {"plugin:window|is_focused", reader<bool>(&Window::is_focused, [](const bool& v) { return core::Json(v); })},
      {"plugin:window|set_always_on_top", bool_setter(&Window::set_always_on_top)},
      {"plugin:window|set_focusable", bool_setter(&Window::set_focusable)},
      {"plugin:window|set_ignore_cursor_events", bool_setter(&Window::set_ignore_cursor_events)},
      {"plugin:window|set_skip_taskbar", bool_setter(&Window::set_skip_taskbar)},
      {"plugin:window|current_monitor", current_monitor},
      {"plugin:window|primary_monitor", primary_monitor},
      {"plugin:window|monitor_from_point", monitor_from_point},
      {"plugin:window|cursor_position", cursor_position},
      {"plugin:dialog|save", dialog_save},
      {"plugin:dialog|open", dialog_open},
  };
  return table;
}

}  // namespace

// Asks the same table that run_host_command uses, so a command added there is offered and runnable
// at once.
bool is_offered_host_command(std::string_view command) { return handlers().contains(command); }

Result<core::Json> run_host_command(Host& host, std::string_view caller, std::string_view command,
                                    const core::Json& args) {
  const auto found = handlers().find(command);
  if (found == handlers().end()) return fail(not_allowed_text(command));
  // Arguments that are not an object, such as null or a list, become {}. Handlers can then look
  // members up by key, and commands that need none still work. Because `empty` is a const object
  // like args, the choice below binds a reference and does not copy the arguments.
  static const core::Json empty = core::Json::object();
  return found->second(host, caller, args.is_object() ? args : empty);
}

}  // namespace marlovent::host
