#pragma once

// The snippet operations of the history store. Each takes the store's
// mutex once and holds it from its first statement to its last, read-backs
// included; validation and the clock come before the lock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "snippets/snippet_records.h"
#include "snippets/snippet_rules.h"
#include "storage/clipboard_repository.h"

namespace marlovent::snippets {

inline constexpr std::int64_t SNIPPET_LIST_LIMIT = 80;

storage::RepositoryResult<std::optional<Snippet>> insert_snippet(storage::ClipboardRepository& repository,
                                                                 const SnippetInput& input);
storage::RepositoryResult<std::optional<Snippet>> update_snippet_row(storage::ClipboardRepository& repository,
                                                                     std::int64_t id, const SnippetInput& input);
storage::RepositoryResult<std::optional<Snippet>> get_snippet(storage::ClipboardRepository& repository,
                                                              std::int64_t id);
storage::RepositoryResult<std::optional<Snippet>> query_snippet_by_id(storage::Connection& connection,
                                                                      std::int64_t id);
// At most SNIPPET_LIST_LIMIT, used ones first by last use, then by update.
storage::RepositoryResult<std::vector<Snippet>> list_snippets(storage::ClipboardRepository& repository);
// Every stored snippet, enabled or not, in the list's order and without its
// limit: what a check for a free trigger must see.
storage::RepositoryResult<std::vector<Snippet>> list_all_snippets(storage::ClipboardRepository& repository);
// Every enabled snippet with a trigger, in the list order, without the list's
// bound: what the expansion cache is filled from.
storage::RepositoryResult<std::vector<Snippet>> list_expandable_snippets(storage::ClipboardRepository& repository);
storage::RepositoryResult<bool> delete_snippet_row(storage::ClipboardRepository& repository, std::int64_t id);
storage::RepositoryResult<std::optional<Snippet>> record_snippet_use(storage::ClipboardRepository& repository,
                                                                     std::int64_t id);
storage::RepositoryResult<std::optional<std::string>> get_snippet_content(storage::ClipboardRepository& repository,
                                                                          std::int64_t id);

}  // namespace marlovent::snippets
