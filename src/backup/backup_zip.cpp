/*
 * Turns a backup's records, images and optional settings into one ZIP archive, as a file or as a
 * string. The JSON texts are built first and gathered, with pointers to the images, into a list of
 * entries; libzip is then given one source per entry. Those sources borrow the entries' memory, so
 * the list and the image records it points to must stay unchanged until the archive is closed.
 * Image files are opened, hashed and copied during that close, so a changed or unreadable image
 * surfaces there. File output is built in a temporary sibling and published last.
 */
#include "backup/backup_zip.h"

#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <string>

#include "core/sha256.h"

namespace marlovent::backup {
namespace {

// 1980-01-01 00:00:00 in MS-DOS form: day 1, month 1, year 0 (1980).
constexpr zip_uint16_t kEpochDosDate = (0 << 9) | (1 << 5) | 1;
// Zero is midnight in the packed time word, and the date above comes to 32 + 1 = 33. With both
// fixed, the time of the run does not reach the entries.
constexpr zip_uint16_t kEpochDosTime = 0;

// Drops an archive that was not closed, leaving its changes unwritten. This also frees the sources
// the archive has taken over, so an early return must not free those again.
struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

// Feeds one image file to libzip while hashing what it hands over, so the
// archive holds exactly the bytes that were verified.
class StreamedImage {
 public:
  // Holds a reference to the record, not a copy, so the record must outlive the stream.
  explicit StreamedImage(const BackupImageFile& file) : file_(file) { zip_error_init(&error_); }
  ~StreamedImage() { zip_error_fini(&error_); }
  StreamedImage(const StreamedImage&) = delete;
  StreamedImage& operator=(const StreamedImage&) = delete;

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<StreamedImage*>(state)->handle(data, length, command);
  }

  bool mismatched() const { return mismatched_; }
  const std::optional<std::error_code>& io_failure() const { return io_failure_; }

 private:
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        // Seeking and writing are not offered, so libzip can read this source only from start to
        // end.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        // The size comes from the record, not the disk, and is marked valid so that libzip knows
        // it before reading; open() and read() then hold the file to it.
        stat->size = file_.byte_size;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_OPEN: return open();
      case ZIP_SOURCE_READ: return read(data, length);
      case ZIP_SOURCE_CLOSE: fd_ = UniqueFd(); return 0;
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE: return 0;
      default: zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  }

  zip_int64_t open() {
    auto opened = open_regular_file(file_.path);
    if (!opened) return fail_io(opened.error());
    if (opened->second != file_.byte_size) return fail_mismatch();
    fd_ = std::move(opened->first);
    // Hash and count start anew with each open, so a source that is opened again is checked from
    // its first byte.
    sha_ = std::make_unique<core::Sha256>();
    read_bytes_ = 0;
    return 0;
  }

  zip_int64_t read(void* data, zip_uint64_t length) {
    for (;;) {
      const ssize_t got = ::read(fd_.get(), data, static_cast<std::size_t>(length));
      if (got < 0) {
        if (errno == EINTR) continue;
        return fail_io(std::error_code(errno, std::generic_category()));
      }
      read_bytes_ += static_cast<std::uint64_t>(got);
      // A file that grew after open() fails here, before the surplus is hashed or returned: with a
      // size of 10, reads of 8 and then 4 bytes make 12 and stop at the second.
      if (read_bytes_ > file_.byte_size) return fail_mismatch();
      if (got == 0) {
        // The whole hash is known only at end of file. Earlier pieces have gone to libzip by then,
        // so a wrong hash has to fail the close as a whole. The length is compared first, so a
        // shortened file fails without finishing the hash.
        if (read_bytes_ != file_.byte_size || sha_->finish_hex() != file_.sha256_hex) return fail_mismatch();
        return 0;
      }
      sha_->update(std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(got)));
      return got;
    }
  }

  // The cause is kept twice: in io_failure_ for fill_and_close, which passes on the system's code,
  // and in error_ for libzip.
  zip_int64_t fail_io(std::error_code code) {
    io_failure_ = code;
    zip_error_set(&error_, ZIP_ER_READ, code.value());
    return -1;
  }
  zip_int64_t fail_mismatch() {
    mismatched_ = true;
    zip_error_set(&error_, ZIP_ER_INCONS, 0);
    return -1;
  }

  const BackupImageFile& file_;
  zip_error_t error_;
  UniqueFd fd_;
  std::unique_ptr<core::Sha256> sha_;
  std::uint64_t read_bytes_ = 0;
  bool mismatched_ = false;
  std::optional<std::error_code> io_failure_;
};

