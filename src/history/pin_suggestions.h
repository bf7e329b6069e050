#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/record_fields.h"
#include "history/item_records.h"
#include "storage/clipboard_repository.h"

namespace marlovent::history {

struct PinSuggestion {
  HistoryItem item;
  std::int64_t score = 0;
  std::int64_t total_use_count = 0;
  std::int64_t used_date_count = 0;
  std::string last_used_at;
};
constexpr auto describe(const PinSuggestion*) {
  return core::record("PinSuggestion",
                      core::field("item", &PinSuggestion::item),
                      core::field("score", &PinSuggestion::score),
                      core::field("totalUseCount", &PinSuggestion::total_use_count),
                      core::field("usedDateCount", &PinSuggestion::used_date_count),
                      core::field("lastUsedAt", &PinSuggestion::last_used_at));
}
core::Json to_json_value(const PinSuggestion& suggestion);

inline constexpr std::uint64_t PIN_SUGGESTION_MAX_LIMIT = 20;

// Unpinned, undismissed items used often, on several days and recently,
// that do not look like secrets; highest score first. The limit is bounded
// to 1..20.
storage::RepositoryResult<std::vector<PinSuggestion>> suggest_pins(storage::ClipboardRepository& repository,
                                                                   std::uint64_t limit);

// Marks the item's suggestion dismissed for good. Database when no item has
// the id.
storage::RepositoryResult<void> dismiss_pin_suggestion_for_item(storage::ClipboardRepository& repository,
                                                                std::int64_t id);

}  // namespace marlovent::history
