/*
 * Runs the SQL behind creating, changing, listing, using and deleting snippets. Writes normalise
 * their input first, then lock the repository, bind the values, run one statement and read the row
 * back under the same lock, so the caller gets what is really stored. Reads of whole snippets
 * share one column list and one row loop. Database failures are returned as errors, and an empty
 * optional stands for unusable content on a write or a missing row on a read.
 */
#include "snippets/snippet_store.h"

#include "core/time.h"
#include "snippets/trigger_suggestion.h"

namespace marlovent::snippets {

using storage::ClipboardRepositoryError;
using storage::RepositoryResult;

namespace {

// "IS NULL" is 0 for used snippets and 1 for unused ones, which puts the used ones first. The id
// settles ties, so the order is the same on each call. The leading space matters because this text
// is appended directly to a WHERE clause.
constexpr std::string_view kListOrder =
    " ORDER BY last_used_at IS NULL ASC, last_used_at DESC, updated_at DESC, id DESC";

// Selecting through SNIPPET_COLUMNS keeps the columns at the positions map_snippet_row reads by
// number.
std::string select_snippets(std::string_view rest) {
  return "SELECT " + std::string(SNIPPET_COLUMNS) + " FROM snippets " + std::string(rest);
}

// Expects a statement whose parameters are already bound. A row that cannot be read fails the
// whole call, and the rows collected so far are dropped.
RepositoryResult<std::vector<Snippet>> read_all(storage::Statement& statement) {
  std::vector<Snippet> out;
  while (true) {
    auto stepped = statement.step();
    if (!stepped) return storage::database_failure(std::move(stepped.error()));
    if (!*stepped) return out;
    auto snippet = map_snippet_row(statement);
    if (!snippet) return storage::database_failure(std::move(snippet.error()));
    out.push_back(std::move(*snippet));
  }
}

template <class... Args>
RepositoryResult<std::optional<Snippet>> query_one(storage::Connection& connection, std::string_view rest,
                                                   const Args&... values) {
  auto statement = connection.prepare(select_snippets(rest));
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(values...); !bound) return storage::database_failure(std::move(bound.error()));
  auto rows = read_all(*statement);
  if (!rows) return std::unexpected(std::move(rows.error()));
  // No match is a normal empty result, not an error. The callers search by id or content hash, so
  // at most one row is expected.
  if (rows->empty()) return std::optional<Snippet>{};
  return std::optional<Snippet>(std::move(rows->front()));
}

// ?1 to ?14 of an insert or an update.
template <class... Extra>
storage::SqliteResult<void> bind_snippet(storage::Statement& s, const NormalizedSnippet& n, const Extra&... extra) {
  // The order here is the parameter numbering shared by both statements, so a change must be made
  // in all three places. Extra values continue at ?15: the time for an insert, the time and then
  // the id for an update.
  return s.bind_all(n.title, n.content, n.content_hash, n.trigger, n.trigger_normalized, n.trigger_kind, n.enabled,
                    n.category, n.variables_json, n.source_history_item_id, n.source_content_hash, n.ai_generated,
                    n.trigger_auto_generated, n.description, extra...);
}

}  // namespace

// Takes a connection and does not lock, so that writers can read back while they hold the lock.
// Other callers must hold it themselves or use get_snippet.
RepositoryResult<std::optional<Snippet>> query_snippet_by_id(storage::Connection& connection, std::int64_t id) {
  return query_one(connection, "WHERE id = ?1", id);
}

RepositoryResult<std::optional<Snippet>> insert_snippet(storage::ClipboardRepository& repository,
                                                        const SnippetInput& input) {
  const std::string now = core::now_rfc3339_ms(repository.clock());
  auto normalized = normalize_snippet_input(input);
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  // Unusable content ends the call with an empty result before the lock is taken.
  if (!*normalized) return std::optional<Snippet>{};
  NormalizedSnippet& snippet = **normalized;

  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  // A missing trigger with the automatic flag turned off stays missing. The suggestion is made
  // under the same lock as the insert, so no other holder of the lock can take a trigger in
  // between.
  if (!snippet.trigger && snippet.trigger_auto_generated) {
    if (auto suggested = suggest_snippet_trigger(connection, snippet); !suggested) {
      return std::unexpected(std::move(suggested.error()));
    }
  }
  // Saving content that is already stored refreshes that row's title and update time instead of
  // adding a second row. Its trigger, variables, creation time and use count stay as they were,
  // and the new values for them are discarded. The conflict clause covers content_hash alone, so a
  // trigger owned by another snippet still makes the statement fail. ?15 is used twice, giving a
  // new row equal creation and update times.
  auto statement = connection.prepare(
      "INSERT INTO snippets (title, content, content_hash, trigger, trigger_normalized, trigger_kind, enabled, "
      "category, variables_json, source_history_item_id, source_content_hash, ai_generated, "
      "trigger_auto_generated, description, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?15) "
      "ON CONFLICT(content_hash) DO UPDATE SET title = excluded.title, content = excluded.content, "
      "updated_at = excluded.updated_at");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = bind_snippet(*statement, snippet, now); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  if (auto ran = statement->run(); !ran) return std::unexpected(map_snippet_trigger_conflict(std::move(ran.error())));
  // Looked up by hash because the insert may have landed on an older row with its own id. The
  // answer can therefore carry a different trigger from the one passed in.
  return query_one(connection, "WHERE content_hash = ?1", snippet.content_hash);
}

