/*
 * Builds one page of the image list from the saved and history tables and decodes the request that
 * asks for it. A request is decoded to optional fields, given defaults by with_defaults(), then
 * normalised and run by query_image_search_items(). That function reads the rows, removes
 * duplicates, filters, sorts by time and cuts the page. Filtering and sorting happen in memory, so
 * they see only the rows the two reads returned. The filter helpers compare against text that the
 * query function has already lower-cased.
 */
#include "imagelib/image_listing.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "core/text_helpers.h"
#include "core/time.h"
#include "core/unicode_tables.h"
#include "core/utf8.h"

namespace marlovent::imagelib {
namespace {

using storage::RepositoryResult;

// The order matters as well as the names: decode_field() treats positions 0 to 4 as strings, 5 as
// the limit and 6 as the offset, and the array form of the request relies on the same positions.
constexpr auto kRequestFields = core::keys_of<LibraryImageListRequest>();

// Makes option words tolerant of case and outer spaces, so " Saved " is read as "saved".
std::string word_of(std::string_view text) { return core::ascii_lower(core::trim_ascii_whitespace(text)); }

// Lengths count back from now, so "today" means the last 24 hours and not the calendar day. Other
// words, "all" among them, give no cutoff.
std::optional<std::int64_t> date_range_seconds(std::string_view range) {
  if (range == "today") return 86'400;
  if (range == "7d") return 604'800;
  if (range == "30d") return 2'592'000;
  return std::nullopt;
}

bool blank(const std::optional<std::string>& text) {
  return !text || core::trim_unicode_whitespace(*text).empty();
}

// The joined form is both searched and shown, so a query such as "cat, dog" can match across two
// neighbouring tags.
std::string joined(const std::vector<std::string>& tags) {
  std::string out;
  for (const auto& tag : tags) {
    if (!out.empty()) out += ", ";
    out += tag;
  }
  return out;
}

// UTF-8 continuation bytes have the top bits 10. In a character stored as E3 81 82, only the E3 is
// a boundary; the end of the text counts as one too.
bool is_boundary(std::string_view text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The OCR excerpt: 21 bytes before the hit to 32 bytes after it. A bound
// inside a character moves outwards, so the excerpt keeps whole characters
// and never loses a byte of the hit.
std::string ocr_excerpt(std::string_view ocr_text, std::string_view query) {
  const std::string t = core::collapse_whitespace(ocr_text);
  const std::string lowered = core::unicode_lowercase(t);
  const std::size_t p = lowered.find(query);
  // With no hit in the collapsed text there is nothing to centre on, so the excerpt is its
  // beginning.
  if (p == std::string::npos) return core::truncate_chars(t, 64);
  std::size_t start = std::min(p >= 21 ? p - 21 : 0, t.size());
  std::size_t end = std::min(p + query.size() + 32, t.size());
  while (start > 0 && !is_boundary(t, start)) --start;
  while (end < t.size() && !is_boundary(t, end)) ++end;
  std::string out;
  // At p = 21 the excerpt starts at byte 0 and nothing is cut; at p = 22 it would start at byte 1,
  // so the dots begin there.
  if (p >= 22) out += "...";
  out += t.substr(start, end - start);
  if (p + query.size() + 32 < t.size()) out += "...";
  return out;
}

// The time saved wins over the time copied, as in date_text(). A missing or unreadable date gives
// 0, which places the image after those with dates later than 1970.
std::int64_t time_key(const ImageSearchItem& item) {
  const auto& text = item.saved_at ? item.saved_at : item.copied_at;
  if (!text) return 0;
  return core::parse_rfc3339_ms(*text).value_or(0);
}

std::string date_text(const ImageSearchItem& item) {
  if (item.saved_at) return *item.saved_at;
  if (item.copied_at) return *item.copied_at;
  return {};
}

std::string field_error(std::string_view field, std::string_view expected, const core::Json& found) {
  return fmt::format("struct LibraryImageListRequest field `{}`: expected {}, found {}", field, expected,
                     core::found_word(found));
}

core::Expected<void, std::string> decode_field(std::size_t index, const core::Json& value,
                                              LibraryImageListRequest& request) {
  // An explicit null is the same as an absent field, so the default applies later.
  if (value.is_null()) return {};
  const std::string_view field = kRequestFields[index];
  if (index >= 5) {
    // An integer held as signed is accepted if it is not negative; a fraction or a number written
    // as 2.0 is refused.
    if (!(value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0))) {
      return std::unexpected(field_error(field, "a non-negative integer", value));
    }
    (index == 5 ? request.limit : request.offset) = value.get<std::uint64_t>();
    return {};
  }
  if (!value.is_string()) return std::unexpected(field_error(field, "a string", value));
  std::optional<std::string>* texts[] = {&request.source, &request.query, &request.app, &request.date_range,
                                         &request.detail_filter};
  *texts[index] = value.get<std::string>();
  return {};
}

}  // namespace

// Only absent fields take the defaults. A limit of 0 is kept here and raised to 1 when the page is
// cut.
ImageListQuery with_defaults(const LibraryImageListRequest& request) {
  ImageListQuery query;
  if (request.source) query.source = *request.source;
  if (request.query) query.query = *request.query;
  query.app = request.app;
  if (request.date_range) query.date_range = *request.date_range;
  if (request.detail_filter) query.detail_filter = *request.detail_filter;
  if (request.limit) query.limit = *request.limit;
  if (request.offset) query.offset = *request.offset;
  return query;
}

bool image_search_app_filter_matches(const ImageSearchItem& item, const std::optional<std::string>& app) {
  if (!app) return true;
  // Label and key are searched as one text, so either can match. `app` must already be
  // lower-cased, since only the item's side is lowered here.
  const std::string haystack = core::unicode_lowercase(item.source_app_label.value_or("") + " " +
                                                       item.source_app_key.value_or(""));
  return haystack.find(*app) != std::string::npos;
}

bool image_search_detail_filter_matches(const ImageSearchItem& item, std::string_view filter) {
  if (filter == "ai") return !blank(item.ai_title) || !blank(item.ai_summary) || !item.ai_tags.empty();
  if (filter == "tags") return !item.manual_tags.empty();
  if (filter == "ocr_has") return !blank(item.ocr_text);
  if (filter == "ocr_missing") return blank(item.ocr_text);
  if (filter == "ocr_failed") return item.status == "failed";
  if (filter == "unindexed") return item.status == "none";
  if (filter == "manual_note") return !blank(item.manual_note);
  // An unknown filter word, like "all", lets the image through instead of emptying the list.
  return true;
}

std::optional<std::string> image_search_match_reasons(const ImageSearchItem& item, std::string_view query) {
  struct Candidate {
    std::string_view label;
    std::optional<std::string> text;
  };
  const auto tag_text = [](const std::vector<std::string>& tags) {
    return tags.empty() ? std::nullopt : std::optional<std::string>(joined(tags));
  };
  // The order is the priority: the first text containing the query gives the reason, even if later
  // ones match too. The OCR text must stay at index 0, because the loop gives that position an
  // excerpt around the hit, while the others show their first 80 characters.
  const std::array<Candidate, 8> candidates = {{
      {"OCR一致", item.ocr_text},
      {"タイトル一致", item.manual_title},
      {"タグ一致", tag_text(item.manual_tags)},
      {"メモ一致", item.manual_note},
      {"AIタイトル一致", item.ai_title},
      {"AIタグ一致", tag_text(item.ai_tags)},
      {"アプリ一致", item.source_app_label},
      {"AI要約一致", item.ai_summary},
  }};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& candidate = candidates[i];
    if (!candidate.text) continue;
    if (core::unicode_lowercase(*candidate.text).find(query) == std::string::npos) continue;
    const std::string excerpt = i == 0 ? ocr_excerpt(*candidate.text, query)
                                       : core::truncate_chars(core::collapse_whitespace(*candidate.text), 80);
    return std::string(candidate.label) + ": " + excerpt;
  }
  return std::nullopt;
}

