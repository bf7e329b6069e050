/*
 * Turns the raw text a local model prints into a LocalAiSnippetDraft, and holds the trigger rules
 * that drafting relies on. The reply is stripped of turn markers and cut into candidate JSON
 * objects, and the last candidate that can be read becomes a RawSnippetOutput whose fields may
 * each be unset. Gaps are then filled in a fixed order, because later steps read earlier results:
 * content, title, category, variables, and then the trigger. Only a reply with no readable
 * candidate is an error; missing or null fields fall back to the item or to defaults.
 */
#include "ai/snippet_draft_output.h"

#include <array>
#include <set>
#include <unordered_set>

#include "ai/indexing_prompt.h"
#include "core/json_scan.h"
#include "core/text_helpers.h"
#include "core/unicode_tables.h"
#include "core/utf8.h"

namespace marlovent::ai {

namespace {

// The model's answer before any fallback. An unset field means the key was absent or null, or a
// positional array ended before it.
struct RawSnippetOutput {
  std::optional<bool> should_create;
  std::optional<std::string> title;
  std::optional<std::string> trigger;
  std::optional<std::string> content;
  std::optional<std::string> category;
  std::optional<std::vector<std::string>> variables;
  std::optional<std::string> reason;
};

// The order is a contract: an index here selects the case in read_value and is also the position
// of that value when the model answers with a bare array.
constexpr std::array<std::string_view, 7> kKeys = {"shouldCreate", "title",     "trigger", "content",
                                                   "category",     "variables", "reason"};

// Top-level objects, braces in strings not counted; an unclosed one is none.
std::vector<std::string_view> candidate_objects(std::string_view text) {
  std::vector<std::string_view> found;
  int depth = 0;
  core::JsonBracketScan scan;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto step = scan.step(c);
    // Only braces move the depth, so an object inside an array still counts as top level. For x
    // {"a":{"b":1}} y the depth goes 1, 2, 1, 0 and one view is pushed, pointing into text, which
    // must outlive the result.
    if (step == core::JsonBracketScan::Step::Open && c == '{') {
      if (depth == 0) start = i;
      ++depth;
    } else if (step == core::JsonBracketScan::Step::Close && c == '}' && depth > 0) {
      if (--depth == 0) found.push_back(text.substr(start, i - start + 1));
    }
  }
  return found;
}

// Null means no answer and leaves the field unset; any other non-string returns false, which makes
// read_raw drop the whole candidate.
bool read_optional_string(const core::Json& value, std::optional<std::string>& field) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  field = value.get<std::string>();
  return true;
}

bool read_value(std::size_t index, const core::Json& value, RawSnippetOutput& raw) {
  switch (index) {
    case 0:
      if (value.is_null()) return true;
      if (!value.is_boolean()) return false;
      raw.should_create = value.get<bool>();
      return true;
    case 1: return read_optional_string(value, raw.title);
    case 2: return read_optional_string(value, raw.trigger);
    case 3: return read_optional_string(value, raw.content);
    case 4: return read_optional_string(value, raw.category);
    case 5: {
      if (value.is_null()) return true;
      if (!value.is_array()) return false;
      std::vector<std::string> names;
      for (const auto& name : value) {
        if (!name.is_string()) return false;
        names.push_back(name.get<std::string>());
      }
      raw.variables = std::move(names);
      return true;
    }
    case 6: return read_optional_string(value, raw.reason);
  }
  return false;
}

std::optional<RawSnippetOutput> read_raw(std::string_view candidate) {
  if (core::json_too_deep(candidate)) return std::nullopt;
  std::set<std::string> keys;
  bool repeated = false;
  // A parsed object holds one value per key, so repeats must be caught during parsing. Depth 1 is
  // the outermost object; names repeated in nested objects do not matter.
  auto watch = [&](int depth, core::Json::parse_event_t event, core::Json& parsed) {
    if (event == core::Json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second) {
      repeated = true;
    }
    return true;
  };
  // The last argument turns exceptions off, so malformed text comes back as a discarded value.
  core::Json value = core::Json::parse(candidate.begin(), candidate.end(), watch, false);
  if (value.is_discarded() || repeated) return std::nullopt;
  RawSnippetOutput raw;
  // A bare array is read by position in kKeys order. A shorter one leaves the remaining fields
  // unset, a longer one is refused.
  if (value.is_array()) {
    if (value.size() > kKeys.size()) return std::nullopt;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!read_value(i, value[i], raw)) return std::nullopt;
    }
    return raw;
  }
  if (!value.is_object()) return std::nullopt;
  // Keys outside kKeys are ignored, but a known key with the wrong type rejects the candidate.
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    auto found = value.find(std::string(kKeys[i]));
    if (found != value.end() && !read_value(i, *found, raw)) return std::nullopt;
  }
  return raw;
}

