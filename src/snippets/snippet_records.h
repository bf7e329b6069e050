#pragma once

// The stored snippet as the commands answer it and the expansion cache is
// built from, its declared variables, and the row reads they come from.

#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_decode.h"
#include "storage/clipboard_repository.h"

namespace marlovent::snippets {

struct SnippetVariable {
  std::string name;
  std::optional<std::string> default_value;
  friend bool operator==(const SnippetVariable&, const SnippetVariable&) = default;
};

struct Snippet {
  std::int64_t id = 0;
  std::string title;
  std::string content;
  std::optional<std::string> trigger;
  std::optional<std::string> trigger_normalized;
  std::string trigger_kind = "text_expansion";
  bool enabled = true;
  std::optional<std::string> category;
  std::vector<SnippetVariable> variables;
  std::optional<std::int64_t> source_history_item_id;
  std::optional<std::string> source_content_hash;
  bool ai_generated = false;
  bool trigger_auto_generated = true;
  std::optional<std::string> description;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> last_used_at;
  std::int64_t use_count = 0;
  friend bool operator==(const Snippet&, const Snippet&) = default;
};

core::Json to_json_value(const SnippetVariable& variable);
core::Json to_json_value(const Snippet& snippet);

// One variable in its object form or as a [name, default] pair.
core::Expected<SnippetVariable, std::string> decode_snippet_variable(const core::Json& value);

// The compact array stored in `variables_json`; "[]" when there are none.
std::string write_snippet_variables_json(const std::vector<SnippetVariable>& variables);
// A stored text that is not a clean array of variables gives none at all.
std::vector<SnippetVariable> parse_snippet_variables_json(std::string_view text);

// The 18 columns every snippet select lists, in the order map_snippet_row reads.
inline constexpr std::string_view SNIPPET_COLUMNS =
    "id, title, content, trigger, trigger_normalized, trigger_kind, enabled, category, variables_json, "
    "source_history_item_id, source_content_hash, ai_generated, trigger_auto_generated, description, "
    "created_at, updated_at, last_used_at, use_count";

storage::SqliteResult<Snippet> map_snippet_row(const storage::Statement& row);

// A refused insert or update: the trigger index gives DuplicateSnippetTrigger,
// everything else (the content's uniqueness included) Database.
storage::ClipboardRepositoryError map_snippet_trigger_conflict(storage::SqliteError error);

}  // namespace marlovent::snippets

template <>
struct marlovent::core::JsonDecode<marlovent::snippets::SnippetVariable> {
  static std::string word() { return "SnippetVariable"; }
  static core::Expected<marlovent::snippets::SnippetVariable, DecodeError> decode(const core::Json& value) {
    auto variable = marlovent::snippets::decode_snippet_variable(value);
    if (!variable) return std::unexpected(DecodeError{variable.error()});
    return std::move(*variable);
  }
};
