#pragma once

// The name rule every path to a history or board image passes through: a
// name that is not a managed image file name yields no path at all, so no
// text from the database or a backup can make the program read, show or
// delete a file outside the image folders.

#include <filesystem>
#include <optional>
#include <string_view>

namespace marlovent::images {

inline constexpr std::string_view DEFAULT_IMAGE_MIME = "image/png";
inline constexpr std::string_view THUMBNAILS_DIR_NAME = "thumbs";

// "image_" + 64 ASCII hex digits (either case) + ".png", 74 bytes.
bool is_managed_image_file_name(std::string_view name);

// folder / name, only for a managed name. The file is not opened.
std::optional<std::filesystem::path> managed_image_path(const std::filesystem::path& folder, std::string_view name);
// images folder / "thumbs" / name, only for a managed name.
std::optional<std::filesystem::path> thumbnail_path(const std::filesystem::path& images_dir, std::string_view name);
// thumbnail_path when something exists there (its metadata can be read).
std::optional<std::filesystem::path> existing_thumbnail_path(const std::filesystem::path& images_dir,
                                                             std::string_view name);

std::string_view default_image_mime();

// "image_" + hex + ".png".
std::string managed_image_file_name(std::string_view hash_hex);

}  // namespace marlovent::images
