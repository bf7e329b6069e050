/*
 * Suggests a title, a summary and tags for an image by taking the first available source for each,
 * with no state kept between calls. generate_image_search_ai_draft calls
 * build_local_image_metadata_draft, which reads the record under the repository lock and hands it
 * to draft_for_image. A store failure and a missing image stay separate until the outermost call,
 * which turns both into message texts.
 */
#include "imagelib/metadata_draft.h"

#include "core/text_helpers.h"
#include "core/utf8.h"
#include "history/messages.h"
#include "imagelib/image_listing.h"
#include "imagelib/image_tags.h"
#include "imagelib/ocr_commands.h"

namespace marlovent::imagelib {
namespace {

// Limits only the quoted text; the fixed lead-in comes on top.
constexpr std::size_t kSummaryTextChars = 140;

// Needs both dimensions; with either one missing there is no text and the callers go on to their
// own fallback. 800 by 600 with the unit "px" gives "800x600px".
std::optional<std::string> size_of(const ImageSearchItem& image, std::string_view unit) {
  if (!image.image_width || !image.image_height) return std::nullopt;
  return std::to_string(*image.image_width) + "x" + std::to_string(*image.image_height) + std::string(unit);
}

}  // namespace

core::Json to_json_value(const ImageSearchAiDraft& draft) { return core::encode_record(draft); }

ImageSearchAiDraft draft_for_image(const ImageSearchItem& image) {
  ImageSearchAiDraft draft;
  std::string title;
  if (image.manual_title) {
    title = *image.manual_title;
  } else if (image.source_app_label) {
    title = *image.source_app_label;
  } else if (auto size = size_of(image, " の画像")) {
    title = *size;
  } else {
    title = "検索用画像メモ";
  }
  draft.title = core::truncate_chars(title, IMAGE_TITLE_MAX_CHARS);

  const auto& source = image.ocr_text ? image.ocr_text : image.manual_note;
  const std::string collapsed = source ? core::collapse_whitespace(*source) : std::string();
  if (!collapsed.empty()) {
    draft.summary = "画像内テキストまたはメモから作成した検索用説明: " + core::truncate_chars(collapsed, kSummaryTextChars);
  } else {
    draft.summary = size_of(image, "px").value_or("サイズ不明") + " の画像。必要に応じて内容を編集してください。";
  }

  // The order decides what survives: normalize_image_search_tags keeps the first of equal keys and
  // stops at 12, so manual tags win. A manual "OCR" drops the "ocr" added below, and 12 distinct
  // manual tags leave no room for the application label.
  std::vector<std::string> tags = image.manual_tags;
  if (image.source_app_label) tags.push_back(*image.source_app_label);
  if (image.ocr_text && !core::trim_unicode_whitespace(*image.ocr_text).empty()) tags.emplace_back("ocr");
  draft.tags = normalize_image_search_tags(tags);
  // Tested after normalization, because blank tags are dropped there and a non-empty input can
  // still end up empty.
  if (draft.tags.empty()) draft.tags.emplace_back("image");
  return draft;
}

storage::RepositoryResult<std::optional<ImageSearchAiDraft>> build_local_image_metadata_draft(
    storage::ClipboardRepository& repository, std::string_view source_type_text, std::int64_t item_id) {
  const std::string_view source_type = normalize_image_source_type(source_type_text);
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto image = read_image_search_item(**guard, repository.images_dir(), repository.collection_images_dir(),
                                      source_type, item_id);
  if (!image) return std::unexpected(std::move(image.error()));
  if (!*image) return std::optional<ImageSearchAiDraft>{};
  return std::optional(draft_for_image(**image));
}

core::Expected<ImageSearchAiDraft, std::string> generate_image_search_ai_draft(
    storage::ClipboardRepository& repository, const std::string& source_type, std::int64_t item_id) {
  auto draft = build_local_image_metadata_draft(repository, source_type, item_id);
  if (!draft) return std::unexpected(history::history_error_message(draft.error()));
  if (!*draft) return std::unexpected(image_not_found_error());
  return std::move(**draft);
}

}  // namespace marlovent::imagelib
