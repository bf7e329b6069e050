/*
 * Saves a copy that carries HTML or RTF beside its plain text, as an item row plus a linked row
 * holding the formats. save_rich_text hands over to save_text when the setting is off or no
 * payload can be built; otherwise it passes the source gates, hashes the payload and writes both
 * rows under one lock. Both handovers happen before that lock is taken, as save_text takes the
 * store's mutex itself.
 */
#include "core/text_helpers.h"
#include "core/time.h"
#include "core/utf8.h"
#include "history/content_hash.h"
#include "history/retention.h"
#include "history/save_pipelines.h"
#include "history/store_settings.h"

namespace marlovent::history {
namespace {

// Keeps one format row per item, replacing every format column on a conflict. The item row must be
// written first, since its id is the key.
storage::RepositoryResult<void> upsert_rich_row(storage::Connection& connection, std::int64_t item_id,
                                                const RichTextPayload& payload) {
  auto statement = connection.prepare(
      "INSERT INTO clipboard_rich_text_items (clipboard_item_id, plain_text, html_format, rtf_content, "
      "html_byte_size, rtf_byte_size) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
      "ON CONFLICT(clipboard_item_id) DO UPDATE SET plain_text = excluded.plain_text, "
      "html_format = excluded.html_format, rtf_content = excluded.rtf_content, "
      "html_byte_size = excluded.html_byte_size, rtf_byte_size = excluded.rtf_byte_size");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  // A missing format is stored with size 0, as an empty one would be; the optional itself is bound
  // separately.
  const std::size_t html_size = payload.html_format ? payload.html_format->size() : 0;
  const std::size_t rtf_size = payload.rtf_content ? payload.rtf_content->size() : 0;
  auto bound = statement->bind_all(item_id, payload.plain_text, payload.html_format, payload.rtf_content, html_size,
                                   rtf_size);
  if (!bound) return storage::database_failure(std::move(bound.error()));
  if (auto ran = statement->run(); !ran) return storage::database_failure(std::move(ran.error()));
  return {};
}

}  // namespace

storage::RepositoryResult<SaveOutcome> save_rich_text(storage::ClipboardRepository& repository,
                                                      RichTextClipboardContent content,
                                                      const std::optional<std::string>& source_app,
                                                      const std::optional<std::string>& source_app_name,
                                                      SourceOnRefresh on_refresh) {
  auto enabled = read_store_bool_setting(repository, "rich_text_history_enabled", true);
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  // Taken once, before any branch, so that a fallback to save_text records the same copy time as a
  // rich save would.
  const std::string timestamp = core::now_rfc3339_ms(repository.clock());
  if (!*enabled) return save_text(repository, content.plain_text, source_app, timestamp, source_app_name, on_refresh);

  const core::PerfSpan span = core::start_perf_span("save_rich_text");
  // Text of only whitespace is refused, whatever formats come with it. The limit counts
  // characters, not bytes: 50,000 pass and 50,001 do not.
  if (core::trim_unicode_whitespace(content.plain_text).empty() ||
      core::char_count(content.plain_text) > HISTORY_TEXT_MAX_CHARS) {
    log_save_outcome(span, "ignored_empty");
    return SaveOutcome::Ignored;
  }
  auto profile = pass_source_gates(repository, source_app, content.plain_text, span, source_app_name);
  if (!profile) return std::unexpected(std::move(profile.error()));
  if (!*profile) return SaveOutcome::Ignored;
  (*profile)->on_refresh = on_refresh;
  // Copied before content is moved into the payload builder, because the fallback below still
  // needs the text.
  const std::string plain_text = content.plain_text;
  auto payload = build_rich_text_payload(std::move(content));
  if (!payload) {
    log_save_outcome(span, "fallback_text");
    return save_text(repository, plain_text, source_app, timestamp, source_app_name, on_refresh);
  }
  // The formats go into the hash along with the text, so it is taken from the finished payload,
  // the same values that are stored.
  const std::string hash = rich_text_content_hash(payload->plain_text, payload->html_format, payload->rtf_content);

  auto guard = storage::lock_connection(repository);
  if (!guard) return std::unexpected(std::move(guard.error()));
  storage::Connection& connection = **guard;
  auto saved = save_with_retention(connection, repository.images_dir(), [&]() -> storage::RepositoryResult<void> {
    if (auto written = upsert_textual_item(connection, payload->plain_text, hash, "rich_text", **profile, timestamp);
        !written) {
      return written;
    }
    // The id is looked up by hash because the upsert may have refreshed an existing row, in which
    // case SQLite's last inserted id would not be that row's.
    auto id = find_item_id_by_content_hash(connection, hash);
    if (!id) return std::unexpected(std::move(id.error()));
    return upsert_rich_row(connection, *id, *payload);
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  log_save_outcome(span, "saved",
                   {{"has_html", payload->html_format ? "true" : "false"},
                    {"has_rtf", payload->rtf_content ? "true" : "false"}});
  return SaveOutcome::Saved;
}

}  // namespace marlovent::history