// Stored and proposed triggers both pass through this folding, so " ;Mail " and ";mail" count as
// the same trigger.
std::string trigger_key(std::string_view trigger) {
  return core::unicode_lowercase(core::trim_unicode_whitespace(trigger));
}

// Maps the model's word, in any ASCII case, to a stored category: "Order" becomes "invoice". An
// unknown word gives nullopt, and the caller then guesses from the content.
std::optional<std::string> category_from_word(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kWords = {{
      {"cmd", "command"},   {"command", "command"}, {"mail", "mail"},   {"email", "mail"},
      {"memo", "memo"},     {"note", "memo"},       {"code", "code"},   {"reply", "reply"},
      {"response", "reply"}, {"error", "error"},    {"order", "invoice"}, {"invoice", "invoice"},
      {"contact", "contact"}, {"address", "contact"}, {"other", "other"},
  }};
  const std::string lowered = core::ascii_lower(word);
  if (lowered == "prompt") return std::string("prompt");
  for (const auto& [from, to] : kWords) {
    if (from == lowered) return std::string(to);
  }
  return std::nullopt;
}

// The first matching test wins, so "git push failed" is a command and not an error. The prefixes
// must open the text, which holds because the caller passes trimmed content.
std::optional<std::string> category_from_content(std::string_view content) {
  const std::string lowered = core::ascii_lower(content);
  auto has = [&](std::string_view needle) { return lowered.find(needle) != std::string::npos; };
  for (auto prefix : {"git ", "cargo ", "npm ", "pnpm "}) {
    if (lowered.starts_with(prefix)) return std::string("command");
  }
  if (has("error") || has("failed") || has("panic")) return std::string("error");
  if (has("reply") || has("thank you") || has("thanks")) return std::string("reply");
  if (has("prompt")) return std::string("prompt");
  if (!core::trim_unicode_whitespace(content).empty()) return std::string("memo");
  return std::nullopt;
}

// Placeholders in the content come before the names the model listed, so they win when the cap of
// 20 is reached. Names are compared in lowercase and the first spelling stays: {{Name}} plus a
// listed "name" gives just "Name".
std::vector<SnippetDraftVariable> collect_variables(std::string_view content,
                                                    const std::optional<std::vector<std::string>>& listed) {
  std::vector<std::string> names;
  for (std::size_t at = content.find("{{"); at != std::string_view::npos;) {
    const std::size_t close = content.find("}}", at + 2);
    if (close == std::string_view::npos) break;
    names.emplace_back(content.substr(at + 2, close - at - 2));
    at = content.find("{{", close + 2);
  }
  if (listed) names.insert(names.end(), listed->begin(), listed->end());
  std::vector<SnippetDraftVariable> variables;
  std::set<std::string> seen;
  for (const auto& name : names) {
    if (variables.size() == 20) break;
    auto normal = normalize_snippet_line(name, 48);
    if (!normal || !seen.insert(core::unicode_lowercase(*normal)).second) continue;
    variables.push_back({*normal});
  }
  return variables;
}

class TriggerChooser {
 public:
  explicit TriggerChooser(const ExistingTriggers& existing) {
    for (const auto& trigger : existing.triggers) keys_.insert(trigger_key(trigger));
  }

  bool free(const std::string& trigger) const { return !keys_.contains(trigger_key(trigger)); }

  // Tries 2 to 999 in turn: if ";mail" and ";mail2" are taken, the result is ";mail3". Returns
  // nullopt when every number is used.
  std::optional<std::string> numbered(std::string_view body) const {
    for (int number = 2; number <= 999; ++number) {
      const std::string candidate = ";" + snippet_trigger_with_suffix(body, number);
      if (is_valid_trigger_body(std::string_view(candidate).substr(1)) && free(candidate)) return candidate;
    }
    return std::nullopt;
  }

