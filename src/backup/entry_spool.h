#pragma once

// An archive entry made once and held on disk until its header can be
// written, for a sink that cannot go back to mend the header (the cipher of
// a sealed backup): making items.json a second time from the store cost a
// sealed export a third of its time. The bytes are sealed on their way to an
// unnamed file of our own (mode 0600, gone when closed) with AES-256-GCM
// under a key made for this spool alone and never written anywhere, and
// their tag is checked when they are read back; nothing of the entry lies on
// disk in the clear.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "backup/backup_error.h"
#include "backup/zip_stream.h"

namespace marlovent::backup {

class EntrySpool {
 public:
  // None when no such file can be made in `folder`, or the cipher refuses.
  static std::optional<EntrySpool> create(const std::filesystem::path& folder);
  EntrySpool(EntrySpool&&) noexcept;
  EntrySpool& operator=(EntrySpool&&) noexcept;
  ~EntrySpool();

  // Io when the file cannot take the bytes, EncryptionFailed when the
  // cipher refuses them.
  BackupResult<void> write(std::string_view bytes);
  // Every byte written, in order, into `sink`; then the tag is checked, and
  // a spool that no longer holds what was written fails with Io. Once only.
  BackupResult<void> replay(const ArchiveSink& sink);

 private:
  struct State;
  explicit EntrySpool(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace marlovent::backup
