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
constexpr zip_uint16_t kEpochDosTime = 0;

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

// Feeds one image file to libzip while hashing what it hands over, so the
// archive holds exactly the bytes that were verified.
class StreamedImage {
 public:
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
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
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
      if (read_bytes_ > file_.byte_size) return fail_mismatch();
      if (got == 0) {
        if (read_bytes_ != file_.byte_size || sha_->finish_hex() != file_.sha256_hex) return fail_mismatch();
        return 0;
      }
      sha_->update(std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(got)));
      return got;
    }
  }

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
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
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

BackupResult<void> add_text_entry(zip_t* archive, const std::string& name, const std::string& text) {
  return add_entry(archive, name, zip_source_buffer(archive, text.data(), text.size(), 0));
}

// Everything up to a finished temporary file; the caller owns its removal.
BackupResult<void> write_archive(const std::filesystem::path& temp, const std::vector<std::string>& json_names,
                                 const std::vector<std::string>& json_texts,
                                 const std::vector<BackupImageFile>& images) {
  int open_error = 0;
  ZipArchive archive(zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &open_error));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, open_error);
    auto failure = HistoryBackupError::zip(zip_error_strerror(&error));
    zip_error_fini(&error);
    return std::unexpected(std::move(failure));
  }
  for (std::size_t i = 0; i < json_names.size(); ++i) {
    if (auto added = add_text_entry(archive.get(), json_names[i], json_texts[i]); !added) return added;
  }
  // The streams must outlive zip_close, which is when libzip reads them.
  std::deque<StreamedImage> streams;
  for (const auto& image : images) {
    auto& stream = streams.emplace_back(image);
    zip_source_t* source = zip_source_function(archive.get(), &StreamedImage::callback, &stream);
    if (auto added = add_entry(archive.get(), "images/" + image.name, source); !added) return added;
  }
  if (zip_close(archive.get()) != 0) {
    for (const auto& stream : streams) {
      if (stream.mismatched()) return std::unexpected(HistoryBackupError::invalid_item());
      if (stream.io_failure()) return std::unexpected(HistoryBackupError::io(*stream.io_failure()));
    }
    return std::unexpected(zip_failure(archive.get()));
  }
  (void)archive.release();  // closed: nothing left to discard
  return {};
}

}  // namespace

BackupResult<std::uint64_t> write_history_backup_zip(const std::filesystem::path& path,
                                                     const HistoryBackupManifest& manifest,
                                                     const std::vector<HistoryBackupItem>& items,
                                                     const std::vector<BackupImageFile>& images,
                                                     const std::optional<core::Json>& settings,
                                                     ExistingDestination existing) {
  // Every JSON text is settled before a file exists, so a record that cannot
  // be written leaves nothing behind.
  std::vector<std::string> names = {"manifest.json", "items.json"};
  std::vector<std::string> texts;
  auto manifest_text = write_manifest_json(manifest);
  if (!manifest_text) return std::unexpected(std::move(manifest_text.error()));
  texts.push_back(std::move(*manifest_text));
  auto items_text = write_items_json(items);
  if (!items_text) return std::unexpected(std::move(items_text.error()));
  texts.push_back(std::move(*items_text));
  if (settings) {
    auto settings_text = pretty_backup_json(*settings);
    if (!settings_text) return std::unexpected(std::move(settings_text.error()));
    names.push_back("settings.json");
    texts.push_back(std::move(*settings_text));
  }

  auto temp = create_sibling_temp_file(path);
  if (!temp) return std::unexpected(HistoryBackupError::io(temp.error()));
  if (auto written = write_archive(*temp, names, texts, images); !written) {
    ::unlink(temp->c_str());
    return std::unexpected(std::move(written.error()));
  }
  std::error_code size_error;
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

}  // namespace marlovent::backup
