#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace marlovent::core {

// Titles and labels everywhere are cut on character boundaries, never mid
// character, and without an ellipsis: the interface adds its own.
std::string truncate_chars(std::string_view text, std::size_t max_chars);
std::string collapse_whitespace(std::string_view text);
std::optional<std::string> first_line_title(std::string_view text);

}  // namespace marlovent::core
