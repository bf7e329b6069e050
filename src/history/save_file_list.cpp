/*
 * Saves a copied list of files as one history item whose paths are kept as rows of their own. The
 * empty, switch and size checks come first, then the source gates, then the metadata, and only
 * then the lock and the transaction. A list already known by its hash refreshes its row and
 * another gets a new one; either way insert_file_items adds the path rows and the retention limit
 * is applied before the commit. A refused list returns Ignored as a normal result, while failed
 * reads and writes return errors.
 */
#include "core/time.h"
#include "history/content_hash.h"
#include "history/file_items.h"
#include "history/retention.h"
#include "history/save_pipelines.h"
#include "history/store_settings.h"

namespace marlovent::history {
namespace {

// Returns the id of the row written, for insert_file_items to attach the paths to. It belongs
// inside the caller's transaction: a refresh empties the item's file rows, and they stay empty
// until insert_file_items runs.
storage::RepositoryResult<std::int64_t> write_file_item_row(storage::Connection& connection,
                                                            std::optional<std::int64_t> existing,
                                                            std::string_view content, std::string_view hash,
                                                            const SourceAppProfile& profile,
                                                            std::string_view timestamp) {
  if (existing) {
    // The hash and created_at are left alone: the row was found by that hash and keeps its first
    // date. When ?7 is true the CASE arms assign the old source back, so the values bound to ?2 to
    // ?4 have no effect.
    auto statement = connection.prepare(
        "UPDATE clipboard_items SET content = ?1, item_kind = 'file', image_file_name = NULL, image_mime = NULL, "
        "image_width = NULL, image_height = NULL, image_byte_size = NULL, "
        "source_app_key = CASE WHEN ?7 THEN source_app_key ELSE ?2 END, "
        "source_app_label = CASE WHEN ?7 THEN source_app_label ELSE ?3 END, "
        "source_app_private = CASE WHEN ?7 THEN source_app_private ELSE ?4 END, last_copied_at = ?5 WHERE id = ?6");
    if (!statement) return storage::database_failure(std::move(statement.error()));
    // Values are bound by position: the timestamp is ?5, the id ?6 and the Keep flag ?7.
    auto bound = statement->bind_all(content, profile.app_key, profile.app_label, profile.private_, timestamp,
                                     *existing, profile.on_refresh == SourceOnRefresh::Keep);
    if (!bound) return storage::database_failure(std::move(bound.error()));
    if (auto ran = statement->run(); !ran) return storage::database_failure(std::move(ran.error()));
    // Without this delete the old path rows would remain next to the ones insert_file_items adds.
    auto clear = connection.prepare("DELETE FROM clipboard_file_items WHERE clipboard_item_id = ?1");
    if (!clear) return storage::database_failure(std::move(clear.error()));
    if (auto cleared = clear->bind_int64(1, *existing); !cleared) {
      return storage::database_failure(std::move(cleared.error()));
    }
    if (auto ran = clear->run(); !ran) return storage::database_failure(std::move(ran.error()));
    return *existing;
  }
  // ?6 stands twice, so a new item starts with created_at equal to last_copied_at.
  auto statement = connection.prepare(
      "INSERT INTO clipboard_items (content, content_hash, item_kind, image_file_name, image_mime, image_width, "
      "image_height, image_byte_size, source_app_key, source_app_label, source_app_private, created_at, "
      "last_copied_at) VALUES (?1, ?2, 'file', NULL, NULL, NULL, NULL, NULL, ?3, ?4, ?5, ?6, ?6)");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  auto bound = statement->bind_all(content, hash, profile.app_key, profile.app_label, profile.private_, timestamp);
  if (!bound) return storage::database_failure(std::move(bound.error()));
  if (auto ran = statement->run(); !ran) return storage::database_failure(std::move(ran.error()));
  // Has to be read before another insert on this connection replaces it, as adding the path rows
  // may do.
  return connection.last_insert_rowid();
}

}  // namespace

storage::RepositoryResult<SaveOutcome> save_file_paths(storage::ClipboardRepository& repository,
                                                       const std::vector<std::filesystem::path>& paths,
                                                       const std::optional<std::string>& source_app,
                                                       const std::optional<std::string>& source_app_name,
                                                       SourceOnRefresh on_refresh) {
  // Taken once at the start, so time spent in the checks or waiting for the lock does not move the
  // item's copy time.
  const std::string timestamp = core::now_rfc3339_ms(repository.clock());
  const core::PerfSpan span = core::start_perf_span("save_file_paths");
  if (paths.empty()) {
    log_save_outcome(span, "ignored_empty");
    return SaveOutcome::Ignored;
  }
  // The switch is the user's one choice about keeping file lists; it holds
  // whether or not the watcher could name the source application.
  auto enabled = read_store_bool_setting(repository, "file_history_enabled", false);
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  if (!*enabled) {
    log_save_outcome(span, "ignored_disabled");
    return SaveOutcome::Ignored;
  }
  // Like the other size caps: a list this long is no history a card can
  // show, and every listing would carry it whole.
  if (paths.size() > FILE_LIST_MAX_PATHS) {
    log_save_outcome(span, "ignored_size", {{"path_count", std::to_string(paths.size())}});
    return SaveOutcome::Ignored;
  }
  // There are three answers: an error, an empty profile when the copy is refused, or the source
  // profile to store with the item.
  auto profile = pass_source_gates(repository, source_app, std::nullopt, span, source_app_name);
  if (!profile) return std::unexpected(std::move(profile.error()));
  if (!*profile) return SaveOutcome::Ignored;
  (*profile)->on_refresh = on_refresh;
  const std::vector<CapturedFileItem> items = collect_file_item_metadata(paths);
  // Paths were given but none yielded an item; going on would store an entry with no files.
  if (items.empty()) {
    log_save_outcome(span, "ignored_invalid");
    return SaveOutcome::Ignored;
  }
  const std::string content = join_file_paths(items);
  const std::string hash = file_paths_content_hash(items);

  // The mutex is not held while the list is collected and hashed. From here it stays held through
  // the removal of pruned image files, which finish_retention_limit requires.
  auto guard = storage::lock_connection(repository);
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  auto saved = save_with_retention(connection, repository.images_dir(), [&]() -> storage::RepositoryResult<void> {
    // Lookup and write share a transaction that already has the write lock, so no other connection
    // can insert the same hash in between.
    auto existing = find_file_item_id_by_content_hash(connection, hash);
    if (!existing) return std::unexpected(std::move(existing.error()));
    auto id = write_file_item_row(connection, *existing, content, hash, **profile, timestamp);
    if (!id) return std::unexpected(std::move(id.error()));
    return insert_file_items(connection, *id, items);
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  // Reached only after the commit, so the log does not report a save that was rolled back.
  log_save_outcome(span, "saved", {{"item_count", std::to_string(items.size())}});
  return SaveOutcome::Saved;
}

}  // namespace marlovent::history
