/*
 * Writes a ZIP archive of stored entries front to back into a sink, with offset_ counting the
 * bytes sent. Each entry goes through start_entry, which notes it in written_ and sends its local
 * header; finish turns those notes into the central directory and so must come last. The header
 * stands before the data yet holds its size and CRC-32. add works these out from bytes in memory,
 * while add_produced gets them from a spool, from an extra run of the producer, or by patching the
 * header afterwards.
 */
#include "backup/zip_stream.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "backup/entry_spool.h"
#include "core/sha256.h"

namespace marlovent::backup {
namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfCentralDirectory = 0x06054b50;
constexpr std::uint16_t kVersionNeeded = 10;       // stored entries only
constexpr std::uint16_t kVersionMadeBy = 0x033f;   // Unix, format 6.3
constexpr std::uint32_t kExternalMode = 0100666u << 16;
// Packed as years since 1980, month and day. The fixed stamp keeps the archive's bytes independent
// of the clock.
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// ZIP numbers are little-endian whatever the machine: kLocalHeader goes out as 50 4b 03 04.
void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

// The fields both headers share, from the version needed to the extra
// field's length.
template <class Entry>
void put_common(std::string& out, const Entry& entry) {
  put16(out, kVersionNeeded);
  put16(out, 0);  // no flags
  put16(out, 0);  // stored
  put16(out, kDosTime);
  put16(out, kDosDate);
  put32(out, entry.crc);
  // Written twice, as compressed and plain size are the same for a stored entry.
  put32(out, entry.size);
  put32(out, entry.size);
  put16(out, static_cast<std::uint16_t>(entry.name.size()));
  put16(out, 0);  // no extra field
}

HistoryBackupError too_large() { return HistoryBackupError::zip("the archive would need zip64"); }

// The header flags are 0 and so do not declare UTF-8 names, which is why only ASCII passes. The
// length has to fit a 16-bit field.
bool is_plain_name(std::string_view name) {
  if (name.empty() || name.size() > std::numeric_limits<std::uint16_t>::max()) return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The image file's bytes, only when they are still the ones it was verified as.
BackupResult<std::string> read_checked_image(const BackupImageFile& file) {
  auto opened = open_regular_file(file.path);
  if (!opened) return std::unexpected(HistoryBackupError::io(opened.error()));
  if (opened->second != file.byte_size) return std::unexpected(HistoryBackupError::invalid_item());
  // One byte more than expected is asked for, so a file that grew after the size check shows: for
  // 10 bytes the buffer takes 11, and reading 11 fails the comparison below. A file that shrank
  // ends early and fails it too.
  std::string bytes(static_cast<std::size_t>(file.byte_size) + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t read = ::read(opened->first.get(), bytes.data() + got, bytes.size() - got);
    if (read < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(HistoryBackupError::io(std::error_code(errno, std::generic_category())));
    }
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  if (got != file.byte_size) return std::unexpected(HistoryBackupError::invalid_item());
  bytes.resize(got);
  if (core::sha256_hex(bytes) != file.sha256_hex) return std::unexpected(HistoryBackupError::invalid_item());
  return bytes;
}

}  // namespace

std::uint32_t zip_crc32(std::string_view bytes, std::uint32_t crc) {
  // zlib's CRC runs several times faster than a byte-wise table, and items.json
  // is most of what a backup's archive holds. No bytes leave the CRC as it
  // is; zlib would answer its initial value for a null pointer.
  if (bytes.empty()) return crc;
  return static_cast<std::uint32_t>(
      ::crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<z_size_t>(bytes.size())));
}

ZipStream::ZipStream(ArchiveSink sink, ArchivePatch patch, std::optional<std::filesystem::path> spool_folder)
    : sink_(std::move(sink)), patch_(std::move(patch)), spool_folder_(std::move(spool_folder)) {}

// Entry bytes and headers must go through here, since the offsets in the directory are taken from
// offset_.
BackupResult<void> ZipStream::put(std::string_view bytes) {
  offset_ += bytes.size();
  return sink_(bytes);
}

BackupResult<ZipStream::Written*> ZipStream::start_entry(std::string_view name, std::uint64_t size,
                                                         std::uint32_t crc) {
  // The checks come before the entry is noted, because finish writes a directory record for each
  // one in written_. The count must fit 16 bits, sizes and offsets 32.
  if (written_.size() >= std::numeric_limits<std::uint16_t>::max()) return std::unexpected(too_large());
  if (!is_plain_name(name)) return std::unexpected(HistoryBackupError::zip("an entry name outside ASCII"));
  if (size > kMax32 || offset_ > kMax32) return std::unexpected(too_large());
  Written& entry = written_.emplace_back(
      Written{std::string(name), crc, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(offset_)});
  std::string header;
  put32(header, kLocalHeader);
  put_common(header, entry);
  header += entry.name;
  if (auto wrote = put(header); !wrote) return std::unexpected(std::move(wrote.error()));
  return &entry;
}

BackupResult<void> ZipStream::add(const ArchiveEntry& entry) {
  std::optional<std::string> image;
  // The image is read and verified in full before the header is sent, so a changed image fails
  // with none of this entry in the sink. It takes the place of entry.bytes; the chunks follow in
  // either case.
  if (entry.image != nullptr) {
    auto read = read_checked_image(*entry.image);
    if (!read) return std::unexpected(std::move(read.error()));
    image = std::move(*read);
  }
  std::vector<std::string_view> pieces{image ? std::string_view(*image) : std::string_view(entry.bytes)};
  pieces.insert(pieces.end(), entry.chunks.begin(), entry.chunks.end());
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  for (const auto piece : pieces) {
    size += piece.size();
    crc = zip_crc32(piece, crc);
  }
  auto started = start_entry(entry.name, size, crc);
  if (!started) return std::unexpected(std::move(started.error()));
  for (const auto piece : pieces) {
    if (piece.empty()) continue;
    if (auto wrote = put(piece); !wrote) return wrote;
  }
  return {};
}

// A patch takes precedence over a spool. With neither, the producer runs twice and must yield the
// same bytes both times.
BackupResult<void> ZipStream::add_produced(std::string_view name, const EntryProducer& produce) {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  if (!patch_ && spool_folder_) {
    // If no spool can be created, control falls through to the two runs below.
    if (auto spool = EntrySpool::create(*spool_folder_)) {
      auto made = produce([&](std::string_view bytes) -> BackupResult<void> {
        size += bytes.size();
        crc = zip_crc32(bytes, crc);
        return spool->write(bytes);
      });
      if (!made) return made;
      auto started = start_entry(name, size, crc);
      if (!started) return std::unexpected(std::move(started.error()));
      return spool->replay([&](std::string_view bytes) { return put(bytes); });
    }
  }
  const auto written = [&](bool to_sink) -> ArchiveSink {
    // to_sink is copied because the outer call has returned by the time the sink runs; size and
    // crc are shared by reference.
    return [&, to_sink](std::string_view bytes) -> BackupResult<void> {
      size += bytes.size();
      crc = zip_crc32(bytes, crc);
      if (!to_sink || bytes.empty()) return {};
      return put(bytes);
    };
  };
  if (!patch_) {
    if (auto counted = produce(written(false)); !counted) return counted;
  }
  // Keeps the totals of the counting run and sets the counters back to zero for the writing run.
  // With a patch both are still zero and only hold the place in the header.
  const std::uint64_t settled_size = std::exchange(size, 0);
  const std::uint32_t settled_crc = std::exchange(crc, 0);
  auto started = start_entry(name, settled_size, settled_crc);
  if (!started) return std::unexpected(std::move(started.error()));
  const std::uint32_t header_offset = (*started)->offset;
  if (auto wrote = produce(written(true)); !wrote) return wrote;
  if (!patch_) {
    // The header has already gone out with the first run's totals, so a different second run can
    // only fail the archive.
    if (size != settled_size || crc != settled_crc) {
      return std::unexpected(HistoryBackupError::zip("an entry changed while it was written"));
    }
    return {};
  }
  // With a patch, start_entry saw a size of 0, so the real one can be checked only now.
  if (size > kMax32) return std::unexpected(too_large());
  // The noted entry is corrected as well, since finish copies it into the directory.
  Written& entry = written_.back();
  entry.crc = crc;
  entry.size = static_cast<std::uint32_t>(size);
  // The CRC-32 and the two sizes stand 14 bytes into the local header.
  std::string fields;
  put32(fields, entry.crc);
  put32(fields, entry.size);
  put32(fields, entry.size);
  // The 14 bytes are the 4 of the signature and five 16-bit fields. For a header at 100 the 12 new
  // bytes go to 114, and offset_ does not move.
  return patch_(header_offset + 14, fields);
}

BackupResult<std::uint64_t> ZipStream::finish() {
  const std::uint64_t directory_start = offset_;
  std::string directory;
  for (const auto& entry : written_) {
    put32(directory, kCentralHeader);
    put16(directory, kVersionMadeBy);
    put_common(directory, entry);
    put16(directory, 0);  // no comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, kExternalMode);
    put32(directory, entry.offset);
    directory += entry.name;
  }
  // Taken before the end record is appended to the same string, as that record must give the
  // directory's size without itself.
  const std::uint64_t directory_size = directory.size();
  if (directory_start > kMax32 || directory_size > kMax32) return std::unexpected(too_large());
  put32(directory, kEndOfCentralDirectory);
  put16(directory, 0);
  put16(directory, 0);
  put16(directory, static_cast<std::uint16_t>(written_.size()));
  put16(directory, static_cast<std::uint16_t>(written_.size()));
  put32(directory, static_cast<std::uint32_t>(directory_size));
  put32(directory, static_cast<std::uint32_t>(directory_start));
  put16(directory, 0);  // no comment
  if (auto wrote = put(directory); !wrote) return std::unexpected(std::move(wrote.error()));
  return offset_;
}

BackupResult<std::uint64_t> stream_zip(const std::vector<ArchiveEntry>& entries, const ArchiveSink& sink) {
  // Refuses too many entries before a byte is sent; start_entry would notice only after 65,535 had
  // been written.
  if (entries.size() > std::numeric_limits<std::uint16_t>::max()) return std::unexpected(too_large());
  ZipStream zip(sink);
  for (const auto& entry : entries) {
    if (auto added = zip.add(entry); !added) return std::unexpected(std::move(added.error()));
  }
  return zip.finish();
}

}  // namespace marlovent::backup
