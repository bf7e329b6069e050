/*
 * Decides whether an image file may go into a backup by recomputing from its bytes what the item
 * claims about it. read_backup_image_file finds the file from the item's name, reads it and passes
 * the bytes to validate_backup_image_bytes, whose errors it turns into an empty result. Only the
 * path, size and hash are kept, so the bytes are freed before the next image.
 */
#include "backup/backup_images.h"

#include "core/sha256.h"
#include "images/file_reading.h"
#include "images/managed_images.h"
#include "codec/png_codec.h"

namespace marlovent::backup {

BackupResult<VerifiedBackupImage> validate_backup_image_bytes(const HistoryBackupItem& item, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > BACKUP_IMAGE_MAX_BYTES) {
    return std::unexpected(HistoryBackupError::invalid_item());
  }
  // One hash yields both the content hash and the file name, so the item must agree with the bytes
  // on each. This comes before decoding, which costs more.
  const std::string hex = core::sha256_hex(bytes);
  const std::string content_hash = "image:" + hex;
  const std::string file_name = images::managed_image_file_name(hex);
  if (item.content_hash != content_hash || item.image_file_name != file_name) {
    return std::unexpected(HistoryBackupError::invalid_item());
  }
  // The decoded limit equals the pixel limit times four RGBA bytes: 20,000,000 × 4 = 80,000,000.
  const images::DecodeLimits limits{
      .max_width = BACKUP_IMAGE_MAX_SIDE,
      .max_height = BACKUP_IMAGE_MAX_SIDE,
      .max_decoded_bytes = BACKUP_IMAGE_MAX_DECODE_BYTES,
  };
  auto decoded = images::decode_png_rgba(bytes, limits);
  if (!decoded) return std::unexpected(HistoryBackupError::image(std::move(decoded.error())));
  const std::uint64_t width = decoded->width;
  const std::uint64_t height = decoded->height;
  // The sides are widened to 64 bits so the product cannot overflow. 5000 × 4000 is exactly
  // 20,000,000 and passes; 5001 × 4000 does not.
  const bool fits = width > 0 && height > 0 && width * height <= BACKUP_IMAGE_MAX_PIXELS;
  const bool matches =
      item.image_width == static_cast<std::int64_t>(width) && item.image_height == static_cast<std::int64_t>(height) &&
      item.image_byte_size == static_cast<std::int64_t>(bytes.size()) && item.image_mime == images::DEFAULT_IMAGE_MIME;
  if (!fits || !matches) return std::unexpected(HistoryBackupError::invalid_item());
  return VerifiedBackupImage{
      .file_name = file_name,
      .content_hash = content_hash,
      .byte_size = bytes.size(),
      .width = decoded->width,
      .height = decoded->height,
  };
}

std::optional<BackupImageFile> read_backup_image_file(const std::filesystem::path& images_dir,
                                                      const HistoryBackupItem& item) {
  if (!item.image_file_name) return std::nullopt;
  const auto path = images::managed_image_path(images_dir, *item.image_file_name);
  if (!path) return std::nullopt;
  auto bytes = images::read_regular_file(*path, BACKUP_IMAGE_MAX_BYTES);
  if (!bytes) return std::nullopt;
  auto verified = validate_backup_image_bytes(item, *bytes);
  if (!verified) return std::nullopt;
  // The hash is stored without its "image:" prefix, as bare hex.
  return BackupImageFile{
      .name = verified->file_name,
      .path = *path,
      .byte_size = verified->byte_size,
      .sha256_hex = verified->content_hash.substr(std::string_view("image:").size()),
  };
}

}  // namespace marlovent::backup
