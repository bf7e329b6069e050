/*
 * Cleans, merges and converts the tag lists of library images between vectors and the JSON text
 * stored in the database. Duplicates are found by lower-cased keys, while the first spelling met
 * is kept.
 */
#include "imagelib/image_tags.h"

#include <unordered_set>

#include "core/json.h"
#include "core/text_helpers.h"
#include "core/unicode_tables.h"

namespace marlovent::imagelib {

std::vector<std::string> normalize_image_search_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  std::unordered_set<std::string> keys;
  for (const auto& tag : tags) {
    const std::string collapsed = core::collapse_whitespace(tag);
    if (collapsed.empty()) continue;
    std::string cut = core::truncate_chars(collapsed, IMAGE_TAG_MAX_CHARS);
    // The key is made from the cut tag, so two long tags that differ only beyond the limit count
    // as one.
    if (!keys.insert(core::unicode_lowercase(cut)).second) continue;
    out.push_back(std::move(cut));
    if (out.size() >= IMAGE_TAG_MAX_COUNT) break;
  }
  return out;
}

// `first` is kept as it is, even when it is over the limit or holds duplicates.
std::vector<std::string> merge_tag_lists(std::vector<std::string> first, const std::vector<std::string>& second) {
  if (first.size() >= IMAGE_TAG_MAX_COUNT) return first;
  std::unordered_set<std::string> keys;
  for (const auto& tag : first) keys.insert(core::unicode_lowercase(tag));
  for (const auto& tag : second) {
    if (first.size() >= IMAGE_TAG_MAX_COUNT) break;
    if (!keys.insert(core::unicode_lowercase(tag)).second) continue;
    first.push_back(tag);
  }
  return first;
}

std::vector<std::string> parse_tags_json(std::string_view text) {
  auto parsed = core::parse_json(text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> out;
  out.reserve(parsed->size());
  for (const auto& element : *parsed) {
    // One element that is not a string discards the whole list: ["a", 1] gives no tags.
    if (!element.is_string()) return {};
    out.push_back(element.get<std::string>());
  }
  return out;
}

// An empty list becomes an empty JSON array and not NULL.
std::string tags_json(const std::vector<std::string>& tags) {
  core::Json array = core::Json::array();
  for (const auto& tag : tags) array.push_back(tag);
  return core::dump_json(array);
}

}  // namespace marlovent::imagelib
