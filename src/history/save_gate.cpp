/*
 * Decides whether a clipboard copy may be stored, and writes the item row for textual ones.
 * pass_source_gates resolves the source application to a profile, stops if that profile says
 * ignore, and then asks the privacy rules; a copy that passes gets its profile back, whose key,
 * label and private flag upsert_textual_item later puts in the row. Functions that take a
 * repository lock it themselves and must not be called with the lock held, while
 * upsert_textual_item works on a connection its caller has already locked. An ignored copy is an
 * empty optional, kept apart from an error.
 */
#include "history/save_gate.h"

#include "privacy/app_keys.h"
#include "history/app_profiles.h"
#include "history/privacy_rules.h"
#include "core/utf8.h"
#include "history/store_settings.h"
#include "core/text_helpers.h"

namespace marlovent::history {
namespace {

// Removes whole runs of quotes at either end, balanced or not, so ""a" gives a, while quotes
// inside the text stay. The result is a view into the caller's text and must not outlive it.
std::string_view strip_double_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

}  // namespace

storage::RepositoryResult<bool> read_bool_setting(storage::ClipboardRepository& repository) {
  return read_store_bool_setting(repository, "privacy_protection_enabled", true);
}

std::string derive_source_app_label(std::string_view source_app, std::string_view app_key) {
  std::string_view text = strip_double_quotes(core::trim_unicode_whitespace(source_app));
  // Both separators count on every platform: "C:\Tools\Foo.exe" in quotes is Foo.exe after this
  // step and Foo after the next. A path ending in a separator leaves nothing, so the key becomes
  // the label.
  if (const auto separator = text.find_last_of("\\/"); separator != std::string_view::npos) {
    text = text.substr(separator + 1);
  }
  // Only these two spellings match, so Foo.Exe keeps its ending. A bare .exe becomes empty and
  // falls back to the key.
  if (text.size() > 3 && (text.ends_with(".exe") || text.ends_with(".EXE"))) text.remove_suffix(4);
  // Cutting the path and the ending can expose new blanks or quotes, as in "Foo .exe", which is
  // "Foo " at this point.
  text = strip_double_quotes(core::trim_unicode_whitespace(text));
  if (text.empty()) text = app_key;
  return core::truncate_chars(text, SOURCE_APP_LABEL_MAX_CHARS);
}

storage::RepositoryResult<SourceAppProfile> resolve_app_clipboard_profile(
    storage::ClipboardRepository& repository, const std::optional<std::string>& source_app,
    const std::optional<std::string>& source_app_name) {
  if (!source_app) return SourceAppProfile{};
  std::string key = privacy::normalize_app_key(*source_app);
  if (key.empty()) return SourceAppProfile{};
  std::optional<settings::AppClipboardProfile> profile;
  {
    // The guard lives only in this block, so the store is free again before the label is worked
    // out; the profile is moved out to outlive it.
    auto guard = repository.lock();
    if (!guard) return std::unexpected(std::move(guard.error()));
    auto found = history::find_app_clipboard_profile(**guard, key);
    if (!found) return std::unexpected(std::move(found.error()));
    profile = std::move(*found);
  }
  SourceAppProfile resolved;
  // A stored profile wins over the name the desktop gave, and only here can the private and ignore
  // flags become true.
  if (profile) {
    resolved.app_label = profile->app_label;
    resolved.private_ = profile->behavior == settings::AppClipboardBehavior::Private;
    resolved.ignore = profile->behavior == settings::AppClipboardBehavior::Ignore;
  } else if (const std::string_view name = source_app_name ? core::trim_unicode_whitespace(*source_app_name) : "";
             !name.empty()) {
    resolved.app_label = core::truncate_chars(name, SOURCE_APP_LABEL_MAX_CHARS);
  } else {
    resolved.app_label = derive_source_app_label(*source_app, key);
  }
  // Moved last, because the label fallback above still reads the key.
  resolved.app_key = std::move(key);
  return resolved;
}

storage::RepositoryResult<std::optional<std::string>> pinned_at_by_content_hash(
    storage::ClipboardRepository& repository, std::string_view content_hash) {
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto statement = (*guard)->prepare("SELECT pinned_at FROM clipboard_items WHERE content_hash = ?1");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_text(1, content_hash); !bound) {
    return storage::database_failure(std::move(bound.error()));
  }
  auto row = statement->step();
  if (!row) return storage::database_failure(std::move(row.error()));
  // A missing row and a NULL pinned_at both end as an empty optional, so callers cannot tell the
  // two apart.
  if (!*row) return std::optional<std::string>{};
  auto pinned = statement->get_optional_text(0);
  if (!pinned) return storage::database_failure(std::move(pinned.error()));
  return std::move(*pinned);
}

