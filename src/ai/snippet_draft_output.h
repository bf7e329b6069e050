#pragma once

#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "history/item_records.h"

namespace marlovent::ai {

inline constexpr std::string_view kSnippetDraftModelVersion = "gemma-4-e2b-llama-cpp-b9631-snippet-v1";

struct SnippetDraftVariable {
  std::string name;
  friend bool operator==(const SnippetDraftVariable&, const SnippetDraftVariable&) = default;
};

struct LocalAiSnippetDraft {
  bool should_create = true;
  std::string title;
  std::optional<std::string> trigger;
  std::string content;
  std::optional<std::string> category;
  std::vector<SnippetDraftVariable> variables;
  std::optional<std::string> reason;
  std::int64_t source_history_item_id = 0;
  std::string source_content_hash;
};

core::Json to_json_value(const LocalAiSnippetDraft& draft);

enum class SnippetDraftError { InvalidOutput };

// The triggers the stored snippets already use: the normalised trigger when
// a snippet has one, else its trigger. Snippets feed this from their store.
struct ExistingTriggers {
  std::vector<std::string> triggers;
};

// The text drafting works on: the text, the plain text of rich text, and
// nothing for images and files.
std::string snippet_source_text(const history::HistoryItemDetail& item);

core::Expected<LocalAiSnippetDraft, SnippetDraftError> parse_snippet_draft_output(
    std::string_view output, const history::HistoryItemDetail& item, const ExistingTriggers& existing);

// Trigger rules shared with the snippet store's check.
bool is_valid_trigger_body(std::string_view body);
std::optional<std::string> sanitize_snippet_trigger(std::string_view text);
std::string snippet_trigger_with_suffix(std::string_view body, int number);
std::optional<std::string> normalize_snippet_line(const std::optional<std::string>& text, std::size_t limit);

}  // namespace marlovent::ai
