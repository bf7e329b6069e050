#pragma once

// Reading a backup archive, from its file or from the bytes a sealed backup
// opened to. Entry names are compared as the raw bytes stored in the
// archive, never turned into a path; an entry is read through a cap, and
// its declared size is trusted no further than that cap.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backup/backup_error.h"
#include "backup/backup_records.h"

struct zip;
struct zip_file;
struct zip_source;

namespace marlovent::backup {

inline constexpr std::uint64_t BACKUP_JSON_ENTRY_MAX_BYTES = 536'870'912;

// One entry read a piece at a time, through the same cap as read_entry.
class BackupEntryReader {
 public:
  BackupEntryReader(BackupEntryReader&& other) noexcept;
  BackupEntryReader& operator=(BackupEntryReader&&) = delete;
  ~BackupEntryReader();

  // Up to `room` bytes into `into`: how many came, 0 at the entry's end.
  // InvalidBackup once more than the cap came out; Io when the data cannot
  // be read (a bad CRC included, at the end).
  BackupResult<std::size_t> read(char* into, std::size_t room);
  // The size the directory gives, 0 when it gives none; never above the cap.
  std::uint64_t declared_size() const { return declared_; }

 private:
  friend class BackupArchive;
  BackupEntryReader(zip_file* file, std::uint64_t cap, std::uint64_t declared)
      : file_(file), cap_(cap), declared_(declared) {}
  zip_file* file_;
  std::uint64_t cap_;
  std::uint64_t declared_;
  std::uint64_t taken_ = 0;
};

class BackupArchive {
 public:
  // The plain archive at `path` (Io when it cannot be opened, Zip when it
  // is no zip).
  static BackupResult<BackupArchive> open_file(const std::filesystem::path& path);
  // An archive held in memory; the archive keeps the bytes.
  static BackupResult<BackupArchive> open_bytes(std::string bytes);
  // An archive read through a libzip source, which it takes over whether
  // or not it opens (Zip when it is no zip).
  static BackupResult<BackupArchive> open_source(zip_source* source);

  BackupArchive(BackupArchive&&) noexcept;
  BackupArchive& operator=(BackupArchive&&) noexcept;
  ~BackupArchive();

  // Every entry must be manifest.json, items.json, settings.json, the
  // folder "images/" or "images/" + a managed image file name, each at most
  // once: InvalidBackup otherwise, Zip when the directory cannot be read.
  BackupResult<void> validate_entries() const;

  bool has_entry(std::string_view name) const;

  // Zip when there is no entry of that exact name or it cannot be opened;
  // InvalidBackup for a folder entry or more than `cap` bytes; Io when the
  // data cannot be read.
  BackupResult<std::string> read_entry(std::string_view name, std::uint64_t cap) const;
  // The same entry as a reader, the same errors up to its opening; the
  // reader must not outlive the archive.
  BackupResult<BackupEntryReader> open_entry(std::string_view name, std::uint64_t cap) const;

 private:
  struct State;
  explicit BackupArchive(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The archive of a backup file in either form: a sealed one is decrypted
// with `password` first, a plain one is opened as it is (the password then
// plays no part). A sealed archive is read from a private copy of its
// ciphertext made in `scratch_folder` (the system's temporary folder when
// none is given), never held whole in memory.
BackupResult<BackupArchive> open_backup_archive(const std::filesystem::path& path,
                                                const std::optional<std::string>& password,
                                                const std::optional<std::filesystem::path>& scratch_folder = {});

// manifest.json read and parsed (Json when unreadable) and accepted
// (InvalidBackup): app "Marlovent", format 1 or 2, and for a pre-prune
// backup scope "all" with both limits retention words.
BackupResult<HistoryBackupManifest> read_backup_manifest(const BackupArchive& archive);

// The five retention words, exact text.
bool is_retention_limit_word(std::string_view text);

// open_backup_archive, validate_entries and read_backup_manifest: the checks
// every reader of a backup applies before it looks at anything else.
struct CheckedBackup {
  BackupArchive archive;
  HistoryBackupManifest manifest;
};
BackupResult<CheckedBackup> open_checked_backup(const std::filesystem::path& path,
                                                const std::optional<std::string>& password,
                                                const std::optional<std::filesystem::path>& scratch_folder = {});

}  // namespace marlovent::backup
