/*
 * Opens a history backup with libzip, plain or encrypted, and gives out its entries under a size
 * limit. open_backup_archive picks the form and ends in open_file, open_source or open_bytes, each
 * of which builds a State and indexes the entry names once. Opening does not judge those names;
 * validate_entries does, from what the index recorded. open_entry looks a name up in the index and
 * returns a reader that counts bytes against the cap, and read_entry loops over that reader.
 * open_checked_backup runs the whole sequence: open, check the names, then read and check the
 * manifest.
 */
#include "backup/backup_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <utility>

#include "backup/backup_files.h"
#include "backup/backup_manifest.h"
#include "backup/encrypted_backup.h"
#include "backup/sealed_archive.h"
#include "core/unique_fd.h"
#include "images/managed_images.h"

namespace marlovent::backup {
namespace {

constexpr std::string_view kImagesFolder = "images/";

// The bare folder name is accepted because zip tools may store a folder as an entry of its own.
bool is_allowed_entry_name(std::string_view name) {
  if (name == "manifest.json" || name == "items.json" || name == "settings.json" || name == kImagesFolder) {
    return true;
  }
  // A managed name is 74 exact characters, so no separator can follow it.
  return name.starts_with(kImagesFolder) && images::is_managed_image_file_name(name.substr(kImagesFolder.size()));
}

// The text belongs to the error object, so callers build the failure before they call
// zip_error_fini.
HistoryBackupError zip_error_of(zip_error_t* error) { return HistoryBackupError::zip(zip_error_strerror(error)); }

}  // namespace

// Lives on the heap behind a unique_ptr, so bytes keeps its address when the BackupArchive is
// moved; libzip reads from that address for as long as the archive is open.
struct BackupArchive::State {
  std::string bytes;  // the archive of a sealed backup; empty for a file
  zip_t* archive = nullptr;
  // Raw stored name → index; a repeated name is remembered for the check.
  std::unordered_map<std::string, zip_uint64_t> names;
  bool repeated_name = false;
  bool unreadable_directory = false;

  ~State() {
    // zip_discard closes without writing anything back. It runs in the destructor body, before the
    // members are destroyed, so bytes is still there while libzip lets go of it.
    if (archive != nullptr) zip_discard(archive);
  }

  // Problems are only flagged here, and opening still succeeds; validate_entries turns the flags
  // into errors. For a repeated name emplace keeps the first index, so lookups would find the
  // first entry.
  void index_names() {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      if (name == nullptr) {
        unreadable_directory = true;
        continue;
      }
      if (!names.emplace(name, static_cast<zip_uint64_t>(i)).second) repeated_name = true;
    }
  }
};

BackupArchive::BackupArchive(std::unique_ptr<State> state) : state_(std::move(state)) {}
BackupArchive::BackupArchive(BackupArchive&&) noexcept = default;
BackupArchive& BackupArchive::operator=(BackupArchive&&) noexcept = default;
// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
BackupArchive::~BackupArchive() = default;

BackupResult<BackupArchive> BackupArchive::open_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the S_ISREG
  // test then refuses. O_CLOEXEC keeps the descriptor out of programs the process starts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(HistoryBackupError::io(std::error_code(errno, std::generic_category())));
  core::UniqueFd owned(fd);
  struct stat st {};
  // Examines the opened descriptor rather than the path, so the file checked is the file read even
  // if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0)
    return std::unexpected(HistoryBackupError::io(std::error_code(errno, std::generic_category())));
  if (!S_ISREG(st.st_mode)) return std::unexpected(HistoryBackupError::zip("not a regular file"));
  int error_code = 0;
  // On failure the descriptor still belongs to owned, which closes it on return; only on success
  // does libzip take it.
  zip_t* archive = zip_fdopen(fd, 0, &error_code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    auto failure = zip_error_of(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(failure));
  }
  (void)owned.release();  // the archive closes it now
  auto state = std::make_unique<State>();
  state->archive = archive;
  state->index_names();
  return BackupArchive(std::move(state));
}

