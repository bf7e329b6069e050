#pragma once

// The byte layouts of clipboard blocks that both the desktop backends and the
// clipboard code read and write: the header of an "HTML Format" block and the
// DROPFILES block of a file list. Pure functions over bytes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlovent::codec {

// The number after `key` ("StartFragment:", "EndFragment:", ...) in the
// first 24 lines of a CF_HTML header; none when no line has a valid one.
std::optional<std::uint64_t> parse_cf_html_offset(std::string_view html, std::string_view key);

// The DROPFILES block of a list of paths (wide, UTF-16LE, double NUL);
// none when the list is empty or a path encodes to no UTF-16 unit.
std::optional<std::string> file_list_block(const std::vector<std::filesystem::path>& paths);
// The paths of a DROPFILES block, in order; none when it is malformed.
std::optional<std::vector<std::filesystem::path>> parse_file_list_block(std::string_view block);

}  // namespace marlovent::codec
