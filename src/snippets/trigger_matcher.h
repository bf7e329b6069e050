/*
 * Defines the key events, the buffer and the results through which typed text becomes a trigger
 * match. A caller keeps one TypedText and feeds it BufferKey values in typing order; a confirm key
 * after a stored trigger returns a TextExpansionMatch. The field list in describe() steers the
 * JSON reader, and the specialization at the end makes that reader available to generic decoding.
 */
#pragma once

// The pure text logic of text expansion: the typed text of the key buffer,
// the two trigger shape tests, the confirmed-trigger matcher and the
// typed-text classifier. The trigger prefix is always ";".

#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/json_decode.h"
#include "settings/value_forms.h"
#include "core/record_fields.h"

namespace marlovent::snippets {

using settings::TextExpansionConfirmKey;

// The longest trigger is ";" plus 32 characters, so 64 leaves room for it and the whitespace
// before it.
inline constexpr std::size_t KEY_BUFFER_MAX_CHARS = 64;

struct TypedText {
  std::string text;
  // Set once characters fell off the front; the first character of text is then not where typing
  // began.
  bool truncated = false;
};

struct BufferChar {
  char32_t c;
};
struct BufferBackspace {};
struct BufferConfirm {
  TextExpansionConfirmKey key;
};
// Empties the buffer without trying a match.
struct BufferReset {};
using BufferKey = std::variant<BufferChar, BufferBackspace, BufferConfirm, BufferReset>;

using TriggerSnapshot = std::vector<std::pair<std::string, std::int64_t>>;

// Both counts are in characters, not bytes, and the delete count includes the confirm key's
// character.
struct TextExpansionMatch {
  std::int64_t snippet_id = 0;
  std::string trigger;
  std::uint64_t trigger_char_count = 0;
  TextExpansionConfirmKey confirm_key = TextExpansionConfirmKey::Space;
  std::uint64_t delete_char_count = 0;
  // match_confirmed_trigger leaves this unset.
  std::optional<std::string> typed_trigger;
  bool confirm_key_inserted = true;
  friend bool operator==(const TextExpansionMatch&, const TextExpansionMatch&) = default;
};

// The object form the page sends back (the reader also takes its array form).
constexpr auto describe(const TextExpansionMatch*) {
  // Order matters here: fields up to deleteCharCount are required, and the array form is read by
  // position. A new optional field belongs after them.
  return core::record(
      "TextExpansionMatch",
      core::field("snippetId", &TextExpansionMatch::snippet_id),
      core::field("trigger", &TextExpansionMatch::trigger),
      core::field("triggerCharCount", &TextExpansionMatch::trigger_char_count),
      core::field("confirmKey", &TextExpansionMatch::confirm_key),
      core::field("deleteCharCount", &TextExpansionMatch::delete_char_count),
      core::field("typedTrigger", &TextExpansionMatch::typed_trigger),
      core::field("confirmKeyInserted", &TextExpansionMatch::confirm_key_inserted));
}

// There is no ";" to judge, or a bare one with nothing after it.
struct MatchNone {
  friend bool operator==(const MatchNone&, const MatchNone&) = default;
};
// The tail has a valid trigger shape but equals no stored trigger; it need not be the beginning of
// one.
struct MatchPrefix {
  std::string typed;
  std::size_t chars = 0;
  friend bool operator==(const MatchPrefix&, const MatchPrefix&) = default;
};
// The normalized tail equals a stored trigger whose id is above 0.
struct MatchExact {
  std::string typed;
  std::int64_t snippet_id = 0;
  std::size_t chars = 0;
  friend bool operator==(const MatchExact&, const MatchExact&) = default;
};
// A ";" is there, but it stands in the wrong place or is followed by text no trigger can have.
struct MatchInvalid {
  friend bool operator==(const MatchInvalid&, const MatchInvalid&) = default;
};
using TextExpansionMatchState = std::variant<MatchNone, MatchPrefix, MatchExact, MatchInvalid>;

std::string_view match_state_text(const TextExpansionMatchState& state);

void push_buffer_char(TypedText& buffer, char32_t c);
std::optional<TextExpansionMatch> buffer_apply_key(TypedText& buffer, const BufferKey& key,
                                                   const TriggerSnapshot& snapshot);
bool is_complete_trigger(std::string_view text);
bool is_trigger_prefix(std::string_view text);
// start_allowed tells whether a trigger may begin at position 0 of text; pass false when earlier
// text was cut off.
std::optional<TextExpansionMatch> match_confirmed_trigger(std::string_view text, TextExpansionConfirmKey key,
                                                          const TriggerSnapshot& snapshot, bool start_allowed);
TextExpansionMatchState match_typed_trigger(std::string_view text, const TriggerSnapshot& snapshot,
                                            bool start_allowed);

core::Json to_json_value(const TextExpansionMatch& match);
core::Expected<TextExpansionMatch, std::string> decode_text_expansion_match(const core::Json& value);

}  // namespace marlovent::snippets

template <>
struct marlovent::core::JsonDecode<marlovent::snippets::TextExpansionMatch> {
  static std::string word() { return "TextExpansionMatch"; }
  static core::Expected<marlovent::snippets::TextExpansionMatch, DecodeError> decode(const core::Json& value) {
    auto match = marlovent::snippets::decode_text_expansion_match(value);
    // The reader reports plain text, which is wrapped here into the error type generic decoding
    // expects.
    if (!match) return std::unexpected(DecodeError{match.error()});
    return std::move(*match);
  }
};
