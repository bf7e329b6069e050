#pragma once

// A sealed backup opened without holding it in memory. Its ciphertext is
// decoded from base64 as the file is read, straight into an unnamed file of
// our own (mode 0600, gone when closed), and the tag is checked over all of
// it before a byte is used; the archive is then read from that copy, each
// piece decrypted as it is read (the keystream of the same AES-256-GCM
// seal). Only ciphertext ever lies on disk, and only our own copy is read
// after the check, so a file changed meanwhile cannot slip in bytes that
// were not authenticated. Read whole, a sealed backup of 300,000 texts took
// over 600 MB.

#include <filesystem>
#include <optional>
#include <string>

#include "backup/backup_error.h"

struct zip_source;

namespace marlovent::backup {

// The archive of the sealed backup at `path` as a source for
// BackupArchive::open_source, with decrypt_history_backup's errors in its
// order. None when the envelope is of a form left to the whole-file reading
// (a ciphertext with escapes or not found as a plain top-level member, more
// than a mebibyte of other text), or when no copy can be made in
// `scratch_folder` (no room, no such folder).
BackupResult<std::optional<zip_source*>> open_sealed_archive(const std::filesystem::path& path,
                                                            const std::optional<std::string>& password,
                                                            const std::filesystem::path& scratch_folder);

}  // namespace marlovent::backup