 private:
  std::unordered_set<std::string> keys_;
};

// Keeps a valid trigger in lowercase and adds the leading semicolon when it is missing; otherwise
// it salvages what it can, so "My Sig!" becomes ";mysig". Nullopt means nothing usable was left,
// as with the reserved word "cmd".
std::optional<std::string> model_trigger_candidate(const std::string& given) {
  const std::string t = core::unicode_lowercase(core::trim_unicode_whitespace(given));
  if (t.starts_with(';')) {
    if (is_valid_trigger_body(std::string_view(t).substr(1))) return t;
    if (auto body = sanitize_snippet_trigger(given)) return ";" + *body;
    return std::nullopt;
  }
  if (is_valid_trigger_body(t)) return ";" + t;
  if (auto body = sanitize_snippet_trigger(given)) return ";" + *body;
  return std::nullopt;
}

// The model's own trigger has priority, even in numbered form, over anything derived from the
// draft. Nullopt leaves the draft without a trigger.
std::optional<std::string> choose_trigger(const RawSnippetOutput& raw, const std::string& title,
                                          const std::optional<std::string>& category, const std::string& content,
                                          const TriggerChooser& chooser) {
  if (raw.trigger) {
    if (auto candidate = model_trigger_candidate(*raw.trigger)) {
      if (chooser.free(*candidate)) return candidate;
      if (auto numbered = chooser.numbered(std::string_view(*candidate).substr(1))) return numbered;
    }
  }
  std::vector<std::string> bodies;
  for (const std::string& source : {title, category.value_or(""), content}) {
    auto body = sanitize_snippet_trigger(source);
    if (body && std::find(bodies.begin(), bodies.end(), *body) == bodies.end()) bodies.push_back(*body);
  }
  // Reached when no source yields a valid body, for example when all of them are purely Japanese
  // text.
  if (bodies.empty()) bodies.push_back("snippet");
  // Every plain body is tried before any numbered one, so a free category name is preferred to a
  // numbered title.
  for (const auto& body : bodies) {
    if (chooser.free(";" + body)) return ";" + body;
  }
  for (const auto& body : bodies) {
    if (auto numbered = chooser.numbered(body)) return numbered;
  }
  return std::nullopt;
}

