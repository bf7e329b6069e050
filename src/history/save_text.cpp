/*
 * Puts one piece of copied text into the history. Blank and over-long text is dropped first, then
 * the source gates decide, and only then is the text hashed and upserted under the repository
 * lock, with the retention step wrapped around the write. An ignored text is a normal outcome,
 * while storage failures travel back as errors.
 */
#include "core/text_helpers.h"
#include "core/time.h"
#include "core/utf8.h"
#include "history/content_hash.h"
#include "history/retention.h"
#include "history/save_pipelines.h"

namespace marlovent::history {

storage::RepositoryResult<SaveOutcome> save_text(storage::ClipboardRepository& repository, std::string_view text,
                                                 const std::optional<std::string>& source_app,
                                                 std::string_view copy_time,
                                                 const std::optional<std::string>& source_app_name,
                                                 SourceOnRefresh on_refresh) {
  const core::PerfSpan span = core::start_perf_span("save_text");
  // The limit counts characters, not bytes, and a text of exactly HISTORY_TEXT_MAX_CHARS still
  // passes. Trimming serves this test only: the text goes on with its outer whitespace.
  if (core::trim_unicode_whitespace(text).empty() || core::char_count(text) > HISTORY_TEXT_MAX_CHARS) {
    log_save_outcome(span, "ignored_empty");
    return SaveOutcome::Ignored;
  }
  auto profile = pass_source_gates(repository, source_app, text, span, source_app_name);
  if (!profile) return std::unexpected(std::move(profile.error()));
  // An empty inner optional means the gates refused the text, which is no error.
  if (!*profile) return SaveOutcome::Ignored;
  (*profile)->on_refresh = on_refresh;
  const std::string hash = content_hash_hex(text);

  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  // The upsert uses the guard already held.
  auto saved = save_with_retention(**guard, repository.images_dir(), [&]() -> storage::RepositoryResult<void> {
    return upsert_textual_item(**guard, text, hash, "text", **profile, copy_time);
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  log_save_outcome(span, "saved");
  return SaveOutcome::Saved;
}

storage::RepositoryResult<SaveOutcome> save_plain_text(storage::ClipboardRepository& repository,
                                                       std::string_view text) {
  const std::string now = core::now_rfc3339_ms(repository.clock());
  return save_text(repository, text, std::nullopt, now);
}

}  // namespace marlovent::history
