#pragma once

// The records in which the history store hands stored items to the rest of
// the program and, as JSON, to the page. They are plain values built on each
// read; nothing reads them back from JSON except the item kind.

#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace marlovent::history {

enum class ClipboardItemKind {
  text,
  image,
  file,
  rich_text,
};

// "text", "image", "file", "rich_text".
std::string_view item_kind_text(ClipboardItemKind kind);
// The database form is read leniently: exactly "image", "file" and
// "rich_text" give those kinds, every other text (letter case included) text.
ClipboardItemKind item_kind_from_db(std::string_view text);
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

// Each writes every field, in declared order, null for absent, [] for empty.
core::Json to_json_value(const HistoryFileItem& item);
core::Json to_json_value(const HistoryItem& item);
core::Json to_json_value(const HistoryImageInfo& info);
core::Json to_json_value(const RichTextSummary& summary);
core::Json to_json_value(const HistoryItemDetail& detail);

}  // namespace marlovent::history
