/*
 * Keeps the tail of what was typed and decides whether it ends in a stored trigger such as
 * ";mail". Keys go through buffer_apply_key: characters and backspace edit the buffer, a confirm
 * key runs match_confirmed_trigger and then empties it, and a reset just empties it.
 * match_typed_trigger instead classifies text before any confirm key. Both matchers normalize
 * typed text and stored triggers before comparing, and both want a trigger to begin at an allowed
 * start or after whitespace. The remaining functions write a match as JSON and read it back with
 * errors that name the field.
 */
#include "snippets/trigger_matcher.h"

#include <array>

#include "core/utf8.h"
#include "rescue/record_fields.h"
#include "settings/app_records.h"
#include "snippets/snippet_rules.h"

namespace marlovent::snippets {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Accepts ";" followed by min_body to 32 characters, the first an ASCII letter or digit, the
// others also "-". So ";a-b" has the shape and ";-ab" does not.
bool trigger_shape(std::string_view text, std::size_t min_body) {
  if (!text.starts_with(';')) return false;
  const std::string_view body = text.substr(1);
  const std::size_t chars = core::char_count(body);
  // With min_body at least 1 this also turns away an empty body, which front() below relies on.
  if (chars < min_body || chars > 32) return false;
  if (body.find("://") != std::string_view::npos || body.find_first_of("\\/.") != std::string_view::npos) return false;
  if (!is_ascii_alnum(body.front())) return false;
  for (std::size_t i = 1; i < body.size(); ++i) {
    if (!is_ascii_alnum(body[i]) && body[i] != '-') return false;
  }
  return true;
}

// The last character of `text[0, end)`.
char32_t char_before(std::string_view text, std::size_t end) {
  // Both callers make sure end is above 0, so there is a character to find.
  std::size_t start = end;
  while (start > 0) {
    --start;
    // UTF-8 continuation bytes have the top bits 10. For the three-byte space E3 80 80 the loop
    // steps back over both 80 bytes and stops at E3.
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  std::size_t pos = start;
  return core::next_code_point(text.substr(0, end), pos);
}

// The flag goes with the text: after a clear, the next character again counts as the start.
void clear(TypedText& buffer) {
  buffer.text.clear();
  buffer.truncated = false;
}

// Out of line: GCC 12 misreads inlined concatenations as overflows.
[[gnu::noinline]] std::string record_error(std::string_view detail) {
  std::string out("struct TextExpansionMatch");
  out.append(detail);
  return out;
}

std::string field_error(std::string_view field, std::string_view expected, const core::Json& found) {
  return rescue::field_error("TextExpansionMatch", field, expected, found);
}

using FieldResult = core::Expected<void, std::string>;

// The read_value overloads are picked by member type in read_field, so a field of a new type needs
// its own overload. On failure the output stays untouched.
FieldResult read_value(std::string_view field, const core::Json& v, std::int64_t& out) {
  auto id = core::JsonDecode<std::int64_t>::decode(v);
  if (!id) return std::unexpected(field_error(field, "a 64-bit integer", v));
  out = *id;
  return {};
}

FieldResult read_value(std::string_view field, const core::Json& v, std::string& out) {
  if (!v.is_string()) return std::unexpected(field_error(field, "a string", v));
  out = v.get<std::string>();
  return {};
}

FieldResult read_value(std::string_view field, const core::Json& v, std::uint64_t& out) {
  auto count = core::JsonDecode<std::uint64_t>::decode(v);
  if (!count) return std::unexpected(field_error(field, "a non-negative integer", v));
  out = *count;
  return {};
}

FieldResult read_value(std::string_view field, const core::Json& v, TextExpansionConfirmKey& out) {
  auto key = settings::decode_text_expansion_confirm_key(v);
  if (!key) {
    // The settings decoder knows nothing of the field, so its message is wrapped with the field
    // name here.
    std::string detail(" field `");
    detail += field;
    detail += "`: ";
    detail += key.error();
    return std::unexpected(record_error(detail));
  }
  out = *key;
  return {};
}

FieldResult read_value(std::string_view field, const core::Json& v, std::optional<std::string>& out) {
  // Null leaves the member as it was, which is empty in the fresh match the decoder fills.
  if (v.is_null()) return {};
  if (!v.is_string()) return std::unexpected(field_error(field, "a string or null", v));
  out = v.get<std::string>();
  return {};
}

FieldResult read_value(std::string_view field, const core::Json& v, bool& out) {
  if (!v.is_boolean()) return std::unexpected(field_error(field, "a boolean", v));
  out = v.get<bool>();
  return {};
}

// Turns a run-time index into a member; the index follows the field order in describe().
FieldResult read_field(std::size_t index, const core::Json& v, TextExpansionMatch& m) {
  return core::visit_field<TextExpansionMatch>(
      index, [&](const auto& field) { return read_value(field.key, v, m.*field.member); });
}

// This order decides the array positions and which fields are required: the first five are,
// typedTrigger and confirmKeyInserted are not.
constexpr auto kMatchFields = core::keys_of<TextExpansionMatch>();
// Up to the delete count every field is required; an array may stop there.
constexpr std::size_t kRequiredFields = core::field_index(&TextExpansionMatch::delete_char_count) + 1;

}  // namespace

// The texts are indexed by the variant's alternative number, so they must keep the order of
// TextExpansionMatchState.
std::string_view match_state_text(const TextExpansionMatchState& state) {
  constexpr std::array<std::string_view, 4> kTexts = {"none", "prefix", "exact", "invalid"};
  return kTexts[state.index()];
}

// A control character, tab and line break included, discards the whole buffer rather than being
// skipped.
void push_buffer_char(TypedText& buffer, char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
    clear(buffer);
    return;
  }
  core::append_utf8(buffer.text, c);
  const std::size_t chars = core::char_count(buffer.text);
  // The 65th character pushes one out at the front. The cut is made at a character boundary, and
  // the flag records that the buffer no longer begins where typing did.
  if (chars > KEY_BUFFER_MAX_CHARS) {
    buffer.text.erase(0, core::byte_offset_of_char(buffer.text, chars - KEY_BUFFER_MAX_CHARS));
    buffer.truncated = true;
  }
}

