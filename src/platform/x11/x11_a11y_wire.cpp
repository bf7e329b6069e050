/*
 * Turns the reader's requests and answers into JSON text and back, holding no state between calls,
 * so the functions need no order among themselves. The client's side encodes a request and decodes
 * the answer; the child's side does the reverse. Both directions use the same word tables, so a
 * word written by one side is a word the other knows. Answer decoders first pass the line through
 * one shared envelope check, which sorts out refusals and failures, and only then read the
 * payload. Each field is checked for type and range before it is stored, and the first misfit ends
 * the decoding with an error text.
 */
#include "platform/x11/x11_a11y_wire.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/json.h"

namespace marlovent::platform::x11 {

namespace {

using core::Json;

// Looked up by value when encoding and by word when decoding, never by position, so the rows need
// not follow the order of the enum. A new op needs a row here and, if it takes other keys than a
// context, its own count in decode_a11y_request.
constexpr std::array<std::pair<A11yOp, std::string_view>, 8> kOps{{
    {A11yOp::Open, "open"},
    {A11yOp::Focused, "focused"},
    {A11yOp::Left, "left"},
    {A11yOp::ValueText, "value_text"},
    {A11yOp::DocumentText, "document_text"},
    {A11yOp::LegacyValue, "legacy_value"},
    {A11yOp::Caret, "caret"},
    {A11yOp::Close, "close"},
}};

// Shared by fail_word and fail_of; a reason without a row would go out as "unavailable" and so
// reach the client as UiaUnavailable.
constexpr std::array<std::pair<A11yFail, std::string_view>, 2> kFails{{
    {A11yFail::UiaUnavailable, "unavailable"},
    {A11yFail::NoFocusedElement, "no_focused_element"},
}};

std::string_view op_word(A11yOp op) {
  for (const auto& [value, word] : kOps)
    if (value == op) return word;
  // Reached only for an op without a row. Such a request would still carry a context, and the
  // decoder refuses "open" with two keys, so it does not open a context by mistake.
  return "open";
}

std::string_view fail_word(A11yFail fail) {
  for (const auto& [value, word] : kFails)
    if (value == fail) return word;
  return "unavailable";
}

// Out of line: inlined into the decoders, GCC 12 at -O2 misreads the
// concatenation of a known field name as out of bounds.
[[gnu::noinline]] std::string field_error(std::string_view what, std::string_view why) {
  std::string out(what);
  out += why;
  return out;
}

// The line as one JSON object with exactly one key, `key`, or the reason
// it is not.
core::Expected<Json, std::string> single_key(std::string_view line, std::string_view key) {
  auto parsed = core::parse_json(line);
  if (!parsed) return std::unexpected(parsed.error());
  // Must come before the key lookups below, which presume an object.
  if (!parsed->is_object()) return std::unexpected("not an object but " + core::json_type_word(*parsed));
  // Tested before the expected key so that the child's own reason reaches the caller instead of a
  // plain "not a ... answer". An "error" that is not a string falls through to that general text.
  if (parsed->size() == 1 && parsed->contains("error") && (*parsed)["error"].is_string())
    return std::unexpected("refused: " + (*parsed)["error"].get<std::string>());
  // Passed on whatever `key` was asked for, so a caller must look for "fail" before it reads its
  // own key. The opened and props decoders turn it into their inner error; the text and caret
  // decoders refuse it.
  if (parsed->size() == 1 && parsed->contains("fail")) return *parsed;
  if (parsed->size() != 1 || !parsed->contains(key)) return std::unexpected("not a " + std::string(key) + " answer");
  return *parsed;
}

// A "fail" answer's reason, when `answer` is one.
core::Expected<std::optional<A11yFail>, std::string> fail_of(const Json& answer) {
  // Three outcomes: no "fail" key gives an empty optional, a listed word gives its reason, and a
  // word that is unlisted or not a string gives the outer error.
  if (!answer.contains("fail")) return std::nullopt;
  const Json& word = answer["fail"];
  if (word.is_string())
    for (const auto& [value, name] : kFails)
      if (word.get<std::string>() == name) return value;
  return std::unexpected(std::string("unknown failure"));
}

// Null is a valid value meaning the field is absent, and differs from an empty string, which comes
// back as a present but empty text. `what` only names the field in the error.
core::Expected<std::optional<std::string>, std::string> optional_text(const Json& value, std::string_view what) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) return std::unexpected(field_error(what, " is " + core::json_type_word(value)));
  return value.get<std::string>();
}

// Null gives an empty optional, and a number must fit Int exactly; nothing is clamped or wrapped.
// For example 4294967295 is accepted as a uint32 pid but refused as an int32 control type, whose
// maximum is 2147483647.
template <class Int>
core::Expected<std::optional<Int>, std::string> optional_int(const Json& value, std::string_view what) {
  if (value.is_null()) return std::nullopt;
  // Unsigned numbers are taken first and compared in 64 unsigned bits, so one too large for int64
  // is never read as a signed value. A number over the maximum does not return here but drops to
  // the error at the end.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(n);
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    // For uint32 the minimum is 0, so -1 is refused here. The casts to int64 are exact for the
    // int32 and uint32 used in this code; a uint64 maximum would not fit.
    if (n >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
        n <= static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
      return static_cast<Int>(n);
  }
  return std::unexpected(field_error(what, " is out of range or not an integer"));
}

