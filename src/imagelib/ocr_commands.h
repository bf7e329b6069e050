#pragma once

// The four OCR commands of the image library: recognise a history image or
// a library image and store the outcome, copy or save a history image's
// stored text. An OCR failure is no command failure: it is stored on the
// image and answered in `errorMessage` beside the updated image.

#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>

#include "core/json.h"
#include "history/item_commands.h"
#include "history/item_records.h"
#include "imagelib/image_search_item.h"
#include "platform/clipboard.h"
#include "platform/ocr.h"
#include "storage/clipboard_repository.h"
#include "storage/settings_repository.h"
#include "core/record_fields.h"

namespace marlovent::imagelib {

struct ImageOcrResult {
  history::HistoryItem item;
  std::optional<std::string> text;
  std::optional<std::string> error_message;
};

constexpr auto describe(const ImageOcrResult*) {
  return core::record(
      "ImageOcrResult",
      core::field("item", &ImageOcrResult::item),
      core::field("text", &ImageOcrResult::text),
      core::field("errorMessage", &ImageOcrResult::error_message));
}
core::Json to_json_value(const ImageOcrResult& result);

struct LibraryImageOcrResult {
  ImageSearchItem item;
  std::optional<std::string> text;
  std::optional<std::string> error_message;
};

constexpr auto describe(const LibraryImageOcrResult*) {
  return core::record(
      "LibraryImageOcrResult",
      core::field("item", &LibraryImageOcrResult::item),
      core::field("text", &LibraryImageOcrResult::text),
      core::field("errorMessage", &LibraryImageOcrResult::error_message));
}
core::Json to_json_value(const LibraryImageOcrResult& result);

std::string image_not_found_error();

core::Expected<ImageOcrResult, std::string> run_image_ocr(storage::ClipboardRepository& repository,
                                                         platform::Ocr& ocr, std::int64_t id);
core::Expected<LibraryImageOcrResult, std::string> run_library_image_ocr(storage::ClipboardRepository& repository,
                                                                        storage::SettingsRepository& settings,
                                                                        platform::Ocr& ocr,
                                                                        const std::string& source_type,
                                                                        std::int64_t item_id);
core::Expected<void, std::string> copy_image_ocr_text(storage::ClipboardRepository& repository,
                                                     platform::Clipboard& clipboard, std::int64_t id);
core::Expected<history::SaveResult, std::string> save_image_ocr_text_as_history(
    storage::ClipboardRepository& repository, std::int64_t id);

}  // namespace marlovent::imagelib