// Only a confirm key can yield a match, and it empties the buffer whether or not one was found.
std::optional<TextExpansionMatch> buffer_apply_key(TypedText& buffer, const BufferKey& key,
                                                   const TriggerSnapshot& snapshot) {
  if (const auto* c = std::get_if<BufferChar>(&key)) {
    push_buffer_char(buffer, c->c);
  } else if (std::holds_alternative<BufferBackspace>(key)) {
    // Removes one whole code point, not one byte; on an empty buffer backspace changes no text.
    if (!buffer.text.empty()) {
      std::size_t start = buffer.text.size() - 1;
      while (start > 0 && (static_cast<unsigned char>(buffer.text[start]) & 0xC0) == 0x80) --start;
      buffer.text.erase(start);
    }
    // An emptied buffer counts as a fresh start, so a trigger typed next may match at position 0.
    if (buffer.text.empty()) buffer.truncated = false;
  } else if (const auto* confirm = std::get_if<BufferConfirm>(&key)) {
    // After truncation the first kept character may sit in the middle of a word, so position 0 is
    // not accepted as a start. The match must be taken before the clear.
    auto match = match_confirmed_trigger(buffer.text, confirm->key, snapshot, !buffer.truncated);
    clear(buffer);
    return match;
  } else {
    clear(buffer);
  }
  return std::nullopt;
}

// A complete trigger needs two body characters, a prefix one: ";a" is only a prefix, ";ab" is
// both.
bool is_complete_trigger(std::string_view text) { return trigger_shape(text, 2); }
bool is_trigger_prefix(std::string_view text) { return trigger_shape(text, 1); }