RepositoryResult<std::vector<ImageSearchItem>> query_image_search_items(
    storage::Connection& connection, const std::filesystem::path& images_dir,
    const std::filesystem::path& collection_images_dir, const ImageListQuery& request, std::int64_t now_ms) {
  const std::string source = word_of(request.source);
  // Any word other than these two, "all" included, leaves both flags false and reads both tables.
  const bool history_only = source == IMAGE_SOURCE_HISTORY;
  const bool saved_only = source == IMAGE_SOURCE_SAVED;

  std::vector<ImageSearchItem> records;
  std::unordered_set<std::string> saved_hashes;
  // Saved rows are read first so that their hashes are known when the history rows arrive.
  if (!history_only) {
    auto saved = read_saved_image_rows(connection, collection_images_dir, LIBRARY_SAVED_ROWS);
    if (!saved) return std::unexpected(std::move(saved.error()));
    for (auto& row : *saved) {
      if (row.image_hash) saved_hashes.insert(*row.image_hash);
      records.push_back(std::move(row.item));
    }
  }
  if (!saved_only) {
    auto history = read_history_image_rows(connection, images_dir, LIBRARY_HISTORY_ROWS);
    if (!history) return std::unexpected(std::move(history.error()));
    const bool both = !history_only;
    for (auto& row : *history) {
      // Rows without a hash cannot be compared and are kept. With history alone requested, nothing
      // is dropped, as no saved row is there to stand for the image.
      if (both && row.image_hash && saved_hashes.contains(*row.image_hash)) continue;
      records.push_back(std::move(row.item));
    }
  }

  const std::string text_query = core::unicode_lowercase(core::collapse_whitespace(request.query));
  std::optional<std::string> app;
  if (request.app) {
    std::string collapsed = core::collapse_whitespace(*request.app);
    // An application name of nothing but whitespace means no filter.
    if (!collapsed.empty()) app = core::unicode_lowercase(collapsed);
  }
  std::optional<std::string> cutoff;
  if (const auto seconds = date_range_seconds(word_of(request.date_range))) {
    // With now_ms = 1,000,000,000 and "7d", the cutoff is 1,000,000,000 - 604,800 * 1000 =
    // 395,200,000 ms, written as text to compare with the stored dates.
    cutoff = core::format_rfc3339_ms(now_ms - *seconds * 1000);
  }
  const std::string detail = word_of(request.detail_filter);

  std::vector<ImageSearchItem> kept;
  for (auto& record : records) {
    if (!image_search_app_filter_matches(record, app)) continue;
    // An image without a date has empty text, which sorts before the cutoff, so any date range
    // leaves it out.
    if (cutoff && date_text(record) < *cutoff) continue;
    if (!image_search_detail_filter_matches(record, detail)) continue;
    // The text search comes last, so its lower-casing is spent only on images that passed the
    // cheaper tests. Without a query no reason is set here.
    if (!text_query.empty()) {
      auto reason = image_search_match_reasons(record, text_query);
      if (!reason) continue;
      record.match_reason = std::move(reason);
    }
    kept.push_back(std::move(record));
  }

  std::vector<std::pair<std::int64_t, std::size_t>> order;
  order.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) order.emplace_back(time_key(kept[i]), i);
  // Sorting keys with indexes avoids moving whole items about. Being stable, it keeps read order
  // for equal times, so a saved image comes before a history image of the same time.
  std::ranges::stable_sort(order, [](const auto& a, const auto& b) { return a.first > b.first; });

  // A limit of 0 becomes 1 and 1,000 becomes 300. An offset past the last image gives an empty
  // page, not an error.
  const std::uint64_t limit = std::clamp<std::uint64_t>(request.limit, 1, LIBRARY_MAX_LIMIT);
  const std::uint64_t offset = std::min(request.offset, LIBRARY_MAX_OFFSET);
  std::vector<ImageSearchItem> page;
  for (std::uint64_t i = offset; i < order.size() && page.size() < limit; ++i) {
    // Each index occurs once in `order`, so moving the item out is fine.
    page.push_back(std::move(kept[order[i].second]));
  }
  return page;
}

