#pragma once

// The trigger a snippet stored without one receives: a word from the
// keyword table, the title, the category or the first line, else
// "snippet", made unique by numbered variants. Runs inside the caller's
// hold on the store's connection, so nothing takes the trigger between the
// check and the caller's write.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "snippets/snippet_rules.h"
#include "storage/sqlite.h"

namespace marlovent::snippets {

void slugify_trigger(std::string_view text, std::vector<std::string>& list, std::set<std::string>& seen);

// The candidate words in the order they are tried (before numbering).
std::vector<std::string> trigger_candidates(const NormalizedSnippet& snippet);

// Fills `trigger` and `trigger_normalized`; InvalidSnippetTrigger when every
// candidate and variant is taken, Database when a lookup fails.
storage::RepositoryResult<void> suggest_snippet_trigger(storage::Connection& connection, NormalizedSnippet& snippet);

}  // namespace marlovent::snippets