HistoryBackupError zip_failure(zip_t* archive) {
  return HistoryBackupError::zip(zip_error_strerror(zip_get_error(archive)));
}

// Adds one entry whose source libzip now owns.
BackupResult<void> add_entry(zip_t* archive, const std::string& name, zip_source_t* source) {
  if (source == nullptr) return std::unexpected(zip_failure(archive));
  // Without ZIP_FL_OVERWRITE a name already in the archive is refused, so two images of one name
  // fail the write.
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // A refused source still belongs to this function. Once added it belongs to the archive, so
    // the later failure return does not free it.
    zip_source_free(source);
    return std::unexpected(zip_failure(archive));
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, entry, ZIP_CM_STORE, 0) != 0 ||
      zip_file_set_dostime(archive, entry, kEpochDosTime, kEpochDosDate, 0) != 0) {
    return std::unexpected(zip_failure(archive));
  }
  return {};
}

// Opens an archive over `source`, which it then owns.
BackupResult<ZipArchive> open_over(zip_source_t* source) {
  zip_error_t error;
  zip_error_init(&error);
  ZipArchive archive(zip_open_from_source(source, ZIP_TRUNCATE, &error));
  if (!archive) {
    // The message is taken before zip_error_fini, because the text from zip_error_strerror belongs
    // to the error.
    auto failure = HistoryBackupError::zip(zip_error_strerror(&error));
    zip_error_fini(&error);
    // libzip does not take over the source when opening fails, so it is freed here. Callers
    // therefore give back only a reference they added themselves.
    zip_source_free(source);
    return std::unexpected(std::move(failure));
  }
  zip_error_fini(&error);
  return archive;
}

// Adds every entry and closes the archive, which is when libzip reads the
// sources and writes.
BackupResult<void> fill_and_close(ZipArchive archive, const std::vector<ArchiveEntry>& entries) {
  // The streams and fragment lists must outlive zip_close.
  std::deque<StreamedImage> streams;
  std::deque<std::vector<zip_buffer_fragment_t>> fragments;
  for (const auto& entry : entries) {
    zip_source_t* source = nullptr;
    if (entry.image != nullptr) {
      // A deque leaves its elements in place as it grows at the end, so the address handed to
      // libzip stays valid while later images are added.
      auto& stream = streams.emplace_back(*entry.image);
      source = zip_source_function(archive.get(), &StreamedImage::callback, &stream);
    } else if (!entry.chunks.empty()) {
      auto& pieces = fragments.emplace_back();
      // Empty pieces are left out: items.json has empty `bytes` and all its text in chunks. Chunks
      // of 3 and 5 bytes then become two fragments and one entry of 8 bytes.
      const auto add = [&](const std::string& piece) {
        // libzip only reads the fragments; its type is not const.
        if (!piece.empty()) pieces.push_back({reinterpret_cast<zip_uint8_t*>(const_cast<char*>(piece.data())), piece.size()});
      };
      add(entry.bytes);
      for (const auto& chunk : entry.chunks) add(chunk);
      source = zip_source_buffer_fragment(archive.get(), pieces.data(), pieces.size(), 0);
    } else {
      source = zip_source_buffer(archive.get(), entry.bytes.data(), entry.bytes.size(), 0);
    }
    if (auto added = add_entry(archive.get(), entry.name, source); !added) return added;
  }
  // zip_close frees the archive only on success. After a failure the handle can still be asked for
  // its error, and its owner then discards it.
  if (zip_close(archive.get()) != 0) {
    // The streams are asked before libzip, whose own error would not show whether an image had
    // changed or could not be read.
    for (const auto& stream : streams) {
      if (stream.mismatched()) return std::unexpected(HistoryBackupError::invalid_item());
      if (stream.io_failure()) return std::unexpected(HistoryBackupError::io(*stream.io_failure()));
    }
    // A failed write of the file itself carries the system's error.
    const zip_error_t* error = zip_get_error(archive.get());
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
      return std::unexpected(
          HistoryBackupError::io(std::error_code(zip_error_code_system(error), std::generic_category())));
    }
    return std::unexpected(zip_failure(archive.get()));
  }
  (void)archive.release();  // closed: nothing left to discard
  return {};
}

BackupResult<void> write_archive_file(const std::filesystem::path& temp, const std::vector<ArchiveEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(temp.c_str(), 0, -1, &error);
  if (source == nullptr) {
    auto failure = HistoryBackupError::zip(zip_error_strerror(&error));
    zip_error_fini(&error);
    return std::unexpected(std::move(failure));
  }
  zip_error_fini(&error);
  auto archive = open_over(source);
  if (!archive) return std::unexpected(std::move(archive.error()));
  return fill_and_close(std::move(*archive), entries);
}

}  // namespace

