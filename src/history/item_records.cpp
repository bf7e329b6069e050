/*
 * Converts the item kind between its enum, its database text and its JSON word, and encodes the
 * history records as JSON. The record encodings follow the describe lists in the header, while the
 * two parsers spell the words out here, so a new kind has to be added in both places.
 */
#include "history/item_records.h"

namespace marlovent::history {

std::string_view item_kind_text(ClipboardItemKind kind) { return core::word_of(kind); }

// A row with an unexpected kind still gets a usable one: "Image" with a capital falls through to
// text.
ClipboardItemKind item_kind_from_db(std::string_view text) {
  if (text == "image") return ClipboardItemKind::image;
  if (text == "file") return ClipboardItemKind::file;
  if (text == "rich_text") return ClipboardItemKind::rich_text;
  return ClipboardItemKind::text;
}

std::optional<ClipboardItemKind> item_kind_from_word(std::string_view word) {
  if (word == "text") return ClipboardItemKind::text;
  if (word == "image") return ClipboardItemKind::image;
  if (word == "file") return ClipboardItemKind::file;
  if (word == "rich_text") return ClipboardItemKind::rich_text;
  return std::nullopt;
}

// An unknown string is quoted in the error; a value of another type, such as 3 or null, gets the
// shorter message.
core::Expected<ClipboardItemKind, std::string> item_kind_from_json(const core::Json& value) {
  if (value.is_string()) {
    const auto& word = value.get_ref<const std::string&>();
    if (auto kind = item_kind_from_word(word)) return *kind;
    return std::unexpected("unknown variant `" + word + "`, expected one of `text`, `image`, `file`, `rich_text`");
  }
  return std::unexpected(std::string("expected one of `text`, `image`, `file`, `rich_text`"));
}

core::Json to_json_value(ClipboardItemKind kind) { return std::string(item_kind_text(kind)); }

core::Json to_json_value(const HistoryFileItem& item) { return core::encode_record(item); }

core::Json to_json_value(const HistoryItem& item) { return core::encode_record(item); }

core::Json to_json_value(const HistoryImageInfo& info) { return core::encode_record(info); }

core::Json to_json_value(const RichTextSummary& summary) { return core::encode_record(summary); }

core::Json to_json_value(const HistoryItemDetail& detail) { return core::encode_record(detail); }

}  // namespace marlovent::history
