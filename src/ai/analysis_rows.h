#pragma once

// The rows the local AI keeps per history item (local_ai_analysis_cache and
// the user's overrides in local_ai_user_overrides) go with their items:
// setup hands this clean-up to the store right after opening it, and the
// history deletions run it without naming the tables.

#include "storage/clipboard_repository.h"

namespace marlovent::ai {

storage::RepositoryResult<void> add_analysis_item_rows(storage::ClipboardRepository& repository);

}  // namespace marlovent::ai