// Replaces all editable columns, so the input must already hold the values to keep, as
// build_snippet_input provides. Unlike an insert it suggests no trigger, and changing the content
// to that of another snippet is a database error, not a merge.
RepositoryResult<std::optional<Snippet>> update_snippet_row(storage::ClipboardRepository& repository, std::int64_t id,
                                                            const SnippetInput& input) {
  auto normalized = normalize_snippet_input(input);
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  if (!*normalized) return std::optional<Snippet>{};
  const std::string now = core::now_rfc3339_ms(repository.clock());

  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  auto statement = connection.prepare(
      "UPDATE snippets SET title = ?1, content = ?2, content_hash = ?3, trigger = ?4, trigger_normalized = ?5, "
      "trigger_kind = ?6, enabled = ?7, category = ?8, variables_json = ?9, source_history_item_id = ?10, "
      "source_content_hash = ?11, ai_generated = ?12, trigger_auto_generated = ?13, description = ?14, "
      "updated_at = ?15 WHERE id = ?16");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = bind_snippet(*statement, **normalized, now, id); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  if (auto ran = statement->run(); !ran) return std::unexpected(map_snippet_trigger_conflict(std::move(ran.error())));
  // SQLite counts a matched row as changed even when its values stay the same, so zero means that
  // the id does not exist. That is an error here, which keeps it apart from the empty result for
  // unusable content.
  if (connection.changes() == 0) return std::unexpected(ClipboardRepositoryError::not_found());
  return query_snippet_by_id(connection, id);
}

RepositoryResult<std::optional<Snippet>> get_snippet(storage::ClipboardRepository& repository, std::int64_t id) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  return query_snippet_by_id(**guard, id);
}

namespace {

// The condition is pasted into the SQL and must be fixed text. It must not use parameters of its
// own, because ?1 belongs to the limit and nothing else is bound.
RepositoryResult<std::vector<Snippet>> list_where(storage::ClipboardRepository& repository, std::string_view where,
                                                  std::optional<std::int64_t> limit) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  std::string rest = std::string(where) + std::string(kListOrder);
  if (limit) rest += " LIMIT ?1";
  auto statement = (**guard).prepare(select_snippets(rest));
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (limit) {
    if (auto bound = statement->bind_int64(1, *limit); !bound) {
      return storage::database_failure(std::move(bound.error()));
    }
  }
  return read_all(*statement);
}

}  // namespace

RepositoryResult<std::vector<Snippet>> list_snippets(storage::ClipboardRepository& repository) {
  return list_where(repository, "", SNIPPET_LIST_LIMIT);
}

RepositoryResult<std::vector<Snippet>> list_all_snippets(storage::ClipboardRepository& repository) {
  return list_where(repository, "", std::nullopt);
}

RepositoryResult<std::vector<Snippet>> list_expandable_snippets(storage::ClipboardRepository& repository) {
  // Disabled snippets and those without a trigger are left out in the query, so they are neither
  // read nor decoded.
  return list_where(repository, "WHERE enabled != 0 AND trigger_normalized IS NOT NULL AND trigger_normalized != ''",
                    std::nullopt);
}

RepositoryResult<bool> delete_snippet_row(storage::ClipboardRepository& repository, std::int64_t id) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto statement = (**guard).prepare("DELETE FROM snippets WHERE id = ?1");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, id); !bound) return storage::database_failure(std::move(bound.error()));
  if (auto ran = statement->run(); !ran) return storage::database_failure(std::move(ran.error()));
  // The count belongs to the connection's latest change, so it is read before the lock is
  // released. Deleting the same id twice gives true, then false.
  return (**guard).changes() != 0;
}

// Adds one use and returns the snippet as it then stands. The addition happens inside the SQL
// statement, so no count read earlier can overwrite a newer one. updated_at is left alone because
// a use is not an edit, but the new last_used_at moves the snippet towards the front of the lists.
RepositoryResult<std::optional<Snippet>> record_snippet_use(storage::ClipboardRepository& repository,
                                                            std::int64_t id) {
  const std::string now = core::now_rfc3339_ms(repository.clock());
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  auto statement =
      connection.prepare("UPDATE snippets SET last_used_at = ?1, use_count = use_count + 1 WHERE id = ?2");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_all(now, id); !bound) return storage::database_failure(std::move(bound.error()));
  if (auto ran = statement->run(); !ran) return storage::database_failure(std::move(ran.error()));
  // A snippet deleted in the meantime gives an empty result, where update_snippet_row would report
  // not found.
  if (connection.changes() == 0) return std::optional<Snippet>{};
  return query_snippet_by_id(connection, id);
}

// Fetches the one column without decoding the rest of the row, so a bad value in another column
// does not matter here.
RepositoryResult<std::optional<std::string>> get_snippet_content(storage::ClipboardRepository& repository,
                                                                 std::int64_t id) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto statement = (**guard).prepare("SELECT content FROM snippets WHERE id = ?1");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, id); !bound) return storage::database_failure(std::move(bound.error()));
  auto stepped = statement->step();
  if (!stepped) return storage::database_failure(std::move(stepped.error()));
  // No row gives none, which differs from a stored text that happens to be empty.
  if (!*stepped) return std::optional<std::string>{};
  auto content = statement->get_text(0);
  if (!content) return storage::database_failure(std::move(content.error()));
  return std::optional<std::string>(std::move(*content));
}

}  // namespace marlovent::snippets
