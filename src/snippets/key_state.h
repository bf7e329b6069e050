/*
 * Declares the state a worker carries from one key event to the next and the functions that
 * advance it. An event and a context go into apply_text_expansion_key, which updates the key
 * buffer; the candidate functions then fill the list in that same buffer and return the payload
 * that to_json_value prepares for the page. Nothing here locks, so a buffer has to stay with one
 * thread at a time.
 */
#pragma once

// The worker's typing state and how every key event changes it: when the
// typed text starts over, which keys complete a trigger, how a shown
// candidate is accepted and how the selection moves; and the candidate
// list offered while a trigger is typed. Pure logic over the state.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.h"
#include "snippets/expansion_cache.h"
#include "snippets/trigger_matcher.h"

namespace marlovent::snippets {

// What the hook sends for one key.
struct KeyChar {
  // A whole code point, not a byte of UTF-8.
  char32_t c;
};
struct KeyBackspace {};
struct KeyConfirm {
  TextExpansionConfirmKey key;
};
struct KeyMove {
  // Added to the selected index with wrap-around, so -1 on the first row goes to the last.
  std::int32_t step;
};
struct KeyEscape {};
// Reaches the typed text only, while KeyEscape drops the candidate list as well.
struct KeyReset {};
using TextExpansionKeyEvent = std::variant<KeyChar, KeyBackspace, KeyConfirm, KeyMove, KeyEscape, KeyReset>;

// Describes the conditions one key is judged under. A default one is not active, because expansion
// and the application both have to be allowed explicitly.
struct TextExpansionContext {
  // Looked at while no candidate list is shown.
  std::vector<TextExpansionConfirmKey> trigger_keys;
  // Looked at while a list is shown, but not for Space, which goes by space_expands_exact.
  std::vector<TextExpansionConfirmKey> confirm_keys;
  // None when the application is unknown; going from known to unknown also counts as a change and
  // drops the typed text.
  std::optional<std::string> app_key;
  std::uint32_t min_chars = 1;
  std::uint32_t max_items = 5;
  bool expansion_enabled = false;
  bool app_allowed = false;
  bool composing = false;
  // A focused password field: nothing typed there is followed.
  bool password_field = false;
  // Turning this off only removes the rows; a fully typed trigger can still be completed with a
  // trigger key.
  bool suggestions_enabled = true;
  bool show_preview = false;
  bool space_expands_exact = false;

  bool active() const { return expansion_enabled && app_allowed && !composing && !password_field; }
};

struct TextExpansionCandidate {
  std::int64_t snippet_id = 0;
  std::string trigger;
  std::string title;
  std::optional<std::string> category;
  std::optional<std::string> description;
  std::optional<std::string> preview;
  friend bool operator==(const TextExpansionCandidate&, const TextExpansionCandidate&) = default;
};

// Stored only when there is at least one row, which the selection math relies on; an empty result
// clears the optional instead.
struct CandidateState {
  std::string prefix;
  std::vector<TextExpansionCandidate> rows;
  std::string state;
  std::size_t selected = 0;
};

struct TextExpansionKeyBuffer {
  TypedText typed;
  // The application the typed text belongs to.
  std::optional<std::string> app_key;
  std::optional<CandidateState> candidates;
};

struct TextExpansionCandidatesPayload {
  std::string state = "none";
  std::string prefix;
  // Also 0 when there are no candidates, so it points at a row only if the list is not empty.
  std::size_t selected_index = 0;
  std::vector<TextExpansionCandidate> candidates;
  friend bool operator==(const TextExpansionCandidatesPayload&, const TextExpansionCandidatesPayload&) = default;
};

core::Json to_json_value(const TextExpansionCandidate& candidate);
core::Json to_json_value(const TextExpansionCandidatesPayload& payload);

std::optional<TextExpansionMatch> apply_text_expansion_key(TextExpansionKeyBuffer& buffer,
                                                           const TextExpansionKeyEvent& event,
                                                           const TextExpansionContext& context,
                                                           const TriggerSnapshot& snapshot);
// `inserted` says that the confirm key's character is already in the field, which adds one to the
// characters to delete.
std::optional<TextExpansionMatch> select_candidate_match(const TextExpansionKeyBuffer& buffer,
                                                         TextExpansionConfirmKey key, bool inserted);
bool is_exact_selection(const TextExpansionKeyBuffer& buffer);
TextExpansionCandidatesPayload update_text_expansion_candidates(TextExpansionKeyBuffer& buffer,
                                                                TextExpansionCache& cache,
                                                                const TextExpansionMatchState& state,
                                                                const TextExpansionContext& context);
// `wanted` is a wish: it is cut down to the last row when the list is shorter.
TextExpansionCandidatesPayload build_text_expansion_candidates(TextExpansionCache& cache,
                                                               const TextExpansionMatchState& state,
                                                               const TextExpansionContext& context,
                                                               std::size_t wanted);
std::vector<TextExpansionCandidate> collect_candidate_rows(const std::vector<TextExpansionSnippet>& entries,
                                                           const TextExpansionContext& context);
std::string make_candidate_preview(std::string_view content);

}  // namespace marlovent::snippets
