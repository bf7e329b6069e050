#pragma once

// The records in which the history store hands stored items to the rest of
// the program and, as JSON, to the page. They are plain values built on each
// read; nothing reads them back from JSON except the item kind. Each lists
// its fields once, below; the encoders and the page's types follow that list.

#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record_fields.h"

namespace marlovent::history {

enum class ClipboardItemKind {
  text,
  image,
  file,
  rich_text,
};

constexpr auto describe(const ClipboardItemKind*) {
  return core::words<ClipboardItemKind, 4>("ClipboardItemKind", {{{ClipboardItemKind::text, "text"},
                                                                   {ClipboardItemKind::image, "image"},
                                                                   {ClipboardItemKind::file, "file"},
                                                                   {ClipboardItemKind::rich_text, "rich_text"}}});
}

std::string_view item_kind_text(ClipboardItemKind kind);
// The database form is read leniently: exactly "image", "file" and
// "rich_text" give those kinds, every other text (letter case included) text.
ClipboardItemKind item_kind_from_db(std::string_view text);
// Strictly one of the four texts, or none.
std::optional<ClipboardItemKind> item_kind_from_word(std::string_view word);
// The JSON form (backup entries) is read strictly: only the four texts; the
// error names them in order.
core::Expected<ClipboardItemKind, std::string> item_kind_from_json(const core::Json& value);

core::Json to_json_value(ClipboardItemKind kind);

// One file or folder of a file-list item (rows of clipboard_file_items, and
// of collection_file_items for board items).
struct HistoryFileItem {
  std::int64_t id = 0;
  std::string file_path;
  std::string file_name;
  std::optional<std::string> extension;
  bool is_directory = false;
  std::optional<std::int64_t> size_bytes;
  std::optional<bool> exists_at_last_check;
  std::int64_t position = 0;
};

// One history item as every list, search, pin and suggestion result carries
// it. The image paths and the three privacy fields are computed at each read
// from the running store's folder and settings; they are never stored.
struct HistoryItem {
  std::int64_t id = 0;
  ClipboardItemKind item_kind = ClipboardItemKind::text;
  std::string content;
  std::string content_hash;
  std::string created_at;
  std::string last_copied_at;
  std::optional<std::string> pinned_at;
  std::optional<std::string> image_file_path;
  std::optional<std::string> image_thumbnail_file_path;
  std::optional<std::int64_t> image_width;
  std::optional<std::int64_t> image_height;
  std::optional<std::int64_t> image_byte_size;
  std::optional<std::string> source_app_label;
  std::optional<std::string> source_app_key;
  bool source_app_private = false;
  std::vector<HistoryFileItem> file_items;
  std::optional<bool> rich_text_has_html;
  std::optional<bool> rich_text_has_rtf;
  std::optional<std::string> ocr_text;
  std::optional<std::string> ocr_status;
  std::optional<std::string> ocr_error;
  std::optional<std::string> ocr_updated_at;
  std::optional<std::string> local_ai_label;
  std::optional<std::string> local_ai_summary;
  std::vector<std::string> local_ai_keywords;
  std::optional<std::string> local_ai_status;
  std::optional<std::string> privacy_risk_reason;
  std::optional<std::string> privacy_masked_preview;
  bool privacy_masked = false;
};

// The image part of a detail.
struct HistoryImageInfo {
  std::optional<std::string> file_path;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> byte_size;
};

// The rich-text part of a detail; sizes are always filled by the store.
struct RichTextSummary {
  std::string plain_text;
  bool has_html = false;
  bool has_rtf = false;
  std::optional<std::int64_t> html_byte_size;
  std::optional<std::int64_t> rtf_byte_size;
};

// One item as the detail view and the local AI features read it.
struct HistoryItemDetail {
  std::int64_t id = 0;
  ClipboardItemKind item_kind = ClipboardItemKind::text;
  std::string content;
  std::string content_hash;
  std::string created_at;
  std::string last_copied_at;
  std::optional<std::string> pinned_at;
  std::optional<std::string> source_app_label;
  std::optional<std::string> source_app_key;
  bool source_app_private = false;
  std::optional<HistoryImageInfo> image;
  std::optional<RichTextSummary> rich_text;
  std::vector<HistoryFileItem> files;
  std::optional<std::string> ocr_text;
  std::optional<std::string> ocr_status;
  std::optional<std::string> ocr_error;
  std::optional<std::string> ocr_updated_at;
  std::optional<std::string> local_ai_label;
  std::optional<std::string> local_ai_summary;
  std::vector<std::string> local_ai_keywords;
  std::optional<std::string> local_ai_status;
  std::optional<std::string> local_ai_completed_at;
  std::optional<std::string> privacy_risk_reason;
  std::optional<std::string> privacy_masked_preview;
  bool privacy_masked = false;
};

// The field lists the JSON forms and the page's types are written from.
constexpr auto describe(const HistoryFileItem*) {
  return core::record(
      "HistoryFileItem",
      core::field("id", &HistoryFileItem::id),
      core::field("filePath", &HistoryFileItem::file_path),
      core::field("fileName", &HistoryFileItem::file_name),
      core::field("extension", &HistoryFileItem::extension),
      core::field("isDirectory", &HistoryFileItem::is_directory),
      core::field("sizeBytes", &HistoryFileItem::size_bytes),
      core::field("existsAtLastCheck", &HistoryFileItem::exists_at_last_check),
      core::field("position", &HistoryFileItem::position));
}

constexpr auto describe(const HistoryItem*) {
  return core::record(
      "HistoryItem",
      core::field("id", &HistoryItem::id),
      core::field("itemKind", &HistoryItem::item_kind),
      core::field("content", &HistoryItem::content),
      core::field("contentHash", &HistoryItem::content_hash),
      core::field("createdAt", &HistoryItem::created_at),
      core::field("lastCopiedAt", &HistoryItem::last_copied_at),
      core::field("pinnedAt", &HistoryItem::pinned_at),
      core::field("imageFilePath", &HistoryItem::image_file_path),
      core::field("imageThumbnailFilePath", &HistoryItem::image_thumbnail_file_path),
      core::field("imageWidth", &HistoryItem::image_width),
      core::field("imageHeight", &HistoryItem::image_height),
      core::field("imageByteSize", &HistoryItem::image_byte_size),
      core::field("sourceAppLabel", &HistoryItem::source_app_label),
      core::field("sourceAppKey", &HistoryItem::source_app_key),
      core::field("sourceAppPrivate", &HistoryItem::source_app_private),
      core::field("fileItems", &HistoryItem::file_items),
      core::field("richTextHasHtml", &HistoryItem::rich_text_has_html),
      core::field("richTextHasRtf", &HistoryItem::rich_text_has_rtf),
      core::field("ocrText", &HistoryItem::ocr_text),
      core::field("ocrStatus", &HistoryItem::ocr_status),
      core::field("ocrError", &HistoryItem::ocr_error),
      core::field("ocrUpdatedAt", &HistoryItem::ocr_updated_at),
      core::field("localAiLabel", &HistoryItem::local_ai_label),
      core::field("localAiSummary", &HistoryItem::local_ai_summary),
      core::field("localAiKeywords", &HistoryItem::local_ai_keywords),
      core::field("localAiStatus", &HistoryItem::local_ai_status),
      core::field("privacyRiskReason", &HistoryItem::privacy_risk_reason),
      core::field("privacyMaskedPreview", &HistoryItem::privacy_masked_preview),
      core::field("privacyMasked", &HistoryItem::privacy_masked));
}

constexpr auto describe(const HistoryImageInfo*) {
  return core::record(
      "HistoryImageInfo",
      core::field("filePath", &HistoryImageInfo::file_path),
      core::field("width", &HistoryImageInfo::width),
      core::field("height", &HistoryImageInfo::height),
      core::field("byteSize", &HistoryImageInfo::byte_size));
}

constexpr auto describe(const RichTextSummary*) {
  return core::record(
      "RichTextSummary",
      core::field("plainText", &RichTextSummary::plain_text),
      core::field("hasHtml", &RichTextSummary::has_html),
      core::field("hasRtf", &RichTextSummary::has_rtf),
      core::field("htmlByteSize", &RichTextSummary::html_byte_size),
      core::field("rtfByteSize", &RichTextSummary::rtf_byte_size));
}

constexpr auto describe(const HistoryItemDetail*) {
  return core::record(
      "HistoryItemDetail",
      core::field("id", &HistoryItemDetail::id),
      core::field("itemKind", &HistoryItemDetail::item_kind),
      core::field("content", &HistoryItemDetail::content),
      core::field("contentHash", &HistoryItemDetail::content_hash),
      core::field("createdAt", &HistoryItemDetail::created_at),
      core::field("lastCopiedAt", &HistoryItemDetail::last_copied_at),
      core::field("pinnedAt", &HistoryItemDetail::pinned_at),
      core::field("sourceAppLabel", &HistoryItemDetail::source_app_label),
      core::field("sourceAppKey", &HistoryItemDetail::source_app_key),
      core::field("sourceAppPrivate", &HistoryItemDetail::source_app_private),
      core::field("image", &HistoryItemDetail::image),
      core::field("richText", &HistoryItemDetail::rich_text),
      core::field("files", &HistoryItemDetail::files),
      core::field("ocrText", &HistoryItemDetail::ocr_text),
      core::field("ocrStatus", &HistoryItemDetail::ocr_status),
      core::field("ocrError", &HistoryItemDetail::ocr_error),
      core::field("ocrUpdatedAt", &HistoryItemDetail::ocr_updated_at),
      core::field("localAiLabel", &HistoryItemDetail::local_ai_label),
      core::field("localAiSummary", &HistoryItemDetail::local_ai_summary),
      core::field("localAiKeywords", &HistoryItemDetail::local_ai_keywords),
      core::field("localAiStatus", &HistoryItemDetail::local_ai_status),
      core::field("localAiCompletedAt", &HistoryItemDetail::local_ai_completed_at),
      core::field("privacyRiskReason", &HistoryItemDetail::privacy_risk_reason),
      core::field("privacyMaskedPreview", &HistoryItemDetail::privacy_masked_preview),
      core::field("privacyMasked", &HistoryItemDetail::privacy_masked));
}

// Each writes every field, in declared order, null for absent, [] for empty.
core::Json to_json_value(const HistoryFileItem& item);
core::Json to_json_value(const HistoryItem& item);
core::Json to_json_value(const HistoryImageInfo& info);
core::Json to_json_value(const RichTextSummary& summary);
core::Json to_json_value(const HistoryItemDetail& detail);

}  // namespace marlovent::history