// A trigger holds a single ";", at its front, so at most one distinct normalized trigger can fit
// the end of the text. Snapshot order therefore matters only between entries that normalize alike,
// where the first wins.
std::optional<TextExpansionMatch> match_confirmed_trigger(std::string_view text, TextExpansionConfirmKey key,
                                                          const TriggerSnapshot& snapshot, bool start_allowed) {
  const std::string typed = normalize_trigger(text);
  if (typed.empty()) return std::nullopt;
  for (const auto& [raw, id] : snapshot) {
    if (id <= 0) continue;
    const std::string trigger = normalize_trigger(raw);
    if (!is_complete_trigger(trigger) || !typed.ends_with(trigger)) continue;
    // For normalized "hello ;mail" and ";mail" this is 11 - 5 = 6; the character before is a
    // space, so it matches. "hello;mail" does not.
    const std::size_t before = typed.size() - trigger.size();
    const bool at_start = before == 0 && start_allowed;
    const bool after_space = before > 0 && core::is_unicode_whitespace(char_before(typed, before));
    if (!at_start && !after_space) continue;
    TextExpansionMatch match;
    match.snippet_id = id;
    match.trigger = trigger;
    match.trigger_char_count = core::char_count(trigger);
    // One more than the trigger, for the confirm key's own character: ";mail" gives 5 + 1 = 6.
    match.delete_char_count = match.trigger_char_count + 1;
    match.confirm_key_inserted = true;
    match.confirm_key = key;
    return match;
  }
  return std::nullopt;
}

// Judges only the part from the last ";" on; earlier triggers in the text play no role.
TextExpansionMatchState match_typed_trigger(std::string_view text, const TriggerSnapshot& snapshot,
                                            bool start_allowed) {
  const std::string typed = normalize_trigger(text);
  if (typed.empty()) return MatchNone{};
  const std::size_t semicolon = typed.rfind(';');
  if (semicolon == std::string::npos) return MatchNone{};
  const std::string tail = typed.substr(semicolon);
  if (tail == ";") return MatchNone{};
  // Inside the text the character before ";" must be whitespace; at position 0 start_allowed
  // decides.
  if (semicolon > 0 ? !core::is_unicode_whitespace(char_before(typed, semicolon)) : !start_allowed) {
    return MatchInvalid{};
  }
  if (!is_trigger_prefix(tail)) return MatchInvalid{};
  const std::size_t chars = core::char_count(tail);
  if (is_complete_trigger(tail)) {
    for (const auto& [raw, id] : snapshot) {
      if (id > 0 && normalize_trigger(raw) == tail) return MatchExact{tail, id, chars};
    }
  }
  // Says only that the shape fits. The snapshot is not searched for triggers beginning with this
  // tail, and a complete tail that no entry equals also ends here.
  return MatchPrefix{tail, chars};
}

core::Json to_json_value(const TextExpansionMatch& m) {
  core::Json out = core::Json::object();
  out["snippetId"] = m.snippet_id;
  out["trigger"] = m.trigger;
  out["triggerCharCount"] = m.trigger_char_count;
  out["confirmKey"] = std::string(settings::word(m.confirm_key));
  out["deleteCharCount"] = m.delete_char_count;
  // Left out when absent; the decoder takes a missing key and null alike.
  if (m.typed_trigger) out["typedTrigger"] = *m.typed_trigger;
  out["confirmKeyInserted"] = m.confirm_key_inserted;
  return out;
}

// Takes an object by key or an array by position. Fields are read in describe() order, so the
// first bad one gives the error. Missing optional fields keep their defaults, and unknown object
// keys are ignored.
core::Expected<TextExpansionMatch, std::string> decode_text_expansion_match(const core::Json& value) {
  TextExpansionMatch match;
  if (value.is_object()) {
    for (std::size_t index = 0; index < kMatchFields.size(); ++index) {
      const auto found = value.find(kMatchFields[index]);
      if (found == value.end()) {
        if (index < kRequiredFields) {
          return std::unexpected(record_error(": missing field `" + std::string(kMatchFields[index]) + "`"));
        }
        continue;
      }
      if (auto read = read_field(index, *found, match); !read) return std::unexpected(read.error());
    }
    return match;
  }
  if (value.is_array()) {
    // The numbers 5 and 7 in the message are written out by hand and must follow the field list in
    // describe().
    if (value.size() < kRequiredFields || value.size() > kMatchFields.size()) {
      return std::unexpected(record_error(": expected an array of 5 to 7 elements, found " +
                                          std::to_string(value.size())));
    }
    for (std::size_t index = 0; index < value.size(); ++index) {
      if (auto read = read_field(index, value[index], match); !read) return std::unexpected(read.error());
    }
    return match;
  }
  return std::unexpected(std::string("expected ") + record_error(", found " + core::found_word(value)));
}

}  // namespace marlovent::snippets
