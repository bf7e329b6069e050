#pragma once

// The OCR columns of image history items (ocr_text, ocr_status, ocr_error,
// ocr_updated_at). The image library keeps its own index of OCR text; these
// are the only writes of the item's copy, so clipboard_items is written from
// this folder alone. The caller holds the store's mutex.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/clipboard_repository.h"

namespace marlovent::history {

// With `text` (a success) stores it with `status` and clears the error;
// without (a failure) keeps the text of the last success and records
// `status` and `error`. The rows changed: 0 when `id` is no image item.
storage::RepositoryResult<std::uint64_t> store_image_item_ocr(storage::Connection& connection, std::int64_t id,
                                                              std::optional<std::string_view> text,
                                                              std::string_view status,
                                                              const std::optional<std::string>& error,
                                                              std::string_view now);

// Empties the four columns of the image item `id` (none: of every image item).
storage::RepositoryResult<void> clear_image_item_ocr(storage::Connection& connection,
                                                     std::optional<std::int64_t> id);

}  // namespace marlovent::history