// Writes an explicit null instead of leaving the key out, because decode_a11y_props counts the
// keys and refuses a record that lacks one.
Json nullable(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

template <class Int>
Json nullable(const std::optional<Int>& n) {
  return n ? Json(*n) : Json(nullptr);
}

}  // namespace

std::string encode_a11y_request(const A11yRequest& request) {
  Json out{{"op", op_word(request.op)}};
  // The keys added here must agree with the count the decoder expects: one for open, three for
  // document_text, two for the rest.
  if (request.op != A11yOp::Open) out["context"] = request.context;
  if (request.op == A11yOp::DocumentText) out["max_chars"] = request.max_chars;
  return core::dump_json(out);
}

core::Expected<A11yRequest, std::string> decode_a11y_request(std::string_view line) {
  // Measured before parsing, so an over-long line costs no parse; exactly 4096 bytes still passes.
  if (line.size() > kA11yRequestMaxBytes) return std::unexpected(std::string("request too long"));
  auto parsed = core::parse_json(line);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_object()) return std::unexpected("request is " + core::json_type_word(*parsed));
  if (!parsed->contains("op") || !(*parsed)["op"].is_string()) return std::unexpected(std::string("no op"));
  const std::string word = (*parsed)["op"].get<std::string>();
  A11yRequest request;
  bool known = false;
  for (const auto& [value, name] : kOps)
    if (word == name) {
      request.op = value;
      known = true;
    }
  if (!known) return std::unexpected("unknown op " + word);
  // The exact count, together with the checks below that each needed key is there, rules out extra
  // keys. A caret request that also has max_chars holds three keys instead of two and is refused.
  const std::size_t keys = request.op == A11yOp::Open ? 1 : request.op == A11yOp::DocumentText ? 3 : 2;
  if (parsed->size() != keys) return std::unexpected("unexpected keys for " + word);
  if (request.op != A11yOp::Open) {
    const Json* context = parsed->contains("context") ? &(*parsed)["context"] : nullptr;
    // Only the type is checked: any unsigned number decodes, 0 included, whether or not such a
    // context was ever opened.
    if (context == nullptr || !context->is_number_unsigned()) return std::unexpected(std::string("no context"));
    request.context = context->get<std::uint64_t>();
  }
  if (request.op == A11yOp::DocumentText) {
    const Json* max = parsed->contains("max_chars") ? &(*parsed)["max_chars"] : nullptr;
    // The limit is compared in 64 bits before the cast to size_t: 1000000 passes, 1000001 is
    // refused, and so is a negative number.
    if (max == nullptr || !max->is_number_unsigned() || max->get<std::uint64_t>() > kA11yDocumentMaxChars)
      return std::unexpected(std::string("max_chars missing or out of range"));
    request.max_chars = static_cast<std::size_t>(max->get<std::uint64_t>());
  }
  return request;
}

std::string encode_a11y_opened(const core::Expected<std::uint64_t, A11yFail>& opened) {
  if (!opened) return core::dump_json(Json{{"fail", fail_word(opened.error())}});
  return core::dump_json(Json{{"opened", *opened}});
}

std::string encode_a11y_props(const core::Expected<ElementProps, A11yFail>& props) {
  if (!props) return core::dump_json(Json{{"fail", fail_word(props.error())}});
  return core::dump_json(Json{{"props",
                               {{"name", nullable(props->name)},
                                {"class_name", nullable(props->class_name)},
                                {"localized_control_type", nullable(props->localized_control_type)},
                                {"control_type", nullable(props->control_type)},
                                {"is_password", props->is_password},
                                {"pid", nullable(props->pid)},
                                {"window_title", nullable(props->window_title)}}}});
}

std::string encode_a11y_text(const std::optional<std::string>& text) {
  return core::dump_json(Json{{"text", nullable(text)}});
}

std::string encode_a11y_caret(const std::optional<Rect>& caret) {
  if (!caret) return core::dump_json(Json{{"caret", nullptr}});
  return core::dump_json(
      Json{{"caret", {{"left", caret->left}, {"top", caret->top}, {"right", caret->right}, {"bottom", caret->bottom}}}});
}

std::string encode_a11y_error(std::string_view why) { return core::dump_json(Json{{"error", why}}); }

