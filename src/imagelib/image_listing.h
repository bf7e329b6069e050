#pragma once

// The library's image list: both image tables read (at most 500 saved and
// 1,200 history rows), a history image that is also saved on a board shown
// once as the saved one, filtered by application, date, detail and a text
// query with the reason it matched, newest first, one page at a time.

#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <vector>

#include "core/json_decode.h"
#include "imagelib/image_search_item.h"
#include "storage/clipboard_repository.h"
#include "core/record_fields.h"

namespace marlovent::imagelib {

inline constexpr std::int64_t LIBRARY_SAVED_ROWS = 500;
inline constexpr std::int64_t LIBRARY_HISTORY_ROWS = 1200;
inline constexpr std::uint64_t LIBRARY_DEFAULT_LIMIT = 120;
inline constexpr std::uint64_t LIBRARY_MAX_LIMIT = 300;
inline constexpr std::uint64_t LIBRARY_MAX_OFFSET = 10'000;

// The command's argument as sent; every field may be absent.
struct LibraryImageListRequest {
  std::optional<std::string> source;
  std::optional<std::string> query;
  std::optional<std::string> app;
  std::optional<std::string> date_range;
  std::optional<std::string> detail_filter;
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> offset;
};

// The object form of the request (the reader also takes its array form).
constexpr auto describe(const LibraryImageListRequest*) {
  return core::record(
      "LibraryImageListRequest",
      core::field("source", &LibraryImageListRequest::source),
      core::field("query", &LibraryImageListRequest::query),
      core::field("app", &LibraryImageListRequest::app),
      core::field("dateRange", &LibraryImageListRequest::date_range),
      core::field("detailFilter", &LibraryImageListRequest::detail_filter),
      core::field("limit", &LibraryImageListRequest::limit),
      core::field("offset", &LibraryImageListRequest::offset));
}

// The request with its defaults applied.
struct ImageListQuery {
  std::string source = "all";
  std::string query{};
  std::optional<std::string> app{};
  std::string date_range = "all";
  std::string detail_filter = "all";
  std::uint64_t limit = LIBRARY_DEFAULT_LIMIT;
  std::uint64_t offset = 0;
};

ImageListQuery with_defaults(const LibraryImageListRequest& request);

// Takes the store's mutex for the whole listing.
storage::RepositoryResult<std::vector<ImageSearchItem>> list_image_search_items(
    storage::ClipboardRepository& repository, const ImageListQuery& query);

// The listing on a connection the caller holds; `now_ms` places the date cutoff.
storage::RepositoryResult<std::vector<ImageSearchItem>> query_image_search_items(
    storage::Connection& connection, const std::filesystem::path& images_dir,
    const std::filesystem::path& collection_images_dir, const ImageListQuery& query, std::int64_t now_ms);

// One image through the listing (its source's 300 newest only); the caller
// holds the mutex and passes a normalised source type.
storage::RepositoryResult<std::optional<ImageSearchItem>> read_image_search_item(
    storage::Connection& connection, const std::filesystem::path& images_dir,
    const std::filesystem::path& collection_images_dir, std::string_view source_type, std::int64_t item_id);

// The per-image tests, exposed for their own tests.
bool image_search_app_filter_matches(const ImageSearchItem& item, const std::optional<std::string>& app);
bool image_search_detail_filter_matches(const ImageSearchItem& item, std::string_view detail_filter);
// `query` is already collapsed and lower-cased and not empty.
std::optional<std::string> image_search_match_reasons(const ImageSearchItem& item, std::string_view query);

}  // namespace marlovent::imagelib

template <>
struct marlovent::core::JsonDecode<marlovent::imagelib::LibraryImageListRequest> {
  static std::string word() { return "LibraryImageListRequest"; }
  static core::Expected<imagelib::LibraryImageListRequest, DecodeError> decode(const Json& value);
};
