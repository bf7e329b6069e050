/*
 * Decides whether a name has the exact form of a managed image file and builds paths from names
 * that pass. The path functions apply that check first, and since an accepted name holds no
 * separator, the result stays directly inside the given folder.
 */
#include "images/managed_images.h"

#include <string>
#include <system_error>

namespace marlovent::images {
namespace {

constexpr std::string_view kPrefix = "image_";
constexpr std::string_view kSuffix = ".png";
constexpr std::size_t kHexDigits = 64;

// Compares plain ranges, so the locale has no influence.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool is_managed_image_file_name(std::string_view name) {
  // 6 + 64 + 4 = 74 bytes. With the length fixed first, the text between prefix and suffix is
  // exactly the 64 digits.
  if (name.size() != kPrefix.size() + kHexDigits + kSuffix.size()) return false;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  for (const char c : name.substr(kPrefix.size(), kHexDigits)) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

std::optional<std::filesystem::path> managed_image_path(const std::filesystem::path& folder, std::string_view name) {
  if (!is_managed_image_file_name(name)) return std::nullopt;
  return folder / std::string(name);
}

std::optional<std::filesystem::path> thumbnail_path(const std::filesystem::path& images_dir, std::string_view name) {
  if (!is_managed_image_file_name(name)) return std::nullopt;
  return images_dir / THUMBNAILS_DIR_NAME / std::string(name);
}

std::optional<std::filesystem::path> existing_thumbnail_path(const std::filesystem::path& images_dir,
                                                             std::string_view name) {
  auto path = thumbnail_path(images_dir, name);
  if (!path) return std::nullopt;
  std::error_code error;
  // Does not follow links, so even a dangling link counts as existing.
  const auto status = std::filesystem::symlink_status(*path, error);
  if (error || status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  return path;
}

std::string_view default_image_mime() { return DEFAULT_IMAGE_MIME; }

// The hash is not checked here; the result is a managed name only for 64 hex digits.
std::string managed_image_file_name(std::string_view hash_hex) {
  return std::string(kPrefix) + std::string(hash_hex) + std::string(kSuffix);
}

}  // namespace marlovent::images
