/*
 * Drives the simulated desktop from named actions with JSON arguments, and reports what can be
 * read back as one JSON object. Small readers pull typed values out of a body and yield nothing,
 * or an empty text, when a member is missing or has the wrong type, so each action chooses between
 * a default and an error. The action name is tested against one branch after another; a branch
 * parses its arguments, calls the matching part of the sim and returns JSON null, or an object
 * where there is something to report. State comes from the host for our own windows and from the
 * sim for the rest.
 */
#include "hosts/web/sim_controls.h"

#include <limits>
#include "codec/clipboard_blocks.h"
#include "codec/clipboard_image.h"

#include "core/utf16.h"

namespace marlovent::host::web {
namespace {

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// The number is read as 64 bits and range-checked before it is narrowed: a width of -1 asked for
// as an unsigned type yields nothing instead of wrapping to 4294967295. Use it for types whose
// whole range fits in a signed 64-bit integer, or the comparisons mix signs.
template <class T>
std::optional<T> integer(const core::Json& body, std::string_view key) {
  const auto found = body.find(key);
  if (found == body.end() || !found->is_number_integer()) return std::nullopt;
  const auto value = found->get<std::int64_t>();
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(value);
}

// All four edges must be present and fit in 32 bits; a rectangle with one edge missing counts as
// no rectangle, not as one with a zero edge.
std::optional<platform::Rect> rect_of(const core::Json& body, std::string_view key) {
  const auto found = body.find(key);
  if (found == body.end() || !found->is_object()) return std::nullopt;
  const auto l = integer<std::int32_t>(*found, "left");
  const auto t = integer<std::int32_t>(*found, "top");
  const auto r = integer<std::int32_t>(*found, "right");
  const auto b = integer<std::int32_t>(*found, "bottom");
  if (!l || !t || !r || !b) return std::nullopt;
  return platform::Rect{*l, *t, *r, *b};
}

// A missing member, one of another type and an empty string all come back as empty text, so
// callers that need a value must test for empty themselves.
std::string text_member(const core::Json& body, std::string_view key) {
  const auto found = body.find(key);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

core::Json input_event_json(const platform::InputEvent& e) {
  return core::Json{{"kind", e.kind == platform::InputEvent::Kind::Key ? "key" : "unit"},
                    {"code", e.code},
                    {"up", e.up}};
}

// Two digits make one byte, high half first: "4a" gives 4 * 16 + 10 = 74. Upper and lower case
// both work, an empty input gives zero bytes, and one bad digit discards the whole result.
std::optional<std::string> hex_bytes(std::string_view hex) {
  // An even length is what keeps the read of the second digit in the loop inside the text.
  if (hex.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]);
    const int lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

}  // namespace

// The body's shape is checked before the action name, so an unknown action sent with an array
// fails on the body, not on the name.
Result<core::Json> SimControls::act(std::string_view action, const core::Json& body) {
  // An array passes for "monitors" only. An object passes too, which is why that branch checks for
  // an array again.
  if (!body.is_object() && !(action == "monitors" && body.is_array())) return fail("body must be a JSON object");
  // The first member of the right type wins, in the order `pngHex`, `files`, `text`. A `pngHex`
  // that is not a string is passed over, and the later members get their turn.
  if (action == "clipboard") {
    // Another application copies a text, or an image as PNG bytes in hex.
    if (const auto png = body.find("pngHex"); png != body.end() && png->is_string()) {
      auto bytes = hex_bytes(png->get<std::string>());
      if (!bytes) return fail("`pngHex` must be hex digits");
      sim_.clipboard().external_write({{platform::Fmt::PNG, std::move(*bytes)}});
      return core::Json(nullptr);
    }
    // A file manager copies files: the paths as a file drop list.
    if (const auto files = body.find("files"); files != body.end() && files->is_array()) {
      std::vector<std::filesystem::path> paths;
      for (const core::Json& f : *files) {
        // One entry that is not a string refuses the whole list, before the clipboard is touched.
        if (!f.is_string()) return fail("`files` holds paths");
        paths.emplace_back(f.get<std::string>());
      }
      auto block = codec::file_list_block(paths);
      if (!block) return fail("`files` must name at least one path");
      sim_.clipboard().external_write({{platform::Fmt::CF_HDROP, std::move(*block)}});
      return core::Json(nullptr);
    }
    const auto text = body.find("text");
    if (text == body.end() || !text->is_string()) return fail("missing string `text`");
    sim_.clipboard().external_write({{platform::Fmt::CF_UNICODETEXT, core::unicode_text_block(text->get<std::string>())}});
    return core::Json(nullptr);
  }
  if (action == "image") {
    // Another program copies a picture: one colour, the size asked for.
    const auto width = integer<std::uint32_t>(body, "width").value_or(0);
    const auto height = integer<std::uint32_t>(body, "height").value_or(0);
    // Zero stands for a missing, mistyped, negative or oversized number as well, so this one test
    // covers them all. The upper bound keeps the pixel buffer to 4096 * 4096 * 4 = 67108864 bytes.
    if (width == 0 || height == 0 || width > 4096 || height > 4096) return fail("`width` and `height` from 1 to 4096");
    // The colour is packed with red in bits 16 to 23, green in 8 to 15 and blue in the lowest
    // eight. The default 0x1d766f becomes the bytes 1d 76 6f, then ff for alpha, in each pixel;
    // higher bits are ignored.
    const auto rgb = integer<std::uint32_t>(body, "rgb").value_or(0x1d766f);
    codec::ClipboardImage image{width, height, {}};
    image.rgba.reserve(std::size_t{width} * height * 4);
    for (std::uint64_t i = 0; i < std::uint64_t{width} * height; ++i) {
      image.rgba.push_back(static_cast<char>((rgb >> 16) & 0xff));
      image.rgba.push_back(static_cast<char>((rgb >> 8) & 0xff));
      image.rgba.push_back(static_cast<char>(rgb & 0xff));
      image.rgba.push_back(static_cast<char>(0xff));
    }
    const auto block = codec::dibv5_block(image);
    if (!block) return fail("image could not be encoded");
    sim_.clipboard().external_write({{platform::Fmt::CF_DIBV5, *block}});
    return core::Json(nullptr);
  }
  if (action == "update") {
    // The release feed offers a version, downloaded in the chunks given.
    const std::string version = text_member(body, "version");
    if (version.empty()) return fail("missing `version`");
    platform::sim::SimUpdateScript script;
    script.check = std::optional<platform::UpdateDesc>{platform::UpdateDesc{version, "0.1.0", text_member(body, "notes"), {}}};
    const auto chunks = body.find("chunks");
    if (chunks != body.end() && chunks->is_array()) {
      for (const core::Json& c : *chunks) {
        // Negative and fractional counts are refused here, which lets the value be read as a size.
        if (!c.is_number_unsigned()) return fail("`chunks` holds byte counts");
        script.chunks.push_back(c.get<std::size_t>());
      }
    }
    // The length is not compared with the sum of the chunks, so a script can announce 100 bytes
    // and deliver 60. A missing or negative length leaves the script's own default.
    if (const auto length = integer<std::int64_t>(body, "contentLength"); length && *length >= 0) {
      script.content_length = static_cast<std::uint64_t>(*length);
    }
    sim_.updater().script(std::move(script));
    return core::Json(nullptr);
  }
  if (action == "window") {
    platform::sim::SimWindowSpec spec;
    spec.pid = integer<std::uint32_t>(body, "pid").value_or(4242);
    spec.class_name = text_member(body, "className");
    spec.title = text_member(body, "title");
    spec.rect = rect_of(body, "rect").value_or(platform::Rect{0, 0, 800, 600});
    const auto visible = body.find("visible");
    // Only a boolean `false` hides the window; a missing member or a value such as 0 leaves it
    // visible.
    spec.visible = visible == body.end() || !visible->is_boolean() || visible->get<bool>();
    const platform::Wnd w = sim_.windows().add_window(spec);
    if (!w) return fail("window could not be added");
    // This is the id that the "focus" action takes.
    return core::Json{{"id", w.id}};
  }
  if (action == "focus") {
    const auto id = integer<std::int64_t>(body, "id");
    // The sign is checked before the cast, since a negative id would turn into a huge unsigned
    // one.
    if (!id || *id <= 0) return fail("missing window `id`");
    sim_.windows().activate(platform::Wnd{static_cast<std::uint64_t>(*id)});
    return core::Json(nullptr);
  }
  if (action == "cursor") {
    const auto x = body.find("x");
    const auto y = body.find("y");
    if (x == body.end() || y == body.end() || !x->is_number() || !y->is_number()) return fail("missing `x` and `y`");
    sim_.windows().set_cursor(platform::PointF{x->get<double>(), y->get<double>()});
    return core::Json(nullptr);
  }
  if (action == "monitors") {
    if (!body.is_array()) return fail("monitors must be a list");
    // The list is built in full before it is handed over, so a bad entry leaves the earlier
    // monitors in place.
    std::vector<platform::Monitor> monitors;
    for (const core::Json& m : body) {
      if (!m.is_object()) return fail("a monitor must be an object");
      platform::Monitor monitor;
      monitor.name = text_member(m, "name");
      const auto area = rect_of(m, "area");
      if (!area) return fail("missing monitor `area`");
      monitor.area = *area;
      monitor.work_area = rect_of(m, "workArea").value_or(*area);
      const auto scale = m.find("scaleFactor");
      monitor.scale_factor = scale != m.end() && scale->is_number() ? scale->get<double>() : 1.0;
      const auto primary = m.find("primary");
      monitor.primary = primary != m.end() && primary->is_boolean() && primary->get<bool>();
      monitors.push_back(std::move(monitor));
    }
    sim_.windows().set_monitors(std::move(monitors));
    return core::Json(nullptr);
  }
  if (action == "tray") {
    // Tray handlers run on the main thread, as the desktop's do.
    const std::string item = text_member(body, "item");
    const std::string click = text_member(body, "click");
    auto done = host_.call_on_main<bool>([&]() -> Result<bool> {
      // An item takes precedence over a click. Without one, anything but "double", even no `click`
      // at all, counts as a single click.
      if (!item.empty()) return sim_.tray().choose(item);
      platform::TrayIconEvent event;
      event.kind = click == "double" ? platform::TrayIconEvent::Kind::DoubleClick : platform::TrayIconEvent::Kind::Click;
      return sim_.tray().icon_event(event);
    });
    // An error and a plain `false` are told apart: the first passes its own text on, the second
    // means the tray had nothing to act on.
    if (!done) return fail(done.error());
    if (!*done) return fail("no tray icon");
    return core::Json(nullptr);
  }
  if (action == "shortcut") {
    // A person presses and lets go of a global shortcut that is registered.
    const std::string accelerator = text_member(body, "accelerator");
    if (accelerator.empty()) return fail("missing `accelerator`");
    // A refused press returns before the release, so a release is sent only after a press that was
    // accepted.
    if (!sim_.shortcuts().press(accelerator)) return fail("shortcut not registered");
    (void)sim_.shortcuts().release(accelerator);
    return core::Json(nullptr);
  }
  if (action == "autostart") {
    // The start-up entry refuses every change while `refuse` is true.
    const auto refuse = body.find("refuse");
    // There is no default here, so a misspelt key is an error and does not quietly change the
    // setting.
    if (refuse == body.end() || !refuse->is_boolean()) return fail("missing boolean `refuse`");
    sim_.autostart().fail_with(refuse->get<bool>() ? std::optional<std::int32_t>(5) : std::nullopt);
    return core::Json(nullptr);
  }
  if (action == "advance") {
    const auto ms = integer<std::int64_t>(body, "ms");
    // Zero is allowed; a negative step is refused, so this action cannot turn the clock back.
    if (!ms || *ms < 0) return fail("missing `ms`");
    sim_.clock().advance_ms(*ms);
    return core::Json(nullptr);
  }
  return fail("unknown action");
}

// The parts are read by separate calls, not under one lock, so they need not all belong to the
// same instant.
core::Json SimControls::state() {
  core::Json windows = core::Json::array();
  for (const WindowRecord& r : host_.records()) windows.push_back(record_to_json(r));
  core::Json input = core::Json::array();
  for (const platform::InputEvent& e : sim_.input().delivered()) input.push_back(input_event_json(e));
  core::Json clipboard = core::Json::object();
  for (const auto& [format, bytes] : sim_.clipboard().contents()) {
    // Text is decoded so that a script can compare it; other formats are reported by their size in
    // bytes only.
    if (format == platform::Fmt::CF_UNICODETEXT) {
      clipboard[std::string(platform::format_name(format))] = core::unicode_text_of_block(bytes);
    } else {
      clipboard[std::string(platform::format_name(format))] = bytes.size();
    }
  }
  core::Json out = core::Json::object();
  out["windows"] = std::move(windows);
  out["input"] = std::move(input);
  out["clipboard"] = std::move(clipboard);
  out["clipboardSequence"] = sim_.clipboard().sequence();
  out["foreground"] = sim_.windows().foreground().id;
  return out;
}

}  // namespace marlovent::host::web