// The outer error means the line was no usable answer, the inner one that the child answered with
// a failure. So {"fail":"unavailable"} is an outer success holding UiaUnavailable, while
// {"error":"x"} is the outer error "refused: x".
core::Expected<core::Expected<std::uint64_t, A11yFail>, std::string> decode_a11y_opened(std::string_view line) {
  auto answer = single_key(line, "opened");
  if (!answer) return std::unexpected(answer.error());
  auto fail = fail_of(*answer);
  if (!fail) return std::unexpected(fail.error());
  // The inner type is spelled out so that the reason lands in the inner result; a bare
  // std::unexpected would be meant for the outer error. The first star opens the Expected, the
  // second the optional.
  if (*fail) return core::Expected<std::uint64_t, A11yFail>(std::unexpected(**fail));
  const Json& context = (*answer)["opened"];
  if (!context.is_number_unsigned()) return std::unexpected(std::string("opened names no context"));
  return context.get<std::uint64_t>();
}

core::Expected<core::Expected<ElementProps, A11yFail>, std::string> decode_a11y_props(std::string_view line) {
  auto answer = single_key(line, "props");
  if (!answer) return std::unexpected(answer.error());
  auto fail = fail_of(*answer);
  if (!fail) return std::unexpected(fail.error());
  if (*fail) return core::Expected<ElementProps, A11yFail>(std::unexpected(**fail));
  const Json& p = (*answer)["props"];
  static constexpr std::array<std::string_view, 6> kKeys{"name", "class_name", "localized_control_type",
                                                         "control_type", "is_password", "pid"};
  // The window title came later: a reader without it still answers.
  const bool titled = p.is_object() && p.contains("window_title");
  // Six keys, or seven with a window title. With the loop below this proves the exact set: a
  // seventh key of another name leaves `titled` false and the count wrong.
  if (!p.is_object() || p.size() != kKeys.size() + (titled ? 1 : 0))
    return std::unexpected(std::string("props is not the record"));
  for (const auto key : kKeys)
    if (!p.contains(key)) return std::unexpected("props lacks " + std::string(key));
  ElementProps props;
  auto name = optional_text(p["name"], "name");
  auto class_name = optional_text(p["class_name"], "class_name");
  auto localized = optional_text(p["localized_control_type"], "localized_control_type");
  auto control_type = optional_int<std::int32_t>(p["control_type"], "control_type");
  auto pid = optional_int<std::uint32_t>(p["pid"], "pid");
  // A missing title and a null one both end as an empty optional, so the caller cannot tell an
  // older reader from a window without a title.
  auto window_title = titled ? optional_text(p["window_title"], "window_title")
                             : core::Expected<std::optional<std::string>, std::string>(std::nullopt);
  if (!window_title) return std::unexpected(window_title.error());
  if (!name) return std::unexpected(name.error());
  if (!class_name) return std::unexpected(class_name.error());
  if (!localized) return std::unexpected(localized.error());
  if (!control_type) return std::unexpected(control_type.error());
  if (!pid) return std::unexpected(pid.error());
  if (!p["is_password"].is_boolean()) return std::unexpected(std::string("is_password is not a boolean"));
  props.name = std::move(*name);
  props.class_name = std::move(*class_name);
  props.localized_control_type = std::move(*localized);
  props.control_type = *control_type;
  props.is_password = p["is_password"].get<bool>();
  props.pid = *pid;
  props.window_title = std::move(*window_title);
  return props;
}

core::Expected<std::optional<std::string>, std::string> decode_a11y_text(std::string_view line) {
  auto answer = single_key(line, "text");
  if (!answer) return std::unexpected(answer.error());
  // This result has no place for an A11yFail, so a failure becomes the outer error. The test also
  // keeps the lookup of "text" below from running on an answer without that key.
  if (answer->contains("fail")) return std::unexpected(std::string("not a text answer"));
  return optional_text((*answer)["text"], "text");
}

core::Expected<std::optional<Rect>, std::string> decode_a11y_caret(std::string_view line) {
  auto answer = single_key(line, "caret");
  if (!answer) return std::unexpected(answer.error());
  if (answer->contains("fail")) return std::unexpected(std::string("not a caret answer"));
  const Json& c = (*answer)["caret"];
  // Null is a proper answer, no caret, and not an error.
  if (c.is_null()) return std::nullopt;
  // The order matters: edges[i] is filled from kKeys[i] and then passed to Rect by position.
  static constexpr std::array<std::string_view, 4> kKeys{"left", "top", "right", "bottom"};
  if (!c.is_object() || c.size() != kKeys.size()) return std::unexpected(std::string("caret is not a rectangle"));
  std::array<std::int32_t, 4> edges{};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (!c.contains(kKeys[i])) return std::unexpected("caret lacks " + std::string(kKeys[i]));
    auto edge = optional_int<std::int32_t>(c[kKeys[i]], kKeys[i]);
    if (!edge) return std::unexpected(edge.error());
    // optional_int lets null through, but a rectangle with a missing edge has no meaning; only the
    // caret as a whole may be null.
    if (!*edge) return std::unexpected(field_error(kKeys[i], " is null"));
    edges[i] = **edge;
  }
  const Rect caret{edges[0], edges[1], edges[2], edges[3]};
  // Absence is spelled as null, so an empty rectangle is refused here and a caller that gets a
  // Rect need not test for one.
  if (caret.empty()) return std::unexpected(std::string("caret is empty"));
  return caret;
}

}  // namespace marlovent::platform::x11