BackupResult<std::vector<ArchiveEntry>> backup_archive_entries(const HistoryBackupManifest& manifest,
                                                               const std::vector<HistoryBackupItem>& items,
                                                               const std::vector<BackupImageFile>& images,
                                                               const std::optional<core::Json>& settings) {
  auto items_text = write_items_json(items);
  if (!items_text) return std::unexpected(std::move(items_text.error()));
  return backup_archive_text_entries(manifest, TextChunks{std::move(*items_text)}, images, settings);
}

BackupResult<std::vector<ArchiveEntry>> backup_archive_text_entries(const HistoryBackupManifest& manifest,
                                                                    TextChunks items_json,
                                                                    const std::vector<BackupImageFile>& images,
                                                                    const std::optional<core::Json>& settings) {
  std::vector<ArchiveEntry> entries;
  auto manifest_text = write_manifest_json(manifest);
  if (!manifest_text) return std::unexpected(std::move(manifest_text.error()));
  entries.push_back({"manifest.json", std::move(*manifest_text)});
  // The text is moved in as chunks, so a long items.json is not joined into one string here.
  entries.push_back({"items.json", {}, nullptr, std::move(items_json)});
  if (settings) {
    auto settings_text = pretty_backup_json(*settings);
    if (!settings_text) return std::unexpected(std::move(settings_text.error()));
    entries.push_back({"settings.json", std::move(*settings_text)});
  }
  // Each of these entries points into `images`, so that vector must not be changed or destroyed
  // before the archive is written.
  for (const auto& image : images) entries.push_back({"images/" + image.name, {}, &image});
  return entries;
}

BackupResult<std::uint64_t> write_zip_file(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries,
                                           ExistingDestination existing) {
  auto temp = create_sibling_temp_file(path);
  if (!temp) return std::unexpected(HistoryBackupError::io(temp.error()));
  if (auto written = write_archive_file(*temp, entries); !written) {
    ::unlink(temp->c_str());
    return std::unexpected(std::move(written.error()));
  }
  std::error_code size_error;
  // Measured before publishing, so a failure here leaves the destination as it was.
  const std::uintmax_t size = std::filesystem::file_size(*temp, size_error);
  if (size_error) {
    ::unlink(temp->c_str());
    return std::unexpected(HistoryBackupError::io(size_error));
  }
  if (auto published = publish_file(*temp, path, existing); !published) {
    return std::unexpected(HistoryBackupError::io(published.error()));
  }
  return static_cast<std::uint64_t>(size);
}

BackupResult<std::string> write_zip_bytes(const std::vector<ArchiveEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) {
    auto failure = HistoryBackupError::zip(zip_error_strerror(&error));
    zip_error_fini(&error);
    return std::unexpected(std::move(failure));
  }
  zip_error_fini(&error);
  // Kept past zip_close, which would otherwise free it with the written bytes.
  zip_source_keep(buffer);
  struct Release {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
  };
  // The source has one reference from its creation and two after zip_source_keep. The archive, or
  // open_over when it fails, gives back one; this holder gives back the other on return.
  std::unique_ptr<zip_source_t, Release> kept(buffer);
  auto archive = open_over(buffer);
  if (!archive) return std::unexpected(std::move(archive.error()));
  if (auto filled = fill_and_close(std::move(*archive), entries); !filled) {
    return std::unexpected(std::move(filled.error()));
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The size counts only when its valid bit is set, and the source must be open before it can be
  // read.
  if (zip_source_stat(buffer, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 || zip_source_open(buffer) != 0) {
    return std::unexpected(HistoryBackupError::zip(zip_error_strerror(zip_source_error(buffer))));
  }
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  // One read must return the whole archive; a short one becomes an Io error rather than truncated
  // bytes.
  const zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) {
    return std::unexpected(HistoryBackupError::io(std::make_error_code(std::errc::io_error)));
  }
  return bytes;
}

BackupResult<std::uint64_t> write_history_backup_zip(const std::filesystem::path& path,
                                                     const HistoryBackupManifest& manifest,
                                                     const std::vector<HistoryBackupItem>& items,
                                                     const std::vector<BackupImageFile>& images,
                                                     const std::optional<core::Json>& settings,
                                                     ExistingDestination existing) {
  auto entries = backup_archive_entries(manifest, items, images, settings);
  if (!entries) return std::unexpected(std::move(entries.error()));
  return write_zip_file(path, *entries, existing);
}

}  // namespace marlovent::backup
