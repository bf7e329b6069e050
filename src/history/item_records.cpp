#include "history/item_records.h"

namespace marlovent::history {
namespace {

template <class T>
core::Json optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  return core::Json(*value);
}

core::Json string_list(const std::vector<std::string>& values) {
  core::Json out = core::Json::array();
  for (const auto& value : values) out.push_back(value);
  return out;
}

core::Json file_list(const std::vector<HistoryFileItem>& files) {
  core::Json out = core::Json::array();
  for (const auto& file : files) out.push_back(to_json_value(file));
  return out;
}

}  // namespace

std::string_view item_kind_text(ClipboardItemKind kind) {
  switch (kind) {
    case ClipboardItemKind::text: return "text";
    case ClipboardItemKind::image: return "image";
    case ClipboardItemKind::file: return "file";
    case ClipboardItemKind::rich_text: return "rich_text";
  }
  return "text";
}

ClipboardItemKind item_kind_from_db(std::string_view text) {
  if (text == "image") return ClipboardItemKind::image;
  if (text == "file") return ClipboardItemKind::file;
  if (text == "rich_text") return ClipboardItemKind::rich_text;
  return ClipboardItemKind::text;
}

core::Expected<ClipboardItemKind, std::string> item_kind_from_json(const core::Json& value) {
  if (value.is_string()) {
    const auto& word = value.get_ref<const std::string&>();
    if (word == "text") return ClipboardItemKind::text;
    if (word == "image") return ClipboardItemKind::image;
    if (word == "file") return ClipboardItemKind::file;
    if (word == "rich_text") return ClipboardItemKind::rich_text;
    return std::unexpected("unknown variant `" + word + "`, expected one of `text`, `image`, `file`, `rich_text`");
  }
  return std::unexpected(std::string("expected one of `text`, `image`, `file`, `rich_text`"));
}

core::Json to_json_value(ClipboardItemKind kind) { return std::string(item_kind_text(kind)); }

core::Json to_json_value(const HistoryFileItem& item) {
  core::Json out = core::Json::object();
  out["id"] = item.id;
  out["filePath"] = item.file_path;
  out["fileName"] = item.file_name;
  out["extension"] = optional_json(item.extension);
  out["isDirectory"] = item.is_directory;
  out["sizeBytes"] = optional_json(item.size_bytes);
  out["existsAtLastCheck"] = optional_json(item.exists_at_last_check);
  out["position"] = item.position;
  return out;
}

core::Json to_json_value(const HistoryItem& item) {
  core::Json out = core::Json::object();
  out["id"] = item.id;
  out["itemKind"] = to_json_value(item.item_kind);
  out["content"] = item.content;
  out["contentHash"] = item.content_hash;
  out["createdAt"] = item.created_at;
  out["lastCopiedAt"] = item.last_copied_at;
  out["pinnedAt"] = optional_json(item.pinned_at);
  out["imageFilePath"] = optional_json(item.image_file_path);
  out["imageThumbnailFilePath"] = optional_json(item.image_thumbnail_file_path);
  out["imageWidth"] = optional_json(item.image_width);
  out["imageHeight"] = optional_json(item.image_height);
  out["imageByteSize"] = optional_json(item.image_byte_size);
  out["sourceAppLabel"] = optional_json(item.source_app_label);
  out["sourceAppKey"] = optional_json(item.source_app_key);
  out["sourceAppPrivate"] = item.source_app_private;
  out["fileItems"] = file_list(item.file_items);
  out["richTextHasHtml"] = optional_json(item.rich_text_has_html);
  out["richTextHasRtf"] = optional_json(item.rich_text_has_rtf);
  out["ocrText"] = optional_json(item.ocr_text);
  out["ocrStatus"] = optional_json(item.ocr_status);
  out["ocrError"] = optional_json(item.ocr_error);
  out["ocrUpdatedAt"] = optional_json(item.ocr_updated_at);
  out["localAiLabel"] = optional_json(item.local_ai_label);
  out["localAiSummary"] = optional_json(item.local_ai_summary);
  out["localAiKeywords"] = string_list(item.local_ai_keywords);
  out["localAiStatus"] = optional_json(item.local_ai_status);
  out["privacyRiskReason"] = optional_json(item.privacy_risk_reason);
  out["privacyMaskedPreview"] = optional_json(item.privacy_masked_preview);
  out["privacyMasked"] = item.privacy_masked;
  return out;
}

core::Json to_json_value(const HistoryImageInfo& info) {
  core::Json out = core::Json::object();
  out["filePath"] = optional_json(info.file_path);
  out["width"] = optional_json(info.width);
  out["height"] = optional_json(info.height);
  out["byteSize"] = optional_json(info.byte_size);
  return out;
}

core::Json to_json_value(const RichTextSummary& summary) {
  core::Json out = core::Json::object();
  out["plainText"] = summary.plain_text;
  out["hasHtml"] = summary.has_html;
  out["hasRtf"] = summary.has_rtf;
  out["htmlByteSize"] = optional_json(summary.html_byte_size);
  out["rtfByteSize"] = optional_json(summary.rtf_byte_size);
  return out;
}

core::Json to_json_value(const HistoryItemDetail& detail) {
  core::Json out = core::Json::object();
  out["id"] = detail.id;
  out["itemKind"] = to_json_value(detail.item_kind);
  out["content"] = detail.content;
  out["contentHash"] = detail.content_hash;
  out["createdAt"] = detail.created_at;
  out["lastCopiedAt"] = detail.last_copied_at;
  out["pinnedAt"] = optional_json(detail.pinned_at);
  out["sourceAppLabel"] = optional_json(detail.source_app_label);
  out["sourceAppKey"] = optional_json(detail.source_app_key);
  out["sourceAppPrivate"] = detail.source_app_private;
  out["image"] = detail.image ? to_json_value(*detail.image) : core::Json(nullptr);
  out["richText"] = detail.rich_text ? to_json_value(*detail.rich_text) : core::Json(nullptr);
  out["files"] = file_list(detail.files);
  out["ocrText"] = optional_json(detail.ocr_text);
  out["ocrStatus"] = optional_json(detail.ocr_status);
  out["ocrError"] = optional_json(detail.ocr_error);
  out["ocrUpdatedAt"] = optional_json(detail.ocr_updated_at);
  out["localAiLabel"] = optional_json(detail.local_ai_label);
  out["localAiSummary"] = optional_json(detail.local_ai_summary);
  out["localAiKeywords"] = string_list(detail.local_ai_keywords);
  out["localAiStatus"] = optional_json(detail.local_ai_status);
  out["localAiCompletedAt"] = optional_json(detail.local_ai_completed_at);
  out["privacyRiskReason"] = optional_json(detail.privacy_risk_reason);
  out["privacyMaskedPreview"] = optional_json(detail.privacy_masked_preview);
  out["privacyMasked"] = detail.privacy_masked;
  return out;
}

}  // namespace marlovent::history