bool is_ascii_alnum(char32_t cp) { return (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') || (cp >= U'0' && cp <= U'9'); }

}  // namespace

core::Json to_json_value(const LocalAiSnippetDraft& draft) { return core::encode_record(draft); }

std::string snippet_source_text(const history::HistoryItemDetail& item) {
  switch (item.item_kind) {
    case history::ClipboardItemKind::text: return item.content;
    // A rich text item without its rich text record falls back to the plain content field.
    case history::ClipboardItemKind::rich_text: return item.rich_text ? item.rich_text->plain_text : item.content;
    case history::ClipboardItemKind::image:
    case history::ClipboardItemKind::file: break;
  }
  return {};
}

// Takes the trigger without its semicolon. Reserved words are matched whole and in lowercase, so
// "cmd" is refused and "cmd2" passes; the callers in this file lowercase first.
bool is_valid_trigger_body(std::string_view body) {
  static constexpr std::array<std::string_view, 21> kReserved = {
      "rm",     "cmd",    "del",    "bash",   "drop",     "eval",     "exec",       "exit",      "open",     "sudo", "admin",
      "token",  "delete", "format", "reboot", "script",   "secret",   "shutdown",   "truncate",  "javascript", "powershell"};
  if (body.size() < 2 || body.size() > 32) return false;  // ASCII only below, so bytes are characters
  for (auto word : kReserved) {
    if (word == body) return false;
  }
  if (body.find("://") != std::string_view::npos || body.find_first_of("\\/.") != std::string_view::npos) return false;
  if (!is_ascii_alnum(static_cast<unsigned char>(body.front()))) return false;
  for (char c : body.substr(1)) {
    if (!is_ascii_alnum(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  return true;
}

// Lowercases, drops everything but ASCII letters, digits and single inner hyphens, and stops at 32
// characters: "Re: My--Sig-" becomes "remy-sig". Trailing hyphens go before the final check, so
// "a-" shrinks to "a" and fails as too short.
std::optional<std::string> sanitize_snippet_trigger(std::string_view text) {
  std::string body;
  std::size_t pos = 0;
  while (pos < text.size() && body.size() < 32) {
    std::string lowered;
    core::append_lowercase(lowered, core::next_code_point(text, pos));
    for (std::size_t at = 0; at < lowered.size() && body.size() < 32;) {
      const char32_t cp = core::next_code_point(lowered, at);
      if (is_ascii_alnum(cp)) {
        body.push_back(static_cast<char>(cp));
      } else if (cp == U'-' && !body.empty() && body.back() != '-') {
        body.push_back('-');
      }
    }
  }
  while (!body.empty() && body.back() == '-') body.pop_back();
  if (!is_valid_trigger_body(body)) return std::nullopt;
  return body;
}

std::string snippet_trigger_with_suffix(std::string_view body, int number) {
  const std::string digits = std::to_string(number);
  // Makes room for the digits within the 32 character limit: a 32 character body with 10 keeps its
  // first 30. The inner min keeps the unsigned subtraction from wrapping.
  std::string cut(body.substr(0, 32 - std::min<std::size_t>(32, digits.size())));
  while (!cut.empty() && cut.back() == '-') cut.pop_back();
  return cut + digits;
}

std::optional<std::string> normalize_snippet_line(const std::optional<std::string>& text, std::size_t limit) {
  if (!text) return std::nullopt;
  const std::string folded = core::collapse_whitespace(*text);
  if (folded.empty()) return std::nullopt;
  return core::truncate_chars(folded, limit);
}

core::Expected<LocalAiSnippetDraft, SnippetDraftError> parse_snippet_draft_output(
    std::string_view output, const history::HistoryItemDetail& item, const ExistingTriggers& existing) {
  // The candidates are views into this string, so it has to stay alive until one has been read.
  const std::string cleaned = strip_turn_markers(output);
  auto candidates = candidate_objects(cleaned);
  const std::string_view whole = core::trim_unicode_whitespace(cleaned);
  // This is how a bare array reply gets in, since it contains no object to find.
  if (candidates.empty() && !whole.empty()) candidates.push_back(whole);
  std::optional<RawSnippetOutput> raw;
  // Goes from the last candidate backwards, so braces in trailing prose such as {name} fail to
  // parse and are passed over.
  for (auto it = candidates.rbegin(); it != candidates.rend() && !raw; ++it) raw = read_raw(*it);
  if (!raw) return std::unexpected(SnippetDraftError::InvalidOutput);

  LocalAiSnippetDraft draft;
  const std::string answer_content = raw->content.value_or("");
  const std::string_view answered = core::trim_unicode_whitespace(answer_content);
  // A blank answer falls back to the item's full text, not the shortened text the prompt carries.
  draft.content = core::truncate_chars(
      answered.empty() ? std::string(core::trim_unicode_whitespace(snippet_source_text(item))) : std::string(answered),
      50'000);

  if (auto title = normalize_snippet_line(raw->title, 80)) {
    draft.title = *title;
  } else {
    draft.title = "Snippet";
    std::size_t start = 0;
    // Takes the first line that is not blank. With empty content the loop runs once, finds nothing
    // and leaves "Snippet".
    while (start <= draft.content.size()) {
      std::size_t end = draft.content.find('\n', start);
      if (end == std::string::npos) end = draft.content.size();
      if (auto line = normalize_snippet_line(draft.content.substr(start, end - start), 80)) {
        draft.title = *line;
        break;
      }
      start = end + 1;
    }
  }

  if (raw->category && !core::trim_unicode_whitespace(*raw->category).empty()) {
    draft.category = category_from_word(core::trim_unicode_whitespace(*raw->category));
  }
  if (!draft.category) draft.category = category_from_content(draft.content);

  draft.variables = collect_variables(draft.content, raw->variables);
  // Must come after title, category and content are set, because they supply the fallback
  // triggers.
  draft.trigger = choose_trigger(*raw, draft.title, draft.category, draft.content, TriggerChooser(existing));
  draft.reason = normalize_snippet_line(raw->reason, 240);
  draft.should_create = raw->should_create.value_or(true);
  // The id and hash record which item, and which state of its content, the draft was made from.
  draft.source_history_item_id = item.id;
  draft.source_content_hash = item.content_hash;
  return draft;
}

}  // namespace marlovent::ai
