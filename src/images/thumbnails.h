#pragma once

// Thumbnails of history images: a reduced PNG in the "thumbs" subfolder of
// the images folder, named like its image.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "codec/png_codec.h"
#include "storage/clipboard_repository.h"

namespace marlovent::images {

inline constexpr std::uint32_t THUMBNAIL_MAX_WIDTH = 360;
inline constexpr std::uint32_t THUMBNAIL_MAX_HEIGHT = 240;

// The size a thumbnail of width × height gets: fitted into 360 × 240 (each
// side rounded half away from zero, at least 1), never enlarged.
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height);

// Triangle-filter resampling of RGBA pixels.
RgbaImage resize_rgba_triangle(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

// Writes the thumbnail (replacing one of that name); none for an unmanaged
// name or an empty image. Image or Io on failure.
storage::RepositoryResult<std::optional<std::filesystem::path>> generate_thumbnail(
    const std::filesystem::path& images_dir, std::string_view name, const RgbaImage& image);

// Leaves an existing thumbnail alone and answers its path; none for an
// unmanaged name or pixels that do not fit the size.
storage::RepositoryResult<std::optional<std::filesystem::path>> create_thumbnail_for_saved_image(
    const std::filesystem::path& images_dir, std::string_view name, std::uint64_t width, std::uint64_t height,
    std::string_view rgba);

// Writes up to `limit` missing thumbnails of history images (pinned first,
// then newest); holds the store's mutex only for its query.
storage::RepositoryResult<std::uint64_t> ensure_missing_image_thumbnails(storage::ClipboardRepository& repository,
                                                                         std::uint64_t limit);

}  // namespace marlovent::images
