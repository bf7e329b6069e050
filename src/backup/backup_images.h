#pragma once

// The image files of backed-up image items: the check that a PNG matches
// its item, and the gathering of the files for an archive. An archive entry
// is streamed from its file when the archive is written, so a backup never
// holds every image in memory at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backup/backup_error.h"
#include "backup/backup_records.h"

namespace marlovent::backup {

inline constexpr std::uint64_t BACKUP_IMAGE_MAX_BYTES = 20'971'520;
inline constexpr std::uint64_t BACKUP_IMAGE_MAX_PIXELS = 20'000'000;
inline constexpr std::uint32_t BACKUP_IMAGE_MAX_SIDE = 20'000'000;
inline constexpr std::uint64_t BACKUP_IMAGE_MAX_DECODE_BYTES = 80'000'000;

// What the check proved of the bytes.
struct VerifiedBackupImage {
  std::string file_name;     // "image_" + hex + ".png"
  std::string content_hash;  // "image:" + hex
  std::uint64_t byte_size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// In order: 1 to 20 MiB (InvalidItem); hash and file name from the SHA-256
// of the bytes (InvalidItem); a PNG that decodes within the limits (Image);
// size, pixel count, byte size and MIME type equal to the item's
// (InvalidItem).
BackupResult<VerifiedBackupImage> validate_backup_image_bytes(const HistoryBackupItem& item, std::string_view bytes);

// One image file on its way into an archive. `sha256_hex` and `byte_size`
// are what the file held when it was checked; the writer checks the bytes
// it streams against them, so a file changed in between fails the archive
// instead of going in unchecked.
struct BackupImageFile {
  std::string name;
  std::filesystem::path path;
  std::uint64_t byte_size = 0;
  std::string sha256_hex;
};

// None when the item has no managed image file name, the file is not a
// regular file (links refused) or cannot be read whole, or its bytes fail
// validate_backup_image_bytes. Never an error.
std::optional<BackupImageFile> read_backup_image_file(const std::filesystem::path& images_dir,
                                                      const HistoryBackupItem& item);

}  // namespace marlovent::backup
