/*
 * Pure checks on links and paths that backends run before they start a program; nothing here
 * touches the disk or the network.
 */
#include "platform/shell_open.h"

#include "core/utf8.h"

namespace marlovent::platform {

namespace {

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && core::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

}  // namespace

bool is_openable_url(std::string_view url) {
  std::string_view rest;
  if (starts_with_ascii_ci(url, "https://")) {
    rest = url.substr(8);
  } else if (starts_with_ascii_ci(url, "http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  if (rest.empty() || rest.front() == '/') return false;
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    // Compared unsigned, so UTF-8 bytes from 0x80 up pass instead of counting as negative.
    if (b <= 0x20 || b == 0x7F) return false;
  }
  return true;
}

bool is_passable_path(const std::filesystem::path& path) {
  const auto& native = path.native();
  return !native.empty() && native.find('\0') == std::string::npos;
}

}  // namespace marlovent::platform
