#pragma once

// The archive of backup_zip's entries written front to back to a sink that
// never seeks back, so that it can go straight into a file or through the
// cipher of a sealed backup. Each entry's size and CRC-32 are settled before
// its header is written: an image file is read whole and checked against
// what it was verified as, one at a time. The bytes are those of the archive
// write_zip_bytes makes of the same entries: stored, dated 1980-01-01
// 00:00:00, no data descriptors, no extra fields, no comment. An archive that
// would need zip64 (an entry, an offset or the whole past 4 GiB, more than
// 65,535 entries) or a name outside ASCII fails with Zip.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_error.h"
#include "backup/backup_zip.h"

namespace marlovent::backup {

// Takes every byte of the archive in order, once.
using ArchiveSink = TextSink;
// Writes `bytes` again over what the sink already took at `offset` from the
// archive's start; only a sink that can seek back has one.
using ArchivePatch = std::function<BackupResult<void>(std::uint64_t offset, std::string_view bytes)>;
// Hands an entry's bytes to the sink it is given, in order, and the same
// bytes each time it is called.
using EntryProducer = std::function<BackupResult<void>(const ArchiveSink&)>;

// The CRC-32 of zip (reflected, polynomial 0xEDB88320), continued from `crc`.
std::uint32_t zip_crc32(std::string_view bytes, std::uint32_t crc = 0);

// The archive an entry at a time. A sink failure ends the write with its
// error; an image file that no longer holds its verified bytes is
// InvalidItem, one that cannot be read Io. After a failure the archive is
// unfinished and is dropped.
class ZipStream {
 public:
  // Without a patch, a produced entry is held in a spool in `spool_folder`
  // (see EntrySpool) while its size and CRC-32 are settled, when one can
  // be made there.
  explicit ZipStream(ArchiveSink sink, ArchivePatch patch = {},
                     std::optional<std::filesystem::path> spool_folder = std::nullopt);

  BackupResult<void> add(const ArchiveEntry& entry);
  // An entry whose bytes are made while it is written, never held whole.
  // With a patch its header is written first and its size and CRC-32 set
  // once the bytes are through; without one the producer runs once into
  // the spool, or, with none, twice, first to settle them, and a second run
  // that differs is a Zip error.
  BackupResult<void> add_produced(std::string_view name, const EntryProducer& produce);
  // Writes the central directory; the number of bytes handed to the sink.
  BackupResult<std::uint64_t> finish();

 private:
  struct Written {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
  };
  BackupResult<void> put(std::string_view bytes);
  BackupResult<Written*> start_entry(std::string_view name, std::uint64_t size, std::uint32_t crc);

  ArchiveSink sink_;
  ArchivePatch patch_;
  std::optional<std::filesystem::path> spool_folder_;
  std::uint64_t offset_ = 0;
  std::vector<Written> written_;
};

// The whole archive of `entries` through one ZipStream.
BackupResult<std::uint64_t> stream_zip(const std::vector<ArchiveEntry>& entries, const ArchiveSink& sink);

}  // namespace marlovent::backup
