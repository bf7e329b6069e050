/*
 * Turns a rich copy into a payload fit to save, and looks up stored items by content hash and
 * stored rich text by item id. Building is all or nothing: the plain text is checked first, then
 * the HTML and RTF parts go through checked_rich_text_part, and one failed check yields no
 * payload. The two queries report SQLite failures as database errors but differ on a missing row:
 * the hash lookup fails, while the payload read succeeds with nothing.
 */
#include "history/rich_text_payload.h"

#include "core/utf8.h"
#include "history/save_gate.h"
#include "storage/select_columns.h"

namespace marlovent::history {

using storage::database_failure;

// Only NULs at the ends go: a NUL before and after "<b>" is dropped, one in the middle stays. The
// result is a fresh string because text is just a view into part.
CheckedRichTextPart checked_rich_text_part(std::optional<std::string> part) {
  if (!part) return {};
  std::string_view text = *part;
  while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  // A part made up of NULs alone counts as absent, not as an error.
  if (text.empty()) return {};
  // Measured after trimming, so a part of exactly 2,097,152 bytes plus a closing NUL still passes.
  if (text.size() > RICH_TEXT_PART_MAX_BYTES) return {CheckedRichTextPart::State::TooLarge, {}};
  return {CheckedRichTextPart::State::Present, std::string(text)};
}

std::optional<RichTextPayload> build_rich_text_payload(RichTextClipboardContent content) {
  // Trimming serves this test only; plain_text is kept with its surrounding white space.
  if (core::trim_unicode_whitespace(content.plain_text).empty()) return std::nullopt;
  if (core::char_count(content.plain_text) > HISTORY_TEXT_MAX_CHARS) return std::nullopt;
  CheckedRichTextPart html = checked_rich_text_part(std::move(content.html));
  // One oversized part rejects the whole copy, even when the other part would fit.
  if (html.state == CheckedRichTextPart::State::TooLarge) return std::nullopt;
  CheckedRichTextPart rtf = checked_rich_text_part(std::move(content.rtf));
  if (rtf.state == CheckedRichTextPart::State::TooLarge) return std::nullopt;
  if (html.state == CheckedRichTextPart::State::Absent && rtf.state == CheckedRichTextPart::State::Absent) {
    return std::nullopt;
  }
  RichTextPayload payload;
  payload.plain_text = std::move(content.plain_text);
  if (html.state == CheckedRichTextPart::State::Present) payload.html_format = std::move(html.text);
  if (rtf.state == CheckedRichTextPart::State::Present) payload.rtf_content = std::move(rtf.text);
  return payload;
}

storage::RepositoryResult<std::int64_t> find_item_id_by_content_hash(storage::Connection& connection,
                                                                     std::string_view content_hash) {
  auto statement = connection.prepare("SELECT id FROM clipboard_items WHERE content_hash = ?1");
  if (!statement) return database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_text(1, content_hash); !bound) return database_failure(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return database_failure(std::move(row.error()));
  // No SQLite call has failed here, so the error is built by hand, with the code that SQLite's
  // step gives when no row is left.
  if (!*row) return database_failure(storage::SqliteError{101 /* SQLITE_DONE */, "query returned no row"});
  auto id = statement->get_int64(0);
  if (!id) return database_failure(std::move(id.error()));
  return *id;
}

storage::RepositoryResult<std::optional<RichTextPayload>> read_rich_text_payload(storage::Connection& connection,
                                                                                std::int64_t item_id) {
  constexpr std::string_view kRichTextSelect =
      "SELECT plain_text, html_format, rtf_content FROM clipboard_rich_text_items WHERE clipboard_item_id = ?1";
  // Column positions are looked up by name in the select text itself, so reordering the columns
  // there does not shift the reads below.
  constexpr storage::SelectColumns kRichText(kRichTextSelect);
  auto statement = connection.prepare(kRichTextSelect);
  if (!statement) return database_failure(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, item_id); !bound) return database_failure(std::move(bound.error()));
  auto row = statement->step();
  if (!row) return database_failure(std::move(row.error()));
  if (!*row) return std::optional<RichTextPayload>{};
  auto plain = statement->get_text(kRichText["plain_text"]);
  if (!plain) return database_failure(std::move(plain.error()));
  auto html = statement->get_optional_text(kRichText["html_format"]);
  if (!html) return database_failure(std::move(html.error()));
  auto rtf = statement->get_optional_text(kRichText["rtf_content"]);
  if (!rtf) return database_failure(std::move(rtf.error()));
  return std::optional<RichTextPayload>(RichTextPayload{std::move(*plain), std::move(*html), std::move(*rtf)});
}

}  // namespace marlovent::history
