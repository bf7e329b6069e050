/*
 * Turns raw title, note and tag text into the bounded form a saved item keeps. A title is resolved
 * in steps: collection_item_title tries the given text, then a default drawn from the item's kind
 * and content, then a constant, so it has an answer even for blank input. Tags pass through one
 * loop that cleans, cuts and removes repeats before they are written out as JSON.
 */
#include "history/collection_rules.h"

#include <unordered_set>

#include "core/json.h"
#include "core/utf8.h"
#include "core/text_helpers.h"
#include "core/unicode_tables.h"

namespace marlovent::history {
namespace {

// Strips only the ends, so "##a#b#" becomes "a#b" and "###" becomes empty.
std::string trim_hashes(std::string_view tag) {
  while (!tag.empty() && tag.front() == '#') tag.remove_prefix(1);
  while (!tag.empty() && tag.back() == '#') tag.remove_suffix(1);
  return std::string(tag);
}

}  // namespace

std::optional<std::string> normalize_collection_title(std::string_view title) {
  std::string collapsed = core::collapse_whitespace(title);
  if (collapsed.empty()) return std::nullopt;
  return core::truncate_chars(collapsed, COLLECTION_TITLE_MAX_CHARS);
}

std::string normalize_collection_note(std::string_view note) {
  return core::truncate_chars(core::trim_unicode_whitespace(note), COLLECTION_NOTE_MAX_CHARS);
}

std::vector<std::string> normalize_collection_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (const auto& tag : tags) {
    // Only kept tags count towards the limit; blanks and repeats use up no place.
    if (kept.size() >= COLLECTION_TAG_MAX_COUNT) break;
    // Hashes go first so that the spaces they enclosed are collapsed too: "# work #" becomes "
    // work ", then "work".
    const std::string collapsed = core::collapse_whitespace(trim_hashes(tag));
    if (collapsed.empty()) continue;
    std::string cut = core::truncate_chars(collapsed, COLLECTION_TAG_MAX_CHARS);
    // Compared after the cut, so two tags that differ only past character 32 count as one.
    if (!seen.insert(core::unicode_lowercase(cut)).second) continue;
    kept.push_back(std::move(cut));
  }
  return kept;
}

storage::RepositoryResult<std::string> collection_tags_json(const std::vector<std::string>& tags) {
  try {
    // Indent -1 gives the compact form, and the strict handler throws on invalid UTF-8 instead of
    // replacing it, which the catch turns into an error value.
    return core::Json(tags).dump(-1, ' ', false, nlohmann::detail::error_handler_t::strict);
  } catch (const core::Json::exception& error) {
    return std::unexpected(storage::ClipboardRepositoryError::json(error.what()));
  }
}

std::optional<std::string> default_collection_item_title(ClipboardItemKind kind, std::string_view content,
                                                         const std::vector<HistoryFileItem>& file_items) {
  switch (kind) {
    case ClipboardItemKind::image: return std::string("Image");
    case ClipboardItemKind::file:
      if (file_items.empty()) return std::string("Files");
      return core::truncate_chars(file_items.front().file_name, COLLECTION_TITLE_MAX_CHARS);
    case ClipboardItemKind::text:
    case ClipboardItemKind::rich_text: {
      auto line = core::first_line_title(content);
      if (!line) return std::nullopt;
      return core::truncate_chars(*line, COLLECTION_TITLE_MAX_CHARS);
    }
  }
  return std::nullopt;
}

std::string collection_item_title(std::string_view title, ClipboardItemKind kind, std::string_view content,
                                  const std::vector<HistoryFileItem>& file_items) {
  if (auto given = normalize_collection_title(title)) return std::move(*given);
  if (auto fallback = default_collection_item_title(kind, content, file_items)) return std::move(*fallback);
  return std::string(COLLECTION_FALLBACK_TITLE);
}

}  // namespace marlovent::history