BackupResult<BackupArchive> BackupArchive::open_source(zip_source_t* source) {
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // A failed zip_open_from_source leaves the source with the caller, so it is freed here; on
    // success the archive owns it.
    zip_source_free(source);
    auto failure = zip_error_of(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(failure));
  }
  zip_error_fini(&error);
  auto state = std::make_unique<State>();
  state->archive = archive;
  state->index_names();
  return BackupArchive(std::move(state));
}

BackupResult<BackupArchive> BackupArchive::open_bytes(std::string bytes) {
  auto state = std::make_unique<State>();
  state->bytes = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, since state->bytes owns it. The bytes are moved
  // into the state first so that the pointer stays valid.
  zip_source_t* source = zip_source_buffer_create(state->bytes.data(), state->bytes.size(), 0, &error);
  if (source == nullptr) {
    auto failure = zip_error_of(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(failure));
  }
  state->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  // Returning here destroys state with a null archive, which its destructor skips.
  if (state->archive == nullptr) {
    zip_source_free(source);
    auto failure = zip_error_of(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(failure));
  }
  zip_error_fini(&error);
  state->index_names();
  return BackupArchive(std::move(state));
}

BackupResult<void> BackupArchive::validate_entries() const {
  // Comes first because a name that could not be read is missing from the map and so from the
  // checks that follow.
  if (state_->unreadable_directory) return std::unexpected(HistoryBackupError::zip("unreadable entry name"));
  if (state_->repeated_name) return std::unexpected(HistoryBackupError::invalid_backup());
  for (const auto& [name, index] : state_->names) {
    if (!is_allowed_entry_name(name)) return std::unexpected(HistoryBackupError::invalid_backup());
  }
  return {};
}

bool BackupArchive::has_entry(std::string_view name) const { return state_->names.contains(std::string(name)); }

// Takes the file and leaves null behind, so that only one of the two readers closes it.
BackupEntryReader::BackupEntryReader(BackupEntryReader&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), cap_(other.cap_), declared_(other.declared_), taken_(other.taken_) {}

BackupEntryReader::~BackupEntryReader() {
  if (file_ != nullptr) zip_fclose(file_);
}

BackupResult<std::size_t> BackupEntryReader::read(char* into, std::size_t room) {
  // The declared size is not trusted: at most cap + 1 bytes are read.
  if (taken_ > cap_) return std::unexpected(HistoryBackupError::entry_too_large());
  // Asking for one byte beyond the cap tells an entry that just fits from one that is too long.
  // With a cap of 10 and 8 taken, up to 3 bytes are asked for: 2 make 10 and are fine, 3 make 11
  // and fail below. A room of 0 would return 0, which reads as the end, so callers pass a real
  // buffer.
  const auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(room, cap_ + 1 - taken_));
  const zip_int64_t got = zip_fread(file_, into, want);
  if (got < 0) return std::unexpected(HistoryBackupError::io(std::make_error_code(std::errc::io_error)));
  taken_ += static_cast<std::uint64_t>(got);
  if (taken_ > cap_) return std::unexpected(HistoryBackupError::entry_too_large());
  return static_cast<std::size_t>(got);
}

BackupResult<BackupEntryReader> BackupArchive::open_entry(std::string_view name, std::uint64_t cap) const {
  const auto found = state_->names.find(std::string(name));
  if (found == state_->names.end()) return std::unexpected(HistoryBackupError::zip("no such entry"));
  // Folder entries are in the index too, so has_entry can find them, but they have no content to
  // read.
  if (name.ends_with('/') || name.ends_with('\\')) return std::unexpected(HistoryBackupError::invalid_backup());
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(state_->archive, found->second, 0, &stat) != 0) {
    return std::unexpected(HistoryBackupError::zip(zip_strerror(state_->archive)));
  }
  std::uint64_t declared = 0;
  // A declared size above the cap is refused before the entry is opened. Without a declared size
  // it stays 0, and the count in read is the only limit.
  if ((stat.valid & ZIP_STAT_SIZE) != 0) {
    declared = stat.size;
    if (declared > cap) return std::unexpected(HistoryBackupError::entry_too_large());
  }
  zip_file_t* file = zip_fopen_index(state_->archive, found->second, 0);
  if (file == nullptr) return std::unexpected(HistoryBackupError::zip(zip_strerror(state_->archive)));
  return BackupEntryReader(file, cap, declared);
}

