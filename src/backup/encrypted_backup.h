#pragma once

// The password-sealed backup: a fixed header line, then a pretty JSON
// envelope holding the PBKDF2-HMAC-SHA256 parameters and the AES-256-GCM
// sealed archive. Passwords and keys live in buffers wiped when dropped and
// never reach an error's detail.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backup/backup_error.h"
#include "backup/backup_export.h"
#include "backup/backup_records.h"
#include "core/json.h"
#include "storage/clipboard_repository.h"

struct evp_cipher_ctx_st;

namespace marlovent::backup {

inline constexpr std::string_view ENCRYPTED_BACKUP_HEADER = "MARLOVENT-ENCRYPTED-BACKUP\n";
inline constexpr std::string_view ENCRYPTED_BACKUP_AAD = "MARLOVENT-ENCRYPTED-BACKUP-V1";
inline constexpr std::string_view ENCRYPTED_BACKUP_ALGORITHM = "AES-256-GCM";
inline constexpr std::string_view ENCRYPTED_BACKUP_KDF = "PBKDF2-HMAC-SHA256";
inline constexpr std::uint32_t ENCRYPTED_BACKUP_FORMAT_VERSION = 1;
inline constexpr std::uint32_t ENCRYPTED_BACKUP_ITERATIONS = 210'000;
inline constexpr std::size_t ENCRYPTED_BACKUP_SALT_BYTES = 16;
inline constexpr std::size_t ENCRYPTED_BACKUP_NONCE_BYTES = 12;
inline constexpr std::size_t ENCRYPTED_BACKUP_TAG_BYTES = 16;

// Bytes that are wiped (OPENSSL_cleanse) whenever they are dropped.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::string_view bytes) : bytes_(bytes) {}
  explicit SecretBytes(std::string&& bytes) : bytes_(std::move(bytes)) {}
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes();

  std::string_view view() const { return bytes_; }
  std::string& bytes() { return bytes_; }

 private:
  void wipe();
  std::string bytes_;
};

// Wipes a string the caller is done with (a password argument).
void wipe_string(std::string& text);

// The password rule: not empty once leading and trailing white space is
// removed. The key is always derived from the password as entered.
bool is_blank_password(std::string_view password);

struct EncryptedHistoryBackupEnvelope {
  std::string app = "Marlovent";
  std::uint32_t format_version = ENCRYPTED_BACKUP_FORMAT_VERSION;
  std::string algorithm = std::string(ENCRYPTED_BACKUP_ALGORITHM);
  std::string kdf = std::string(ENCRYPTED_BACKUP_KDF);
  std::uint32_t iterations = ENCRYPTED_BACKUP_ITERATIONS;
  std::string salt;        // base64
  std::string nonce;       // base64
  std::string ciphertext;  // base64 of the sealed archive and its tag
};
core::Json to_json_value(const EncryptedHistoryBackupEnvelope& envelope);

// The envelope's fields from its JSON text, each exactly of its type; Json
// otherwise.
BackupResult<EncryptedHistoryBackupEnvelope> read_backup_envelope(std::string_view text);

// What an envelope gives the cipher once its fixed fields are the written
// ones and its salt and nonce canonical base64 of their sizes
// (InvalidBackup otherwise, or when its ciphertext is not canonical base64).
struct SealParameters {
  std::string salt;
  std::string nonce;
};
BackupResult<SealParameters> check_backup_envelope(const EncryptedHistoryBackupEnvelope& envelope,
                                                  bool ciphertext_readable);

struct CipherContextFree {
  void operator()(evp_cipher_ctx_st* context) const;
};
using CipherContext = std::unique_ptr<evp_cipher_ctx_st, CipherContextFree>;
// AES-256-GCM set up with the key, the nonce and ENCRYPTED_BACKUP_AAD for
// sealing or opening; null when the cipher refuses them.
CipherContext start_backup_gcm(const SecretBytes& key, std::string_view nonce, bool encrypt);

// Standard alphabet with "=" padding.
std::string base64_encode_bytes(std::string_view bytes);
void append_base64(std::string& out, std::string_view bytes);
// Only padded, canonical base64 (no spare bits set, no white space).
std::optional<std::string> base64_decode_canonical(std::string_view text);

// 32 bytes; 0 iterations is InvalidBackup.
BackupResult<SecretBytes> derive_backup_key(std::string_view password, std::string_view salt,
                                            std::uint32_t iterations);
// The sealed bytes followed by the 16-byte tag; EncryptionFailed when the
// cipher refuses.
BackupResult<std::string> seal_backup_archive(const SecretBytes& key, std::string_view nonce,
                                              std::string_view plaintext);
// None when shorter than the tag or when it does not authenticate.
std::optional<std::string> open_backup_ciphertext(const SecretBytes& key, std::string_view nonce,
                                                  std::string_view sealed);
// The same, decrypting the bytes given in place.
std::optional<std::string> open_backup_ciphertext(const SecretBytes& key, std::string_view nonce,
                                                  std::string&& sealed);

// The complete file for an archive, with the salt and nonce given.
BackupResult<std::string> encrypted_backup_file_bytes(std::string_view archive, std::string_view password,
                                                      std::string_view salt, std::string_view nonce);
// A sealed file written while its archive is still being made: the envelope
// up to the ciphertext first, then every piece sealed and in base64 as it is
// handed over, then the tag and the envelope's end. The key is derived on a
// thread of its own meanwhile; the first 64 KiB handed over wait for it
// unless it is there already. The file goes through a
// temporary sibling published over `path` by finish() only; a writer dropped
// before that leaves nothing behind.
class SealedBackupWriter {
 public:
  static BackupResult<SealedBackupWriter> open(const std::filesystem::path& path, std::string_view password,
                                               std::string_view salt, std::string_view nonce);
  SealedBackupWriter(SealedBackupWriter&&) noexcept;
  SealedBackupWriter& operator=(SealedBackupWriter&&) = delete;
  ~SealedBackupWriter();

  BackupResult<void> write(std::string_view plain);
  // The size of the published file.
  BackupResult<std::uint64_t> finish();

 private:
  struct State;
  explicit SealedBackupWriter(std::unique_ptr<State> state);
  // Waits for the key, then seals what was held until it came.
  BackupResult<void> start_cipher();
  BackupResult<void> seal(std::string_view plain);
  std::unique_ptr<State> state_;
};

// The same file written to `path` as it is sealed (through a temporary
// sibling renamed into place when complete); its size.
BackupResult<std::uint64_t> write_encrypted_backup_file(const std::filesystem::path& path, std::string_view archive,
                                                        std::string_view password, std::string_view salt,
                                                        std::string_view nonce);
// The archive inside the bytes of a sealed file.
BackupResult<std::string> decrypt_backup_bytes(std::string_view file_bytes, const std::optional<std::string>& password);

// True only when the file's first 27 bytes are the header line.
BackupResult<bool> is_encrypted_history_backup(const std::filesystem::path& path);
BackupResult<std::string> decrypt_history_backup(const std::filesystem::path& path,
                                                 const std::optional<std::string>& password);

BackupResult<HistoryExportCounts> write_encrypted_history_backup(storage::ClipboardRepository& repository,
                                                                 HistoryBackupScope scope,
                                                                 const std::filesystem::path& path,
                                                                 const core::Json& settings,
                                                                 std::string_view password);

}  // namespace marlovent::backup
