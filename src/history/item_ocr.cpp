/*
 * Writes and clears the OCR result of image rows, one UPDATE per call. Each statement also tests
 * item_kind, so an id of another kind changes nothing and is no error. A result with text replaces
 * all four columns, while one without leaves ocr_text out of its SET list.
 */
#include "history/item_ocr.h"

#include "history/store_queries.h"

namespace marlovent::history {

storage::RepositoryResult<std::uint64_t> store_image_item_ocr(storage::Connection& connection, std::int64_t id,
                                                              std::optional<std::string_view> text,
                                                              std::string_view status,
                                                              const std::optional<std::string>& error,
                                                              std::string_view now) {
  if (text) {
    return execute_counting(connection,
                            "UPDATE clipboard_items SET ocr_text = ?1, ocr_status = ?2, ocr_error = NULL, "
                            "ocr_updated_at = ?3 WHERE id = ?4 AND item_kind = 'image'",
                            *text, status, now, id);
  }
  return execute_counting(connection,
                          "UPDATE clipboard_items SET ocr_status = ?1, ocr_error = ?2, ocr_updated_at = ?3 "
                          "WHERE id = ?4 AND item_kind = 'image'",
                          status, error, now, id);
}

storage::RepositoryResult<void> clear_image_item_ocr(storage::Connection& connection, std::optional<std::int64_t> id) {
  constexpr std::string_view kClear =
      "UPDATE clipboard_items SET ocr_text = NULL, ocr_status = NULL, ocr_error = NULL, ocr_updated_at = NULL "
      "WHERE item_kind = 'image'";
  // kClear already ends in a WHERE clause, so a single id only adds one more condition to it.
  auto cleared = id ? execute_counting(connection, std::string(kClear) + " AND id = ?1", *id)
                    : execute_counting(connection, kClear);
  // The count of rows is dropped here: an id that matches no image row is reported as success.
  if (!cleared) return std::unexpected(std::move(cleared.error()));
  return {};
}

}  // namespace marlovent::history
