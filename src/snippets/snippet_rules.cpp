/*
 * Turns the raw arguments of a create or an update into the values that may be stored.
 * build_snippet_input first fills the gaps, from defaults or from the stored snippet, and
 * normalize_snippet_input then cleans the result field by field. Over-long titles, names and
 * descriptions are cut and odd kinds replaced, whereas unusable content gives an empty result and
 * a malformed trigger an error. Nothing here touches the database or keeps state between calls.
 */
#include "snippets/snippet_rules.h"

#include <algorithm>
#include <array>
#include <set>

#include "core/text_helpers.h"
#include "core/unicode_tables.h"
#include "core/utf8.h"
#include "history/content_hash.h"

namespace marlovent::snippets {

namespace {

// Compared with the whole trigger body, so "rm" is refused while "rm2" passes. The comparison is
// case-sensitive and relies on normalize_trigger having lower-cased the text, so new entries must
// be in lower case.
constexpr std::array<std::string_view, 21> kReservedWords = {
    "rm",     "cmd",    "del",    "bash",   "drop",     "eval",     "exec",       "exit",       "open",   "sudo",  "admin",
    "token",  "delete", "format", "reboot", "script",   "secret",   "shutdown",   "truncate",   "javascript",
    "powershell",
};

constexpr std::size_t kMaxDeclaredVariables = 20;
constexpr std::size_t kMaxVariableName = 48;
constexpr std::size_t kMaxDefaultValue = 200;

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Kind words: trimmed, ASCII lower-cased, 1 to 40 of a-z, "-" and "_".
std::string normalize_kind(std::string_view kind) {
  std::string lowered = core::ascii_lower(core::trim_unicode_whitespace(kind));
  const bool usable = !lowered.empty() && core::char_count(lowered) <= 40 &&
                      std::all_of(lowered.begin(), lowered.end(),
                                  [](char c) { return (c >= 'a' && c <= 'z') || c == '-' || c == '_'; });
  // A kind that fails the test is replaced, not reported: " My-Kind " becomes "my-kind", but
  // "kind2" falls back to the default because of its digit.
  return usable ? lowered : std::string(SNIPPET_DEFAULT_KIND);
}

// Keeps a variable when its name is usable and its key (ASCII case folded)
// is new.
bool keep_variable(std::vector<SnippetVariable>& kept, std::set<std::string>& keys,
                   const std::optional<std::string>& raw_name, std::optional<std::string> default_value) {
  // The name is collapsed and cut before the key is made, so two long names that agree in their
  // first 48 characters count as one variable.
  auto name = normalize_optional_text(raw_name, kMaxVariableName);
  if (!name) return false;
  // The first spelling wins: after "City", a later "city" is dropped together with its default.
  if (!keys.insert(core::ascii_lower(*name)).second) return false;
  kept.push_back(SnippetVariable{std::move(*name), normalize_optional_text(default_value, kMaxDefaultValue)});
  return true;
}

std::vector<SnippetVariable> declared_variables(const std::vector<SnippetVariable>& given) {
  std::vector<SnippetVariable> kept;
  std::set<std::string> keys;
  // The limit counts entries looked at, not entries kept. With 25 given and 3 duplicates among the
  // first 20, 17 are kept and the last 5 are not read.
  const std::size_t considered = std::min(given.size(), kMaxDeclaredVariables);
  for (std::size_t i = 0; i < considered; ++i) keep_variable(kept, keys, given[i].name, given[i].default_value);
  return kept;
}

// Collects the {{name}} placeholders in order of first appearance, without defaults. Here the
// limit counts kept variables, so repeats do not use it up. In "Hi {{name}} {{Name}}" the first
// pair opens at 3 and closes at 9, giving "name"; the scan resumes at 11 and the second is dropped
// as a duplicate.
std::vector<SnippetVariable> content_variables(std::string_view content) {
  std::vector<SnippetVariable> kept;
  std::set<std::string> keys;
  std::size_t pos = 0;
  while (kept.size() < kMaxDeclaredVariables) {
    const std::size_t open = content.find("{{", pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = content.find("}}", open + 2);
    // An opening without a closing ends the scan, since no later placeholder could be closed
    // either.
    if (close == std::string_view::npos) break;
    // An empty or blank name adds nothing, but the scan still moves past its closing braces.
    keep_variable(kept, keys, std::string(content.substr(open + 2, close - open - 2)), std::nullopt);
    pos = close + 2;
  }
  return kept;
}

}  // namespace

SnippetInput build_snippet_input(SnippetFields f, const Snippet* stored) {
  SnippetInput input;
  input.title = std::move(f.title);
  input.content = std::move(f.content);
  if (stored != nullptr) {
    // Only an absent field keeps the stored value. An empty string counts as given and later
    // normalises to none, which is how an update clears a trigger, category or description.
    input.trigger = f.trigger ? std::move(f.trigger) : stored->trigger;
    input.trigger_kind = f.trigger_kind ? std::move(*f.trigger_kind) : stored->trigger_kind;
    input.enabled = f.enabled.value_or(stored->enabled);
    input.category = f.category ? std::move(f.category) : stored->category;
    input.variables = f.variables ? std::move(*f.variables) : stored->variables;
    input.source_history_item_id = f.source_history_item_id ? f.source_history_item_id : stored->source_history_item_id;
    input.source_content_hash = f.source_content_hash ? std::move(f.source_content_hash) : stored->source_content_hash;
    input.ai_generated = f.ai_generated.value_or(stored->ai_generated);
    input.trigger_auto_generated = f.trigger_auto_generated.value_or(stored->trigger_auto_generated);
    input.description = f.description ? std::move(f.description) : stored->description;
    return input;
  }
  // Without an explicit flag, a create marks the trigger as automatic exactly when none was given;
  // insert_snippet then asks for a suggestion.
  input.trigger_auto_generated = f.trigger_auto_generated.value_or(!f.trigger.has_value());
  input.trigger = std::move(f.trigger);
  input.trigger_kind = f.trigger_kind.value_or(std::string(SNIPPET_DEFAULT_KIND));
  input.enabled = f.enabled.value_or(true);
  input.category = std::move(f.category);
  input.variables = f.variables.value_or(std::vector<SnippetVariable>{});
  input.source_history_item_id = f.source_history_item_id;
  input.source_content_hash = std::move(f.source_content_hash);
  input.ai_generated = f.ai_generated.value_or(false);
  input.description = std::move(f.description);
  return input;
}

std::string snippet_content_hash(std::string_view content) { return "snippet:" + history::content_hash_hex(content); }

std::optional<NormalizedText> normalize_snippet_text(std::string_view title, std::string_view content) {
  // Trimming serves the blank test alone: the content is stored with its outer white space, and
  // the length limit counts that too.
  if (core::trim_unicode_whitespace(content).empty() || core::char_count(content) > SNIPPET_CONTENT_MAX_CHARS) {
    return std::nullopt;
  }
  NormalizedText text;
  text.content = std::string(content);
  const std::string collapsed = core::collapse_whitespace(title);
  if (!collapsed.empty()) {
    text.title = core::truncate_chars(collapsed, SNIPPET_TITLE_MAX_CHARS);
  } else {
    text.title = core::first_line_title(content).value_or("Snippet");
  }
  // The title plays no part in the hash, so the same content under two titles has one hash, while
  // a difference in white space gives another.
  text.content_hash = snippet_content_hash(content);
  return text;
}

std::string normalize_trigger(std::string_view text) {
  const std::string_view trimmed = core::trim_unicode_whitespace(text);
  std::string out;
  std::size_t pos = 0;
  while (pos < trimmed.size()) {
    char32_t cp = core::next_code_point(trimmed, pos);
    // The full-width semicolon typed by East Asian input methods counts as ";", so "；Sig" and
    // ";sig" give the same trigger.
    if (cp == U'\uFF1B') cp = U';';
    core::append_lowercase(out, cp);
  }
  return out;
}

// Takes the body without its leading ";". "sig-2" passes; "-sig" fails on its first character, "a"
// on its length and "my_sig" on the underscore.
bool is_valid_trigger_body(std::string_view body) {
  const std::size_t chars = core::char_count(body);
  if (chars < 2 || chars > 32) return false;
  if (std::find(kReservedWords.begin(), kReservedWords.end(), body) != kReservedWords.end()) return false;
  if (body.find("://") != std::string_view::npos) return false;
  if (body.find_first_of("\\/.") != std::string_view::npos) return false;
  // The length test above guarantees at least one character, which front() needs.
  if (!is_ascii_alnum(body.front())) return false;
  return std::all_of(body.begin() + 1, body.end(), [](char c) { return is_ascii_alnum(c) || c == '-'; });
}

bool is_storable_trigger(std::string_view normalized) {
  // The ";" test must come before substr(1), which would throw on an empty string.
  return core::char_count(normalized) <= SNIPPET_TRIGGER_MAX_CHARS && normalized.starts_with(';') &&
         is_valid_trigger_body(normalized.substr(1));
}

std::optional<std::string> normalize_optional_text(const std::optional<std::string>& text, std::size_t max_chars) {
  if (!text) return std::nullopt;
  std::string collapsed = core::collapse_whitespace(*text);
  // Blank text becomes none, so an absent value has one form in the store. The cut comes after
  // collapsing, so runs of white space do not use up the limit.
  if (collapsed.empty()) return std::nullopt;
  return core::truncate_chars(collapsed, max_chars);
}

std::optional<std::string> normalize_suggestion_title(std::string_view text) {
  return normalize_optional_text(std::string(text), SNIPPET_TITLE_MAX_CHARS);
}

storage::RepositoryResult<std::optional<NormalizedSnippet>> normalize_snippet_input(const SnippetInput& input) {
  auto text = normalize_snippet_text(input.title, input.content);
  if (!text) return std::optional<NormalizedSnippet>{};
  NormalizedSnippet out;
  out.title = std::move(text->title);
  out.content = std::move(text->content);
  out.content_hash = std::move(text->content_hash);
  if (input.trigger) {
    std::string trigger = normalize_trigger(*input.trigger);
    // A blank trigger means no trigger and is not an error; text that remains must pass the full
    // check.
    if (!trigger.empty()) {
      if (!is_storable_trigger(trigger)) {
        return std::unexpected(storage::ClipboardRepositoryError::invalid_snippet_trigger());
      }
      // A storable trigger is already normalised, so both fields end up with the same text. The
      // copy has to be made before the move below.
      out.trigger_normalized = normalize_trigger(trigger);
      out.trigger = std::move(trigger);
    }
  }
  // Declared variables replace those found in the content; the two are not merged. If none of the
  // declared names is usable the list ends up empty, without a second look at the content.
  const auto variables =
      input.variables.empty() ? content_variables(input.content) : declared_variables(input.variables);
  out.variables_json = write_snippet_variables_json(variables);
  out.trigger_kind = normalize_kind(input.trigger_kind);
  out.enabled = input.enabled;
  out.category = normalize_optional_text(input.category, 64);
  out.source_content_hash = normalize_optional_text(input.source_content_hash, 96);
  out.description = normalize_optional_text(input.description, 240);
  // Zero and negative ids are stored as no source.
  if (input.source_history_item_id && *input.source_history_item_id > 0) {
    out.source_history_item_id = input.source_history_item_id;
  }
  out.ai_generated = input.ai_generated;
  out.trigger_auto_generated = input.trigger_auto_generated;
  return std::optional<NormalizedSnippet>(std::move(out));
}

}  // namespace marlovent::snippets
