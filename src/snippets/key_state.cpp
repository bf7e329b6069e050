/*
 * Follows the typed text key by key and keeps the candidate list that belongs to it.
 * apply_text_expansion_key changes the buffer and answers a match when a key completes a trigger
 * or accepts a row. Otherwise the caller matches the text anew, and
 * update_text_expansion_candidates stores the resulting rows in the same buffer. The next move or
 * confirm key works on those stored rows, not on the cache, so the accepted row comes from the
 * list last built.
 */
#include "snippets/key_state.h"

#include <algorithm>

#include "core/text_helpers.h"
#include "core/utf8.h"

namespace marlovent::snippets {

namespace {

constexpr std::size_t kPreviewChars = 96;

// Leaves app_key alone, so callers set it themselves where it changes.
void start_over(TextExpansionKeyBuffer& buffer) {
  buffer.typed = TypedText{};
  buffer.candidates.reset();
}

bool listed(const std::vector<TextExpansionConfirmKey>& keys, TextExpansionConfirmKey key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Needs at least one row: with none, size() - 1 would wrap around to the largest value.
std::size_t clamped_selection(const CandidateState& candidates) {
  return std::min(candidates.selected, candidates.rows.size() - 1);
}

// An absent value is sent as an explicit null, so the key is present in the object either way.
template <class T>
core::Json or_null(const std::optional<T>& value) {
  return value ? core::Json(*value) : core::Json(nullptr);
}

}  // namespace

core::Json to_json_value(const TextExpansionCandidate& c) {
  core::Json out = core::Json::object();
  out["snippetId"] = c.snippet_id;
  out["trigger"] = c.trigger;
  out["title"] = c.title;
  out["category"] = or_null(c.category);
  out["description"] = or_null(c.description);
  out["preview"] = or_null(c.preview);
  return out;
}

core::Json to_json_value(const TextExpansionCandidatesPayload& p) {
  core::Json rows = core::Json::array();
  for (const auto& row : p.candidates) rows.push_back(to_json_value(row));
  core::Json out = core::Json::object();
  out["state"] = p.state;
  out["prefix"] = p.prefix;
  out["selectedIndex"] = p.selected_index;
  out["candidates"] = std::move(rows);
  return out;
}

std::optional<TextExpansionMatch> apply_text_expansion_key(TextExpansionKeyBuffer& buffer,
                                                           const TextExpansionKeyEvent& event,
                                                           const TextExpansionContext& context,
                                                           const TriggerSnapshot& snapshot) {
  if (!context.active()) {
    buffer.app_key = context.app_key;
    start_over(buffer);
    return std::nullopt;
  }
  // Text begun in one application must not complete a trigger in another, so a changed key drops
  // it before the event is applied.
  if (buffer.app_key != context.app_key) {
    start_over(buffer);
    buffer.app_key = context.app_key;
  }
  if (std::holds_alternative<KeyBackspace>(event)) {
    // Only the text changes here; the list still shows the longer prefix until the caller updates
    // it.
    buffer_apply_key(buffer.typed, BufferBackspace{}, snapshot);
  } else if (const auto* confirm = std::get_if<KeyConfirm>(&event)) {
    const TextExpansionConfirmKey k = confirm->key;
    // A shown list goes before the trigger keys. Any confirm key ends it, whether or not a row is
    // accepted.
    if (buffer.candidates) {
      std::optional<TextExpansionMatch> match;
      if (k == TextExpansionConfirmKey::Space) {
        // Space accepts only the row whose trigger is exactly what was typed, and only if the
        // setting allows it. It is passed as inserted, so the blank is counted among the
        // characters to delete.
        if (context.space_expands_exact && is_exact_selection(buffer)) match = select_candidate_match(buffer, k, true);
      } else if (listed(context.confirm_keys, k)) {
        match = select_candidate_match(buffer, k, false);
      }
      // Has to follow the selection above, which reads the prefix and the rows cleared here.
      start_over(buffer);
      return match;
    }
    // Without a list a trigger key lets the matcher decide; any other confirm key ends the typed
    // text.
    if (listed(context.trigger_keys, k)) return buffer_apply_key(buffer.typed, BufferConfirm{k}, snapshot);
    buffer.typed = TypedText{};
  } else if (const auto* move = std::get_if<KeyMove>(&event)) {
    if (buffer.candidates) {
      const auto n = static_cast<std::int64_t>(buffer.candidates->rows.size());
      const auto from = static_cast<std::int64_t>(clamped_selection(*buffer.candidates));
      // Wraps at both ends. With 3 rows, step -1 from row 0 gives -1 % 3 = -1, then -1 + 3 = 2,
      // the last row; step 1 from row 2 gives 3 % 3 = 0. The math is signed because an unsigned -1
      // would not wrap by the row count.
      buffer.candidates->selected = static_cast<std::size_t>((((from + move->step) % n) + n) % n);
    }
  } else if (std::holds_alternative<KeyEscape>(event)) {
    start_over(buffer);
  } else if (std::holds_alternative<KeyReset>(event)) {
    buffer_apply_key(buffer.typed, BufferReset{}, snapshot);
  } else if (const auto* c = std::get_if<KeyChar>(&event)) {
    buffer_apply_key(buffer.typed, BufferChar{c->c}, snapshot);
  }
  return std::nullopt;
}

// The counts follow the typed prefix, not the row's full trigger. Typing ;ma and accepting ;mail
// with Enter gives 3 typed and 3 to delete; typing ;mail in full and pressing an inserted Space
// gives 5 and 6.
std::optional<TextExpansionMatch> select_candidate_match(const TextExpansionKeyBuffer& buffer,
                                                         TextExpansionConfirmKey key, bool inserted) {
  if (!buffer.candidates || buffer.candidates->rows.empty()) return std::nullopt;
  const auto& row = buffer.candidates->rows[clamped_selection(*buffer.candidates)];
  TextExpansionMatch match;
  match.trigger = row.trigger;
  match.typed_trigger = buffer.candidates->prefix;
  match.snippet_id = row.snippet_id;
  match.trigger_char_count = core::char_count(buffer.candidates->prefix);
  match.delete_char_count = match.trigger_char_count + (inserted ? 1 : 0);
  match.confirm_key_inserted = inserted;
  match.confirm_key = key;
  return match;
}

// The state alone is not enough: the list can be exact while the selection has moved to a longer
// trigger, so the selected row is compared too.
bool is_exact_selection(const TextExpansionKeyBuffer& buffer) {
  if (!buffer.candidates || buffer.candidates->rows.empty() || buffer.candidates->state != "exact") return false;
  return buffer.candidates->rows[clamped_selection(*buffer.candidates)].trigger == buffer.candidates->prefix;
}

TextExpansionCandidatesPayload update_text_expansion_candidates(TextExpansionKeyBuffer& buffer,
                                                                TextExpansionCache& cache,
                                                                const TextExpansionMatchState& state,
                                                                const TextExpansionContext& context) {
  const std::size_t wanted = buffer.candidates ? buffer.candidates->selected : 0;
  auto payload = build_text_expansion_candidates(cache, state, context, wanted);
  if (payload.candidates.empty()) {
    buffer.candidates.reset();
    payload.selected_index = 0;
    return payload;
  }
  std::size_t selected = 0;
  // The selection survives only while the prefix stays the same; another typed character puts it
  // back on the first row. This replaces the index that the build step set from `wanted`.
  if (buffer.candidates && buffer.candidates->prefix == payload.prefix) {
    selected = std::min(buffer.candidates->selected, payload.candidates.size() - 1);
  }
  // The buffer gets its own copy of the rows, which later move and confirm keys use without asking
  // the cache.
  buffer.candidates = CandidateState{payload.prefix, payload.candidates, payload.state, selected};
  payload.selected_index = selected;
  return payload;
}

TextExpansionCandidatesPayload build_text_expansion_candidates(TextExpansionCache& cache,
                                                               const TextExpansionMatchState& state,
                                                               const TextExpansionContext& context,
                                                               std::size_t wanted) {
  TextExpansionCandidatesPayload payload;
  payload.state = std::string(match_state_text(state));
  std::string prefix;
  if (const auto* p = std::get_if<MatchPrefix>(&state)) prefix = p->typed;
  if (const auto* e = std::get_if<MatchExact>(&state)) prefix = e->typed;
  // A state that is neither a prefix nor an exact match ends here, with its state text set and no
  // rows.
  if (prefix.empty()) return payload;
  payload.prefix = prefix;
  std::size_t counted = 0;
  // Counting starts after the first byte and goes by code points, leaving out whitespace. For ;ma
  // that makes 2, so a minimum of 3 shows no rows yet.
  std::size_t pos = 1;
  while (pos < prefix.size()) {
    if (!core::is_unicode_whitespace(core::next_code_point(prefix, pos))) ++counted;
  }
  // Clamped here as well, so a context that was not built from the settings still gets a minimum
  // of at least 1 and at most 10 rows.
  const std::size_t min_chars = std::clamp<std::uint32_t>(context.min_chars, 1, 8);
  const std::size_t max_items = std::clamp<std::uint32_t>(context.max_items, 1, 10);
  if (context.suggestions_enabled && counted >= min_chars) {
    payload.candidates =
        collect_candidate_rows(find_cached_snippets_by_prefix(cache, prefix, max_items, context.app_key), context);
  }
  payload.selected_index = payload.candidates.empty() ? 0 : std::min(wanted, payload.candidates.size() - 1);
  return payload;
}

std::vector<TextExpansionCandidate> collect_candidate_rows(const std::vector<TextExpansionSnippet>& entries,
                                                           const TextExpansionContext& context) {
  std::vector<TextExpansionCandidate> rows;
  rows.reserve(entries.size());
  // Keeps the order of the entries, which the selected index counts in. A blank content leaves the
  // preview absent instead of empty.
  for (const auto& e : entries) {
    std::optional<std::string> preview;
    if (context.show_preview) {
      std::string made = make_candidate_preview(e.content);
      if (!made.empty()) preview = std::move(made);
    }
    rows.push_back(TextExpansionCandidate{e.snippet_id, e.trigger, e.title, e.category, e.description, preview});
  }
  return rows;
}

// Whitespace is collapsed before measuring, so line breaks and indentation do not use up the
// limit. A joined text of 96 characters stays whole; one of 97 becomes its first 96 plus three
// dots, 99 in all.
std::string make_candidate_preview(std::string_view content) {
  const std::string joined = core::collapse_whitespace(content);
  if (core::char_count(joined) <= kPreviewChars) return joined;
  return core::truncate_chars(joined, kPreviewChars) + "...";
}

}  // namespace marlovent::snippets
