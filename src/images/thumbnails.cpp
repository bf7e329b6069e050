/*
 * Makes reduced PNG copies of images and stores them under the image's own name in the thumbnails
 * folder. Pixels arrive either straight from a save or from a stored file that is read and
 * decoded, and both ways meet in thumbnail_of, which picks the size, resizes if needed, encodes
 * and writes. An empty optional means there was nothing to make, while an error means that
 * encoding, decoding or file work failed. The pass over missing thumbnails holds the repository
 * lock just while it reads the names.
 */
#include "images/thumbnails.h"

#include <stb/stb_image_resize.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/private_files.h"
#include "images/file_reading.h"
#include "images/managed_images.h"

namespace marlovent::images {
namespace {

using storage::ClipboardRepositoryError;

// Limits the stored file as read from disk, not the decoded pixels. A larger file ends the pass
// over missing thumbnails with an Io error.
constexpr std::uint64_t kMaxImageFileBytes = 80'000'000;

// Rounds a scaled side but keeps it at 1 or more, so a very long, thin image still has a valid
// size. A side of 5 at scale 0.5 gives 2.5 and becomes 3; a side of 10 at scale 0.01 gives 0.1,
// rounds to 0 and becomes 1.
std::uint32_t scaled_side(std::uint32_t side, double scale) {
  const double value = std::round(static_cast<double>(side) * scale);  // halves away from zero
  if (value < 1.0) return 1;
  return static_cast<std::uint32_t>(value);
}

bool exists_at(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

// Expects four bytes per pixel, rows without padding, so pixels must hold from_width * from_height
// * 4 bytes.
RgbaImage resize_pixels(std::uint32_t from_width, std::uint32_t from_height, std::string_view pixels,
                        std::uint32_t width, std::uint32_t height) {
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  // The two zeros after the sizes are row strides and mean tightly packed rows. 4 is the channel
  // count and 3 the index of alpha; with flags 0 the colours are weighted by alpha, so hidden
  // colours of transparent pixels do not bleed into visible edges.
  stbir_resize_uint8_generic(reinterpret_cast<const unsigned char*>(pixels.data()),
                             static_cast<int>(from_width), static_cast<int>(from_height), 0,
                             reinterpret_cast<unsigned char*>(out.pixels.data()), static_cast<int>(width),
                             static_cast<int>(height), 0, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                             STBIR_COLORSPACE_LINEAR, nullptr);
  return out;
}

// The pixels are read where they lie: a saved screenshot is never copied for
// its thumbnail.
storage::RepositoryResult<std::optional<std::filesystem::path>> thumbnail_of(
    const std::filesystem::path& images_dir, std::string_view name, std::uint32_t from_width,
    std::uint32_t from_height, std::string_view pixels) {
  auto path = thumbnail_path(images_dir, name);
  if (!path) return std::optional<std::filesystem::path>{};
  if (!path->has_parent_path()) return std::optional<std::filesystem::path>{};
  // An empty image has no thumbnail, and a zero side must not reach the division in the resizing.
  if (from_width == 0 || from_height == 0) return std::optional<std::filesystem::path>{};
  const auto [width, height] = thumbnail_size(from_width, from_height);
  // An image that already fits is encoded at its own size straight from the caller's pixels;
  // otherwise the reduced copy lives just until it is encoded.
  auto png = (width == from_width && height == from_height)
                 ? encode_rgba_png(width, height, pixels)
                 : [&] {
                     const RgbaImage small = resize_pixels(from_width, from_height, pixels, width, height);
                     return encode_rgba_png(width, height, small.pixels);
                   }();
  if (!png) return std::unexpected(ClipboardRepositoryError::image(std::move(png.error())));
  // The folder is created after encoding has succeeded, so a failed encode leaves nothing on disk.
  if (auto made = core::create_private_directories(path->parent_path()); !made) {
    return std::unexpected(ClipboardRepositoryError::io(made.error()));
  }
  // Through a temporary sibling, so a reader (the list, a concurrent save
  // writing the same thumbnail) never sees half a file.
  if (auto written = core::write_private_file_atomic(*path, *png); !written) {
    return std::unexpected(ClipboardRepositoryError::io(written.error()));
  }
  return path;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height) {
  if (width <= THUMBNAIL_MAX_WIDTH && height <= THUMBNAIL_MAX_HEIGHT) return {width, height};
  // The smaller ratio makes both sides fit and keeps the proportions. If the limits were 400 by
  // 300, an 800 by 300 image would give min(0.5, 1.0) = 0.5 and so 400 by 150. An image within
  // both limits was returned above and is never enlarged.
  const double scale = std::min(static_cast<double>(THUMBNAIL_MAX_WIDTH) / width,
                                static_cast<double>(THUMBNAIL_MAX_HEIGHT) / height);
  return {scaled_side(width, scale), scaled_side(height, scale)};
}

RgbaImage resize_rgba_triangle(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  return resize_pixels(image.width, image.height, image.pixels, width, height);
}

storage::RepositoryResult<std::optional<std::filesystem::path>> generate_thumbnail(
    const std::filesystem::path& images_dir, std::string_view name, const RgbaImage& image) {
  return thumbnail_of(images_dir, name, image.width, image.height, image.pixels);
}

storage::RepositoryResult<std::optional<std::filesystem::path>> create_thumbnail_for_saved_image(
    const std::filesystem::path& images_dir, std::string_view name, std::uint64_t width, std::uint64_t height,
    std::string_view rgba) {
  if (!is_managed_image_file_name(name)) return std::optional<std::filesystem::path>{};
  // An existing thumbnail is returned without looking at the size or pixels passed in, so saving
  // the same image again costs no resize.
  if (auto existing = existing_thumbnail_path(images_dir, name)) return existing;
  constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  if (width > kMax32 || height > kMax32 || rgba.empty()) return std::optional<std::filesystem::path>{};
  // Two 32-bit sides times 4 can exceed 64 bits, and a wrapped product could pass the size check
  // below. A 100 by 50 image needs 20000 bytes: a shorter buffer gives no thumbnail, and a longer
  // one is cut to that length.
  const unsigned __int128 needed = static_cast<unsigned __int128>(width) * height * 4;
  if (needed > rgba.size()) return std::optional<std::filesystem::path>{};
  return thumbnail_of(images_dir, name, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                      rgba.substr(0, static_cast<std::size_t>(needed)));
}

// Makes up to limit thumbnails and returns how many were written. The first image that cannot be
// read, decoded or written ends the pass with its error; thumbnails finished before it stay on
// disk, so a later call skips them.
storage::RepositoryResult<std::uint64_t> ensure_missing_image_thumbnails(storage::ClipboardRepository& repository,
                                                                         std::uint64_t limit) {
  if (limit == 0) return 0;
  std::vector<std::string> names;
  {
    // The guard ends with this block. Reading, decoding and resizing below are slow and would
    // otherwise keep other users of the repository waiting.
    auto guard = repository.lock();
    if (!guard) return std::unexpected(std::move(guard.error()));
    auto statement = (*guard)->prepare(
        "SELECT image_file_name FROM clipboard_items WHERE item_kind = 'image' AND image_file_name IS NOT NULL "
        "ORDER BY pinned_at DESC, last_copied_at DESC, id DESC");
    if (!statement) return storage::database_failure(std::move(statement.error()));
    for (;;) {
      auto row = statement->step();
      if (!row) return storage::database_failure(std::move(row.error()));
      if (!*row) break;
      auto name = statement->get_text(0);
      if (!name) return storage::database_failure(std::move(name.error()));
      names.push_back(std::move(*name));
    }
  }
  const auto& images_dir = repository.images_dir();
  std::uint64_t generated = 0;
  for (const auto& name : names) {
    // Only written thumbnails count towards the limit, not names that are skipped, so the query's
    // order decides which images are served first.
    if (generated >= limit) break;
    // This also covers several rows naming one file: the second finds the thumbnail made for the
    // first.
    if (existing_thumbnail_path(images_dir, name)) continue;
    auto path = managed_image_path(images_dir, name);
    // The lock is no longer held, so an image may have been removed since its name was read; it is
    // passed over, not reported.
    if (!path || !exists_at(*path)) continue;
    auto bytes = read_regular_file(*path, kMaxImageFileBytes);
    if (!bytes) return std::unexpected(ClipboardRepositoryError::io(bytes.error()));
    auto image = decode_image_rgba(*bytes);
    if (!image) return std::unexpected(ClipboardRepositoryError::image(std::move(image.error())));
    auto written = generate_thumbnail(images_dir, name, *image);
    if (!written) return std::unexpected(std::move(written.error()));
    if (*written) {
      ++generated;
      // The list names a thumbnail only once its file is there.
      repository.note_files_changed();
    }
  }
  return generated;
}

}  // namespace marlovent::images
