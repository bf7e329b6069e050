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

namespace marlovent::backup {

inline constexpr std::uint64_t BACKUP_JSON_ENTRY_MAX_BYTES = 536'870'912;

class BackupArchive {
 public:
  // The plain archive at `path` (Io when it cannot be opened, Zip when it
  // is no zip).
  static BackupResult<BackupArchive> open_file(const std::filesystem::path& path);
  // An archive held in memory; the archive keeps the bytes.
  static BackupResult<BackupArchive> open_bytes(std::string bytes);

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

 private:
  struct State;
  explicit BackupArchive(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The archive of a backup file in either form: a sealed one is decrypted
// with `password` first, a plain one is opened as it is (the password then
// plays no part).
BackupResult<BackupArchive> open_backup_archive(const std::filesystem::path& path,
                                                const std::optional<std::string>& password);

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
                                                const std::optional<std::string>& password);

}  // namespace marlovent::backup
