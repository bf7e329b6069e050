#pragma once

// The tag lists of the image library (manual and generated tags of the
// image search index, a board item's own tags): at most 12 tags of at most
// 32 characters, no two equal after lower-casing, stored as a compact JSON
// array of strings.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace marlovent::imagelib {

inline constexpr std::size_t IMAGE_TAG_MAX_CHARS = 32;
inline constexpr std::size_t IMAGE_TAG_MAX_COUNT = 12;

// Collapsed, cut to 32 characters, the first of each lower-cased key,
// blank ones dropped, at most 12.
std::vector<std::string> normalize_image_search_tags(const std::vector<std::string>& tags);
// `first` unchanged with the tags of `second` whose key it lacks appended,
// until the list holds 12.
std::vector<std::string> merge_tag_lists(std::vector<std::string> first, const std::vector<std::string>& second);
// A JSON array of strings in stored order; anything else gives no tags.
std::vector<std::string> parse_tags_json(std::string_view text);
// The compact stored form, "[]" when empty.
std::string tags_json(const std::vector<std::string>& tags);

}  // namespace marlovent::imagelib
