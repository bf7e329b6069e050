#pragma once

// The store side of image OCR: where an image's file is, the stored text of
// a history image, and the four stores of an outcome (success or failure,
// history or library image) in `clipboard_items` and `image_search_index`.
// Each operation holds the store's mutex from its first statement to its
// read-back; the recognition itself runs between them without it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "history/item_records.h"
#include "imagelib/image_search_item.h"
#include "storage/clipboard_repository.h"

namespace marlovent::imagelib {

inline constexpr std::size_t OCR_ERROR_MAX_CHARS = 240;

// The file of a history image; none for a missing row, a NULL name, a name
// that is not a managed image file name, or a link or folder in its place.
// A missing file still has its path: the recognition reports it.
storage::RepositoryResult<std::optional<std::filesystem::path>> read_history_image_file_path(
    storage::ClipboardRepository& repository, std::int64_t item_id);
storage::RepositoryResult<std::optional<std::filesystem::path>> resolve_library_image_file_path(
    storage::ClipboardRepository& repository, std::string_view source_type, std::int64_t item_id);
storage::RepositoryResult<std::optional<std::string>> read_image_ocr_text(storage::ClipboardRepository& repository,
                                                                          std::int64_t item_id);

// Runs inside the caller's hold of the mutex.
storage::RepositoryResult<void> upsert_image_search_ocr_row(storage::Connection& connection,
                                                            std::string_view source_type, std::int64_t item_id,
                                                            const std::optional<std::string>& text,
                                                            std::string_view status,
                                                            const std::optional<std::string>& error,
                                                            std::string_view now);

storage::RepositoryResult<history::HistoryItem> store_history_image_ocr_text(storage::ClipboardRepository& repository,
                                                                             std::int64_t item_id,
                                                                             std::string_view text);
storage::RepositoryResult<history::HistoryItem> store_history_image_ocr_failure(
    storage::ClipboardRepository& repository, std::int64_t item_id, std::string_view message);
storage::RepositoryResult<std::optional<ImageSearchItem>> store_library_image_ocr_text(
    storage::ClipboardRepository& repository, std::string_view source_type, std::int64_t item_id,
    std::string_view text);
storage::RepositoryResult<std::optional<ImageSearchItem>> store_library_image_ocr_failure(
    storage::ClipboardRepository& repository, std::string_view source_type, std::int64_t item_id,
    std::string_view message, bool skipped);

}  // namespace marlovent::imagelib