BackupResult<std::string> BackupArchive::read_entry(std::string_view name, std::uint64_t cap) const {
  auto reader = open_entry(name, cap);
  if (!reader) return std::unexpected(std::move(reader.error()));
  // Pieces gather here and are dropped on any read error, so a caller never gets part of an entry.
  std::string out;
  out.reserve(static_cast<std::size_t>(reader->declared_size()));  // at most the cap
  char buffer[65536];
  for (;;) {
    auto got = reader->read(buffer, sizeof buffer);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) return out;
    out.append(buffer, *got);
  }
}

BackupResult<BackupArchive> open_backup_archive(const std::filesystem::path& path,
                                                const std::optional<std::string>& password,
                                                const std::optional<std::filesystem::path>& scratch_folder) {
  // The file itself decides which way to read it, not whether a password was given.
  auto encrypted = is_encrypted_history_backup(path);
  if (!encrypted) return std::unexpected(std::move(encrypted.error()));
  if (!*encrypted) return BackupArchive::open_file(path);
  std::error_code no_temp;
  // The overload with an error_code is used so that a failed lookup does not throw.
  const auto scratch = scratch_folder ? *scratch_folder : std::filesystem::temp_directory_path(no_temp);
  auto sealed = open_sealed_archive(path, password, scratch);
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  // The outer star opens the result, the inner one the optional, leaving the source, which
  // open_source takes over. An empty optional is no error and falls through to the decryption
  // below.
  if (*sealed) return BackupArchive::open_source(**sealed);
  // An envelope of a form only the whole-file reading takes.
  auto archive = decrypt_history_backup(path, password);
  if (!archive) return std::unexpected(std::move(archive.error()));
  return BackupArchive::open_bytes(std::move(*archive));
}

bool is_retention_limit_word(std::string_view text) {
  return text == "unlimited" || text == "100" || text == "500" || text == "1000" || text == "5000";
}

BackupResult<HistoryBackupManifest> read_backup_manifest(const BackupArchive& archive) {
  auto text = archive.read_entry("manifest.json", BACKUP_JSON_ENTRY_MAX_BYTES);
  if (!text) return std::unexpected(std::move(text.error()));
  auto manifest = read_manifest_json(*text);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  const bool accepted_app = manifest->app == BACKUP_APP_NAME;
  const bool accepted_version = manifest->format_version == 1 || manifest->format_version == 2;
  bool accepted_kind = true;
  // Only this kind has its scope and limits examined; other kinds pass whatever they hold. Limits
  // of "unlimited" and "500" are accepted, while "200" or an absent limit makes the backup
  // invalid.
  if (manifest->backup_kind == HistoryBackupKind::retention_prune) {
    accepted_kind = manifest->scope == HistoryBackupScope::all && manifest->old_limit &&
                    is_retention_limit_word(*manifest->old_limit) && manifest->new_limit &&
                    is_retention_limit_word(*manifest->new_limit);
  }
  if (!accepted_app || !accepted_version || !accepted_kind) {
    return std::unexpected(HistoryBackupError::invalid_backup());
  }
  return manifest;
}

BackupResult<CheckedBackup> open_checked_backup(const std::filesystem::path& path,
                                                const std::optional<std::string>& password,
                                                const std::optional<std::filesystem::path>& scratch_folder) {
  auto archive = open_backup_archive(path, password, scratch_folder);
  if (!archive) return std::unexpected(std::move(archive.error()));
  // Names are checked before the manifest is read, so a repeated manifest.json is refused rather
  // than settled by whichever came first.
  if (auto valid = archive->validate_entries(); !valid) return std::unexpected(std::move(valid.error()));
  auto manifest = read_backup_manifest(*archive);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  return CheckedBackup{std::move(*archive), std::move(*manifest)};
}

}  // namespace marlovent::backup
