#pragma once

// History texts the user copies or pastes again and again, proposed as new
// snippets with a ready title, category and trigger; and their dismissal.

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "storage/clipboard_repository.h"
#include "core/record_fields.h"

namespace marlovent::snippets {

struct SnippetSuggestion {
  std::int64_t history_item_id = 0;
  std::string content_hash;
  std::string title;
  std::optional<std::string> trigger;
  std::optional<std::string> category;
  std::string content;
  std::int64_t score = 0;
  std::int64_t total_use_count = 0;
  std::int64_t used_date_count = 0;
  std::string last_used_at;
};

constexpr auto describe(const SnippetSuggestion*) {
  return core::record(
      "SnippetSuggestion",
      core::field("historyItemId", &SnippetSuggestion::history_item_id),
      core::field("contentHash", &SnippetSuggestion::content_hash),
      core::field("title", &SnippetSuggestion::title),
      core::field("trigger", &SnippetSuggestion::trigger),
      core::field("category", &SnippetSuggestion::category),
      core::field("content", &SnippetSuggestion::content),
      core::field("score", &SnippetSuggestion::score),
      core::field("totalUseCount", &SnippetSuggestion::total_use_count),
      core::field("usedDateCount", &SnippetSuggestion::used_date_count),
      core::field("lastUsedAt", &SnippetSuggestion::last_used_at));
}

core::Json to_json_value(const SnippetSuggestion& suggestion);

// The category words applied to a text without an AI label; none when no
// word applies.
std::optional<std::string> suggestion_category(std::string_view content);

storage::RepositoryResult<std::vector<SnippetSuggestion>> list_snippet_suggestions(
    storage::ClipboardRepository& repository, std::uint64_t limit);
storage::RepositoryResult<void> dismiss_snippet_suggestion(storage::ClipboardRepository& repository,
                                                           std::int64_t history_item_id);

}  // namespace marlovent::snippets
