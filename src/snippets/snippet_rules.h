#pragma once

// What a created or updated snippet may store: texts are cut and cleaned
// rather than refused; only an unusable content, a trigger of the wrong
// form and an unwritable variable list stop a save. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "snippets/snippet_records.h"
#include "storage/clipboard_repository_error.h"

namespace marlovent::snippets {

inline constexpr std::size_t SNIPPET_CONTENT_MAX_CHARS = 50'000;
inline constexpr std::size_t SNIPPET_TITLE_MAX_CHARS = 80;
inline constexpr std::size_t SNIPPET_TRIGGER_MAX_CHARS = 64;
inline constexpr std::string_view SNIPPET_DEFAULT_KIND = "text_expansion";

struct SnippetInput {
  std::string title;
  std::string content;
  std::optional<std::string> trigger;
  std::string trigger_kind{SNIPPET_DEFAULT_KIND};
  bool enabled = true;
  std::optional<std::string> category;
  std::vector<SnippetVariable> variables;
  std::optional<std::int64_t> source_history_item_id;
  std::optional<std::string> source_content_hash;
  bool ai_generated = false;
  bool trigger_auto_generated = true;
  std::optional<std::string> description;
};

struct NormalizedSnippet {
  std::string title;
  std::string content;
  std::string content_hash;
  std::optional<std::string> trigger;
  std::optional<std::string> trigger_normalized;
  std::string trigger_kind;
  bool enabled = true;
  std::optional<std::string> category;
  std::string variables_json;
  std::optional<std::int64_t> source_history_item_id;
  std::optional<std::string> source_content_hash;
  bool ai_generated = false;
  bool trigger_auto_generated = true;
  std::optional<std::string> description;
};

// The create and update arguments as given (none: not given).
struct SnippetFields {
  std::string title;
  std::string content;
  std::optional<std::string> trigger;
  std::optional<std::string> trigger_kind;
  std::optional<bool> enabled;
  std::optional<std::string> category;
  std::optional<std::vector<SnippetVariable>> variables;
  std::optional<std::int64_t> source_history_item_id;
  std::optional<std::string> source_content_hash;
  std::optional<bool> ai_generated;
  std::optional<bool> trigger_auto_generated;
  std::optional<std::string> description;
};

// A field not given takes its default on a create and the stored value on
// an update (`stored`).
SnippetInput build_snippet_input(SnippetFields fields, const Snippet* stored);

struct NormalizedText {
  std::string title;
  std::string content;
  std::string content_hash;
};

// None: the content is unusable (blank, or longer than the limit).
storage::RepositoryResult<std::optional<NormalizedSnippet>> normalize_snippet_input(const SnippetInput& input);
std::optional<NormalizedText> normalize_snippet_text(std::string_view title, std::string_view content);
std::string normalize_trigger(std::string_view text);
bool is_valid_trigger_body(std::string_view body);
std::optional<std::string> normalize_optional_text(const std::optional<std::string>& text, std::size_t max_chars);
std::optional<std::string> normalize_suggestion_title(std::string_view text);

// A normalised trigger that may be stored: ";" and a valid body, at most 64
// characters in all.
bool is_storable_trigger(std::string_view normalized);

// "snippet:" and the content's SHA-256.
std::string snippet_content_hash(std::string_view content);

}  // namespace marlovent::snippets