RepositoryResult<std::vector<ImageSearchItem>> list_image_search_items(storage::ClipboardRepository& repository,
                                                                       const ImageListQuery& query) {
  // The clock is read before waiting for the mutex, so the date cutoff counts from the call.
  // `guard` then lives until the listing has returned.
  const std::int64_t now_ms = repository.clock().unix_ms();
  auto guard = repository.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  return query_image_search_items(**guard, repository.images_dir(), repository.collection_images_dir(), query,
                                  now_ms);
}

RepositoryResult<std::optional<ImageSearchItem>> read_image_search_item(
    storage::Connection& connection, const std::filesystem::path& images_dir,
    const std::filesystem::path& collection_images_dir, std::string_view source_type, std::int64_t item_id) {
  ImageListQuery query;
  query.source = std::string(source_type);
  query.limit = LIBRARY_MAX_LIMIT;
  // The time 0 has no effect, because the default date range sets no cutoff.
  auto listed = query_image_search_items(connection, images_dir, collection_images_dir, query, 0);
  if (!listed) return std::unexpected(std::move(listed.error()));
  for (auto& item : *listed) {
    if (item.source_type == source_type && item.item_id == item_id) return std::optional(std::move(item));
  }
  // Not found is a success with an empty value, so callers can tell it from a failed read.
  return std::optional<ImageSearchItem>{};
}

}  // namespace marlovent::imagelib

marlovent::core::Expected<marlovent::imagelib::LibraryImageListRequest, marlovent::core::DecodeError>
marlovent::core::JsonDecode<marlovent::imagelib::LibraryImageListRequest>::decode(const Json& value) {
  using imagelib::LibraryImageListRequest;
  LibraryImageListRequest request;
  if (value.is_object()) {
    // Looping over the known names means that unknown keys are ignored. The first bad field ends
    // the decoding with its error.
    for (std::size_t i = 0; i < imagelib::kRequestFields.size(); ++i) {
      const auto found = value.find(imagelib::kRequestFields[i]);
      if (found == value.end()) continue;
      if (auto decoded = imagelib::decode_field(i, *found, request); !decoded) {
        return std::unexpected(DecodeError{decoded.error()});
      }
    }
    return request;
  }
  if (value.is_array()) {
    if (value.size() > imagelib::kRequestFields.size()) {
      return std::unexpected(DecodeError{fmt::format(
          "invalid length {}, expected struct LibraryImageListRequest with at most 7 elements", value.size())});
    }
    // Elements are taken by position and missing trailing ones stay unset: ["saved", null, "x"]
    // sets the source and the application and leaves the query absent.
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto decoded = imagelib::decode_field(i, value[i], request); !decoded) {
        return std::unexpected(DecodeError{decoded.error()});
      }
    }
    return request;
  }
  return std::unexpected(expected_found("struct LibraryImageListRequest", value));
}