void log_save_outcome(const core::PerfSpan& span, std::string_view outcome, core::PerfFields fields) {
  fields.insert(fields.begin(), {"outcome", std::string(outcome)});
  core::finish_perf_span(span, std::move(fields));
}

storage::RepositoryResult<void> upsert_textual_item(storage::Connection& connection, std::string_view content,
                                                    std::string_view content_hash, std::string_view item_kind,
                                                    const SourceAppProfile& profile, std::string_view timestamp) {
  // In the CASE arms a bare column name is the stored row's value and excluded is the new one, so
  // ?8 set to true leaves the three source fields as they were. It matters only on a conflict: a
  // first insert takes the given source either way. ?7 fills both times on insert, but an update
  // moves only last_copied_at.
  auto statement = connection.prepare(
      "INSERT INTO clipboard_items (content, content_hash, item_kind, image_file_name, image_mime, image_width, "
      "image_height, image_byte_size, source_app_key, source_app_label, source_app_private, created_at, "
      "last_copied_at) VALUES (?1, ?2, ?3, NULL, NULL, NULL, NULL, NULL, ?4, ?5, ?6, ?7, ?7) "
      "ON CONFLICT(content_hash) DO UPDATE SET content = excluded.content, item_kind = excluded.item_kind, "
      "image_file_name = NULL, image_mime = NULL, image_width = NULL, image_height = NULL, "
      "image_byte_size = NULL, "
      "source_app_key = CASE WHEN ?8 THEN source_app_key ELSE excluded.source_app_key END, "
      "source_app_label = CASE WHEN ?8 THEN source_app_label ELSE excluded.source_app_label END, "
      "source_app_private = CASE WHEN ?8 THEN source_app_private ELSE excluded.source_app_private END, "
      "last_copied_at = excluded.last_copied_at");
  if (!statement) return storage::database_failure(std::move(statement.error()));
  // The arguments follow the numbering ?1 to ?8; a change in the SQL must be matched here.
  auto bound = statement->bind_all(content, content_hash, item_kind, profile.app_key, profile.app_label,
                                   profile.private_, timestamp, profile.on_refresh == SourceOnRefresh::Keep);
  if (!bound) return storage::database_failure(std::move(bound.error()));
  if (auto ran = statement->run(); !ran) return storage::database_failure(std::move(ran.error()));
  return {};
}

storage::RepositoryResult<std::optional<SourceAppProfile>> pass_source_gates(
    storage::ClipboardRepository& repository, const std::optional<std::string>& source_app,
    std::optional<std::string_view> text, const core::PerfSpan& span, const std::optional<std::string>& source_app_name) {
  auto profile = resolve_app_clipboard_profile(repository, source_app, source_app_name);
  if (!profile) return std::unexpected(std::move(profile.error()));
  if (profile->ignore) {
    log_save_outcome(span, "ignored_app_profile");
    return std::nullopt;
  }
  // Held as a result, not a plain bool, so that both branches share the error check below. With
  // protection off, an image or file list keeps false and passes.
  storage::RepositoryResult<bool> ignore = false;
  if (text) {
    ignore = history::should_ignore_for_privacy(repository, *text, source_app);
  } else {
    auto protection = read_bool_setting(repository);
    if (!protection) return std::unexpected(std::move(protection.error()));
    if (*protection) ignore = history::is_excluded_source_app(repository, source_app);
  }
  if (!ignore) return std::unexpected(std::move(ignore.error()));
  if (*ignore) {
    log_save_outcome(span, "ignored_privacy");
    return std::nullopt;
  }
  return std::move(*profile);
}

}  // namespace marlovent::history
