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
#include <functional>
#include <string_view>
#include <vector>

#include "backup/backup_error.h"
#include "backup/backup_zip.h"

namespace marlovent::backup {

// Takes every byte of the archive in order, once.
using ArchiveSink = std::function<BackupResult<void>(std::string_view)>;

// The CRC-32 of zip (reflected, polynomial 0xEDB88320), continued from `crc`.
std::uint32_t zip_crc32(std::string_view bytes, std::uint32_t crc = 0);

// The number of bytes handed to the sink. A sink failure ends the write with
// its error; an image file that no longer holds its verified bytes is
// InvalidItem, one that cannot be read Io.
BackupResult<std::uint64_t> stream_zip(const std::vector<ArchiveEntry>& entries, const ArchiveSink& sink);

}  // namespace marlovent::backup
